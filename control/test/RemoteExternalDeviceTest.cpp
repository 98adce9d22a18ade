// External_Device::RemoteExternalDevice: the echo requests on the wire, the ping cycles and
// the reports the NMS receives, driven through the real ICMP layer.
#include "control/RemoteExternalDevice.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/Options.h"
#include "config/PVDID.h"
#include "control/test/TestLoop.h"
#include "messages/MssgBuf.h"
#include "messages/RemoteExternalDeviceRsp.h"
#include "mgmt/report/NmsReport.h"
#include "net/core/ICMPLayer.h"
#include "net/core/Protocol.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

namespace Corvane {
namespace {

using External_Device::RemoteExternalDevice;

// The router's interface layer: keeps what it is given (or refuses it).
class Wire : public ::Protocol {
public:
    Wire() : ::Protocol(string("wire", false)) {}
    ~Wire() override { Clear(); }
    bool PushDown(MssgBuf* buf) override
    {
        if (refuse)
            return false;
        sent.push_back(buf);
        return true;
    }
    void Clear()
    {
        for (MssgBuf* buf : sent)
            MssgBuf::Release(buf, "wire");
        sent.clear();
    }
    // The sequence numbers of the requests sent so far.
    std::vector<uint32_t> Sequences() const
    {
        std::vector<uint32_t> out;
        for (MssgBuf* buf : sent)
            out.push_back(LoadBe16(buf->Data() + 4 + 26));
        return out;
    }
    std::vector<MssgBuf*> sent;
    bool refuse = false;
};

// The NMS: a loopback UDP socket that the report sender sends to.
class NmsPeer {
public:
    NmsPeer()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_client = "INET;127.0.0.1;" + std::to_string(ntohs(address.sin_port));
        GetNmsReport().OpenSocket();
        GetNmsReport().AddClient(m_client.c_str());
    }
    ~NmsPeer()
    {
        GetNmsReport().ClearClients();
        GetNmsReport().CloseSocket();
        close(m_fd);
    }
    // The host status of every report received since the last call.
    std::vector<uint32_t> Take()
    {
        for (int i = 0; i < 16; ++i)
            GetNmsReport().Socket().write();
        std::vector<uint32_t> statuses;
        pollfd p{m_fd, POLLIN, 0};
        while (poll(&p, 1, 0) == 1) {
            uint8_t data[256];
            ssize_t n = recv(m_fd, data, sizeof data, 0);
            if (n <= 0)
                break;
            Corvane::RemoteExternalDeviceRsp report(data, uint32_t(n));
            EXPECT_EQ(report.GetType(), 126);
            EXPECT_EQ(report.GetMessageId(), 126u);
            EXPECT_EQ(report.GetDeviceId(), GetDeviceDIDNumber());
            statuses.push_back(report.GetHostStatus());
        }
        return statuses;
    }

private:
    int m_fd;
    std::string m_client;
};

class TimerHost : public Timer::Manager {
public:
    TimerHost() : Manager("host", 0) {}
    bool Reschedule() override { return true; }
};

Options MakeOptions(const std::string& text)
{
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), true)) << options.GetError();
    return options;
}

const char kTwoHosts[] =
    "[ETH0_1]\naddress = 192.168.0.1\n"
    "[EXTERNAL_DEVICES]\nhost_0 = 192.168.0.10\nhost_5 = 192.168.0.15\n";

class ExternalDeviceTest : public ::testing::Test {
protected:
    ExternalDeviceTest() : m_free_before(FreeAfterFirstUse()) { device.SetTimerManager(&host); }
    ~ExternalDeviceTest() override
    {
        wire.Clear();
        EXPECT_EQ(MssgBuf::FreeCount(), m_free_before) << "buffers kept or lost";
    }

    void Load(const std::string& text)
    {
        Options options = MakeOptions(text);
        ASSERT_TRUE(device.Reload(&options));
    }
    // The hosts in the given slots answer the requests on the wire through the ICMP layer;
    // the wire is emptied.
    void Answer(std::vector<int> slots)
    {
        for (MssgBuf* request : wire.sent) {
            uint8_t* ip = request->Data() + 4;
            const int slot = int(LoadBe16(ip + 26)) - int(device.GetCycleBase());
            bool answers = false;
            for (int s : slots)
                answers |= s == slot;
            if (!answers)
                continue;
            MssgBuf* reply = request->Clone("peer");
            uint8_t* rip = reply->Data() + 4;
            StoreBe32(rip + 12, LoadBe32(ip + 16));
            StoreBe32(rip + 16, LoadBe32(ip + 12));
            rip[20] = 0;  // echo reply
            SetIcmpChecksum(rip);
            SetIpv4HeaderChecksum(rip);
            if (!icmp.PushDown(reply))
                MssgBuf::Release(reply, "peer");
        }
        wire.Clear();
    }

