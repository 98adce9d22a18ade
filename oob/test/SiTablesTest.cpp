// The SI tables: NCR arithmetic, frame loops, shared timeslot definitions, modcod indices,
// clearing and copying, and the dumps.
#include <gtest/gtest.h>

#include <string>

#include "oob/FctRcs.h"
#include "oob/RemoteAcquisitionState.h"
#include "oob/SctRcs.h"
#include "oob/TctRcs.h"
#include "runtime/Writable.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// The low 9 bits of the NCR are an extension counted in ticks; the 23 bits above them and the 10
// bits of the high word form a 33-bit base worth 300 ticks a unit. A low word of 0x200 is thus
// base 1 and extension 0, or 300 ticks.
TEST(SiTablesTest, NcrInTicks)
{
    struct Case {
        uint32_t high, low;
        uint32_t kept_high;
        uint64_t ticks;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 0x1ff, 0, 511},                                          // extension only
        {0, 0x200, 0, 300},                                          // one 90 kHz unit
        {0x3ff, 0xffffffff, 0x3ff, ((1ull << 33) - 1) * 300 + 511},  // the largest field
        {0xfc01, 0x00000200, 0x001, ((1ull << 23) + 1) * 300},       // high cut to 10 bits
    };
    for (const Case& c : cases) {
        SctRcs sct;
        sct.SetNcr(c.high, c.low);
        EXPECT_EQ(sct.GetNcrHigh(), c.kept_high);
        EXPECT_EQ(sct.GetNcrLow(), c.low);
        EXPECT_EQ(sct.GetNcrTicks(), c.ticks) << c.high << " " << c.low;
    }
}

TEST(SiTablesTest, SctFrameLoopAndClear)
{
    SctRcs sct;
    EXPECT_EQ(sct.GetTableId(), 0xa0);
    // Ids stay in the order in which they were first added and a repeat is dropped: 4, 2, 4 gives
    // {4, 2}, neither sorted nor with a second 4.
    sct.AddId(4);
    sct.AddId(2);
    sct.AddId(4);
    EXPECT_EQ(sct.GetFrameIds(), (std::vector<uint16_t>{4, 2}));

    // A table id other than the initial 0xa0 shows whether Clear keeps the id or resets it. It
    // keeps it, while group, version, NCR and frame loop are emptied.
    sct.SetTableId(0x55);
    sct.SetInrouteGroupId(3);
    sct.SetVersion(6);
    sct.SetNcr(1, 2);
    SctRcs copy = sct;
    EXPECT_TRUE(copy == sct);
    EXPECT_EQ(copy.GetNcrTicks(), sct.GetNcrTicks());
    sct.Clear();
    EXPECT_TRUE(sct.GetFrameIds().empty());
    EXPECT_EQ(sct.GetInrouteGroupId(), 0u);
    EXPECT_EQ(sct.GetVersion(), 0);
    EXPECT_EQ(sct.GetNcrTicks(), 0u);
    EXPECT_EQ(sct.GetTableId(), 0x55);
}

TEST(SiTablesTest, FctFramesByIdDeepCopy)
{
    FctRcs fct;
    EXPECT_EQ(fct.GetTableId(), 0xa1);
    // One local frame is changed and added again and again. This works because AddFrame stores a
    // copy, so frame 9 keeps its single entry when the local one grows.
    FctRcs::Frame frame;
    frame.frame_id = 9;
    frame.entries.push_back(FctRcs::SlotEntry{1, 3});
    fct.AddFrame(frame);
    frame.frame_id = 2;
    fct.AddFrame(frame);
    ASSERT_EQ(fct.GetFrames().size(), 2u);
    // Frame 9 was added first, yet frame 2 comes first in the map.
    EXPECT_EQ(fct.GetFrames().begin()->first, 2);  // ascending id
    EXPECT_EQ(fct.FindFrame(7), nullptr);

    // The same id again replaces the frame.
    frame.entries.push_back(FctRcs::SlotEntry{4, 0});
    // The local frame now holds two entries, one of them already stored under id 2. Two afterwards
    // means replaced; appending would have given three.
    fct.AddFrame(frame);
    EXPECT_EQ(fct.FindFrame(2)->entries.size(), 2u);

    // The copy has its own frames and entries, so clearing the source must not reach them.
    FctRcs copy = fct;
    fct.Clear();
    EXPECT_TRUE(fct.GetFrames().empty());
    ASSERT_NE(copy.FindFrame(9), nullptr);
    EXPECT_EQ(copy.FindFrame(9)->entries[0].repeat_count, 3);
}

