// IPv4 demultiplexer and ICMP intercept: dispatch by protocol down and by first nibble up,
// handlers moving with the neighbours, short packets, the dump command; ICMP checksum
// filtering and fragmentation-needed reports, only over what the buffer holds.
#include "net/IPv4Protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "net/core/test/LayerFixtures.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

// Surrounds the demultiplexer with recorders, so a test can tell where a packet went by which one
// saw it. No ICMP or IGMP handler is set here; upward, such packets land at the upper neighbour.
struct Demux : ::testing::Test {
    Demux()
    {
        ipv4.SetUpper(&above);
        ipv4.SetLower(&below);
        ipv4.SetTcpHandler(&tcp);
        ipv4.SetUdpHandler(&udp);
        ipv4.SetL2tpHandler(&l2tp);
    }
    Recorder above{"above"};
    Recorder below{"below"};
    Recorder tcp{"tcp"};
    Recorder udp{"udp"};
    Recorder l2tp{"l2tp"};
    IPv4Protocol ipv4;
};

// Overwrites the first IP byte, at offset 4 behind the link prefix, and optionally the protocol. A
// protocol of 0 means leave the 17 of the packet as built.
Bytes WithFirst(uint8_t first, uint8_t protocol = 0)
{
    Bytes b = Ipv4Packet(17, 8);
    b[4] = first;
    if (protocol)
        b[4 + 9] = protocol;
    return b;
}

