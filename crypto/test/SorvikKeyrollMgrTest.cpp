#include "crypto/SorvikKeyrollMgr.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/test/MemorySession.h"
#include "crypto/core/FipsMode.h"
#include "crypto/core/KeyRollCommandMssg.h"
#include "crypto/test/WriteWaiter.h"
#include "hw/TransecCtrl.h"
#include "pki/test/OpenSslTool.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

using testing_support::OpenSslTool;

// The bytes 01 02 03 04 of this DID are written out again as password prefix and salt in the key
// derivation check, so the two places must change together.
const uint32_t kDid = 0x01020304;

// Controllers that record every call as one line and fail the calls named in fail.
class Record {
public:
    // Kept in call order and appended to until a test clears it.
    std::vector<std::string> calls;
    std::string fail;  // a call name that fails, "" for none

    // Logs first and decides afterwards, so a refused call still shows in the list. The name
    // carries no slot or value: with fail set to "key", both "key 2 12" and "key 3 13" are
    // refused.
    bool Note(const std::string& call, const std::string& name)
    {
        calls.push_back(call);
        return name != fail;
    }
    // Prints one key byte out of the whole key, which is enough because Command fills a key with a
    // single value: slot 2 gives "key 2 12".
    static std::string Key(const char* what, int slot, const uint8_t* key)
    {
        char text[64];
        snprintf(text, sizeof text, "%s %d %02x", what, slot, key[0]);
        return text;
    }
};

// The transmit side: two keys are written, then one active id and one validity flag, and the order
// of these lines is what the tests compare.
class RecordingTx : public TransecCtrlTx, public Record {
public:
    bool SetKey(int slot, const uint8_t* key, uint32_t) override
    {
        // Set on success too; the text matters when Note returns false, because the manager's
        // error message is expected to end with it.
        m_error = "tx refused";
        return Note(Key("key", slot, key), "key");
    }
    bool SetAccKey(int slot, const uint8_t* key, uint32_t) override
    {
        m_error = "tx refused";
        return Note(Key("acc", slot, key), "acc");
    }
    // There is no result to return, so a reset can be logged but not made to fail.
    void Reset() override { Note("reset", ""); }
    bool SetActiveKeyId(int slot) override { return Note("id " + std::to_string(slot), "id"); }
    // The bool is promoted to int by to_string, so the line reads "valid 1" or "valid 0".
    bool SetActiveKeyValid(bool v) override { return Note("valid " + std::to_string(v), "valid"); }
    bool SetActiveAccKeyId(int slot) override
    {
        return Note("acc id " + std::to_string(slot), "acc id");
    }
    bool SetActiveAccKeyValid(bool v) override
    {
        return Note("acc valid " + std::to_string(v), "acc valid");
    }
    // Slot first, then validity: "iv 2 0" means slot 2 was marked invalid.
    bool SetIVKeyValid(int slot, bool v) override
    {
        return Note("iv " + std::to_string(slot) + " " + std::to_string(v), "iv");
    }
    bool SetIvSeed(const uint8_t*) override { return Note("seed", "seed"); }
};

// The receive side: validity is given slot by slot, so a write logs four validity lines where the
// transmit side logs an id and one flag.
class RecordingRx : public TransecCtrlRx, public Record {
public:
    bool SetKey(int slot, const uint8_t* key, uint32_t) override
    {
        m_error = "rx refused";
        return Note(Key("key", slot, key), "key");
    }
    bool SetAccKey(int slot, const uint8_t* key, uint32_t) override
    {
        m_error = "rx refused";
        return Note(Key("acc", slot, key), "acc");
    }
    void Reset() override { Note("reset", ""); }
    // The failure name leaves out the slot, so setting fail to "id valid" refuses the first slot
    // written already.
    bool SetKeyIdValid(int slot, bool v) override
    {
        return Note("id valid " + std::to_string(slot) + " " + std::to_string(v), "id valid");
    }
    bool SetAccKeyIdValid(int slot, bool v) override
    {
        return Note("acc valid " + std::to_string(slot) + " " + std::to_string(v), "acc valid");
    }
};

// A command with the slots given valid (key bytes 0x10 + slot, repeated) and the active index.
struct Command {
    // The active index is stored unchecked and need not be among the slots. Tests use this for a
    // missing next key, for no active key (-1) and for an index out of range (5).
    Command(int active, std::initializer_list<int> slots)
    {
        message.m_active_index = active;
        for (int slot : slots) {
            std::vector<uint8_t> key(32, static_cast<uint8_t>(0x10 + slot));
            KeyRollCommand entry;
            entry.Set(slot, true, key.data(), 32);
            message.Add(entry);
        }
    }
    // Lets a temporary Command be passed straight to an Apply method; the reference holds until
    // the end of that full expression.
    operator const KeyRollCommandMssg&() const { return message; }
    KeyRollCommandMssg message;
};

