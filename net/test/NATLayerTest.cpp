// NAT layer: translation both ways with valid checksums, session reuse and expiry by the
// closing rules, port exhaustion and short or fragmented packets dropped, forwarding rules,
// and the console.
#include "net/NATLayer.h"

#include <gtest/gtest.h>

#include <string>

#include "config/Options.h"
#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "net/ConfigReaders.h"
#include "net/core/test/LayerFixtures.h"
#include "runtime/Clock.h"
#include "runtime/Tick.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

constexpr uint32_t kLanHost = 0xC0A8000A;  // 192.168.0.10
constexpr uint32_t kFarHost = 0x0A010102;  // 10.1.1.2
constexpr uint32_t kNatAddr = 0x0A010101;  // 10.1.1.1
constexpr uint32_t kIdleMs = 10800000;
constexpr uint32_t kCloseMs = 30000;

// A prefixed packet of the protocol from source to destination (ports for TCP and UDP),
// checksums correct; tcp_flags goes to TCP byte 13.
Bytes Packet(uint8_t protocol, uint32_t source, uint16_t sport, uint32_t dest, uint16_t dport,
             uint8_t tcp_flags = 0x02, uint16_t vlan = 1, uint32_t payload = 12)
{
    Bytes b = Ipv4Packet(protocol, payload, sport, dport, vlan);
    uint8_t* ip = &b[4];
    StoreBe32(ip + 12, source);
    StoreBe32(ip + 16, dest);
    if (protocol == 6) {
        ip[33] = tcp_flags;
        SetTcpChecksum(ip);
    } else if (protocol == 17) {
        SetUdpChecksum(ip);
    } else if (protocol == 1) {
        ip[20] = 8;  // echo request
        SetIcmpChecksum(ip);
    }
    SetIpv4HeaderChecksum(ip);
    return b;
}

class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

struct Column : ::testing::Test {
    Column() : nat(&addresses, &settings, &rules)
    {
        previous_clock = SetClock(&clock);
        InitTick(0);
        for (uint16_t vlan : {uint16_t(1), uint16_t(2)}) {
            addresses.SetAddress(vlan, IpAddr(kNatAddr));
            settings.SetIdleTimeout(vlan, kIdleMs);
            settings.SetCloseTimeout(vlan, kCloseMs);
        }
        settings.SetEnabled(1, true);
        nat.SetUpper(&above);
        nat.SetLower(&below);
        nat.SetManager(&timers);
        EXPECT_TRUE(nat.Reload(nullptr));
    }
    ~Column() override { SetClock(previous_clock); }

    // Down through the layer; the bytes that left, or empty when nothing did.
    Bytes Down(const Bytes& packet)
    {
        size_t before = below.seen.size();
        EXPECT_TRUE(nat.PushDown(BufferWith(packet)));
        return below.seen.size() > before ? below.seen.back().data : Bytes();
    }
    Bytes Up(const Bytes& packet)
    {
        size_t before = above.seen.size();
        EXPECT_TRUE(nat.PushUp(BufferWith(packet)));
        return above.seen.size() > before ? above.seen.back().data : Bytes();
    }
    void Sweep() { nat.OnTimeout(GetTick()); }

    ManualClock clock{1700000000000LL};
    Clock* previous_clock = nullptr;
    TestManager timers;
    Config::VLANInterface addresses;
    Config::NATInterface settings;
    Config::RuleList rules;
    Recorder above{"above"};
    Recorder below{"below"};
    NAT::Layer nat;
};

uint32_t Src(const Bytes& b)
{
    return LoadBe32(&b[16]);
}
uint32_t Dst(const Bytes& b)
{
    return LoadBe32(&b[20]);
}
uint16_t SrcPort(const Bytes& b)
{
    return LoadBe16(&b[24]);
}
uint16_t DstPort(const Bytes& b)
{
    return LoadBe16(&b[26]);
}