TEST_F(Demux, UpwardFirstNibbleSelectsTheHandler)
{
    // The low nibble plays no part for the compressed kinds: 0xB3 counts as 11 and goes to UDP.
    // The last case has 5 bytes behind the prefix, too few to reach the protocol byte at offset 9,
    // so it goes to the upper neighbour instead of being judged by its protocol.
    struct Case {
        const char* what;
        Bytes packet;
        Recorder* to;
        // Cases without a counter of their own name kRxPkts, which goes up by one for any packet
        // in this table and is checked separately below.
        IPv4Protocol::Stat counted;
    } cases[] = {
        {"tcp", WithFirst(0x45, 6), &tcp, IPv4Protocol::kRxTcp},
        {"udp", WithFirst(0x45, 17), &udp, IPv4Protocol::kRxUdp},
        {"l2tp", WithFirst(0x45, 115), &l2tp, IPv4Protocol::kRxL2tp},
        {"igmp without handler", WithFirst(0x45, 2), &above, IPv4Protocol::kRxIgmp},
        {"icmp", WithFirst(0x45, 1), &above, IPv4Protocol::kRxPkts},
        {"ipv6", WithFirst(0x60), &above, IPv4Protocol::kRxIpv6},
        {"compressed tcp", WithFirst(0x80), &tcp, IPv4Protocol::kRxTcpCompressed},
        {"compressed udp 9", WithFirst(0x90), &udp, IPv4Protocol::kRxUdpCompressed},
        {"compressed udp 11", WithFirst(0xB3), &udp, IPv4Protocol::kRxUdpCompressed},
        {"ipv4 too short for its protocol",
         {0x00, 0x01, 0x08, 0x00, 0x45, 0, 0, 0, 0},
         &above,
         IPv4Protocol::kRxPkts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t seen = c.to->seen.size();
        long count = ipv4.Count(c.counted);
        long rx = ipv4.Count(IPv4Protocol::kRxPkts);
        EXPECT_TRUE(ipv4.PushUp(BufferWith(c.packet)));
        EXPECT_EQ(c.to->seen.size(), seen + 1);
        if (c.counted != IPv4Protocol::kRxPkts) {
            EXPECT_EQ(ipv4.Count(c.counted), count + 1);
        }
        EXPECT_EQ(ipv4.Count(IPv4Protocol::kRxPkts), rx + 1);
    }
    EXPECT_EQ(ipv4.Count(IPv4Protocol::kRxBad), 0);
}

TEST_F(Demux, UnknownOrMissingFirstByteIsBadAndHandedBack)
{
    int fired = 0;
    // Counts its calls through a pointer to a local of the test, so the number can be read without
    // asking the hook.
    struct Hook : CallbackBuffer {
        explicit Hook(int* n) : fired(n) {}
        void Invoke() override { ++*fired; }
        int* fired;
    };
    CallbackRef<Hook> hook = CallbackRef<Hook>::Adopt(new Hook(&fired));
    ipv4.SetBadPacketHook(hook.Get());
    // First nibbles 5 and 12 belong to no handler, and the third packet ends with the prefix, so
    // it has no first nibble.
    for (Bytes packet : {WithFirst(0x50), WithFirst(0xC0), Bytes{0x00, 0x01, 0x08, 0x00}}) {
        MssgBuf* buf = BufferWith(packet);
        // False means the buffer was not taken, so it still belongs to the caller and is released
        // here. After true, as in the other tests, the caller lets go of it.
        EXPECT_FALSE(ipv4.PushUp(buf));
        MssgBuf::Release(buf, "test");
    }
    EXPECT_EQ(ipv4.Count(IPv4Protocol::kRxBad), 3);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(above.seen.empty() && tcp.seen.empty() && udp.seen.empty());
}

TEST_F(Demux, DownwardProtocolSelectsTheHandlerAndMarksUnreliable)
{
    // A local that ends before the fixture's ipv4 does, which is why the handler is set back to
    // null at the end of the test.
    IcmpV4Intercept icmp;
    ipv4.SetIcmpHandler(&icmp);
    // A handler gets the lower neighbour as soon as it is set, not only when the neighbour changes
    // later.
    EXPECT_EQ(icmp.GetLower(), &below);
    ASSERT_TRUE(ipv4.PushDown(BufferWith(Ipv4Packet(6, 4))));
    EXPECT_EQ(tcp.seen.size(), 1u);
    EXPECT_TRUE(tcp.seen[0].flags & MssgBuf::kFlagUnreliable);
    Bytes ping = Ipv4Packet(1, 8);
    // The intercept drops a message with a bad checksum, so the ping needs a correct one to arrive
    // below.
    SetIcmpChecksum(&ping[4]);
    ASSERT_TRUE(ipv4.PushDown(BufferWith(ping)));
    EXPECT_EQ(below.seen.size(), 1u);  // through the intercept
    EXPECT_EQ(ipv4.Count(IPv4Protocol::kTxIcmp), 1);
    ASSERT_TRUE(ipv4.PushDown(BufferWith(WithFirst(0x60))));
    ASSERT_TRUE(ipv4.PushDown(BufferWith({0x00, 0x01, 0x08, 0x00, 0x45, 0, 0, 0, 0})));
    // The ping, the IPv6 packet and the one too short for its protocol make 3. The TCP packet
    // ended at its recorder, so it appears only in the total of 4.
    EXPECT_EQ(below.seen.size(), 3u);
    EXPECT_EQ(ipv4.Count(IPv4Protocol::kTxIpv6), 1);
    EXPECT_EQ(ipv4.Count(IPv4Protocol::kTxPkts), 4);

    // Handlers move with the demultiplexer's neighbours.
    Recorder other{"other"};
    ipv4.SetLower(&other);
    EXPECT_EQ(tcp.GetLower(), &other);
    EXPECT_EQ(icmp.GetLower(), &other);
    ipv4.SetUpper(&other);
    EXPECT_EQ(udp.GetUpper(), &other);
    ipv4.SetIcmpHandler(nullptr);
    EXPECT_EQ(ipv4.Handler(IPv4Protocol::kIcmpSlot), nullptr);
}

TEST_F(Demux, ConsoleUsageAndDumpSettings)
{
    TextSink out;
    auto run = [&](std::vector<const char*> words) {
        ipv4.Command(&out, int(words.size()), words.data());
        return out.Take();
    };
    const std::string usage = "Usage: stats|params|mux|dumpb {up|down} <count> <size>\r\n";
    EXPECT_EQ(run({}), usage);
    EXPECT_EQ(run({"dumpb", "down", "1"}), usage);
    // An unknown direction prints nothing, just as a valid one does, so the answer does not tell
    // whether a dump was set.
    EXPECT_EQ(run({"dumpb", "sideways", "-1", "64"}), "");
    EXPECT_EQ(run({"dumpb", "down", "-1", "64"}), "");
    std::string mux = run({"mux"});
    EXPECT_EQ(mux.find("TCP\t-> 0x"), 0u);
    // The missing IGMP handler prints as a null pointer at full width, two digits per byte, which
    // makes 16 zeros with 8-byte pointers.
    EXPECT_NE(mux.find("IGMP\t-> 0x" + std::string(sizeof(void*) * 2, '0') + "\n"),
              std::string::npos);
    EXPECT_TRUE(ipv4.PushDown(BufferWith(Ipv4Packet(17, 4))));  // dumped, still delivered
    EXPECT_EQ(udp.seen.size(), 1u);
}

struct Intercept : ::testing::Test {
    Intercept() { icmp.SetLower(&below); }
    Recorder below{"below"};
    IcmpV4Intercept icmp;
};

// A fragmentation-needed message quoting a TCP (or other) packet's header and ports.
Bytes FragNeeded(uint8_t quoted_protocol = 6, uint16_t mtu = 1400)
{
    // The payload is 8 bytes of ICMP header, 20 of quoted IPv4 header and 8 of what followed it.
    // The last argument puts the packet on VLAN 5, which the report's key must repeat.
    Bytes b = Ipv4Packet(1, 8 + 20 + 8, 0, 0, 0x0005);
    uint8_t* ip = &b[4];
    uint8_t* icmp = ip + 20;
    // Type 3 with code 4 is "destination unreachable, fragmentation needed"; the next-hop MTU sits
    // at offset 6 of the ICMP header.
    icmp[0] = 3;
    icmp[1] = 4;
    StoreBe16(icmp + 6, mtu);
    uint8_t* quoted = icmp + 8;
    memset(quoted, 0, 28);
    quoted[0] = 0x45;
    quoted[9] = quoted_protocol;
    StoreBe32(quoted + 12, 0xC0A8000A);
    StoreBe32(quoted + 16, 0x0A010102);
    StoreBe16(quoted + 20, 5000);
    StoreBe16(quoted + 22, 80);
    // Last, because the ICMP checksum covers the quoted packet as well. A test that edits the
    // quote has to call this again.
    SetIcmpChecksum(ip);
    return b;
}

// Keeps a copy of each report for later checks and writes the test's choice back into it. A
// consume of 1 tells the intercept not to pass the packet on.
struct Reports : CallbackBuffer1<ICMP_mtu_exceeded*> {
    void Invoke(ICMP_mtu_exceeded* r) override
    {
        seen.push_back(*r);
        r->consume = consume;
    }
    std::vector<ICMP_mtu_exceeded> seen;
    uint8_t consume = 0;
};

TEST_F(Intercept, BadChecksumsAreFilteredUnlessFragmentOrDisabled)
{
    Bytes bad = Ipv4Packet(1, 8);
    SetIcmpChecksum(&bad[4]);
    // Inverts one byte of the stored ICMP checksum, at offset 2 of the ICMP header, and leaves the
    // message alone.
    bad[4 + 20 + 2] ^= 0xFF;
    EXPECT_TRUE(icmp.PushDown(BufferWith(bad)));
    EXPECT_TRUE(below.seen.empty());
    EXPECT_EQ(icmp.Count(IcmpV4Intercept::kChecksumFiltered), 1);
    Bytes fragment = bad;
    // Sets the more-fragments flag. The checksum spans the whole message, so one fragment cannot
    // be judged by it; the packet goes on and is counted as passed through.
    StoreBe16(&fragment[4 + 6], 0x2000);
    EXPECT_TRUE(icmp.PushDown(BufferWith(fragment)));
    EXPECT_EQ(below.seen.size(), 1u);
    EXPECT_EQ(icmp.Count(IcmpV4Intercept::kBadChecksumPassthru), 1);
    // With the filter off, the very packet dropped above is delivered.
    icmp.GetParams().SetValue("icmp_filter_bad_checksums", ParamValue::Integer(0));
    EXPECT_TRUE(icmp.PushDown(BufferWith(bad)));
    EXPECT_EQ(below.seen.size(), 2u);
    EXPECT_TRUE(below.seen[1].flags & MssgBuf::kFlagUnreliable);
}

TEST_F(Intercept, FragmentationNeededForTcpIsReportedOnlyWhenHeldWhole)
{
    Reports* reports = new Reports;
    // This reference keeps the reports readable throughout the test, whatever the intercept does
    // with its own.
    CallbackRef<Reports> keep = CallbackRef<Reports>::Adopt(reports);
    icmp.SetMtuCallback(reports);
    EXPECT_TRUE(icmp.PushDown(BufferWith(FragNeeded())));
    ASSERT_EQ(reports->seen.size(), 1u);
    const ICMP_mtu_exceeded& r = reports->seen[0];
    // The VLAN comes from the link prefix, but addresses and ports come from the quoted packet, so
    // the key names the connection whose packet was too big.
    EXPECT_EQ(r.key.vlan_id, 5);
    EXPECT_EQ(r.key.source, 0xC0A8000Au);
    EXPECT_EQ(r.key.destination, 0x0A010102u);
    EXPECT_EQ(r.key.source_port, 5000);
    EXPECT_EQ(r.key.dest_port, 80);
    EXPECT_EQ(r.key.extra, 1u);
    EXPECT_EQ(r.mtu, 1400);
    EXPECT_EQ(below.seen.size(), 1u);

    EXPECT_TRUE(icmp.PushDown(BufferWith(FragNeeded(17))));
    // The quoted packet is UDP this time, so the number of reports stays at 1.
    EXPECT_EQ(reports->seen.size(), 1u);

    // Cut short of the quoted ports (total length and checksum made to match): no report.
    Bytes cut = FragNeeded();
    // Leaves 3 bytes of the quoted TCP header, one short of the 4 that hold both ports. With
    // length and checksums corrected, the packet gets past the checksum filter, and only the
    // missing ports can prevent a report.
    cut.resize(4 + 20 + 8 + 20 + 3);
    StoreBe16(&cut[6], uint16_t(cut.size() - 4));
    SetIcmpChecksum(&cut[4]);
    SetIpv4HeaderChecksum(&cut[4]);
    EXPECT_TRUE(icmp.PushDown(BufferWith(cut)));
    Bytes small_ihl = FragNeeded();
    // Byte 28 behind the prefix is the first of the quoted header; 0x44 claims a header of 16
    // bytes, below the minimum.
    small_ihl[4 + 28] = 0x44;
    SetIcmpChecksum(&small_ihl[4]);
    EXPECT_TRUE(icmp.PushDown(BufferWith(small_ihl)));
    // Every cut of the whole message goes on untouched and is never read past its end.
    Bytes whole = FragNeeded();
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_TRUE(icmp.PushDown(BufferWith(Bytes(whole.begin(), whole.begin() + long(n)))));
    EXPECT_EQ(reports->seen.size(), 1u);
    // The shortened messages were not dropped for their checksum either, since a message that is
    // not wholly in the buffer cannot be summed.
    EXPECT_EQ(icmp.Count(IcmpV4Intercept::kChecksumFiltered), 0);

    reports->consume = 1;
    size_t delivered = below.seen.size();
    EXPECT_TRUE(icmp.PushDown(BufferWith(FragNeeded())));
    // A consumed report stops the packet: PushDown returns true, but nothing new arrives below.
    EXPECT_EQ(below.seen.size(), delivered);
    icmp.SetMtuCallback(nullptr);
}

}  // namespace
}  // namespace Corvane