// Turns the literals into strings so that EXPECT_EQ compares their contents with a recorded list.
std::vector<std::string> Calls(std::initializer_list<const char*> calls)
{
    return std::vector<std::string>(calls.begin(), calls.end());
}

class SorvikKeyrollMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root is redirected before Init, so no step of the manager's set-up works with the
        // real one.
        UseCheckpointRoot(m_root.Path());
        // The tree is reached through static functions and so is shared by the tests of a process;
        // it is emptied before Init is given this manager's command name.
        Console::ResetCommandTree();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a manager
        // that did not initialise.
        ASSERT_TRUE(m_manager.Init("keyroll_mgr", kDid));
        // There is no second receiver at first; tests that need one call SetTransecCtrls again
        // with m_rx2.
        m_manager.SetTransecCtrls(&m_tx, &m_rx1, nullptr);
    }
    // The variable belongs to the process and not to the fixture, so it is removed before the next
    // test can inherit it.
    void TearDown() override
    {
        // The manager's command goes with the manager.
        unsetenv("SORVIK_SYSROOT");
    }
    // Empties the logs and nothing else: the fail settings and the manager's rings stay as they
    // are.
    void Forget()
    {
        m_tx.calls.clear();
        m_rx1.calls.clear();
        m_rx2.calls.clear();
    }
    // A command line at the admin level.
    std::string Run(const std::string& line)
    {
        // Output left over from earlier steps is dropped, so the returned text belongs to this
        // command alone.
        m_session.Take();
        // Execute takes a writable pointer, so it gets a copy that it may alter.
        std::string text = line;
        Console::RootCommand()->Execute(Console::kLevelAdmin, &m_session, &text[0]);
        return m_session.Take();
    }
    // A line typed into the running dialog, the answer after the echo of the line.
    std::string Type(const std::string& line)
    {
        m_session.Take();
        // The carriage return ends the line for the dialog.
        m_session.Type(line + "\r");
        std::string out = m_session.Take();
        // The echo shows an asterisk for each character typed, so "short" comes back as "*****";
        // the dialog's answer starts after the first line end.
        size_t end = out.find("\r\n");
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
        EXPECT_EQ(std::string(line.size(), '*'), out.substr(0, end)) << "the segment is echoed";
        // Without a line end the whole output is returned, so the caller's comparison fails with
        // the full text in view.
        return end == std::string::npos ? out : out.substr(end + 2);
    }
    std::string CheckpointFile() const { return m_root.Path() + SecureStorage::kDefaultPath; }

    // Members are destroyed in reverse order: the session and the controllers go before the
    // manager, and the temporary root goes last. The manager's destructor therefore must not call
    // a controller.
    TempDir m_root;
    SorvikKeyrollMgr m_manager;
    RecordingTx m_tx;
    RecordingRx m_rx1;
    RecordingRx m_rx2;
    Console::MemorySession m_session;
};

// A Tx write sends the active key and the key of the next slot modulo 4, then the id, then
// validity. Active 3 therefore writes slots 3 and 0. Validity comes last, so the transmitter is
// not told to use a key before both are in place.
TEST_F(SorvikKeyrollMgrTest, WritesTheActiveSlotAndTheNextOne)
{
    struct Case {
        int active;
        std::initializer_list<int> slots;
        bool ok;
        // The calls of one ApplyTx. With active 2 and no slot 3, key 2 has already been written
        // when the gap is found, so the list is "key 2 12" followed by "valid 0".
        std::vector<std::string> tx;
        // What a separate write reports. An active index of -1 is no error: it just turns validity
        // off.
        const char* error;
    } cases[] = {
        {2, {0, 1, 2, 3}, true, Calls({"key 2 12", "key 3 13", "id 2", "valid 1"}), ""},
        {3, {0, 1, 2, 3}, true, Calls({"key 3 13", "key 0 10", "id 3", "valid 1"}), ""},
        {0, {0, 1}, true, Calls({"key 0 10", "key 1 11", "id 0", "valid 1"}), ""},
        {2, {0, 1, 2}, false, Calls({"key 2 12", "valid 0"}), "key 3 is invalid"},
        {-1, {0, 1}, true, Calls({"valid 0"}), ""},
    };
    for (const Case& c : cases) {
        // Empties the ring, so a slot from an earlier row cannot stand in for one this row leaves
        // out.
        m_manager.ClearTx();
        // Comes after ClearTx, so whatever clearing sends to the controllers is not counted.
        Forget();
        EXPECT_EQ(c.ok, m_manager.ApplyTx(Command(c.active, c.slots))) << c.active;
        EXPECT_EQ(c.tx, m_tx.calls) << c.active;
        string error;
        // The same write is made again directly, because ApplyTx returns no message. The log was
        // compared before this, since the second write adds its own lines.
        EXPECT_EQ(c.ok, m_manager.WriteKeysToFirmware(SorvikKeyrollMgr::kTypeTx, error));
        EXPECT_STREQ(c.error, error.Text());
        EXPECT_TRUE(m_rx1.calls.empty());
    }
}

