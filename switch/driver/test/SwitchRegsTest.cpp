/*
 * Exercises the switch driver's register access functions, from SMI address calculation through
 * single registers, bit fields and batches to indirect access in multi-chip mode. The address test
 * works on a bare device structure; the others load the driver on a simulated chip that logs
 * accesses and can be told to fail or stay busy. Tests preset a register in the chip, call the
 * driver, then compare status, output, register contents and log. Output variables often start
 * with a marker value, so a failing call that writes them is noticed. The fixtures load in SetUp
 * and check the bench in TearDown.
 */
#include "switch/driver/SwitchRegs.h"

#include <gtest/gtest.h>

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

// Fills only the fields copied here from the chip table; the rest stay zero and no load takes
// place. The id must be in the chip table, because the looked-up row is dereferenced directly.
SwitchDevice DeviceFor(uint32_t deviceId, uint8_t base = 0)
{
    const SwChipInfo* chip = SwDrvFindChip(deviceId);
    SwitchDevice device{};
    device.deviceId = deviceId;
    device.baseAddr = base;
    device.validPortVec = chip->validPortVec;
    device.validPhyVec = chip->validPhyVec;
    device.family = chip->family;
    device.family2 = chip->family2;
    return device;
}

TEST(SwitchRegs, SmiAddressesOfBothLayouts)
{
    // 255 means that the port or block has no address. On 0x048 port 10 gives 16 + 10 = 26, while
    // on 0x065 the base counts: port 2 gives 16 + 8 + 2 = 26 and the global block 16 + 15 = 31.
    // The sum is cut to eight bits, so base 248 gives 263 - 256 = 7, and base 240 lands on 255
    // itself. Port 40 checks a number beyond the width of a 32-bit port vector.
    struct Case {
        uint32_t deviceId;
        uint8_t base;
        uint32_t port;
        uint32_t block;
        uint8_t addr;
    } cases[] = {
        {0x048, 0, 10, kSwBlockPort, 26},
        {0x048, 0, 4, kSwBlockPort, 255},
        {0x048, 0, 0, kSwBlockPort, 16},
        {0x048, 0, 3, kSwBlockPhy, 3},
        {0x048, 0, 5, kSwBlockPhy, 255},
        {0x048, 16, 0, kSwBlockGlobal, 27},
        {0x048, 16, 0, kSwBlockGlobal2, 28},
        {0x048, 0, 40, kSwBlockPort, 255},
        {0x065, 16, 2, kSwBlockPort, 26},
        {0x065, 16, 0, kSwBlockGlobal, 31},
        {0x065, 16, 0, kSwBlockGlobal2, 30},
        {0x065, 16, 5, kSwBlockPhy, 21},
        {0x065, 16, 6, kSwBlockPort, 255},
        {0xC00, 16, 0, kSwBlockGlobal2, 23},
        {0xC00, 0, 0, 9, 7},
        {0x065, 240, 0, kSwBlockGlobal, 255},
        {0x065, 248, 0, kSwBlockGlobal, 7},
        {0x083, 0, 9, kSwBlockPort, 25},
        {0x083, 0, 8, kSwBlockPhy, 255},
    };
    for (const Case& c : cases) {
        SwitchDevice device = DeviceFor(c.deviceId, c.base);
        // The base is cast to int for the message because a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(c.addr, SwDrvSmiAddr(&device, c.port, c.block))
            << std::hex << c.deviceId << " base " << std::dec << int(c.base) << " port " << c.port
            << " block " << c.block;
    }
}

// Fixture with a directly addressed 0x048 chip and CPU port 10. The fatal assertion in SetUp keeps
// a test body from running on a device that did not load.
class LoadedRegs : public ::testing::Test {
protected:
    LoadedRegs() : bench(SmiPersonality::Chip048(1)) {}
    void SetUp() override { ASSERT_EQ(SW_OK, bench.Load(10)); }
    void TearDown() override { bench.ExpectClean(); }
    SwitchBench bench;
};

