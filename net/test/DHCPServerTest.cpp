// The per-VLAN DHCP server and relay agent, driven with client packets on a fake clock:
// configuration failures, the probe-before-offer address life cycle, the answers byte for
// byte, leases, truncated and malformed input, extensions and the relay's copies.
#include "net/DHCPServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "net/core/test/PoolBooks.h"
#include "net/test/DhcpFixtures.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

using namespace DhcpTest;

class DHCPServerTest : public PoolBooksTest, protected LanRig {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        vlans.Set(1, "192.168.1.1", "255.255.255.0");
        group.SetValue("dhcp_mode", "1");
        group.SetValue("dhcp_dns_server_ip", "192.168.1.53");
        group.SetValue("dhcp_dns_server2_ip", "8.8.4.4");
        group.SetValue("dhcp_gateway_ip", "192.168.1.1");
    }
    void TearDown() override
    {
        server.reset();
        upper.Clear();
        lower.Clear();
        PoolBooksTest::TearDown();
    }

    bool Start()
    {
        server.reset(new DHCPServer(1, &arp, &vlans));
        server->SetManager(&manager);
        server->SetUpper(&upper);
        server->SetLower(&lower);
        return server->Enable(&group);
    }
    void Fire(uint32_t ms)
    {
        tick.Advance(ms);
        manager.FireExpired();
    }
    // Pushes the packet down; a buffer nobody took is released here.
    bool Send(const std::vector<uint8_t>& bytes)
    {
        MssgBuf* buf = ToBuffer(bytes);
        const bool taken = server->PushDown(buf);
        if (!taken)
            MssgBuf::Release(buf, "test");
        return taken;
    }
    bool Send(const Packet& packet) { return Send(packet.Build()); }
    std::vector<Answer> Answers()
    {
        std::vector<Answer> answers;
        for (MssgBuf* buf : upper.up)
            answers.push_back(Answer{CaptureLayer::Bytes(buf)});
        upper.Clear();
        return answers;
    }
    // Starts the server and lets the first probes run out free: 192.168.1.2 to .11.
    void StartWithFreeAddresses()
    {
        ASSERT_TRUE(Start());
        Fire(DHCPServer::kFirstTimerMs);
        ASSERT_EQ(10, server->ProbeList().Count());
        Fire(5000);
        ASSERT_EQ(10, server->FreeList().Count());
        ASSERT_EQ(0, server->ProbeList().Count());
    }
    void Extension(int i, const char* code, const char* type, const std::string& data)
    {
        const std::string n = std::to_string(i);
        group.SetValue(("dhcp_opt_code_" + n).c_str(), code);
        group.SetValue(("dhcp_opt_type_" + n).c_str(), type);
        group.SetValue(("dhcp_opt_data_" + n).c_str(), data.c_str());
    }
    std::string Leases()
    {
        TextSink sink;
        server->ListLeases(&sink);
        return sink.text;
    }

    Group group{"DHCP"};
    std::unique_ptr<DHCPServer> server;
};