// Unlike the Tx ring, the ACC ring accepts a missing next key: with active 2 and slot 3 empty, key
// 2 alone is written and the result is still true. Slots 0 and 1 are valid but not written; they
// show up in the receiver's validity flags.
TEST_F(SorvikKeyrollMgrTest, AccRingSkipsInvalidSlotsAndWritesBothDirections)
{
    // Keeps the checkpoint out of this test, which is about the controllers.
    m_manager.SetAccCheckpointFlag(false);
    ASSERT_TRUE(m_manager.ApplyAcc(Command(2, {0, 1, 2})));
    EXPECT_EQ(Calls({"acc 2 12", "acc id 2", "acc valid 1"}), m_tx.calls);
    EXPECT_EQ(Calls({"acc 2 12", "acc valid 0 1", "acc valid 1 1", "acc valid 2 1",
                     "acc valid 3 0"}),
              m_rx1.calls);

    // Failures name the controller that failed.
    struct Case {
        // Both recorders derive from Record, so a row can point to either of them.
        Record* failing;
        const char* error;
    } cases[] = {
        {&m_rx1, "Fail to write Acc key 2 to firmware: RX ACC: rx refused"},
        {&m_tx, "Fail to write Acc key 2 to firmware: TX ACC: tx refused"},
    };
    for (const Case& c : cases) {
        c.failing->fail = "acc";
        string error;
        EXPECT_FALSE(m_manager.WriteKeysToFirmware(SorvikKeyrollMgr::kTypeAcc, error));
        EXPECT_STREQ(c.error, error.Text());
        // Cleared before the next row; otherwise both controllers would refuse and the message
        // would no longer show which one the row is about.
        c.failing->fail = "";
    }
    m_tx.fail = "key";
    string error;
    // Calling the base class's ApplyTx by name changes the ring without touching the controllers.
    // It succeeds although "key" is set to fail, and the failure then comes from the explicit
    // write below.
    ASSERT_TRUE(m_manager.MemoryKeyrollMgr::ApplyTx(Command(1, {1, 2})));
    EXPECT_FALSE(m_manager.WriteKeysToFirmware(SorvikKeyrollMgr::kTypeTx, error));
    EXPECT_STREQ("Fail to write Tx key 1 to firmware: tx refused", error.Text());

    // Without the first receive controller the ACC ring cannot be written at all.
    m_manager.SetTransecCtrls(&m_tx, nullptr, nullptr);
    // The capture has to exist before the call whose output it is to catch.
    LogCapture log;
    EXPECT_FALSE(m_manager.ApplyAcc(Command(0, {0})));
    EXPECT_TRUE(log.Has("print:transec control is not ready\n"));
}

TEST_F(SorvikKeyrollMgrTest, ErrorsOfTheRingsAndTypes)
{
    string error;
    // The fixture passes null for the second receiver, so the write is refused for want of a
    // controller.
    EXPECT_FALSE(m_manager.WriteKeysToFirmware(SorvikKeyrollMgr::kTypeRx2, error));
    EXPECT_STREQ("No transec_ctrl for RX2", error.Text());
    // 7 is no key type: the write finds no ring for it, while KeyTypeName answers with a text that
    // can still be printed.
    EXPECT_FALSE(m_manager.WriteKeysToFirmware(7, error));
    EXPECT_STREQ("KeyRoll is NULL", error.Text());
    EXPECT_STREQ("Invalid Key Type", SorvikKeyrollMgr::KeyTypeName(7));
    EXPECT_STREQ("Rx 2", SorvikKeyrollMgr::KeyTypeName(2));
    // The ring lets an empty slot become active, so it is the write that has to detect the missing
    // key. This differs from an index of -1, which counts as no active key and is no error.
    ASSERT_TRUE(m_manager.GetRxKeyRoll()->SetActiveIndex(1));
    EXPECT_FALSE(m_manager.WriteKeysToFirmware(SorvikKeyrollMgr::kTypeRx1, error));
    EXPECT_STREQ("active key is invalid", error.Text());

    // A command the ring refuses changes nothing and writes nothing.
    Forget();
    // Index 5 lies outside slots 0 to 3.
    EXPECT_FALSE(m_manager.ApplyRx(Command(5, {0})));
    EXPECT_TRUE(m_rx1.calls.empty());
    // A controller that loses the key id.
    m_tx.fail = "id";
    EXPECT_FALSE(m_manager.ApplyTx(Command(0, {0, 1})));
    // Both keys have gone out by the time the id is refused; the last call must then withdraw
    // validity, so the transmitter does not run on an unknown id.
    EXPECT_EQ("valid 0", m_tx.calls.back());
}

