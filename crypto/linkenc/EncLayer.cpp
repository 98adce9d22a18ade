/*
 * Encrypts packets on their way down and decrypts them on their way up, using one cipher engine
 * that holds a transmit and a receive ring. Reload and SetAlgorithm both create that engine
 * through SetUpEngine, and the key-roll methods then work on its rings. A disabled layer hands
 * packets on unchanged, while an enabled one without an engine refuses them. In the packet methods
 * a false result leaves the buffer with the caller, and true means it has been passed on or
 * released.
 */
#include "crypto/linkenc/EncLayer.h"

#include <cstring>

#include "crypto/core/KeyRollCommandMssg.h"
#include "crypto/UlmexInterface.h"
#include "messages/MssgBuf.h"
#include "pki/AsymIf.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

const char EncLayer::kDynamic[] = "dynamic";
const char EncLayer::kDisabled[] = "disabled";

namespace {

const char kNoEngine[] = "no encryption mode setup";
const char kProbeOwner[] = "Enc";
const uint32_t kProbeHeadroom = 128;
const uint32_t kCtrHeader = 5;
const uint32_t kBlockHeader = 2;

// The rows must stay in the order of ConfigIndex, because values are read by index. The statistics
// table below depends on StatIndex in the same way.
const ParamDefinition kConfigDefinitions[EncLayer::kConfigCount] = {
    {"enc_layer_enabled", ParamValue::Integer(0)},
    {"enc_key", ParamValue(EncLayer::kDisabled)},
    {"enc_algorithm", ParamValue(EncLayer::kDynamic)},
    {"enc_algorithm_mode", ParamValue(EncLayer::kDynamic)},
    {"enc_static", ParamValue::Integer(0)},
};

const ParamDefinition kStatDefinitions[EncLayer::kStatCount] = {
    {"CurrentEncryptor", ParamValue("none")},
    {"CurrentEncryptorMode", ParamValue("none")},
    {"Encrypted", ParamValue::Integer(0)},
    {"Decrypted", ParamValue::Integer(0)},
    {"FailedToEncrypt", ParamValue::Integer(0)},
    {"FailedToDecrypt", ParamValue::Integer(0)},
    {"PushThruRefused", ParamValue::Integer(0)},
    {"PushThruFailed", ParamValue::Integer(0)},
    {"Filtered", ParamValue::Integer(0)},
};

// A null on either side compares unequal, even to another null.
bool Same(const char* a, const char* b)
{
    return a && b && strcmp(a, b) == 0;
}

}  // namespace

EncLayer::EncLayer()
    : Protocol(string("EncLayer")),
      m_config(kConfigCount, m_config_values, kConfigDefinitions),
      m_stats(kStatCount, m_stat_values, kStatDefinitions),
      m_options("ENC")
{
    m_config.Reset();
    m_stats.Reset();
}

EncLayer::~EncLayer()
{
    DeleteEngine();
    if (m_probe)
        MssgBuf::Release(m_probe, "EncLayer::~EncLayer");
    // The table and the options copy may both hold the static key.
    m_config.Wipe();
    m_options.Wipe();
}

// Never returns null: a missing value or text reads as "".
const char* EncLayer::ConfigText(ConfigIndex index) const
{
    const ParamValue* value = m_config.GetValue(index);
    const char* text = value ? value->GetText() : nullptr;
    return text ? text : "";
}

// The null pointer is what the other methods test for "no engine", and it makes a second call
// harmless. Pointers to the rings handed out earlier are invalid from here on.
void EncLayer::DeleteEngine()
{
    delete m_engine;  // the engine's rings zero their keys
    m_engine = nullptr;
}

void EncLayer::LoadTable(const Group* group)
{
    // Going back to the defaults first keeps an option that has vanished from the group from
    // retaining its old value. A null group therefore leaves the layer disabled.
    m_config.Wipe();
    m_config.Reset();
    if (group)
        m_config.Load(group);
}

// ---- Reload ----