TEST_F(DHCPServerTest, EnableFailsWithTheReasonInTheStatus)
{
    struct Case {
        const char* key;
        const char* value;  // null: the key is removed
        const char* netmask;
        const char* status;
    };
    const Case cases[] = {
        {"dhcp_mode", "3", "255.255.255.0", "Unknown DHCP mode 3"},
        {"dhcp_mode", nullptr, "255.255.255.0", "Unknown DHCP mode 0"},
        {"dhcp_lease_range", "192.168.1.10-", "255.255.255.0",
         "DHCP INIT: Invalid Lease Range: \"192.168.1.10-\""},
        {"dhcp_lease_range", nullptr, "255.255.255.255",
         "Lease range can not be made from host netmask\n"},
        {"dhcp_dns_server_ip", nullptr, "255.255.255.0",
         "DHCP: Failed to parse server parameters! (DNS/Gateway)"},
        {"dhcp_dns_server2_ip", nullptr, "255.255.255.0",
         "DHCP: Failed to parse server parameters! (DNS/Gateway)"},
        {"dhcp_gateway_ip", nullptr, "255.255.255.0",
         "DHCP: Failed to parse server parameters! (DNS/Gateway)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SetUp();
        if (c.value)
            group.SetValue(c.key, c.value);
        else
            group.DeleteKey(c.key);
        vlans.Set(1, "192.168.1.1", c.netmask);
        EXPECT_FALSE(Start());
        EXPECT_EQ(DHCPServer::kFailed, server->GetState());
        EXPECT_STREQ(c.status, server->GetStatus().Text());
        // A failed server lets every buffer pass down.
        EXPECT_TRUE(Send(Packet()));
        EXPECT_EQ(1u, lower.down.size());
        EXPECT_TRUE(upper.up.empty());
        TearDown();
    }
    // A host netmask is fine with an explicit range.
    SetUp();
    group.SetValue("dhcp_lease_range", "192.168.1.100-192.168.1.101");
    vlans.Set(1, "192.168.1.1", "255.255.255.255");
    EXPECT_TRUE(Start());
    EXPECT_STREQ("DHCPServer Operating as Server", server->GetStatus().Text());
    EXPECT_STREQ("192.168.1.100-192.168.1.101", FormatIpRanges(server->UnscannedRanges()).Text());
}

TEST_F(DHCPServerTest, OffersTheLowestProbedFreeAddressByteForByte)
{
    ASSERT_TRUE(Start());
    EXPECT_STREQ("192.168.1.2-192.168.1.254", FormatIpRanges(server->ManagedRanges()).Text());
    EXPECT_STREQ("192.168.1.2-192.168.1.254", FormatIpRanges(server->UnscannedRanges()).Text());
    // No address is offered before it was probed; the message starts the probes.
    EXPECT_TRUE(Send(Packet()));
    EXPECT_TRUE(Answers().empty());
    EXPECT_STREQ("192.168.1.2-192.168.1.11", FormatIpRanges(server->ScannedRanges()).Text());
    EXPECT_EQ(10u, arp.asked.size());
    EXPECT_EQ(A("192.168.1.2").Value(), arp.asked.front());
    Fire(4999);
    EXPECT_EQ(10, server->ProbeList().Count());
    Fire(1);
    EXPECT_EQ(10, server->FreeList().Count());

    Packet discover;
    discover.xid = 0xCAFEF00D;
    ASSERT_TRUE(Send(discover));
    std::vector<Answer> answers = Answers();
    ASSERT_EQ(1u, answers.size());
    const Answer& offer = answers[0];
    ASSERT_EQ(Dhcp::kPacketSize, offer.bytes.size());
    const std::vector<uint8_t> head(offer.bytes.begin(), offer.bytes.begin() + 32);
    std::vector<uint8_t> expected = {0x00, 0x01, 0x08,     0x00,  // VLAN 1, IPv4
                                     0x45, 0x00, 0x02,     0x40,    0xBA,     0xBE,
                                     0x00, 0x00, 35,       17,      head[14], head[15],  // checksum
                                     192,  168,  1,        1,       192,      168,
                                     1,    2,    0x00,     0x43,    0x00,     0x44,
                                     0x02, 0x2C, head[30], head[31]};
    EXPECT_EQ(expected, head);
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(offer.Ip()));
    EXPECT_TRUE(VerifyUdpChecksum(offer.Ip()));
    EXPECT_NE(0, LoadBe16(offer.bytes.data() + 30));
    const uint8_t* m = offer.Message();
    EXPECT_EQ(2, m[0]);
    EXPECT_EQ(1, m[1]);
    EXPECT_EQ(6, m[2]);
    EXPECT_EQ(0, m[3]);
    EXPECT_EQ(0xCAFEF00Du, LoadBe32(m + Dhcp::kXidOffset));
    EXPECT_EQ(0u, LoadBe32(m + Dhcp::kCiaddrOffset));
    EXPECT_EQ(A("192.168.1.2"), offer.Yiaddr());
    EXPECT_EQ(0u, LoadBe32(m + Dhcp::kSiaddrOffset));
    EXPECT_EQ(0u, LoadBe32(m + Dhcp::kGiaddrOffset));
    EXPECT_EQ(0, memcmp(m + Dhcp::kChaddrOffset, discover.mac.data(), 6));
    EXPECT_EQ(0, memcmp(m + Dhcp::kCookieOffset, Dhcp::kMagicCookie, 4));
    EXPECT_EQ((std::vector<int>{53, 54, 51, 1, 3, 6}), offer.Codes());
    EXPECT_EQ(Dhcp::kOffer, offer.Type());
    EXPECT_EQ((std::vector<uint8_t>{192, 168, 1, 1}), offer.Option(54));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0xA8, 0xC0}), offer.Option(51));  // 43200
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 0}), offer.Option(1));
    EXPECT_EQ((std::vector<uint8_t>{192, 168, 1, 1}), offer.Option(3));
    EXPECT_EQ((std::vector<uint8_t>{192, 168, 1, 53, 8, 8, 4, 4}), offer.Option(6));
    EXPECT_EQ(Dhcp::kOptionEnd, m[240 + 3 + 6 + 6 + 6 + 6 + 10]);
    // The ARP cache learns the client on its address.
    ASSERT_FALSE(arp.added.empty());
    EXPECT_EQ(std::make_tuple(uint16_t{1}, A("192.168.1.2").Value(), discover.mac),
              arp.added.back());
    EXPECT_EQ("ALLOCATED Loan to HW address (02:00:00:00:00:11)\n"
              " IpAdress 192.168.1.2,  expires in ~43200 seconds\n",
              Leases());

    // A second DISCOVER of the same client gets the same address; another client the next.
    ASSERT_TRUE(Send(discover));
    Packet other;
    other.mac = MacOf(0x12);
    other.flags = Dhcp::kBroadcastFlag;
    ASSERT_TRUE(Send(other));
    answers = Answers();
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(A("192.168.1.2"), answers[0].Yiaddr());
    EXPECT_EQ(A("192.168.1.3"), answers[1].Yiaddr());
    EXPECT_EQ(kIpAddrBroadcast, answers[1].Destination());

    // REQUEST of the offered address: ACK with ciaddr copied, sent to ciaddr.
    tick.Advance(10000);
    Packet request;
    request.type = Dhcp::kRequest;
    request.ciaddr = A("192.168.1.2").Value();
    request.Address(Dhcp::kOptionServerId, "192.168.1.1");
    ASSERT_TRUE(Send(request));
    answers = Answers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(Dhcp::kAck, answers[0].Type());
    EXPECT_EQ(A("192.168.1.2"), answers[0].Yiaddr());
    EXPECT_EQ(A("192.168.1.2"), answers[0].Destination());
    EXPECT_EQ(A("192.168.1.2").Value(), LoadBe32(answers[0].Message() + Dhcp::kCiaddrOffset));
    EXPECT_TRUE(VerifyUdpChecksum(answers[0].Ip()));
    // The renewed lease moved behind the other one.
    EXPECT_EQ(A("192.168.1.3"), server->Leases().First()->Value().address);
    EXPECT_EQ(A("192.168.1.2"), server->Leases().Last()->Value().address);
}