// A receive write sends the active key and the next one, then a validity flag for all four slots,
// taken from the ring. With slots 1 and 2 given, slots 0 and 3 are explicitly marked invalid.
TEST_F(SorvikKeyrollMgrTest, ReceiveSecondReceiverAndIvKeys)
{
    ASSERT_TRUE(m_manager.ApplyRx(Command(1, {1, 2})));
    EXPECT_EQ(Calls({"key 1 11", "key 2 12", "id valid 0 0", "id valid 1 1", "id valid 2 1",
                     "id valid 3 0"}),
              m_rx1.calls);
    EXPECT_TRUE(m_tx.calls.empty());

    // The second receiver takes the Tx ring after the transmit controller.
    m_manager.SetTransecCtrls(&m_tx, &m_rx1, &m_rx2);
    Forget();
    // Active 3 wraps round to slot 0, so transmitter and second receiver both get key 3 and then
    // key 0.
    ASSERT_TRUE(m_manager.ApplyTx(Command(3, {3, 0})));
    EXPECT_EQ(Calls({"key 3 13", "key 0 10", "id 3", "valid 1"}), m_tx.calls);
    EXPECT_EQ(Calls({"key 3 13", "key 0 10", "id valid 0 1", "id valid 1 0", "id valid 2 0",
                     "id valid 3 1"}),
              m_rx2.calls);
    EXPECT_TRUE(m_rx1.calls.empty());

    m_manager.SetTransecCtrls(&m_tx, &m_rx1, nullptr);
    Forget();
    // The IV flags are not a plain copy of the ring's valid slots: with slots 0 and 1 given and 0
    // active, slot 3 is expected on and slot 2 off.
    ASSERT_TRUE(m_manager.ApplyIV(Command(0, {0, 1})));
    EXPECT_EQ(Calls({"key 0 10", "key 1 11", "iv 0 1", "iv 1 1", "iv 2 0", "iv 3 1"}),
              m_tx.calls);
    // The base answers false for the IV key validity of the board's controllers.
    RecordingRx unused;
    // RecordingTx hides the base class's answer; this subclass brings it back by calling
    // TransecCtrlTx directly.
    class PlainTx : public RecordingTx {
    public:
        bool SetIVKeyValid(int slot, bool valid) override
        {
            return TransecCtrlTx::SetIVKeyValid(slot, valid);
        }
    } plain;
    EXPECT_FALSE(plain.SetIVKeyValid(0, true));
}

TEST_F(SorvikKeyrollMgrTest, ZeroizeResetsControllersRingsAndCheckpoint)
{
    m_manager.SetTransecCtrls(&m_tx, &m_rx1, &m_rx2);
    m_manager.SetAccCheckpointFlag(true);
    ASSERT_TRUE(m_manager.ApplyAcc(Command(0, {0, 1})));
    // The file is written in the background, so the test waits before it looks; a write still
    // pending could also bring the file back after the zeroize.
    WriteWaiter::Wait(m_manager.GetCheckpoint());
    struct stat info;
    ASSERT_EQ(0, stat(CheckpointFile().c_str(), &info));
    // Fills the Tx ring as well, so that the count of 0 further down proves something.
    ASSERT_TRUE(m_manager.ApplyTx(Command(0, {0, 1})));
    Forget();
    LogCapture log;
    // The callback is found by name in the shared registry, the way a system-wide zeroize would
    // reach it. The entries are const, hence the cast.
    for (const ZeroizeCallback* entry : ZeroizeCallback::Entries())
        if (strcmp(entry->GetName(), "SorvikKeyrollMgr") == 0)
            const_cast<ZeroizeCallback*>(entry)->Zeroize();
    // One reset and nothing else. The console's reset command works differently and sends validity
    // calls instead.
    EXPECT_EQ(Calls({"reset"}), m_tx.calls);
    EXPECT_EQ(Calls({"reset"}), m_rx1.calls);
    EXPECT_EQ(Calls({"reset"}), m_rx2.calls);
    EXPECT_TRUE(log.Has("1:\tzerozing Rx2 transec ctrl...\n"));
    EXPECT_EQ(-1, m_manager.GetAccKeyRoll()->GetActiveIndex());
    EXPECT_EQ(0, m_manager.GetTxKeyRoll()->CountValidSlots());
    EXPECT_NE(0, stat(CheckpointFile().c_str(), &info));
}

