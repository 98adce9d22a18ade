#include "messages/OduControlMsgs.h"

ContinuousWaveMsg::ContinuousWaveMsg() : ContinuousWaveMsg(kStop) {}

ContinuousWaveMsg::ContinuousWaveMsg(Command command) : Message(kType, kVersion), m_command(command)
{}

ContinuousWaveMsg::ContinuousWaveMsg(const void* body, uint32_t length)
    : Message(0, 0), m_command(kStop)
{
    Decode(body, length);
}

bool ContinuousWaveMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrEnum(&m_command);
}
