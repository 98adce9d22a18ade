#include "messages/TransmitControlMsgs.h"

#include "messages/FloatBits.h"

using Corvane::FloatBits;
using Corvane::FloatFromBits;

StopTxMsg::StopTxMsg(int32_t did, bool transmit)
    : Message(kType, kVersion), m_did(did), m_transmit(transmit)
{}

bool StopTxMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_did) && xdr->XdrBool(&m_transmit);
}

TxODUMsg::TxODUMsg(uint32_t did, Item item, bool on)
    : Message(kType, kVersion), m_did(did), m_item(item), m_on(on)
{}

bool TxODUMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_did) && xdr->XdrEnum(&m_item) &&
           xdr->XdrBool(&m_on);
}

TxPowerMsg::TxPowerMsg(int32_t did, float power)
    : Message(kType, kVersion), m_did(did), m_power(FloatBits(power))
{}

bool TxPowerMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_did) && xdr->XdrUInt(&m_power);
}

float TxPowerMsg::GetPower() const
{
    return FloatFromBits(m_power);
}

TxFrequencyMsg::TxFrequencyMsg(float frequency_mhz)
    : Message(kType, kVersion), m_frequency(FloatBits(frequency_mhz))
{}

bool TxFrequencyMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_frequency);
}

float TxFrequencyMsg::GetFrequency() const
{
    return FloatFromBits(m_frequency);
}

TxParamsRspMsg::TxParamsRspMsg()
    : Message(kType, kVersion), m_timing_offset(0), m_frequency_offset(0),
      m_power_offset(0), m_position{0, 0, 0}, m_sequence(0), m_result(0)
{}

bool TxParamsRspMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrShort(&m_timing_offset) &&
           xdr->XdrEnum(&m_frequency_offset) && xdr->XdrShort(&m_power_offset) &&
           xdr->XdrLong(&m_position[0]) && xdr->XdrLong(&m_position[1]) &&
           xdr->XdrLong(&m_position[2]) && xdr->XdrUShort(&m_sequence) && xdr->XdrChar(&m_result);
}

void TxParamsRspMsg::SetPosition(int32_t a, int32_t b, int32_t c)
{
    m_position[0] = a;
    m_position[1] = b;
    m_position[2] = c;
}

bool TxParamsRspMsg::operator==(const TxParamsRspMsg& other) const
{
    return Message::operator==(other) && m_timing_offset == other.m_timing_offset &&
           m_frequency_offset == other.m_frequency_offset &&
           m_power_offset == other.m_power_offset && m_position[0] == other.m_position[0] &&
           m_position[1] == other.m_position[1] && m_position[2] == other.m_position[2] &&
           m_sequence == other.m_sequence && m_result == other.m_result;
}