TEST_F(DHCPServerTest, ARequestedUnprobedAddressWaitsForItsProbe)
{
    ASSERT_TRUE(Start());
    Packet discover;
    discover.Address(Dhcp::kOptionRequestedAddress, "192.168.1.200");
    ASSERT_TRUE(Send(discover));
    EXPECT_TRUE(Answers().empty());
    // Behind the ten background probes the message started, with its request waiting.
    ASSERT_EQ(11, server->ProbeList().Count());
    EXPECT_EQ(A("192.168.1.200"), server->ProbeList().Last()->Value().address);
    EXPECT_FALSE(server->ProbeList().Last()->Value().request.empty());
    EXPECT_TRUE(server->ProbeList().First()->Value().request.empty());

    // The probe finds this very client on the address: the deferred offer goes out when
    // the timer, armed for the head of the probe list, ends the probes.
    arp.Host(1, "192.168.1.200", discover.mac);
    Fire(4999);
    EXPECT_TRUE(Answers().empty());
    Fire(1);
    std::vector<Answer> answers = Answers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(Dhcp::kOffer, answers[0].Type());
    EXPECT_EQ(A("192.168.1.200"), answers[0].Yiaddr());
    EXPECT_EQ(1, server->LeaseIndexCount());
    // The lease is the client's own: its REQUEST is acknowledged.
    Packet request;
    request.type = Dhcp::kRequest;
    request.Address(Dhcp::kOptionRequestedAddress, "192.168.1.200");
    ASSERT_TRUE(Send(request));
    answers = Answers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(Dhcp::kAck, answers[0].Type());
    EXPECT_EQ(A("192.168.1.200"), answers[0].Destination());

    // Nobody on another requested address: it becomes free and is offered next time.
    Packet second;
    second.mac = MacOf(0x33);
    second.Address(Dhcp::kOptionRequestedAddress, "192.168.1.150");
    ASSERT_TRUE(Send(second));
    EXPECT_TRUE(Answers().empty());
    Fire(5000);
    EXPECT_TRUE(Answers().empty());
    ASSERT_TRUE(Send(second));
    answers = Answers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(A("192.168.1.150"), answers[0].Yiaddr());
}

