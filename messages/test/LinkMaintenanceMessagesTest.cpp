// The link-maintenance message of type 276 in both layouts: the fragments of the 14.0
// layout, their sending cursors, decoding limits and the unsuffixed layout.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "messages/LinkMaintenanceMsg.h"
#include "messages/LinkMaintenanceMsg_14_0.h"
#include "messages/MessageCatalogue.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"
#include "runtime/Print.h"

using Corvane::LinkMaintenanceMsg;
using Corvane::LinkMaintenanceMsg_14_0;

namespace {

const Bytes kHeader14 = {0, 0, 0x01, 0x14, 0, 0, 0x12, 0x34, 1, 2, 3, 0, 0, 0, 7};

TEST(LinkMaintenanceMessagesTest, EmptyFragmentIsTwentyBytesAndLast)
{
    LinkMaintenanceMsg_14_0 m;
    m.SetSequenceNumber(0x1234);
    m.SetSiVersions(1, 2, 3);
    m.SetInrouteGroup(7);
    EXPECT_EQ(m.GetFragmentSize(), 1450u);
    Bytes wire = Encode(m);
    EXPECT_EQ(wire, Concat({kHeader14, {0x80, 0, 0, 0, 0}}));
    EXPECT_EQ(wire.size(), 20u);
    EXPECT_TRUE(m.IsComplete());
    EXPECT_EQ(m.GetFragmentIndex(), 1);

    LinkMaintenanceMsg_14_0 back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back.IsLastFragment());
    EXPECT_EQ(back.GetFragmentIndex(), 0);
    EXPECT_EQ(back.GetSequenceNumber(), 0x1234u);
    EXPECT_EQ(back.GetTctVersion(), 3u);
    EXPECT_TRUE(back == m);
}

TEST(LinkMaintenanceMessagesTest, OneFragmentWithBothLists)
{
    LinkMaintenanceMsg_14_0 m;
    m.SetSequenceNumber(0x1234);
    m.SetSiVersions(1, 2, 3);
    m.SetInrouteGroup(7);
    ASSERT_TRUE(m.AddUcpInfo(100, -25, 0x01020304));
    ASSERT_TRUE(m.AddUcpInfo(-1, 5, 7));
    ASSERT_TRUE(m.AddUcpInfo(0, 0, 9));
    ASSERT_TRUE(m.AddLinkAuthorization(7, 3, 0x0102, -30, 50, true, false));
    ASSERT_TRUE(m.AddLinkAuthorization(9, 4, 5, 0, 1, false, true));
    EXPECT_FALSE(m.IsComplete());

    Bytes wire = Encode(m);
    const Bytes expected = Concat({
        kHeader14,
        {0x80, 0, 3, 2},
        {0, 0, 0, 100, 0xff, 0xff, 0xff, 0xe7, 1, 2, 3, 4},  // power offset -25
        {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 5, 0, 0, 0, 7},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9},
        {0, 2, 1},
        {0,    0,    0, 7, 0, 0,  0, 3, 0, 0, 1, 2, 0xff, 0xff,
         0xff, 0xe2, 0, 0, 0, 50, 0, 0, 0, 1, 0, 0, 0,    0},
        {0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    });
    EXPECT_EQ(wire, expected);
    EXPECT_TRUE(m.IsComplete());
    EXPECT_EQ(m.GetFragmentIndex(), 1);

    // A type-276 body goes to the 14.0 class.
    std::unique_ptr<Message> made(Corvane::MessageCatalogue::Make(276));
    auto* back = dynamic_cast<LinkMaintenanceMsg_14_0*>(made.get());
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_TRUE(*back == m);

    int16_t power = 0;
    int32_t frequency = 0;
    ASSERT_TRUE(back->FindUcpInfo(0x01020304, &power, &frequency));
    EXPECT_EQ(power, -25);
    EXPECT_EQ(frequency, 100);
    uint32_t group = 0;
    uint16_t hdlc = 0;
    int32_t tx = 0, max_tx = 0;
    bool in_network = false, rf = true;
    ASSERT_TRUE(back->FindLinkAuthorization(7, &group, &hdlc, &tx, &max_tx, &in_network, &rf));
    EXPECT_EQ(group, 3u);
    EXPECT_EQ(hdlc, 0x0102);
    EXPECT_EQ(tx, -30);
    EXPECT_EQ(max_tx, 50);
    EXPECT_TRUE(in_network);
    EXPECT_FALSE(rf);
}