bool EncLayer::Reload(const Group* group)
{
    if (m_engine) {
        // The new group is compared with the table, not with the running engine. An engine chosen
        // by SetAlgorithm while the table says "dynamic" thus keeps its keys when unrelated
        // options change.
        bool replace = m_config.ReloadValue(kAlgorithm, group) ||
                       m_config.ReloadValue(kAlgorithmMode, group);
        if (!replace) {
            // Both comparisons need the old values, so they run before LoadTable overwrites them,
            // and as separate statements so that neither is skipped.
            bool static_changed = m_config.ReloadValue(kStatic, group);
            bool key_changed = m_config.ReloadValue(kKey, group);
            LoadTable(group);
            if (!IsEnabled()) {
                DeleteEngine();
                return true;
            }
            // With enc_static 0 the rings are left to the key rolls. With it set, an unchanged key
            // is not loaded again, but switching enc_static from 0 to 1 loads it even if its text
            // stayed the same.
            if (m_config.GetWord(kStatic) == 0 || (!static_changed && !key_changed))
                return true;
            // "disabled" is a marker and not key text, so it clears the rings instead of going to
            // SetKeyWithChksum.
            if (Same(ConfigText(kKey), kDisabled)) {
                m_engine->ClearKeyrings();
                return true;
            }
            if (!m_engine->SetKeyWithChksum(ConfigText(kKey))) {
                m_error = string::Format("Failed to SetKeyWithChksum: %s",
                                         m_engine->GetLastError().Text());
                return false;
            }
            return true;
        }
        DeleteEngine();
    }
    LoadTable(group);
    if (group) {
        // Merge adds to what is there, so the options of the previous group are dropped first.
        ForgetOptions();
        m_options.Merge(*group);
    }
    if (!IsEnabled()) {
        DeleteEngine();
        return true;
    }
    return SetUpEngine(ConfigText(kAlgorithm), ConfigText(kAlgorithmMode));
}

// The caller must have deleted any old engine, since the pointer is overwritten here. With
// "dynamic" the call succeeds without creating an engine, and packets are refused until
// SetAlgorithm supplies one. Failures after creation delete the new engine, so no half-configured
// one stays in use.
bool EncLayer::SetUpEngine(const char* algorithm, const char* mode)
{
    // The probe is allocated once, ahead of the "dynamic" exit and of any engine. An existing
    // engine therefore implies a probe, which ProbeLower relies on.
    if (!m_probe) {
        m_probe = MssgBuf::Allocate(kProbeOwner, kProbeHeadroom);
        if (!m_probe) {
            m_error = "EncLayer failed to allocate MssgBuf for internal use";
            PrintLevel(0, "%s\n", m_error.Text());
            return false;
        }
    }
    if (Same(algorithm, kDynamic))
        return true;
    string error;
    m_engine = CreateUlmexEngineByName(algorithm, &m_options, mode, error);
    if (!m_engine) {
        m_error = string::Format("EncLayer: Failed to initialize algorithm %s: %s", algorithm,
                                 error.Text());
        return false;
    }
    if (m_engine->SetCipherModeByName(mode) != 1) {
        m_error = string::Format("EncLayer: Failed to set algorithm mode \"%s\": %s", mode,
                                 m_engine->GetLastError().Text());
        DeleteEngine();
        return false;
    }
    // SetAlgorithm compares against this requested name to recognise the same cipher.
    m_algorithm_name = string(algorithm);
    if (m_config.GetWord(kStatic) != 0) {
        if (Same(ConfigText(kKey), kDisabled)) {
            m_engine->ClearKeyrings();
        } else if (!m_engine->SetKeyWithChksum(ConfigText(kKey))) {
            m_error = string::Format("EncLayer: Failed to set static key: %s",
                                     m_engine->GetLastError().Text());
            PrintLevel(0, "%s\n", m_error.Text());
            DeleteEngine();
            return false;
        }
    }
    return true;
}

// ---- Packets ----