    FakeTime time;
    NmsPeer nms;
    TimerHost host;
    Wire wire;
    ICMP::Layer icmp{nullptr};
    RemoteExternalDevice device{&wire, &icmp};

private:
    // The pool grows at its first use; count from there.
    static uint32_t FreeAfterFirstUse()
    {
        MssgBuf::Release(MssgBuf::Allocate("test", MssgBuf::kDefaultHeadroom), "test");
        return MssgBuf::FreeCount();
    }
    uint32_t m_free_before;
};

TEST_F(ExternalDeviceTest, EchoRequestOnTheWire)
{
    Load("[ETH0_1]\naddress = 10.1.2.3\n[VLAN]\nvid = 7\n"
         "[EXTERNAL_DEVICES]\nhost_2 = 192.168.0.12\n");
    device.SendPings();
    ASSERT_EQ(wire.sent.size(), 1u);
    const MssgBuf* buf = wire.sent[0];
    ASSERT_EQ(buf->m_length, RemoteExternalDevice::kRequestBytes);
    const uint8_t* p = buf->Data();
    const uint8_t* ip = p + 4;
    const uint16_t id = LoadBe16(ip + 4);
    // The identification is the process's counter, bytes 4-5 of the header.
    EXPECT_EQ(static_cast<uint16_t>(NextIpIdentification() - 1), id);
    // Everything but the identification and the two checksums, byte for byte.
    uint8_t expected[60] = {
        0x00, 0x07, 0x08, 0x00,                          // VLAN 7, IPv4
        0x45, 0x00, 0x00, 56,   0, 0, 0x40, 0x00,        // version, length 56, DF
        255,  1,    0,    0,                             // TTL, ICMP, checksum
        10,   1,    2,    3,    192, 168, 0, 12,         // source, destination
        8,    0,    0,    0,    0x00, 0x00, 0x00, 102,   // echo request, id 0, seq 102
    };
    // The data: bytes 4-31 before the length and checksums were filled in.
    memcpy(expected + 32, expected + 4, 28);
    expected[32 + 2] = 0;
    expected[32 + 3] = 0;
    StoreBe16(expected + 4 + 4, id);
    StoreBe16(expected + 32 + 4, id);
    std::vector<uint8_t> got(p, p + 60), want(expected, expected + 60);
    StoreBe16(&got[4 + 10], 0);
    StoreBe16(&got[4 + 22], 0);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(ip));
    EXPECT_TRUE(VerifyIcmpChecksum(ip));
    EXPECT_EQ(buf->m_offset, MssgBuf::kDefaultHeadroom);
    EXPECT_STREQ(buf->m_allocated_by, "ICMP");
}

// Scripted: which hosts answer each cycle, and what the NMS hears at the next status tick.
TEST_F(ExternalDeviceTest, ReportsFollowTheAnswersOfTheCycleBefore)
{
    struct Step {
        std::vector<int> answering;  // slots answering this tick's requests
        std::vector<uint32_t> heard;
    };
    const Step steps[] = {
        {{0, 5}, {0}},     // forced by the reload, no cycle ended yet
        {{0, 5}, {0x21}},  // both answered the first cycle
        {{0}, {}},         // unchanged
        {{0}, {0x01}},     // host_5 went silent
        {{}, {}},
        {{}, {0}},
    };
    Load(kTwoHosts);
    int tick = 0;
    for (const Step& step : steps) {
        device.OnStatusTimer(0, nullptr);
        EXPECT_EQ(wire.Sequences(),
                  (std::vector<uint32_t>{device.GetCycleBase(), device.GetCycleBase() + 5}))
            << "tick " << tick;
        EXPECT_EQ(nms.Take(), step.heard) << "tick " << tick;
        Answer(step.answering);
        ++tick;
    }
    EXPECT_FALSE(device.IsReportForced());
}

TEST_F(ExternalDeviceTest, SynchTimerReportsWhateverTheStatus)
{
    Load(kTwoHosts);
    device.OnStatusTimer(0, nullptr);
    Answer({5});
    device.OnStatusTimer(0, nullptr);
    EXPECT_EQ(nms.Take(), (std::vector<uint32_t>{0, 0x20}));
    device.OnSynchTimer(0, nullptr);
    device.OnSynchTimer(0, nullptr);
    EXPECT_EQ(nms.Take(), (std::vector<uint32_t>{0x20, 0x20}));
    EXPECT_EQ(device.GetLastReported(), 0x20u);
    // A reload forces the next status tick to report even an unchanged status.
    Load(kTwoHosts);
    wire.Clear();
    Answer({});
    device.OnStatusTimer(0, nullptr);
    EXPECT_EQ(nms.Take(), (std::vector<uint32_t>{0}));
}

