// SorvikKeyrollMgr: the TRANSEC key-roll manager. Its three rings (MemoryKeyrollMgr) hold
// the unit's TRANSEC keys - Tx (the transmit DCC keys, also the IV keys and the second
// receiver's), Rx (the receive DCC keys) and ACC (written to both directions) - and every
// change of a ring through a key-roll command is written to the TRANSEC controllers
// (hw/TransecCtrl.h): the active slot and the one after it, then the active-key and
// validity registers. The ACC ring also survives restarts in an encrypted checkpoint file
// (SecureStorage, keyed from the DID), and an operator can type it in on the console.
//
// Key types (WriteKeysToFirmware):
//   0 "Tx"    Tx ring   -> transmit controller
//   1 "Rx 1"  Rx ring   -> first receive controller
//   2 "Rx 2"  Tx ring   -> second receive controller
//   3 "Acc"   ACC ring  -> first receive, then transmit controller (ACC slots); invalid
//                          slots are skipped
//
// Console (the path given to Init, access admin): "debug [on|off|level]", "key" (slot
// validity only, never key bytes), "reset", and once the checkpoint flag is set
// "setACCKey", "loadACCkey <file>", "dumpACCKey". In FIPS mode the session must have its
// CSP window open.
//
// The controllers are not owned; their owners attach them. Event-loop thread only.
#pragma once

#include <cstdint>

#include "console/Command.h"
#include "crypto/CipherIntf.h"
#include "crypto/KeyrollMgr.h"
#include "crypto/SecureStorage.h"
#include "crypto/core/Zeroize.h"
#include "runtime/MemberSet.h"

namespace Corvane {

class TransecCtrl;
class TransecCtrlRx;
class TransecCtrlTx;

namespace Console {
class Session;
}

class SorvikKeyrollMgr : public MemoryKeyrollMgr {
public:
    enum KeyType { kTypeTx = 0, kTypeRx1 = 1, kTypeRx2 = 2, kTypeAcc = 3 };

    // The checkpoint path: null is SecureStorage's default (a board path).
    explicit SorvikKeyrollMgr(const char* checkpoint_path = nullptr);
    ~SorvikKeyrollMgr() override;

    // Registers the console command at path (none for a null path), keys the checkpoint
    // cipher from the DID and sets the rings up for AES-256 (algorithm 507).
    bool Init(const char* console_path, uint32_t did);

    bool ApplyTx(const KeyRollCommandMssg& command) override;
    bool ApplyRx(const KeyRollCommandMssg& command) override;
    bool ApplyAcc(const KeyRollCommandMssg& command) override;
    bool ApplyIV(const KeyRollCommandMssg& command) override;
    // Resets the controllers, clears the rings and zeroizes the checkpoint file.
    void Zeroize() override;

    // Reads a ring from the file (null: the checkpoint) and applies it with ApplyAcc. A
    // missing file is not an error (true, with error set).
    bool LoadAccKey(const char* path, string& error);
    // Saves the ACC ring to the checkpoint.
    bool DumpAccKey(string& error);

    bool UpdateTxKey();
    bool UpdateRxKey();
    bool UpdateIVKey();
    bool UpdateAccKey();
    bool WriteKeysToFirmware(int type, string& error);
    static const char* KeyTypeName(int type);

    void SetTransecCtrls(TransecCtrlTx* tx, TransecCtrlRx* rx1, TransecCtrlRx* rx2)
    {
        m_tx_ctrl = tx;
        m_rx1_ctrl = rx1;
        m_rx2_ctrl = rx2;
    }
    TransecCtrlTx* GetTxCtrl() const { return m_tx_ctrl; }
    TransecCtrlRx* GetRx1Ctrl() const { return m_rx1_ctrl; }
    TransecCtrlRx* GetRx2Ctrl() const { return m_rx2_ctrl; }
    // Set once the stack manager has loaded the checkpoint: ACC applications are then
    // saved, and the console offers the ACC key commands.
    void SetAccCheckpointFlag(bool on) { m_acc_checkpoint = on; }
    bool GetAccCheckpointFlag() const { return m_acc_checkpoint; }
    uint32_t GetDid() const { return m_did; }
    SecureStorage& GetCheckpoint() { return m_checkpoint; }
    MemberSet& GetTrace() { return m_trace; }

    // The console command's handler; context is the manager.
    static int Command(void* context, Console::Session* session, int argc, char** argv);

private:
    bool WriteSlot(int type, int slot, const EncryptionKey& key, string& error);
    TransecCtrl* ControllerOf(int type) const;
    Keyring* RingOf(int type);
    void Debug(Console::Session* session, int argc, char** argv);
    void ShowKeys(Console::Session* session);
    void Reset();
    void StartKeyEntry(Console::Session* session);
    static int KeyEntryStep(void* context, Console::Session* session, int argc, char** argv);
    void OnZeroize() { Zeroize(); }

    MemberSet m_trace;
    ZeroizeCallback m_zeroize;
    uint32_t m_did = 0;
    AESCipherOP m_cipher;
    SecureStorage m_checkpoint;
    bool m_acc_checkpoint = false;
    TransecCtrlTx* m_tx_ctrl = nullptr;
    TransecCtrlRx* m_rx1_ctrl = nullptr;
    TransecCtrlRx* m_rx2_ctrl = nullptr;
    Console::CommandList m_commands;  // the console command, withdrawn with the manager
};

}  // namespace Corvane