TEST_F(DHCPServerTest, AHostFoundOnAnAddressGetsItAsAutoDetectedLease)
{
    const Mac host = MacOf(0x22);
    arp.Host(1, "192.168.1.3", host);
    ASSERT_TRUE(Start());
    Fire(DHCPServer::kFirstTimerMs);
    ASSERT_EQ(1, server->LeaseIndexCount());
    // Ten probes: .2 and .4 to .12; .3 is scanned and leased.
    EXPECT_EQ(10, server->ProbeList().Count());
    EXPECT_STREQ("192.168.1.2-192.168.1.12", FormatIpRanges(server->ScannedRanges()).Text());
    EXPECT_EQ(std::string("AUTO_DETECTED Loan to HW address (02:00:00:00:00:22)\n"
                          " IpAdress 192.168.1.3,  expires in ~43200 seconds\n"),
              Leases());
    Packet discover;
    discover.mac = host;
    ASSERT_TRUE(Send(discover));
    std::vector<Answer> answers = Answers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(A("192.168.1.3"), answers[0].Yiaddr());

    // The same host seen on a second address that another client asks for: occupied, not
    // leased, and no offer.
    arp.Host(1, "192.168.1.100", host);
    Packet other;
    other.mac = MacOf(0x23);
    other.Address(Dhcp::kOptionRequestedAddress, "192.168.1.100");
    ASSERT_TRUE(Send(other));
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(1, server->LeaseIndexCount());
    ASSERT_EQ(1, server->OccupiedList().Count());
    EXPECT_EQ(A("192.168.1.100"), server->OccupiedList().First()->Value().address);
    EXPECT_TRUE(IpRangeList::Contains(server->ScannedRanges(), A("192.168.1.100")));
    // Ten minutes on, the next message finds it expired: unscanned again.
    tick.Advance(600000);
    ASSERT_TRUE(Send(Packet()));
    EXPECT_EQ(0, server->OccupiedList().Count());
    EXPECT_TRUE(IpRangeList::Contains(server->UnscannedRanges(), A("192.168.1.100")));
}

