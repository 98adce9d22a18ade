#include "messages/ModulateCarrierMsg.h"

ModulateCarrierMsg::ModulateCarrierMsg() : Message(kType, kVersion), m_command(kStop) {}

ModulateCarrierMsg::ModulateCarrierMsg(int32_t command)
    : Message(kType, kVersion), m_command(command)
{}

ModulateCarrierMsg::ModulateCarrierMsg(const void* body, uint32_t length) : ModulateCarrierMsg()
{
    Decode(body, length);
}

bool ModulateCarrierMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrEnum(&m_command);
}
