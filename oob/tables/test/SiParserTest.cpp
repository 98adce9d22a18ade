/*
 * Feeds encoded SCT, FCT and TCT bodies to the parser and checks which SI version it reports,
 * which tables stay findable and which slot maximum it works out. SiSet builds three matching
 * tables, its methods encode them through the message classes, and Feed passes one body to the
 * Process call of its kind. The parser is told its inroute group before the first body, because
 * tables of other groups are ignored. The version reads -1 until one set is complete, so the order
 * of feeding is itself under test.
 */
#include "oob/tables/SiParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "messages/FctRcsMsg.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "messages/test/WireFixture.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

using Body = Bytes;

Body EncodeMessage(Message& message)
{
    return Encode(message);
}

// The three tables of one SI version of a group: frame 1 (one TDMA entry of 'slots' slots
// in entries of at most 256) and frame 2 (10 slots).
struct SiSet {
    SctRcs sct;
    FctRcs fct;
    TctRcs tct;

    SiSet(uint32_t group, uint8_t version, uint32_t slots = 12, uint16_t sequence = 7)
    {
        for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
            h->SetInrouteGroupId(group);
            h->SetVersion(version);
            h->SetNetworkId(9);
        }
        sct.SetNcr(0, 1000);  // base 1, extension 488: 788 ticks
        sct.SetSequenceNumber(sequence);
        sct.AddId(1);
        sct.AddId(2);
        // The order of the two FindMatchingEntry calls below matters: the frame entries refer to
        // the definitions by the literal ids 0 (TDMA) and 1 (acquisition).
        TctRcs::Entry tdma;
        tdma.timeslot_duration = 321;
        tdma.upstream_mode_type = TctRcs::kTdma;
        TctRcs::Entry acq;
        acq.timeslot_duration = 999;
        acq.upstream_mode_type = TctRcs::kAcq;
        tct.FindMatchingEntry(tdma);  // id 0
        tct.FindMatchingEntry(acq);   // id 1
        FctRcs::Frame big;
        big.frame_id = 1;
        // An entry stores its slot count less one, so 256 slots are kept as 255. For 2047 slots
        // the loop makes seven entries of 256 and one of 255; for 12 it makes the single entry {0,
        // 11}.
        for (uint32_t left = slots; left > 0;) {
            uint32_t take = std::min<uint32_t>(left, 256);
            big.entries.push_back({0, static_cast<uint16_t>(take - 1)});
            left -= take;
        }
        big.entries.push_back({1, 0});  // one acquisition slot after the traffic slots
        fct.AddFrame(big);
        FctRcs::Frame small;
        small.frame_id = 2;
        // Repeat count 9 stands for 10 slots, all of the acquisition definition, so this frame has
        // no TDMA slot.
        small.entries.push_back({1, 9});
        fct.AddFrame(small);
    }
    Body Sct()
    {
        // The message works on the live table, so a test can change sct, fct or tct after
        // construction and the next encoding carries the change.
        SctRcsMsg m(&sct);
        return EncodeMessage(m);
    }
    Body Fct()
    {
        FctRcsMsg m(&fct);
        return EncodeMessage(m);
    }
    Body Tct()
    {
        TctRcsMsg m(&tct);
        // A TCT message is cut into segments, so they must be built and one selected before
        // encoding. The two definitions must fit in one segment, or the body would be only part of
        // the table.
        EXPECT_EQ(1u, m.BuildSegments());
        m.SetSegment(0);
        return EncodeMessage(m);
    }
};

enum Kind { kSct, kFct, kTct };

// The result tells whether the body was decoded, not whether it changed the parser: a table of
// another group, or a repeated one, also gives true.
bool Feed(SiParser& parser, SiSet& set, Kind kind)
{
    Body body = kind == kSct ? set.Sct() : kind == kFct ? set.Fct() : set.Tct();
    switch (kind) {
    case kSct:
        return parser.ProcessSct(body.data(), static_cast<uint32_t>(body.size()));
    case kFct:
        return parser.ProcessFct(body.data(), static_cast<uint32_t>(body.size()));
    default:
        return parser.ProcessTct(body.data(), static_cast<uint32_t>(body.size()));
    }
}

