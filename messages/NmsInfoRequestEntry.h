// NmsInfoRequestEntry: one named, typed value of an information answer (type 114) - a
// parameter key and its value as a signed or unsigned 32-bit word, a double or a text,
// numbered as the parameter tables number their types. NmsInfoRequestEntryList is the
// list an answer carries; it deletes its entries. NmsInfoTable::ToEntryList lists a whole
// parameter table that way.
//
// On the wire an entry is its name (XdrCString, at most 131072 characters), its type (a
// word) and the value of that type: 0 a word, 1 the double's 8 bytes, 2 a text (same
// limit), 3 an unsigned word. Any other type carries no value, in both directions.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"
#include "runtime/Dlist.h"

namespace Corvane {
class ParamSet;
}

class NmsInfoRequestEntry {
public:
    enum Type : int32_t { kInteger = 0, kReal = 1, kText = 2, kUnsigned = 3 };
    static constexpr uint32_t kMaxText = 131072;

    // No name, type kInteger, value 0.
    NmsInfoRequestEntry();
    virtual ~NmsInfoRequestEntry();
    NmsInfoRequestEntry(const NmsInfoRequestEntry&) = delete;
    NmsInfoRequestEntry& operator=(const NmsInfoRequestEntry&) = delete;

    // Becomes a copy of other (name and text duplicated); false, with this entry left
    // without name and value, when a duplication fails.
    bool Assign(const NmsInfoRequestEntry& other);

    // The setters copy texts; false when memory fails.
    bool SetName(const char* name);
    void SetInteger(int32_t value);
    void SetReal(double value);
    bool SetText(const char* text);
    void SetUnsigned(uint32_t value);
    // A type outside 0 to 3 (such an entry has no value).
    void SetOtherType(int32_t type);

    const char* GetName() const { return m_name; }  // null when none
    int32_t GetType() const { return m_type; }
    int32_t GetInteger() const
    {
        return m_type == kInteger ? static_cast<int32_t>(m_value.word) : 0;
    }
    double GetReal() const { return m_type == kReal ? m_value.real : 0.0; }
    const char* GetText() const { return m_type == kText ? m_value.text : nullptr; }
    uint32_t GetUnsigned() const { return m_type == kUnsigned ? m_value.word : 0; }

    // Name, type, value.
    bool XdrProc(CXDR* xdr);

    // Name (null as ""), type and the value of the type.
    bool operator==(const NmsInfoRequestEntry& other) const;

private:
    void FreeValue();

    char* m_name;
    int32_t m_type;
    union {
        uint32_t word;
        double real;
        char* text;
    } m_value;
};

// A list of entries that owns them.
class NmsInfoRequestEntryList : public Corvane::Dlist<NmsInfoRequestEntry*> {
public:
    ~NmsInfoRequestEntryList() override;
    // Appends the entry and owns it; false (entry deleted) when memory fails.
    bool Append(NmsInfoRequestEntry* entry);
    // Same entries in the same order.
    bool SameEntries(const NmsInfoRequestEntryList& other) const;
};

class NmsInfoTable {
public:
    // A new list with one entry per table entry, in table order: the key as name, the
    // value's type and value (a null text listed as "NULL"). Null for a null table or when
    // memory fails.
    static NmsInfoRequestEntryList* ToEntryList(const Corvane::ParamSet* table);
};
