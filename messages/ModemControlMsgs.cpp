#include "messages/ModemControlMsgs.h"

ModemTxFreqMsg::ModemTxFreqMsg() : ModemTxFreqMsg(0u) {}

ModemTxFreqMsg::ModemTxFreqMsg(uint32_t frequency)
    : Message(kType, kVersion), m_frequency(frequency)
{}

ModemTxFreqMsg::ModemTxFreqMsg(const void* body, uint32_t length) : ModemTxFreqMsg()
{
    Decode(body, length);
}

bool ModemTxFreqMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_frequency);
}

OduParamsMsg::OduParamsMsg() : Message(kType, kVersion), m_flags() {}

OduParamsMsg::OduParamsMsg(const void* body, uint32_t length) : OduParamsMsg()
{
    Decode(body, length);
}

bool OduParamsMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    for (bool& flag : m_flags) {
        if (!xdr->XdrBool(&flag))
            return false;
    }
    return true;
}

bool OduParamsMsg::GetFlag(int index) const
{
    return index >= 0 && index < kFlags && m_flags[index];
}

void OduParamsMsg::SetFlag(int index, bool on)
{
    if (index >= 0 && index < kFlags)
        m_flags[index] = on;
}

bool OduParamsMsg::operator==(const OduParamsMsg& other) const
{
    if (!Message::operator==(other))
        return false;
    for (int i = 0; i < kFlags; ++i) {
        if (m_flags[i] != other.m_flags[i])
            return false;
    }
    return true;
}
