// PointingMsg (type 170, version 0): the NMS switches antenna pointing on (command 0) or
// off (any other command); the unit sends no answer. PointingRspMsg (type 178, version 0)
// is the catalogue's answer to it, which the unit never sends: one 64-bit value held as
// two 32-bit words, the first the most significant.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class PointingMsg : public Message {
public:
    enum { kType = 170, kVersion = 0 };
    enum Command : int32_t { kOn = 0, kOff = -1 };

    // Command kOff.
    PointingMsg();
    explicit PointingMsg(int32_t command);
    PointingMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetCommand() const { return m_command; }
    void SetCommand(int32_t command) { m_command = command; }
    // Command 0 switches pointing on; every other value switches it off.
    bool IsOn() const { return m_command == kOn; }

    bool operator==(const PointingMsg& other) const
    {
        return Message::operator==(other) && m_command == other.m_command;
    }

private:
    int32_t m_command;
};

class PointingRspMsg : public Message {
public:
    enum { kType = 178, kVersion = 0 };

    PointingRspMsg();
    PointingRspMsg(uint32_t high, uint32_t low);
    PointingRspMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetHigh() const { return m_high; }
    uint32_t GetLow() const { return m_low; }
    void SetHigh(uint32_t high) { m_high = high; }
    void SetLow(uint32_t low) { m_low = low; }

    bool operator==(const PointingRspMsg& other) const
    {
        return Message::operator==(other) && m_high == other.m_high && m_low == other.m_low;
    }

private:
    uint32_t m_high;
    uint32_t m_low;
};
