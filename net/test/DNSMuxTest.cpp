// The DNS multiplexer: which option groups make servers, the address checks, the
// redundancy failure, steering by VLAN, the forwards' own ports, and the "dns" command over
// the real servers.
#include "net/DNSMux.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "console/test/MemorySession.h"
#include "net/DNSServer.h"
#include "net/core/Mux.h"
#include "net/core/test/PoolBooks.h"
#include "net/test/DnsFixtures.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

// Drives a real DNSMux with configuration text, raw packets and console lines, and checks what it
// builds, prints and sends. The fixture's Load parses text and hands it to Reload, and packets go
// in through PushDown, either on the multiplexer itself or through a UDP port multiplexer in front
// of it. What the servers send collects in rig.upper.up until it is cleared. Printed text collects
// in g_printed, a global because the plain function installed as print hook has no object to write
// to.
std::string g_printed;

// Text past 511 characters is cut in g_printed, while the return value is still the full length
// vsnprintf reports.
int CapturePrint(const char* fmt, va_list args)
{
    char line[512];
    const int n = vsnprintf(line, sizeof line, fmt, args);
    g_printed += line;
    return n;
}

// Whether a socket of another program could bind the UDP port now (with SO_REUSEADDR, as a
// DNS daemon would).
bool PortIsFree(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The zeroed address is INADDR_ANY, so a socket holding the port on any local IPv4 address can
    // make the bind fail.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closed at once, so that the probe does not itself keep the port taken for the next check.
    close(fd);
    return ok;
}

TEST(DnsGroupNameTest, NamesAndVlans)
{
    // A plain "DNS" means VLAN 1, and -1 means the group is not a DNS group. Digits count up to
    // the first other character, so "DNS_12abc" gives 12, but at least one must follow the
    // underscore. 4095 is the highest id accepted, and case matters.
    struct Case {
        const char* name;
        int vlan;
    } cases[] = {
        {"DNS", 1},       {"DNS_20", 20},    {"DNS_0", 0},   {"DNS_4095", 4095},
        {"DNS_4096", -1}, {"DNS_12abc", 12}, {"dns_20", -1}, {"DNS:20", -1},
        {"DNS_", -1},     {"DNS_x1", -1},    {"DNSX", -1},   {"DN", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.vlan, ParseDnsGroupName(c.name)) << c.name;
    EXPECT_EQ(-1, ParseDnsGroupName(nullptr));
}

class DNSMuxTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        g_printed.clear();
        m_saved_print = SetPrintHook(&CapturePrint);
        // These are the addresses the configured DNS servers are compared with. VLAN 7, used
        // below, is left out on purpose of having no server.
        rig.vlans.Set(1, "10.1.0.1", "255.255.255.0");
        rig.vlans.Set(5, "10.5.0.1", "255.255.255.0");
        rig.vlans.Set(20, "10.20.0.1", "255.255.255.0");
        mux.reset(new DNSMux(&rig.manager, &rig.vlans));
        session.SetUserLevel(Console::kLevelAdmin);
    }
    void TearDown() override
    {
        // The multiplexer holds pointers into the rig, so it goes first. The captured buffers are
        // dropped next, before the base class's teardown runs.
        mux.reset();
        rig.upper.Clear();
        Console::ResetCommandTree();
        SetPrintHook(m_saved_print);
        PoolBooksTest::TearDown();
    }
    bool Load(const std::string& text)
    {
        // A parse failure is reported here, so a false return from Load speaks for Reload alone.
        EXPECT_TRUE(options.Parse(text.c_str(), true));
        return mux->Reload(&options);
    }
    std::string Servers() const
    {
        std::string text;
        for (const DNSMux::entry& e : mux->Entries())
            text += std::to_string(e.vlan_id) + " ";
        return text;
    }
    std::string Run(const std::string& line)
    {
        // Execute takes a writable char pointer, so it gets a copy of the line.
        std::string text = line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
        return session.Take();
    }

    LanRig rig;
    Options options;
    std::unique_ptr<DNSMux> mux;
    Console::MemorySession session;
    PrintHook m_saved_print = nullptr;
};

TEST_F(DNSMuxTest, GroupsMakeServersAndEveryReloadStartsAfresh)
{
    // Only the first two groups name a VLAN. The others are passed over without failing the
    // reload.
    EXPECT_TRUE(Load("[DNS]\n[DNS_20]\n[dns_5]\n[DNS:5]\n[DNS_9999]\n[OTHER]\n"));
    EXPECT_EQ("1 20 ", Servers());
    EXPECT_FALSE(mux->PortReservation().IsReserved());
    EXPECT_EQ("Valid VLAN IDs are: 1 20 \n", Run("dns list"));
    // Servers 1 and 20 are gone afterwards: a reload replaces the set and does not add to it.
    EXPECT_TRUE(Load("[DNS_5]\n"));
    EXPECT_EQ("5 ", Servers());
    EXPECT_TRUE(Load(""));
    EXPECT_EQ("No valid VLAN id\n", Run("dns list"));
}

