// The TRANSEC controllers: what the key-roll manager asks of the FPGA's ciphers. A
// controller holds four key slots and four ACC key slots of one direction (transmit, or one
// receive chain); SetKey and SetAccKey take the 32 bytes of an AES-256 key and put its
// encryption schedule into the firmware (nothing is written when the same key is loaded
// already). The transmit controller also selects the active key and ACC key and their
// validity; a receive controller marks which key ids it may use.
//
// The controllers of the board (hw/TransecCtrlHw.h) reach the firmware through the modem
// control's crypt events; tests attach their own. Every operation returns false on failure
// with the reason in GetLastError. Event-loop thread only.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

class TransecCtrl {
public:
    static const int kSlots = 4;
    static const uint32_t kKeyLength = 32;
    static const uint32_t kIvSeedLength = 16;

    virtual ~TransecCtrl();

    // Prepares the controller; the base has nothing to do.
    virtual bool Init();
    // The firmware's known-answer test; the base has none to run.
    virtual bool RunFirmwareKat(string& error);
    // Slot 0 to 3, a key of kKeyLength bytes.
    virtual bool SetKey(int slot, const uint8_t* key, uint32_t length) = 0;
    virtual bool SetAccKey(int slot, const uint8_t* key, uint32_t length) = 0;
    // Clears the four key and the four ACC key schedules.
    virtual void Reset() = 0;
    virtual string GetLastError() const { return m_error; }

protected:
    string m_error;
};

class TransecCtrlTx : public TransecCtrl {
public:
    virtual bool SetActiveKeyId(int slot) = 0;
    virtual bool SetActiveKeyValid(bool valid) = 0;
    virtual bool SetActiveAccKeyId(int slot) = 0;
    virtual bool SetActiveAccKeyValid(bool valid) = 0;
    // The IV key slot's validity: only a fast-path adapter has IV keys; the base refuses.
    virtual bool SetIVKeyValid(int slot, bool valid);
    // kIvSeedLength bytes.
    virtual bool SetIvSeed(const uint8_t* seed) = 0;
};

class TransecCtrlRx : public TransecCtrl {
public:
    // "Error: TransecCtrl, key_id out of range" for a slot outside 0 to 3.
    virtual bool SetKeyIdValid(int slot, bool valid) = 0;
    virtual bool SetAccKeyIdValid(int slot, bool valid) = 0;
};

}  // namespace Corvane
