// The messages that control the transmitter, the remote reset request, and two messages
// of the TDMA acquisition and timeplan exchange, all coded in 4-byte units:
//
//   355 StopTxMsg           hub: version 1; switch the transmitter of the addressed unit
//                           on (true) or off (false)
//   306 TxODUMsg            hub: switch the DC supply (item 0) or the 10 MHz reference
//                           (item 1) on the transmit IFL cable; item -1 after construction
//   307 TxPowerMsg          hub or NMS: the reference carrier power (a float)
//   308 TxFrequencyMsg      NMS: the transmit frequency in MHz (a float); answered with
//   356 TxFrequencyRspMsg   (result)
//   361 TxSymbolRateMsg     NMS: the transmit symbol rate; answered with
//   362 TxSymbolRateRspMsg  (result)
//   151 VariableResetRequestMsg  NMS: reset at level 0 options, 1 service, 2 OS
//   360 TimeplanSeqSyncMsg  to the hub: the sender's own identifier and the timeplan
//                           sequence value it holds
//   302 TxParamsRspMsg      to the hub: the acquisition response
//
// Every class is at version 0 unless stated. A float travels as the 4-byte bit pattern of
// its single-precision value in a plain word, and compares by that pattern. A receiver
// acts on a message only when Decode reported that the whole body decoded.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"

class StopTxMsg : public Message {
public:
    enum { kType = 355, kVersion = 1 };

    // did 0, transmit false.
    StopTxMsg() : Message(kType, kVersion), m_did(0), m_transmit(false) {}
    StopTxMsg(int32_t did, bool transmit);
    StopTxMsg(const void* body, uint32_t length) : StopTxMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDid() const { return m_did; }
    // True switches the transmitter on, false off.
    bool GetTransmit() const { return m_transmit; }

    bool operator==(const StopTxMsg& other) const
    {
        return Message::operator==(other) && m_did == other.m_did && m_transmit == other.m_transmit;
    }

private:
    int32_t m_did;
    bool m_transmit;
};

class TxODUMsg : public Message {
public:
    enum { kType = 306, kVersion = 0 };
    enum Item : int32_t { kNoItem = -1, kDcSupply = 0, kReference10MHz = 1 };

    // did 0, item -1, off.
    TxODUMsg() : Message(kType, kVersion), m_did(0), m_item(kNoItem), m_on(false) {}
    TxODUMsg(uint32_t did, Item item, bool on);
    TxODUMsg(const void* body, uint32_t length) : TxODUMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetDid() const { return m_did; }
    Item GetItem() const { return m_item; }
    bool IsOn() const { return m_on; }

    bool operator==(const TxODUMsg& other) const
    {
        return Message::operator==(other) && m_did == other.m_did && m_item == other.m_item &&
               m_on == other.m_on;
    }

private:
    uint32_t m_did;
    Item m_item;
    bool m_on;
};

class TxPowerMsg : public Message {
public:
    enum { kType = 307, kVersion = 0 };

    TxPowerMsg() : Message(kType, kVersion), m_did(0), m_power(0) {}
    TxPowerMsg(int32_t did, float power);
    TxPowerMsg(const void* body, uint32_t length) : TxPowerMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDid() const { return m_did; }
    // The value as sent: the hub's path carries ten times the power, the NMS's the power.
    float GetPower() const;
    uint32_t GetPowerBits() const { return m_power; }

    bool operator==(const TxPowerMsg& other) const
    {
        return Message::operator==(other) && m_did == other.m_did && m_power == other.m_power;
    }

private:
    int32_t m_did;
    uint32_t m_power;  // float bits
};

class TxFrequencyMsg : public Message {
public:
    enum { kType = 308, kVersion = 0 };

    TxFrequencyMsg() : Message(kType, kVersion), m_frequency(0) {}
    explicit TxFrequencyMsg(float frequency_mhz);
    TxFrequencyMsg(const void* body, uint32_t length) : TxFrequencyMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override;

    float GetFrequency() const;  // MHz
    uint32_t GetFrequencyBits() const { return m_frequency; }

    bool operator==(const TxFrequencyMsg& other) const
    {
        return Message::operator==(other) && m_frequency == other.m_frequency;
    }

private:
    uint32_t m_frequency;  // float bits
};

class TxFrequencyRspMsg : public ResultMsg<356> {
public:
    using ResultMsg::ResultMsg;
};

class TxSymbolRateMsg : public Message {
public:
    enum { kType = 361, kVersion = 0 };