TEST(SiTablesTest, TctSharesIdenticalDefinitions)
{
    TctRcs tct;
    EXPECT_EQ(tct.GetTableId(), 0xa2);
    EXPECT_EQ(tct.GetVersion(), 1);
    // Several defaults stand for no usable setting: modulation 9 is named "Invalid", spread 32 has
    // no name and fec 9 lies outside the modcod range. A definition must be filled in before use.
    TctRcs::Entry fresh;
    EXPECT_EQ(fresh.fec, 9u);
    EXPECT_EQ(fresh.spread, 32u);
    EXPECT_EQ(fresh.modulation, 9u);
    EXPECT_EQ(fresh.pilot_block_len, 1);

    TctRcs::Entry a;
    a.id = 40;
    a.symbol_rate = 1000;
    TctRcs::Entry b = a;
    b.id = 41;
    // The lookup returns the id of an equal definition or adds a new one under the next free id.
    // The id in the argument (40 or 41) is neither compared nor stored: entry 0 ends up with id 0.
    EXPECT_EQ(tct.FindMatchingEntry(a), 0);
    EXPECT_EQ(tct.FindMatchingEntry(b), 0);  // differs only in its id
    b.symbol_rate = 2000;
    EXPECT_EQ(tct.FindMatchingEntry(b), 1);
    // The burst offset keeps 24 bits, so a wider value matches its cut form.
    TctRcs::Entry wide = a;
    wide.burst_offset = 0x7f000005;
    EXPECT_EQ(tct.FindMatchingEntry(wide), 2);
    EXPECT_EQ(tct.FindEntry(2)->burst_offset, 5u);
    // The stored offset was cut from 0x7f000005 to 5. Had it kept its upper bits, this lookup
    // would add a definition with id 3 and the count below would be 4.
    wide.burst_offset = 5;
    EXPECT_EQ(tct.FindMatchingEntry(wide), 2);
    EXPECT_EQ(tct.GetEntries().size(), 3u);
    EXPECT_EQ(tct.FindEntry(0)->id, 0);
    EXPECT_EQ(tct.FindEntry(3), nullptr);

    // Copies force the table id; Clear zeroes the header, version included.
    tct.SetTableId(0x11);
    tct.SetInrouteGroupId(8);
    TctRcs copy;
    // Assignment and copy construction are checked separately; both must give 0xa2 although the
    // source carries 0x11.
    copy = tct;
    EXPECT_EQ(copy.GetTableId(), 0xa2);
    EXPECT_EQ(copy.GetInrouteGroupId(), 8u);
    EXPECT_EQ(copy.GetEntries().size(), 3u);
    TctRcs constructed(tct);
    EXPECT_EQ(constructed.GetTableId(), 0xa2);
    // A cleared TCT is not the same as a new one: its version is 0 where a new table starts at 1,
    // and the changed table id stays.
    tct.Clear();
    EXPECT_EQ(tct.GetVersion(), 0);
    EXPECT_TRUE(tct.GetEntries().empty());
    EXPECT_EQ(tct.GetTableId(), 0x11);
}

