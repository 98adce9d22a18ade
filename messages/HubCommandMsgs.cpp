#include "messages/HubCommandMsgs.h"

HubOffsetMsg::HubOffsetMsg()
    : Message(kType, kVersion), m_first(0), m_second(0), m_offset(0), m_flag(false)
{}

HubOffsetMsg::HubOffsetMsg(const void* body, uint32_t length) : HubOffsetMsg()
{
    m_header = 0;
    Decode(body, length);
}

bool HubOffsetMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrEnum(&m_first) && xdr->XdrEnum(&m_second) &&
           xdr->XdrInt(&m_offset) && xdr->XdrBool(&m_flag);
}

void HubOffsetMsg::Set(int32_t first, int32_t second, int32_t offset, bool flag)
{
    m_first = first;
    m_second = second;
    m_offset = offset;
    m_flag = flag;
}

CrossPolTestMsg::CrossPolTestMsg() : CrossPolTestMsg(kNoCommand, 0, 0, 0, kNoCarrier, 0) {}

CrossPolTestMsg::CrossPolTestMsg(Command command, uint32_t did, int32_t frequency,
                                 int32_t power_tenths_db, CarrierKind carrier,
                                 uint32_t symbol_rate_ksps)
    : Message(kType, kVersion), m_command(command), m_did(did), m_frequency(frequency),
      m_power(power_tenths_db), m_carrier(carrier), m_symbol_rate(symbol_rate_ksps)
{}

CrossPolTestMsg::CrossPolTestMsg(const void* body, uint32_t length) : CrossPolTestMsg()
{
    Decode(body, length);
}

bool CrossPolTestMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrEnum(&m_command) && xdr->XdrUInt(&m_did) &&
           xdr->XdrInt(&m_frequency) && xdr->XdrInt(&m_power) && xdr->XdrEnum(&m_carrier) &&
           xdr->XdrUInt(&m_symbol_rate);
}