    TxSymbolRateMsg() : Message(kType, kVersion), m_symbol_rate(0) {}
    explicit TxSymbolRateMsg(uint32_t symbol_rate)
        : Message(kType, kVersion), m_symbol_rate(symbol_rate)
    {}
    TxSymbolRateMsg(const void* body, uint32_t length) : TxSymbolRateMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override
    {
        return Message::XdrProc(xdr) && xdr->XdrUInt(&m_symbol_rate);
    }

    uint32_t GetSymbolRate() const { return m_symbol_rate; }

    bool operator==(const TxSymbolRateMsg& other) const
    {
        return Message::operator==(other) && m_symbol_rate == other.m_symbol_rate;
    }

private:
    uint32_t m_symbol_rate;
};

class TxSymbolRateRspMsg : public ResultMsg<362> {
public:
    using ResultMsg::ResultMsg;
};

class VariableResetRequestMsg : public Message {
public:
    enum { kType = 151, kVersion = 0 };
    enum Level : int32_t { kOptionsLevel = 0, kServiceLevel = 1, kOsLevel = 2 };

    VariableResetRequestMsg() : Message(kType, kVersion), m_did(0), m_level(kOptionsLevel) {}
    VariableResetRequestMsg(int32_t did, int32_t level)
        : Message(kType, kVersion), m_did(did), m_level(level)
    {}
    VariableResetRequestMsg(const void* body, uint32_t length) : VariableResetRequestMsg()
    {
        Decode(body, length);
    }

    bool XdrProc(CXDR* xdr) override
    {
        return Message::XdrProc(xdr) && xdr->XdrInt(&m_did) && xdr->XdrInt(&m_level);
    }

    int32_t GetDid() const { return m_did; }
    // Any value as received; the handler acts on 0, 1 and 2.
    int32_t GetLevel() const { return m_level; }

    bool operator==(const VariableResetRequestMsg& other) const
    {
        return Message::operator==(other) && m_did == other.m_did && m_level == other.m_level;
    }

private:
    int32_t m_did;
    int32_t m_level;
};

class TimeplanSeqSyncMsg : public Message {
public:
    enum { kType = 360, kVersion = 0 };

    TimeplanSeqSyncMsg() : Message(kType, kVersion), m_did(0), m_sequence(0) {}
    TimeplanSeqSyncMsg(uint32_t did, uint32_t sequence)
        : Message(kType, kVersion), m_did(did), m_sequence(sequence)
    {}
    TimeplanSeqSyncMsg(const void* body, uint32_t length) : TimeplanSeqSyncMsg()
    {
        Decode(body, length);
    }

    bool XdrProc(CXDR* xdr) override
    {
        return Message::XdrProc(xdr) && xdr->XdrUInt(&m_did) && xdr->XdrUInt(&m_sequence);
    }

    uint32_t GetDid() const { return m_did; }
    uint32_t GetSequence() const { return m_sequence; }

    bool operator==(const TimeplanSeqSyncMsg& other) const
    {
        return Message::operator==(other) && m_did == other.m_did && m_sequence == other.m_sequence;
    }

private:
    uint32_t m_did;
    uint32_t m_sequence;  // one byte's range
};

// The acquisition response: timing offset (16-bit signed word), frequency offset (32-bit,
// coded as an enumeration), power offset (16-bit signed word, tenths of a dB), position
// (three 32-bit words), sequence number (16-bit unsigned word), acquisition result (a
// character word). Every field 0 after construction.
class TxParamsRspMsg : public Message {
public:
    enum { kType = 302, kVersion = 0 };

    TxParamsRspMsg();
    TxParamsRspMsg(const void* body, uint32_t length) : TxParamsRspMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override;

    int16_t GetTimingOffset() const { return m_timing_offset; }
    void SetTimingOffset(int16_t offset) { m_timing_offset = offset; }
    int32_t GetFrequencyOffset() const { return m_frequency_offset; }
    void SetFrequencyOffset(int32_t offset) { m_frequency_offset = offset; }
    int16_t GetPowerOffset() const { return m_power_offset; }
    void SetPowerOffset(int16_t offset) { m_power_offset = offset; }
    const int32_t* GetPosition() const { return m_position; }
    void SetPosition(int32_t a, int32_t b, int32_t c);
    uint16_t GetSequenceNumber() const { return m_sequence; }
    void SetSequenceNumber(uint16_t sequence) { m_sequence = sequence; }
    char GetResult() const { return m_result; }
    void SetResult(char result) { m_result = result; }

    bool operator==(const TxParamsRspMsg& other) const;

private:
    int16_t m_timing_offset;
    int32_t m_frequency_offset;
    int16_t m_power_offset;
    int32_t m_position[3];
    uint16_t m_sequence;
    char m_result;
};