TEST(SiTablesTest, TctHoldsAtMost256Definitions)
{
    TctRcs tct;
    TctRcs::Entry e;
    // Each pass uses another symbol rate, so nothing is shared and the ids run from 0 to 255.
    for (uint32_t i = 0; i < TctRcs::kMaxEntries; ++i) {
        e.symbol_rate = i;
        ASSERT_EQ(tct.FindMatchingEntry(e), static_cast<int>(i));
    }
    // A full table reports the same loop count as an empty one, so the count alone cannot tell
    // them apart.
    EXPECT_EQ(tct.GetTimeslotLoopCount(), 0);  // 256 as 8 bits
    e.symbol_rate = 5;
    // The search comes before the check for room: a full table still answers for what it holds,
    // and only a new definition is refused with -1, leaving the table unchanged.
    EXPECT_EQ(tct.FindMatchingEntry(e), 5);  // an existing definition is still found
    e.symbol_rate = 256;
    EXPECT_EQ(tct.FindMatchingEntry(e), -1);
    EXPECT_EQ(tct.GetEntries().size(), 256u);
}

TEST(SiTablesTest, ModcodIndexAndValueNames)
{
    // For block sizes 0 to 2 and fec 1 to 8 the index is 23 + 8 * block_size + (fec - 1), so {2,
    // 8} gives 23 + 16 + 7 = 46. Any value outside those ranges gives 51.
    struct Case {
        uint32_t block_size, fec;
        int modcod;
    } cases[] = {{0, 1, 23}, {0, 8, 30}, {1, 1, 31}, {1, 4, 34}, {2, 8, 46},
                 {3, 1, 51}, {0, 9, 51}, {2, 0, 51}, {1, 15, 51}};
    for (const Case& c : cases) {
        TctRcs::Entry e;
        e.block_size = c.block_size;
        e.fec = c.fec;
        EXPECT_EQ(e.ModcodIndex(), c.modcod) << c.block_size << " " << c.fec;
    }

    // A code without a name gives an empty string, not null, so the result can go straight into a
    // format. Spread names are looked up by the factor itself, 16 for SF=16, not by position.
    EXPECT_STREQ(TctRcs::UpstreamModeName(3), "SUPER_BURST");
    EXPECT_STREQ(TctRcs::UpstreamModeName(4), "");
    EXPECT_STREQ(TctRcs::BlockSizeName(4), "");
    EXPECT_STREQ(TctRcs::BlockSizeName(2), "438");
    EXPECT_STREQ(TctRcs::FecName(4), "3/4");
    EXPECT_STREQ(TctRcs::FecName(0), "");
    EXPECT_STREQ(TctRcs::SpreadName(0), "No Spreading");
    EXPECT_STREQ(TctRcs::SpreadName(16), "COTM SF=16");
    EXPECT_STREQ(TctRcs::SpreadName(32), "");
    EXPECT_STREQ(TctRcs::ModulationName(0), "BPSK");
    EXPECT_STREQ(TctRcs::ModulationName(1), "QPSK");
    EXPECT_STREQ(TctRcs::ModulationName(3), "16PSK");
    EXPECT_STREQ(TctRcs::ModulationName(7), "Adaptive");
    EXPECT_STREQ(TctRcs::ModulationName(9), "Invalid");
    EXPECT_STREQ(TctRcs::ModulationName(10), "");
    EXPECT_STREQ(TctRcs::ModulationName(0xffffffff), "");
}