void ExpectChecksums(const Bytes& b)
{
    const uint8_t* ip = &b[4];
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(ip));
    if (ip[9] == 6) {
        EXPECT_TRUE(VerifyTcpChecksum(ip));
    }
    if (ip[9] == 17) {
        EXPECT_TRUE(VerifyUdpChecksum(ip));
    }
}

TEST(NatPortHint, FoldsAddressesAndPortsToOneByte)
{
    EXPECT_EQ(NAT::PortHint(IpAddr(kLanHost), IpAddr(kFarHost), 5000, 7000), 178);
    EXPECT_EQ(NAT::PortHint(IpAddr(0u), IpAddr(0u), 0, 0), 0);
}

TEST_F(Column, TcpFlowIsTranslatedBothWaysAndReusesItsSession)
{
    Bytes out = Down(Packet(6, kLanHost, 5000, kFarHost, 7000));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(Src(out), kNatAddr);
    EXPECT_EQ(SrcPort(out), 32946);  // 32768 + the hash
    EXPECT_EQ(Dst(out), kFarHost);
    ExpectChecksums(out);
    EXPECT_EQ(nat.Count(NAT::Layer::kSessions), 1);

    Bytes back = Up(Packet(6, kFarHost, 7000, kNatAddr, 32946, 0x12));
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(Dst(back), kLanHost);
    EXPECT_EQ(DstPort(back), 5000);
    ExpectChecksums(back);

    EXPECT_EQ(SrcPort(Down(Packet(6, kLanHost, 5000, kFarHost, 7000, 0x10))), 32946);
    EXPECT_EQ(nat.SessionCount(), 1u);
    Bytes other = Down(Packet(6, kLanHost, 5000, kFarHost, 7001));
    EXPECT_NE(SrcPort(other), 32946);
    EXPECT_EQ(nat.SessionCount(), 2u);

    // The hashed port is taken: the next flow with the same hash gets the lowest free one.
    Bytes same_hash = Down(Packet(6, kLanHost, 5000 ^ 1, kFarHost, 7000 ^ 1));
    EXPECT_EQ(SrcPort(same_hash), 32768);
    EXPECT_EQ(nat.Count(NAT::Layer::kDropped), 0);
}

TEST_F(Column, UdpAndPingAreTranslatedAndThePingSessionEndsAtTheReply)
{
    Bytes out = Down(Packet(17, kLanHost, 5000, kFarHost, 7000));
    EXPECT_EQ(Src(out), kNatAddr);
    ExpectChecksums(out);
    Bytes back = Up(Packet(17, kFarHost, 7000, kNatAddr, SrcPort(out)));
    EXPECT_EQ(Dst(back), kLanHost);
    EXPECT_EQ(DstPort(back), 5000);
    ExpectChecksums(back);

    Bytes ping = Down(Packet(1, kLanHost, 0, kFarHost, 0));
    EXPECT_EQ(Src(ping), kNatAddr);
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(&ping[4]));
    EXPECT_EQ(nat.SessionCount(), 2u);
    Bytes reply = Up(Packet(1, kFarHost, 0, kNatAddr, 0));
    EXPECT_EQ(Dst(reply), kLanHost);
    EXPECT_EQ(nat.SessionCount(), 1u);
    // A second reply finds no session and goes up untranslated.
    EXPECT_EQ(Dst(Up(Packet(1, kFarHost, 0, kNatAddr, 0))), kNatAddr);
}

