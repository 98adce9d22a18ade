// The TRANSEC controllers of the board: the transmit and receive cipher blocks reached
// through the modem control's crypt events (hw/ExtIntf.h).
//
// - SetKey and SetAccKey expand the 32-byte key into its 240-byte AES-256 encryption
//   schedule and export that (transmit: events 348 and 84; receive: 82 on its chain and 83);
//   a key equal to the one loaded in that slot is not exported again. Reset exports zero
//   schedules into every slot and forgets the keys.
// - RunFirmwareKat: transmit: event 344 must answer non-zero, then the four words of event
//   345 (word index 0 to 3 in argument 0) must spell the cipher text
//   8ea2b7ca516745bfeafc49904b496089; receive: event 78, then 79 the plain text
//   00112233445566778899aabbccddeeff - the AES-256 example of FIPS-197 that the firmware
//   runs on its own.
// - Transmit registers: 134 active key id, 135 its validity, 136 active ACC key id, 137 its
//   validity, 138 the IV seed (its four big-endian words in turn); receive: 11 key id
//   validity (slots 0 to 3 only), 89 ACC key id validity.
//
// Key bytes are wiped when a controller forgets them. Event-loop thread only.
#pragma once

#include <cstdint>

#include "hw/TransecCtrl.h"

namespace Corvane {

class ExtIntf;
class MdmCtrl;
class Writable;

// The AES-256 key expansion (FIPS-197): 15 round keys of 16 bytes.
static const uint32_t kAes256ScheduleLength = 240;
void Aes256EncryptSchedule(const uint8_t key[32], uint8_t schedule[kAes256ScheduleLength]);

// The key slots both kinds share: the bytes loaded, so that a repeated key is not exported.
class TransecKeySlots {
public:
    ~TransecKeySlots();
    // True when the slot holds exactly these bytes.
    bool Holds(bool acc, int slot, const uint8_t* key) const;
    void Store(bool acc, int slot, const uint8_t* key);
    void Forget();

private:
    uint8_t m_keys[2][TransecCtrl::kSlots][TransecCtrl::kKeyLength] = {};
    bool m_loaded[2][TransecCtrl::kSlots] = {};
};

class BoardTransecCtrlTx : public TransecCtrlTx {
public:
    explicit BoardTransecCtrlTx(ExtIntf* ext) : m_ext(ext) {}

    bool RunFirmwareKat(string& error) override;
    bool SetKey(int slot, const uint8_t* key, uint32_t length) override;
    bool SetAccKey(int slot, const uint8_t* key, uint32_t length) override;
    void Reset() override;
    bool SetActiveKeyId(int slot) override;
    bool SetActiveKeyValid(bool valid) override;
    bool SetActiveAccKeyId(int slot) override;
    bool SetActiveAccKeyValid(bool valid) override;
    bool SetIvSeed(const uint8_t* seed) override;

private:
    bool Export(bool acc, int slot, const uint8_t* key, uint32_t length);

    ExtIntf* m_ext;
    TransecKeySlots m_slots;
};

class BoardTransecCtrlRx : public TransecCtrlRx {
public:
    // second: the second receive chain.
    BoardTransecCtrlRx(ExtIntf* ext, bool second) : m_ext(ext), m_second(second) {}

    bool RunFirmwareKat(string& error) override;
    bool SetKey(int slot, const uint8_t* key, uint32_t length) override;
    bool SetAccKey(int slot, const uint8_t* key, uint32_t length) override;
    void Reset() override;
    bool SetKeyIdValid(int slot, bool valid) override;
    bool SetAccKeyIdValid(int slot, bool valid) override;

private:
    bool Export(bool acc, int slot, const uint8_t* key, uint32_t length);

    ExtIntf* m_ext;
    bool m_second;
    TransecKeySlots m_slots;
};

// The console body of "transec": the TRANSEC registers of the cipher blocks as the
// firmware reports them, one "%s = %u\n" line each - the transmit encryption flag, active
// key and ACC key with their validity, the ACC and DCC packet and discard counters, the
// receive key id, the validity of receive key ids and ACC key ids 0 to 3, and the receive
// fallow-key error counters. context: the modem-control interface to read (null: the
// running instance's); without one it prints "No modem control\n". The words are ignored.
void TransecCommand(void* context, Writable& out, int argc, char** argv);

// The controllers of the modem control's interface; null without a modem control (or its
// interface).
TransecCtrlTx* CreateTransecCtrlTx(MdmCtrl* modem);
TransecCtrlRx* CreateTransecCtrlRx(MdmCtrl* modem);
TransecCtrlRx* CreateTransecCtrlRx2(MdmCtrl* modem);

}  // namespace Corvane