TEST_F(SorvikKeyrollMgrTest, ConsoleKeyShowsValidityOnly)
{
    ASSERT_TRUE(m_manager.ApplyTx(Command(1, {1, 2})));
    std::string out = Run("keyroll_mgr key");
    // The whole text is compared, so adding key bytes to this output would fail the test. The
    // rings appear in the order Acc, Tx, Rx.
    EXPECT_EQ("Acc key:\nKeyroll: active key = -1\nKey 0, INVALID\nKey 1, INVALID\n"
              "Key 2, INVALID\nKey 3, INVALID\n\nTx Dcc key:\nKeyroll: active key = 1\n"
              "Key 0, INVALID\nKey 1, VALID\nKey 2, VALID\nKey 3, INVALID\n\nRx Dcc key:\n"
              "Keyroll: active key = -1\nKey 0, INVALID\nKey 1, INVALID\nKey 2, INVALID\n"
              "Key 3, INVALID\n",
              out);

    // The ACC commands are offered only once the checkpoint is loaded.
    for (const char* line : {"keyroll_mgr", "keyroll_mgr bogus", "keyroll_mgr setACCKey",
                             "keyroll_mgr loadACCkey f", "keyroll_mgr dumpACCKey"})
        EXPECT_EQ("Usage: debug [on|off|level] | key | reset\n", Run(line)) << line;
    m_manager.SetAccCheckpointFlag(true);
    // With the flag set the usage gains setACCKey; loadACCkey is accepted too but is not listed.
    EXPECT_EQ("Usage: debug [on|off|level] | key | reset|setACCKey\n", Run("keyroll_mgr x"));
    // This word matches in upper case as well, whereas the next test shows that KEY and Reset are
    // not recognised.
    EXPECT_EQ("Please specify the key file name\n", Run("keyroll_mgr LOADACCKEY"));

    EXPECT_EQ("Usage: debug [on|off|level]\n", Run("keyroll_mgr debug"));
    EXPECT_EQ("Enabling SorvikKeyrollMgr Debug output (DebugLevel:3)\n",
              Run("keyroll_mgr debug on"));
    EXPECT_EQ(1, m_manager.GetTrace().Count());
    EXPECT_EQ("Quenching SorvikKeyrollMgr Debug output\n", Run("keyroll_mgr debug off"));
    EXPECT_EQ(0, m_manager.GetTrace().Count());
    EXPECT_EQ("Enabling SorvikKeyrollMgr Debug output (DebugLevel:5)\n",
              Run("keyroll_mgr debug 5"));
    // "debug 5" put the session back on the trace; it is taken off so that what follows is not
    // traced to it.
    m_manager.GetTrace().RemoveMember(&m_session);

    Forget();
    Run("keyroll_mgr reset");
    EXPECT_EQ(0, m_manager.GetTxKeyRoll()->CountValidSlots());
    // A console reset withdraws validity for Tx, the four IV slots and ACC, in that order, and
    // writes no key.
    EXPECT_EQ(Calls({"valid 0", "iv 0 0", "iv 1 0", "iv 2 0", "iv 3 0", "acc valid 0"}),
              m_tx.calls);
}

