/*
 * Carries the key rings held by the MemoryKeyrollMgr base over to the Tx, Rx1 and Rx2 controllers.
 * A key-roll command first changes a ring through the base class, then the matching Update method
 * reads that ring back, writes its keys to the hardware and sets the controller's valid flags. The
 * Tx ring is shared by Tx, Rx2 and the IV flags, while an ACC key goes to both Rx1 and Tx. ACC
 * keys can also be stored in a checkpoint encrypted with m_cipher, which Init must key before
 * anything is loaded or dumped. The console commands at the end drive these same paths.
 */
#include "crypto/SorvikKeyrollMgr.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "console/Command.h"
#include "console/Prompt.h"
#include "console/Session.h"
#include "crypto/core/KeyRollCommandMssg.h"
#include "hw/TransecCtrl.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const char kTraceName[] = "SorvikKeyrollMgr";
const char kUsage[] = "Usage: debug [on|off|level] | key | reset";
const int kAesCbc = 507;
const uint32_t kKeyLength = 32;
const int kDebugOnLevel = 3;

const char kUpdateTx[] = "SorvikKeyrollMgr::UpdateTxKey --";
const char kUpdateRx[] = "SorvikKeyrollMgr::UpdateRxKey --";
const char kUpdateIV[] = "SorvikKeyrollMgr::UpdateIVKey --";
const char kUpdateAcc[] = "SorvikKeyrollMgr::UpdateAccKey -";
const char kApplyTx[] = "SorvikKeyrollMgr::ApplyTx -";
const char kApplyRx[] = "SorvikKeyrollMgr::ApplyRx -";
const char kApplyIV[] = "SorvikKeyrollMgr::ApplyIV -";
const char kApplyAcc[] = "SorvikKeyrollMgr::ApplyAcc -";

}  // namespace

// The zeroize callback is bound to this object and the checkpoint receives the address of
// m_cipher, so the manager has to stay at one address for as long as either is in use.
SorvikKeyrollMgr::SorvikKeyrollMgr(const char* checkpoint_path)
    : m_zeroize(kTraceName, MakeCallback(this, &SorvikKeyrollMgr::OnZeroize).Get()),
      m_checkpoint(&m_cipher, checkpoint_path, false)
{}

SorvikKeyrollMgr::~SorvikKeyrollMgr() = default;

// Keys the cipher from the passphrase and did before the base class is set up, and stops at the
// first failure. A null console_path skips the console command and is not an error.
bool SorvikKeyrollMgr::Init(const char* console_path, uint32_t did)
{
    if (console_path)
        m_commands.Add(Console::kMaskAdmin, &SorvikKeyrollMgr::Command, this, console_path,
                       "keyroll manager command", false);
    // Kept because KeyEntryStep passes it along with each typed ACC key segment.
    m_did = did;
    string error;
    if (!m_cipher.SetKeyFromPassphrase(error, did)) {
        Print("GenerateAesKey failed in SorvikKeyrollMgr::Init: %s\n", error.Text());
        return false;
    }
    m_checkpoint.SetCipher(&m_cipher);
    if (!MemoryKeyrollMgr::Init(kAesCbc, kKeyLength, error, nullptr)) {
        Print("MemoryKeyrollMgr::Init() failed in SorvikKeyrollMgr::Init: %s\n", error.Text());
        return false;
    }
    return true;
}

// An unknown type yields a printable text rather than null, so the result can go straight into a
// %s format.
const char* SorvikKeyrollMgr::KeyTypeName(int type)
{
    switch (type) {
    case kTypeTx:
        return "Tx";
    case kTypeRx1:
        return "Rx 1";
    case kTypeRx2:
        return "Rx 2";
    case kTypeAcc:
        return "Acc";
    default:
        return "Invalid Key Type";
    }
}

// ---- Writing the rings to the controllers ----

Keyring* SorvikKeyrollMgr::RingOf(int type)
{
    switch (type) {
    case kTypeTx:
    case kTypeRx2:
        return GetTxKeyRoll();
    case kTypeRx1:
        return GetRxKeyRoll();
    case kTypeAcc:
        return GetAccKeyRoll();
    default:
        return nullptr;
    }
}

// ACC falls into the default case because its key goes to two controllers, a case WriteSlot
// handles itself.
TransecCtrl* SorvikKeyrollMgr::ControllerOf(int type) const
{
    switch (type) {
    case kTypeTx:
        return m_tx_ctrl;
    case kTypeRx1:
        return m_rx1_ctrl;
    case kTypeRx2:
        return m_rx2_ctrl;
    default:
        return nullptr;
    }
}

