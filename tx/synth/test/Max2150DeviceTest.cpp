#include "tx/synth/Max2150Device.h"

#include "runtime/test/LogCapture.h"
#include "tx/common/test/TxTestBoard.h"

namespace Corvane {
namespace {

class Max2150DeviceTest : public TxTestBoard {
protected:
    void Board(int model) { Program(model, kTdmaOptions, RegisterMax2150Block); }
    bool SendWord(int event, uint32_t word)
    {
        EventBlock block;
        block.Set(Slots::kWord0, word);
        return Send(event, DEV_TX_SYNTH, block);
    }
};

TEST(Max2150WordsTest, WordsForFrequencyAndClock)
{
    struct Case {
        uint32_t f, c;
        Max2150Words words;
    } cases[] = {
        {1000000000u, 20000000u, {0x0000, 0x0001, 0x24CA, 0x73}},
        {1250000000u, 20000000u, {0x8000, 0x0001, (3 << 10) | 0x2000 | (62 << 2) | 2, 0x73}},
        {1249999999u, 20000000u, {0x7FFC, 0xFFC9, (2 << 10) | 0x2000 | (62 << 2) | 2, 0x73}},
        {1100000000u, 20000000u, {0, 1, (2 << 10) | 0x2000 | (55 << 2) | 2, 0x73}},
        {1099999999u, 20000000u, {0xFFFC, 0xFFC9, (1 << 10) | 0x2000 | (54 << 2) | 2, 0x73}},
        {1900000000u, 20000000u, {0, 1, (3 << 10) | 0x2000 | (95 << 2) | 2, 0x77}},
        {1899999999u, 20000000u, {0xFFFC, 0xFFC9, (3 << 10) | 0x2000 | (94 << 2) | 2, 0x73}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        Max2150Words w = ComputeMax2150Words(c.f, c.c);
        EXPECT_EQ(c.words.word1, w.word1);
        EXPECT_EQ(c.words.word2, w.word2);
        EXPECT_EQ(c.words.word3, w.word3);
        EXPECT_EQ(c.words.word4, w.word4);
    }
}

TEST_F(Max2150DeviceTest, ProgramsTheFourWordsWithPauses)
{
    struct Case {
        int model;
        const char* file;
    } cases[] = {
        {103, "/proc/fpga/pcibrd/max2150-config"},
        {128, "/proc/fpga/pci/brd-ctrl/max2150-config"},
    };
    for (const Case& c : cases) {
        Board(c.model);
        EventBlock clock;
        ASSERT_TRUE(Send(95, DEV_TX_SYNTH, clock));
        EXPECT_EQ(20000000u, clock.Get(Slots::kWord0));
        ASSERT_TRUE(SendWord(E_Event_ProgSynth, 1000000000u));
        EXPECT_EQ(std::vector<std::string>({"0", "1", "9418", "115"}), files.WritesTo(c.file));
        EXPECT_EQ(4u, files.Journal().size());
        EXPECT_EQ(std::vector<unsigned>({100, 100, 100, 100}), Micros());
        Micros().clear();
        board->Release();
    }
}

TEST_F(Max2150DeviceTest, ReferenceClockChangesTheDivider)
{
    Board(103);
    ASSERT_TRUE(SendWord(E_Event_SetRefClock, 25000000u));
    EventBlock clock;
    Send(95, DEV_TX_SYNTH, clock);
    EXPECT_EQ(25000000u, clock.Get(Slots::kWord0));
    SendWord(E_Event_ProgSynth, 1000000000u);  // N = 40
    EXPECT_EQ(std::to_string((1 << 10) | 0x2000 | (40 << 2) | 2),
              files.WritesTo("/proc/fpga/pcibrd/max2150-config").at(2));
}

TEST_F(Max2150DeviceTest, AZeroReferenceClockWritesNothing)
{
    Board(128);
    SendWord(E_Event_SetRefClock, 0);
    LogCapture log;
    ASSERT_TRUE(SendWord(E_Event_ProgSynth, 1000000000u));
    EXPECT_TRUE(files.Journal().empty());
    EXPECT_TRUE(log.HasPart("no reference clock")) << log.Text();
}

TEST_F(Max2150DeviceTest, LockPerFamily)
{
    struct Case {
        int model;
        const char* lock_text;  // null: no lock file
        uint8_t locked;
    } cases[] = {
        {103, "1", 1},
        {103, "0", 0},
        {103, nullptr, 0},
        {128, nullptr, 1},
    };
    for (const Case& c : cases) {
        Board(c.model);
        if (c.lock_text)
            files.Store("/proc/fpga/pcibrd/common-status/max2150-lck", c.lock_text);
        EventBlock block;
        block.Set(Slots::kByte0, uint8_t{7});
        ASSERT_TRUE(Send(E_Event_GetSynthLock, DEV_TX_SYNTH, block));
        EXPECT_EQ(c.locked, block.Get(Slots::kByte0)) << c.model;
        board->Release();
    }
}

}  // namespace
}  // namespace Corvane
