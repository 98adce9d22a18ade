/*
 * Holds the transmit, receive and ACC key rings and passes key-roll work to them. Init comes
 * first, because it gives the rings the key length and kind that later commands are checked
 * against. Apply, Generate and Rollover serve all three rings and leave a ring's failure text in
 * m_error. ACC keys from the storage or from typed words go through the virtual ApplyAcc, so a
 * derived class takes part in both.
 */
#include "crypto/KeyrollMgr.h"

#include <memory>

#include "crypto/core/KeyRollCommandMssg.h"
#include "crypto/SecureStorage.h"

namespace Corvane {

KeyrollMgr::~KeyrollMgr() = default;

bool KeyrollMgr::ApplyIV(const KeyRollCommandMssg&)
{
    return false;
}

MemoryKeyrollMgr::MemoryKeyrollMgr() = default;

MemoryKeyrollMgr::~MemoryKeyrollMgr() = default;  // the rings wipe their keys

bool MemoryKeyrollMgr::SetAlgorithm(int algorithm)
{
    // 500 and 507 to 509 pass; 506 or 510 is refused and the algorithm set earlier stays.
    if (algorithm != 500 && (algorithm < 507 || algorithm > 509)) {
        m_error = string::Format("unknown algorithm %d", algorithm);
        return false;
    }
    m_algorithm = algorithm;
    return true;
}

bool MemoryKeyrollMgr::Init(int algorithm, uint32_t key_length, string& error,
                            SecureStorage* storage)
{
    // Reset first, so a refused algorithm or ring set-up leaves the manager not ready even after
    // an earlier Init succeeded.
    m_ready = false;
    if (!SetAlgorithm(algorithm)) {
        error = m_error;
        return false;
    }
    int kind = algorithm == 500 ? EncryptionKey::kTripleDesKey : EncryptionKey::kAesKey;
    if (!m_tx.SetUp(key_length, kind) || !m_rx.SetUp(key_length, kind) ||
        !m_acc.SetUp(key_length, kind)) {
        error = "cannot set up the key rings";
        return false;
    }
    m_ready = true;
    if (!storage)
        return true;
    KeyRollCommandMssg command;
    string load_error;
    bool exists = false;
    // The false argument makes LoadFrom only read the command; applying it is left to ApplyAcc
    // below.
    if (!m_acc.LoadFrom(command, load_error, false, &exists, *storage)) {
        error = string::Format("ACC KEY cannot be loaded from disk : %s", load_error.Text());
        return false;
    }
    if (!ApplyAcc(command)) {
        error = "Failed ApplyAcc loaded from disk";
        return false;
    }
    return true;
}

bool MemoryKeyrollMgr::Apply(Keyring& ring, const KeyRollCommandMssg& command)
{
    return ring.ApplyKeyrollCommand(command, m_error);
}

bool MemoryKeyrollMgr::ApplyTx(const KeyRollCommandMssg& command)
{
    return Apply(m_tx, command);
}

bool MemoryKeyrollMgr::ApplyRx(const KeyRollCommandMssg& command)
{
    return Apply(m_rx, command);
}

bool MemoryKeyrollMgr::ApplyAcc(const KeyRollCommandMssg& command)
{
    return Apply(m_acc, command);
}

bool MemoryKeyrollMgr::Generate(Keyring& ring)
{
    return ring.Generate(m_error);
}

bool MemoryKeyrollMgr::Rollover(Keyring& ring)
{
    return ring.Rollover(m_error);
}

bool MemoryKeyrollMgr::ApplyAccKeyFromText(uint32_t did, const char* word, string& reply,
                                           bool& finished)
{
    KeyEntry::Step step = m_key_entry.Feed(word, reply);
    // An entry that ends without a confirmed key also returns true below; finished is what tells
    // it from one still asking.
    finished = step != KeyEntry::kAsking;
    if (step != KeyEntry::kConfirmed)
        return true;
    std::unique_ptr<EncryptionKey> key(m_acc.NewKey());
    if (!key || !m_key_entry.DeriveKey(did, key.get(), m_error)) {
        reply = m_error;
        return false;
    }
    KeyRollCommandMssg command;
    command.m_active_index = 0;
    KeyRollCommand entry;
    if (!entry.Set(0, true, key->GetData(), key->GetLength()) || !command.Add(entry)) {
        entry.m_key.Zero();
        m_error = "Failed to add command";
        reply = m_error;
        return false;
    }
    entry.m_key.Zero();
    // The old keys go before the new one is applied, so a refused command leaves this ring empty.
    m_acc.Clear();
    if (!ApplyAcc(command)) {
        m_error = "Failed to Apply ACC Key";
        reply = m_error;
        return false;
    }
    reply = "ACC key applied";
    return true;
}

void MemoryKeyrollMgr::Zeroize()
{
    m_tx.Clear();
    m_rx.Clear();
    m_acc.Clear();
}

}  // namespace Corvane
