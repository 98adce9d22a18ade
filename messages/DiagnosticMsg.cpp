#include "messages/DiagnosticMsg.h"

#include <cstring>
#include <new>

DiagnosticMsg::DiagnosticInfo::DiagnosticInfo() : DiagnosticInfo(kOverallHealth, true) {}

DiagnosticMsg::DiagnosticInfo::DiagnosticInfo(CheckCode code, bool passed)
    : Message(0, 0), m_code(code), m_passed(passed)
{}

bool DiagnosticMsg::DiagnosticInfo::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrEnum(&m_code) && xdr->XdrBool(&m_passed);
}

DiagnosticMsg::DiagnosticMsg() : Message(kType, kVersion) {}

DiagnosticMsg::DiagnosticMsg(const void* body, uint32_t length) : DiagnosticMsg()
{
    Decode(body, length);
}

DiagnosticMsg::DiagnosticMsg(const DiagnosticMsg& other)
    : Message(other), m_device(other.m_device), m_type_text(other.m_type_text)
{
    for (const DiagnosticInfo* result : other.m_results) {
        if (!Append(new (std::nothrow) DiagnosticInfo(*result)))
            break;
    }
}

DiagnosticMsg::~DiagnosticMsg()
{
    ClearResults();
}

void DiagnosticMsg::ClearResults()
{
    while (Corvane::Dlist<DiagnosticInfo*>::Node* node = m_results.First()) {
        delete node->Value();
        m_results.Remove(node);
    }
}

bool DiagnosticMsg::Append(DiagnosticInfo* result)
{
    if (!result)
        return false;
    if (m_results.AddTail(result))
        return true;
    delete result;
    return false;
}

bool DiagnosticMsg::AddResult(CheckCode code, bool passed)
{
    return Append(new (std::nothrow) DiagnosticInfo(code, passed));
}

bool DiagnosticMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrString(&m_type_text))
        return false;

    if (!xdr->IsDecoding()) {
        int32_t did = static_cast<int32_t>(m_device.getDID());
        uint32_t count = static_cast<uint32_t>(m_results.Count());
        if (!xdr->XdrInt(&did) || !xdr->XdrUInt(&count))
            return false;
        for (DiagnosticInfo* result : m_results) {
            if (!result->XdrProc(xdr))
                return false;
        }
        return true;
    }

    int32_t did = 0;
    uint32_t count = 0;
    if (!xdr->XdrInt(&did))
        return false;
    m_device.assignDID(static_cast<uint32_t>(did));
    if (!xdr->XdrUInt(&count))
        return false;
    ClearResults();
    for (uint32_t i = 0; i < count; ++i) {
        DiagnosticInfo decoded;
        if (!decoded.XdrProc(xdr) || !Append(new (std::nothrow) DiagnosticInfo(decoded)))
            return false;
    }
    return true;
}

bool DiagnosticMsg::HasFailed(CheckCode code) const
{
    for (const DiagnosticInfo* result : m_results) {
        if (result->GetCode() == code && !result->HasPassed())
            return true;
    }
    return false;
}

bool DiagnosticMsg::HasResult(CheckCode code) const
{
    for (const DiagnosticInfo* result : m_results) {
        if (result->GetCode() == code)
            return true;
    }
    return false;
}

bool DiagnosticMsg::operator==(const DiagnosticMsg& other) const
{
    if (!Message::operator==(other) || m_device != other.m_device ||
        strcmp(m_type_text.Text(), other.m_type_text.Text()) != 0 ||
        m_results.Count() != other.m_results.Count())
        return false;
    const Corvane::Dlist<DiagnosticInfo*>::Node* a = m_results.First();
    const Corvane::Dlist<DiagnosticInfo*>::Node* b = other.m_results.First();
    for (; a && b; a = m_results.Next(a), b = other.m_results.Next(b)) {
        if (!(*a->Value() == *b->Value()))
            return false;
    }
    return true;
}
