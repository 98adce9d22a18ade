// The SI-table messages of the hub: TCT segments, the SCT and the FCT, coded into and out
// of the control plane's tables.
#include <gtest/gtest.h>

#include <vector>

#include "messages/FctRcsMsg.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

using namespace Corvane;

namespace {

// A TCT entry whose fields all differ from the defaults.
TctRcs::Entry SampleEntry()
{
    TctRcs::Entry e;
    e.symbol_rate = 0x0a1b2c;
    e.timeslot_duration = 0x001234;
    e.upstream_mode_type = TctRcs::kAcq;
    e.block_size = 2;
    e.fec = 4;
    e.threshold_c_n = 0x55;
    e.burst_offset = 0x00abcd;
    e.spread = 8;
    e.modulation = 1;
    e.preamble_length = 0x20;
    e.postamble_length = 0x08;
    e.pilot_period = 0x123;
    e.pilot_block_len = 0x10;
    e.pilot_sum = 0x0102;
    e.pilot_polynomial = 0xa001;
    e.pilot_init = 0xffff;
    return e;
}

// One segment carrying SampleEntry under slot id 3.
const Bytes kTctSegment{
    0x00, 0x00, 0x01, 0x12,              // header: version 0, type 274
    0xa2,                                // table id
    0x00, 0x00, 0x00, 0x2a,              // network id 42
    0x00, 0x00, 0x00, 0x03,              // inroute group id 3
    0x07,                                // version
    0x80,                                // segment 0, last
    0x00,                                // one entry
    0x03, 0x0a, 0x1b, 0x2c,              // slot id 3, symbol rate
    0x00, 0x12, 0x34, 0x64,              // duration, mode ACQ, block 438, FEC 3/4
    0x55, 0x00, 0xab, 0xcd,              // threshold C/N, burst offset
    0x31,                                // spread 8, QPSK
    0x20, 0x08,                          // preamble, postamble
    0xf1, 0x23,                          // pilot period 0x123, top bits set
    0x10,                                // pilot block length
    0x01, 0x02, 0xa0, 0x01, 0xff, 0xff,  // pilot sum, polynomial, init
    0x00, 0x00, 0x00, 0x00,              // end word
};

TEST(SiTableMessagesTest, TctSegmentDecodesIntoTheTableAndEncodesBack)
{
    TctRcs table;
    TctRcsMsg received(&table);
    ASSERT_TRUE(DecodeInto(received, kTctSegment));
    EXPECT_EQ(received.GetSegmentIndex(), 0u);
    EXPECT_TRUE(received.IsLastSegment());
    EXPECT_EQ(table.GetNetworkId(), 42u);
    EXPECT_EQ(table.GetInrouteGroupId(), 3u);
    EXPECT_EQ(table.GetVersion(), 7);
    ASSERT_EQ(table.GetEntries().size(), 1u);
    // The received slot id is not kept: the table files the definition under its next id.
    const TctRcs::Entry* entry = table.FindEntry(0);
    ASSERT_NE(entry, nullptr);
    TctRcs::Entry expected = SampleEntry();
    EXPECT_TRUE(*entry == expected);

    TctRcsMsg sender(&table);
    EXPECT_EQ(sender.BuildSegments(), 1u);
    sender.SetSegment(0);
    Bytes wire = kTctSegment;
    wire[16] = 0x00;  // the slot id sent is the table's
    EXPECT_EQ(Encode(sender), wire);
}

TEST(SiTableMessagesTest, TctEntryFieldCodings)
{
    struct Case {
        uint8_t spread_modulation;
        uint32_t spread;
        uint32_t modulation;
    } cases[] = {{0x31, 8, 1}, {0x05, 0, 5}, {0x0f, 0, 15}, {0x10, 2, 0}, {0x49, 16, 9}};
    for (const Case& c : cases) {
        Bytes wire = kTctSegment;
        wire[28] = c.spread_modulation;
        TctRcsMsg m;
        ASSERT_TRUE(DecodeInto(m, wire));
        const TctRcs::Entry* e = m.GetTable().FindEntry(0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->spread, c.spread) << int{c.spread_modulation};
        EXPECT_EQ(e->modulation, c.modulation) << int{c.spread_modulation};
    }

    // The pilot period keeps bits 11-0 whatever the top bits carry.
    Bytes wire = kTctSegment;
    wire[31] = 0x01;
    TctRcsMsg m;
    ASSERT_TRUE(DecodeInto(m, wire));
    EXPECT_EQ(m.GetTable().FindEntry(0)->pilot_period, 0x123);

    // The segment byte: index in bits 6-0, last in bit 7.
    wire = kTctSegment;
    wire[14] = 0x83;
    ASSERT_TRUE(DecodeInto(m, wire));
    EXPECT_EQ(m.GetSegmentIndex(), 3u);
    EXPECT_TRUE(m.IsLastSegment());
    wire[14] = 0x02;
    ASSERT_TRUE(DecodeInto(m, wire));
    EXPECT_EQ(m.GetSegmentIndex(), 2u);
    EXPECT_FALSE(m.IsLastSegment());
}

// A table of n distinct entries (they differ in their symbol rate).
void Fill(TctRcs* table, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        TctRcs::Entry e = SampleEntry();
        e.symbol_rate = 1000 + i;
        ASSERT_EQ(table->FindMatchingEntry(e), static_cast<int>(i));
    }
}