TEST(LinkMaintenanceMessagesTest, TheByteAfterTheCountDecidesHowManyEntriesFollow)
{
    const Bytes correction = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    // Count 5, byte 2: three corrections; no authorization.
    Bytes wire = Concat({kHeader14, {0x80, 0, 5, 2}, correction, correction, correction, {0, 0}});
    LinkMaintenanceMsg_14_0 m;
    ASSERT_TRUE(m.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(m.GetUcpInfos().Count(), 3u);
    EXPECT_EQ(m.GetUcpInfos().Get(2).m_remote_did, 3u);

    // A count of 0xffff with byte 0 carries one entry; the count never sizes the list.
    wire = Concat({kHeader14, {0x80, 0xff, 0xff, 0}, correction, {0, 0}});
    ASSERT_TRUE(m.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(m.GetUcpInfos().Count(), 1u);

    // Byte 255 announces 256 entries; with only two present the list gets room for two
    // and the decode fails.
    wire = Concat({kHeader14, {0x80, 0, 1, 0xff}, correction, correction});
    LinkMaintenanceMsg_14_0 fresh;
    EXPECT_FALSE(fresh.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(fresh.GetUcpInfos().Capacity(), 2u);

    // A later fragment without records leaves a decoded message without records.
    wire = Concat({kHeader14, {0x03, 0, 0, 0, 0}});
    ASSERT_TRUE(m.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(m.GetUcpInfos().Count(), 0u);
    EXPECT_FALSE(m.IsLastFragment());
    EXPECT_EQ(m.GetFragmentIndex(), 3);

    for (size_t cut = 0; cut < 20; ++cut) {
        Bytes empty = Concat({kHeader14, {0x80, 0, 0, 0, 0}});
        EXPECT_FALSE(m.Decode(empty.data(), static_cast<uint32_t>(cut))) << cut;
    }
}

TEST(LinkMaintenanceMessagesTest, FragmentsCarryEveryRecordOnceInOrder)
{
    LinkMaintenanceMsg_14_0 m;
    m.SetSequenceNumber(9);
    for (uint32_t did = 1; did <= 150; ++did) {
        ASSERT_TRUE(m.AddLinkAuthorization(did, 1, 2, 3, 4, true, true));
    }
    LinkMaintenanceMsg_14_0 whole;
    std::vector<uint32_t> dids;
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> fragment_bytes;
    while (!m.IsComplete()) {
        bool ok = false;
        Bytes wire = Encode(m, &ok);
        ASSERT_TRUE(ok);
        ASSERT_LT(sizes.size(), 10u);
        sizes.push_back(static_cast<uint32_t>(wire.size()));
        LinkMaintenanceMsg_14_0 fragment(wire.data(), static_cast<uint32_t>(wire.size()));
        fragment_bytes.push_back(fragment.GetFragmentByte());
        for (uint32_t i = 0; i < fragment.GetLinkAuthorizations().Count(); ++i)
            dids.push_back(fragment.GetLinkAuthorizations().Get(i).m_remote_did);
        ASSERT_TRUE(whole.MergeFragment(fragment));
    }
    // 71 authorizations per fragment by the 20-byte estimate, each taking 28 bytes.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{21 + 71 * 28, 21 + 71 * 28, 21 + 8 * 28}));
    EXPECT_EQ(fragment_bytes, (std::vector<uint8_t>{0x00, 0x01, 0x82}));
    ASSERT_EQ(dids.size(), 150u);
    for (uint32_t i = 0; i < 150; ++i)
        EXPECT_EQ(dids[i], i + 1);
    EXPECT_EQ(whole.GetLinkAuthorizations().Count(), 150u);
    EXPECT_EQ(whole.GetSequenceNumber(), 9u);  // taken from the last fragment
}

// The last-fragment bit stands on exactly the fragment that carries the records left,
// on both sides of every boundary: 71 authorizations fill a fragment, 10 corrections leave
// room for 65, and 113 corrections are the most one fragment can start its second section
// behind. Every record arrives once, in order.
TEST(LinkMaintenanceMessagesTest, LastFragmentBitAtTheFragmentBoundaries)
{
    struct Fragment {
        uint32_t corrections, authorizations;
        bool last;
        bool operator==(const Fragment& o) const
        {
            return corrections == o.corrections && authorizations == o.authorizations &&
                   last == o.last;
        }
    };
    struct Case {
        uint32_t corrections, authorizations;
        std::vector<Fragment> fragments;
    } cases[] = {
        {0, 0, {{0, 0, true}}},
        {0, 71, {{0, 71, true}}},
        {0, 72, {{0, 71, false}, {0, 1, true}}},
        {0, 142, {{0, 71, false}, {0, 71, true}}},
        {0, 143, {{0, 71, false}, {0, 71, false}, {0, 1, true}}},
        {10, 65, {{10, 65, true}}},
        {10, 66, {{10, 65, false}, {0, 1, true}}},
        {113, 0, {{113, 0, true}}},
        {113, 1, {{113, 0, false}, {0, 1, true}}},
    };
    for (const Case& c : cases) {
        LinkMaintenanceMsg_14_0 m;
        for (uint32_t i = 0; i < c.corrections; ++i)
            ASSERT_TRUE(m.AddUcpInfo(int32_t(i), 0, 1000 + i));
        for (uint32_t i = 0; i < c.authorizations; ++i)
            ASSERT_TRUE(m.AddLinkAuthorization(i + 1, 1, 2, 3, 4, true, true));
        std::vector<Fragment> fragments;
        LinkMaintenanceMsg_14_0 whole;
        do {
            bool ok = false;
            Bytes wire = Encode(m, &ok);
            ASSERT_TRUE(ok) << c.corrections << "+" << c.authorizations;
            LinkMaintenanceMsg_14_0 fragment(wire.data(), static_cast<uint32_t>(wire.size()));
            fragments.push_back({fragment.GetUcpInfos().Count(),
                                 fragment.GetLinkAuthorizations().Count(),
                                 fragment.IsLastFragment()});
            ASSERT_TRUE(whole.MergeFragment(fragment));
        } while (!m.IsComplete() && fragments.size() < 10);
        EXPECT_TRUE(fragments == c.fragments) << c.corrections << "+" << c.authorizations;
        ASSERT_EQ(whole.GetUcpInfos().Count(), c.corrections);
        ASSERT_EQ(whole.GetLinkAuthorizations().Count(), c.authorizations);
        for (uint32_t i = 0; i < c.corrections; ++i)
            EXPECT_EQ(whole.GetUcpInfos().Get(i).m_remote_did, 1000 + i);
        for (uint32_t i = 0; i < c.authorizations; ++i)
            EXPECT_EQ(whole.GetLinkAuthorizations().Get(i).m_remote_did, i + 1);
    }
}

TEST(LinkMaintenanceMessagesTest, CorrectionsEndingPastTheLastSectionStartFailTheEncode)
{
    LinkMaintenanceMsg_14_0 m;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(m.AddUcpInfo(i, 0, i));
    bool ok = true;
    Encode(m, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(m.IsComplete());
}

TEST(LinkMaintenanceMessagesTest, FragmentBitsLookupsAndCopies)
{
    LinkMaintenanceMsg_14_0 m;
    m.SetLastFragment(true);
    m.SetFragmentIndex(0x85);
    EXPECT_EQ(m.GetFragmentIndex(), 5);
    EXPECT_TRUE(m.IsLastFragment());
    m.SetLastFragment(false);
    EXPECT_EQ(m.GetFragmentByte(), 0x05);

    ASSERT_TRUE(m.AddUcpInfo(1, 10, 42));
    ASSERT_TRUE(m.AddUcpInfo(2, 20, 42));
    ASSERT_TRUE(m.AddLinkAuthorization(42, 1, 1, 1, 1, true, true));
    ASSERT_TRUE(m.AddLinkAuthorization(42, 2, 2, 2, 2, false, false));
    int16_t power = 0;
    int32_t frequency = 0;
    ASSERT_TRUE(m.FindUcpInfo(42, &power, &frequency));
    EXPECT_EQ(frequency, 1);
    EXPECT_FALSE(m.FindUcpInfo(43, &power, &frequency));
    uint32_t group = 0;
    ASSERT_TRUE(m.FindLinkAuthorization(42, &group, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(group, 1u);
    EXPECT_FALSE(m.FindLinkAuthorization(43, &group, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(m.FindLinkAuthorization(0, &group, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(m.HasLinkAuthorization(42));
    EXPECT_FALSE(m.HasLinkAuthorization(43));

    LinkMaintenanceMsg_14_0 copy(m);
    EXPECT_TRUE(copy == m);
    EXPECT_EQ(copy.GetFragmentByte(), m.GetFragmentByte());
    EXPECT_FALSE(copy.GetUcpInfos().SharesBodyWith(m.GetUcpInfos()));
}

TEST(LinkMaintenanceMessagesTest, PrintNamesEveryField)
{
    LinkMaintenanceMsg_14_0 m;
    m.SetSequenceNumber(3);
    m.SetSiVersions(4, 5, 6);
    m.SetInrouteGroup(8);
    ASSERT_TRUE(m.AddUcpInfo(-2, 15, 77));
    ASSERT_TRUE(m.AddLinkAuthorization(77, 8, 9, -10, 20, true, false));
    {
        PrintCapture capture;
        m.Print();
    }
    EXPECT_EQ(PrintCapture::Text(),
              "==LinkMaintenanceMsg_14_0==\nSequence_num: 3,\nSegment_count: 0,\nSCT Version: 4,\n"
              "FCT Version: 5,\nTCT Version: 6,\nIG: (8)\n"
              "\t==UCPInfo==\n\t\tFrequency Offset: 4294967294,\n\t\tPower Offset: 15,\n"
              "\t\tRemote DID: 77,\n\n"
              "\t==LinkAuthorization==\n\t\tRemote DID: 77,\n\t\tIG: 8,\n\t\tHDLC: 9,\n"
              "\t\tTX Power: -10,\n\t\tMax TX Power: 20,\n\t\tNetwork Status: IN_NETWORK,\n"
              "\t\tTransmit Power Type: IF_NETWORK,\n\n");
}

TEST(LinkMaintenanceMessagesTest, UnsuffixedLayout)
{
    LinkMaintenanceMsg m;
    m.SetSequenceNumber(0x1234);
    m.SetSegmentCount(2);
    m.SetSiVersions(1, 2, 3);
    m.SetInrouteGroup(7);
    ASSERT_TRUE(m.AddUcpInfo(100, -25, 5));
    ASSERT_TRUE(m.AddLinkAuthorization(5, 3, 4, -1, 2, true, false));
    // A buffer without room for a section's count fails the encode; the records wait.
    uint8_t header_only[19];
    uint32_t size = sizeof header_only;
    EXPECT_FALSE(m.Encode(header_only, &size));
    Bytes wire = Encode(m);
    EXPECT_EQ(wire, Concat({
                        {0, 0, 0x01, 0x14, 0, 0, 0x12, 0x34, 0, 0, 0, 2, 1, 2, 3, 0, 0, 0, 7},
                        {0, 1, 0, 0, 0, 100, 0xff, 0xff, 0xff, 0xe7, 0, 0, 0, 5},
                        {0,    1,    0,    0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 4, 0xff,
                         0xff, 0xff, 0xff, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0},
                    }));
    EXPECT_TRUE(m.IsComplete());
    LinkMaintenanceMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == m);
    EXPECT_TRUE(back.HasLinkAuthorization(5));

    // (1380 - 21) / 20 = 67 authorizations per encode, the cursor moving on.
    LinkMaintenanceMsg many;
    for (uint32_t did = 0; did < 100; ++did)
        ASSERT_TRUE(many.AddLinkAuthorization(did, 0, 0, 0, 0, false, false));
    std::vector<uint32_t> counts;
    while (!many.IsComplete() && counts.size() < 5) {
        Bytes part = Encode(many);
        LinkMaintenanceMsg decoded(part.data(), static_cast<uint32_t>(part.size()));
        counts.push_back(decoded.GetLinkAuthorizations().Count());
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{67, 33}));

    // Corrections that end past position 1379 fail the encode at the authorizations.
    LinkMaintenanceMsg crowded;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(crowded.AddUcpInfo(i, 0, i));
    bool ok = true;
    Encode(crowded, &ok);
    EXPECT_FALSE(ok);

    // A count the bytes cannot hold fails without sizing the list to it.
    Bytes short_wire = Concat({{0, 0, 0x01, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                               {0xff, 0xff, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}});
    LinkMaintenanceMsg truncated;
    EXPECT_FALSE(truncated.Decode(short_wire.data(), static_cast<uint32_t>(short_wire.size())));
    EXPECT_LE(truncated.GetUcpInfos().Capacity(), 1u);
}

}  // namespace