bool SorvikKeyrollMgr::WriteSlot(int type, int slot, const EncryptionKey& key, string& error)
{
    const char* name = KeyTypeName(type);
    if (type != kTypeAcc) {
        TransecCtrl* control = ControllerOf(type);
        if (!control)
            return false;
        if (!control->SetKey(slot, key.GetData(), key.GetLength())) {
            error = string::Format("Fail to write %s key %d to firmware: %s", name, slot,
                                   control->GetLastError().Text());
            return false;
        }
    } else {
        // Rx1 is written before Tx, and the loop stops at the first failure. An Rx1 failure
        // therefore leaves the Tx controller untouched, while a Tx failure leaves the new key
        // already in Rx1.
        struct {
            TransecCtrl* control;
            const char* label;
        } order[] = {{m_rx1_ctrl, "RX ACC: %s"}, {m_tx_ctrl, "TX ACC: %s"}};
        for (const auto& step : order) {
            if (!step.control)
                return false;
            if (!step.control->SetAccKey(slot, key.GetData(), key.GetLength())) {
                string reason = string::Format(step.label, step.control->GetLastError().Text());
                error = string::Format("Fail to write %s key %d to firmware: %s", name, slot,
                                       reason.Text());
                return false;
            }
        }
    }
    TracePrintf(&m_trace, 4, "%s key index %d\n", name, slot);
    return true;
}

// Writes the active slot and the one after it, so the successor is in the hardware before the roll
// to it. Valid flags and the active id are left to the Update methods. Success does not imply that
// a key was written, since a ring without an active key also returns true.
bool SorvikKeyrollMgr::WriteKeysToFirmware(int type, string& error)
{
    if (type == kTypeRx2 && !m_rx2_ctrl) {
        error = "No transec_ctrl for RX2";
        return false;
    }
    Keyring* ring = RingOf(type);
    if (!ring) {
        error = "KeyRoll is NULL";
        return false;
    }
    int active = ring->GetActiveIndex();
    // -1 means that no key is active, so there is nothing to write. This test has to come before
    // the range check, which would reject -1 as an invalid index.
    if (active == -1)
        return true;
    if (active < 0 || active >= Keyring::kSlots) {
        error = string::Format("Invalid active key index %d", active);
        return false;
    }
    if (!ring->IsValid(active)) {
        error = "active key is invalid";
        return false;
    }
    for (int step = 0; step < 2; ++step) {
        // The modulo wraps the successor to the start of the ring: with four slots, active 3 would
        // write slots 3 and 0.
        int slot = (active + step) % Keyring::kSlots;
        if (!ring->IsValid(slot)) {
            // An ACC ring may hold just the active key, so a missing successor is skipped. For the
            // other types it is an error, returned after the active slot has already been written.
            if (type == kTypeAcc)
                continue;
            error = string::Format("key %d is invalid", slot);
            return false;
        }
        if (!WriteSlot(type, slot, *ring->GetKey(slot), error))
            return false;
    }
    return true;
}

// Loads the Tx controller, selects its active key, then brings Rx2 in line with the same ring. A
// failure in the Rx2 part returns false although Tx has already switched to the new key.
bool SorvikKeyrollMgr::UpdateTxKey()
{
    string error;
    if (!WriteKeysToFirmware(kTypeTx, error)) {
        TracePrintf(&m_trace, 1, "%s Fail to set Tx key: %s\n", kUpdateTx, error.Text());
        // After a failed write the controller may hold old keys or just one of the two new ones,
        // so its active key is marked invalid.
        if (m_tx_ctrl)
            m_tx_ctrl->SetActiveKeyValid(false);
        return false;
    }
    int active = GetTxKeyRoll()->GetActiveIndex();
    if (m_tx_ctrl) {
        if (active == -1) {
            m_tx_ctrl->SetActiveKeyValid(false);
        } else {
            // The id is set before the valid flag. In the reverse order the controller would
            // briefly have the previously selected slot marked valid.
            if (!m_tx_ctrl->SetActiveKeyId(active)) {
                TracePrintf(&m_trace, 1, "%s Fail to set Tx key id %d\n", kUpdateTx, active);
                m_tx_ctrl->SetActiveKeyValid(false);
                return false;
            }
            if (!m_tx_ctrl->SetActiveKeyValid(true)) {
                TracePrintf(&m_trace, 1, "%s Fail to set Tx key valid\n", kUpdateTx);
                return false;
            }
        }
    }
    // Rx2 is optional. Without this test WriteKeysToFirmware would report the absent controller as
    // an error and fail the whole Tx update.
    if (m_rx2_ctrl) {
        if (!WriteKeysToFirmware(kTypeRx2, error)) {
            TracePrintf(&m_trace, 1, "%s Fail to apply Rx2 key: %s\n", kUpdateTx, error.Text());
            return false;
        }
        for (int slot = 0; slot < Keyring::kSlots; ++slot)
            m_rx2_ctrl->SetKeyIdValid(slot, GetTxKeyRoll()->IsValid(slot));
    }
    PrintLevel(4, "%s update succeed\n", kUpdateTx);
    return true;
}