bool EncLayer::ProbeLower(MssgBuf* buf)
{
    // Needs an engine. The header size depends on the cipher mode: a 100-byte packet with 4 bytes
    // of padding is probed as 106 bytes in a block mode, and one without padding as 105 in counter
    // mode.
    uint32_t header = m_engine->GetCipherMode() == UlmexInterface::kModeCtr ? kCtrHeader
                                                                            : kBlockHeader;
    // The sum is formed in 64 bits so that a large length cannot wrap around to a small one.
    uint64_t size = uint64_t(buf->m_length) + m_engine->GetPadLength(buf->m_length) + header;
    if (size <= MssgBuf::kDataSize - m_probe->m_offset)
        m_probe->m_length = static_cast<uint32_t>(size);
    // The lower layer can then judge the probe by the attributes of the real packet as well as by
    // its size.
    MssgBuf::CopyAttributes(m_probe, buf);
    if (m_lower && m_lower->CanPushDown(m_probe))
        return true;
    m_stats.Increment(kPushThruRefused);
    return false;
}

// The key check and the probe come before encryption because it changes the buffer in place. Up to
// that point a refused packet can go back to the caller untouched and be offered again.
bool EncLayer::PushDown(MssgBuf* buf)
{
    if (!IsEnabled())
        return m_lower ? m_lower->PushDown(buf) : false;
    if (!m_engine || m_engine->GetTxKeyring().GetActiveIndex() < 0) {
        m_tx_key_missing.Invoke();
        return false;
    }
    if (!ProbeLower(buf))
        return false;
    if (!m_engine->EncryptPacket(buf, UlmexInterface::kActiveTxKey)) {
        m_stats.Increment(kFailedToEncrypt);
        return false;
    }
    m_stats.Increment(kEncrypted);
    if (!m_lower || !m_lower->PushDown(buf)) {
        // The buffer now holds ciphertext and must not return to the caller, who might push it
        // again and have it encrypted twice. It is released and reported as taken. Such a packet
        // counts as both encrypted and failed. This relies on the lower layer leaving the buffer
        // alone when it returns false.
        m_stats.Increment(kPushThruFailed);
        MssgBuf::Release(buf, "Enc PushThruFailed");
    }
    return true;
}

// The active transmit key is not checked here, so PushDown may still refuse after a true answer. A
// refusal by the lower layer is counted here too.
bool EncLayer::CanPushDown(MssgBuf* buf)
{
    if (!IsEnabled())
        return m_lower ? m_lower->CanPushDown(buf) : false;
    if (!m_engine)
        return false;
    return ProbeLower(buf);
}

bool EncLayer::PushUp(MssgBuf* buf)
{
    if (!IsEnabled())
        return m_upper ? m_upper->PushUp(buf) : false;
    if (!m_engine)
        return false;
    int result = m_engine->DecryptPacket(buf);
    if (result == UlmexInterface::kDecrypted) {
        m_stats.Increment(kDecrypted);
        return m_upper ? m_upper->PushUp(buf) : false;
    }
    m_stats.Increment(kFailedToDecrypt);
    if (result == UlmexInterface::kNoKey) {
        // The callback gets the layer as a key-roll manager, so its receiver can obtain keys
        // through that interface. The packet stays with the caller.
        m_rx_key_missing.Invoke(static_cast<KeyrollMgr*>(this));
        return false;
    }
    // No later key would help this packet, so it is consumed and true keeps the caller from using
    // it again.
    MssgBuf::Release(buf, "enc::coudnt decrypt");
    return true;
}

// ---- Key rolls ----

bool EncLayer::NoEngine()
{
    // Works as a guard: true means the caller must give up, with the error text already set.
    if (m_engine)
        return false;
    m_error = kNoEngine;
    return true;
}

bool EncLayer::IsReady() const
{
    return m_engine != nullptr;
}

// The ring belongs to the engine, so the pointer is good only until a reload or SetAlgorithm
// replaces that engine.
Keyring* EncLayer::GetTxKeyRoll()
{
    return NoEngine() ? nullptr : &m_engine->GetTxKeyring();
}

Keyring* EncLayer::GetRxKeyRoll()
{
    return NoEngine() ? nullptr : &m_engine->GetRxKeyring();
}

Keyring* EncLayer::GetAccKeyRoll()
{
    m_error = "should not reach EncLayer::GetAccKeyRoll";
    return nullptr;
}

bool EncLayer::ApplyTx(const KeyRollCommandMssg& command)
{
    // The ring writes its own failure text into m_error.
    return !NoEngine() && m_engine->GetTxKeyring().ApplyKeyrollCommand(command, m_error);
}