TEST_F(LoadedRegs, PortWithoutBlockIsRefusedWithoutAccess)
{
    // No ClearLog is needed before the check for an empty log: the tests of this fixture rely on
    // Load leaving the log empty.
    uint16_t value = 0xBEEF;
    EXPECT_EQ(SW_BAD_PARAM, SwDrvReadPortReg(&bench.device, 4, 0, &value));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetPortRegField(&bench.device, 4, 0, 0, 1, 1));
    EXPECT_EQ(0xBEEF, value);
    EXPECT_TRUE(bench.chip.Log().empty());
}

TEST_F(LoadedRegs, FieldsAreCutAtBit15AndSetInOneReadModifyWrite)
{
    // The last two numbers are first bit and width. First bit 12 with width 8 would reach bit 19,
    // so only bits 12 to 15 remain and 0xA5C3 gives 0xA; first bit 4 with width 4 gives 0xC.
    bench.chip.SetPort(9, 4, 0xA5C3);
    uint16_t value = 0;
    ASSERT_EQ(SW_OK, SwDrvGetPortRegField(&bench.device, 9, 4, 12, 8, &value));
    EXPECT_EQ(0xA, value);
    ASSERT_EQ(SW_OK, SwDrvGetPortRegField(&bench.device, 9, 4, 4, 4, &value));
    EXPECT_EQ(0xC, value);

    bench.chip.SetPort(9, 4, 0x1234);
    // The log is cleared so that the next call alone accounts for the two entries, one read and
    // one write. Port 9 sits at address 16 + 9 = 25, and setting the two low bits turns 0x1234
    // into 0x1237.
    bench.chip.ClearLog();
    ASSERT_EQ(SW_OK, SwDrvSetPortRegField(&bench.device, 9, 4, 0, 2, 3));
    ASSERT_EQ(2u, bench.chip.Log().size());
    EXPECT_EQ(SmiOp::Read, bench.chip.Log()[0].op);
    EXPECT_EQ((std::vector<SmiWrite>{W(25, 4, 0x1237)}), bench.chip.Writes());
    // A value wider than the field only changes the field.
    ASSERT_EQ(SW_OK, SwDrvSetPortRegField(&bench.device, 9, 4, 14, 4, 0xF));
    // The field from bit 14 is cut to two bits, so 0xF counts as 3 and 0x1237 becomes 0xD237. The
    // masked write below takes only 0x0050 from 0x5A5A, which gives 0xD257.
    EXPECT_EQ(0xD237, bench.chip.Port(9, 4));
    ASSERT_EQ(SW_OK, SwDrvSetPortRegBits(&bench.device, 9, 4, 0x00F0, 0x5A5A));
    EXPECT_EQ(0xD257, bench.chip.Port(9, 4));
}

TEST_F(LoadedRegs, FailedReadLeavesOutputAndSkipsTheWrite)
{
    // Address 16 is port 0. A field update starts with a read, and writing after a failed one
    // would put unknown bits into the rest of the register.
    bench.chip.FailReads(16, 4);
    uint16_t value = 0x55;
    EXPECT_EQ(SW_FAIL, SwDrvReadPortReg(&bench.device, 0, 4, &value));
    EXPECT_EQ(0x55, value);
    EXPECT_EQ(SW_FAIL, SwDrvSetPortRegField(&bench.device, 0, 4, 0, 2, 3));
    EXPECT_TRUE(bench.chip.Writes().empty());
    // Here the read succeeds and the write fails, which covers the second half of the field update
    // on the global block at 27.
    bench.chip.FailWrites(27, 4);
    EXPECT_EQ(SW_FAIL, SwDrvSetGlobalRegField(&bench.device, 4, 0, 1, 1));
}