// Every word of the command through the tree, before and after the checkpoint flag, and the
// state each leaves: the rings (Tx ring keys in slots 1 and 2 at the start of each case) and
// the session's trace level (7 at the start).
TEST_F(SorvikKeyrollMgrTest, ConsoleWordsThroughTheTree)
{
    Console::MemorySession user;
    user.SetUserLevel(Console::kLevelUser);
    m_session.SetUserLevel(Console::kLevelAdmin);
    const std::string usage = "Usage: debug [on|off|level] | key | reset";
    const std::string debug_usage = "Usage: debug [on|off|level]\n";
    const std::string on = "Enabling SorvikKeyrollMgr Debug output (DebugLevel:3)\n";
    const std::string off = "Quenching SorvikKeyrollMgr Debug output\n";
    const struct {
        // Picks the session and with it the user level handed to the command tree.
        bool admin;
        bool flag;  // the ACC checkpoint flag
        const char* line;
        std::string answer;
        int level;     // the trace level afterwards, -1 none
        int tx_valid;  // valid Tx slots afterwards
    } cases[] = {
        {true, false, "keyroll_mgr", usage + "\n", 1, 2},
        {true, false, "keyroll_mgr bogus", usage + "\n", 1, 2},
        {true, false, "keyroll_mgr KEY", usage + "\n", 1, 2},
        {true, false, "keyroll_mgr Reset", usage + "\n", 1, 2},
        {true, false, "keyroll_mgr setACCKey", usage + "\n", 1, 2},
        {true, false, "keyroll_mgr loadACCkey f", usage + "\n", 1, 2},
        {true, false, "keyroll_mgr dumpACCKey", usage + "\n", 1, 2},
        {true, true, "keyroll_mgr", usage + "|setACCKey\n", 1, 2},
        {true, true, "keyroll_mgr bogus", usage + "|setACCKey\n", 1, 2},
        {true, true, "keyroll_mgr loadACCkey", "Please specify the key file name\n", 1, 2},
        {true, true, "keyroll_mgr LOADACCKEY", "Please specify the key file name\n", 1, 2},
        {true, false, "keyroll_mgr debug", debug_usage, 1, 2},
        {true, false, "keyroll_mgr debug on more", debug_usage, 1, 2},
        {true, false, "keyroll_mgr debug off more", debug_usage, 1, 2},
        {true, false, "keyroll_mgr debug on", on, 3, 2},
        {true, false, "keyroll_mgr debug 5",
         "Enabling SorvikKeyrollMgr Debug output (DebugLevel:5)\n", 5, 2},
        {true, false, "keyroll_mgr debug off", off, -1, 2},
        {true, false, "keyroll_mgr reset", "", 1, 0},
        {true, true, "keyroll_mgr reset", "", 1, 0},
        // An administrator's command: below admin it does not exist and changes nothing.
        {false, false, "keyroll_mgr key", "Unknown Command: 'keyroll_mgr'\n", 1, 2},
        {false, false, "keyroll_mgr reset", "Unknown Command: 'keyroll_mgr'\n", 1, 2},
        {false, false, "keyroll_mgr debug off", "Unknown Command: 'keyroll_mgr'\n", 1, 2},
    };
    for (const auto& c : cases) {
        Console::MemorySession& session = c.admin ? m_session : user;
        // The ring is rebuilt for each row because the reset rows empty it.
        m_manager.ClearTx();
        ASSERT_TRUE(m_manager.ApplyTx(Command(1, {1, 2})));
        m_manager.SetAccCheckpointFlag(c.flag);
        // Rows start at trace level 1, so a command that leaves the trace alone must end at 1.
        m_manager.GetTrace().AddMember(1, &session);
        // Drops whatever the set-up printed, so the answer is the command's own.
        session.Take();
        std::string line = c.line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &line[0]);
        EXPECT_EQ(c.answer, session.Take()) << c.line;
        EXPECT_EQ(c.tx_valid, m_manager.GetTxKeyRoll()->CountValidSlots()) << c.line;
        int level = -1;
        // Finds the session's level from outside by sending a message at level 9, 8 and so on
        // until one arrives. At level 3 the probes 9 to 4 stay silent and 3 gets through. A
        // session no longer on the trace is not probed and keeps -1.
        for (int probe = 9; level < 0 && probe >= 0 && m_manager.GetTrace().FindMember(&session);
             --probe) {
            TracePrintf(&m_manager.GetTrace(), probe, ".");
            if (!session.Take().empty())
                level = probe;
        }
        EXPECT_EQ(c.level, level) << c.line;
        // After "debug off" the session has already gone, so removing it again must do no harm.
        m_manager.GetTrace().RemoveMember(&session);
    }

    // In FIPS mode only an administrator in CSP mode reaches it.
    SetFipsMode(true);
    EXPECT_EQ("CSP not enabled\nPlease run the command \"csp enable\" if you wish to allow the "
              "display and editing of critical security parameters\n",
              Run("keyroll_mgr reset"));
    // The last row of the table left slots 1 and 2 valid, so a count of 2 shows that the refused
    // reset changed nothing.
    EXPECT_EQ(2, m_manager.GetTxKeyRoll()->CountValidSlots());
    m_session.SetCSP(true);
    EXPECT_EQ("", Run("keyroll_mgr reset"));
    EXPECT_EQ(0, m_manager.GetTxKeyRoll()->CountValidSlots());
    // The mode is not part of the fixture and would carry over into later tests. The checks since
    // it was switched on are EXPECTs, so a failure among them does not skip this line.
    SetFipsMode(false);
}