TEST_F(DHCPServerTest, RequestsThatCannotBeGrantedGetANak)
{
    StartWithFreeAddresses();
    ASSERT_TRUE(Send(Packet()));  // offer of .2 to client 0x11
    upper.Clear();
    struct Case {
        const char* name;
        Mac mac;
        const char* server_id;  // null: none
        const char* requested;
        bool lease_stays;
    };
    const Case cases[] = {
        {"another server", MacOf(0x11), "192.168.1.9", "192.168.1.2", true},
        {"no offer", MacOf(0x44), nullptr, "192.168.1.2", true},
        {"other address", MacOf(0x11), "192.168.1.1", "192.168.1.7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Packet request;
        request.type = Dhcp::kRequest;
        request.mac = c.mac;
        request.xid = 0x99;
        request.ciaddr = A("10.9.9.9").Value();
        if (c.server_id)
            request.Address(Dhcp::kOptionServerId, c.server_id);
        request.Address(Dhcp::kOptionRequestedAddress, c.requested);
        ASSERT_TRUE(Send(request));
        std::vector<Answer> answers = Answers();
        ASSERT_EQ(1u, answers.size());
        const Answer& nak = answers[0];
        EXPECT_EQ(Dhcp::kNak, nak.Type());
        EXPECT_EQ(kIpAddrBroadcast, nak.Destination());
        EXPECT_EQ((std::vector<int>{53, 54}), nak.Codes());
        EXPECT_EQ(0u, nak.Yiaddr().Value());
        EXPECT_EQ(A("10.9.9.9").Value(), LoadBe32(nak.Message() + Dhcp::kCiaddrOffset));
        EXPECT_EQ(0x99u, LoadBe32(nak.Message() + Dhcp::kXidOffset));
        EXPECT_EQ(c.lease_stays ? 1 : 0, server->LeaseIndexCount());
    }
    // The address of the ended offer is probed again before it is offered again.
    EXPECT_TRUE(IpRangeList::Contains(server->UnscannedRanges(), A("192.168.1.2")));
    EXPECT_FALSE(IpRangeList::Contains(server->ScannedRanges(), A("192.168.1.2")));
}

TEST_F(DHCPServerTest, AnAnswerThatCannotBeSentIsReleasedAndTheOfferStays)
{
    StartWithFreeAddresses();
    upper.refuse = true;
    ASSERT_TRUE(Send(Packet()));
    EXPECT_EQ(1, server->LeaseIndexCount());
    server->SetUpper(nullptr);
    Packet request;
    request.type = Dhcp::kRequest;
    request.Address(Dhcp::kOptionRequestedAddress, "192.168.1.2");
    ASSERT_TRUE(Send(request));
    EXPECT_EQ(1, server->LeaseIndexCount());
    // The pool's books, checked when the test ends, show no answer left behind.
}

TEST_F(DHCPServerTest, ReleaseEndsTheLeaseAndOtherTypesGetNoAnswer)
{
    StartWithFreeAddresses();
    ASSERT_TRUE(Send(Packet()));
    upper.Clear();
    for (int type : {int{Dhcp::kDecline}, int{Dhcp::kInform}, 0, 200}) {
        Packet packet;
        packet.type = static_cast<uint8_t>(type);
        ASSERT_TRUE(Send(packet));
    }
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(1, server->LeaseIndexCount());

    Packet release;
    release.type = Dhcp::kRelease;
    release.Address(Dhcp::kOptionServerId, "192.168.1.77");  // not this server
    ASSERT_TRUE(Send(release));
    EXPECT_EQ(1, server->LeaseIndexCount());
    Packet mine;
    mine.type = Dhcp::kRelease;
    mine.Address(Dhcp::kOptionServerId, "192.168.1.1");
    ASSERT_TRUE(Send(mine));
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(0, server->LeaseIndexCount());
    EXPECT_EQ(0, server->Leases().Count());
    EXPECT_TRUE(IpRangeList::Contains(server->UnscannedRanges(), A("192.168.1.2")));
    EXPECT_TRUE(server->IsActive());
}

TEST_F(DHCPServerTest, LeasesExpireOnTheWallClock)
{
    group.SetValue("dhcp_lease_seconds", "60");
    StartWithFreeAddresses();
    ASSERT_TRUE(Send(Packet()));
    upper.Clear();
    EXPECT_EQ(std::string("ALLOCATED Loan to HW address (02:00:00:00:00:11)\n"
                          " IpAdress 192.168.1.2,  expires in ~60 seconds\n"),
              Leases());
    // The lease ends with the first expiry processing after its time: the next message.
    tick.Advance(59999);
    Packet inform;
    inform.type = Dhcp::kInform;
    ASSERT_TRUE(Send(inform));
    EXPECT_EQ(1, server->LeaseIndexCount());
    // From then on the timer runs to the lease's expiry, not to the free list's.
    EXPECT_EQ(1u, server->m_duration);
    Fire(1);
    EXPECT_EQ(0, server->LeaseIndexCount());
    EXPECT_EQ(0, server->Leases().Count());
    EXPECT_TRUE(IpRangeList::Contains(server->UnscannedRanges(), A("192.168.1.2")) ||
                server->ProbeList().Count() == 1);
}

// An address found free is trusted for half an hour, then scanned again.
TEST_F(DHCPServerTest, AFreeAddressIsTrustedForHalfAnHour)
{
    StartWithFreeAddresses();
    EXPECT_EQ(1800000u, server->m_duration);
    Fire(1800000 - 1);
    EXPECT_EQ(10, server->FreeList().Count());
    EXPECT_EQ(0, server->ProbeList().Count());
    Fire(1);
    EXPECT_EQ(0, server->FreeList().Count());
    ASSERT_EQ(10, server->ProbeList().Count());
    EXPECT_EQ(A("192.168.1.2"), server->ProbeList().First()->Value().address);
}

// Every prefix of a packet, with the rest of the packet still in the buffer behind the
// data: the server reads only the bytes the prefix holds.
TEST_F(DHCPServerTest, ReadsOnlyTheBytesTheBufferAndPacketHold)
{
    struct Case {
        const char* name;
        int ihl;
        bool short_total;  // the IPv4 total length ends the packet before the options
    };
    const Case cases[] = {{"plain", 5, false}, {"ip options", 6, false}, {"short total", 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        StartWithFreeAddresses();
        std::vector<uint8_t> bytes = Packet().Build();
        if (c.ihl == 6) {
            bytes.insert(bytes.begin() + 24, 4, 0);  // an IPv4 option word
            bytes[4] = 0x46;
            StoreBe16(&bytes[6], static_cast<uint16_t>(bytes.size() - 4));
        }
        const uint32_t udp = 4 + 4 * c.ihl;
        if (c.short_total)
            StoreBe16(&bytes[6], static_cast<uint16_t>(4 * c.ihl + 8 + 240));
        // The message type option's value is the byte at message + 242.
        const uint32_t complete = udp + 8 + 243;
        // Longest first, so that the status text the short ones set is seen where it starts.
        for (uint32_t length = static_cast<uint32_t>(bytes.size()) + 1; length-- > 0;) {
            MssgBuf* buf = ToBuffer(bytes);
            buf->m_length = length;
            upper.Clear();
            lower.Clear();
            ASSERT_TRUE(server->PushDown(buf)) << length;
            const bool intercepted = length >= udp + 8;
            EXPECT_EQ(intercepted ? 0u : 1u, lower.down.size()) << length;
            const bool answered = !c.short_total && length >= complete;
            EXPECT_EQ(answered ? 1u : 0u, upper.up.size()) << length;
            const bool too_short = length < udp + 8 + 240;
            if (intercepted) {
                EXPECT_EQ(too_short, std::string(server->GetStatus().Text()) ==
                                         "SIZE OF MSSGBUF NOT SUFFICIENT FOR DHCP MESSAGE\n")
                    << length;
            }
        }
    }
    upper.Clear();
    lower.Clear();
}

TEST_F(DHCPServerTest, OptionsCountOnlyWithTheLengthTheyNeed)
{
    StartWithFreeAddresses();
    // A message type option of length 0 is no type.
    std::vector<uint8_t> bytes = Packet().Build();
    bytes[32 + 241] = 0;
    ASSERT_TRUE(Send(bytes));
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(0, server->LeaseIndexCount());

    // A requested address of 3 bytes is ignored: the lowest free address is offered.
    Packet discover;
    discover.Option(Dhcp::kOptionRequestedAddress, {192, 168, 1});
    ASSERT_TRUE(Send(discover));
    std::vector<Answer> answers = Answers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(A("192.168.1.2"), answers[0].Yiaddr());
    // A server identifier of 2 bytes does not name another server.
    Packet request;
    request.type = Dhcp::kRequest;
    request.Option(Dhcp::kOptionServerId, {10, 0});
    request.Address(Dhcp::kOptionRequestedAddress, "192.168.1.2");
    ASSERT_TRUE(Send(request));
    answers = Answers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(Dhcp::kAck, answers[0].Type());
    // A bad cookie is dropped.
    bytes = Packet().Build();
    bytes[32 + 236] = 98;
    ASSERT_TRUE(Send(bytes));
    EXPECT_TRUE(Answers().empty());
}

TEST_F(DHCPServerTest, RequestedOptionsAndExtensionsFollowInOrder)
{
    group.SetValue("dhcp_tftp_server_name", "boot.lan");
    group.SetValue("dhcp_option_150", "not an address");
    group.SetValue("dhcp_address_of_server", "192.168.1.5");
    group.SetValue("dhcp_server_hostname", std::string(70, 'h').c_str());
    group.SetValue("dhcp_boot_filename", "pxe.0");
    Extension(1, "42", "ipv4_address", "255.255.255.254-255.255.255.255, 10.0.0.1");
    Extension(2, "120", "hex_binary", "0a0B1");
    Extension(4, "121", "string", "four");  // behind the missing third: not read
    StartWithFreeAddresses();
    Packet discover;
    discover.Option(Dhcp::kOptionParameterList, {1, 150, 42, 66, 99});
    ASSERT_TRUE(Send(discover));
    std::vector<Answer> answers = Answers();
    ASSERT_EQ(1u, answers.size());
    const Answer& offer = answers[0];
    EXPECT_EQ((std::vector<int>{53, 54, 51, 1, 3, 6, 150, 66, 42, 120}), offer.Codes());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), offer.Option(150));
    EXPECT_EQ((std::vector<uint8_t>{'b', 'o', 'o', 't', '.', 'l', 'a', 'n'}), offer.Option(66));
    EXPECT_EQ((std::vector<uint8_t>{10, 0, 0, 1, 255, 255, 255, 254, 255, 255, 255, 255}),
              offer.Option(42));
    EXPECT_EQ((std::vector<uint8_t>{0x0a, 0x0b, 0x01}), offer.Option(120));
    EXPECT_EQ(A("192.168.1.5").Value(), LoadBe32(offer.Message() + Dhcp::kSiaddrOffset));
    EXPECT_EQ(std::string(64, 'h'),
              std::string(reinterpret_cast<const char*>(offer.Message() + Dhcp::kSnameOffset), 64));
    EXPECT_STREQ("pxe.0", reinterpret_cast<const char*>(offer.Message() + Dhcp::kFileOffset));
    TextSink sink;
    server->ListExtensions(&sink);
    EXPECT_NE(std::string::npos,
              sink.text.find(" Ext Code:  42 \n Data Type: ipv4_address \n"
                             " Data:\t 255.255.255.254-255.255.255.255, 10.0.0.1 \n\n"));
    EXPECT_EQ(std::string::npos, sink.text.find("121"));
}