TEST_F(LoadedRegs, BatchStopsAtItsFirstFailingStep)
{
    bench.chip.FailWrites(28, 5);
    // The first member is the number of steps in use. The read of register 6 serves as a witness:
    // it must not appear in the log once the write before it has failed.
    RegBatch batch{2, {SwStep(kBatchWrite, 28, 5, 0x1234), SwStep(kBatchRead, 28, 6, 0), {}, {}}};
    EXPECT_EQ(SW_FAIL, SwDrvExecBatch(&bench.device, &batch));
    EXPECT_EQ(0u, bench.chip.CountAccesses(SmiOp::Read, 28, 6));

    // Operation 7 is not one the executor knows, which fails as a step, whereas a step count above
    // the maximum is refused as a bad parameter. A batch of no steps succeeds.
    RegBatch bad{1, {SwStep(7, 28, 5, 0), {}, {}, {}}};
    EXPECT_EQ(SW_FAIL, SwDrvExecBatch(&bench.device, &bad));
    RegBatch tooLong{kRegBatchMaxSteps + 1, {}};
    EXPECT_EQ(SW_BAD_PARAM, SwDrvExecBatch(&bench.device, &tooLong));
    RegBatch empty{0, {}};
    EXPECT_EQ(SW_OK, SwDrvExecBatch(&bench.device, &empty));
}

TEST_F(LoadedRegs, BatchWaitsGiveUpAfterAThousandRereads)
{
    // A wait is one read plus up to 1000 rereads. With 1000 busy reads the 1001st finds bit 15
    // clear and succeeds; with 1001 the last permitted read is still busy and the batch fails.
    struct Case {
        int busyReads;
        int status;
        size_t reads;
    } cases[] = {{0, SW_OK, 1},
                 {1000, SW_OK, 1001},
                 {1001, SW_FAIL, 1001},
                 {SmiChip::kForever, SW_FAIL, 1001}};
    for (const Case& c : cases) {
        bench.chip.SetBusy(28, 6, c.busyReads);
        bench.chip.ClearLog();
        RegBatch batch{1, {SwStep(kBatchWaitClear, 28, 6, 15), {}, {}, {}}};
        EXPECT_EQ(c.status, SwDrvExecBatch(&bench.device, &batch)) << c.busyReads;
        EXPECT_EQ(c.reads, bench.chip.Log().size());
    }
    // The single busy read is used up by the first batch, which therefore finds bit 15 set at
    // once.
    bench.chip.SetBusy(28, 6, 1);
    RegBatch set{1, {SwStep(kBatchWaitSet, 28, 6, 15), {}, {}, {}}};
    EXPECT_EQ(SW_OK, SwDrvExecBatch(&bench.device, &set));
    EXPECT_EQ(SW_FAIL, SwDrvExecBatch(&bench.device, &set));  // cleared by now, never set again
}

// A global, because the callback receives only the device and the batch and has no place for a
// test's own context.
int g_batches = 0;
int CountingBatch(SwitchDevice* device, RegBatch* batch)
{
    ++g_batches;
    return SmiAccessBatch(device, batch);
}
// Returning 0 tells the driver that the batch was not taken, so the driver has to run the steps
// itself.
int RefusingBatch(SwitchDevice*, RegBatch*)
{
    ++g_batches;
    return 0;
}