// Walks the dialog through a bad segment, a restart, a stop and a resumed entry, then follows the
// resulting key to the ring, the controllers and the checkpoint.
TEST_F(SorvikKeyrollMgrTest, KeyEntryDerivesAppliesAndCheckpointsTheAccKey)
{
    // Without the flag setACCKey is not offered and would just print the usage.
    m_manager.SetAccCheckpointFlag(true);
    // Four segments of 8 characters make the 32 characters that go into the derivation.
    const char* segments[] = {"Abcd1234", "efgh5678", "IJKL9012", "mnop3456"};
    std::string out = Run("keyroll_mgr setACCKey");
    EXPECT_EQ("Type Q to quit at any time or reset to start over\nACC key segment 1 of 4:\n",
              out);
    EXPECT_EQ("ACC key segment 2 of 4:\n", Type(segments[0]));
    // Five characters are refused and segment 2 is asked for again; segment 1 is kept.
    EXPECT_EQ("A segment is 8 printable characters\nACC key segment 2 of 4:\n", Type("short"));
    EXPECT_EQ("ACC key segment 3 of 4:\n", Type(segments[1]));
    // A reset drops the segments and starts again at 1, unlike Q, which keeps them for the next
    // entry.
    EXPECT_EQ("ACC key segment 1 of 4:\n", Type("reset"));
    Type(segments[0]);
    Type(segments[1]);
    EXPECT_EQ("ACC key entry stopped\n", Type("Q"));

    // The next entry warns and continues where the last one stopped.
    out = Run("keyroll_mgr setACCKey");
    EXPECT_NE(std::string::npos, out.find("Partial ACC key found")) << out;
    EXPECT_NE(std::string::npos, out.find("ACC key segment 3 of 4:\n")) << out;
    Type(segments[2]);
    EXPECT_EQ("Apply ACC key? (Yes/No):\n", Type(segments[3]));
    // An answer the dialog does not know repeats the question, and the ring stays without an
    // active key.
    EXPECT_EQ("Apply ACC key? (Yes/No):\n", Type("maybe"));
    EXPECT_EQ(-1, m_manager.GetAccKeyRoll()->GetActiveIndex());
    // Cleared just before the key is applied, so the three calls counted below come from that
    // step.
    Forget();
    EXPECT_EQ("ACC key applied\n", Type("Yes"));
    // Once applied, the typed segments are gone, so the next entry would not offer to continue.
    EXPECT_FALSE(m_manager.GetKeyEntry().HasPartialKey());
    Keyring* acc = m_manager.GetAccKeyRoll();
    ASSERT_EQ(0, acc->GetActiveIndex());
    ASSERT_TRUE(acc->IsValid(0));
    EXPECT_EQ(1, acc->CountValidSlots());
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(3u, m_tx.calls.size());
    // The first byte of the derived key is not known beforehand, so just the six characters in
    // front of it are compared.
    EXPECT_EQ("acc 0 ", m_tx.calls[0].substr(0, 6));
    EXPECT_EQ(Calls({"acc id 0", "acc valid 1"}),
              std::vector<std::string>(m_tx.calls.begin() + 1, m_tx.calls.end()));

    // The key is PBKDF2-HMAC-SHA-512 over the DID's bytes and the 32 characters, salted
    // with the DID's bytes, 10000 iterations: the openssl tool derives the same.
    OpenSslTool tool;
    // Four DID bytes and 32 characters, 36 bytes in all. The literal ends at its first zero byte,
    // so a DID containing one would need a length given here.
    std::string pass = std::string("\x01\x02\x03\x04") + segments[0] + segments[1] +
                       segments[2] + segments[3];
    std::string hex;
    // Unsigned, so that a byte above 0x7f would not be sign-extended and printed with more than
    // two digits.
    for (unsigned char c : pass) {
        char two[3];
        snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    std::string derived;
    ASSERT_TRUE(tool.Run("kdf -keylen 32 -kdfopt digest:SHA512 -kdfopt hexpass:" + hex +
                             " -kdfopt hexsalt:01020304 -kdfopt iter:10000 PBKDF2",
                         &derived));
    std::string ours;
    for (uint32_t i = 0; i < 32; ++i) {
        char two[4];
        // Written the way the tool prints it: upper-case pairs separated by colons.
        snprintf(two, sizeof two, "%02X:", acc->GetKey(0)->GetData()[i]);
        ours += two;
    }
    // The tool puts no colon after the last byte.
    ours.pop_back();
    EXPECT_NE(std::string::npos, derived.find(ours)) << derived;

    // The checkpoint is written (0600) and a fresh manager loads an equal ring from it.
    WriteWaiter::Wait(m_manager.GetCheckpoint());
    struct stat info;
    ASSERT_EQ(0, stat(CheckpointFile().c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    SorvikKeyrollMgr fresh;
    // No command name this time, since keyroll_mgr belongs to the fixture's manager.
    ASSERT_TRUE(fresh.Init(nullptr, kDid));
    RecordingTx tx;
    RecordingRx rx;
    fresh.SetTransecCtrls(&tx, &rx, nullptr);
    string error;
    // A null path stands for the default checkpoint, the file just written.
    ASSERT_TRUE(fresh.LoadAccKey(nullptr, error)) << error.Text();
    // What the checkpoint carries: active index, roll time, validity and keys (the time of
    // the last change is the loading manager's own).
    Keyring* loaded = fresh.GetAccKeyRoll();
    EXPECT_EQ(acc->GetActiveIndex(), loaded->GetActiveIndex());
    EXPECT_EQ(acc->GetRollTime(), loaded->GetRollTime());
    for (int slot = 0; slot < Keyring::kSlots; ++slot) {
        EXPECT_EQ(acc->IsValid(slot), loaded->IsValid(slot)) << slot;
        EXPECT_TRUE(acc->GetKey(slot)->Equals(*loaded->GetKey(slot))) << slot;
    }
    // Loading does more than fill the ring: the key also goes to the new manager's controllers,
    // ending with validity on.
    EXPECT_EQ("acc valid 1", tx.calls.back());

    // Another DID cannot read it.
    SorvikKeyrollMgr stranger;
    ASSERT_TRUE(stranger.Init(nullptr, kDid + 1));
    // It is the same file that the manager with the right DID has just loaded, so the DID alone
    // makes the difference. The fixed 21-character start of the message is compared, not the
    // reason after it.
    EXPECT_FALSE(stranger.LoadAccKey(nullptr, error));
    EXPECT_EQ(0, strncmp("Load ACC Key failed: ", error.Text(), 21)) << error.Text();
}

TEST_F(SorvikKeyrollMgrTest, CheckpointLoadAndDumpEdges)
{
    string error;
    // A missing file counts as success but still sets the text, so callers must go by the result
    // and not by whether the text is empty.
    EXPECT_TRUE(m_manager.LoadAccKey(nullptr, error));
    EXPECT_STREQ("Load ACC Key failed: file does not exist", error.Text());

    // Without Init there is no ACC ring, and both directions must say so instead of using it.
    SorvikKeyrollMgr uninitialised;
    EXPECT_FALSE(uninitialised.LoadAccKey(nullptr, error));
    EXPECT_STREQ("ACC keyroll is not ready", error.Text());
    EXPECT_FALSE(uninitialised.DumpAccKey(error));
    EXPECT_STREQ("ACC keyroll is not ready", error.Text());

    // Loading while the flag is clear does not write the checkpoint back.
    ASSERT_TRUE(m_manager.MemoryKeyrollMgr::ApplyAcc(Command(1, {1, 2})));
    ASSERT_TRUE(m_manager.DumpAccKey(error)) << error.Text();
    WriteWaiter::Wait(m_manager.GetCheckpoint());
    std::string path = CheckpointFile();
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    // Emptied first, so that the active index 1 seen after loading must have come from the file.
    m_manager.ClearAcc();
    ASSERT_TRUE(m_manager.LoadAccKey(nullptr, error));
    EXPECT_EQ(1, m_manager.GetAccKeyRoll()->GetActiveIndex());
    EXPECT_EQ(0, m_manager.GetCheckpoint().PendingWrites());

    // A file that holds no ring.
    FILE* junk = fopen((m_root.Path() + "/etc/corvane/certs/junk").c_str(), "w");
    fputs("not a ring", junk);
    fclose(junk);
    // The path is given without the temporary root, although the file was created under it: the
    // manager puts the root in front.
    EXPECT_FALSE(m_manager.LoadAccKey("/etc/corvane/certs/junk", error));
    EXPECT_EQ(0, strncmp("Load ACC Key failed: ", error.Text(), 21)) << error.Text();
    // Needed for the console to accept loadACCkey.
    m_manager.SetAccCheckpointFlag(true);
    EXPECT_EQ("", Run("keyroll_mgr loadACCkey /etc/corvane/certs/none"));  // nothing to load
    EXPECT_NE(std::string::npos,
              Run("keyroll_mgr loadACCkey /etc/corvane/certs/junk").find("Load ACC Key failed"));
}

}  // namespace
}  // namespace Corvane