TEST_F(DHCPServerTest, ExtensionsThatDoNotFitAreLeftOut)
{
    // 64 addresses are 256 bytes: not sent; 63 are.
    Extension(1, "43", "ipv4_address", "10.0.0.1-10.0.0.64");
    Extension(2, "44", "ipv4_address", "10.0.0.1-10.0.0.63");
    // A text of 256 bytes is never sent; the short values behind it still go in, and a
    // code of 0 is no option.
    Extension(3, "200", "string", std::string(256, 's'));
    Extension(4, "201", "string", "x");
    Extension(5, "202", "hex_binary", std::string(20, 'f'));
    Extension(6, "0", "string", "zero");
    StartWithFreeAddresses();
    ASSERT_TRUE(Send(Packet()));
    std::vector<Answer> answers = Answers();
    ASSERT_EQ(1u, answers.size());
    // 37 bytes of standard options + 254 of option 44 leave 17 bytes: "x" (3) fits, the
    // ten hex bytes (12) too, and the end option.
    EXPECT_EQ((std::vector<int>{53, 54, 51, 1, 3, 6, 44, 201, 202}), answers[0].Codes());
    EXPECT_EQ(252u, answers[0].Option(44).size());
}

TEST_F(DHCPServerTest, EnablingAgainDoesNotDoubleTheLists)
{
    Extension(1, "200", "string", "abc");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(server->Enable(&group));
    TextSink sink;
    server->ListExtensions(&sink);
    EXPECT_EQ(sink.text.find(" Ext Code:"), sink.text.rfind(" Ext Code:"));
    EXPECT_STREQ("192.168.1.2-192.168.1.254", FormatIpRanges(server->ManagedRanges()).Text());

    group.SetValue("dhcp_mode", "2");
    group.SetValue("dhcp_relayto", "10.0.0.1-10.0.0.3,10.0.1.9");
    ASSERT_TRUE(server->Enable(&group));
    ASSERT_TRUE(server->Enable(&group));
    EXPECT_EQ(4, server->RelayTargets().Count());
    server->Disable();
    EXPECT_EQ(DHCPServer::kDisabled, server->GetState());
    EXPECT_STREQ("DHCPServer disabled", server->GetStatus().Text());
    EXPECT_FALSE(server->IsActive());
    EXPECT_EQ(0, server->RelayTargets().Count());
}