TEST(SwitchRegsBatch, AccessBatchOnlyInDirectModeOneAndItsFamilies)
{
    struct Case {
        SmiPersonality chip;
        uint32_t accessMode;
        SwAccessBatchFn callback;
        int handed;
    } cases[] = {
        {SmiPersonality::Chip048(1), 1, CountingBatch, 1},
        {SmiPersonality::Chip048(1), 2, CountingBatch, 0},
        {SmiPersonality::Chip048(1), 0, CountingBatch, 0},
        {SmiPersonality::Chip048(1), 1, RefusingBatch, 1},  // declined: carried out directly
        {SmiPersonality::Chip083(), 1, CountingBatch, 0},
        {SmiPersonality::Chip065(), 1, CountingBatch, 0},
    };
    for (Case& c : cases) {
        SwitchBench bench(c.chip);
        // Mode and callback go into the configuration before Load; tests that change the callback
        // later write the device's own accessBatch instead.
        bench.config.accessMode = c.accessMode;
        bench.config.accessBatch = c.callback;
        ASSERT_EQ(SW_OK, bench.Load(0));
        // Reset after Load, so that batches issued while loading are not counted.
        g_batches = 0;
        uint8_t g2 = bench.chip.Global2Addr();
        RegBatch batch{2,
                       {SwStep(kBatchWrite, g2, 5, 0x0F0F), SwStep(kBatchRead, g2, 5, 0), {}, {}}};
        EXPECT_EQ(SW_OK, SwDrvExecBatch(&bench.device, &batch));
        // The value written by the first step must come back in the second whichever path ran the
        // batch. The count below is per batch, not per step, so a handed-over batch counts once.
        EXPECT_EQ(0x0F0Fu, batch.steps[1].data);
        EXPECT_EQ(c.handed, g_batches) << std::hex << c.chip.identifier << " mode " << c.accessMode;
        bench.ExpectClean();
    }
}

// A block that lands on 255 cannot be told from one without an address, so it is refused before
// any access: 240 + 15 for global, 241 + 14 for global 2. The base is changed only after Load,
// which needs the chip at its real address.
TEST(SwitchRegsGlobal, FieldOperationsRefuseAnAddressOf255)
{
    SwitchBench bench(SmiPersonality::Chip065());
    ASSERT_EQ(SW_OK, bench.Load(5));
    uint16_t value = 0;
    bench.device.baseAddr = 240;  // global block at 255
    EXPECT_EQ(SW_BAD_PARAM, SwDrvGetGlobalRegField(&bench.device, 4, 0, 1, &value));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetGlobalRegField(&bench.device, 4, 0, 1, 1));
    EXPECT_TRUE(bench.chip.Log().empty());
    bench.device.baseAddr = 241;  // global 2 block at 255
    EXPECT_EQ(SW_BAD_PARAM, SwDrvReadGlobal2Reg(&bench.device, 4, &value));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetGlobal2RegBits(&bench.device, 4, 1, 1));
    EXPECT_TRUE(bench.chip.Log().empty());
    bench.ExpectClean();
}

// Fixture for a chip that answers at the single address 5, where register 0 takes commands and
// register 1 carries data. The constructor sets the mode and address because SetUp loads with
// them.
class MultiChip : public ::testing::Test {
protected:
    MultiChip() : bench(SmiPersonality::Chip048(1).MultiChip(5))
    {
        bench.config.smiMode = kSmiModeMultiChip;
        bench.config.smiAddr = 5;
    }
    void SetUp() override { ASSERT_EQ(SW_OK, bench.Load(10)); }
    void TearDown() override { bench.ExpectClean(); }
    SwitchBench bench;
};

TEST_F(MultiChip, RegistersAreReachedThroughTheCommandRegister)
{
    EXPECT_EQ(0x048u, bench.device.deviceId);
    EXPECT_EQ(5, bench.device.chipAddr);
    bench.chip.SetPort(9, 7, 0x0ABC);
    uint16_t value = 0;
    ASSERT_EQ(SW_OK, SwDrvReadPortReg(&bench.device, 9, 7, &value));
    EXPECT_EQ(0x0ABC, value);
    ASSERT_EQ(SW_OK, SwDrvWritePortReg(&bench.device, 9, 7, 0x0123));
    EXPECT_EQ(0x0123, bench.chip.Port(9, 7));
    // Every access went to the chip's own address.
    for (const SmiAccess& a : bench.chip.Log())
        EXPECT_EQ(5, a.addr);
    // Address 25 and register 7 add 0x0327 to the command, giving 0x9B27 for the read and 0x9727
    // for the write. The write places its data in register 1 first, since the command word starts
    // the transfer.
    EXPECT_EQ((std::vector<SmiWrite>{W(5, 0, 0x9800 | (25 << 5) | 7), W(5, 1, 0x0123),
                                     W(5, 0, 0x9400 | (25 << 5) | 7)}),
              bench.chip.Writes());
}

