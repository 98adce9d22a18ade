#include "messages/SecureStatusMsg.h"

SecureStatusMsg::SecureStatusMsg() : Message(kType, kVersion), m_accepted(false) {}

SecureStatusMsg::SecureStatusMsg(bool accepted) : Message(kType, kVersion), m_accepted(accepted) {}

SecureStatusMsg::SecureStatusMsg(const void* body, uint32_t length) : SecureStatusMsg()
{
    Decode(body, length);
}

bool SecureStatusMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_accepted);
}