TEST_F(ExternalDeviceTest, RepliesCountOnlyInsideTheCycle)
{
    Load(kTwoHosts);
    device.OnStatusTimer(0, nullptr);  // base 100
    wire.Clear();
    struct Case {
        uint32_t value;
        uint32_t replies;
    };
    const Case cases[] = {
        {99, 0},                 // below the base: a late answer to no cycle
        {100, 0x1},              // slot 0
        {131, 0x80000000u},      // slot 31
        {132, 0},                // base + 32: in range, no slot
        {133, 0},                // above the bound
        {(1u << 16) | 100, 0},   // another identifier
        {0xffffffffu, 0},
    };
    for (const Case& c : cases) {
        device.SendPings();  // clears the replies; the base moves on, so go back
        device.OnEchoReply(device.GetCycleBase() - 100 + c.value);
        EXPECT_EQ(device.GetReplies(), c.replies) << c.value;
        EXPECT_EQ(device.GetStatus(), c.replies) << c.value;
        wire.Clear();
    }
    // An answer to the previous cycle, arriving after the next one began, is ignored.
    device.SendPings();
    const uint32_t previous = device.GetCycleBase();
    device.SendPings();
    device.OnEchoReply(previous);
    EXPECT_EQ(device.GetReplies(), 0u);
}

TEST_F(ExternalDeviceTest, CycleBaseWrapsAfter4900)
{
    Load(kTwoHosts);
    std::vector<uint32_t> bases;
    for (int i = 0; i < 49; ++i) {
        device.SendPings();
        bases.push_back(device.GetCycleBase());
        wire.Clear();
    }
    EXPECT_EQ(bases.front(), 100u);
    EXPECT_EQ(bases[1], 200u);
    EXPECT_EQ(bases.back(), 4900u);
    device.SendPings();
    EXPECT_EQ(device.GetCycleBase(), 100u);
    EXPECT_EQ(wire.Sequences(), (std::vector<uint32_t>{100, 105}));
    // The bound after the wrap is 132.
    device.OnEchoReply(131);
    device.OnEchoReply(133);
    EXPECT_EQ(device.GetReplies(), 0x80000000u);
}

TEST_F(ExternalDeviceTest, WithoutSourceAddressNothingIsSent)
{
    Load("[EXTERNAL_DEVICES]\nhost_0 = 192.168.0.10\n");
    for (int i = 0; i < 3; ++i)
        device.OnStatusTimer(0, nullptr);
    EXPECT_TRUE(wire.sent.empty());
    EXPECT_EQ(nms.Take(), (std::vector<uint32_t>{0}));
    device.OnSynchTimer(0, nullptr);
    EXPECT_EQ(nms.Take(), (std::vector<uint32_t>{0}));
}

TEST_F(ExternalDeviceTest, WithoutAVlanTheRequestsGoUntagged)
{
    Load(kTwoHosts);
    device.SendPings();
    ASSERT_EQ(wire.sent.size(), 2u);
    for (MssgBuf* buf : wire.sent) {
        EXPECT_EQ(LoadBe16(buf->Data()), 0x0001);
        EXPECT_EQ(buf->m_vlan, 1);
    }
}

TEST_F(ExternalDeviceTest, RefusedRequestsAreReleased)
{
    Load(kTwoHosts);
    wire.refuse = true;
    device.SendPings();
    device.SendPings();
    EXPECT_TRUE(wire.sent.empty());
    // The fixture's destructor checks that every buffer came back.
}

