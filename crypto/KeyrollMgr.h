// KeyrollMgr: the key-roll interface that the link encryption session control drives (apply,
// clear, generate and roll over the transmit, receive and ACC rings). MemoryKeyrollMgr keeps
// the three rings in memory; the TRANSEC key-roll manager and the link encryption layer
// derive from it and add what a ring change must reach.
//
// Algorithms: 500 3DES-CBC, 507 AES-CBC, 508 AES-CFB, 509 AES-CTR; -1 unset.
#pragma once

#include <cstdint>

#include "crypto/CipherIntf.h"
#include "crypto/Keyring.h"
#include "runtime/String.h"

namespace Corvane {

class KeyRollCommandMssg;
class SecureStorage;

class KeyrollMgr {
public:
    virtual ~KeyrollMgr();

    virtual bool IsReady() const = 0;
    virtual Keyring* GetTxKeyRoll() = 0;
    virtual Keyring* GetRxKeyRoll() = 0;
    virtual Keyring* GetAccKeyRoll() = 0;
    virtual bool ApplyTx(const KeyRollCommandMssg& command) = 0;
    virtual bool ApplyRx(const KeyRollCommandMssg& command) = 0;
    virtual bool ApplyAcc(const KeyRollCommandMssg& command) = 0;
    // The base refuses.
    virtual bool ApplyIV(const KeyRollCommandMssg& command);
    virtual void ClearTx() = 0;
    virtual void ClearRx() = 0;
    virtual void ClearAcc() = 0;
    virtual bool GenerateTx() = 0;
    virtual bool GenerateRx() = 0;
    virtual bool GenerateAcc() = 0;
    virtual bool RolloverTx() = 0;
    virtual bool RolloverRx() = 0;
    virtual bool RolloverAcc() = 0;
    virtual bool SetAlgorithm(int algorithm) = 0;
    virtual int GetAlgorithm() const = 0;
    virtual void Zeroize() = 0;
    virtual string GetLastError() const = 0;
};

class MemoryKeyrollMgr : public KeyrollMgr {
public:
    MemoryKeyrollMgr();
    ~MemoryKeyrollMgr() override;

    // Sets the algorithm, sets the rings up for the key length (AES keys for the AES
    // algorithms, 3DES keys for 500) and, with a storage, loads the ACC ring from it ("ACC
    // KEY cannot be loaded from disk : %s", "Failed ApplyAcc loaded from disk").
    bool Init(int algorithm, uint32_t key_length, string& error, SecureStorage* storage);

    // Ready once initialised.
    bool IsReady() const override { return m_ready; }
    Keyring* GetTxKeyRoll() override { return &m_tx; }
    Keyring* GetRxKeyRoll() override { return &m_rx; }
    Keyring* GetAccKeyRoll() override { return &m_acc; }
    bool ApplyTx(const KeyRollCommandMssg& command) override;
    bool ApplyRx(const KeyRollCommandMssg& command) override;
    bool ApplyAcc(const KeyRollCommandMssg& command) override;
    void ClearTx() override { m_tx.Clear(); }
    void ClearRx() override { m_rx.Clear(); }
    void ClearAcc() override { m_acc.Clear(); }
    bool GenerateTx() override { return Generate(m_tx); }
    bool GenerateRx() override { return Generate(m_rx); }
    bool GenerateAcc() override { return Generate(m_acc); }
    bool RolloverTx() override { return Rollover(m_tx); }
    bool RolloverRx() override { return Rollover(m_rx); }
    bool RolloverAcc() override { return Rollover(m_acc); }
    // Accepts 500 and 507 to 509.
    bool SetAlgorithm(int algorithm) override;
    int GetAlgorithm() const override { return m_algorithm; }
    // Clears all three rings.
    void Zeroize() override;
    string GetLastError() const override { return m_error; }

    // Feeds one typed word of the manual ACC key entry (crypto/CipherIntf.h, KeyEntry);
    // reply is the next prompt, finished whether the entry has ended. Once the key is
    // confirmed it is derived with the DID, the ACC ring is cleared and the key applied as
    // slot 0, active 0, through ApplyAcc. False when that fails ("Failed to Apply ACC Key",
    // "Failed to add command", or the derivation's text), the entry then finished.
    bool ApplyAccKeyFromText(uint32_t did, const char* word, string& reply, bool& finished);
    KeyEntry& GetKeyEntry() { return m_key_entry; }

protected:
    bool Apply(Keyring& ring, const KeyRollCommandMssg& command);
    bool Generate(Keyring& ring);
    bool Rollover(Keyring& ring);

    Keyring m_tx;
    Keyring m_rx;
    Keyring m_acc;
    int m_algorithm = -1;
    bool m_ready = false;
    string m_error;
    KeyEntry m_key_entry;
};

}  // namespace Corvane
