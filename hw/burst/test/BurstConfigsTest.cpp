#include "hw/burst/BurstConfigs.h"

#include <gtest/gtest.h>

#include "hw/burst/BurstEvents.h"
#include "hw/burst/test/BurstBoard.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

using namespace BurstConfigWords;
using namespace BurstEvents;

TEST(BurstConfigWordsTest, BurstLengthInSymbols)
{
    struct Case {
        uint32_t a, p, block, fec, modulation, spread;
        int16_t length;
    };
    const Case cases[] = {
        {16, 116, 0, 2, 1, 0, 928},   // g 800, d 100, L 7: 7 x 116 + 16 + 100
        {16, 116, 0, 2, 1, 4, 832},   // spread: 100 + 7 x 104 + 4
        {16, 116, 2, 8, 2, 0, 1559},  // 438 bytes 7/8 8PSK: g 1335, L 13
        {16, 116, 1, 1, 0, 0, 4736},  // 170 bytes 1/3 BPSK: g 4080, L 40
        {16, 116, 3, 2, 1, 0, 0},     // block code 3: no bytes, L -1
        {16, 116, 0, 2, 3, 0, 0},     // no modulation 3
        {16, 16, 0, 2, 1, 0, 0},      // a pilot period of only pilots
        {16, 116, 0, 9, 1, 0, 464},   // another FEC: rate 1, g 400, L 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << "/" << c.fec << "/" << c.modulation << "/"
                                        << c.spread << "/" << c.p);
        EXPECT_EQ(c.length, BurstLength(c.a, c.p, c.block, c.fec, c.modulation, c.spread));
    }
}

TEST(BurstConfigWordsTest, CodesAndWords)
{
    EXPECT_EQ(0u, FecCode(1));
    EXPECT_EQ(8u, FecCode(8));
    EXPECT_EQ(2u, FecCode(2));
    EXPECT_EQ(6u, HeadroomCode(27));
    EXPECT_EQ(7u, HeadroomCode(28));
    EXPECT_EQ(0u, HeadroomCode(3));
    EXPECT_EQ(1u, HeadroomCode(4));
    EXPECT_EQ(7u, HeadroomCode(255));
    const uint32_t spreads[][2] = {{2, 1}, {4, 2}, {8, 3}, {16, 4}, {0, 0}, {32, 0}, {3, 0}};
    for (const auto& s : spreads)
        EXPECT_EQ(s[1], SpreadCode(s[0])) << s[0];
    EXPECT_EQ(2485513u, SymbolRateWord(1000000));  // 2^28 / 108
    EXPECT_EQ(0u, SymbolRateWord(0));

    BurstConfig config;
    config.bc[0] = 0xFFFFFFFF;
    config.bc[3] = 0xFFFFFFFF;
    EXPECT_EQ(0xF37Fu, SentWord(config, 0));
    EXPECT_EQ(0x71Fu, SentWord(config, 3)) << "bit 5 is not sent";
    IqCalibrationSet set;
    set.i_dc = 0x1234;
    set.q_dc = 0x5678;
    set.phase = 0x9ABC;
    set.gain = 0xDEF0;
    EXPECT_EQ(0x12345678u, IqWord(set, 0));
    EXPECT_EQ(0x9ABCDEF0u, IqWord(set, 1));
    EXPECT_EQ(0u, IqWord(set, 3));
}

TEST(BurstEventsTest, TimesWrapAroundTheNcrCycle)
{
    EXPECT_EQ(0x10u, EncodeTime(0x257FFFFFFF0ull, 0x20));
    EXPECT_EQ(uint64_t(kNcrCycle) - 40400, EncodeTime(100, -40500));
    EXPECT_EQ(5u, EncodeTime(uint64_t(kNcrCycle) * 3 + 5, 0)) << "a base past the cycle";
    EXPECT_EQ(uint64_t(kNcrCycle) - 42400, EncodeTime(uint64_t(100) - 42500, 0))
        << "a base that went below 0";
    EXPECT_EQ(0x257u, TimeHigh(0x257FFFFFFFFull));
    EXPECT_EQ(0x40054C00u, EndOfFrameWord(0x35, false, 0));
    EXPECT_EQ(0x40014C00u, EndOfFrameWord(0x35, true, 0));
    EXPECT_EQ(0xA0050005u, ReadyHeader(0x35, 5));
}

