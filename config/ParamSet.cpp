#include "config/ParamSet.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/Mem.h"
#include "runtime/NumberParse.h"
#include "runtime/Saturate.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kSetUsage[] = "usage:\n show ...\n set ...\n reset ...\n";
const char kRegistryUsage[] = "usage:\n show\n reset\n [group] ...\n";

bool IsKnownType(int type)
{
    return type >= kParamInteger && type <= kParamUnsigned;
}

// strtol with base 0, held within 32 bits as on the board (beyond the range: the limit).
long TextToInteger(const char* text)
{
    if (!text)
        return 0;
    long value = strtol(text, nullptr, 0);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return value;
}

// strtoul with base 0 as a 32-bit C library does it (runtime/NumberParse.h).
unsigned long TextToUnsigned(const char* text)
{
    return ScanUnsigned32(text, 0, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ParamValue

ParamValue::ParamValue(const char* text) : m_type(kParamText)
{
    m_data.text = text ? MemStrdup(text) : nullptr;
}

void ParamValue::CopyText(const char* text)
{
    m_data.text = MemStrdup(text);
}

ParamValue& ParamValue::AssignSlow(const ParamValue& other)
{
    if (this == &other)
        return *this;
    FreeText();
    m_type = other.m_type;
    m_data = other.m_data;
    if (m_type == kParamText && other.m_data.text)
        m_data.text = MemStrdup(other.m_data.text);
    return *this;
}

ParamValue ParamValue::Real(double value)
{
    ParamValue v;
    v.m_type = kParamReal;
    v.m_data.real = value;
    return v;
}

void ParamValue::FreeText()
{
    if (m_type == kParamText) {
        MemFree(m_data.text);
        m_data.text = nullptr;
    }
}

void ParamValue::Parse(const char* text)
{
    Parse(m_type, text);
}

void ParamValue::Parse(int type, const char* text)
{
    // The new text is copied before the old one is freed: text may be the old one.
    char* copy = (type == kParamText && text) ? MemStrdup(text) : nullptr;
    FreeText();
    m_type = IsKnownType(type) ? type : kParamInteger;
    switch (m_type) {
    case kParamReal:
        m_data.real = text ? strtod(text, nullptr) : 0.0;
        break;
    case kParamText:
        m_data.text = copy;
        break;
    case kParamUnsigned:
        m_data.uinteger = TextToUnsigned(text);
        break;
    default:
        m_data.integer = TextToInteger(text);
        break;
    }
}

long ParamValue::GetWordSlow() const
{
    switch (m_type) {
    case kParamInteger:
        return m_data.integer;
    case kParamUnsigned:
        return static_cast<long>(m_data.uinteger);
    case kParamReal:
        return SaturatingCast<long>(m_data.real);
    default:
        return 0;
    }
}

bool ParamValue::Equals(const ParamValue& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case kParamReal:
        return m_data.real == other.m_data.real;
    case kParamText:
        if (!m_data.text || !other.m_data.text)
            return m_data.text == other.m_data.text;
        return strcmp(m_data.text, other.m_data.text) == 0;
    case kParamUnsigned:
        return m_data.uinteger == other.m_data.uinteger;
    default:
        return m_data.integer == other.m_data.integer;
    }
}

void ParamValue::Wipe()
{
    if (m_type == kParamText && m_data.text) {
        memset(m_data.text, 0, strlen(m_data.text));
        MemFree(m_data.text);
    }
    memset(&m_data, 0, sizeof m_data);
    if (!IsKnownType(m_type))
        m_type = kParamInteger;
}

void ParamValue::Print(Writable* out, const char* name) const
{
    if (!out)
        return;
    switch (m_type) {
    case kParamInteger:
        out->Printf("%s = %d\n", name, static_cast<int>(m_data.integer));
        break;
    case kParamReal:
        out->Printf("%s = %f\n", name, m_data.real);
        break;
    case kParamText:
        out->Printf("%s = \"%s\"\n", name, m_data.text ? m_data.text : "(null)");
        break;
    case kParamUnsigned:
        out->Printf("%s = %u\n", name, static_cast<unsigned>(m_data.uinteger));
        break;
    default:
        out->Printf("%s = Unknown Type (%d)\n", name, m_type);
        break;
    }
}

// ---------------------------------------------------------------------------------------
// ParamSet

ParamSet::ParamSet()
    : m_count(0), m_values(nullptr), m_definitions(nullptr), m_reset(nullptr), m_arg(nullptr)
{}

ParamSet::ParamSet(unsigned count, ParamValue* values, const ParamDefinition* definitions,
                   ParamResetFunction reset, void* arg)
    : m_count(count), m_values(values), m_definitions(definitions),
      m_reset(reset ? reset : &ParamSet::SetDefaults), m_arg(arg)
{}

void ParamSet::SetDefaults(ParamSet* set, void* /*arg*/)
{
    if (!set)
        return;
    for (unsigned i = 0; i < set->m_count; ++i)
        set->m_values[i] = set->m_definitions[i].value;
}

void ParamSet::Clear()
{
    m_count = 0;
    m_values = nullptr;
    m_definitions = nullptr;
    m_reset = nullptr;
    m_arg = nullptr;
}

void ParamSet::Reset()
{
    if (m_reset)
        m_reset(this, m_arg);
    else
        SetDefaults(this, m_arg);
}

bool ParamSet::Load(const Group* group)
{
    if (!group)
        return false;
    for (unsigned i = 0; i < m_count; ++i) {
        const char* text = group->GetValue(m_definitions[i].name);
        if (text)
            m_values[i].Parse(m_definitions[i].value.GetType(), text);
    }
    return true;
}

bool ParamSet::LoadGroup(Options* options, const char* group)
{
    if (!options || !group || !options->FindGroup(group, false))
        return false;
    for (unsigned i = 0; i < m_count; ++i) {
        const char* text = options->GetValue(group, m_definitions[i].name);
        if (text)
            m_values[i].Parse(m_definitions[i].value.GetType(), text);
    }
    return true;
}

void ParamSet::CopyFrom(const ParamSet& other)
{
    for (unsigned i = 0; i < m_count; ++i) {
        int j = other.Find(m_definitions[i].name);
        m_values[i] = j >= 0 ? other.m_values[j] : m_definitions[i].value;
    }
}

bool ParamSet::ReloadValue(unsigned index, const Group* group, const ParamSet* other) const
{
    if (index >= m_count)
        return false;
    const ParamValue& current = m_values[index];
    const char* name = m_definitions[index].name;
    const char* text = group ? group->GetValue(name) : nullptr;
    if (text) {
        ParamValue reloaded;
        reloaded.Parse(current.GetType(), text);
        return !reloaded.Equals(current);
    }
    if (other) {
        int j = other->Find(name);
        if (j >= 0)
            return !other->m_values[j].Equals(current);
    }
    return !m_definitions[index].value.Equals(current);
}

const char* ParamSet::GetName(unsigned index) const
{
    return index < m_count ? m_definitions[index].name : "";
}

int ParamSet::Find(const char* name) const
{
    if (!name)
        return -1;
    for (unsigned i = 0; i < m_count; ++i) {
        if (strcmp(m_definitions[i].name, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

const ParamValue& ParamSet::DefaultValue(unsigned index) const
{
    static const ParamValue s_zero;
    return index < m_count ? m_definitions[index].value : s_zero;
}

const ParamValue* ParamSet::GetValue(const char* name) const
{
    int index = Find(name);
    return index >= 0 ? &m_values[index] : nullptr;
}

long ParamSet::GetInteger(const char* name) const
{
    const ParamValue* value = GetValue(name);
    return value ? value->GetInteger() : 0;
}

bool ParamSet::SetValue(const char* name, const ParamValue& value)
{
    int index = Find(name);
    if (index < 0)
        return false;
    m_values[index] = value;
    return true;
}

bool ParamSet::SetValueAt(unsigned index, const ParamValue& value)
{
    if (index >= m_count)
        return false;
    m_values[index] = value;
    return true;
}

void ParamSet::Wipe()
{
    for (unsigned i = 0; i < m_count; ++i)
        m_values[i].Wipe();
}

void ParamSet::PrintAll(Writable* out) const
{
    for (unsigned i = 0; i < m_count; ++i)
        m_values[i].Print(out, m_definitions[i].name);
}

void ParamSet::Command(Writable* out, int argc, const char* const* argv)
{
    if (!out)
        return;
    if (argc < 0) {
        out->Puts(kSetUsage);
        return;
    }
    if (argc == 0) {
        Show(out, 0, argv);
        return;
    }
    const char* word = argv[0];
    if (strcmp(word, "show") == 0)
        Show(out, argc - 1, argv + 1);
    else if (strcmp(word, "set") == 0)
        Set(out, argc - 1, argv + 1);
    else if (strcmp(word, "reset") == 0)
        Reset(out);
    else
        out->Printf("%s: unknown command\n%s", word, kSetUsage);
}

void ParamSet::Show(Writable* out, int argc, const char* const* argv) const
{
    if (!out)
        return;
    if (argc > 1) {
        out->Puts("show: bad args\n");
        out->Puts("usage: show [key]\n");
        return;
    }
    if (argc == 1) {
        int index = Find(argv[0]);
        if (index < 0)
            out->Printf("show: value \"%s\" not found in map\n", argv[0]);
        else
            m_values[index].Print(out, m_definitions[index].name);
        return;
    }
    if (m_count == 0)
        out->Puts("show: map is empty\n");
    else
        PrintAll(out);
}

void ParamSet::Set(Writable* out, int argc, const char* const* argv)
{
    if (!out)
        return;
    if (argc != 2) {
        out->Puts("usage: set key value\n");
        return;
    }
    int index = Find(argv[0]);
    if (index < 0) {
        out->Printf("set: value \"%s\" not found in map\n", argv[0]);
        return;
    }
    m_values[index].Parse(argv[1]);
    m_values[index].Print(out, m_definitions[index].name);
}

void ParamSet::Reset(Writable* out)
{
    Reset();
    if (!out)
        return;
    if (m_count == 0)
        out->Puts("reset: map is empty\n");
    else
        PrintAll(out);
}

// ---------------------------------------------------------------------------------------
// ParamRegistry

ParamRegistry::ParamRegistry(unsigned count, ParamSet* sets, const char* const* names)
    : m_count(count), m_sets(sets), m_names(names)
{}

const char* ParamRegistry::GetName(unsigned index) const
{
    return index < m_count ? m_names[index] : "";
}

int ParamRegistry::Find(const char* name) const
{
    if (!name)
        return -1;
    for (unsigned i = 0; i < m_count; ++i) {
        if (strcmp(m_names[i], name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

ParamSet* ParamRegistry::GetSet(unsigned index) const
{
    return index < m_count ? &m_sets[index] : nullptr;
}

ParamSet* ParamRegistry::FindSet(const char* name) const
{
    int index = Find(name);
    return index >= 0 ? &m_sets[index] : nullptr;
}

void ParamRegistry::ResetAll()
{
    for (unsigned i = 0; i < m_count; ++i)
        m_sets[i].Reset();
}

bool ParamRegistry::Load(Options* options)
{
    if (!options)
        return false;
    for (unsigned i = 0; i < m_count; ++i)
        m_sets[i].LoadGroup(options, m_names[i]);
    return true;
}

void ParamRegistry::ListCategories(Writable* out, const char* empty_message) const
{
    if (m_count == 0) {
        out->Puts(empty_message);
        return;
    }
    for (unsigned i = 0; i < m_count; ++i)
        out->Printf("%u. %s\n", i, m_names[i]);
}

void ParamRegistry::Command(Writable* out, int argc, const char* const* argv)
{
    if (!out)
        return;
    if (argc < 0) {
        out->Puts(kRegistryUsage);
        return;
    }
    if (argc == 0) {
        ListCategories(out, "show: no value categories\n");
        return;
    }
    const char* word = argv[0];
    if (strcmp(word, "show") == 0) {
        if (argc == 1) {
            ListCategories(out, "show: no value categories\n");
        } else {
            out->Puts("show: bad parameters\n");
            out->Puts("usage: show\n");
        }
        return;
    }
    if (strcmp(word, "reset") == 0) {
        ResetAll();
        ListCategories(out, "reset: no value categories\n");
        return;
    }
    int index = Find(word);
    if (index < 0) {
        out->Printf("show: category \"%s\" not found\n%s", word, kRegistryUsage);
        return;
    }
    m_sets[index].Command(out, argc - 1, argv + 1);
}

}  // namespace Corvane