class DHCPRelayTest : public DHCPServerTest {
protected:
    void SetUp() override
    {
        DHCPServerTest::SetUp();
        group.SetValue("dhcp_mode", "2");
        group.SetValue("dhcp_relayto", "10.0.0.1-10.0.0.3,10.0.1.9");
    }
    // A reply of a remote server through this relay.
    static Packet Reply()
    {
        Packet reply;
        reply.op = Dhcp::kBootReply;
        reply.type = Dhcp::kOffer;
        reply.giaddr = A("192.168.1.1").Value();
        reply.yiaddr = A("10.20.0.7").Value();
        reply.source = A("10.0.0.2").Value();
        reply.destination = A("192.168.1.1").Value();
        reply.source_port = Dhcp::kServerPort;
        reply.hops = 1;
        return reply;
    }
};

TEST_F(DHCPRelayTest, ClientMessagesLeaveOncePerTarget)
{
    ASSERT_TRUE(Start());
    EXPECT_STREQ("DHCPServer Operating as Relay", server->GetStatus().Text());
    EXPECT_FALSE(server->IsActive());
    for (int type : {int{Dhcp::kDiscover}, int{Dhcp::kRequest}}) {
        Packet discover;
        discover.type = static_cast<uint8_t>(type);
        const std::vector<uint8_t> sent = discover.Build();
        ASSERT_TRUE(Send(sent));
        ASSERT_EQ(4u, upper.up.size());
        const char* targets[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.1.9"};
        for (size_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> copy = CaptureLayer::Bytes(upper.up[i]);
            ASSERT_EQ(sent.size(), copy.size());
            const uint8_t* ip = copy.data() + 4;
            EXPECT_EQ(A("192.168.1.1"), IpAddr(ip + 12));
            EXPECT_EQ(A(targets[i]), IpAddr(ip + 16));
            EXPECT_EQ(64, ip[8]);  // TTL kept
            EXPECT_EQ(68, LoadBe16(ip + 20));
            EXPECT_EQ(67, LoadBe16(ip + 22));
            EXPECT_EQ(A("192.168.1.1").Value(), LoadBe32(copy.data() + 32 + Dhcp::kGiaddrOffset));
            EXPECT_EQ(1, copy[32 + Dhcp::kHopsOffset]);
            EXPECT_TRUE(VerifyIpv4HeaderChecksum(ip));
            EXPECT_TRUE(VerifyUdpChecksum(ip));
            EXPECT_NE(0, LoadBe16(ip + 26));
            // Nothing else changed.
            for (size_t at = 32 + Dhcp::kChaddrOffset; at < copy.size(); ++at)
                ASSERT_EQ(sent[at], copy[at]) << at;
        }
        upper.Clear();
    }
    EXPECT_TRUE(lower.down.empty());
}

TEST_F(DHCPRelayTest, WhatTheRelayDoesNotForward)
{
    ASSERT_TRUE(Start());
    struct Case {
        const char* name;
        Packet packet;
    };
    std::vector<Case> cases;
    for (int type : {int{Dhcp::kRelease}, int{Dhcp::kInform}, int{Dhcp::kDecline}, 9}) {
        Packet p;
        p.type = static_cast<uint8_t>(type);
        cases.push_back({"client type", p});
    }
    Packet relayed;
    relayed.giaddr = A("10.1.1.1").Value();
    cases.push_back({"giaddr set", relayed});
    Packet foreign = Reply();
    foreign.giaddr = A("192.168.7.1").Value();
    cases.push_back({"other relay's reply", foreign});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Send(c.packet));
        EXPECT_TRUE(upper.up.empty());
        EXPECT_TRUE(lower.down.empty());
    }
    // A packet whose IPv4 total length runs past the buffer is not rewritten.
    std::vector<uint8_t> bytes = Packet().Build();
    StoreBe16(&bytes[6], static_cast<uint16_t>(bytes.size()));  // 4 bytes too long
    ASSERT_TRUE(Send(bytes));
    EXPECT_TRUE(upper.up.empty());

    // With no target a client DISCOVER is consumed.
    group.SetValue("dhcp_relayto", "");
    ASSERT_TRUE(server->Enable(&group));
    EXPECT_EQ(0, server->RelayTargets().Count());
    ASSERT_TRUE(Send(Packet()));
    EXPECT_TRUE(upper.up.empty());
    EXPECT_TRUE(lower.down.empty());
    // A target list that does not parse fails the enable.
    group.SetValue("dhcp_relayto", "10.0.0.x");
    EXPECT_FALSE(server->Enable(&group));
    EXPECT_STREQ("Parse to 10.0.0.x failed", server->GetStatus().Text());
}