// ESP and GRE carry no ports: the source address is translated, the reply mapped back to the
// inside host, and the mapping lasts while the flow does. A second inside host speaking the
// same protocol to the same far host could not be told apart: dropped and counted.
TEST_F(Column, ProtocolsWithoutPortsAreTranslatedBothWaysOneInsideHostPerFarHost)
{
    constexpr uint32_t kOtherLanHost = 0xC0A8000B;
    constexpr uint32_t kOtherFarHost = 0x0A010103;
    for (uint8_t protocol : {uint8_t(50), uint8_t(47)}) {
        SCOPED_TRACE(int(protocol));
        Bytes sent = Packet(protocol, kLanHost, 0, kFarHost, 0);
        Bytes out = Down(sent);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(Src(out), kNatAddr);
        EXPECT_EQ(Dst(out), kFarHost);
        EXPECT_TRUE(VerifyIpv4HeaderChecksum(&out[4]));
        EXPECT_TRUE(std::equal(sent.begin() + 24, sent.end(), out.begin() + 24));
        for (int i = 0; i < 3; ++i) {
            Bytes back = Up(Packet(protocol, kFarHost, 0, kNatAddr, 0));
            ASSERT_FALSE(back.empty());
            EXPECT_EQ(Dst(back), kLanHost) << "reply " << i;
            EXPECT_TRUE(VerifyIpv4HeaderChecksum(&back[4]));
        }
        long dropped = nat.Count(NAT::Layer::kDropped);
        EXPECT_TRUE(Down(Packet(protocol, kOtherLanHost, 0, kFarHost, 0)).empty());
        EXPECT_EQ(dropped + 1, nat.Count(NAT::Layer::kDropped));
        EXPECT_EQ(Src(Down(Packet(protocol, kOtherLanHost, 0, kOtherFarHost, 0))), kNatAddr);
        EXPECT_EQ(Dst(Up(Packet(protocol, kOtherFarHost, 0, kNatAddr, 0))), kOtherLanHost);
        EXPECT_EQ(Dst(Up(Packet(protocol, kFarHost, 0, kNatAddr, 0))), kLanHost);
    }
    // Idle, the mappings go after the idle time and the far host's packets reach the unit.
    clock.Advance(kIdleMs + 1000);
    Sweep();
    EXPECT_EQ(nat.SessionCount(), 0u);
    EXPECT_EQ(Dst(Up(Packet(50, kFarHost, 0, kNatAddr, 0))), kNatAddr);
}

// The dropped packets of a second inside host do not keep the first host's mapping alive;
// the first host's replies do.
TEST_F(Column, OnlyTheOwnersTrafficKeepsAMappingWithoutPortsAlive)
{
    constexpr uint32_t kOtherLanHost = 0xC0A8000B;
    constexpr uint32_t kHourMs = 3600000;
    static_assert(kIdleMs == 3 * kHourMs, "the steps below count on a 3 h idle time-out");
    for (bool replies : {false, true}) {
        for (uint8_t protocol : {uint8_t(50), uint8_t(47)}) {
            SCOPED_TRACE(testing::Message() << int(protocol) << (replies ? " replies" : ""));
            clock.Advance(kIdleMs + 1000);
            Sweep();
            ASSERT_EQ(nat.SessionCount(), 0u);
            ASSERT_FALSE(Down(Packet(protocol, kLanHost, 0, kFarHost, 0)).empty());
            // Each hour the other host tries the same far host; the owner's peer answers
            // when replies is set.
            for (int hour = 1; hour <= 4; ++hour) {
                clock.Advance(kHourMs);
                Sweep();
                if (replies) {
                    EXPECT_EQ(Dst(Up(Packet(protocol, kFarHost, 0, kNatAddr, 0))), kLanHost);
                }
                Bytes other = Down(Packet(protocol, kOtherLanHost, 0, kFarHost, 0));
                bool held = replies || hour < 3;
                EXPECT_EQ(other.empty(), held) << "hour " << hour;
            }
            if (!replies) {
                // The other host holds the mapping now: the far host answers it.
                EXPECT_EQ(Dst(Up(Packet(protocol, kFarHost, 0, kNatAddr, 0))), kOtherLanHost);
            }
        }
    }
}