TEST_F(DNSMuxTest, AddressChecksSkipTheGroupAndRedundancyFailsTheReload)
{
    struct Case {
        const char* text;
        bool result;
        const char* servers;
        const char* printed;
    } cases[] = {
        {"[DNS_20]\n\tdns_primary_server_addr = 10.20.0.1\n[DNS_5]\n", true, "5 ",
         "Found Primary DNS address to be the same as that of Vlan address \n"},
        {"[DNS_20]\n\tdns_primary_server_addr = nameserver\n", true, "",
         "Bad Primary DNS address \n"},
        {"[DNS_20]\n\tdns_secondary_server_addr = 10.20.0.1\n", true, "",
         "Found Secondary DNS address to be the same as that of Vlan address \n"},
        {"[DNS_20]\n\tdns_secondary_server_addr = 10.20.0\n", true, "",
         "BAD Secondary DNS address \n"},
        {"[DNS_20]\n\tdns_primary_server_addr = 10.5.0.1\n", true, "20 ", ""},
        {"[DNS]\n[DNS_1]\n[DNS_5]\n", false, "1 ",
         "DNSMux::Reload -- Found Redundant configuration for DNS 1\n"},
    };
    for (const Case& c : cases) {
        // CapturePrint appends, so text left from the previous case would break the exact
        // comparison.
        g_printed.clear();
        EXPECT_EQ(c.result, Load(c.text)) << c.text;
        EXPECT_EQ(c.servers, Servers()) << c.text;
        EXPECT_EQ(c.printed, g_printed) << c.text;
    }
}

TEST_F(DNSMuxTest, PacketsGoToTheEnabledServerOfTheirVlan)
{
    ASSERT_TRUE(Load("[DNS_5]\n[DNS_20]\n"));
    mux->SetUpper(&rig.upper);
    // This pointer is used to the end of the test, which holds only because no reload follows to
    // replace the server.
    DNSServer* server = mux->GetServer(5);
    ASSERT_NE(nullptr, server);
    const std::vector<uint8_t> query =
        UdpPacket(5, "10.5.0.2", 4000, "10.5.0.1", 53, DnsMessage().Build());
    // One buffer serves both pushes: the refusal leaves it with the test, and the later accepted
    // push takes it, so it is not released here.
    MssgBuf* buf = ToBuffer(query);
    // Disabled: refused and left with the caller.
    EXPECT_FALSE(mux->PushDown(buf));
    EXPECT_EQ(0, server->StatValue(DNSServer::kQuery));
    // Enabled at run time: taken (no upstream yet, so nothing is sent).
    EXPECT_EQ("DNS enabled for VLAN 5", Run("dns vlan 5 enable"));
    EXPECT_TRUE(mux->PushDown(buf));
    EXPECT_EQ(1, server->StatValue(DNSServer::kQuery));
    EXPECT_TRUE(rig.upper.up.empty());
    // A VLAN without a server.
    buf = ToBuffer(UdpPacket(7, "10.7.0.2", 4000, "10.7.0.1", 53, DnsMessage().Build()));
    EXPECT_FALSE(mux->PushDown(buf));
    MssgBuf::Release(buf, "test");
    EXPECT_EQ("vlan 7 not found\n", Run("dns vlan 7 stats"));
    EXPECT_NE(std::string::npos, Run("dns vlan 5 stats").find("query"));
    EXPECT_EQ("DNS disabled for VLAN 5", Run("dns vlan 5 disable"));
    EXPECT_FALSE(server->IsEnabled());
}

