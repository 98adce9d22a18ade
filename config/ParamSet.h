// Parameter tables. A `ParamSet` is a static array of typed values bound to option keys:
// each entry has a key name, a type and a default. A component resets its table to the
// defaults, loads it from its option group on every reload, reads the values where it needs
// them, and lets the operator show, set and reset them with its console "params" (or
// "stats") command. A `ParamRegistry` is a named list of tables; the process-wide ones are
// in config/GlobalParams.h.
//
// Values convert from text with base 0 (decimal, "0x" hexadecimal, a leading "0" octal),
// unlike the decimal-only option getters. Integers hold 32 bits, as on the board: a text
// beyond the range converts to the nearest limit. Conversions never fail: text that is no
// number converts to 0. Key names compare case-sensitively.
//
// The value and definition arrays are the owning component's static data; a set only points
// to them. Nothing takes locks: tables are used from the event-loop thread.
#pragma once

#include <cstdint>

#include "config/Options.h"

namespace Corvane {

class Writable;

// Value types of a table entry.
enum ParamType {
    kParamInteger = 0,   // signed 32-bit integer, held in a long
    kParamReal = 1,      // double
    kParamText = 2,      // an owned copy of a text (may be null)
    kParamUnsigned = 3,  // unsigned 32-bit integer, held in an unsigned long
};

class ParamValue {
public:
    // Integer 0.
    ParamValue() : m_type(kParamInteger) { m_data.integer = 0; }
    // A text value holding a copy of text (null stays null).
    explicit ParamValue(const char* text);
    ParamValue(const ParamValue& other) : m_type(other.m_type), m_data(other.m_data)
    {
        if (m_type == kParamText && other.m_data.text)
            CopyText(other.m_data.text);
    }
    // Frees the old text first; assigning a value to itself changes nothing. Values
    // without a text (counters) are copied inline.
    ParamValue& operator=(const ParamValue& other)
    {
        if (m_type != kParamText && other.m_type != kParamText) {
            m_type = other.m_type;
            m_data = other.m_data;
            return *this;
        }
        return AssignSlow(other);
    }
    ~ParamValue()
    {
        if (m_type == kParamText)
            FreeText();
    }

    static ParamValue Integer(long value)
    {
        ParamValue v;
        v.m_data.integer = value;
        return v;
    }
    static ParamValue Real(double value);
    static ParamValue Unsigned(unsigned long value)
    {
        ParamValue v;
        v.m_type = kParamUnsigned;
        v.m_data.uinteger = value;
        return v;
    }

    // Replaces the data with text converted per the value's own type; a type that is none
    // of the four becomes an integer.
    void Parse(const char* text);
    // Takes the type, then Parse (text).
    void Parse(int type, const char* text);

    int GetType() const { return m_type; }
    long GetInteger() const { return m_type == kParamInteger ? m_data.integer : 0; }
    double GetReal() const { return m_type == kParamReal ? m_data.real : 0.0; }
    const char* GetText() const { return m_type == kParamText ? m_data.text : nullptr; }
    unsigned long GetUnsigned() const { return m_type == kParamUnsigned ? m_data.uinteger : 0; }
    // The integer data of either integer type (a real is cut toward 0 and held within the
    // range of long); 0 for a text. The integer types are read inline (hot paths read
    // counters and parameters per packet).
    long GetWord() const
    {
        if (m_type == kParamInteger)
            return m_data.integer;
        if (m_type == kParamUnsigned)
            return static_cast<long>(m_data.uinteger);
        return GetWordSlow();
    }

    // Same type and same data (texts compared byte for byte; two null texts are equal).
    bool Equals(const ParamValue& other) const;
    // Adds one to an integer value (wrapping within 32 bits); false for any other type.
    bool Increment()
    {
        if (m_type != kParamInteger)
            return false;
        m_data.integer = static_cast<int32_t>(static_cast<uint32_t>(m_data.integer) + 1u);
        return true;
    }
    // The same as assigning Integer (value) or Unsigned (value), in place: a text is freed
    // first. For counters updated per packet.
    void SetInteger(long value)
    {
        if (m_type == kParamText)
            FreeText();
        m_type = kParamInteger;
        m_data.integer = value;
    }
    void SetUnsigned(unsigned long value)
    {
        if (m_type == kParamText)
            FreeText();
        m_type = kParamUnsigned;
        m_data.uinteger = value;
    }
    // A text is filled with zero bytes and freed; the data of every type becomes 0 and a
    // type that is none of the four becomes an integer.
    void Wipe();

    // "<name> = <value>\n" in the form of the type.
    void Print(Writable* out, const char* name) const;

private:
    void FreeText();
    void CopyText(const char* text);
    ParamValue& AssignSlow(const ParamValue& other);
    long GetWordSlow() const;