// The firmware's reading of a command word's kind.
TEST(BurstEventsTest, EachCommandWordReadsAsItsKind)
{
    EXPECT_EQ(Kind::Config, KindOf(0x80000005u));
    EXPECT_STREQ("config", KindName(KindOf(0x80000005u)));
    EXPECT_EQ(Kind::EndOfFrame, KindOf(EndOfFrameWord(0x35, true, 0)));
    EXPECT_EQ(Kind::Hop, KindOf(HopWord(1, 2, false, 0)));
    EXPECT_STREQ("hop", KindName(KindOf(HopWord(1, 2, true, 0))));
}

TEST(BurstEventsTest, APageCursorKeepsRoomForTheEndOfFrame)
{
    std::vector<uint32_t> page(kPageWords + 2, 0xEEEEEEEE);
    PageCursor cursor(page.data());
    size_t taken = 0;
    while (cursor.WriteConfigWord(1, 2))
        ++taken;
    EXPECT_EQ((kPageWords - 1) / 2 - 1, taken);
    EXPECT_FALSE(cursor.WriteConfigWord(3, 4));
    EXPECT_EQ(2u, cursor.LeftOut());
    cursor.WriteEndOfFrame(1, true, 6);
    EXPECT_EQ(2048u * 2, cursor.Words()) << "2047 commands and the end";
    EXPECT_EQ(0x40004C00u, page[kPageWords - 3]);
    EXPECT_EQ(6u, page[kPageWords - 2]);
    cursor.WriteEndOfFrame(2, true, 8);  // no room left: nothing
    EXPECT_EQ(0xEEEEEEEEu, page[kPageWords]) << "nothing past the page";
}

class BurstConfigurationsTest : public BurstBoard {};

TEST_F(BurstConfigurationsTest, FiveCarriersShareThreeCalibrationSets)
{
    ASSERT_NE(nullptr, Make(128));
    SiTables tables(4);
    tables.AddType(TdmaType());
    for (uint16_t i = 0; i < 5; ++i)
        tables.AddFrame(0x101 + i, 10000000 + i * 1000000u, 4, {0});  // 1000..1400 MHz
    ASSERT_TRUE(tables.FeedTo(parser));
    ASSERT_TRUE(ctrl->BuildConfigurations(4));
    ASSERT_EQ(5u, ctrl->GetCarrierCount());
    ASSERT_EQ(5u, ctrl->GetBurstCount());
    const IqCalibrationSet* sets = ctrl->IqSets();
    EXPECT_EQ(1066666666u, sets[0].frequency);
    EXPECT_EQ(1199999999u, sets[1].frequency);
    EXPECT_EQ(1333333334u, sets[2].frequency);
    EXPECT_EQ(0u, sets[3].frequency);
    const uint8_t expected[] = {0, 0, 1, 2, 2};
    for (size_t c = 0; c < 5; ++c) {
        EXPECT_EQ(expected[c], ctrl->CarrierConfigs()[c].iq_set) << c;
        // Pellam's fourth carrier word carries the set in its top two bits from the first
        // build on.
        EXPECT_EQ(uint32_t(expected[c]), ctrl->CarrierConfigs()[c].cw[3] >> 30) << c;
    }
    const BurstConfig& b = ctrl->BurstConfigs()[0];
    EXPECT_EQ(0x012u, b.bc[0]) << "FEC 2, QPSK, 100 bytes, no spread";
    EXPECT_EQ((16u << 24) | (100u << 16) | 928u, b.bc[1]);
    EXPECT_EQ(0x12345678u, b.bc[2]);
    EXPECT_EQ(0x101u, ctrl->CarrierConfigs()[0].cw[2]) << "Pellam: the carrier id";
    EXPECT_EQ(4u * 100 * 64, ctrl->GetLargestFrameCapacity());
}

TEST_F(BurstConfigurationsTest, EntriesPastSixtyFourOrWithoutATypeAreIgnored)
{
    ASSERT_NE(nullptr, Make(128));
    SiTables tables(4);
    const uint8_t tdma = tables.AddType(TdmaType());
    tables.AddFrame(0x101, 10000000, 0, std::vector<uint8_t>(60, tdma));
    tables.AddFrame(0x102, 11000000, 0, {tdma, 77, tdma});  // 77: no such type
    tables.AddFrame(0x103, 12000000, 0, std::vector<uint8_t>(10, tdma));
    ASSERT_TRUE(tables.FeedTo(parser));
    ASSERT_TRUE(ctrl->BuildConfigurations(4));
    EXPECT_EQ(64u, ctrl->GetBurstCount()) << "60 + 1 + the first 3 of the third frame";
    EXPECT_EQ(3u, ctrl->GetCarrierCount()) << "every carrier still completed";
    EXPECT_EQ(0x103, ctrl->CarrierConfigs()[2].carrier_id);
    EXPECT_EQ(2, ctrl->FindCarrierIndex(0x103));
    EXPECT_EQ(-64, ctrl->FindCarrierIndex(0x999));
}

