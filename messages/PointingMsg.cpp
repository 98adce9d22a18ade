#include "messages/PointingMsg.h"

PointingMsg::PointingMsg() : Message(kType, kVersion), m_command(kOff) {}

PointingMsg::PointingMsg(int32_t command) : Message(kType, kVersion), m_command(command) {}

PointingMsg::PointingMsg(const void* body, uint32_t length) : PointingMsg()
{
    Decode(body, length);
}

bool PointingMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrEnum(&m_command);
}

PointingRspMsg::PointingRspMsg() : Message(kType, kVersion), m_high(0), m_low(0) {}

PointingRspMsg::PointingRspMsg(uint32_t high, uint32_t low)
    : Message(kType, kVersion), m_high(high), m_low(low)
{}

PointingRspMsg::PointingRspMsg(const void* body, uint32_t length) : PointingRspMsg()
{
    Decode(body, length);
}

bool PointingRspMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    uint64_t value = static_cast<uint64_t>(m_high) << 32 | m_low;
    if (!xdr->XdrUHyper(&value))
        return false;
    m_high = static_cast<uint32_t>(value >> 32);
    m_low = static_cast<uint32_t>(value);
    return true;
}
