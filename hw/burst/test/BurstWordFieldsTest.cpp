// The command words of the burst event pages and the burst configuration words, field by
// field: each field set to a value other than its default and to its maximum, and the word
// checked to hold it at its own bits with every other field as it was.
#include <gtest/gtest.h>

#include <functional>

#include "hw/burst/BurstConfigs.h"
#include "hw/burst/BurstEvents.h"
#include "hw/burst/test/BurstBoard.h"

namespace Corvane {
namespace {

using namespace BurstEvents;

uint32_t Mask(int first, int width)
{
    return (width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << first;
}

// The configuration write targets, timed events and fixed general registers of a page.
TEST(BurstWordFieldsTest, ConfigurationTargetsAndTimedEvents)
{
    struct Case {
        const char* what;
        uint32_t word, expected;
    } cases[] = {
        {"carrier 63 word 3", kConfigCarrier | (63 * 4 + 3), 0x800000FFu},
        {"acquisition carrier word 2", kConfigAcqCarrier | 2, 0x80000202u},
        {"burst 63 word 3", kConfigBurst | (63 * 4 + 3), 0x800001FFu},
        {"acquisition burst word 1", kConfigAcqBurst | 1, 0x80000301u},
        {"I/Q set 3 word 3", kConfigIq | (3 * 4 + 3), 0x8000040Fu},
        {"frame number", kConfigFrameNumber, 0x80000420u},
        {"timing value", kConfigTimingValue, 0x80000430u},
        {"key line on", kKeyLineOn, 0x40040000u},
        {"key line off", kKeyLineOff, 0x40080000u},
        {"end of frame", kEndOfFrame, 0x40000C00u},
        {"free header", kHeaderFree, 0x40000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.word) << c.what;
}

TEST(BurstWordFieldsTest, EventWordFields)
{
    const uint64_t none = 0;
    const uint32_t hopBase = HopWord(0, 0, false, none);
    const uint32_t endBase = EndOfFrameWord(0, true, none);
    const uint32_t headerBase = ReadyHeader(0, 0);
    struct Case {
        const char* what;
        uint32_t word, base;
        int first, width;
        uint32_t field;
    } cases[] = {
        {"hop: carrier index", HopWord(37, 0, false, none), hopBase, 10, 6, 37},
        {"hop: carrier index at its maximum", HopWord(63, 0, false, none), hopBase, 10, 6, 63},
        {"hop: carrier index cut to 6 bits", HopWord(64 + 5, 0, false, none), hopBase, 10, 6, 5},
        {"hop: burst configuration", HopWord(0, 22, false, none), hopBase, 18, 6, 22},
        {"hop: burst configuration at its maximum", HopWord(0, 63, false, none), hopBase, 18, 6,
         63},
        {"hop: acquisition", HopWord(0, 0, true, none), hopBase, 16, 1, 1},
        {"hop: time high", HopWord(0, 0, false, uint64_t(0x2A5) << 32 | 7), hopBase, 0, 10, 0x2A5},
        {"hop: time high at its maximum", HopWord(0, 0, false, uint64_t(0x3FF) << 32), hopBase, 0,
         10, 0x3FF},
        {"end: frame nibble", EndOfFrameWord(0x35, true, none), endBase, 14, 4, 5},
        {"end: frame nibble at its maximum", EndOfFrameWord(0xF, true, none), endBase, 14, 4, 0xF},
        {"end: key line mode off", EndOfFrameWord(0, false, none), endBase, 18, 1, 1},
        {"end: time high", EndOfFrameWord(0, true, uint64_t(0x3FF) << 32), endBase, 0, 10, 0x3FF},
        {"header: frame nibble", ReadyHeader(0x35, 0), headerBase, 16, 4, 5},
        {"header: frame nibble at its maximum", ReadyHeader(0xF, 0), headerBase, 16, 4, 0xF},
        {"header: words", ReadyHeader(0, 5), headerBase, 0, 16, 5},
        {"header: words at their maximum", ReadyHeader(0, 0xFFFF), headerBase, 0, 16, 0xFFFF},
    };
    EXPECT_EQ(0x00020000u, hopBase);
    EXPECT_EQ(0x40000C00u, endBase);
    EXPECT_EQ(0xA0000000u, headerBase);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t mask = Mask(c.first, c.width);
        EXPECT_EQ(c.field, (c.word & mask) >> c.first);
        EXPECT_EQ(c.base & ~mask, c.word & ~mask);
    }
    EXPECT_EQ(uint64_t(0x3FF) << 32 | 0xDEADBEEF,
              EventTime(HopWord(1, 2, true, uint64_t(0x3FF) << 32), 0xDEADBEEF));
}

class BurstConfigFieldsTest : public BurstBoard {
protected:
    // The burst configuration built from a TDMA type changed by change, as a new SI version.
    BurstConfig Built(const std::function<void(TctRcs::Entry&)>& change)
    {
        m_version = static_cast<uint8_t>(m_version % 30 + 1);
        SiTables tables(m_version);
        TctRcs::Entry type = TdmaType();
        change(type);
        tables.AddType(type);
        tables.AddFrame(0x101, 10000000, 4, {0});
        EXPECT_TRUE(tables.FeedTo(parser));
        EXPECT_TRUE(ctrl->BuildConfigurations(m_version));
        EXPECT_EQ(1u, ctrl->GetBurstCount());
        return ctrl->BurstConfigs()[0];
    }

    uint8_t m_version = 0;
};

// Each row changes one field of the timeslot type; the row's bits of its word take the
// field's code and the other fields of that word stay as the unchanged type built them.
TEST_F(BurstConfigFieldsTest, EveryFieldAtItsOwnBits)
{
    ASSERT_NE(nullptr, Make(128));
    const BurstConfig base = Built([](TctRcs::Entry&) {});
    EXPECT_EQ(0x012u, base.bc[0]);
    struct Case {
        const char* what;
        std::function<void(TctRcs::Entry&)> change;
        int word, first, width;
        uint32_t field;
        uint32_t keep;  // the bits of the word that must stay as in the base
    } cases[] = {
        {"FEC 5", [](TctRcs::Entry& e) { e.fec = 5; }, 0, 0, 4, 5, 0xFFF0},
        {"FEC 8", [](TctRcs::Entry& e) { e.fec = 8; }, 0, 0, 4, 8, 0xFFF0},
        {"FEC 1 is code 0", [](TctRcs::Entry& e) { e.fec = 1; }, 0, 0, 4, 0, 0xFFF0},
        {"8PSK", [](TctRcs::Entry& e) { e.modulation = 2; }, 0, 4, 3, 2, 0xFF8F},
        {"BPSK", [](TctRcs::Entry& e) { e.modulation = 0; }, 0, 4, 3, 0, 0xFF8F},
        {"170 bytes", [](TctRcs::Entry& e) { e.block_size = 1; }, 0, 8, 2, 1, 0xFCFF},
        {"438 bytes", [](TctRcs::Entry& e) { e.block_size = 2; }, 0, 8, 2, 2, 0xFCFF},
        {"spread 2", [](TctRcs::Entry& e) { e.spread = 2; }, 0, 12, 4, 1, 0x0FFF},
        {"spread 16", [](TctRcs::Entry& e) { e.spread = 16; }, 0, 12, 4, 4, 0x0FFF},
        {"pilot block length", [](TctRcs::Entry& e) { e.pilot_block_len = 40; }, 1, 24, 8, 40,
         0},
        {"pilot block length at its maximum",
         [](TctRcs::Entry& e) {
             e.pilot_block_len = 255;
             e.pilot_period = 255 + 100;
         },
         1, 24, 8, 255, 0x00FF0000},
        {"pilot period", [](TctRcs::Entry& e) { e.pilot_period = 16 + 200; }, 1, 16, 8, 200,
         0xFF000000},
        {"pilot period's low 8 bits", [](TctRcs::Entry& e) { e.pilot_period = 16 + 0x1FF; }, 1,
         16, 8, 0xFF, 0xFF000000},
        {"pilot init", [](TctRcs::Entry& e) { e.pilot_init = 0xBEEF; }, 2, 16, 16, 0xBEEF,
         0x0000FFFF},
        {"pilot init at its maximum", [](TctRcs::Entry& e) { e.pilot_init = 0xFFFF; }, 2, 16, 16,
         0xFFFF, 0x0000FFFF},
        {"pilot polynomial", [](TctRcs::Entry& e) { e.pilot_polynomial = 0x0F0F; }, 2, 0, 16,
         0x0F0F, 0xFFFF0000},
        {"pilot polynomial at its maximum", [](TctRcs::Entry& e) { e.pilot_polynomial = 0xFFFF; },
         2, 0, 16, 0xFFFF, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BurstConfig built = Built(c.change);
        uint32_t mask = Mask(c.first, c.width);
        EXPECT_EQ(c.field, (built.bc[c.word] & mask) >> c.first);
        EXPECT_EQ(base.bc[c.word] & c.keep, built.bc[c.word] & c.keep);
        if (c.word == 0) {  // bc_1 has no bits outside its four fields
            EXPECT_EQ(0u, built.bc[0] & ~0xF37Fu);
        }
    }
}

}  // namespace
}  // namespace Corvane
