// Line-card diagnostics: role changes and the recorded role, the console's standby switch,
// the periodic report with its watchdogs and late-report event, and the reset message, all
// received by a real UDP socket standing in for the NMS.
#include "control/Diagnostic.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "config/PVDID.h"
#include "control/Restart.h"
#include "control/SorvikStackMgr.h"
#include "console/test/MemorySession.h"
#include "control/test/ControlFixture.h"
#include "messages/DiagnosticMsg.h"
#include "messages/RoleChangeReqMsg.h"
#include "mgmt/report/NmsReport.h"
#include "net/core/RIPLayer.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {
namespace {

using testing_support::ControlTest;

// The NMS: a UDP socket on the loopback that the event sender reports to.
class NmsPeer {
public:
    // Port 0, left by the zeroed address, lets the kernel pick a free port, so parallel runs do
    // not clash. The port is read back and handed to the process-wide NmsReport as its client.
    NmsPeer()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        // Overwrites address with the bound one; before this call sin_port is still 0 and the
        // client text would name no usable port.
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_client = "INET;127.0.0.1;" + std::to_string(ntohs(address.sin_port));
        GetNmsReport().OpenSocket();
        GetNmsReport().AddClient(m_client.c_str());
    }
    // NmsReport outlives the test, so its client and socket are dropped here; otherwise the next
    // test would start with this peer still listed.
    ~NmsPeer()
    {
        GetNmsReport().ClearClients();
        GetNmsReport().CloseSocket();
        close(m_fd);
    }
    // The diagnostic messages received, as (code, passed) lists, until none comes for 200 ms.
    std::vector<std::vector<std::pair<int, bool>>> Take()
    {
        std::vector<std::vector<std::pair<int, bool>>> messages;
        // The sender queues its datagrams for the event loop: its write steps send them.
        for (int i = 0; i < 16; ++i)
            GetNmsReport().Socket().write();
        // The wait restarts for each message, so a call costs 200 ms after the last one, and the
        // same when nothing was sent.
        pollfd p{m_fd, POLLIN, 0};
        while (poll(&p, 1, 200) == 1) {
            uint8_t data[2048];
            ssize_t n = recv(m_fd, data, sizeof data, 0);
            if (n <= 0)
                break;
            DiagnosticMsg message;
            // EXPECT rather than ASSERT: gtest's fatal checks return without a value, which a
            // function returning a vector does not allow.
            EXPECT_TRUE(message.Decode(data, uint32_t(n)));
            EXPECT_EQ(GetDeviceDIDNumber(), message.GetDevice().getDID());
            std::vector<std::pair<int, bool>> results;
            for (auto* node = message.GetResults().First(); node; node = node->Next())
                results.push_back({int(node->Value()->GetCode()), node->Value()->HasPassed()});
            messages.push_back(results);
            types.push_back(message.GetTypeText().Text());
        }
        return messages;
    }
    // Grows by one per decoded message and is not cleared by Take, so index 0 is the first message
    // this peer ever received.
    std::vector<std::string> types;

private:
    int m_fd;
    std::string m_client;
};

// Gives a fixed answer and counts how often it is asked. The counter belongs to the test, which
// can therefore read it without reaching into the center.
class CountingWatchDog : public Diagnostic::WatchDog {
public:
    CountingWatchDog(bool healthy, int* asked)
        : WatchDog("counting"), m_healthy(healthy), m_asked(asked)
    {}
    // Adds nothing to the message, so a false answer can show up only in the overall result the
    // center writes itself.
    bool Check(DiagnosticMsg*) override
    {
        ++*m_asked;
        return m_healthy;
    }

private:
    bool m_healthy;
    int* m_asked;
};

// Writes each switch into one string: Perform(true, false) adds "on ", Perform(false, true) adds
// "off+ ". One comparison then checks the number, order and flag of the calls.
class RecordingControl : public Diagnostic::Control {
public:
    explicit RecordingControl(std::string* log) : Control("recording"), m_log(log) {}
    void Perform(bool on, bool flag) override
    {
        *m_log += std::string(on ? "on" : "off") + (flag ? "+" : "") + " ";
    }

private:
    std::string* m_log;
};