// Reception has no active id to select; instead each slot gets its own valid flag. The loop covers
// the whole ring, not just the two slots written, so a slot whose key has gone is switched off as
// well.
bool SorvikKeyrollMgr::UpdateRxKey()
{
    string error;
    if (!WriteKeysToFirmware(kTypeRx1, error)) {
        TracePrintf(&m_trace, 1, "%s Fail to apply Rx1 key: %s\n", kUpdateRx, error.Text());
        return false;
    }
    if (m_rx1_ctrl)
        for (int slot = 0; slot < Keyring::kSlots; ++slot)
            m_rx1_ctrl->SetKeyIdValid(slot, GetRxKeyRoll()->IsValid(slot));
    TracePrintf(&m_trace, 4, "%s update succeed\n", kUpdateRx);
    return true;
}

// Works from the Tx ring and the Tx controller, but sets the per-slot IV flags and leaves the
// active key id and its valid flag as they were.
bool SorvikKeyrollMgr::UpdateIVKey()
{
    string error;
    if (!WriteKeysToFirmware(kTypeTx, error)) {
        TracePrintf(&m_trace, 1, "%s Fail to set IV key: %s\n", kUpdateIV, error.Text());
        return false;
    }
    if (m_tx_ctrl)
        for (int slot = 0; slot < Keyring::kSlots; ++slot)
            m_tx_ctrl->SetIVKeyValid(slot, GetTxKeyRoll()->IsValid(slot));
    TracePrintf(&m_trace, 4, "%s update succeed\n", kUpdateIV);
    return true;
}

// Needs both Tx and Rx1, since an ACC key is written to the two of them. Tx then gets an active
// id, as in UpdateTxKey, and Rx1 gets per-slot flags, as in UpdateRxKey.
bool SorvikKeyrollMgr::UpdateAccKey()
{
    if (!m_tx_ctrl || !m_rx1_ctrl) {
        Print("transec control is not ready\n");
        return false;
    }
    string error;
    if (!WriteKeysToFirmware(kTypeAcc, error)) {
        PrintLevel(0, "%s Fail to apply ACC key: %s\n", kUpdateAcc, error.Text());
        m_tx_ctrl->SetActiveAccKeyValid(false);
        return false;
    }
    Keyring* ring = GetAccKeyRoll();
    if (!ring) {
        TracePrintf(&m_trace, 1, "%s No Acc key roll found\n", kUpdateAcc);
        return false;
    }
    int active = ring->GetActiveIndex();
    // A negative index can only be -1 at this point, because WriteKeysToFirmware has already
    // refused other values outside the ring.
    if (active < 0) {
        m_tx_ctrl->SetActiveAccKeyValid(false);
    } else {
        if (!m_tx_ctrl->SetActiveAccKeyId(active)) {
            TracePrintf(&m_trace, 1, "%s Fail to set Acc key id %d\n", kUpdateAcc, active);
            m_tx_ctrl->SetActiveAccKeyValid(false);
            return false;
        }
        if (!m_tx_ctrl->SetActiveAccKeyValid(true)) {
            TracePrintf(&m_trace, 1, "%s Fail to set Acc key valid\n", kUpdateAcc);
            return false;
        }
    }
    for (int slot = 0; slot < Keyring::kSlots; ++slot) {
        bool valid = ring->IsValid(slot);
        // A refused flag is printed but does not stop the loop, so the remaining slots are still
        // updated and the method still returns true.
        if (!m_rx1_ctrl->SetAccKeyIdValid(slot, valid))
            Print("Failed to rx1->SetAccKeyIdValid(%d, %s)\n", slot, valid ? "Valid" : "Invalid");
    }
    TracePrintf(&m_trace, 4, "%s update succeed\n", kUpdateAcc);
    return true;
}