TEST_F(Column, ClosingFlowsExpireAfterTheCloseTimeoutOthersAfterTheIdleOne)
{
    struct Case {
        const char* what;
        bool outbound;
        uint8_t protocol;
        uint16_t sport, dport;
        uint8_t flags;
        bool closes;
    } cases[] = {
        {"SYN", true, 6, 5000, 7000, 0x02, false},
        {"FIN out", true, 6, 5000, 7000, 0x11, true},
        {"RST out", true, 6, 5000, 7000, 0x04, true},
        {"FIN in", false, 6, 7000, 0, 0x11, true},
        {"DNS query", true, 17, 5000, 53, 0, true},
        {"UDP", true, 17, 5000, 7000, 0, false},
        {"ping", true, 1, 0, 0, 0, true},
        {"ESP", true, 50, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Column* fresh = this;
        NAT::Layer layer(&fresh->addresses, &fresh->settings, &fresh->rules);
        layer.SetManager(&timers);
        layer.SetLower(&below);
        layer.SetUpper(&above);
        ASSERT_TRUE(layer.Reload(nullptr));
        uint16_t sport = c.outbound ? c.sport : 6000;
        uint16_t dport = c.outbound ? c.dport : (c.protocol == 17 ? 53 : 7000);
        layer.PushDown(BufferWith(Packet(c.protocol, kLanHost, sport, kFarHost, dport, 0x02)));
        ASSERT_EQ(layer.SessionCount(), 1u);
        uint16_t port = LoadBe16(&below.seen.back().data[24]);
        if (c.outbound) {
            // The session was made by this very packet: replay it with its own flags.
            layer.PushDown(
                BufferWith(Packet(c.protocol, kLanHost, sport, kFarHost, dport, c.flags)));
        } else {
            layer.PushUp(BufferWith(Packet(c.protocol, kFarHost, dport, kNatAddr, port, c.flags)));
        }
        clock.Advance(kCloseMs + 1000);
        layer.OnTimeout(GetTick());
        EXPECT_EQ(layer.SessionCount(), c.closes ? 0u : 1u);
        clock.Advance(kIdleMs);
        layer.OnTimeout(GetTick());
        EXPECT_EQ(layer.SessionCount(), 0u);
    }
}

TEST_F(Column, WithEveryPortTakenANewFlowIsDroppedNotSentUntranslated)
{
    for (uint32_t i = 0; i < NAT::kPortCount; ++i)
        ASSERT_FALSE(Down(Packet(17, kLanHost, uint16_t(1000 + i), kFarHost, 7000)).empty());
    EXPECT_EQ(nat.SessionCount(), 2048u);
    size_t sent = below.seen.size();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Down(Packet(6, kLanHost, 5000, kFarHost, 80)).empty());
    EXPECT_EQ(below.seen.size(), sent);
    EXPECT_EQ(nat.Count(NAT::Layer::kDropped), 3);
    // Flows without ports need none.
    EXPECT_EQ(Src(Down(Packet(1, kLanHost, 0, kFarHost, 0))), kNatAddr);
    // Every port comes back when its session expires, the pool's first one too.
    clock.Advance(kIdleMs + 1);
    Sweep();
    EXPECT_EQ(nat.SessionCount(), 0u);
    for (uint32_t i = 0; i < NAT::kPortCount; ++i)
        ASSERT_EQ(Src(Down(Packet(6, kLanHost, uint16_t(5000 + i), kFarHost, 80))), kNatAddr) << i;
}

