#include "pki/CCDPMsg.h"

#include "messages/CXDR.h"

namespace Corvane {

CCDPMsg::CCDPMsg() : Message(kType, kVersion) {}

CCDPMsg::CCDPMsg(const void* body, uint32_t length) : CCDPMsg()
{
    m_decoded = Decode(body, length);
}

CCDPMsg::~CCDPMsg()
{
    m_name1.Release();
    m_name2.Release();
    m_name3.Release();
    m_name4.Release();
    m_body.Release();
}

bool CCDPMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && Xdr(xdr);
}

bool CCDPMsg::Xdr(CXDR* xdr)
{
    if (!xdr)
        return false;
    char kind = static_cast<char>(m_kind);
    char flags = static_cast<char>(m_flags);
    if (!xdr->XdrChar(&kind) || !xdr->XdrUInt(&m_request_id) || !xdr->XdrChar(&flags))
        return false;
    m_kind = static_cast<uint8_t>(kind);
    m_flags = static_cast<uint8_t>(flags);
    switch (m_kind) {
    case CA_TRUSTED_CERT:
    case CA_UNTRUSTED_CERT:
    case CA_LOCAL_CERT:
    case CA_CRL:
        return xdr->XdrString(&m_name1) && xdr->XdrInt(&m_value1) && xdr->XdrString(&m_body);
    case CA_HELLO_RSP:
        return xdr->XdrString(&m_name1) && xdr->XdrInt(&m_value1) && xdr->XdrString(&m_name2) &&
               xdr->XdrInt(&m_value2) && xdr->XdrString(&m_name3) && xdr->XdrInt(&m_value3) &&
               xdr->XdrString(&m_name4) && xdr->XdrInt(&m_value4);
    case CA_SOLICITATION:
        return xdr->XdrString(&m_name1);
    case CA_SOLICITATION_RSP:
    case CA_TEXT_RSP:
    case CA_OK:
    case CA_FAIL:
        return xdr->XdrString(&m_body);
    default:
        return true;
    }
}

}  // namespace Corvane
