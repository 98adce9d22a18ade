// The small commands the hub broadcasts to its remotes in the out-of-band control packets:
//
//   253 HubOffsetMsg     two enumerated values, an offset and a flag; the remote uses only
//                        the flag
//   310 ENCMsg           an encryption flag (decoded and not acted on)
//   311 FlashDACMsg      the device id of the remote that stores its reference clock DAC
//                        value
//   358 CrossPolTestMsg  version 1: start (0) or stop (1) a cross-polarisation test
//                        carrier, continuous wave (0) or modulated (1), on the addressed
//                        remote, with frequency, power in tenths of a dB and symbol rate in
//                        thousands of symbols per second
//
// All code 4-byte units and are at version 0 unless stated. A receiver acts on one only
// when Decode reported that the whole body decoded.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class HubOffsetMsg : public Message {
public:
    enum { kType = 253, kVersion = 0 };

    // Every field 0.
    HubOffsetMsg();
    // Starts from type 0; the decoded header replaces it.
    HubOffsetMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetFirstValue() const { return m_first; }
    int32_t GetSecondValue() const { return m_second; }
    int32_t GetOffset() const { return m_offset; }
    bool GetFlag() const { return m_flag; }
    void Set(int32_t first, int32_t second, int32_t offset, bool flag);

    bool operator==(const HubOffsetMsg& other) const
    {
        return Message::operator==(other) && m_first == other.m_first &&
               m_second == other.m_second && m_offset == other.m_offset && m_flag == other.m_flag;
    }

private:
    int32_t m_first;   // enumeration
    int32_t m_second;  // enumeration
    int32_t m_offset;
    bool m_flag;
};

class ENCMsg : public Message {
public:
    enum { kType = 310, kVersion = 0 };

    ENCMsg() : ENCMsg(false) {}
    explicit ENCMsg(bool encryption) : Message(kType, kVersion), m_encryption(encryption) {}
    ENCMsg(const void* body, uint32_t length) : ENCMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override
    {
        return Message::XdrProc(xdr) && xdr->XdrBool(&m_encryption);
    }

    bool GetEncryption() const { return m_encryption; }

    bool operator==(const ENCMsg& other) const
    {
        return Message::operator==(other) && m_encryption == other.m_encryption;
    }

private:
    bool m_encryption;
};

class FlashDACMsg : public Message {
public:
    enum { kType = 311, kVersion = 0 };

    FlashDACMsg() : Message(kType, kVersion), m_did(0) {}
    explicit FlashDACMsg(int32_t did) : Message(kType, kVersion), m_did(did) {}
    FlashDACMsg(const void* body, uint32_t length) : FlashDACMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override { return Message::XdrProc(xdr) && xdr->XdrInt(&m_did); }

    int32_t GetDid() const { return m_did; }

    bool operator==(const FlashDACMsg& other) const
    {
        return Message::operator==(other) && m_did == other.m_did;
    }

private:
    int32_t m_did;
};

class CrossPolTestMsg : public Message {
public:
    enum { kType = 358, kVersion = 1 };
    enum Command : int32_t { kNoCommand = -1, kStart = 0, kStop = 1 };
    enum CarrierKind : int32_t { kNoCarrier = -1, kContinuousWave = 0, kModulated = 1 };

    // Command -1, carrier kind -1, every other field 0.
    CrossPolTestMsg();
    CrossPolTestMsg(Command command, uint32_t did, int32_t frequency, int32_t power_tenths_db,
                    CarrierKind carrier, uint32_t symbol_rate_ksps);
    CrossPolTestMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    Command GetCommand() const { return m_command; }
    uint32_t GetDid() const { return m_did; }
    int32_t GetFrequency() const { return m_frequency; }
    int32_t GetPower() const { return m_power; }  // tenths of a dB
    CarrierKind GetCarrierKind() const { return m_carrier; }
    uint32_t GetSymbolRate() const { return m_symbol_rate; }  // thousands of symbols/s

    bool operator==(const CrossPolTestMsg& other) const
    {
        return Message::operator==(other) && m_command == other.m_command && m_did == other.m_did &&
               m_frequency == other.m_frequency && m_power == other.m_power &&
               m_carrier == other.m_carrier && m_symbol_rate == other.m_symbol_rate;
    }

private:
    Command m_command;
    uint32_t m_did;
    int32_t m_frequency;
    int32_t m_power;
    CarrierKind m_carrier;
    uint32_t m_symbol_rate;
};