TEST_F(Column, RulesForwardInboundFlowsOfTheirVlanPortsAndProtocol)
{
    Options options;
    ASSERT_TRUE(options.Parse("[RULE]\nprotocol=6\naddress=192.168.0.10\nport_range=8080-8081\n"
                              "[RULE_1]\nprotocol=17\naddress=192.168.0.10\nport_range=9000\n",
                              false));
    ASSERT_TRUE(rules.Parse("rule", &options));
    ASSERT_EQ(rules.Count(), 2);

    Bytes in = Up(Packet(6, kFarHost, 40000, kNatAddr, 8081));
    EXPECT_EQ(Dst(in), kLanHost);
    EXPECT_EQ(DstPort(in), 8081);
    ExpectChecksums(in);
    // The LAN host's answer uses the same session and port.
    Bytes answer = Down(Packet(6, kLanHost, 8081, kFarHost, 40000, 0x12));
    EXPECT_EQ(Src(answer), kNatAddr);
    EXPECT_EQ(SrcPort(answer), 8081);
    EXPECT_EQ(nat.SessionCount(), 1u);

    EXPECT_EQ(Dst(Up(Packet(6, kFarHost, 40000, kNatAddr, 8082))), kNatAddr);  // past the range
    EXPECT_EQ(Dst(Up(Packet(6, kFarHost, 40000, kNatAddr, 9000))), kNatAddr);  // UDP-only rule
    EXPECT_EQ(Dst(Up(Packet(17, kFarHost, 40000, kNatAddr, 9000))), kLanHost);
    EXPECT_EQ(nat.SessionCount(), 2u);
}

TEST_F(Column, FragmentsToTheNatAddressOrFromTheLanAreDropped)
{
    Bytes fragment = Packet(17, kFarHost, 7000, kNatAddr, 5000);
    StoreBe16(&fragment[4 + 6], 0x2000);  // more fragments
    EXPECT_TRUE(Up(fragment).empty());
    Bytes later = Packet(17, kFarHost, 7000, kNatAddr, 5000);
    StoreBe16(&later[4 + 6], 0x0001);
    EXPECT_TRUE(Up(later).empty());
    Bytes elsewhere = fragment;
    StoreBe32(&elsewhere[4 + 16], 0x0A010199);
    EXPECT_EQ(Up(elsewhere), elsewhere);
    Bytes out = Packet(17, kLanHost, 5000, kFarHost, 7000);
    StoreBe16(&out[4 + 6], 0x2000);
    EXPECT_TRUE(Down(out).empty());
    // Don't-fragment alone is no fragment.
    Bytes df = Packet(17, kLanHost, 5000, kFarHost, 7000);
    StoreBe16(&df[4 + 6], 0x4000);
    EXPECT_FALSE(Down(df).empty());
    EXPECT_EQ(nat.Count(NAT::Layer::kDropped), 3);
}

TEST_F(Column, VlansWithoutNatAndTheUnitsOwnTrafficPassUnchanged)
{
    Bytes other_vlan = Packet(6, kLanHost, 5000, kFarHost, 7000, 0x02, 2);
    EXPECT_EQ(Down(other_vlan), other_vlan);
    Bytes in = Packet(6, kFarHost, 7000, kNatAddr, 32946, 0x02, 2);
    EXPECT_EQ(Up(in), in);
    Bytes own = Packet(6, kNatAddr, 5000, kFarHost, 7000);
    EXPECT_EQ(Down(own), own);
    EXPECT_EQ(nat.SessionCount(), 0u);
    // Short packets of a VLAN without NAT are none of the layer's business.
    Bytes stub = {0x00, 0x02, 0x08, 0x00, 0x45};
    EXPECT_EQ(Down(stub), stub);
}

