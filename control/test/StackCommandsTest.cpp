// The stack's console commands as Init registers them: the table of names, levels, help texts
// and debug flags; the identity lines; the board programs they run; the developer commands'
// lookups through the registry of live layers; "date" in and out of debug mode; "uptime"'s
// formats.
#include "control/StackCommands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/ExtrasOptions.h"
#include "config/Options.h"
#include "config/PVDID.h"
#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "control/SorvikStackMgr.h"
#include "control/TimeOfDay.h"
#include "control/test/ControlFixture.h"
#include "crypto/core/FipsMode.h"
#include "runtime/Activity.h"
#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {
namespace {

using Console::MemorySession;
using testing_support::ControlTest;

// Runs console commands against a live manager built on a board tree in the file system. SetUp
// writes the files and programs before Init and ChangeStack; the tests then send lines through
// Run, which goes to the process-wide root command, and read either the session's output or the
// log of started programs. The device identity and the root command outlive a test, so TearDown
// puts the identity back and destroys the manager.
class StackCommandsTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // The device identity is process-wide, so the old one is kept for TearDown to restore.
        m_saved_did = GetDeviceDID();
        SetDeviceDID(PVDID(GetSerialNumber(), GetModelNumber()));
        WriteBoardFile("etc/corvane/sorvik/sorvik.opt", "");
        // The value 7 is read back by TheExtrasFileIsLoadedIntoTheProcessWideExtras.
        WriteBoardFile("etc/corvane/sorvik/sorvik_extras.opt", "[MOBILE]\nt18_marker = 7\n");
        // mkdir makes no parents and fails on a directory that exists, so "pkg" has to come before
        // "pkg/board-bsp", and "usr" before "usr/sbin" in the loop below.
        ASSERT_EQ(0, mkdir(BoardPath("pkg").c_str(), 0755));
        ASSERT_EQ(0, mkdir(BoardPath("pkg/board-bsp").c_str(), 0755));
        WriteBoardFile("pkg/board-bsp/version", "bsp 2.6.1\n");
        WriteBoardFile("pkg/pkgList", "board-bsp\n");
        for (const char* dir : {"bin", "usr", "usr/sbin"})
            ASSERT_EQ(0, mkdir(BoardPath(dir).c_str(), 0755));
        // A board program that prints its words.
        for (const char* program : {"bin/ps", "bin/netstat", "usr/sbin/peek"}) {
            // The script echoes its own base name and its arguments, so one line of output shows
            // both which program a command started and the words it passed: "ps -ef" answers "ps
            // -ef".
            std::string path =
                WriteBoardFile(program, "#!/bin/sh\necho \"$(basename \"$0\") $*\"\n");
            // Without the execute bit the commands could not start the script.
            ASSERT_EQ(0, chmod(path.c_str(), 0755));
        }
        m_options.SetValue("ETH0", "address", "192.168.0.1");
        m_options.SetValue("ETH0", "netmask", "255.255.255.0");
        // Port 0 lets the kernel choose a free port, so the stack can come up whatever else is
        // bound on the machine.
        m_options.SetValue("UDP_MNC", "listen_sockaddr", "INET;127.0.0.1;0");
        // A failed ASSERT here skips the test body, but TearDown still runs.
        ASSERT_TRUE(m_manager->Init(&m_options));
        ASSERT_TRUE(m_manager->ChangeStack(&m_options, &m_options));
        // Admin is the starting level; tests that need less lower it on the session, and Run picks
        // the new level up with its next line.
        m_session.SetUserLevel(Console::kLevelAdmin);
        TakePrinted();
    }
    void TearDown() override
    {
        // Null when the test has already destroyed the manager itself, as
        // TheCommandsGoWithTheManager and ARunningCommandEndsWithItsManager do.
        if (m_manager)
            m_manager->Shutdown();
        m_manager.reset();  // its commands go with it, before the tree is emptied
        SetDeviceDID(m_saved_did);
        ControlTest::TearDown();
    }
    // Executes one line at the session's current level and returns what the session collected,
    // leaving it empty for the next call. Output that arrives later, from a program still running
    // on the loop, is not in the result.
    std::string Run(const std::string& line)
    {
        // Execute is handed a writable, null-terminated buffer, so the line is copied rather than
        // passed from the const string.
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        Console::RootCommand()->Execute(m_session.GetUserLevel(), &m_session, buffer.data());
        return m_session.Take();
    }
    // Returns the whole log of program calls so far. It grows during a test, so callers compare it
    // with an earlier copy or search for words used once. If no log exists yet the result is
    // empty.
    std::string Calls()
    {
        std::ifstream in(BoardPath("var/log/sim-calls.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    PVDID m_saved_did;
    TimeKeeper m_keeper;
    Options m_options;
    // Declared after m_keeper because it is constructed with that address, and members are
    // initialised in order of declaration.
    std::unique_ptr<SorvikStackMgr> m_manager = std::make_unique<SorvikStackMgr>(&m_keeper);
    MemorySession m_session;
};

TEST_F(StackCommandsTest, TheTableOfCommands)
{
    const char* debug = "-- DEBUG MODE ONLY -- ";
    // The mask and the debug flag are checked separately, since neither follows from the other:
    // "pasoc" and "passwd" share mask 4, but just the first is limited to debug mode. The help is
    // given without the debug prefix.
    struct Entry {
        const char* name;
        uint32_t mask;
        bool debug;
        const char* help;
    } table[] = {
        {"cpu", 0xeffffffe, false, "Show CPU utilization percentage"},
        {"DID", 0x10000004, false, "Show modem identification number"},
        {"eepromsn", 0xfffffffe, false, "Show modem serial number as written in eeprom"},
        {"ps", 0x10000004, true, "Show the output of the ps command"},
        {"pasoc", 4, true, "command for the packet socket layer"},
        {"eth", 0xfffffffe, false, "Show the output of ifconfig command"},
        {"netstat", 0xfffffffe, false, "Show the output of a netstat command"},
        {"peek", 4, true, "raw memory read - can be dangerous"},
        {"poke", 4, true, "raw memory write - can be dangerous"},
        {"passwd", 4, false, "Change password"},
        {"ping", 0xeffffffe, false, "Ping Utility"},
        {"uptime", 0xeffffffe, false, "System and application uptime"},
        {"timer", 4, true, "Timer control"},
        {"pcmd", 4, false, "Periodic Console Command"},
        {"ip", 0xeffffffe, false, "Router control"},
        {"igmp", 0xeffffffe, false, "Multicast control"},
        {"arp", 0xeffffffe, false, "ARP control"},
        {"reset", 4, false, "Reset machine or restart service"},  // raised: operating state
        {"service", 4, false, "Service start/stop command"},
        {"dgm_pkg_rx", 4, false, "Datagram Package Download Receiver control"},
        {"hookstatus", 4, true, "Protocol Hookup status"},
        {"mux", 4, true, "MUX Table Dump"},
        {"nmsr", 0x10000004, true, "Debug NMS Reporting object (event message sender)"},
        {"transec", 4, false, "TRANSEC related FPGA registers stats"},
        {"zeroize", 4, false, "zeroize FIPS components"},
        {"tls", 0xeffffffe, false, "tls control"},
        {"ENTER_ERROR_STATE", 4, true, "enter Error state"},
        {"traceroute", 0xeffffffe, false, "Print route packets take through network"},
        {"ifconfig", 0xeffffffe, false, "network interface configuration"},
        {"date", 0xeffffffe, false, "get the down stream time information"},
        {"options", 0xeffffffe, false, "Options file manipulation"},
        {"extras", 4, true, "Extras option file manipulation"},
        {"versions_report", 0xeffffffe, false, "Full operating environment report"},
        {"packages", 0xeffffffe, false,
         "Show list of installed software packages and their versions"},
    };
    for (const Entry& e : table) {
        SCOPED_TRACE(e.name);
        Console::Command* command = Console::RootCommand()->FindChild(e.name);
        // ASSERT, because the next lines dereference the pointer.
        ASSERT_NE(nullptr, command);
        EXPECT_EQ(e.mask, command->GetAccessMask());
        EXPECT_EQ(e.debug, command->IsDebugOnly());
        // For a debug command the prefix is part of the registered help: "ps" gives "-- DEBUG MODE
        // ONLY -- Show the output of the ps command".
        EXPECT_EQ(std::string(e.debug ? debug : "") + e.help, command->GetHelp());
    }
}

// The manager's commands go with it: after it is destroyed every one of them, bare and with
// "stats", is an unknown command and nothing of the manager runs.
TEST_F(StackCommandsTest, TheCommandsGoWithTheManager)
{
    // The names are copied into strings, because the commands that own them are gone by the time
    // they are used.
    std::vector<std::string> names;
    // "x509" reaches the process-wide CA handler and stays.
    for (Console::Command* child : Console::RootCommand()->Children())
        if (strcmp(child->GetName(), "x509") != 0)
            names.push_back(child->GetName());
    // With no names the loop at the end would pass without checking anything.
    ASSERT_FALSE(names.empty());
    m_manager->Shutdown();
    m_manager.reset();
    for (Console::Command* child : Console::RootCommand()->Children())
        EXPECT_STREQ("x509", child->GetName());
    for (const std::string& name : names)
        for (const std::string& line : {name, name + " stats"}) {
            SCOPED_TRACE(line);
            // The answer quotes the first word alone: "cpu stats" reports 'cpu'.
            EXPECT_EQ("Unknown Command: '" + name + "'\n", Run(line));
        }
}

// Init loads the extras file into the process-wide extras options, which the "extras"
// command edits and the mobility components (the manual location) read and write.
TEST_F(StackCommandsTest, TheExtrasFileIsLoadedIntoTheProcessWideExtras)
{
    int marker = 0;
    // The fallback is 0, so a file that was not loaded cannot pass for the 7 that SetUp wrote.
    GetOptionInt(ExtrasOptions().GetGroup("MOBILE"), "t18_marker", &marker, 0);
    EXPECT_EQ(7, marker);
    // Compares addresses: the command must edit the shared object itself, not a copy with equal
    // contents.
    EXPECT_EQ(&ExtrasOptions(), m_manager->GetExtrasControl().m_options);
}

TEST_F(StackCommandsTest, IdentityProgramsAndUsages)
{
    PVDID did = GetDeviceDID();
    char expected[256];
    // The serial number is spelled out in both bases (0xA112 is 41234) and padded to the same
    // eight columns as the numbers above it.
    snprintf(expected, sizeof expected,
             "DID:   %8d   (0x%X)\nModel: %8s   (%d)\nSN:       41234   (0xA112)\n",
             int(did.getDID()), did.getDID(), did.getModelName().Text(), int(did.getModel()));
    EXPECT_EQ(expected, Run("DID"));
    int eeprom = GetHardwareSerialNumber();
    snprintf(expected, sizeof expected, "SN:    %8d   (0x%X)\n", eeprom, unsigned(eeprom));
    EXPECT_EQ(expected, Run("eepromsn"));
    // The TRANSEC registers come from the modem control, which this stack has not.
    EXPECT_EQ("No modem control\n", Run("transec"));

    // "ps" and "peek" run in debug mode alone, as do "hookstatus" and "mux" in the usage table, so
    // the mode stays on for the rest of the test. The Take below drops whatever the switch
    // printed.
    m_session.StartDebugMode();
    m_session.Take();
    // The board's programs under the root, with the command's own words.
    EXPECT_EQ("ps -ef\n", Run("ps -ef"));
    // A bare "netstat" is started with -n added, while "ps" and "peek" pass on the words as typed.
    EXPECT_EQ("netstat -n\n", Run("netstat"));
    EXPECT_EQ("peek 0x100 4\n", Run("peek 0x100 4"));

    // Lines that must be refused. For ping these are three octets, an octet above 255 and a second
    // address; a bare "reset" is refused too, so a restart has to be named.
    struct Usage {
        const char* line;
        const char* answer;
    } usages[] = {
        {"ping 1.2.3", "Usage: ping <address>\n"},
        {"ping 10.5.0.300", "Usage: ping <address>\n"},
        {"ping 10.5.0.2 10.5.0.3", "Usage: ping <address>\n"},
        {"reset now", "usage:\nreset [board|application]\n"},
        {"reset", "usage:\nreset [board|application]\n"},
        {"eth all", "Usage: eth\n"},
        {"uptime now", "Usage: uptime\n"},
        {"packages --all", "Usage: packages [--raw]\n"},
        {"service sshd", "usage: service name action\n"},
        {"hookstatus nowhere", "Usage: hookstatus [protocol*] | interface\n"},
        {"mux 0x1 dump", "Usage: mux <multiplexer*> stats|params|dump\n"},
    };
    for (const Usage& u : usages) {
        SCOPED_TRACE(u.line);
        // Position 0 means the output starts with the usage; text after it is left open.
        EXPECT_EQ(0u, Run(u.line).find(u.answer));
    }

    std::string report = Run("versions_report");
    // The blank line at the end comes from the version file's own newline followed by one more
    // from the report.
    EXPECT_NE(std::string::npos, report.find("~~~~~~~~\nBSP version text:\nbsp 2.6.1\n\n"));
    EXPECT_NE(std::string::npos, report.find("Board EEProm Information:\nDID:   "));
    EXPECT_NE(std::string::npos, report.find("IMAGE                           VERSION\n"));
    EXPECT_NE(std::string::npos, Run("packages").find("board-bsp"));
}

// Below admin ifconfig only shows and traceroute takes a host and nothing else: the refused
// forms never start the program.
TEST_F(StackCommandsTest, IfconfigAndTracerouteBelowAdmin)
{
    // A null call means the line must be refused. The limit on ifconfig depends on the level, as
    // "mtu" is refused to a user and runs for admin, but traceroute refuses options even to admin.
    struct Case {
        uint32_t level;
        const char* line;
        const char* answer;  // the start of the output; "" when the program runs
        const char* call;    // the program's words when it runs, or null
    } cases[] = {
        {Console::kLevelUser, "ifconfig ixp1 down", "ifconfig is read only\n", nullptr},
        {Console::kLevelUser, "ifconfig ixp1 10.9.9.9 netmask 255.0.0.0", "ifconfig is read only\n",
         nullptr},
        {Console::kLevelUser, "ifconfig lo mtu 100", "ifconfig is read only\n", nullptr},
        {Console::kLevelUser, "ifconfig --help", "ifconfig is read only\n", nullptr},
        {Console::kLevelUser, "ifconfig ixp1", "", "ifconfig ixp1\n"},
        {Console::kLevelAdmin, "ifconfig lo mtu 1500", "", "ifconfig lo mtu 1500\n"},
        {Console::kLevelUser, "traceroute -i eth0 10.0.0.1", "Usage: traceroute <host>\n", nullptr},
        {Console::kLevelAdmin, "traceroute -f /etc/shadow", "Usage: traceroute <host>\n", nullptr},
        {Console::kLevelUser, "traceroute 10.0.0.1 60", "Usage: traceroute <host>\n", nullptr},
        {Console::kLevelUser, "traceroute hub.example", "", "traceroute hub.example\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_session.SetUserLevel(c.level);
        // Earlier cases may have logged calls already, so a refusal is proved by the log staying
        // the same, not by it being empty.
        std::string before = Calls();
        std::string out = Run(c.line);
        // An empty answer is found at position 0 of any output, so comparing it would show
        // nothing.
        if (*c.answer) {
            EXPECT_EQ(0u, out.find(c.answer)) << out;
        }
        if (!c.call) {
            EXPECT_EQ(before, Calls());
            continue;
        }
        // The program starts (its output comes later, on the loop).
        EXPECT_EQ(std::string::npos, out.find("read only")) << out;
        EXPECT_EQ(std::string::npos, out.find("Usage")) << out;
    }
}

// Counts loop passes and stops the loop after a few.
struct LoopPasses {
    bool Pass()
    {
        // Calls 1 to 19 return false and the activity runs again; call 20 stops the loop and
        // returns true.
        if (++count < 20)
            return false;
        MainEventLoop()->m_stop = 1;
        return true;
    }
    int count = 0;
};

TEST_F(StackCommandsTest, ARunningCommandEndsWithItsManager)
{
    // A traceroute that writes its process id and runs on.
    mkdir(BoardPath("usr/bin").c_str(), 0755);
    const std::string pid_file = BoardPath("traceroute.pid");
    // The id is written to a second file and renamed, so the polling loop below cannot read a
    // half-written one. exec keeps the process id, which makes the recorded id that of the sleep,
    // and "hop" puts output in the pipe before the manager goes.
    const std::string path = WriteBoardFile(
        "usr/bin/traceroute", "#!/bin/sh\necho $$ > " + pid_file + ".new; mv " + pid_file +
                                  ".new " + pid_file + "; echo hop; exec sleep 10\n");
    ASSERT_EQ(0, chmod(path.c_str(), 0755));
    Run("traceroute hub.example");
    ASSERT_EQ(1u, m_manager->GetRunningCommands().Count());
    pid_t pid = 0;
    // Waits up to 1000 times 10 ms, about 10 s, for the script to write its id; pid stays at 0
    // until a number can be read.
    for (int i = 0; i < 1000 && pid <= 0; ++i) {
        std::ifstream in(pid_file);
        if (!(in >> pid))
            usleep(10000);
    }
    ASSERT_GT(pid, 0);

    // A failed reload goes into recovery in the same process: the manager goes first.
    m_manager->Shutdown();
    m_manager.reset();
    // waitpid would return 0 for a child still running and the id for one that ended but was not
    // reaped. Just -1 with ECHILD shows that both steps are done, and errno has to be read before
    // another call can change it.
    EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG)) << "the child is killed and reaped";
    EXPECT_EQ(ECHILD, errno);
    MainEventLoop()->Show(m_session);
    EXPECT_EQ(std::string::npos, m_session.Take().find("CmdStatusCollector"))
        << "the pipe left the loop";

    // The loop runs on: nothing of the command reaches the freed manager or the session.
    LoopPasses passes;
    // Declared after passes, which its callback points to, and alive until Run has returned.
    ActivityHold activity(MakeCallback(&passes, &LoopPasses::Pass), string("passes", false));
    MainEventLoop()->AddActivity(&activity);
    MainEventLoop()->Run();
    // The loop is process-wide; left set, the flag would still be there for the next test that
    // runs it.
    MainEventLoop()->m_stop = 0;
    EXPECT_EQ(20, passes.count);
    EXPECT_EQ("", m_session.Take());
}

TEST_F(StackCommandsTest, DeveloperCommandsNameLiveLayersOnly)
{
    m_session.StartDebugMode();
    m_session.Take();
    std::string chain = Run("hookstatus eth0");
    // Addresses differ from run to run, so the checks match the names and arrows around them:
    // eth0(0x...)=>MUX-IP(0x...)=>MAC-Layer(0x...).
    EXPECT_EQ(0u, chain.find("eth0(0x"));
    EXPECT_NE(std::string::npos, chain.find(")=>MUX-IP(0x"));
    EXPECT_NE(std::string::npos, chain.find(")=>MAC-Layer(0x"));

    char address[32];
    // The commands accept a layer's address as text, so it is printed here with %p in the form a
    // developer would copy from a chain.
    snprintf(address, sizeof address, "%p",
             static_cast<void*>(&m_manager->GetEthernetColumn().mac_mux));
    EXPECT_EQ(0u, Run(std::string("mux ") + address + " dump").find("Default up ["));
    EXPECT_EQ(0u, Run(std::string("hookstatus ") + address).find("MUX-MAC(0x"));
    // A live layer that is no multiplexer, and an address where no layer lives.
    snprintf(address, sizeof address, "%p",
             static_cast<void*>(&m_manager->GetEthernetColumn().arp));
    EXPECT_EQ(0u, Run(std::string("mux ") + address + " dump").find("Usage: mux"));
    // The manager is a live object but not a layer, so a valid address alone is not enough for the
    // lookup.
    snprintf(address, sizeof address, "%p", static_cast<void*>(m_manager.get()));
    EXPECT_EQ(0u, Run(std::string("hookstatus ") + address).find("Usage: hookstatus"));

    // The same "mux 0x1 dump" got the usage text in IdentityProgramsAndUsages, so the FIPS refusal
    // comes before the address is judged.
    SetFipsMode(true);
    EXPECT_EQ("this command is not available in FIPS mode", Run("hookstatus eth0"));
    EXPECT_EQ("this command is not available in FIPS mode", Run("mux 0x1 dump"));
    // The mode is process-wide and must be off again for later tests; the checks above are
    // EXPECTs, so a failure still reaches this line.
    SetFipsMode(false);
}

TEST_F(StackCommandsTest, DateShowsAndInDebugModeSetsTheTimeService)
{
    std::string shown = Run("date");
    EXPECT_EQ(0u, shown.find("current date: "));
    EXPECT_NE(std::string::npos, shown.find("most recently received timestamp: 0, "));
    EXPECT_NE(std::string::npos,
              shown.find("update heartbeat: Yes\ntime service option: immediately\n"));
    // Outside debug mode even admin cannot pass a time, and the short usage does not mention that
    // one could be set.
    EXPECT_EQ("usage: date\n   No arguments permitted", Run("date 1400000000"));

    m_session.StartDebugMode();
    m_session.Take();
    const std::string long_usage = "usage: date\n   unix time   \t\tset the time using unix time\n";
    // Two words, zero, a word that is no option and a number with a letter behind it are all
    // refused; "12x" is not taken as 12.
    EXPECT_EQ(0u, Run("date 1 2").find(long_usage));
    EXPECT_EQ(0u, Run("date 0").find(long_usage));
    EXPECT_EQ(0u, Run("date help").find(long_usage));
    EXPECT_EQ(0u, Run("date 12x").find(long_usage));
    EXPECT_EQ("", Run("date gradually"));
    EXPECT_EQ(2u, m_manager->GetTimeOfDay()->GetOption());
    EXPECT_EQ("", Run("date disable"));
    EXPECT_EQ(0u, m_manager->GetTimeOfDay()->GetOption());
    // The service option is 0 at this point, after "date disable", and a time given by hand is
    // still set.
    EXPECT_EQ(0u, Run("date 1400000000").find("current date: "));
    EXPECT_NE(std::string::npos, Calls().find("settimeofday 1400000000\n"));
    EXPECT_TRUE(m_manager->IsRootTimerArmed());

    // Below admin the clock stays as it is.
    m_session.SetUserLevel(8);
    // Debug mode is still on, so it is the level that refuses here. The time differs by one second
    // from the accepted one, so the search of the log cannot find the earlier call.
    EXPECT_EQ(0u, Run("date 1400000001").find(long_usage));
    EXPECT_EQ(std::string::npos, Calls().find("settimeofday 1400000001"));
}

TEST(UptimeFormat, TheFirstFormThatFits)
{
    // Jiffies count hundredths of a second: 12345 is 123.45 s, or 2 mins 3.45 secs, and 8640000 is
    // one day. Adding 366101 gives 3661.01 s more, which is 1 hrs 1 mins 1.01 secs. Leading units
    // that are zero are left out down to minutes, but zeros after a larger unit stay, as in "1
    // days 0 hrs 0 mins".
    struct Case {
        unsigned long long jiffies;
        const char* text;
    } cases[] = {
        {0, "System Uptime: 0 mins 0.00 secs\n"},
        {12345, "System Uptime: 2 mins 3.45 secs\n"},
        {360000, "System Uptime: 1 hrs 0 mins 0.00 secs\n"},
        {8640000 + 366101, "System Uptime: 1 days 1 hrs 1 mins 1.01 secs\n"},
        {8640000, "System Uptime: 1 days 0 hrs 0 mins 0.00 secs\n"},
    };
    for (const Case& c : cases) {
        char out[128];
        FormatUptime(out, sizeof out, "System", c.jiffies);
        EXPECT_STREQ(c.text, out) << c.jiffies;
    }
}

}  // namespace
}  // namespace Corvane