TEST(SiParserTest, AnotherGroupsTablesChangeNothing)
{
    SiParser parser;
    parser.SetInrouteGroup(3);
    SiSet other(4, 5);
    for (Kind kind : {kSct, kFct, kTct})
        EXPECT_TRUE(Feed(parser, other, kind));
    EXPECT_EQ(-1, parser.GetSiVersion());
    EXPECT_EQ(nullptr, parser.FindSct(5));
}

TEST(SiParserTest, ASetCompletesOnItsThirdTableInAnyOrder)
{
    std::vector<Kind> order{kSct, kFct, kTct};
    // next_permutation stops after the last sorted order, so the list has to start sorted for all
    // six orders to be tried.
    std::sort(order.begin(), order.end());
    do {
        // Each order gets a new parser; with an old one version 5 would already be complete before
        // the first table.
        SiParser parser;
        parser.SetInrouteGroup(3);
        SiSet set(3, 5);
        EXPECT_TRUE(Feed(parser, set, order[0]));
        EXPECT_TRUE(Feed(parser, set, order[1]));
        EXPECT_EQ(-1, parser.GetSiVersion()) << "complete before the third table";
        EXPECT_TRUE(Feed(parser, set, order[2]));
        EXPECT_EQ(5, parser.GetSiVersion());
        EXPECT_EQ(set.tct, *parser.FindTct(5));
        EXPECT_EQ(set.fct, *parser.FindFct(5));
        EXPECT_EQ(set.sct, *parser.FindSct(5));
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SiParserTest, RepeatedTablesOnlyRefreshTheCurrentSct)
{
    SiParser parser;
    parser.SetInrouteGroup(3);
    SiSet set(3, 5);
    for (Kind kind : {kSct, kFct, kTct})
        Feed(parser, set, kind);
    // The same version again: the SCT moves on (new NCR and sequence), the rest is kept and
    // nothing rotates (version 5 stays the only one known).
    SiSet again(3, 5, 12, 8);
    // 5000 is base 9 and extension 392, so 9 * 300 + 392 = 3092 ticks against the 788 of the first
    // set.
    again.sct.SetNcr(0, 5000);
    TctRcs::Entry extra;  // an FCT or TCT of the version in use is ignored whatever it holds
    extra.symbol_rate = 77;
    again.tct.FindMatchingEntry(extra);
    for (Kind kind : {kSct, kFct, kTct})
        EXPECT_TRUE(Feed(parser, again, kind));
    EXPECT_EQ(8, parser.CurrentSct().GetSequenceNumber());
    EXPECT_EQ(again.sct.GetNcrTicks(), parser.CurrentSct().GetNcrTicks());
    // The second TCT holds one more definition than the first, so this comparison would fail if
    // the repeated table had been stored.
    EXPECT_EQ(set.tct, parser.CurrentTct());
    // The set before the current one is still in its cleared state and answers to version 0. A
    // rotation would have put version 5 with its frame ids there.
    ASSERT_NE(nullptr, parser.FindSct(0));
    EXPECT_TRUE(parser.FindSct(0)->GetFrameIds().empty())
        << "the previous set is still the cleared one";
}

TEST(SiParserTest, KeepsThePreviousSetForLookups)
{
    SiParser parser;
    parser.SetInrouteGroup(3);
    // Version 6 has 20 traffic slots in place of 12, so the two FCTs differ in content as well as
    // in version.
    SiSet v5(3, 5), v6(3, 6, 20);
    for (Kind kind : {kSct, kFct, kTct})
        Feed(parser, v5, kind);
    for (Kind kind : {kTct, kSct, kFct})
        Feed(parser, v6, kind);
    EXPECT_EQ(6, parser.GetSiVersion());
    ASSERT_NE(nullptr, parser.FindTct(5));
    EXPECT_EQ(v5.tct, *parser.FindTct(5));
    EXPECT_EQ(v6.fct, *parser.FindFct(6));
    EXPECT_EQ(nullptr, parser.FindTct(4));
    // A third version pushes version 5 out.
    SiSet v7(3, 7);
    // Two sets are kept. When the SCT completes version 7, version 6 becomes the previous set and
    // version 5 can no longer be found.
    for (Kind kind : {kFct, kTct, kSct})
        Feed(parser, v7, kind);
    EXPECT_EQ(nullptr, parser.FindSct(5));
    EXPECT_EQ(v6.sct, *parser.FindSct(6));

    TextSink out;
    parser.DumpVersions(out);
    // Version and sequence number are both 7, the latter by SiSet's default; 788 is the NCR 1000
    // in ticks, 1 * 300 + 488.
    EXPECT_NE(std::string::npos,
              out.text.find(
                  "Current Si Version  0x[7] valid from btp seq num  0x[7]  ncr base   788  \r\n"));
    EXPECT_NE(std::string::npos, out.text.find("Previous Si Version 0x[6]"));
}

TEST(SiParserTest, ClearedTablesOfGroupZeroCompleteOnAnSctOfVersionZero)
{
    SiParser parser;
    parser.SetInrouteGroup(0);
    // This SCT keeps group 0 and version 0, which is also what cleared tables carry. The FCT and
    // TCT that were never fed therefore count as its partners, and one table completes version 0.
    SctRcs sct;
    sct.AddId(1);
    SctRcsMsg message(&sct);
    Body body = EncodeMessage(message);
    EXPECT_TRUE(parser.ProcessSct(body.data(), static_cast<uint32_t>(body.size())));
    EXPECT_EQ(0, parser.GetSiVersion());
}

TEST(SiParserTest, UndecodableBodiesAreRefusedAndLogged)
{
    SiParser parser;
    parser.SetInrouteGroup(3);
    SiSet set(3, 5);
    LogCapture log;
    for (Kind kind : {kSct, kFct, kTct}) {
        Body body = kind == kSct ? set.Sct() : kind == kFct ? set.Fct() : set.Tct();
        // Half a body ends in the middle of the table, so each decoder runs out of bytes and must
        // return false.
        body.resize(body.size() / 2);
        const uint32_t n = static_cast<uint32_t>(body.size());
        EXPECT_FALSE(kind == kSct   ? parser.ProcessSct(body.data(), n)
                     : kind == kFct ? parser.ProcessFct(body.data(), n)
                                    : parser.ProcessTct(body.data(), n));
    }
    EXPECT_TRUE(log.HasPart("Failed to decode SCT RCS message \n"));
    EXPECT_TRUE(log.HasPart("Failed to decode FCT RCS message \n"));
    EXPECT_TRUE(log.HasPart("Failed to decode TCT RCS message \n"));
    EXPECT_EQ(-1, parser.GetSiVersion());
}

// Keeps every value it is called with, so a test sees the number of calls as well as the values.
struct Counter : CallbackBuffer1<uint32_t> {
    void Invoke(uint32_t n) override { seen.push_back(n); }
    std::vector<uint32_t> seen;
};

TEST(SiParserTest, MaxSlotsTakesFramesUpTo2048)
{
    struct Case {
        uint32_t slots;      // traffic slots of frame 1 (one more acquisition slot)
        uint32_t max_slots;  // what the parser keeps
        // The duration comes from a TDMA definition of the winning frame. When frame 2 wins it is
        // 0, as the 999 of the acquisition definition is not taken.
        uint32_t duration;   // the noted TDMA slot duration
        bool reported;
    } cases[] = {
        {2047, 2048, 321, false},  // 2048 in all: taken
        {2048, 10, 0, true},       // 2049: reported, frame 2 (acquisition only) wins
        {5, 10, 0, false},         // frame 2 is larger
        {9, 10, 321, false},       // 10 each: the first met stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        SiParser parser;
        auto* counter = new Counter;
        // The reference held here keeps the counter alive for the whole pass, so its list can be
        // read through the plain pointer at the end.
        CallbackRef<CallbackBuffer1<uint32_t>> ref =
            CallbackRef<CallbackBuffer1<uint32_t>>::Adopt(counter);
        parser.SetMaxSlotsCallback(counter);
        parser.SetInrouteGroup(3);
        SiSet set(3, 5, c.slots);
        for (Kind kind : {kSct, kFct, kTct})
            Feed(parser, set, kind);
        // Capturing starts after the feeding, so the log holds just what the two computations
        // write.
        LogCapture log;
        parser.ComputeMaxSlots();
        parser.ComputeMaxSlots();  // unchanged: no second call
        EXPECT_EQ(c.max_slots, parser.GetMaxSlots());
        EXPECT_EQ(c.duration, parser.GetSlotDuration());
        // Equality with a one-element list proves both the value and that the second computation
        // made no call.
        EXPECT_EQ(std::vector<uint32_t>{c.max_slots}, counter->seen);
        EXPECT_EQ(c.reported, log.HasPart("max_slots = 2049\n")) << log.Text();
    }
}

}  // namespace
}  // namespace Corvane