    int m_type;
    union {
        long integer;
        double real;
        char* text;
        unsigned long uinteger;
    } m_data;
};

// One entry of a table: the key (its option key and console name) and its default, whose
// type is the entry's type.
struct ParamDefinition {
    const char* name;
    ParamValue value;
};

class ParamSet;
// Reset callback of a table: called with the set and the callback's argument.
using ParamResetFunction = void (*)(ParamSet* set, void* arg);

class ParamSet {
public:
    // An empty table.
    ParamSet();
    // Stores the fields; a null callback becomes SetDefaults.
    ParamSet(unsigned count, ParamValue* values, const ParamDefinition* definitions,
             ParamResetFunction reset = nullptr, void* arg = nullptr);

    // Copies each definition's default into the matching value (texts copied). The
    // default reset callback.
    static void SetDefaults(ParamSet* set, void* arg);
    // Makes the table empty (no entries, no callback).
    void Clear();

    unsigned GetCount() const { return m_count; }
    // Runs the reset callback.
    void Reset();

    // For each entry whose key the group holds, the value takes the entry's type and the
    // key's text converted; absent keys keep their values. False for a null group.
    bool Load(const Group* group);
    // The same from the group of that name, read through Options::GetValue (which marks
    // the group referenced). False when either is null or the group is absent.
    bool LoadGroup(Options* options, const char* group);
    // For each entry, the value of the same-named entry of other, else the default.
    void CopyFrom(const ParamSet& other);
    // Whether entry index would change on a reload (nothing is changed): compared with the
    // group's text converted per the entry's current type when the group holds the key,
    // else with other's same-named entry when there is one, else with the default; a
    // different type counts as a change. False for an index out of range.
    bool ReloadValue(unsigned index, const Group* group, const ParamSet* other = nullptr) const;

    // Key name of entry index, "" out of range.
    const char* GetName(unsigned index) const;
    // Index of the entry with that key, or -1.
    int Find(const char* name) const;
    // The default of entry index (integer 0 out of range).
    const ParamValue& DefaultValue(unsigned index) const;
    // The current value of entry index, or null out of range.
    const ParamValue* GetValue(unsigned index) const
    {
        return index < m_count ? &m_values[index] : nullptr;
    }
    const ParamValue* GetValue(const char* name) const;
    // The data word of entry index, 0 out of range.
    long GetWord(unsigned index) const { return index < m_count ? m_values[index].GetWord() : 0; }
    // The value of the integer entry with that key; 0 when it is absent or not an integer.
    long GetInteger(const char* name) const;
    // Adds one to an integer entry (counters); false for other types and out of range.
    bool Increment(unsigned index) { return index < m_count && m_values[index].Increment(); }
    // The value of entry index to change in place (counters), or null out of range.
    ParamValue* MutableValueAt(unsigned index)
    {
        return index < m_count ? &m_values[index] : nullptr;
    }
    // Assigns a copy of value to the entry with that key; false when absent.
    bool SetValue(const char* name, const ParamValue& value);
    // The same by index; false for an index past the table.
    bool SetValueAt(unsigned index, const ParamValue& value);
    // ParamValue::Wipe on every value.
    void Wipe();

    // Console handlers: out is the session, the words are those after the command's own
    // name; a negative count asks for the usage text.
    // "show [key]", "set key value", "reset"; no word shows every entry.
    void Command(Writable* out, int argc, const char* const* argv);
    void Show(Writable* out, int argc, const char* const* argv) const;
    void Set(Writable* out, int argc, const char* const* argv);
    void Reset(Writable* out);
    // Every entry, or nothing for an empty table.
    void PrintAll(Writable* out) const;

private:
    unsigned m_count;
    ParamValue* m_values;
    const ParamDefinition* m_definitions;
    ParamResetFunction m_reset;
    void* m_arg;
};

// A named list of tables; each name is the table's option group and its console category.
class ParamRegistry {
public:
    ParamRegistry(unsigned count, ParamSet* sets, const char* const* names);

    unsigned GetCount() const { return m_count; }
    // Category name of set index, "" out of range.
    const char* GetName(unsigned index) const;
    // Index of the category with that name (case-sensitive), or -1.
    int Find(const char* name) const;
    // The set of a category, or null.
    ParamSet* GetSet(unsigned index) const;
    ParamSet* FindSet(const char* name) const;

    // Runs every set's reset callback.
    void ResetAll();
    // Loads each set whose name is a group of options (absent keys keep their values).
    // False for null options.
    bool Load(Options* options);

    // Console handler: "show" (or no word) lists the categories, "reset" resets every set,
    // "<category> ..." hands the remaining words to that set's Command.
    void Command(Writable* out, int argc, const char* const* argv);

private:
    void ListCategories(Writable* out, const char* empty_message) const;

    unsigned m_count;
    ParamSet* m_sets;
    const char* const* m_names;
};

}  // namespace Corvane
