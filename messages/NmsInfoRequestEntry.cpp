#include "messages/NmsInfoRequestEntry.h"

#include <cstring>
#include <new>

#include "config/ParamSet.h"
#include "messages/OwnedCString.h"
#include "runtime/Mem.h"

using Corvane::MemFree;
using Corvane::MemStrdup;

NmsInfoRequestEntry::NmsInfoRequestEntry() : m_name(nullptr), m_type(kInteger)
{
    m_value.real = 0.0;
    m_value.word = 0;
}

NmsInfoRequestEntry::~NmsInfoRequestEntry()
{
    MemFree(m_name);
    FreeValue();
}

void NmsInfoRequestEntry::FreeValue()
{
    if (m_type == kText)
        MemFree(m_value.text);
    m_value.real = 0.0;
    m_value.word = 0;
}

bool NmsInfoRequestEntry::Assign(const NmsInfoRequestEntry& other)
{
    if (this == &other)
        return true;
    MemFree(m_name);
    m_name = nullptr;
    FreeValue();
    m_type = kInteger;
    if (other.m_name && !(m_name = MemStrdup(other.m_name)))
        return false;
    if (other.m_type == kText)
        return SetText(other.m_value.text);
    m_type = other.m_type;
    m_value = other.m_value;
    return true;
}

bool NmsInfoRequestEntry::SetName(const char* name)
{
    char* copy = nullptr;
    if (name && !(copy = MemStrdup(name)))
        return false;
    MemFree(m_name);
    m_name = copy;
    return true;
}

void NmsInfoRequestEntry::SetInteger(int32_t value)
{
    FreeValue();
    m_type = kInteger;
    m_value.word = static_cast<uint32_t>(value);
}

void NmsInfoRequestEntry::SetReal(double value)
{
    FreeValue();
    m_type = kReal;
    m_value.real = value;
}

bool NmsInfoRequestEntry::SetText(const char* text)
{
    char* copy = nullptr;
    if (text && !(copy = MemStrdup(text)))
        return false;
    FreeValue();
    m_type = kText;
    m_value.text = copy;
    return true;
}

void NmsInfoRequestEntry::SetUnsigned(uint32_t value)
{
    FreeValue();
    m_type = kUnsigned;
    m_value.word = value;
}

void NmsInfoRequestEntry::SetOtherType(int32_t type)
{
    FreeValue();
    m_type = type;
}

bool NmsInfoRequestEntry::XdrProc(CXDR* xdr)
{
    if (!XdrOwnedCString(xdr, &m_name, kMaxText))
        return false;
    int32_t type = m_type;
    if (!xdr->XdrInt(&type))
        return false;
    if (type != m_type) {
        FreeValue();
        m_type = type;
    }
    switch (m_type) {
    case kInteger:
    case kUnsigned:
        return xdr->XdrUInt(&m_value.word);
    case kReal:
        return xdr->XdrDouble(&m_value.real);
    case kText:
        return XdrOwnedCString(xdr, &m_value.text, kMaxText);
    default:
        return true;
    }
}

bool NmsInfoRequestEntry::operator==(const NmsInfoRequestEntry& other) const
{
    if (strcmp(m_name ? m_name : "", other.m_name ? other.m_name : "") != 0 ||
        m_type != other.m_type)
        return false;
    switch (m_type) {
    case kInteger:
    case kUnsigned:
        return m_value.word == other.m_value.word;
    case kReal:
        return memcmp(&m_value.real, &other.m_value.real, sizeof m_value.real) == 0;
    case kText:
        return strcmp(m_value.text ? m_value.text : "",
                      other.m_value.text ? other.m_value.text : "") == 0;
    default:
        return true;
    }
}

NmsInfoRequestEntryList::~NmsInfoRequestEntryList()
{
    while (Node* node = First()) {
        NmsInfoRequestEntry* entry = node->Value();
        Remove(node);
        delete entry;
    }
}

bool NmsInfoRequestEntryList::Append(NmsInfoRequestEntry* entry)
{
    if (!entry)
        return false;
    if (AddTail(entry))
        return true;
    delete entry;
    return false;
}

bool NmsInfoRequestEntryList::SameEntries(const NmsInfoRequestEntryList& other) const
{
    if (Count() != other.Count())
        return false;
    const Node* b = other.First();
    for (const NmsInfoRequestEntry* a : *this) {
        if (!(*a == *b->Value()))
            return false;
        b = other.Next(b);
    }
    return true;
}

NmsInfoRequestEntryList* NmsInfoTable::ToEntryList(const Corvane::ParamSet* table)
{
    if (!table)
        return nullptr;
    NmsInfoRequestEntryList* list = new (std::nothrow) NmsInfoRequestEntryList();
    if (!list)
        return nullptr;
    for (unsigned i = 0; i < table->GetCount(); ++i) {
        const Corvane::ParamValue* value = table->GetValue(i);
        NmsInfoRequestEntry* entry = new (std::nothrow) NmsInfoRequestEntry();
        bool ok = entry && value && entry->SetName(table->GetName(i));
        if (ok) {
            switch (value->GetType()) {
            case Corvane::kParamReal:
                entry->SetReal(value->GetReal());
                break;
            case Corvane::kParamText:
                ok = entry->SetText(value->GetText() ? value->GetText() : "NULL");
                break;
            case Corvane::kParamUnsigned:
                entry->SetUnsigned(static_cast<uint32_t>(value->GetUnsigned()));
                break;
            default:
                entry->SetInteger(static_cast<int32_t>(value->GetInteger()));
                break;
            }
        }
        if (!ok)
            delete entry;
        if (!ok || !list->Append(entry)) {
            delete list;
            return nullptr;
        }
    }
    return list;
}