TEST_F(ExternalDeviceTest, HostTextsAreDottedQuadsOfAtMost15Characters)
{
    struct Case {
        const char* text;
        const char* slot;
    };
    const Case cases[] = {
        {"192.168.0.10", "192.168.0.10"},
        {"192.168.000.010", "192.168.000.010"},
        {"0192.168.000.010", ""},
        {"10.0.0", ""},
        {"10.0.0.1x", ""},
        {"10.0.0.1 ", ""},
        {"256.1.1.1", ""},
        {"host.example", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        Load(std::string("[ETH0_1]\naddress = 10.0.0.1\n[EXTERNAL_DEVICES]\nhost_3 = 1.2.3.4\n"));
        ASSERT_STREQ(device.GetHost(3), "1.2.3.4");
        Options options;
        Group* group = options.FindGroup("EXTERNAL_DEVICES", true);
        group->SetValue("host_3", c.text);
        options.FindGroup("ETH0_1", true)->SetValue("address", "10.0.0.1");
        ASSERT_TRUE(device.Reload(&options));
        EXPECT_STREQ(device.GetHost(3), c.slot) << '"' << c.text << '"';
        device.SendPings();
        EXPECT_EQ(wire.sent.size(), c.slot[0] ? 1u : 0u) << '"' << c.text << '"';
        wire.Clear();
    }
}

TEST_F(ExternalDeviceTest, AReloadWithoutAHostKeepsItsSlot)
{
    Load("[ETH0_1]\naddress = 10.0.0.1\n[EXTERNAL_DEVICES]\nhost_3 = 10.0.0.3\n");
    Load("[ETH0_1]\naddress = 10.0.0.1\n[EXTERNAL_DEVICES]\nhost_4 = 10.0.0.4\n");
    EXPECT_STREQ(device.GetHost(3), "10.0.0.3");
    EXPECT_EQ(device.GetHostCount(), 2u);
    device.SendPings();
    EXPECT_EQ(wire.Sequences(),
              (std::vector<uint32_t>{device.GetCycleBase() + 3, device.GetCycleBase() + 4}));
}

TEST_F(ExternalDeviceTest, TimersRunOnlyWithHostsAndAPingPeriod)
{
    Load("[ETH0_1]\naddress = 10.0.0.1\n");
    EXPECT_FALSE(device.StatusTimer().IsActive());
    EXPECT_FALSE(device.SynchTimer().IsActive());

    Load(std::string(kTwoHosts) + "timeout = 0\n");
    EXPECT_FALSE(device.StatusTimer().IsActive());
    EXPECT_FALSE(device.SynchTimer().IsActive());

    Load(std::string(kTwoHosts) + "timeout = 2\nresynch_timeout = 7\n");
    EXPECT_TRUE(device.StatusTimer().IsActive());
    EXPECT_TRUE(device.SynchTimer().IsActive());
    EXPECT_EQ(device.StatusTimer().GetManager(), &host);
    // Over 14 seconds: 7 status ticks and 2 synch ticks (random phase within the period).
    int pushes = 0;
    for (int ms = 0; ms < 14000; ms += 100) {
        time.Advance(100);
        host.FireExpired();
        pushes += int(wire.sent.size());
        wire.Clear();
    }
    EXPECT_EQ(pushes, 7 * 2);
    std::vector<uint32_t> heard = nms.Take();
    EXPECT_EQ(heard.size(), 1u + 2u) << "one forced report and two synch reports";

    // A ping period of 0 stops what runs.
    Load(std::string(kTwoHosts) + "timeout = 0\n");
    EXPECT_FALSE(device.StatusTimer().IsActive());
    EXPECT_FALSE(device.SynchTimer().IsActive());
}

TEST_F(ExternalDeviceTest, ReloadNeedsLayersAndOptions)
{
    PrintCapture print;
    EXPECT_FALSE(device.Reload(nullptr));
    EXPECT_NE(print.Take().find("RemoteExternalDevice::Reload: Invalid reference to options"),
              std::string::npos);
    Options options = MakeOptions(kTwoHosts);
    RemoteExternalDevice no_interface(nullptr, &icmp);
    EXPECT_FALSE(no_interface.Reload(&options));
    EXPECT_NE(print.Take().find("Interface layer Object Failure"), std::string::npos);
    RemoteExternalDevice no_icmp(&wire, nullptr);
    EXPECT_FALSE(no_icmp.Reload(&options));
    EXPECT_NE(print.Take().find("ICMP Layer Object Failure"), std::string::npos);
    EXPECT_FALSE(no_icmp.StatusTimer().IsActive());
}

TEST(ExternalDeviceLifetime, TheIcmpLayerMayOutliveTheDevice)
{
    FakeTime time;
    TimerHost host;
    Wire wire;
    ICMP::Layer icmp(nullptr);
    {
        RemoteExternalDevice device(&wire, &icmp);
        device.SetTimerManager(&host);
        Options options = MakeOptions(kTwoHosts);
        ASSERT_TRUE(device.Reload(&options));
        device.SendPings();
    }
    // A late reply reaches the layer after the device is gone.
    ASSERT_FALSE(wire.sent.empty());
    MssgBuf* reply = wire.sent[0]->Clone("peer");
    uint8_t* ip = reply->Data() + 4;
    ip[20] = 0;
    SetIcmpChecksum(ip);
    EXPECT_FALSE(icmp.PushDown(reply));
    MssgBuf::Release(reply, "peer");
    EXPECT_EQ(host.NextTimeout(), -1) << "the timers left the manager";
}

}  // namespace
}  // namespace Corvane