// ---- Key-roll commands ----

bool SorvikKeyrollMgr::ApplyTx(const KeyRollCommandMssg& command)
{
    if (!MemoryKeyrollMgr::ApplyTx(command)) {
        PrintLevel(1, "%s Fail to apply Tx command msg to keyroll\n", kApplyTx);
        return false;
    }
    return UpdateTxKey();
}

bool SorvikKeyrollMgr::ApplyRx(const KeyRollCommandMssg& command)
{
    if (!MemoryKeyrollMgr::ApplyRx(command)) {
        PrintLevel(1, "%s Fail to apply Rx command msg to keyroll\n", kApplyRx);
        return false;
    }
    return UpdateRxKey();
}

bool SorvikKeyrollMgr::ApplyIV(const KeyRollCommandMssg& command)
{
    // IV commands change the Tx ring. The call names the base class so that this class's own
    // ApplyTx, which would go on to UpdateTxKey, does not run.
    if (!MemoryKeyrollMgr::ApplyTx(command)) {
        PrintLevel(1, "%s Fail to apply Tx command msg to keyroll\n", kApplyIV);
        return false;
    }
    return UpdateIVKey();
}

bool SorvikKeyrollMgr::ApplyAcc(const KeyRollCommandMssg& command)
{
    if (!MemoryKeyrollMgr::ApplyAcc(command)) {
        PrintLevel(0, "%s Fail to apply Acc command msg to keyroll\n", kApplyAcc);
        return false;
    }
    // The ring is saved before the hardware is updated, and a failed save is only reported: the
    // new key still takes effect, but the checkpoint does not hold it.
    if (m_acc_checkpoint) {
        string error;
        if (GetAccKeyRoll()->SaveTo(m_checkpoint, error))
            TracePrintf(&m_trace, 1, "ACC KEY Dumped\n");
        else
            PrintLevel(0, "Failed to store acc key on flash: %s\n", error.Text());
    }
    return UpdateAccKey();
}

// Clears the copies of the keys from the outside in: controllers first, then the rings in the base
// class, then a partly typed ACC key and the stored checkpoint. A new member that holds key
// material has to be cleared here too.
void SorvikKeyrollMgr::Zeroize()
{
    PrintLevel(1, "\tzerozing Tx transec ctrl...\n");
    if (m_tx_ctrl)
        m_tx_ctrl->Reset();
    PrintLevel(1, "\tzerozing Rx1 transec ctrl...\n");
    if (m_rx1_ctrl)
        m_rx1_ctrl->Reset();
    if (m_rx2_ctrl) {
        PrintLevel(1, "\tzerozing Rx2 transec ctrl...\n");
        m_rx2_ctrl->Reset();
    }
    MemoryKeyrollMgr::Zeroize();
    m_key_entry.Reset();
    m_checkpoint.Zeroize();
}

// ---- The checkpoint ----

bool SorvikKeyrollMgr::LoadAccKey(const char* path, string& error)
{
    Keyring* ring = GetAccKeyRoll();
    if (!ring || !IsReady()) {
        error = "ACC keyroll is not ready";
        return false;
    }
    SecureStorage storage(&m_cipher, path ? path : m_checkpoint.GetPath().Text(), false);
    KeyRollCommandMssg command;
    string reason;
    bool exists = false;
    if (!ring->LoadFrom(command, reason, false, &exists, storage)) {
        error = string::Format("Load ACC Key failed: %s", reason.Text());
        // A failed load counts as a failure only if LoadFrom reported that the file exists. With
        // nothing stored the result is true, yet error is still filled in, so callers must go by
        // the return value.
        return !exists;
    }
    if (!ApplyAcc(command)) {
        error = "ACC key loaded but failed to apply\n";
        return false;
    }
    return true;
}

bool SorvikKeyrollMgr::DumpAccKey(string& error)
{
    Keyring* ring = GetAccKeyRoll();
    if (!ring || !IsReady()) {
        error = "ACC keyroll is not ready";
        return false;
    }
    return ring->SaveTo(m_checkpoint, error);
}

// ---- Console ----