TEST(SiTableMessagesTest, TctSegmentsHoldAtMost59Entries)
{
    struct Case {
        uint32_t entries;
        std::vector<uint32_t> counts;  // entries per segment
    } cases[] = {{0, {}},       {1, {1}},        {59, {59}},
                 {60, {59, 1}}, {118, {59, 59}}, {256, {59, 59, 59, 59, 20}}};
    for (const Case& c : cases) {
        TctRcs table;
        Fill(&table, c.entries);
        TctRcsMsg sender(&table);
        ASSERT_EQ(sender.BuildSegments(), c.counts.size()) << c.entries;

        TctRcs collected;  // the receiver's table collects every segment
        for (uint32_t i = 0; i < c.counts.size(); ++i) {
            sender.SetSegment(i);
            bool ok = false;
            Bytes wire = Encode(sender, &ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(wire.size(), 16 + 24 * c.counts[i] + 4);
            bool last = i + 1 == c.counts.size();
            EXPECT_EQ(wire[14], (last ? 0x80 : 0) | i) << c.entries << " segment " << i;
            EXPECT_EQ(wire[15], c.counts[i] - 1);
            TctRcsMsg receiver(&collected);
            ASSERT_TRUE(DecodeInto(receiver, wire));
        }
        EXPECT_TRUE(collected == table) << c.entries;

        // No segment beyond the last.
        sender.SetSegment(static_cast<uint32_t>(c.counts.size()));
        bool ok = true;
        Encode(sender, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(SiTableMessagesTest, TctDecodingKeepsWhatItFiledAndStopsWhenTheTableIsFull)
{
    // Two entries announced, one sent: the first stays in the bound table.
    Bytes cut = kTctSegment;
    cut[15] = 0x01;
    TctRcs table;
    TctRcsMsg m(&table);
    EXPECT_FALSE(DecodeInto(m, cut));
    EXPECT_EQ(table.GetEntries().size(), 1u);

    // The same definition again shares its id; a bound table keeps collecting.
    ASSERT_TRUE(DecodeInto(m, kTctSegment));
    EXPECT_EQ(table.GetEntries().size(), 1u);

    // A full table takes no new definition.
    TctRcs full;
    Fill(&full, 256);
    TctRcsMsg into_full(&full);
    Bytes other = kTctSegment;
    other[17] = 0x7f;  // a symbol rate no entry has
    EXPECT_FALSE(DecodeInto(into_full, other));
    EXPECT_EQ(full.GetEntries().size(), 256u);

    // A message with its own table holds just what it decoded last.
    TctRcsMsg own;
    ASSERT_TRUE(DecodeInto(own, other));
    ASSERT_TRUE(DecodeInto(own, kTctSegment));
    ASSERT_EQ(own.GetTable().GetEntries().size(), 1u);
    EXPECT_EQ(own.GetTable().FindEntry(0)->symbol_rate, 0x0a1b2cu);
    // Decoding forgets the segments built for sending, so a decoded message does not
    // re-encode stale segments.
    bool ok = true;
    Encode(own, &ok);
    EXPECT_FALSE(ok);
}

// The SCT with one frame id.
const Bytes kSct{
    0x00, 0x00, 0x01, 0x10,  // header: version 0, type 272
    0xa0,                    // table id
    0x01, 0x02, 0x03, 0x04,  // network id
    0x00, 0x00, 0x00, 0x07,  // inroute group id
    0x05,                    // version
    0x80,                    // fixed byte
    0x01, 0x55,              // NCR upper part
    0x89, 0xab, 0xcd, 0xef,  // NCR lower part
    0x01, 0x02,              // sequence number
    0x00, 0xd5, 0x9f, 0x80,  // centre frequency 14000000
    0x00, 0x00, 0x00, 0x50,  // inroute duration
    0xe0,                    // frame loop: one id
    0x00, 0x09,              // id 9
    0x00, 0x00, 0x00, 0x00,  // trailing word
};

TEST(SiTableMessagesTest, SctCodesItsTable)
{
    ASSERT_EQ(kSct.size(), 38u);
    SctRcs table;
    table.SetNetworkId(0x01020304);
    table.SetInrouteGroupId(7);
    table.SetVersion(5);
    table.SetNcr(0x0155, 0x89abcdef);
    table.SetSequenceNumber(0x0102);
    table.SetCentreFrequency(14000000);
    table.SetInrouteDuration(0x50);
    table.AddId(9);
    SctRcsMsg sender(&table);
    EXPECT_EQ(Encode(sender), kSct);

    SctRcs received;
    SctRcsMsg receiver(&received);
    ASSERT_TRUE(DecodeInto(receiver, kSct));
    EXPECT_TRUE(received == table);
    EXPECT_EQ(received.GetNcrTicks(), table.GetNcrTicks());
    EXPECT_EQ(SctRcsMsg::PeekNetworkId(kSct.data(), 38), 0x01020304u);
    EXPECT_EQ(SctRcsMsg::PeekInrouteGroupId(kSct.data(), 38), 7u);
    EXPECT_EQ(SctRcsMsg::PeekInrouteGroupId(kSct.data(), 12), 0u);

    // The fixed byte and the trailing word are ignored.
    Bytes odd = kSct;
    odd[14] = 0x00;
    odd[37] = 0x99;
    SctRcsMsg own;
    ASSERT_TRUE(DecodeInto(own, odd));
    EXPECT_TRUE(own.GetTable() == table);
    ExpectEveryCutRefused<SctRcsMsg>(kSct);
}

TEST(SiTableMessagesTest, SctFrameLoopCarriesOneTo32Ids)
{
    // Loop byte 03 reads four ids; a repeated id is kept once.
    Bytes four(kSct.begin(), kSct.begin() + 31);
    four.push_back(0x03);
    for (uint8_t id : {0, 9, 0, 8, 0, 9, 0, 7})
        four.push_back(id);
    four.insert(four.end(), 4, 0);
    SctRcsMsg m;
    ASSERT_TRUE(DecodeInto(m, four));
    EXPECT_EQ(m.GetTable().GetFrameIds(), (std::vector<uint16_t>{9, 8, 7}));

    // 32 ids: loop byte FF both ways.
    SctRcs table;
    for (uint16_t id = 0; id < 32; ++id)
        table.AddId(static_cast<uint16_t>(100 + id));
    SctRcsMsg sender(&table);
    bool ok = false;
    Bytes wire = Encode(sender, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(wire.size(), 38u + 31 * 2);
    EXPECT_EQ(wire[31], 0xff);
    SctRcsMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_EQ(back.GetTable().GetFrameIds().size(), 32u);

    // No id, or more than 32, cannot be expressed.
    table.AddId(200);
    Encode(sender, &ok);
    EXPECT_FALSE(ok);
    SctRcsMsg empty;
    Encode(empty, &ok);
    EXPECT_FALSE(ok);
}

TEST(SiTableMessagesTest, SctCutShortKeepsTheIdsAlreadyAdded)
{
    // The loop announces four ids; the body ends after two.
    Bytes cut(kSct.begin(), kSct.begin() + 31);
    cut.push_back(0x03);
    for (uint8_t b : {0, 1, 0, 2})
        cut.push_back(b);
    SctRcs table;
    SctRcsMsg m(&table);
    EXPECT_FALSE(DecodeInto(m, cut));
    EXPECT_EQ(table.GetFrameIds(), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(table.GetVersion(), 5);

    // Cut inside the fixed fields: nothing stored.
    SctRcs untouched;
    SctRcsMsg early(&untouched);
    EXPECT_FALSE(early.Decode(kSct.data(), 20));
    EXPECT_TRUE(untouched == SctRcs());
}

// An FCT of one frame (id 5, TC 10) with one entry.
const Bytes kFct{
    0x00, 0x00, 0x01, 0x11,  // header: version 0, type 273
    0xa1,                    // table id
    0x00, 0x00, 0x00, 0x2a,  // network id 42
    0x00, 0x00, 0x00, 0x03,  // inroute group id 3
    0x04,                    // version
    0x80,                    // fixed byte
    0x00,                    // one frame
    0x00, 0x05,              // frame id 5
    0x00, 0x01, 0x86, 0xa0,  // CF 100000
    0x00, 0x00, 0x03, 0xe8,  // Dur 1000
    0xf8, 0x0a,              // TC 10, top bits set
    0x00,                    // one entry
    0x02, 0x00, 0x07,        // timeslot 2, repeat 7
    0x00, 0x00, 0x00, 0x00,  // end word
};

FctRcs SampleFct()
{
    FctRcs table;
    table.SetNetworkId(42);
    table.SetInrouteGroupId(3);
    table.SetVersion(4);
    FctRcs::Frame frame;
    frame.frame_id = 5;
    frame.centre_frequency = 100000;
    frame.duration = 1000;
    frame.timeslot_count = 10;
    frame.entries.push_back(FctRcs::SlotEntry{2, 7});
    table.AddFrame(frame);
    return table;
}

TEST(SiTableMessagesTest, FctCodesItsTable)
{
    FctRcs table = SampleFct();
    FctRcsMsg sender(&table);
    EXPECT_EQ(Encode(sender), kFct);
    EXPECT_EQ(FctRcsMsg::PeekNetworkId(kFct.data(), 36), 42u);
    EXPECT_EQ(FctRcsMsg::PeekInrouteGroupId(kFct.data(), 36), 3u);

    FctRcs received;
    FctRcsMsg receiver(&received);
    ASSERT_TRUE(DecodeInto(receiver, kFct));
    EXPECT_TRUE(received == table);

    // TC FF FF decodes as 2047; the fixed byte is ignored.
    Bytes wide = kFct;
    wide[14] = 0x00;
    wide[26] = 0xff;
    wide[27] = 0xff;
    FctRcsMsg own;
    ASSERT_TRUE(DecodeInto(own, wide));
    EXPECT_EQ(own.GetTable().FindFrame(5)->timeslot_count, 2047);
    EXPECT_EQ(own.GetTable().FindFrame(4), nullptr);
}

TEST(SiTableMessagesTest, FctLimitsAndPartialDecoding)
{
    bool ok = true;
    FctRcs empty;
    FctRcsMsg no_frames(&empty);
    Encode(no_frames, &ok);
    EXPECT_FALSE(ok);

    FctRcs table = SampleFct();
    FctRcs::Frame bare;
    bare.frame_id = 9;
    table.AddFrame(bare);
    FctRcsMsg no_entries(&table);
    Encode(no_entries, &ok);
    EXPECT_FALSE(ok);

    // 256 frames of 256 entries each encode; the counts are FF.
    FctRcs big;
    for (uint32_t id = 0; id < 256; ++id) {
        FctRcs::Frame frame;
        frame.frame_id = static_cast<uint16_t>(id * 3);
        frame.entries.assign(id == 0 ? 256 : 1, FctRcs::SlotEntry{1, 0});
        big.AddFrame(frame);
    }
    FctRcsMsg sender(&big);
    Bytes wire = Encode(sender, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(wire[15], 0xff);
    EXPECT_EQ(wire[28], 0xff);
    FctRcsMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back.GetTable() == big);
    // One more frame is one too many.
    FctRcs::Frame extra;
    extra.frame_id = 1;
    extra.entries.push_back(FctRcs::SlotEntry{});
    big.AddFrame(extra);
    Encode(sender, &ok);
    EXPECT_FALSE(ok);

    // Two frames announced, the second cut in its entries: the first stays, the second
    // is dropped.
    Bytes cut(kFct.begin(), kFct.end() - 4);
    cut[15] = 0x01;
    for (uint8_t b : {0x00, 0x06, 0, 0, 0, 1, 0, 0, 0, 2, 0xf8, 0x01, 0x01, 0x03, 0x00})
        cut.push_back(b);
    FctRcs partial;
    FctRcsMsg receiver(&partial);
    EXPECT_FALSE(DecodeInto(receiver, cut));
    EXPECT_EQ(partial.GetFrames().size(), 1u);
    EXPECT_NE(partial.FindFrame(5), nullptr);
}

}  // namespace
