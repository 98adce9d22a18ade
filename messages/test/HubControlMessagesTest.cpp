// The hub's control-plane broadcasts: the inroute-group timeplan, the small commands and
// the inroute record list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/HubCommandMsgs.h"
#include "messages/IGrpTimePlanMsg_9_0.h"
#include "messages/InrouteEntry.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"
#include "runtime/Writable.h"
#include "runtime/test/TextSink.h"

namespace {

using Plan = IGrpTimePlanMsg_9_0;

TEST(HubControlMessagesTest, SmallestTimeplan)
{
    Plan plan;
    plan.SetSequenceNumber(0x0102);
    ASSERT_TRUE(plan.SetSlot(0, 0x0a0b, 0));
    const Bytes wire{0x00, 0x00, 0x00, 0xde,                          // header 222
                     0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // seq, flags, counts
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ids, slot range
                     0x0a, 0x0b, 0x00, 0x00};                         // slot 0 and filling
    EXPECT_EQ(Encode(plan), wire);
    Plan back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == plan);
    EXPECT_EQ(back.GetSlotId(0), 0x0a0b);
    EXPECT_EQ(back.GetSequenceNumber(), 0x0102);
}

// Acq, Invitation and IV; two UCP entries; slots 10 to 12.
const Bytes kPlan{
    0x00, 0x00, 0x00, 0xde,                          // header 222
    0x00, 0x07, 0x02, 0x81,                          // sequence 7, flags Acq|Invitation|IV
    0x02, 0x01, 0x02, 0x03,                          // 2 UCP entries, SCT/FCT/TCT versions
    0x01, 0x00, 0x00, 0x02, 0x00, 0x0a, 0x00, 0x0c,  // superframe, frame, start, end
    0x00, 0x11, 0x00, 0x01, 0x00, 0x09, 0x00, 0x05,  // ACQ block
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,  // IV
    0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x00, 0x00, 0x11, 0xff, 0xfb, 0x00, 0x03,  // UCP 0: id 17, PO -5, NC 3,
    0xff, 0xff, 0xff, 0x9c, 0x00, 0x00, 0x00, 0xfa,  //        TO -100, FO 250
    0x00, 0x00, 0x00, 0x22, 0x00, 0x0c, 0x00, 0x00,  // UCP 1: id 34, PO 12, NC 0,
    0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,  //        TO 0, FO -1
    0x00, 0x11, 0x00, 0x22, 0x00, 0x11, 0x00, 0x00,  // slots 10-12, filling
};

Plan SamplePlan()
{
    Plan plan;
    plan.SetSequenceNumber(7);
    plan.SetFlag(Plan::kInvitation, true);
    plan.SetSiVersions(1, 2, 3);
    plan.SetSuperframeId(0x0100);
    plan.SetFrameId(2);
    plan.SetSlotRange(10, 12);
    plan.SetAcqBlock(0x11, 1, 9, 5);
    uint8_t iv[Plan::kIvBytes];
    for (uint8_t i = 0; i < Plan::kIvBytes; ++i)
        iv[i] = i;
    plan.SetIv(iv);
    EXPECT_TRUE(plan.AddUcpEntry(17, -5, 3, -100, 250));
    EXPECT_TRUE(plan.AddUcpEntry(34, 12, 0, 0, -1));
    for (uint32_t slot = 10; slot <= 12; ++slot)
        EXPECT_TRUE(plan.SetSlot(slot, slot == 11 ? 34 : 17, 99));
    return plan;
}

TEST(HubControlMessagesTest, TimeplanWithBlocksEntriesAndSlots)
{
    Plan plan = SamplePlan();
    EXPECT_EQ(Encode(plan), kPlan);

    Plan back;
    ASSERT_TRUE(DecodeInto(back, kPlan));
    EXPECT_TRUE(back == plan);
    EXPECT_EQ(back.GetAcqBlock().vrid_max, 9);
    ASSERT_NE(back.GetUcpEntry(0), nullptr);
    EXPECT_EQ(back.GetUcpEntry(0)->po, -5);
    EXPECT_EQ(back.GetUcpEntry(0)->to, -100);
    EXPECT_EQ(back.GetUcpEntry(1)->fo, -1);
    EXPECT_EQ(back.GetUcpEntry(2), nullptr);
    EXPECT_EQ(back.GetSlotId(11), 34);
    EXPECT_EQ(back.GetIv()[15], 0x0f);

    // With the send-alternate flag the alternate ids go out; decoding fills the
    // assignment table.
    plan.SetSendAlternate(true);
    Bytes alternate = Encode(plan);
    ASSERT_EQ(alternate.size(), kPlan.size());
    EXPECT_EQ(Bytes(alternate.end() - 8, alternate.end()),
              (Bytes{0x00, 0x63, 0x00, 0x63, 0x00, 0x63, 0x00, 0x00}));
    ASSERT_TRUE(DecodeInto(back, alternate));
    EXPECT_EQ(back.GetSlotId(12), 99);
    EXPECT_TRUE(back == plan);  // the same ids travel
}