bool EncLayer::ApplyRx(const KeyRollCommandMssg& command)
{
    return !NoEngine() && m_engine->GetRxKeyring().ApplyKeyrollCommand(command, m_error);
}

bool EncLayer::ApplyAcc(const KeyRollCommandMssg&)
{
    m_error = "should not reach EncLayer::ApplyAcc";
    return false;
}

void EncLayer::ClearTx()
{
    if (m_engine)
        m_engine->GetTxKeyring().Clear();
}

void EncLayer::ClearRx()
{
    if (m_engine)
        m_engine->GetRxKeyring().Clear();
}

// The layer has no ACC ring, and a void method has no failure to report.
void EncLayer::ClearAcc() {}

bool EncLayer::GenerateTx()
{
    return m_engine && m_engine->InitKeyring(&m_engine->GetTxKeyring());
}

bool EncLayer::GenerateRx()
{
    return m_engine && m_engine->InitKeyring(&m_engine->GetRxKeyring());
}

bool EncLayer::GenerateAcc()
{
    m_error = "should not reach EncLayer::GenerateAcc";
    return false;
}

bool EncLayer::RolloverTx()
{
    return m_engine && m_engine->RolloverKeyring(&m_engine->GetTxKeyring());
}

bool EncLayer::RolloverRx()
{
    return m_engine && m_engine->RolloverKeyring(&m_engine->GetRxKeyring());
}

bool EncLayer::RolloverAcc()
{
    m_error = "should not reach EncLayer::RolloverAcc";
    return false;
}

bool EncLayer::SetAlgorithm(int algorithm)
{
    if (!IsEnabled()) {
        m_error = "not enabled";
        return false;
    }
    // The names are kept in local strings because the pointers from Text() are used until
    // SetUpEngine returns.
    string cipher = SymCipherName(algorithm);
    string mode = SymCipherModeName(algorithm);
    if (!Same(ConfigText(kAlgorithm), kDynamic)) {
        m_error = "Cannot dynamically update enc layer, its algorithm must be set to dynamic";
        return false;
    }
    if (m_engine) {
        if (Same(m_algorithm_name.Text(), cipher.Text()) && Same(m_engine->GetCipherModeName(), mode.Text()))
            return true;
        // A different cipher or mode discards both rings with the engine, so keys must be
        // generated or applied again. If the setup then fails, the layer is left without an
        // engine.
        DeleteEngine();
    }
    return SetUpEngine(cipher.Text(), mode.Text());
}

int EncLayer::GetAlgorithm() const
{
    return SymAlgorithmOf(m_engine);
}

void EncLayer::Zeroize()
{
    if (m_engine)
        m_engine->ClearKeyrings();
    // Wiping the table also switches the layer off, since IsEnabled reads it. The engine object
    // itself remains, with cleared rings.
    m_config.Wipe();
    m_stats.Wipe();
    ForgetOptions();
}

void EncLayer::ForgetOptions()
{
    m_options.Wipe();  // it may hold the static key
    m_options.SetName("ENC");
}

// ---- Console views ----

void EncLayer::UpdateStats()
{
    // The names must match kStatDefinitions. Nothing else here refreshes these two entries, so
    // call this before showing the table.
    m_stats.SetValue("CurrentEncryptor", ParamValue(m_engine ? m_engine->GetName() : "none"));
    m_stats.SetValue("CurrentEncryptorMode",
                     ParamValue(m_engine ? m_engine->GetCipherModeName() : "none"));
}

void EncLayer::DropKeys()
{
    if (m_engine)
        m_engine->InvalidateKeyrings();
}

void EncLayer::ShowConfig(Writable* out) const
{
    if (!out)
        return;
    for (unsigned i = 0; i < kConfigCount; ++i) {
        // Only the key entry is masked. Any further secret added to the table would need the same
        // treatment here.
        if (i != kKey) {
            m_config.GetValue(i)->Print(out, m_config.GetName(i));
            continue;
        }
        bool disabled = Same(ConfigText(kKey), kDisabled);
        ParamValue(disabled ? kDisabled : "<hidden>").Print(out, m_config.GetName(i));
    }
}

}  // namespace Corvane