TEST_F(DHCPRelayTest, ServerRepliesGoToTheClient)
{
    ASSERT_TRUE(Start());
    struct Case {
        const char* name;
        uint16_t flags;
        uint32_t ciaddr;
        uint32_t yiaddr;
        const char* destination;
        bool arp_learns;
    };
    const Case cases[] = {
        {"broadcast flag", Dhcp::kBroadcastFlag, 0, A("10.20.0.7").Value(), "255.255.255.255",
         false},
        {"ciaddr", 0, A("10.20.0.8").Value(), A("10.20.0.7").Value(), "10.20.0.8", false},
        {"yiaddr", 0, 0, A("10.20.0.7").Value(), "10.20.0.7", true},
        {"neither", 0, 0, 0, "255.255.255.255", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arp.added.clear();
        Packet reply = Reply();
        reply.flags = c.flags;
        reply.ciaddr = c.ciaddr;
        reply.yiaddr = c.yiaddr;
        ASSERT_TRUE(Send(reply));
        ASSERT_EQ(1u, upper.up.size());
        std::vector<uint8_t> out = CaptureLayer::Bytes(upper.up[0]);
        const uint8_t* ip = out.data() + 4;
        EXPECT_EQ(A("10.0.0.2"), IpAddr(ip + 12));  // source kept
        EXPECT_EQ(A(c.destination), IpAddr(ip + 16));
        EXPECT_EQ(67, LoadBe16(ip + 20));
        EXPECT_EQ(68, LoadBe16(ip + 22));
        EXPECT_EQ(2, out[32 + Dhcp::kHopsOffset]);
        EXPECT_TRUE(VerifyIpv4HeaderChecksum(ip));
        EXPECT_TRUE(VerifyUdpChecksum(ip));
        if (c.arp_learns) {
            ASSERT_EQ(1u, arp.added.size());
            EXPECT_EQ(std::make_tuple(uint16_t{1}, c.yiaddr, MacOf(0x11)), arp.added[0]);
        } else {
            EXPECT_TRUE(arp.added.empty());
        }
        upper.Clear();
    }
    // An upper layer that refuses: the buffer is released, not leaked.
    upper.refuse = true;
    ASSERT_TRUE(Send(Reply()));
    ASSERT_TRUE(Send(Packet()));
    upper.refuse = false;
}

}  // namespace
}  // namespace Corvane
