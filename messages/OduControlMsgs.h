// The outdoor-unit and test-carrier commands of the management stream and their answers:
//
//   176 OduPowerRequestMsg     NMS to unit: DC supply on the receive (LNB) or transmit (BUC)
//                              cable on or off; answered with 177 OduPowerRspMsg
//   179 Odu10MRequestMsg       NMS to unit: 10 MHz reference on the receive or transmit
//                              cable on or off; answered with 180 Odu10MRspMsg
//   171 ContinuousWaveMsg      NMS to unit: command 0 starts the unmodulated test carrier,
//                              any other value stops it; answered with 172
//                              ContinuousWaveRspMsg
//
// All are at version 0. A receiver acts on a request only when Decode reported that the
// whole body decoded; the decode constructors do not report it.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"

// The shape of the two cable requests: cable (enum, 0 receive, 1 transmit), on (bool).
// Each request has an enumeration type of its own.
template <uint16_t TypeId>
class CableSwitchMsg : public Message {
public:
    enum : uint16_t { kType = TypeId, kVersion = 0 };
    enum Cable : int32_t { kRxCable = 0, kTxCable = 1 };

    CableSwitchMsg() : CableSwitchMsg(kRxCable, false) {}
    CableSwitchMsg(Cable cable, bool on) : Message(kType, kVersion), m_cable(cable), m_on(on) {}
    CableSwitchMsg(const void* body, uint32_t length) : CableSwitchMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override
    {
        return Message::XdrProc(xdr) && xdr->XdrEnum(&m_cable) && xdr->XdrBool(&m_on);
    }

    Cable GetCable() const { return m_cable; }
    bool IsOn() const { return m_on; }
    // Whether the cable is one the unit knows (0 or 1).
    bool IsKnownCable() const { return m_cable == kRxCable || m_cable == kTxCable; }

    bool operator==(const CableSwitchMsg& other) const
    {
        return Message::operator==(other) && m_cable == other.m_cable && m_on == other.m_on;
    }

private:
    Cable m_cable;
    bool m_on;
};

class OduPowerRequestMsg : public CableSwitchMsg<176> {
public:
    using CableSwitchMsg::CableSwitchMsg;
};

class OduPowerRspMsg : public ResultMsg<177> {
public:
    using ResultMsg::ResultMsg;
};

class Odu10MRequestMsg : public CableSwitchMsg<179> {
public:
    using CableSwitchMsg::CableSwitchMsg;
};

class Odu10MRspMsg : public ResultMsg<180> {
public:
    using ResultMsg::ResultMsg;
};

class ContinuousWaveMsg : public Message {
public:
    enum { kType = 171, kVersion = 0 };
    enum Command : int32_t { kStart = 0, kStop = -1 };

    // Command -1 (stop).
    ContinuousWaveMsg();
    explicit ContinuousWaveMsg(Command command);
    // Starts from type 0 and command -1; the decoded header and command replace them.
    ContinuousWaveMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    Command GetCommand() const { return m_command; }
    void SetCommand(Command command) { m_command = command; }
    // Command 0 starts the test carrier; every other value stops it.
    bool IsStart() const { return m_command == kStart; }

    bool operator==(const ContinuousWaveMsg& other) const
    {
        return Message::operator==(other) && m_command == other.m_command;
    }

private:
    Command m_command;
};

class ContinuousWaveRspMsg : public ResultMsg<172> {
public:
    using ResultMsg::ResultMsg;
};