int SorvikKeyrollMgr::Command(void* context, Console::Session* session, int argc, char** argv)
{
    SorvikKeyrollMgr* self = static_cast<SorvikKeyrollMgr*>(context);
    if (!self || !session || !session->RequireCSP())
        return 0;
    // A bare command becomes an empty word, which matches no branch and ends in the usage text.
    // The ACC words are matched without regard to case, and only when m_acc_checkpoint is set.
    const char* word = argc > 1 ? argv[1] : "";
    bool acc = self->m_acc_checkpoint;
    if (strcmp(word, "debug") == 0) {
        self->Debug(session, argc - 2, argv + 2);
    } else if (strcmp(word, "reset") == 0) {
        self->Reset();
    } else if (strcmp(word, "key") == 0) {
        self->ShowKeys(session);
    } else if (acc && strcasecmp(word, "setACCKey") == 0) {
        self->StartKeyEntry(session);
    } else if (acc && strcasecmp(word, "loadACCkey") == 0) {
        if (argc < 3) {
            session->Printf("Please specify the key file name\n");
        } else {
            string error;
            if (!self->LoadAccKey(argv[2], error))
                session->Printf("%s\n", error.Text());
        }
    } else if (acc && strcasecmp(word, "dumpACCKey") == 0) {
        string error;
        if (!self->DumpAccKey(error))
            session->Printf("Dump ACC Key failed: %s\n", error.Text());
    } else {
        session->Printf("%s%s\n", kUsage, acc ? "|setACCKey" : "");
    }
    return 0;
}

void SorvikKeyrollMgr::Debug(Console::Session* session, int argc, char** argv)
{
    if (argc != 1) {
        session->Printf("Usage: debug [on|off|level]\n");
        return;
    }
    if (strcmp(argv[0], "off") == 0) {
        session->Printf("Quenching %s Debug output\n", kTraceName);
        m_trace.RemoveMember(session);
        return;
    }
    // "on" gives level 3 and "5" gives 5. Text that does not start with a number becomes 0 through
    // atoi instead of being refused.
    int level = strcmp(argv[0], "on") == 0 ? kDebugOnLevel : atoi(argv[0]);
    session->Printf("Enabling %s Debug output (DebugLevel:%d)\n", kTraceName, level);
    m_trace.AddMember(level, session);
}

void SorvikKeyrollMgr::ShowKeys(Console::Session* session)
{
    session->Printf("Acc key:\n");
    GetAccKeyRoll()->Print(session);
    session->Printf("\nTx Dcc key:\n");
    GetTxKeyRoll()->Print(session);
    session->Printf("\nRx Dcc key:\n");
    GetRxKeyRoll()->Print(session);
}

// The three rings are cleared first so that the updates push the emptied state to the controllers.
// The updates run regardless of each other's result, so one failing controller does not keep the
// rest from being updated.
void SorvikKeyrollMgr::Reset()
{
    ClearTx();
    ClearRx();
    ClearAcc();
    UpdateTxKey();
    UpdateIVKey();
    UpdateRxKey();
    UpdateAccKey();
}

void SorvikKeyrollMgr::StartKeyEntry(Console::Session* session)
{
    session->Printf("Type Q to quit at any time or reset to start over\n");
    // Segments typed earlier stay in m_key_entry after the dialog is left, so a new session can
    // carry on with a key begun before.
    if (m_key_entry.HasPartialKey())
        session->Printf("\n\nWarning!!!\nPartial ACC key found and probably inputed in prevous "
                        "attempt.\n\nFollow the prompt if you want to continue.\nOr type "
                        "\"reset\" to start over\n");
    session->Printf("%s\n", m_key_entry.Prompt().Text());
    // The interactive state must be pushed before GetState is called, otherwise the echo mask
    // would be applied to whatever state the session was in before.
    session->PushInteractive(&SorvikKeyrollMgr::KeyEntryStep, this);
    // The typed segments are the key's secret: the prompt echoes '*' for them.
    if (Console::Prompt* prompt = dynamic_cast<Console::Prompt*>(session->GetState()))
        prompt->SetEchoMask('*');
}

// Handles one typed line; returning 1 keeps the dialog open and 0 ends it, either on failure or
// once the entry is finished. Only the last word of the line is used, so "a b" is taken as "b".
int SorvikKeyrollMgr::KeyEntryStep(void* context, Console::Session* session, int argc, char** argv)
{
    SorvikKeyrollMgr* self = static_cast<SorvikKeyrollMgr*>(context);
    if (argc < 1 || !argv[argc - 1][0])
        return 1;  // an empty line changes nothing
    string reply;
    bool finished = false;
    if (!self->ApplyAccKeyFromText(self->m_did, argv[argc - 1], reply, finished)) {
        session->Printf("failed to set ACC Key\n");
        return 0;
    }
    session->Printf("%s\n", reply.Text());
    return finished ? 0 : 1;
}

}  // namespace Corvane