// Each forward goes out from a port of its own, held in the system and mapped to the
// multiplexer in the port multiplexer; the answer comes back through that mapping to the
// server that asked; the port is given back when the answer came, at the next reload and
// when the multiplexer goes. A port the port multiplexer maps already is never taken.
TEST_F(DNSMuxTest, ForwardsGoOutFromPortsOfTheirOwnHeldUntilTheyEnd)
{
    MUX::UDP::Down udp;
    CaptureLayer rest;
    udp.SetLower(&rest);
    // The test maps port 53 itself; the multiplexer maps only its forward ports, and a reload must
    // leave this mapping alone.
    udp.AddMapping(53, mux.get());
    mux->SetPortMux(&udp);
    const std::string text = "[DNS_5]\n\tdns_enable = 1\n\tdns_primary_server_addr = 10.5.0.53\n";
    ASSERT_TRUE(Load(text));
    // Set once: servers built by the later reloads send to the same layer.
    mux->SetUpper(&rig.upper);
    // Packets enter through the port multiplexer, not the DNS one, so an answer reaches its server
    // only if the forward's port is mapped.
    auto push = [&](const std::vector<uint8_t>& packet) {
        MssgBuf* buf = ToBuffer(packet);
        if (!udp.PushDown(buf))
            MssgBuf::Release(buf, "test");
    };
    auto sent = [&]() {
        std::vector<SentPacket> out;
        for (MssgBuf* buf : rig.upper.up)
            out.push_back(SentPacket{CaptureLayer::Bytes(buf)});
        rig.upper.Clear();
        return out;
    };
    DnsMessage query;
    push(UdpPacket(5, "10.5.0.2", 4000, "10.5.0.1", 53, query.Build()));
    DnsMessage another = query;
    // The name must differ, since a question already pending would share the first forward and
    // take no second port.
    another.name = "www.example.org";
    push(UdpPacket(5, "10.5.0.3", 4001, "10.5.0.1", 53, another.Build()));
    std::vector<SentPacket> forwards = sent();
    ASSERT_EQ(2u, forwards.size());
    const uint16_t first = forwards[0].SourcePort();
    const uint16_t second = forwards[1].SourcePort();
    for (uint16_t port : {first, second}) {
        EXPECT_NE(53, port);
        EXPECT_TRUE(mux->HoldsForwardPort(port));
        EXPECT_EQ(mux.get(), udp.FindMapping(port));
        EXPECT_FALSE(PortIsFree(port)) << port;
    }
    EXPECT_NE(first, second);

    DnsMessage answer;
    answer.response = true;
    answer.answers.push_back({600, A("93.184.216.34").Value()});
    answer.id = forwards[1].Id();
    answer.name = another.name;
    push(UdpPacket(5, "10.5.0.53", 53, "10.5.0.1", second, answer.Build()));
    std::vector<SentPacket> relayed = sent();
    ASSERT_EQ(1u, relayed.size());
    EXPECT_EQ("10.5.0.3", relayed[0].Destination());
    EXPECT_EQ(nullptr, udp.FindMapping(second));
    EXPECT_TRUE(PortIsFree(second));
    EXPECT_EQ(1u, mux->ForwardPortCount());

    // The first forward is still pending here, so this reload has a port to give back.
    ASSERT_TRUE(Load(text));
    EXPECT_EQ(0u, mux->ForwardPortCount());
    EXPECT_EQ(nullptr, udp.FindMapping(first));
    EXPECT_TRUE(PortIsFree(first));
    EXPECT_EQ(mux.get(), udp.FindMapping(53));

    // Every other port taken by some layer: no forward, nothing held.
    for (uint32_t port = 1; port <= 0xFFFF; ++port)
        if (port != 53)
            udp.AddMapping(static_cast<uint16_t>(port), &rest);
    push(UdpPacket(5, "10.5.0.2", 4000, "10.5.0.1", 53, query.Build()));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(0u, mux->ForwardPortCount());
    // Null mappings free the ports again for the forwards below. The counter is 32 bits wide
    // because a 16-bit one would wrap from 65535 to 0 and never end the loop.
    for (uint32_t port = 1; port <= 0xFFFF; ++port)
        if (port != 53)
            udp.AddMapping(static_cast<uint16_t>(port), nullptr);

    // At most kMaxForwardPorts forwards hold a port at once; the next query waits for one.
    ASSERT_TRUE(Load(text + "\tdns_forward_queue_size = 2000\n"));
    // The bound is inclusive, so one query more than the limit is asked.
    for (size_t i = 0; i <= DNSMux::kMaxForwardPorts; ++i) {
        DnsMessage each = query;
        each.name = "host-" + std::to_string(i) + ".example";
        const std::string client = "10.5.0." + std::to_string(10 + i / 20);
        push(UdpPacket(5, client.c_str(), static_cast<uint16_t>(5000 + i), "10.5.0.1", 53,
                       each.Build()));
    }
    EXPECT_EQ(DNSMux::kMaxForwardPorts, sent().size());
    EXPECT_EQ(DNSMux::kMaxForwardPorts, mux->ForwardPortCount());
    // The query without a port still counts as a forward of the server, hence one more than the
    // ports held.
    EXPECT_EQ(static_cast<int>(DNSMux::kMaxForwardPorts) + 1, mux->GetServer(5)->ForwardCount());
    // Clears the held ports and the waiting query, so that the next query yields exactly one
    // forward.
    ASSERT_TRUE(Load(text));

    // The multiplexer goes with a forward pending: its port goes with it.
    push(UdpPacket(5, "10.5.0.2", 4000, "10.5.0.1", 53, query.Build()));
    forwards = sent();
    ASSERT_EQ(1u, forwards.size());
    const uint16_t last = forwards[0].SourcePort();
    EXPECT_EQ(mux.get(), udp.FindMapping(last));
    // Destroyed here and not in TearDown, because udp is local to the test and must still exist
    // when the multiplexer removes its mappings from it.
    mux.reset();
    EXPECT_EQ(nullptr, udp.FindMapping(last));
    EXPECT_TRUE(PortIsFree(last));
    // TearDown clears only rig.upper, so this local layer is emptied by hand.
    rest.Clear();
}

}  // namespace
}  // namespace Corvane
