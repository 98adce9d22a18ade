// The recovery stack managers: the recovery layer drops what cannot hold a link prefix and
// hands the rest to the own host without it; the receive chain takes only the hub's
// control-address UD frames; InitRecovery registers the recovery commands and, for the
// remote's manager, runs the FPGA load script; ChangeStack takes its burst sizes and the
// package receiver's address from the options; the hub's over-the-air reset schedules the
// reboot; the DVB-S2 mode keeps its ACM reporting.
#include "control/RecoverySorvikStackMgr.h"

#include <fstream>
#include <sstream>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "console/test/MemorySession.h"
#include "control/test/StackFixture.h"
#include "config/PVDID.h"
#include "control/test/UserLevelWalk.h"
#include "hw/fpga/RxFPGADriver.h"
#include "messages/HubBroadcastMsgs.h"
#include "messages/MssgBuf.h"
#include "oob/layer/ACMRemote.h"
#include "oob/tables/InrouteCoding.h"
#include "net/core/test/LayerFixtures.h"

namespace Corvane {
namespace {

using testing_support::SimulatedStackTest;

// Never touches the host's tunnel device: the own host is a recorder.
template <class M>
class Isolated : public M {
public:
    explicit Isolated(TimeKeeper* keeper) : M(keeper) { this->SetTunnel(nullptr); }
};

// Keeps the receive-buffer layout the manager gives its receive driver.
class LayoutRecorder : public RxFPGADriver {
public:
    void SetRxAlignment(uint32_t alignment, uint32_t header_length) override
    {
        layout = {alignment, header_length};
        RxFPGADriver::SetRxAlignment(alignment, header_length);
    }
    std::pair<uint32_t, uint32_t> layout{0, 0};
};

class RecordingRecoveryMgr : public Isolated<SatRecoverySorvikStackMgr> {
public:
    using Isolated::Isolated;
    LayoutRecorder* driver = nullptr;

protected:
    RxFPGADriver* MakeRxDriver() override { return driver = new LayoutRecorder(); }
};

class RecoveryStackTest : public SimulatedStackTest {
protected:
    void TearDown() override
    {
        EXPECT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount()) << "a buffer was not given back";
        SimulatedStackTest::TearDown();
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(RecoveryStackTest, TheRecoveryLayerDropsWhatHoldsNoMoreThanThePrefix)
{
    struct Case {
        Bytes packet;
        bool upper_takes;
        bool reaches;
        bool message;
    } cases[] = {
        {{0, 1, 8, 0}, true, false, true},
        {{0, 1, 8}, true, false, true},
        {{}, true, false, true},
        {{0, 1, 8, 0, 0x45}, true, true, false},
        {{0, 1, 8, 0, 0x45, 0}, false, true, false},  // refused above: released here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet.size());
        SatRecoverySorvikStackMgr::RecoveryLayer layer;
        Recorder host("host");
        host.accept = c.upper_takes;
        layer.SetUpper(&host);
        TakePrinted();
        EXPECT_TRUE(layer.PushUp(BufferWith(c.packet)));
        EXPECT_EQ(c.message ? "RecoveryLayer::PushUp: Dropping packet too small\n" : "",
                  TakePrinted());
        ASSERT_EQ(c.reaches ? 1u : 0u, host.seen.size());
        if (c.reaches) {
            EXPECT_EQ(Bytes(c.packet.begin() + 4, c.packet.end()), host.seen[0].data);
        }
    }
    SatRecoverySorvikStackMgr::RecoveryLayer alone;
    EXPECT_TRUE(alone.PushUp(BufferWith({0, 1, 8, 0, 0x45}))) << "no upper layer: released";
}

TEST_F(RecoveryStackTest, OnlyTheHubsControlFramesReachTheOwnHost)
{
    Isolated<RemoteRecoverySorvikStackMgr> manager(&m_keeper);
    ASSERT_TRUE(manager.InitStack(&m_options, false));
    Recorder host("host");
    manager.GetRecoveryLayer().SetUpper(&host);
    const Bytes ipv4 = {0x45, 0, 0,  28, 0, 0, 0,    0,    64,   17,   0, 0, 10, 20,
                        0,    2, 10, 20, 0, 1, 0x15, 0xB3, 0x15, 0xB3, 0, 8, 0,  0};
    Bytes frame = {0x7F, 0xFD, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x01};
    frame.insert(frame.end(), ipv4.begin(), ipv4.end());
    Bytes broadcast = frame;
    broadcast[1] = 0xFF;

    ::Protocol* bottom = manager.GetRxShim().GetUpper();
    ASSERT_EQ(&manager.GetOob(), bottom);
    bottom->PushUp(BufferWith(frame));
    bottom->PushUp(BufferWith(broadcast));
    ASSERT_EQ(1u, host.seen.size());
    EXPECT_EQ(ipv4, host.seen[0].data) << "link header, VLAN id and prefix gone";
    EXPECT_EQ(1, manager.GetOob().StatValue(OOB::RecoveryOOB::kRxPackets));
    EXPECT_EQ(1, manager.GetOob().StatValue(OOB::RecoveryOOB::kRxDropped));
    EXPECT_EQ(1, manager.GetVlanLayer().GetParams().GetInteger("mode"));
}

TEST_F(RecoveryStackTest, InitRecoveryRegistersTheRecoveryCommands)
{
    RecordingRecoveryMgr manager(&m_keeper);
    ASSERT_TRUE(manager.InitRecovery(&m_options, false, nullptr));
    // The receive driver's buffers: 16-byte alignment behind a 6-byte header.
    ASSERT_NE(nullptr, manager.driver);
    EXPECT_EQ(std::make_pair(16u, 6u), manager.driver->layout);
    struct Entry {
        const char* name;
        uint32_t mask;
        bool debug;
    } table[] = {{"tlev", 4, false},         {"eloop", 0xfffffffe, false},
                 {"dgm_pkg_rx", 4, false},   {"DID", 0xfffffffe, false},
                 {"sn", 0xfffffffe, false},  {"laninfo", 0xfffffffe, false},
                 {"fpga", 4, true},          {"remotestate", 0xeffffffe, false},
                 {"oob", 0xeffffffe, false}, {"ktun", 0xeffffffe, false}};
    for (const Entry& e : table) {
        Console::Command* command = Console::RootCommand()->FindChild(e.name);
        ASSERT_NE(nullptr, command) << e.name;
        EXPECT_EQ(e.mask, command->GetAccessMask()) << e.name;
        EXPECT_EQ(e.debug, command->IsDebugOnly()) << e.name;
    }
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("dvbs2"));
    EXPECT_EQ(&manager, manager.GetOob().GetStackMgr());
    EXPECT_TRUE(manager.GetOob().IsActive());
}

// The hub's over-the-air reset of this unit, arriving as a broadcast on the receive chain,
// schedules the reboot of the operating system.
TEST_F(RecoveryStackTest, AnOverTheAirResetFromTheHubSchedulesTheReboot)
{
    Isolated<RemoteRecoverySorvikStackMgr> manager(&m_keeper);
    ASSERT_TRUE(manager.InitStack(&m_options, false));
    uint8_t body[16];
    uint32_t size = sizeof body;
    ASSERT_TRUE(PanicMsg(GetDeviceDIDNumber()).Encode(body, &size));
    Bytes frame(6 + size, 0);
    frame[0] = 0x7F;
    frame[1] = 0xFF;
    std::copy(body, body + size, frame.begin() + 6);
    PrintLevelHook old_event = SetEventPrintLevelHook(testing_support::CapturePrintLevel);
    TakePrinted();
    manager.GetRxShim().GetUpper()->PushUp(BufferWith(frame));
    const std::string printed = TakePrinted();
    SetEventPrintLevelHook(old_event);
    EXPECT_NE(std::string::npos, printed.find("Resetting Modem (OTA Command)")) << printed;
    EXPECT_NE(std::string::npos, printed.find("Scheduling O/S Reboot")) << printed;
    manager.Shutdown();
}

// In the DVB-S2 product mode the recovery stack keeps its ACM reporting and its "dvbs2"
// command; in other modes it has neither.
TEST_F(RecoveryStackTest, TheDvbs2ModeHasItsAcmReporting)
{
    for (const char* mode : {"legacy", "dvbs2"}) {
        SCOPED_TRACE(mode);
        Console::ResetCommandTree();
        testing_support::ScriptedModem modem(mode);
        Isolated<SatRecoverySorvikStackMgr> manager(&m_keeper);
        ASSERT_TRUE(manager.InitStack(&m_options, false));
        const bool dvbs2 = std::string(mode) == "dvbs2";
        EXPECT_EQ(dvbs2, manager.GetAcm() != nullptr);
        Console::Command* command = Console::RootCommand()->FindChild("dvbs2");
        ASSERT_EQ(dvbs2, command != nullptr);
        if (dvbs2) {
            EXPECT_EQ(4u, command->GetAccessMask());
        }
    }
}

// As the user login, no write form of the recovery stack's commands runs.
TEST_F(RecoveryStackTest, UserLevelWalkRefusesEveryWriteForm)
{
    Isolated<SatRecoverySorvikStackMgr> manager(&m_keeper);
    ASSERT_TRUE(manager.InitRecovery(&m_options, false, nullptr));
    Console::MemorySession session;
    session.SetUserLevel(Console::kLevelUser);
    testing_support::ExpectUserWritesRefused([&session](const std::string& line) {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, buffer.data());
        return session.Take();
    });
}

TEST_F(RecoveryStackTest, OnlyTheRemotesManagerRunsTheFpgaLoadScript)
{
    ASSERT_EQ(0, mkdir(BoardPath("usr").c_str(), 0755));
    ASSERT_EQ(0, mkdir(BoardPath("usr/sbin").c_str(), 0755));
    std::string words = BoardPath("var/log/fpga-words");
    std::string script =
        WriteBoardFile("usr/sbin/load_fpgas_remote.sh",
                       "#!/bin/sh\nfor w in \"$@\"; do echo \"$w\"; done > " + words + "\n");
    ASSERT_EQ(0, chmod(script.c_str(), 0755));
    m_options.SetValue("OPTIONS_FILE", "product_mode", "dvbs2");
    {
        Isolated<SatRecoverySorvikStackMgr> plain(&m_keeper);
        ASSERT_TRUE(plain.InitStack(&m_options, true));
        EXPECT_NE(0, access(words.c_str(), F_OK)) << "the base preparation runs nothing";
    }
    Console::ResetCommandTree();
    {
        Isolated<RemoteRecoverySorvikStackMgr> remote(&m_keeper);
        ASSERT_TRUE(remote.InitStack(&m_options, true));
        std::string got = Read(words);
        for (char& ch : got)
            if (ch == '\n')
                ch = ' ';
        EXPECT_EQ("nomesh 0 0 0 0 ss_disable tx_ss_disable dvbs2 1 x corvane_tdma ", got);
    }

    // A load that fails stops the start of the stack.
    WriteBoardFile("usr/sbin/load_fpgas_remote.sh", "#!/bin/sh\nexit 1\n");
    Console::ResetCommandTree();
    Isolated<RemoteRecoverySorvikStackMgr> failing(&m_keeper);
    TakePrinted();
    EXPECT_FALSE(failing.InitStack(&m_options, true));
    EXPECT_NE(std::string::npos, TakePrinted().find("LoadFPGAImage fail, return\n"));
}

TEST_F(RecoveryStackTest, ChangeStackTakesTheOwnHostAddressAndTheBurstSizes)
{
    struct Case {
        const char* what;
        const char* address;  // [SAT0_1] address; null: no group
        const char* filter;
    } cases[] = {
        {"no own host", nullptr, ""},
        {"own host", "10.20.0.1", "INET;10.20.0.1;9000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Console::ResetCommandTree();
        Options options(m_options);
        options.SetValue("MODEM_PARAMETERS", "tx_fecrate", "4");
        options.SetValue("PACKAGE_RXER", "listen_address", "INET;127.0.0.1;0");
        if (c.address) {
            options.SetValue("SAT0_1", "address", c.address);
            options.SetValue("SAT0_1", "netmask", "255.255.255.0");
        }
        Isolated<RemoteRecoverySorvikStackMgr> manager(&m_keeper);
        ASSERT_TRUE(manager.InitRecovery(&options, false, nullptr));
        TakePrinted();
        ASSERT_TRUE(manager.ChangeStack(&options, &options)) << TakePrinted();
        const std::string printed = TakePrinted();
        EXPECT_STREQ(c.filter, manager.GetPackageFilterAddress().Text());
        // The receiver takes announcements that name the own host's satellite address; with
        // no such address it is not set up, and the stack stays.
        DgramPackageReceiver& receiver = manager.GetPackageReceiver();
        EXPECT_EQ(c.address != nullptr, receiver.Socket().m_fd >= 0);
        EXPECT_EQ(c.address == nullptr,
                  printed.find("failed to initialize multicast package receiver\n") !=
                      std::string::npos)
            << printed;
        if (c.address) {
            EXPECT_STREQ(c.filter, receiver.Stats().GetValue("filter_address")->GetText());
            EXPECT_EQ(long(GetDeviceDIDNumber()), receiver.Stats().GetInteger("my_DID"));
            EXPECT_EQ(long(GetDeviceDIDNumber()), long(receiver.Manager().Credential()));
        }
        EXPECT_EQ(c.address != nullptr, manager.HasOwnHost());
        EXPECT_EQ(100u, manager.GetBlockSize()) << "no modem control";
        EXPECT_EQ(100u, manager.GetOob().GetBlockSize());
        uint32_t usable = 0;
        GetInrouteBurstPayload(&options, 4, &usable, nullptr, nullptr, nullptr);
        EXPECT_EQ(usable, manager.GetOob().GetPayloadSize());
    }
    Isolated<SatRecoverySorvikStackMgr> unconfigured(&m_keeper);
    TakePrinted();
    EXPECT_FALSE(unconfigured.ChangeStack(&m_options, &m_options)) << "no receive driver";
    EXPECT_NE(std::string::npos, TakePrinted().find("Unable to reload layers (rx1)\n"));
}

}  // namespace
}  // namespace Corvane