TEST(SiTablesTest, Dumps)
{
    SctRcs sct;
    sct.SetNetworkId(42);
    sct.SetInrouteGroupId(3);
    sct.SetVersion(5);
    // High word 1 and low word 0x201 give base 2^23 + 1 and extension 1: 8388609 * 300 + 1 =
    // 2516582701. That is above the signed 32-bit range, so the dump must not print it as a signed
    // int.
    sct.SetNcr(1, 0x201);
    sct.SetSequenceNumber(9);
    sct.SetCentreFrequency(14000000);
    sct.SetInrouteDuration(80);
    sct.AddId(7);
    sct.AddId(1);
    TextSink sct_out;
    sct.Dump(sct_out);
    EXPECT_EQ(sct_out.text,
              "== SCT ==\nID: A0\nNetwork ID: 42\nInroute Group ID: 3\nVersion: 5\n"
              "NCR: [1 / 513]\nNCR Base: 2516582701\nSequence Number: 9\n"
              "Superframe Center Freq: 14000000\nInroute Duration: 80\nFrame Loop Count: 2\n"
              "\t[7]\n\t[1]\n");

    FctRcs fct;
    fct.SetNetworkId(42);
    fct.SetInrouteGroupId(3);
    fct.SetVersion(4);
    FctRcs::Frame frame;
    frame.frame_id = 5;
    frame.centre_frequency = 100000;
    frame.duration = 1000;
    // TC prints this field as set, while #TS is the number of entries. The numbers agree here:
    // repeat counts 7 and 1 mean 8 + 2 = 10 slots.
    frame.timeslot_count = 10;
    frame.entries = {{2, 7}, {0, 1}};
    fct.AddFrame(frame);
    TextSink fct_out;
    fct.Dump(fct_out);
    EXPECT_EQ(fct_out.text, "== FCT ==\nID: A1\nVersion: 4\nFrame Loop Count: 1\nNetwork Id: 42\n"
                            "Inroute Group Id: 3\n\t[5] CF: 100000, Dur: 1000, TC: 10, #TS: 2\n"
                            "\t\t[2, 7]\n\t\t[0, 1]\n");

    TctRcs tct;
    tct.SetNetworkId(42);
    tct.SetInrouteGroupId(3);
    // The pilot block length is left alone, so the dump shows its default 1. The table's version
    // is not set either and prints as 1.
    TctRcs::Entry e;
    e.symbol_rate = 625000;
    e.timeslot_duration = 1200;
    e.upstream_mode_type = TctRcs::kAcq;
    e.burst_offset = 12;
    e.block_size = 1;
    e.fec = 6;
    e.spread = 8;
    e.modulation = 1;
    e.threshold_c_n = 40;
    e.preamble_length = 32;
    e.postamble_length = 4;
    e.pilot_period = 100;
    e.pilot_sum = 7;
    e.pilot_polynomial = 0xa001;
    e.pilot_init = 0xff;
    // Adding the definition gives it id 0, the number in brackets in the dump. Polynomial and init
    // value print in hex without a prefix.
    tct.FindMatchingEntry(e);
    TextSink tct_out;
    tct.Dump(tct_out);
    EXPECT_EQ(tct_out.text,
              "== TCT ==\nID: A2\nVersion: 1\nNet: 42\nIG: 3\nTimeslot Loop Count: 1\n"
              "\t[0] Symbol rate: 625000, \n\t Timeslot duration: 1200, \n"
              "\t Upstream Mode type: ACQ, \n\t Burst Offset : 12, \n\t Block size: 170, \n"
              "\t FEC: 5/6 , \n\t Spread: COTM SF=8, \n\t Modulation: QPSK,\n"
              "\t threshold_c_n: 40,\n\t preamble length: 32, \n\t postamble_length: 4, \n"
              "\t pilot_period: 100, \n\t pilot_block_len: 1, \n\t pilot_sum: 7, \n"
              "\t pilot_polynomial: a001, \n\t pilot_init: ff, \n\n");
}

// The remote is in the network once in it, in the star or in the mesh.
TEST(RemoteAcquisitionStateTest, InTheNetworkInTheStarAndTheMeshOnly)
{
    // The loop and the comparison rely on the numeric order of the states: those from
    // kAcquisitionInNetwork up to the mesh state count as in the network. A state inserted between
    // them changes the answer.
    for (int state = kAcquisitionNone; state <= kAcquisitionInMeshNetwork; ++state) {
        SetRemoteAcquisitionState(state);
        EXPECT_EQ(state, GetRemoteAcquisitionState());
        EXPECT_EQ(state >= kAcquisitionInNetwork, IsRemoteInNetwork()) << state;
    }
    // The state belongs to the whole process, so it is put back for the tests that run after this
    // one.
    SetRemoteAcquisitionState(kAcquisitionNone);
}

}  // namespace