TEST(HubControlMessagesTest, TimeplanBlocksFollowTheFlags)
{
    struct Case {
        uint16_t flags;
        size_t body;  // bytes after the 16 packed fields, no UCP entries, no slots
    } cases[] = {
        {0, 0},
        {Plan::kAcq | Plan::kInvitation, 8},                     // ACQ block
        {Plan::kAcq | Plan::kInvitation | Plan::kDidBased, 12},  // HDLC map block only
        {Plan::kAcq, 0},
        {Plan::kHdlcMap, 12},
        {Plan::kHdlcMap | Plan::kAcq | Plan::kInvitation, 20},  // both
        {Plan::kIv, 16},
    };
    for (const Case& c : cases) {
        Plan plan;
        plan.SetFlags(c.flags);
        plan.SetSlotRange(1, 0);  // end below start: no slot table
        bool ok = false;
        Bytes wire = Encode(plan, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(wire.size(), 20 + c.body) << c.flags;
        Plan back;
        EXPECT_TRUE(DecodeInto(back, wire)) << c.flags;
        EXPECT_TRUE(back == plan) << c.flags;
        // One byte fewer does not decode.
        EXPECT_FALSE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size() - 1)));
    }

    Plan mapped;
    mapped.SetHdlcMap(0x01020304, 0x0506, 0x0708, 0x090a, 0x0b0c);
    mapped.SetSlotRange(1, 0);
    Bytes mapped_wire = Encode(mapped);
    EXPECT_EQ(Bytes(mapped_wire.begin() + 20, mapped_wire.end()),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(HubControlMessagesTest, TimeplanLimits)
{
    struct Case {
        uint8_t ucp_count;
        uint16_t start;
        uint16_t end;
        bool codes;
    } cases[] = {
        {25, 0, 0, true},      {26, 0, 0, false},      {0, 100, 612, true},
        {0, 100, 613, false},  {0, 2049, 2048, false}, {0, 2048, 2048, true},
        {0, 1536, 2048, true}, {0, 0, 2049, false},    {0, 2048, 0, true},
    };
    for (const Case& c : cases) {
        // The wire, by hand: the packed fields, the UCP entries, the slot table.
        Bytes wire{0, 0, 0, 0xde, 0, 1, 0, 0, c.ucp_count, 0, 0, 0, 0, 0, 0, 0};
        for (uint16_t v : {c.start, c.end}) {
            wire.push_back(static_cast<uint8_t>(v >> 8));
            wire.push_back(static_cast<uint8_t>(v));
        }
        wire.insert(wire.end(), 16u * c.ucp_count, 0x01);
        size_t slots = c.end >= c.start ? c.end - c.start + 1u : 0u;
        wire.insert(wire.end(), 2 * slots, 0x02);
        wire.insert(wire.end(), 2 * slots % 4, 0x00);
        Plan back;
        EXPECT_EQ(DecodeInto(back, wire), c.codes)
            << int{c.ucp_count} << " " << c.start << "-" << c.end;
        if (!c.codes)
            continue;
        EXPECT_TRUE(back.WithinLimits());
        bool ok = false;
        EXPECT_EQ(Encode(back, &ok), wire);
        EXPECT_TRUE(ok);
    }

    // The building operations keep to the limits too.
    Plan plan;
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(plan.AddUcpEntry(1, 0, 0, 0, 0));
    EXPECT_FALSE(plan.AddUcpEntry(1, 0, 0, 0, 0));
    plan.SetSlotRange(100, 200);
    EXPECT_FALSE(plan.SetSlot(99, 1, 1));
    EXPECT_FALSE(plan.SetSlot(201, 1, 1));
    EXPECT_TRUE(plan.SetSlot(200, 1, 1));
    plan.SetSlotRange(0, 2048);  // beyond the table: refused, and the plan does not code
    EXPECT_FALSE(plan.SetSlot(513, 1, 1));
    bool ok = true;
    Encode(plan, &ok);
    EXPECT_FALSE(ok);
}

TEST(HubControlMessagesTest, TimeplanResetKeepsIvAndEntries)
{
    Plan plan = SamplePlan();
    plan.SetSendAlternate(true);
    plan.Reset(0x55);
    EXPECT_EQ(plan.GetSequenceNumber(), 0x55);
    EXPECT_EQ(plan.GetFlags(), 0);
    EXPECT_EQ(plan.GetUcpCount(), 0);
    EXPECT_EQ(plan.GetStartSlot(), 0);
    EXPECT_EQ(plan.GetEndSlot(), 0);
    EXPECT_FALSE(plan.GetSendAlternate());
    EXPECT_EQ(plan.GetAcqBlock().hdlc, 0);
    EXPECT_EQ(plan.GetIv()[3], 3);
    // The entries stay behind the zero count.
    ASSERT_TRUE(plan.AddUcpEntry(1, 2, 3, 4, 5));
    EXPECT_EQ(plan.GetUcpEntry(0)->id, 1u);
    EXPECT_EQ(plan.GetUcpCount(), 1);
}

TEST(HubControlMessagesTest, TimeplanPrint)
{
    Plan plan;
    plan.SetSequenceNumber(0x7);
    plan.SetFlag(Plan::kSync, true);
    plan.SetSiVersions(1, 2, 3);
    plan.SetSuperframeId(256);
    plan.SetFrameId(2);
    plan.SetSlotRange(0, 11);
    ASSERT_TRUE(plan.AddUcpEntry(17, -5, 3, -100, 250));
    ASSERT_TRUE(plan.AddUcpEntry(34, 12, 0, 0, -1));
    for (uint32_t slot = 0; slot <= 11; ++slot)
        ASSERT_TRUE(plan.SetSlot(slot, slot % 2 ? 34 : 17, 8));

    Corvane::TextSink filtered;
    plan.Print(filtered, 17, true);
    const std::string slots_17 =
        "17     -      17     -      17     -      17     -      17     -      \n"
        "17     -      \n";
    EXPECT_EQ(filtered.text,
              "\n--- Timeplan Message Tx (0x7) ---\n"
              "flags:           Acq(F),Sync(T),Fake(F),Acc(F),Shared(F),Superburst(F),"
              "HDLCMap(F),Invitation(F),DIDBased(F),IV(F),Last(F)\n"
              "Num UCP:         2  \n"
              "SCT/FCT/TCT:     1  /2  /3  \n"
              "Superframe ID:   256 \n"
              "Frame ID:        2   \n"
              "[start-end]:     [0-11]\n"
              "SYN[ 0]: 17   PO (-5) NC(3) TO (-100) FO(250)\n"
              "UCP[ 1]: 34   PO (12) NC(0) TO (0) FO(-1)\n" +
                  slots_17);

    // The alternate table, unfiltered; ACQ label, the blocks and the IV.
    plan.SetAcqBlock(1, 2, 3, 4);
    plan.SetFlag(Plan::kInvitation, true);
    plan.SetHdlcMap(70000, 5, 6, 7, 8);
    const uint8_t iv[Plan::kIvBytes] = {0xab, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    plan.SetIv(iv);
    Corvane::TextSink all;
    plan.Print(all, 0, false);
    EXPECT_NE(all.text.find("\nACQ:             HDLC(1   ), VRID_MIN(2   ), VRID_MAX(3   ), "
                            "VRID_ANY(4   )\n"),
              std::string::npos);
    EXPECT_NE(all.text.find("\nHDLC Map:        ACQ_ID(70000   ), HDLC(5   ), VRID_MIN(6   ), "
                            "VRID_MAX(7   ), VRID_ANY(8   )\n"),
              std::string::npos);
    EXPECT_NE(all.text.find("\nIV:              ab1000000000000010\n"), std::string::npos);
    EXPECT_NE(all.text.find("\nACQ[ 0]: 17   "), std::string::npos);
    EXPECT_NE(all.text.find("\n8      8      8      8      8      8      8      8      8      "
                            "8      \n8      8      \n"),
              std::string::npos);
}

TEST(HubControlMessagesTest, SmallCommands)
{
    CrossPolTestMsg fresh;
    EXPECT_EQ(fresh.GetCommand(), CrossPolTestMsg::kNoCommand);
    EXPECT_EQ(fresh.GetCarrierKind(), CrossPolTestMsg::kNoCarrier);
    CrossPolTestMsg start(CrossPolTestMsg::kStart, 0x1234, 14125, -35, CrossPolTestMsg::kModulated,
                          512);
    const Bytes cross_pol{0x00, 0x01, 0x01, 0x66, 0,    0,    0, 0, 0, 0, 0x12, 0x34, 0,    0,
                          0x37, 0x2d, 0xff, 0xff, 0xff, 0xdd, 0, 0, 0, 1, 0,    0,    0x02, 0x00};
    EXPECT_EQ(Encode(start), cross_pol);
    CrossPolTestMsg cross_back;
    ASSERT_TRUE(DecodeInto(cross_back, cross_pol));
    EXPECT_TRUE(cross_back == start);
    EXPECT_EQ(cross_back.GetPower(), -35);

    const Bytes offset{0, 0, 0, 0xfd, 0, 0, 0, 1, 0, 0, 0, 2, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 1};
    HubOffsetMsg hub_offset(offset.data(), static_cast<uint32_t>(offset.size()));
    EXPECT_EQ(hub_offset.GetType(), 253);
    EXPECT_EQ(hub_offset.GetFirstValue(), 1);
    EXPECT_EQ(hub_offset.GetSecondValue(), 2);
    EXPECT_EQ(hub_offset.GetOffset(), -1);
    EXPECT_TRUE(hub_offset.GetFlag());
    // Its decode constructor starts from type 0: a body cut in the header leaves it there.
    HubOffsetMsg cut(offset.data(), 2);
    EXPECT_EQ(cut.GetType(), 0);
    HubOffsetMsg fresh_offset;
    EXPECT_EQ(fresh_offset.GetType(), 253);

    ENCMsg enc(true);
    EXPECT_EQ(Encode(enc), (Bytes{0, 0, 0x01, 0x36, 0, 0, 0, 1}));
    FlashDACMsg flash(-7);
    EXPECT_EQ(Encode(flash), (Bytes{0, 0, 0x01, 0x37, 0xff, 0xff, 0xff, 0xf9}));
    FlashDACMsg flash_back;
    ASSERT_TRUE(DecodeInto(flash_back, Encode(flash)));
    EXPECT_EQ(flash_back.GetDid(), -7);
}

// A list of n entries coded by hand: key 9, count, then eight words per entry.
Bytes InrouteWire(uint32_t count, uint32_t entries)
{
    Bytes wire{0, 0, 0, 9, 0, 0, 0, static_cast<uint8_t>(count)};
    for (uint32_t i = 0; i < entries; ++i) {
        Bytes entry{0,    0,    0,    static_cast<uint8_t>(i),
                    0,    0,    0,    1,
                    0,    0,    0,    2,
                    0,    0,    0,    3,
                    0,    0,    0,    4,
                    0x80, 0,    0,    0,
                    0,    0,    0,    5,
                    0xff, 0xff, 0xff, 0xfa};
        wire.insert(wire.end(), entry.begin(), entry.end());
    }
    return wire;
}

bool DecodeList(InrouteEntryList* list, const Bytes& wire)
{
    CXDR xdr(CXDR::XDR_DECODE, const_cast<uint8_t*>(wire.data()),
             static_cast<uint32_t>(wire.size()));
    return list->XdrProc(&xdr);
}

TEST(HubControlMessagesTest, InrouteListHoldsAtMost32)
{
    InrouteEntryList empty;
    ASSERT_TRUE(DecodeList(&empty, InrouteWire(0, 0)));
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.GetKey(), 9u);

    InrouteEntryList too_many;
    EXPECT_FALSE(DecodeList(&too_many, InrouteWire(33, 33)));
    EXPECT_EQ(too_many.Count(), 0);

    Bytes full = InrouteWire(32, 32);
    InrouteEntryList list;
    ASSERT_TRUE(DecodeList(&list, full));
    ASSERT_EQ(list.Count(), 32);
    const InrouteEntry& last = list.Last()->Value();
    EXPECT_EQ(last.inroute_index, 31u);
    EXPECT_EQ(last.values[0], 1u);
    EXPECT_EQ(last.values[1], 2u);
    EXPECT_EQ(last.values[2], 3u);
    EXPECT_EQ(last.values[3], 4u);
    EXPECT_EQ(last.wide_value, static_cast<int64_t>(0x8000000000000005ull));
    EXPECT_EQ(last.signed_value, -6);
    EXPECT_EQ(last.local[0], 0u);

    uint8_t buffer[32 * 32 + 8];
    CXDR enc(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    ASSERT_TRUE(list.XdrProc(&enc));
    EXPECT_EQ(Bytes(buffer, buffer + enc.GetPosition()), full);

    // Entries decoded before a cut stay.
    InrouteEntryList partial;
    Bytes cut = InrouteWire(3, 3);
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(DecodeList(&partial, cut));
    EXPECT_EQ(partial.Count(), 2);
}

TEST(HubControlMessagesTest, InrouteUpsertReplacesByIndex)
{
    InrouteEntryList list(4);
    InrouteEntry a;
    a.inroute_index = 3;
    a.values[0] = 1;
    ASSERT_TRUE(list.Upsert(a));
    InrouteEntry b = a;
    b.values[0] = 2;
    ASSERT_TRUE(list.Upsert(b));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.First()->Value().values[0], 2u);
    b.inroute_index = 31;
    EXPECT_TRUE(list.Upsert(b));
    b.inroute_index = 32;
    EXPECT_FALSE(list.Upsert(b));
    EXPECT_EQ(list.Count(), 2);
}

}  // namespace