// A stack manager that supplies its center, as a line card's would.
class LineCardStack : public SorvikStackMgr {
public:
    // The center is built after the SorvikStackMgr base, so the pointer it receives refers to a
    // finished base, and it is destroyed before that base.
    explicit LineCardStack(TimeKeeper* keeper) : SorvikStackMgr(keeper), center(this) {}
    // A reset reaches the center through this override, starting from a plain manager pointer.
    Diagnostic::Center* GetDiagnosticCenter() override { return &center; }
    Diagnostic::Center center;
};

class DiagnosticTest : public ControlTest {
protected:
    // The tests overwrite the process-wide device DID, so it is saved here and put back in
    // TearDown. The options file starts empty, which makes anything found in it later a write by
    // the code under test.
    void SetUp() override
    {
        ControlTest::SetUp();
        m_saved_did = GetDeviceDID();
        WriteBoardFile("etc/corvane/sorvik/sorvik.opt", "");
    }
    void TearDown() override
    {
        SetDeviceDID(m_saved_did);
        ControlTest::TearDown();
    }
    // Changes the options in memory and leaves the file alone, so a role found in the file was
    // recorded by the center.
    void SetStandby(SorvikStackMgr& manager, const char* value)
    {
        SorvikStackMgr::GetOptions(&manager, false)->SetValue("OPTIONS_FILE", "is_standby", value);
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::string OptionsFile()
    {
        std::ifstream in(BoardPath("etc/corvane/sorvik/sorvik.opt"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TimeKeeper m_keeper;
    PVDID m_saved_did;
};

TEST_F(DiagnosticTest, RoleChangesSwitchTheControlsAndRecordTheRole)
{
    // The card's role picks the DID that counts. A standby card wakes when it is the Standby_DID:
    // DID 100 with standby 100. A premier card stands down when it is the Failed_DID: DID 200 with
    // failed 200. The last row has DID 100 as failed while already standby, which matches neither
    // rule and is refused.
    struct Case {
        const char* what;
        const char* is_standby;
        uint32_t did;
        int32_t failed_did;
        int32_t standby_did;
        bool success;
        const char* recorded;  // is_standby afterwards in the file, null: not written
        const char* controls;
        const char* printed;
    } cases[] = {
        {"standby card named as standby", "1", 100, 7, 100, true, "is_standby = 0", "on ",
         "Linecard wakeup by NMS\r\n"},
        {"premier card named as failed", "0", 200, 200, 7, true, "is_standby = 1", "off ",
         "Linecard standby by NMS\r\n"},
        {"premier card not named", "0", 300, 200, 7, false, nullptr, "",
         "OnRoleChange failed, (myDID = 300, Standby_DID = 7, Failed_DID = 200\r\n"},
        {"standby card named only as failed", "1", 100, 100, 7, false, nullptr, "",
         "OnRoleChange failed, (myDID = 100, Standby_DID = 7, Failed_DID = 100\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the role recorded by the case before, or a refused case would find it and fail.
        WriteBoardFile("etc/corvane/sorvik/sorvik.opt", "");
        SetDeviceDID(PVDID(c.did));
        SorvikStackMgr manager(&m_keeper);
        SetStandby(manager, c.is_standby);
        Diagnostic::Center center(&manager);
        std::string log;
        center.AddControl(new RecordingControl(&log));
        RoleChangeReqMsg request(0, 42, c.failed_did, 0, c.standby_did);
        RoleChangeRspMsg* response = nullptr;
        // Drops earlier output, so the text compared below comes from OnRoleChange alone.
        TakePrinted();
        center.OnRoleChange(&request, &response);
        // A refusal is answered too, so the response is required in all four cases. The caller
        // owns it and deletes it at the end of the loop.
        ASSERT_NE(nullptr, response);
        EXPECT_EQ(42, response->GetLineCard());
        EXPECT_EQ(c.success, response->IsSuccess());
        EXPECT_EQ(c.printed, TakePrinted());
        EXPECT_EQ(c.controls, log);
        if (c.recorded) {
            EXPECT_NE(std::string::npos, OptionsFile().find(c.recorded)) << OptionsFile();
            // The role in memory must agree with the one in the file: "is_standby = 1" goes with
            // IsStandby() true.
            EXPECT_EQ(std::string(c.recorded) == "is_standby = 1", center.IsStandby());
        } else {
            EXPECT_EQ("", OptionsFile());
        }
        delete response;
    }
}

TEST_F(DiagnosticTest, TheConsoleSwitchChangesOnlyWhatDiffers)
{
    SorvikStackMgr manager(&m_keeper);
    Diagnostic::Center center(&manager);
    std::string log;
    center.AddControl(new RecordingControl(&log));
    Console::MemorySession session;
    // The words are taken by value because argv points into their buffers and the command takes
    // writable char pointers; they stay alive until the call returns.
    auto run = [&](std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        Diagnostic::Center::StandbyCommand(&center, &session, int(argv.size()), argv.data());
        return session.Take();
    };
    SetStandby(manager, "1");
    EXPECT_EQ("", run({"standby", "on"}));
    EXPECT_EQ("", log) << "already standby: nothing changes";
    EXPECT_EQ("Linecard wakeup by console command\r\n", run({"standby", "off"}));
    EXPECT_EQ("", run({"standby", "off"}));
    EXPECT_EQ("Linecard standby by console command\r\n", run({"standby", "on"}));
    // Four valid commands, two switches: the first "on" and the second "off" asked for the role
    // the card already had.
    EXPECT_EQ("on off ", log);
    EXPECT_EQ("Usage: standby on|off\r\n", run({"standby"}));
    EXPECT_EQ("Usage: standby on|off\r\n", run({"standby", "maybe"}));
    // PerformOn/Off switch with the flag and leave the role alone.
    center.PerformOn();
    center.PerformOff();
    EXPECT_EQ("on off on+ off+ ", log);
    // The last console command left the card standby, and PerformOn did not change that even
    // though it switched the controls on.
    EXPECT_TRUE(center.IsStandby());

    // RIP follows the card: standby while off.
    RIP::Layer::ResetStandby();
    Diagnostic::RipControl rip_control(nullptr);
    rip_control.Perform(false, false);  // no layer: nothing
    Diagnostic::RipControl rip(&manager.GetRip());
    rip.Perform(false, false);
    EXPECT_TRUE(RIP::Layer::IsStandby());
    rip.Perform(true, false);
    EXPECT_FALSE(RIP::Layer::IsStandby());
    // The standby flag is static and shared by all layers, so it is reset before other tests see
    // it.
    RIP::Layer::ResetStandby();
}

TEST_F(DiagnosticTest, PeriodicReportsAskTheWatchdogsOfAPremierCard)
{
    NmsPeer nms;
    SorvikStackMgr manager(&m_keeper);
    Options* options = SorvikStackMgr::GetOptions(&manager, false);
    options->SetValue("OPTIONS_FILE", "modem_type", "Hub_Standby");
    options->SetValue("NMS", "diagnostic_sec", "2");
    options->SetValue("NMS", "diagnostic_report_threshold", "5000");
    Diagnostic::Center center(&manager);
    int asked = 0;
    center.AddWatchDog(new CountingWatchDog(true, &asked));
    // Kept in a variable so that the same pointer can be added twice. Listed twice, it would bring
    // the count after one report to 3 instead of 2.
    CountingWatchDog* failing = new CountingWatchDog(false, &asked);
    center.AddWatchDog(failing);
    center.AddWatchDog(failing);  // listed once
    ASSERT_TRUE(center.Reload(options));
    EXPECT_TRUE(center.IsActive());
    EXPECT_STREQ("Hub_Standby", center.GetTypeText().Text());

    center.OnTimeout(1000);
    EXPECT_EQ(2, asked);
    auto received = nms.Take();
    ASSERT_EQ(1u, received.size());
    // Code 0 carries the overall result: one of the two watchdogs failed, so it is false, while
    // the other two results pass on their own.
    EXPECT_EQ((std::vector<std::pair<int, bool>>{{0, false}, {4, true}, {5, true}}), received[0]);
    EXPECT_EQ("Hub_Standby", nms.types[0]);

    // A gap of 6000 ms is above the threshold: the event, and the report still goes.
    TakePrinted();
    // Making the card standby now also shows that the failing watchdog no longer counts: code 0
    // turns true in the next report.
    SetStandby(manager, "1");
    center.OnTimeout(7000);
    EXPECT_NE(std::string::npos, TakePrinted().find("Detect 6000 msec diff sending diag msg\n"));
    EXPECT_EQ(2, asked) << "a standby card asks no watchdog";
    received = nms.Take();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ((std::vector<std::pair<int, bool>>{{0, true}, {4, true}, {5, true}}), received[0]);
    // Exactly the threshold is not late.
    center.OnTimeout(12000);
    // 12000 - 7000 = 5000 equals the threshold, and only a larger gap raises the event.
    EXPECT_EQ(std::string::npos, TakePrinted().find("Detect"));
    nms.Take();
}

TEST_F(DiagnosticTest, TheResetMessageGoesFiveTimesAndEndsTheReports)
{
    NmsPeer nms;
    LineCardStack stack(&m_keeper);
    ASSERT_TRUE(stack.center.Reload(SorvikStackMgr::GetOptions(&stack, false)));
    EXPECT_EQ(1000u, stack.center.m_duration) << "without an NMS group a report a second";
    TakePrinted();
    // Finds the center through the stack's GetDiagnosticCenter, which is why this test needs
    // LineCardStack.
    ServiceLevelReset(&stack);
    EXPECT_NE(std::string::npos,
              TakePrinted().find("\r\nSending diagnostic reset message ...\r\n"));
    auto received = nms.Take();
    ASSERT_EQ(5u, received.size());
    for (const auto& results : received)
        EXPECT_EQ((std::vector<std::pair<int, bool>>{{1, true}}), results);
    EXPECT_FALSE(stack.center.IsActive()) << "no periodic report follows";

    // "diagnostic fail" sends one failed overall status; a level joins the trace set.
    Console::MemorySession session;
    // Arrays, not literals, because argv holds pointers to writable char.
    char name[] = "diagnostic", fail[] = "fail", level[] = "7", other[] = "x";
    char* argv[] = {name, fail};
    Diagnostic::Center::DiagnosticCommand(&stack.center, &session, 2, argv);
    // Position 0 means the output begins with this text; the DID after it is left open.
    EXPECT_EQ(0u, session.Take().find("Force to send diagnostic fail message to NMS (DID ="));
    received = nms.Take();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ((std::vector<std::pair<int, bool>>{{0, false}}), received[0]);
    argv[1] = level;
    Diagnostic::Center::DiagnosticCommand(&stack.center, &session, 2, argv);
    EXPECT_NE(nullptr, stack.center.GetTrace().FindMember(&session));
    argv[1] = other;
    Diagnostic::Center::DiagnosticCommand(&stack.center, &session, 2, argv);
    // Covers the last two calls: neither the level nor the unknown word prints anything.
    EXPECT_EQ("", session.Take());
    // The trace set holds a pointer to the session, which is destroyed before the stack, so it is
    // emptied first.
    stack.center.GetTrace().Clear();

    // The terminal's own stacks have no center: a reset sends nothing.
    SorvikStackMgr plain(&m_keeper);
    OSLevelReset(&plain, false);
    EXPECT_TRUE(nms.Take().empty());
}

// The center's commands reach into it: they leave the tree with it.
TEST_F(DiagnosticTest, TheCommandsGoWithTheCenter)
{
    SorvikStackMgr manager(&m_keeper);
    Console::MemorySession session;
    session.SetUserLevel(Console::kLevelAdmin);
    // Execute takes a writable buffer, so the line is passed by value and each call works on its
    // own copy.
    auto run = [&](std::string line) {
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &line[0]);
        return session.Take();
    };
    {
        Diagnostic::Center center(&manager);
        center.RegisterCommands();
        center.RegisterCommands();  // once each, however often
        EXPECT_EQ("Usage: standby on|off\r\n", run("standby"));
    }
    // The error names just the first word: "standby off" gives 'standby'. For a single word find
    // returns npos and substr keeps it whole.
    for (const char* line : {"standby", "standby off", "diagnostic", "diagnostic stats"})
        EXPECT_EQ("Unknown Command: '" + std::string(line).substr(0, std::string(line).find(' ')) +
                      "'\n",
                  run(line))
            << line;
}

}  // namespace
}  // namespace Corvane
