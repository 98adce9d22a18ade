#include "messages/DebugDestRequestMsg.h"

DebugDestRequestMsg::DebugDestRequestMsg() : DebugDestRequestMsg(false, 0, 0) {}

DebugDestRequestMsg::DebugDestRequestMsg(bool flag, uint32_t dest_word1, uint32_t dest_word2)
    : Message(kType, kVersion), m_flag(flag), m_dest_word1(dest_word1), m_dest_word2(dest_word2)
{}

DebugDestRequestMsg::DebugDestRequestMsg(const void* body, uint32_t length) : DebugDestRequestMsg()
{
    Decode(body, length);
}

bool DebugDestRequestMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_flag) && xdr->XdrUInt(&m_dest_word1) &&
           xdr->XdrUInt(&m_dest_word2);
}
