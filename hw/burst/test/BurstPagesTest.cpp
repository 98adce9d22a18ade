// The burst event pages by their operations: the page in turn, the command writers' words,
// and the configuration tables as they go into a page.
#include "hw/burst/BurstEventCtrl.h"

#include <gtest/gtest.h>
#include <vector>

#include "hw/burst/BurstEvents.h"
#include "hw/burst/test/BurstBoard.h"

namespace Corvane {
namespace {

using namespace BurstEvents;
using Words = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint64_t kTime = 0x25712345678ull;  // bits 41..32 0x257, bits 31..0 0x12345678

// The commands written so far after the header.
Words Written(const std::vector<uint32_t>& page, const PageCursor& cursor)
{
    Words out;
    // Words() counts what follows the header, so with 14 words w runs from 1 to 13 and the last
    // pair read is page[13] and page[14].
    for (size_t w = 1; w < cursor.Words() + 1; w += 2)
        out.emplace_back(page[w], page[w + 1]);
    return out;
}

TEST(BurstPageCursorTest, EachWriterPutsOneCommandAndMovesOn)
{
    // The filler shows which words the cursor left alone: page[0] lies before the first command
    // and page[15] just past the seventh, and both must still hold it at the end.
    std::vector<uint32_t> page(kPageWords, 0xEEEEEEEE);
    PageCursor cursor(page.data());
    EXPECT_TRUE(cursor.WriteConfigWord(kConfigFrameNumber, 0x35));
    EXPECT_EQ(2u, cursor.Words());
    EXPECT_TRUE(cursor.WriteKeyLineOn(kTime));
    EXPECT_TRUE(cursor.WriteCarrierHop(5, 9, false, kTime));
    EXPECT_TRUE(cursor.WriteCarrierHop(0x45, 0x49, true, kTime));  // indexes are 6 bits
    EXPECT_TRUE(cursor.CopyBurstEvent(0x20241401, 0x9ABCDEF0));
    EXPECT_TRUE(cursor.WriteKeyLineOff(kTime + 1));
    // Only the low nibble of 0x35 is sent, 5 from bit 14 up (0x14000). False sets bit 18
    // (0x40000), and with the time's upper part 0x1FF the word is 0x40000C00 + 0x40000 + 0x14000 +
    // 0x1FF = 0x40054DFF.
    cursor.WriteEndOfFrame(0x35, false, 0x1FF00000010ull);
    EXPECT_EQ(14u, cursor.Words());
    EXPECT_EQ(0u, cursor.LeftOut());
    const Words expected = {
        {0x80000420u, 0x35},
        {0x40040257u, 0x12345678},
        {0x00261657u, 0x12345678},  // hop: configuration 9, carrier 5
        {0x00271657u, 0x12345678},  // the acquisition copies
        {0x20241401u, 0x9ABCDEF0},  // the burst as the table holds it
        {0x40080257u, 0x12345679},
        {0x40054DFFu, 0x00000010},  // frame nibble 5, key line held, time high 0x1FF
    };
    EXPECT_EQ(expected, Written(page, cursor));
    EXPECT_EQ(0xEEEEEEEEu, page[0]) << "the header is TriggerFirmware's";
    EXPECT_EQ(0xEEEEEEEEu, page[15]);
}

class BurstPagesTest : public BurstBoard {};

TEST_F(BurstPagesTest, ThePagesTakeTurns)
{
    ASSERT_NE(nullptr, Make(146));
    ASSERT_TRUE(configured);
    EXPECT_EQ(ctrl->GetPage(0), ctrl->CurrentPage());
    for (size_t turn = 1; turn <= 5; ++turn) {
        ctrl->AdvancePage();
        EXPECT_EQ(turn % kPageCount, ctrl->GetPageIndex());
        EXPECT_EQ(ctrl->GetPage(turn % kPageCount), ctrl->CurrentPage());
    }
    // Page 2 is made to look used, with a ready header for 5 words and a command behind it, so
    // that ResetPages has something to clear.
    ctrl->GetPage(2)[0] = 0xA0000005u;
    ctrl->GetPage(2)[1] = 0x80000420u;
    ctrl->AdvancePage();
    ctrl->ResetPages();
    EXPECT_EQ(ctrl->GetPage(0), ctrl->CurrentPage());
    EXPECT_EQ(kHeaderFree, ctrl->GetPage(2)[0]);
    EXPECT_EQ(0u, ctrl->GetPage(2)[1]);
    // A free page is taken and the index moves on.
    EXPECT_EQ(ctrl->GetPage(0), ctrl->AcquirePage(7));
    EXPECT_EQ(ctrl->GetPage(1), ctrl->CurrentPage());
}

TEST_F(BurstPagesTest, TheTablesGoIntoThePageInIndexOrder)
{
    ASSERT_NE(nullptr, Make(146));
    CarrierConfig* carriers = ctrl->CarrierConfigs();
    BurstConfig* bursts = ctrl->BurstConfigs();
    for (uint32_t i = 0; i < 2; ++i)
        for (int w = 0; w < 4; ++w) {
            // Each value encodes its own place, i * 4 + w, which is also the low part of its
            // target: word 2 of carrier 1 is 0xC6 and must arrive at 0x80000006.
            carriers[i].cw[w] = 0xC0 + i * 4 + w;
            bursts[i].bc[w] = 0xB0 + i * 4 + w;
        }
    bursts[0].bc[0] = 0xFFFFFFFF;  // sent as 0xF37F
    ctrl->SetCounts(2, 2);
    IqCalibrationSet* sets = ctrl->IqSets();
    // All sets are cleared first, since a set with a frequency other than zero is written and
    // leftovers would lengthen the page.
    for (size_t s = 0; s < BurstEventCtrl::kIqSets; ++s)
        sets[s] = IqCalibrationSet{};
    sets[1].frequency = 1200000000;
    sets[1].i_dc = 1;
    sets[1].q_dc = 2;
    sets[1].phase = 3;
    sets[1].gain = 4;

    std::vector<uint32_t> page(kPageWords);
    PageCursor cursor(page.data());
    ctrl->WriteCarrierConfigs(cursor);
    ctrl->WriteBurstConfigs(cursor);
    ctrl->WriteIqCalibration(cursor);
    ctrl->WriteAcquisitionConfigs(cursor);
    const Words written = Written(page, cursor);
    // Two carriers and two bursts of four words each, the one I/Q set with a frequency, then four
    // acquisition carrier words and four acquisition burst words.
    ASSERT_EQ(8u + 8u + 4u + 8u, written.size());
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ((Words::value_type{0x80000000u | k, 0xC0 + k}), written[k]) << k;
        EXPECT_EQ(0x80000100u | k, written[8 + k].first) << k;
    }
    EXPECT_EQ(0xF37Fu, written[8].second);
    EXPECT_EQ(0xB1u, written[9].second);
    // The fourth burst word keeps only the bits of 0x71F, so 0xB7 is sent as 0x17; this is why the
    // loop above compares just the targets of the burst words.
    EXPECT_EQ(0xB7u & 0x71F, written[15].second);
    // Only set 1 has a frequency.
    const Words iq = {
        {0x80000404u, 0x00010002}, {0x80000405u, 0x00030004}, {0x80000406u, 0}, {0x80000407u, 0}};
    EXPECT_EQ(iq, Words(written.begin() + 16, written.begin() + 20));
    // For the acquisition configurations only targets and order are checked, carrier words before
    // burst words.
    for (uint32_t w = 0; w < 4; ++w) {
        EXPECT_EQ(0x80000200u | w, written[20 + w].first);
        EXPECT_EQ(0x80000300u | w, written[24 + w].first);
    }
}

}  // namespace
}  // namespace Corvane
