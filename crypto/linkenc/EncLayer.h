// EncLayer: the link encryption layer. Packets going down are encrypted in place with the
// active transmit key of a packet cipher engine (crypto/UlmexInterface.h), packets coming up
// are decrypted with the key slot their header names. The layer is also the key-roll manager
// of the link key (KeyrollMgr): the session control creates, applies and rolls the engine's
// two rings through it and chooses its algorithm with SetAlgorithm.
//
// Options, group [ENC]:
//   enc_layer_enabled   0     non-zero: encrypt and decrypt; 0: every packet passes unchanged
//   enc_key             "disabled"  the static key: radix-64 text of the key bytes and the
//                       first 4 bytes of their SHA-1, as the NMS writes it; never printed
//   enc_algorithm       "dynamic"   "AES", "3DES", an engine name, or "dynamic": no engine
//                       until SetAlgorithm
//   enc_algorithm_mode  "dynamic"   the cipher mode name ("CBC", "CFB", "CTR")
//   enc_static          0     non-zero: load enc_key into the engine
//
// Enabled, the layer never sends in clear: without an engine or an active transmit key a
// packet is refused (not taken) and the transmit-key-missing callback runs; a received packet
// whose key slot is empty is refused, counted, and reported through the receive-key-missing
// callback; a packet that does not decrypt is released and counted. Before encrypting, the
// lower layer is asked (CanPushDown) about a probe of the encrypted size, so the per-packet
// path allocates nothing.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/Options.h"
#include "config/ParamSet.h"
#include "crypto/KeyrollMgr.h"
#include "net/core/Protocol.h"
#include "runtime/Callback.h"
#include "runtime/MemberSet.h"

namespace Corvane {

class UlmexInterface;
class Writable;

class EncLayer : public Protocol, public KeyrollMgr {
public:
    // Entries of the configuration table.
    enum ConfigIndex { kEnabled, kKey, kAlgorithm, kAlgorithmMode, kStatic, kConfigCount };
    // Entries of the statistics table, in the order the console shows them.
    enum StatIndex {
        kCurrentEncryptor,
        kCurrentEncryptorMode,
        kEncrypted,
        kDecrypted,
        kFailedToEncrypt,
        kFailedToDecrypt,
        kPushThruRefused,
        kPushThruFailed,
        kFiltered,
        kStatCount
    };
    static const char kDynamic[];   // "dynamic"
    static const char kDisabled[];  // "disabled"

    EncLayer();
    ~EncLayer() override;

    // Loads the layer from its option group (null: the defaults) and sets up or replaces the
    // engine when the algorithm or mode changed; a change of only the static key reloads the
    // key into the engine. False with the last error.
    bool Reload(const Group* group);

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    bool CanPushDown(MssgBuf* buf) override;

    // Key-roll manager of the link key: with an engine its two rings; without one the
    // operations fail with "no encryption mode setup". The ACC operations never belong here.
    bool IsReady() const override;
    Keyring* GetTxKeyRoll() override;
    Keyring* GetRxKeyRoll() override;
    Keyring* GetAccKeyRoll() override;
    bool ApplyTx(const KeyRollCommandMssg& command) override;
    bool ApplyRx(const KeyRollCommandMssg& command) override;
    bool ApplyAcc(const KeyRollCommandMssg& command) override;
    void ClearTx() override;
    void ClearRx() override;
    void ClearAcc() override;
    bool GenerateTx() override;
    bool GenerateRx() override;
    bool GenerateAcc() override;
    bool RolloverTx() override;
    bool RolloverRx() override;
    bool RolloverAcc() override;
    // The session control's choice (500, 507, 508, 509) on a layer whose enc_algorithm is
    // "dynamic"; the same cipher and mode keeps the engine and its keys.
    bool SetAlgorithm(int algorithm) override;
    // The engine's algorithm number, -1 without one.
    int GetAlgorithm() const override;
    // Clears the engine's rings and wipes both tables and the options copy: the layer is
    // disabled until the next reload.
    void Zeroize() override;
    string GetLastError() const override { return m_error; }

    // Refreshes "CurrentEncryptor" and "CurrentEncryptorMode" ("none" without an engine).
    void UpdateStats();
    // Every slot of both rings invalid, both active indices -1, keys kept.
    void DropKeys();

    // Installed by the stack manager; either may be empty.
    void SetTxKeyMissingCallback(const CallbackRef<CallbackBuffer>& callback)
    {
        m_tx_key_missing = callback;
    }
    void SetRxKeyMissingCallback(const CallbackRef<CallbackBuffer1<KeyrollMgr*>>& callback)
    {
        m_rx_key_missing = callback;
    }

    bool IsEnabled() const { return m_config.GetWord(kEnabled) != 0; }
    UlmexInterface* GetEngine() const { return m_engine; }
    const string& GetAlgorithmName() const { return m_algorithm_name; }
    ParamSet& GetConfig() { return m_config; }
    ParamSet& GetStats() { return m_stats; }
    long GetStat(StatIndex index) const { return m_stats.GetWord(index); }
    MemberSet& GetTrace() { return m_trace; }

    // The configuration as "show" prints it, the static key replaced by "<hidden>" (or
    // "disabled"): the console's view of the table.
    void ShowConfig(Writable* out) const;

private:
    bool SetUpEngine(const char* algorithm, const char* mode);
    void DeleteEngine();
    void LoadTable(const Group* group);
    void ForgetOptions();
    // The encrypted size offered to the lower layer; false when it refuses (counted).
    bool ProbeLower(MssgBuf* buf);
    const char* ConfigText(ConfigIndex index) const;
    bool NoEngine();

    ParamValue m_config_values[kConfigCount];
    ParamSet m_config;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    UlmexInterface* m_engine = nullptr;
    CallbackRef<CallbackBuffer> m_tx_key_missing;
    CallbackRef<CallbackBuffer1<KeyrollMgr*>> m_rx_key_missing;
    MssgBuf* m_probe = nullptr;
    string m_error;
    Group m_options;  // the group of the last full reload
    string m_algorithm_name;
    MemberSet m_trace;
};

}  // namespace Corvane
