// The small modem control messages of the management stream, besides ModemParamsMsg:
//
//   2  ModemStatusReqMsg       NMS to unit, header only; answered with ModemParamsMsg
//   3  ModemEnableTxMsg        NMS to unit, header only: transmitter on
//   4  ModemDisableTxMsg       NMS to unit, header only: transmitter off
//   5  ModemEnableRxMsg        NMS to unit, header only: receiver on, answered with 17
//   6  ModemDisableRxMsg       NMS to unit, header only: receiver off, answered with 18
//   7  ModemResetMsg           NMS to unit, header only: reboot
//   11 ModemTxFreqMsg          defined, not used: transmit frequency (u32)
//   12 OduParamsMsg            defined, not used: four flags
//   17 ModemEnableRxRspMsg     unit to NMS: result flag
//   18 ModemDisableRxRspMsg    unit to NMS: result flag
//   1351 LineCardBrisolConfigMsg  NMS to unit, header only; accepted and ignored
//
// All are at version 0. The receivers act on the type alone and never read the bodies of
// the requests.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"

class ModemStatusReqMsg : public HeaderOnlyMsg<2> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ModemEnableTxMsg : public HeaderOnlyMsg<3> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ModemDisableTxMsg : public HeaderOnlyMsg<4> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ModemEnableRxMsg : public HeaderOnlyMsg<5> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ModemDisableRxMsg : public HeaderOnlyMsg<6> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ModemResetMsg : public HeaderOnlyMsg<7> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class LineCardBrisolConfigMsg : public HeaderOnlyMsg<1351> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ModemEnableRxRspMsg : public ResultMsg<17> {
public:
    using ResultMsg::ResultMsg;
};

class ModemDisableRxRspMsg : public ResultMsg<18> {
public:
    using ResultMsg::ResultMsg;
};

class ModemTxFreqMsg : public Message {
public:
    enum { kType = 11, kVersion = 0 };

    ModemTxFreqMsg();
    explicit ModemTxFreqMsg(uint32_t frequency);
    ModemTxFreqMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetFrequency() const { return m_frequency; }
    void SetFrequency(uint32_t frequency) { m_frequency = frequency; }

    bool operator==(const ModemTxFreqMsg& other) const
    {
        return Message::operator==(other) && m_frequency == other.m_frequency;
    }

private:
    uint32_t m_frequency;
};

// Four outdoor-unit flags, each a 4-byte bool on the wire; their meanings are the NMS's.
class OduParamsMsg : public Message {
public:
    enum { kType = 12, kVersion = 0 };
    enum { kFlags = 4 };

    OduParamsMsg();
    OduParamsMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    // index 0-3; another index reads false and sets nothing.
    bool GetFlag(int index) const;
    void SetFlag(int index, bool on);

    bool operator==(const OduParamsMsg& other) const;

private:
    bool m_flags[kFlags];
};
