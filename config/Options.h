// `Options`: the program's configuration in memory. Named groups of key = value entries,
// read from and written as the sectioned options text:
//
//   [GROUP]
//   key = value
//
// The main options file, its backup, the side option files, options messages from the
// management system and the console's "options" command all go through this class; every
// component reads its own group through the typed getters at the end of this header, with
// its defaults in its own code.
//
// Group and key names compare without regard to case (byte by byte after turning each byte
// to lower case), and groups and keys are kept, iterated and printed in that order, not in
// the order of the text. A name keeps the letter case it had when it was first inserted.
//
// The object remembers the text it was parsed from. As long as nothing is changed through
// `Options`, GetText gives that text back unchanged, comments and order included; the first
// change through `Options` switches it to the printed form (see Format). Changes made
// directly on a `Group` or `Key` taken from the object do not count as changes.
//
// Values are held as text and converted only when read. The classes take no locks; the
// program uses them from the event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {

// Case-insensitive ordering of names: bytes compared after ASCII lower-casing, as the C
// library's case-insensitive comparison does in the C locale.
struct OptionNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// One entry of a group.
class Key {
public:
    Key(const char* name, const char* value);
    Key(std::string_view name, std::string_view value);
    virtual ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    const char* GetName() const { return m_name.Text(); }
    const char* GetValue() const { return m_value.Text(); }
    // Replaces the value with a copy of text (null gives the empty value); the counted
    // form takes at most length bytes.
    void SetValue(const char* text);
    void SetValueN(const char* text, int length);

    // Names and values both equal without regard to case (a value Yes equals yes).
    bool IsEqual(const Key& other) const;
    // Overwrites the name's and the value's characters with 0xFF bytes, keeping their
    // lengths.
    void Wipe();
    // Appends "\t<name> = <value><eol>".
    void Format(string& out, const char* eol) const;

private:
    string m_name;
    string m_value;
};

// A named group of keys; owns its keys.
class Group {
public:
    explicit Group(const char* name);
    explicit Group(std::string_view name);
    virtual ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    const char* GetName() const { return m_name.Text(); }
    // Replaces the group's own name (an indexed group takes its base name this way); the
    // entry under which an `Options` holds the group is not touched.
    void SetName(const char* name);

    // The mark that readers set on a group they have taken; nothing reads it here.
    bool IsReferenced() const { return m_referenced; }
    void SetReferenced(bool referenced = true) { m_referenced = referenced; }

    // The value text of a key (the empty text for a key without value), or null when the
    // key is absent or name is null.
    const char* GetValue(const char* name) const;
    Key* FindKey(const char* name) const;
    Key* FindKeyN(const char* name, int length) const;
    // Appends every key, in order.
    void GetKeys(Dlist<Key*>& list) const;
    int GetKeyCount() const { return static_cast<int>(m_keys.size()); }

    // Replaces the value of an existing key (same name without regard to case) or inserts
    // a new key. False only when memory fails.
    bool SetValue(const char* name, const char* value);
    bool SetValueN(const char* name, int name_length, const char* value, int value_length);
    // SetValue for each key of other; stops with false at the first failure.
    bool Merge(const Group& other);

    // Destroys all keys.
    void Clear();
    // Wipes the key (Key::Wipe) and destroys it.
    void DeleteKey(const char* name);
    // Wipes every key's name and value and the group's name (before it is destroyed).
    void Wipe();

    // The same number of keys, and for each key here a same-named key there that
    // Key::IsEqual accepts.
    bool IsEqual(const Group& other) const;

    // Appends "[<name>]<eol>" (name null: the group's own name), then each key as
    // Key::Format does. With a non-empty filter, a key is written only when its name occurs
    // in the filter text (case-sensitive substring search). No empty line follows.
    void Format(string& out, const char* filter, const char* eol, const char* name = nullptr) const;

private:
    using KeyMap = std::map<std::string, std::unique_ptr<Key>, OptionNameLess>;

    string m_name;
    KeyMap m_keys;
    bool m_referenced = false;
};

class Options {
public:
    Options();
    virtual ~Options();
    // Copies as Assign does.
    Options(const Options& other);
    Options& operator=(const Options& other);

    // Parses a NUL-terminated options text. strip: a '#' after the '=' of an assignment
    // starts a comment (every caller in the program passes true). On success the text
    // becomes the cached text; on failure the object is emptied and keeps the error text
    // ("Line N: ..."). Either way the object ends unmodified. A null text empties the
    // object and fails without a new message.
    bool Parse(const char* text, bool strip);

    // The printed form: each group in order as "[name]", its keys as "\tkey = value", and
    // an empty line after each group. crlf chooses "\r\n" or "\n" as line end.
    string Format(bool crlf) const;
    // The cached text; when the object was changed, Format (crlf) first becomes the cached
    // text. Null for an object that was never parsed and never changed.
    string GetText(bool crlf);
    // GetText as a NUL-terminated copy from MemMalloc that the caller frees (MemFree), or
    // null when there is no text.
    char* ToText(bool crlf);

    // The message of the last failed operation, or null when there is none (or it is
    // empty).
    const char* GetError() const;
    void SetError(const char* text);
    bool IsModified() const { return m_modified; }