TEST_F(BurstConfigurationsTest, BurstConfigurationsAreFoundByTheirTimeslotId)
{
    ASSERT_NE(nullptr, Make(128));
    SiTables tables(4);
    const uint8_t a = tables.AddType(TdmaType(50));
    const uint8_t b = tables.AddType(TdmaType(60));
    const uint8_t c = tables.AddType(TdmaType(70));
    ASSERT_TRUE(a != b && b != c && a != c);
    tables.AddFrame(0x101, 10000000, 0, {a, b});
    tables.AddFrame(0x102, 11000000, 0, {c});
    ASSERT_TRUE(tables.FeedTo(parser));
    ASSERT_TRUE(ctrl->BuildConfigurations(4));
    ASSERT_EQ(3u, ctrl->GetBurstCount());
    const uint8_t ids[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ids[i], ctrl->BurstConfigs()[i].timeslot_id);
        EXPECT_EQ(i, ctrl->FindBurstConfigIndex(ids[i])) << int(ids[i]);
    }
    EXPECT_EQ(-1, ctrl->FindBurstConfigIndex(200));
}

TEST_F(BurstConfigurationsTest, AMissingFrameLeavesNoHoleInTheIndexes)
{
    ASSERT_NE(nullptr, Make(128));
    SiTables tables(4);
    tables.AddType(TdmaType());
    tables.AddFrame(0x101, 10000000, 4, {0});
    tables.sct.AddId(0x150);  // listed, no FCT frame
    tables.AddFrame(0x102, 11000000, 4, {0});
    ASSERT_TRUE(tables.FeedTo(parser));
    ASSERT_TRUE(ctrl->BuildConfigurations(4));
    EXPECT_EQ(2u, ctrl->GetCarrierCount());
    EXPECT_EQ(1, ctrl->FindCarrierIndex(0x102));
    EXPECT_FALSE(ctrl->BuildConfigurations(9)) << "no tables of that version";
}

TEST_F(BurstConfigurationsTest, OstroUsesOokBelowTheCutoffAndTellsTheOutdoorUnitOnce)
{
    ASSERT_NE(nullptr, Make(146));
    SiTables tables(4);
    tables.AddType(TdmaType());
    tables.AddFrame(0x101, 9500000, 4, {0});  // 950 MHz
    ASSERT_TRUE(tables.FeedTo(parser));
    ASSERT_TRUE(ctrl->BuildConfigurations(4));
    EXPECT_EQ(0u, ctrl->CarrierConfigs()[0].cw[0] & (1u << 24));
    EXPECT_EQ(0, ctrl->GetOokStatus());
    ASSERT_TRUE(ctrl->BuildConfigurations(4));
    EXPECT_EQ((std::vector<uint32_t>{2}), Told(DEV_TX_ODU, E_Event_SetTx27MHzTone));
}

TEST_F(BurstConfigurationsTest, SuperBurstOffsetAndFlag)
{
    ASSERT_NE(nullptr, Make(128));
    CarrierConfig& c = ctrl->CarrierConfigs()[0];
    c.carrier_id = 0x101;
    c.acq_burst_config = 3;
    LogCapture log;
    ctrl->SetSBFreqOffset(0x25, 0x101, 1);
    EXPECT_EQ(0x25u, ctrl->BurstConfigs()[3].bc[3] & 0x3F);
    EXPECT_EQ(1u, log.lines.size());
    ctrl->SetSBFreqOffset(0x05, 0x101, 0);
    EXPECT_EQ(0x05u, ctrl->BurstConfigs()[3].bc[3] & 0x3F) << "flag cleared, offset kept";
    EXPECT_EQ(1u, log.lines.size()) << "the same offset logs nothing";
    ctrl->SetSBFreqOffset(0x07, 0x999, 1);
    EXPECT_EQ(0x05u, ctrl->BurstConfigs()[3].bc[3] & 0x3F);
}

}  // namespace
}  // namespace Corvane