TEST_F(Column, PacketsTooShortForTheFieldsReadAreDropped)
{
    Bytes tcp = Packet(6, kLanHost, 5000, kFarHost, 7000, 0x02, 1, 0);
    Bytes udp = Packet(17, kLanHost, 5000, kFarHost, 7000, 0x02, 1, 0);
    auto with = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    auto total = [](Bytes b, uint16_t length) {
        StoreBe16(&b[6], length);
        b.resize(4 + length);
        return b;
    };
    struct Case {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"IPv6 version", with(tcp, 4, 0x65)},
        {"IHL 4", with(tcp, 4, 0x44)},
        {"IHL beyond total", with(tcp, 4, 0x4F)},
        {"total beyond buffer", with(with(tcp, 6, 0x01), 7, 0x00)},
        {"TCP without byte 13", total(tcp, 20 + 13)},
        {"UDP under 8 bytes", total(udp, 20 + 7)},
        {"prefix only", Bytes(tcp.begin(), tcp.begin() + 4)},
        {"3 bytes", Bytes(tcp.begin(), tcp.begin() + 3)},
    };
    int dropped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Down(c.packet).empty());
        EXPECT_TRUE(Up(c.packet).empty());
        dropped += 2;
        EXPECT_EQ(nat.Count(NAT::Layer::kDropped), dropped);
    }
    // Every cut of a whole packet: nothing is read past the end (ASan) and nothing leaves.
    for (size_t n = 0; n < tcp.size(); ++n) {
        Bytes cut(tcp.begin(), tcp.begin() + long(n));
        EXPECT_TRUE(Down(cut).empty()) << n;
    }
    EXPECT_EQ(nat.SessionCount(), 0u);
    // The shortest packets that hold every field do pass.
    EXPECT_FALSE(Down(total(tcp, 20 + 14)).empty());
    EXPECT_FALSE(Down(total(udp, 20 + 8)).empty());
}

TEST_F(Column, ConsoleShowsTablePortsRulesAndCounters)
{
    TextSink out;
    auto run = [&](std::vector<const char*> words) {
        nat.Command(&out, int(words.size()), words.data());
        return out.Take();
    };
    const std::string header =
        "VLAN|SRC: Address     Port|NAT: Address     Port|DST: Address     Port|Details\r\n";
    EXPECT_EQ(run({"table"}), header);
    EXPECT_EQ(run({"bogus"}), "");
    EXPECT_EQ(run({}), "Usage: nat {stats|params|table|rules}\r\n");

    Down(Packet(6, kLanHost, 5000, kFarHost, 7000));
    clock.Advance(61500);
    EXPECT_EQ(run({"table"}), header + "   1|192.168.0.10     5000|10.1.1.1        32946|10.1.1.2  "
                                       "       7000|T 178:58\r\n");
    std::string ports = run({"ports"});
    EXPECT_EQ(ports.substr(0, 8), "\r\n803C: ");
    EXPECT_NE(ports.find("\r\n8004:  00000000 00000000 00040000 00000000\r\n8000: "),
              std::string::npos);
    EXPECT_EQ(ports.size(), size_t(16 * 8 + 64 * 9 + 2));
    EXPECT_NE(run({"stats"}).find("sessions"), std::string::npos);
    EXPECT_EQ(run({"trace"}), "NAT: Tracing = ON\r\n");
    EXPECT_EQ(run({"trace"}), "NAT: Tracing = OFF\r\n");
    // A layer without a rule table lists none.
    NAT::Layer bare(&addresses, &settings, nullptr);
    const char* rules_word[] = {"rules"};
    bare.Command(&out, 1, rules_word);
}

// The layer's "nat" reaches into it: it leaves the tree with the layer, while another
// layer's stays.
TEST(NatConsole, TheCommandGoesWithTheLayer)
{
    Console::ResetCommandTree();
    Config::VLANInterface addresses;
    Config::NATInterface settings;
    Config::RuleList rules;
    Console::MemorySession session;
    session.SetUserLevel(Console::kLevelAdmin);
    auto run = [&](std::string line) {
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &line[0]);
        return session.Take();
    };
    {
        NAT::Layer staying(&addresses, &settings, &rules);
        {
            NAT::Layer going(&addresses, &settings, &rules);
            EXPECT_NE(std::string::npos, run("nat stats").find("sessions"));
        }
        // The staying layer's command answers; the gone one's is not in the tree.
        EXPECT_NE(std::string::npos, run("nat stats").find("sessions"));
        int nat_commands = 0;
        for (Console::Command* child : Console::RootCommand()->Children())
            nat_commands += std::string(child->GetName()) == "nat";
        EXPECT_EQ(1, nat_commands);
    }
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("nat"));
    Console::ResetCommandTree();
}

}  // namespace
}  // namespace Corvane