    // The group of that name, or null; marks the group referenced.
    Group* GetGroup(const char* name);
    // The group of that name; when absent and create is set an empty one is made (a
    // change), otherwise null.
    Group* FindGroup(const char* name, bool create);
    // The value text of a key, or null; marks the group referenced.
    const char* GetValue(const char* group, const char* key);
    // Appends every group, in order.
    void GetGroups(Dlist<Group*>& list) const;
    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    // Appends, in order, every group named prefix + '_' + suffix (prefix compared without
    // regard to case) and, with allow_exact, the group named prefix itself. strict: the
    // suffix may hold no '_' beyond the run of '_' right after the prefix.
    void FindGroups(const char* prefix, Dlist<Group*>& list, bool strict, bool allow_exact) const;
    // Among the groups whose names begin with prefix: the first whose ':'-separated numbers
    // (BEAM:1:4) include index; else the last one that holds no ':'; else null.
    Group* FindIndexedGroup(const char* prefix, int index) const;
    // Resolves the indexed groups (base name followed by ':'-prefixed numbers) for one
    // index: every such group is taken out; those that list index replace the contents of
    // the group of their base name, in order (the last wins), the others are destroyed.
    void ApplyIndexedGroups(int index);

    // Wipes the group's name and keys (0xFF bytes), then destroys it.
    void DeleteGroup(const char* name);
    // Wipes and removes one key.
    void DeleteKey(const char* group, const char* key);
    // The group named name (group's own name when null) is found or made, emptied and
    // given copies of group's keys.
    void ReplaceGroup(const Group* group, const char* name);
    // Copies every group of other into the same-named group here (made when absent). On a
    // failure: "Fail merge group [name]" and false at once, keeping what was copied.
    bool Merge(const Options& other);
    // Empties this object, drops its error text and merges other. On success the object
    // takes other's text as well; on failure it ends empty.
    bool Assign(const Options& other);
    // Destroys all groups and the cached text.
    void Clear();
    // Overwrites every name and value with 0xFF bytes, then Clear (for options that hold
    // secrets).
    void Zeroize();
    // The same groups, each accepted by Group::IsEqual.
    bool IsEqual(const Options& other) const;

    // Typed setters: find or make the group, then set the key to the value's text.
    bool SetValue(const char* group, const char* key, const char* value);
    bool SetInt(const char* group, const char* key, int value);                // "%d"
    bool SetLong(const char* group, const char* key, long value);              // "%ld"
    bool SetUInt(const char* group, const char* key, unsigned int value);      // "%u"
    bool SetUShort(const char* group, const char* key, unsigned short value);  // "%hu"
    bool SetBool(const char* group, const char* key, bool value);              // "0" or "1"

private:
    friend bool ParseOptionsText(Options* options, const char* text, bool strip);
    using GroupMap = std::map<std::string, std::unique_ptr<Group>, OptionNameLess>;

    Group* FindGroupN(std::string_view name, bool create);
    void ClearGroups();

    GroupMap m_groups;
    string m_text;  // the cached text; null when there is none
    bool m_modified = false;
    string m_error;
};

// The parser of the options text behind Options::Parse. Empties the object and drops its
// error text first; on the first bad line stores "Line N: Malformed group name", "Line N:
// Missing group name" or "Line N: Malformed assignment" as the error text and returns
// false, N being one more than the header and assignment lines accepted before it.
bool ParseOptionsText(Options* options, const char* text, bool strip);

// Trims the span from begin to last (both inclusive): blank, TAB and CR off the front;
// blank, TAB, CR, LF and NUL off the end. Returns the new first character and moves *last
// back. Never moves *last before the first character, so a span of one character is never
// emptied.
const char* TrimOptionText(const char* begin, const char** last);

// Typed getters. Each reads the key of the group (either may be null) with the conversion
// named and stores it in *out; when the group, the key or a number is missing the default
// is stored instead and the result is false. Numbers are decimal: leading blanks and a sign
// are accepted, reading stops at the first character that does not fit, trailing text is
// ignored ("12 # note" reads 12, "0x10" reads 0); the unsigned forms wrap a minus sign
// ("-1" reads 4294967295).
bool GetOptionInt(const Group* group, const char* key, int* out, int def);     // %d
bool GetOptionLong(const Group* group, const char* key, long* out, long def);  // %ld
bool GetOptionUInt(const Group* group, const char* key, unsigned int* out, unsigned int def);  // %u
// %lu as on the board, whose unsigned long has 32 bits: beyond 4294967295 saturates and
// "-1" reads 4294967295.
bool GetOptionULong(const Group* group, const char* key, unsigned long* out, unsigned long def);
bool GetOptionUShort(const Group* group, const char* key, unsigned short* out,
                     unsigned short def);  // %hu
// %hu, low byte kept.
bool GetOptionUChar(const Group* group, const char* key, unsigned char* out, unsigned char def);
// %u; any non-zero number is true (a word such as true is no number: the default applies).
bool GetOptionBool(const Group* group, const char* key, bool* out, bool def);
bool GetOptionFloat(const Group* group, const char* key, float* out, float def);     // %f
bool GetOptionDouble(const Group* group, const char* key, double* out, double def);  // %lf
// A dotted quad, stored in network byte order (the first number in the first byte);
// def is taken as it is.
bool GetOptionIPAddress(const Group* group, const char* key, uint32_t* out, uint32_t def);
// The value text, or def when the group or the key is missing.
const char* GetOptionString(const Group* group, const char* key, const char* def);

}  // namespace Corvane