TEST_F(MultiChip, BusyCommandRegisterBounds)
{
    // The same limit as for batch waits applies: 1000 busy reads still let the write through on
    // the 1001st read, and one more makes it fail.
    bench.chip.SetCommandBusy(1000);
    ASSERT_EQ(SW_OK, SwDrvWritePortReg(&bench.device, 9, 7, 0x0042));
    EXPECT_EQ(0x0042, bench.chip.Port(9, 7));

    bench.chip.ClearLog();
    bench.chip.SetCommandBusy(1001);
    EXPECT_EQ(SW_FAIL, SwDrvWritePortReg(&bench.device, 9, 7, 0x0043));
    EXPECT_EQ(0x0042, bench.chip.Port(9, 7));
    EXPECT_TRUE(bench.chip.Writes().empty());  // the data register was not touched
    EXPECT_EQ(1001u, bench.chip.CountAccesses(SmiOp::Read, 5, 0));

    // A read that finds the command register busy too long issues no command.
    bench.chip.ClearLog();
    bench.chip.SetCommandBusy(1001);
    uint16_t value = 0x77;
    EXPECT_EQ(SW_FAIL, SwDrvReadPortReg(&bench.device, 9, 7, &value));
    EXPECT_EQ(0x77, value);
    EXPECT_TRUE(bench.chip.Writes().empty());

    // A read whose command never completes fails and leaves the output alone, in a batch too.
    bench.chip.SetCommandBusyReads(SmiChip::kForever);
    EXPECT_EQ(SW_FAIL, SwDrvReadPortReg(&bench.device, 9, 7, &value));
    EXPECT_EQ(0x77, value);
    // Without the callback the batch takes the step-by-step path through the same command register
    // and meets the same timeout. The 0x99 in the step shows that its data is not overwritten.
    bench.device.accessBatch = nullptr;
    RegBatch batch{1, {SwStep(kBatchRead, 28, 5, 0x99), {}, {}, {}}};
    EXPECT_EQ(SW_FAIL, SwDrvExecBatch(&bench.device, &batch));
    EXPECT_EQ(0x99u, batch.steps[0].data);
    // Without the access-batch callback the batch forms of the indirect access do nothing.
    EXPECT_EQ(0, SwDrvSmiIndirectReadBatch(&bench.device, 25, 7, &value));
    EXPECT_EQ(0x77, value);
    bench.chip.ClearLog();
    EXPECT_EQ(0, SwDrvSmiIndirectWriteBatch(&bench.device, 25, 7, 0x0055));
    EXPECT_TRUE(bench.chip.Log().empty());
}

TEST_F(MultiChip, BatchesRunStepByStepWithOrWithoutAccessBatch)
{
    // The cast gives both list elements the same function pointer type, which the loop's
    // initializer list needs for deduction.
    for (SwAccessBatchFn callback : {static_cast<SwAccessBatchFn>(nullptr), &SmiAccessBatch}) {
        bench.device.accessBatch = callback;
        // Clearing the register keeps the second pass from succeeding on the value left by the
        // first, and two busy reads force the wait step to reread.
        bench.chip.SetGlobal2(5, 0);
        bench.chip.SetBusy(28, 6, 2);
        RegBatch batch{3,
                       {SwStep(kBatchWaitClear, 28, 6, 15),
                        SwStep(kBatchWrite, 28, 5, 0x5A5A),
                        SwStep(kBatchRead, 28, 5, 0),
                        {}}};
        EXPECT_EQ(SW_OK, SwDrvExecBatch(&bench.device, &batch));
        EXPECT_EQ(0x5A5A, bench.chip.Global2(5));
        EXPECT_EQ(0x5A5Au, batch.steps[2].data);
    }
}

}  // namespace
