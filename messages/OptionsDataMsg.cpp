#include "messages/OptionsDataMsg.h"

#include <cstring>

#include "runtime/Mem.h"

OptionsDataMsg::OptionsDataMsg() : Message(kType, kVersion), m_text(nullptr) {}

OptionsDataMsg::OptionsDataMsg(const void* body, uint32_t length) : OptionsDataMsg()
{
    Decode(body, length);
}

OptionsDataMsg::~OptionsDataMsg()
{
    FreeText();
}

void OptionsDataMsg::FreeText()
{
    Corvane::MemFree(m_text);
    m_text = nullptr;
}

bool OptionsDataMsg::SetText(const char* text)
{
    FreeText();
    if (!text)
        return true;
    m_text = Corvane::MemStrdup(text);
    return m_text != nullptr;
}

bool OptionsDataMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    if (xdr->IsDecoding()) {
        // XdrCString allocates exactly what the received length needs, after checking
        // that the bytes are there.
        FreeText();
        m_software_version = Corvane::string();
    }
    if (!xdr->XdrCString(&m_text, kMaxTextLength))
        return false;
    if (GetVersion() == 0)
        return true;
    return xdr->XdrStringUnpadded(&m_software_version);
}

bool OptionsDataMsg::operator==(const OptionsDataMsg& other) const
{
    return Message::operator==(other) && strcmp(GetText(), other.GetText()) == 0 &&
           strcmp(GetSoftwareVersion(), other.GetSoftwareVersion()) == 0;
}

OptionsDownloadRspMsg::OptionsDownloadRspMsg(int32_t status)
    : Message(kType, kVersion), m_status(status)
{}

OptionsDownloadRspMsg::OptionsDownloadRspMsg(const void* body, uint32_t length)
    : OptionsDownloadRspMsg()
{
    Decode(body, length);
}

bool OptionsDownloadRspMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_status);
}

NmsOptionsReqMsg::NmsOptionsReqMsg() : Message(kType, kVersion), m_first(0), m_second(0) {}

NmsOptionsReqMsg::NmsOptionsReqMsg(const void* body, uint32_t length) : NmsOptionsReqMsg()
{
    Decode(body, length);
}

bool NmsOptionsReqMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_first) && xdr->XdrInt(&m_second);
}
