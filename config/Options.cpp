#include "config/Options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/AddressText.h"
#include "runtime/NumberParse.h"

namespace Corvane {

namespace {

const size_t kFormatBufferSize = 8000;
const size_t kMaxBaseNameLength = 255;

unsigned char LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// True when name begins with prefix, ignoring case.
bool HasPrefixNoCase(std::string_view name, std::string_view prefix)
{
    if (name.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(static_cast<unsigned char>(name[i])) !=
            LowerAscii(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (LowerAscii(static_cast<unsigned char>(*a)) !=
            LowerAscii(static_cast<unsigned char>(*b)))
            return false;
        if (!*a)
            return true;
    }
}

void WipeText(string& text)
{
    int length = text.Length();
    if (length == 0)
        return;
    char* buffer = text.GetBuffer(false);
    if (buffer)
        memset(buffer, 0xFF, static_cast<size_t>(length));
}

void WipeStdString(std::string& text)
{
    std::fill(text.begin(), text.end(), '\xFF');
}

// Removes the entry from the map, overwriting its value and its name before they are freed.
template <typename Map>
void EraseWiped(Map& map, typename Map::iterator it)
{
    auto node = map.extract(it);
    node.mapped()->Wipe();
    WipeStdString(node.key());
}

bool IsFrontBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsBackBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// Trims [begin, end) completely (the span may become empty).
std::string_view TrimSpan(const char* begin, const char* end)
{
    while (begin < end && IsFrontBlank(*begin))
        ++begin;
    while (end > begin && IsBackBlank(end[-1]))
        --end;
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

// True when one of the numbers behind the ':' of name equals index.
bool ListsIndex(const std::string& name, int index)
{
    for (size_t colon = name.find(':'); colon != std::string::npos;
         colon = name.find(':', colon + 1)) {
        const char* cursor = name.c_str() + colon + 1;
        int number = 0;
        if (!ParseDecimalAt(&cursor, &number))
            number = 0;
        if (number == index)
            return true;
    }
    return false;
}

const char* LineEnd(bool crlf)
{
    return crlf ? "\r\n" : "\n";
}

}  // namespace

bool OptionNameLess::operator()(std::string_view a, std::string_view b) const
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = LowerAscii(static_cast<unsigned char>(a[i]));
        unsigned char cb = LowerAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

// ---------------------------------------------------------------------------------------
// Key

Key::Key(const char* name, const char* value)
    : m_name(name ? name : ""), m_value(value ? value : "")
{}

Key::Key(std::string_view name, std::string_view value)
    : m_name(name.data(), name.size()), m_value(value.data(), value.size())
{}

Key::~Key() = default;

void Key::SetValue(const char* text)
{
    m_value = string(text ? text : "");
}

void Key::SetValueN(const char* text, int length)
{
    m_value = string(text, length);
}

bool Key::IsEqual(const Key& other) const
{
    return EqualNoCase(GetName(), other.GetName()) && EqualNoCase(GetValue(), other.GetValue());
}

void Key::Wipe()
{
    WipeText(m_name);
    WipeText(m_value);
}

void Key::Format(string& out, const char* eol) const
{
    out.AppendFormat("\t%s = %s%s", GetName(), GetValue(), eol);
}

// ---------------------------------------------------------------------------------------
// Group

Group::Group(const char* name) : m_name(name ? name : "") {}

Group::Group(std::string_view name) : m_name(name.data(), name.size()) {}

Group::~Group() = default;

void Group::SetName(const char* name)
{
    m_name = string(name ? name : "");
}

const char* Group::GetValue(const char* name) const
{
    Key* key = FindKey(name);
    return key ? key->GetValue() : nullptr;
}

Key* Group::FindKey(const char* name) const
{
    if (!name)
        return nullptr;
    auto it = m_keys.find(std::string_view(name));
    return it == m_keys.end() ? nullptr : it->second.get();
}

Key* Group::FindKeyN(const char* name, int length) const
{
    if (!name || length < 0)
        return nullptr;
    auto it = m_keys.find(std::string_view(name, static_cast<size_t>(length)));
    return it == m_keys.end() ? nullptr : it->second.get();
}

void Group::GetKeys(Dlist<Key*>& list) const
{
    for (const auto& entry : m_keys)
        list.AddTail(entry.second.get());
}

bool Group::SetValue(const char* name, const char* value)
{
    if (!name)
        return false;
    if (!value)
        value = "";
    return SetValueN(name, static_cast<int>(strlen(name)), value, static_cast<int>(strlen(value)));
}

bool Group::SetValueN(const char* name, int name_length, const char* value, int value_length)
{
    if (!name || name_length < 0 || value_length < 0 || (!value && value_length > 0))
        return false;
    std::string_view key_name(name, static_cast<size_t>(name_length));
    std::string_view key_value(value ? value : "", static_cast<size_t>(value_length));
    auto it = m_keys.find(key_name);
    if (it != m_keys.end()) {
        it->second->SetValueN(key_value.data(), value_length);
        return true;
    }
    std::unique_ptr<Key> key(new (std::nothrow) Key(key_name, key_value));
    if (!key)
        return false;
    m_keys.emplace(std::string(key_name), std::move(key));
    return true;
}

bool Group::Merge(const Group& other)
{
    for (const auto& entry : other.m_keys) {
        if (!SetValue(entry.second->GetName(), entry.second->GetValue()))
            return false;
    }
    return true;
}

void Group::Clear()
{
    m_keys.clear();
}

void Group::DeleteKey(const char* name)
{
    if (!name)
        return;
    auto it = m_keys.find(std::string_view(name));
    if (it == m_keys.end())
        return;
    EraseWiped(m_keys, it);
}

void Group::Wipe()
{
    WipeText(m_name);
    while (!m_keys.empty())
        EraseWiped(m_keys, m_keys.begin());
}

bool Group::IsEqual(const Group& other) const
{
    if (m_keys.size() != other.m_keys.size())
        return false;
    for (const auto& entry : m_keys) {
        Key* theirs = other.FindKey(entry.second->GetName());
        if (!theirs || !entry.second->IsEqual(*theirs))
            return false;
    }
    return true;
}

void Group::Format(string& out, const char* filter, const char* eol, const char* name) const
{
    out.AppendFormat("[%s]%s", name ? name : GetName(), eol);
    bool filtered = filter && filter[0];
    for (const auto& entry : m_keys) {
        if (filtered && !strstr(filter, entry.second->GetName()))
            continue;
        entry.second->Format(out, eol);
    }
}

// ---------------------------------------------------------------------------------------
// Options

Options::Options() = default;

Options::~Options() = default;

Options::Options(const Options& other)
{
    Assign(other);
}

Options& Options::operator=(const Options& other)
{
    Assign(other);
    return *this;
}

bool Options::Parse(const char* text, bool strip)
{
    bool ok = false;
    if (text)
        ok = ParseOptionsText(this, text, strip);
    if (ok) {
        m_text = string(text);
        // Should the copy fail, the text is made again from the tree when asked for,
        // rather than an empty text standing for a full one.
        m_modified = m_text.Length() != static_cast<int>(strlen(text));
        if (m_modified)
            m_text.Release();
    } else {
        ClearGroups();
        m_text.Release();
        m_modified = false;
    }
    return ok;
}

string Options::Format(bool crlf) const
{
    const char* eol = LineEnd(crlf);
    string out;
    out.Resize(static_cast<int>(kFormatBufferSize));
    for (const auto& entry : m_groups) {
        entry.second->Format(out, nullptr, eol);
        out.Append(eol);
    }
    return out;
}

string Options::GetText(bool crlf)
{
    if (m_modified) {
        m_text = Format(crlf);
        m_modified = false;
    }
    return m_text;
}

char* Options::ToText(bool crlf)
{
    string text = GetText(crlf);
    if (text.IsNull())
        return nullptr;
    return MemStrdup(text.Text());
}

const char* Options::GetError() const
{
    return m_error.Length() > 0 ? m_error.Text() : nullptr;
}

void Options::SetError(const char* text)
{
    if (text)
        m_error = string(text);
    else
        m_error.Release();
}

Group* Options::GetGroup(const char* name)
{
    Group* group = FindGroup(name, false);
    if (group)
        group->SetReferenced();
    return group;
}

Group* Options::FindGroup(const char* name, bool create)
{
    if (!name)
        return nullptr;
    return FindGroupN(std::string_view(name), create);
}

Group* Options::FindGroupN(std::string_view name, bool create)
{
    auto it = m_groups.find(name);
    if (it != m_groups.end())
        return it->second.get();
    if (!create)
        return nullptr;
    std::unique_ptr<Group> group(new (std::nothrow) Group(name));
    if (!group)
        return nullptr;
    Group* made = group.get();
    m_groups.emplace(std::string(name), std::move(group));
    m_modified = true;
    return made;
}

const char* Options::GetValue(const char* group, const char* key)
{
    Group* found = GetGroup(group);
    return found ? found->GetValue(key) : nullptr;
}

void Options::GetGroups(Dlist<Group*>& list) const
{
    for (const auto& entry : m_groups)
        list.AddTail(entry.second.get());
}

void Options::FindGroups(const char* prefix, Dlist<Group*>& list, bool strict,
                         bool allow_exact) const
{
    if (!prefix)
        return;
    std::string_view wanted(prefix);
    for (auto it = m_groups.lower_bound(wanted); it != m_groups.end(); ++it) {
        const std::string& name = it->first;
        if (!HasPrefixNoCase(name, wanted))
            break;
        if (name.size() == wanted.size()) {
            if (allow_exact)
                list.AddTail(it->second.get());
            continue;
        }
        if (name[wanted.size()] != '_')
            continue;
        if (strict) {
            size_t run_end = name.find_first_not_of('_', wanted.size());
            if (run_end != std::string::npos && name.find('_', run_end) != std::string::npos)
                continue;
        }
        list.AddTail(it->second.get());
    }
}

Group* Options::FindIndexedGroup(const char* prefix, int index) const
{
    if (!prefix)
        return nullptr;
    std::string_view wanted(prefix);
    Group* plain = nullptr;
    for (auto it = m_groups.lower_bound(wanted); it != m_groups.end(); ++it) {
        const std::string& name = it->first;
        if (!HasPrefixNoCase(name, wanted))
            break;
        if (name.find(':') == std::string::npos)
            plain = it->second.get();
        else if (ListsIndex(name, index))
            return it->second.get();
    }
    return plain;
}

void Options::ApplyIndexedGroups(int index)
{
    struct Kept {
        std::string base;
        std::unique_ptr<Group> group;
    };
    std::vector<Kept> kept;
    bool any = false;
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        size_t colon = it->first.find(':');
        if (colon == std::string::npos) {
            ++it;
            continue;
        }
        any = true;
        auto node = m_groups.extract(it++);
        if (!ListsIndex(node.key(), index))
            continue;  // destroyed with the node
        std::string base = node.key().substr(0, std::min(colon, kMaxBaseNameLength));
        node.mapped()->SetName(base.c_str());
        kept.push_back(Kept{std::move(base), std::move(node.mapped())});
    }
    for (const Kept& entry : kept) {
        Group* target = FindGroupN(entry.base, true);
        if (!target)
            continue;
        target->Clear();
        target->Merge(*entry.group);
    }
    if (any)
        m_modified = true;
}

void Options::DeleteGroup(const char* name)
{
    if (!name)
        return;
    auto it = m_groups.find(std::string_view(name));
    if (it == m_groups.end())
        return;
    EraseWiped(m_groups, it);
    m_modified = true;
}

void Options::DeleteKey(const char* group, const char* key)
{
    Group* found = FindGroup(group, false);
    if (!found)
        return;
    found->DeleteKey(key);
    m_modified = true;
}

void Options::ReplaceGroup(const Group* group, const char* name)
{
    if (!group)
        return;
    m_modified = true;
    Group* target = FindGroup(name ? name : group->GetName(), true);
    if (!target || target == group)
        return;  // a group replacing itself keeps its keys
    target->Clear();
    target->Merge(*group);
}

bool Options::Merge(const Options& other)
{
    m_modified = true;
    for (const auto& entry : other.m_groups) {
        Group* target = FindGroupN(entry.first, true);
        if (!target || !target->Merge(*entry.second)) {
            m_error = string::Format("Fail merge group [%s]", entry.second->GetName());
            return false;
        }
    }
    return true;
}

bool Options::Assign(const Options& other)
{
    if (&other == this)
        return true;
    ClearGroups();
    m_text.Release();
    m_error.Release();
    if (!Merge(other)) {
        ClearGroups();
        m_modified = false;
        return false;
    }
    // A changed source has no current text of its own: the copy then makes its text from
    // its tree, so that it never writes out the source's old text.
    if (other.m_modified) {
        m_modified = true;
    } else {
        m_text = other.m_text;
        m_modified = false;
    }
    return true;
}

void Options::ClearGroups()
{
    m_groups.clear();
}

void Options::Clear()
{
    ClearGroups();
    m_text.Release();
    m_modified = true;
}

void Options::Zeroize()
{
    while (!m_groups.empty())
        EraseWiped(m_groups, m_groups.begin());
    // The parsed text holds the same secrets.
    WipeText(m_text);
    Clear();
}

bool Options::IsEqual(const Options& other) const
{
    if (m_groups.size() != other.m_groups.size())
        return false;
    for (const auto& entry : m_groups) {
        auto theirs = other.m_groups.find(entry.first);
        if (theirs == other.m_groups.end() || !entry.second->IsEqual(*theirs->second))
            return false;
    }
    return true;
}

bool Options::SetValue(const char* group, const char* key, const char* value)
{
    m_modified = true;
    Group* target = FindGroup(group, true);
    return target && target->SetValue(key, value);
}

bool Options::SetInt(const char* group, const char* key, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return SetValue(group, key, text);
}

bool Options::SetLong(const char* group, const char* key, long value)
{
    char text[24];
    snprintf(text, sizeof text, "%ld", value);
    return SetValue(group, key, text);
}

bool Options::SetUInt(const char* group, const char* key, unsigned int value)
{
    char text[16];
    snprintf(text, sizeof text, "%u", value);
    return SetValue(group, key, text);
}

bool Options::SetUShort(const char* group, const char* key, unsigned short value)
{
    char text[8];
    snprintf(text, sizeof text, "%hu", value);
    return SetValue(group, key, text);
}

bool Options::SetBool(const char* group, const char* key, bool value)
{
    char text[4];
    snprintf(text, sizeof text, "%u", value ? 1u : 0u);
    return SetValue(group, key, text);
}

// ---------------------------------------------------------------------------------------
// The text form

const char* TrimOptionText(const char* begin, const char** last)
{
    while (begin < *last && IsFrontBlank(*begin))
        ++begin;
    while (*last > begin && IsBackBlank(**last))
        --*last;
    return begin;
}

bool ParseOptionsText(Options* options, const char* text, bool strip)
{
    if (!options)
        return false;
    options->Clear();
    options->m_error.Release();
    if (!text)
        return false;

    Group* current = nullptr;
    int accepted = 0;  // header and assignment lines so far
    const char* cursor = text;
    while (*cursor) {
        const char* line = cursor;
        const char* newline = strchr(cursor, '\n');
        const char* end = newline ? newline : cursor + strlen(cursor);
        cursor = newline ? newline + 1 : end;

        if (end == line || line[0] == '#')
            continue;
        const char* last = end - 1;
        const char* first = TrimOptionText(line, &last);
        if (last <= first)
            continue;  // nothing, or a single character

        if (*first == '[') {
            const char* close =
                static_cast<const char*>(memchr(first + 1, ']', static_cast<size_t>(last - first)));
            if (!close) {
                options->m_error = string::Format("Line %d: Malformed group name", accepted + 1);
                return false;
            }
            current = options->FindGroupN(
                std::string_view(first + 1, static_cast<size_t>(close - first - 1)), true);
            ++accepted;
            continue;
        }

        if (!current) {
            options->m_error = string::Format("Line %d: Missing group name", accepted + 1);
            return false;
        }
        const char* equals =
            static_cast<const char*>(memchr(first, '=', static_cast<size_t>(last - first + 1)));
        if (!equals) {
            options->m_error = string::Format("Line %d: Malformed assignment", accepted + 1);
            return false;
        }
        const char* value_end = last + 1;
        if (strip) {
            const char* hash = static_cast<const char*>(
                memchr(equals + 1, '#', static_cast<size_t>(value_end - equals - 1)));
            if (hash)
                value_end = hash;
        }
        std::string_view key = TrimSpan(first, equals);
        std::string_view value = TrimSpan(equals + 1, value_end);
        ++accepted;
        // An empty key with an empty value prints as a line of one character, which the
        // reader skips; setting nothing keeps the tree equal to what its text reads back as.
        if (key.empty() && value.empty())
            continue;
        current->SetValueN(key.data(), static_cast<int>(key.size()), value.data(),
                           static_cast<int>(value.size()));
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Typed getters

namespace {

// The value of key in group, or null when either is missing.
const char* LookUp(const Group* group, const char* key)
{
    return (group && key) ? group->GetValue(key) : nullptr;
}

template <typename T>
bool ScanOption(const Group* group, const char* key, const char* format, T* out, T def)
{
    const char* text = LookUp(group, key);
    T value;
    if (!text || sscanf(text, format, &value) != 1) {
        *out = def;
        return false;
    }
    *out = value;
    return true;
}

}  // namespace

bool GetOptionInt(const Group* group, const char* key, int* out, int def)
{
    return ScanOption(group, key, "%d", out, def);
}

bool GetOptionLong(const Group* group, const char* key, long* out, long def)
{
    return ScanOption(group, key, "%ld", out, def);
}

bool GetOptionUInt(const Group* group, const char* key, unsigned int* out, unsigned int def)
{
    return ScanOption(group, key, "%u", out, def);
}

namespace {

// "%lu" as the board's C library reads it, with a 32-bit unsigned long: blanks, a sign and
// decimal digits; a magnitude above 4294967295 gives 4294967295, a '-' negates modulo 2^32
// ("-1" is 4294967295). False when no digit follows.
bool ScanBoardULong(const char* text, unsigned long* out)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= UINT32_MAX)
            magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    }
    uint32_t value = magnitude > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(magnitude);
    if (negative && magnitude <= UINT32_MAX)
        value = 0u - value;
    *out = value;
    return true;
}

}  // namespace

bool GetOptionULong(const Group* group, const char* key, unsigned long* out, unsigned long def)
{
    const char* text = LookUp(group, key);
    if (!text || !ScanBoardULong(text, out)) {
        *out = def;
        return false;
    }
    return true;
}

bool GetOptionUShort(const Group* group, const char* key, unsigned short* out, unsigned short def)
{
    return ScanOption(group, key, "%hu", out, def);
}

bool GetOptionUChar(const Group* group, const char* key, unsigned char* out, unsigned char def)
{
    unsigned short value = 0;
    if (!ScanOption<unsigned short>(group, key, "%hu", &value, def)) {
        *out = def;
        return false;
    }
    *out = static_cast<unsigned char>(value & 0xFF);
    return true;
}

bool GetOptionBool(const Group* group, const char* key, bool* out, bool def)
{
    unsigned int value = 0;
    if (!ScanOption<unsigned int>(group, key, "%u", &value, def ? 1u : 0u)) {
        *out = def;
        return false;
    }
    *out = value != 0;
    return true;
}

bool GetOptionFloat(const Group* group, const char* key, float* out, float def)
{
    return ScanOption(group, key, "%f", out, def);
}

bool GetOptionDouble(const Group* group, const char* key, double* out, double def)
{
    return ScanOption(group, key, "%lf", out, def);
}

bool GetOptionIPAddress(const Group* group, const char* key, uint32_t* out, uint32_t def)
{
    const char* text = LookUp(group, key);
    uint32_t address = 0;
    if (!text || !ParseDottedQuad(text, &address)) {
        *out = def;
        return false;
    }
    *out = htonl(address);
    return true;
}

const char* GetOptionString(const Group* group, const char* key, const char* def)
{
    const char* text = LookUp(group, key);
    return text ? text : def;
}

}  // namespace Corvane
