/*
 * Checks how a device is brought up and taken down: the configuration is copied, the chip is
 * identified over the bus, the semaphores are created, the ports and registers are set up, and
 * unloading reverses the software side. Each test adjusts the configuration or injects a fault in
 * a SwitchBench, loads, and inspects the device, the bus writes and the semaphore counts. How much
 * a failure leaves behind depends on when it happens: a failed identification keeps the copied
 * configuration, while a failure from semaphore creation onwards must leave the device all zero.
 */
#include "switch/driver/SwitchLoad.h"

#include <gtest/gtest.h>

#include <cstring>

#include "switch/driver/SwitchFrame.h"
#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

// Compares the raw bytes of the whole structure, so a field added to SwitchDevice is covered
// without a change here.
bool IsZero(const SwitchDevice& device)
{
    SwitchDevice zero{};
    return std::memcmp(&zero, &device, sizeof(device)) == 0;
}

// A configured number that is a hardware port is translated to its logical port; otherwise it is
// taken as a logical one. On 0x048, with hardware ports 0-3, 9 and 10, 9 gives 4 and 10 gives 5.
// On 0x065, 6 is neither a hardware port nor below the port count.
TEST(SwitchLoad, CpuPortIsAHardwarePortWhenTheChipHasIt)
{
    struct Case {
        SmiPersonality chip;
        uint8_t configured;
        int status;
        // Checked on failing rows too, where it must still be 0.
        uint32_t cpuPort;
    } cases[] = {
        {SmiPersonality::Chip048(0), 5, SW_OK, 5},  // no hardware port 5: logical 5 (hardware 10)
        {SmiPersonality::Chip048(0), 10, SW_OK, 5},
        {SmiPersonality::Chip048(0), 9, SW_OK, 4},
        {SmiPersonality::Chip083(), 8, SW_OK, 8},
        {SmiPersonality::Chip065(), 12, SW_BAD_CPU_PORT, 0},
        {SmiPersonality::Chip065(), 6, SW_BAD_CPU_PORT, 0},
        {ChipWith(0x0601, false, 0x3F), 8, SW_FAIL, 0},  // 0x060 needs CPU port 4 or 5
        {ChipWith(0x0601, false, 0x3F), 4, SW_OK, 4},
        {ChipWith(0xF911, false, 0x3F), 4, SW_FAIL, 0},  // 0xF91 needs CPU port 5
        {ChipWith(0xF911, false, 0x3F), 5, SW_OK, 5},
    };
    for (Case& c : cases) {
        SwitchBench bench(c.chip);
        EXPECT_EQ(c.status, bench.Load(c.configured))
            << std::hex << c.chip.identifier << " " << int(c.configured);
        EXPECT_EQ(c.cpuPort, bench.device.cpuPort);
        // A chip refused for its CPU port must not keep a family.
        if (c.status == SW_FAIL) {
            EXPECT_EQ(0u, bench.device.family);
            EXPECT_EQ(0u, bench.device.family2);
        }
        EXPECT_EQ(c.status == SW_OK ? 1 : 0, bench.device.loaded);
        bench.ExpectClean();
    }
}

// The identifier splits into a 12-bit product and a 4-bit revision: 0x0652 is product 0x065,
// revision 2. Some products are folded into another id, as 0xC0A into 0xC00.
TEST(SwitchLoad, IdentifiesChipsInEveryAddressingMode)
{
    struct Case {
        const char* name;
        SmiPersonality chip;
        uint32_t smiMode;
        // Has no effect in probe mode: the rows set 16 or 7 there, and the chip is still found at
        // base 0.
        uint32_t smiAddr;
        int status;
        // May be set although the load fails: an unknown product leaves 0x030 here, while an
        // identifier that was not found leaves 0.
        uint32_t deviceId;
        uint8_t revision;
        // The address in use, not always the configured one. With fixed addressing it stays at 16
        // even when the load fails.
        uint8_t baseAddr;
    } cases[] = {
        {"new layout", SmiPersonality::Chip048(2), kSmiModeFixed, 0, SW_OK, 0x048, 2, 0},
        {"folded product", ChipWith(0xC0A7, false, 0x7F), kSmiModeFixed, 0, SW_OK, 0xC00, 7, 0},
        {"old layout at 16", SmiPersonality::Chip065(16), kSmiModeFixed, 16, SW_OK, 0x065, 2, 16},
        {"new layout needs base 0", SmiPersonality::Chip048(1), kSmiModeFixed, 16, SW_FAIL, 0, 0,
         16},
        {"probe at 24 and 25", SmiPersonality::Chip065(16), kSmiModeProbe, 0, SW_OK, 0x065, 2, 16},
        {"probe at 8 and 9", SmiPersonality::Chip065(0), kSmiModeProbe, 16, SW_OK, 0x065, 2, 0},
        {"probe of a new layout", SmiPersonality::Chip083(), kSmiModeProbe, 7, SW_OK, 0x083, 1, 0},
        {"no chip", ChipWith(0x0652, false, 0), kSmiModeProbe, 0, SW_FAIL, 0, 0, 0},
        {"unknown product", ChipWith(0x0300, false, 0x3F), kSmiModeFixed, 0, SW_FAIL, 0x030, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchBench bench(c.chip);
        bench.config.smiMode = c.smiMode;
        bench.config.smiAddr = c.smiAddr;
        EXPECT_EQ(c.status, bench.Load(0));
        EXPECT_EQ(c.deviceId, bench.device.deviceId);
        EXPECT_EQ(c.revision, bench.device.revision);
        EXPECT_EQ(c.baseAddr, bench.device.baseAddr);
        bench.ExpectClean();
    }
}

// Probing the old layout reads the identifier of two neighbouring ports and believes it only if
// both agree.
TEST(SwitchLoad, ProbeNeedsTwoEqualIdentifiers)
{
    SwitchBench bench(SmiPersonality::Chip065(16));
    // Port 1 of a chip at base 16 answers at 16 + 8 + 1 = 25. Only the revision digit differs from
    // port 0 (3 instead of 2), and that is enough to refuse the chip.
    bench.chip.SetPort(1, 3, 0x0653);  // address 25 differs from 24
    bench.config.smiMode = kSmiModeProbe;
    EXPECT_EQ(SW_FAIL, bench.Load(0));
    EXPECT_EQ(0u, bench.device.deviceId);
    // Identification comes before the semaphores, so there is nothing to give back.
    EXPECT_EQ(0, bench.sems.Creates());
}

TEST(SwitchLoad, FailedIdentificationStoresNothing)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    // Address 16, register 3 is where this chip's identifier is read.
    bench.chip.FailReads(16, 3);
    EXPECT_EQ(SW_FAIL, bench.Load(0));
    EXPECT_EQ(0u, bench.device.deviceId);
    EXPECT_EQ(0, bench.sems.Creates());
    // The copied configuration stays.
    EXPECT_EQ(&SmiReadMii, bench.device.readMii);
    EXPECT_EQ(kSmiModeFixed, bench.device.smiMode);

    // Either MII callback missing: no chip is asked.
    for (bool readMissing : {true, false}) {
        SwitchBench half(SmiPersonality::Chip048(1));
        if (readMissing)
            half.config.readMii = nullptr;
        else
            half.config.writeMii = nullptr;
        // Both callbacks are needed before the first access, even though identifying the chip only
        // reads.
        EXPECT_EQ(SW_FAIL, half.Load(10)) << readMissing;
        EXPECT_TRUE(half.chip.Log().empty());
        EXPECT_EQ(0, half.sems.Creates());
    }
}

// A loaded device refuses another load until it is unloaded; otherwise its semaphore handles would
// be overwritten and lost.
TEST(SwitchLoad, SecondLoadIsRefusedAndChangesNothing)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    bench.config.deviceTag = 7;
    ASSERT_EQ(SW_OK, bench.Load(10));
    EXPECT_EQ(7, bench.device.deviceTag);
    SwitchDevice before = bench.device;
    // The new tag and the other CPU port would show up in the byte comparison if the second load
    // copied anything.
    bench.config.deviceTag = 9;
    EXPECT_EQ(SW_ALREADY_LOADED, bench.Load(5));
    EXPECT_EQ(0, std::memcmp(&before, &bench.device, sizeof(before)));
    EXPECT_TRUE(bench.chip.Log().empty());
    // Nine is the full set of one load; the refused one must not add to it.
    EXPECT_EQ(9, bench.sems.Creates());
    EXPECT_EQ(SW_OK, SwDrvStart());
    EXPECT_EQ(SW_OK, SwDrvUnload(&bench.device));
    EXPECT_TRUE(IsZero(bench.device));
    EXPECT_EQ(bench.sems.Created(), bench.sems.Deleted());
    // The device is zero again by now, so it is the null pointer that is refused and not a device
    // already loaded.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvLoad(nullptr, &bench.device));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvLoad(&bench.config, nullptr));
    bench.ExpectClean();
}

TEST(SwitchLoad, FailedSemaphoreCreateUndoesTheOthers)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    // The fifth create fails after four have succeeded. No sixth is tried, and exactly those four
    // handles are deleted.
    bench.sems.FailCreate(5);
    EXPECT_EQ(SW_FAIL, bench.Load(10, true));
    EXPECT_EQ(5, bench.sems.Creates());
    ASSERT_EQ(4u, bench.sems.Created().size());
    EXPECT_EQ(bench.sems.Created(), bench.sems.Deleted());  // those four, nothing else
    EXPECT_TRUE(IsZero(bench.device));
    bench.ExpectClean();
}

// A caller without semaphores still gets nonzero handles. Unloading must then cope with the
// missing delete callback.
TEST(SwitchLoad, WithoutSemaphoreCallbacksEveryHandleIsOne)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    bench.config.semCreate = nullptr;
    bench.config.semDelete = nullptr;
    bench.config.semTake = nullptr;
    bench.config.semGive = nullptr;
    ASSERT_EQ(SW_OK, bench.Load(10, true));
    // Walks the handles through the driver's own list of member pointers, so a semaphore added to
    // that list is checked as well.
    for (SwSemHandle SwitchDevice::*field : kSwSemaphores)
        EXPECT_EQ(1u, bench.device.*field);
    EXPECT_EQ(SW_OK, SwDrvUnload(&bench.device));
    EXPECT_TRUE(IsZero(bench.device));
}

TEST(SwitchLoad, SkipInitStillSetsPortStatesButNoGlobalRegister)
{
    SwitchBench bench(SmiPersonality::Chip048(1));
    // Setting the port states depends on this value alone and is not turned off by skipInit.
    bench.config.initPorts = 1;
    for (uint8_t port : {0, 1, 2, 3, 9, 10})
        bench.chip.SetPort(port, 4, 0x0070);
    bench.config.cpuPort = 10;
    bench.config.skipInit = kSwSkipInit;
    ASSERT_EQ(SW_OK, SwDrvLoad(&bench.config, &bench.device));
    std::vector<SmiWrite> expected;
    for (uint8_t port : {0, 1, 2, 3, 9, 10}) {
        // Bits 0 and 1 are set and the rest kept, so 0x0070 becomes 0x0073. The ports are visited
        // by hardware number, which gives the addresses 16-19, 25 and 26.
        expected.push_back(W(static_cast<uint8_t>(16 + port), 4, 0x0073));
        EXPECT_EQ(0x0073, bench.chip.Port(port, 4));
    }
    EXPECT_EQ(expected, bench.chip.Writes());
    bench.ExpectClean();

    // Only the value 1 asks for it.
    SwitchBench other(SmiPersonality::Chip048(1));
    other.config.initPorts = 2;
    other.config.cpuPort = 10;
    other.config.skipInit = kSwSkipInit;
    ASSERT_EQ(SW_OK, SwDrvLoad(&other.config, &other.device));
    EXPECT_TRUE(other.chip.Writes().empty());
}

// Loads with the set-up and checks every write the load made, in order.
void ExpectLoadWrites(SmiPersonality chip, uint8_t cpuPort, uint32_t initPorts,
                      const std::vector<SmiWrite>& expected)
{
    // Compares the complete list, so an extra, missing or reordered write fails. A failed ASSERT
    // leaves only this helper, not the calling test.
    SwitchBench bench(chip);
    bench.config.cpuPort = cpuPort;
    bench.config.initPorts = initPorts;
    ASSERT_EQ(SW_OK, SwDrvLoad(&bench.config, &bench.device));
    EXPECT_EQ(expected, bench.chip.Writes());
    bench.ExpectClean();
}

TEST(SwitchLoad, SystemChipsAreSetUpByTheirFamilies)
{
    // 0x048 and 0x04A: global 2 register 3, the bit-3 setting in global 2 register 5, the CPU
    // port (hardware 10) into global 26 bits 4-7, then the generation A rate table.
    const std::vector<SmiWrite> newer = {
        W(28, 3, 0x0000), W(28, 5, 0x0000),  W(27, 26, 0x00A0), W(28, 9, 0x9000),
        W(28, 9, 0xCF01), W(28, 10, 0x0004), W(28, 9, 0xBF01),
    };
    ExpectLoadWrites(SmiPersonality::Chip048(1), 10, 0, newer);
    // The same list fits although the logical CPU port differs, because the hardware number 10 is
    // what is written to bits 4-7 (0x00A0).
    ExpectLoadWrites(SmiPersonality::Chip04A(), 10, 0, newer);  // hardware 10 = logical 8
    // 0x065 (old layout at 0): the CPU port into global 26 bits 0-2, the bit-3 setting there,
    // port register 9 bits 0-11 of its six ports, then the generation B rate table.
    std::vector<SmiWrite> old = {W(15, 26, 0x0005), W(15, 26, 0x0005)};
    for (uint8_t port = 0; port < 6; ++port)
        old.push_back(W(static_cast<uint8_t>(8 + port), 9, 0x0000));
    old.insert(old.end(),
               {W(14, 9, 0x9000), W(14, 9, 0xC0F1), W(14, 10, 0x0007), W(14, 9, 0xB0F1)});
    // The first two expected writes are equal: CPU port 5 goes into bits 0-2, then clearing bit 3
    // of the same register leaves 0x0005.
    ExpectLoadWrites(SmiPersonality::Chip065(), 5, 0, old);
    // 0x083: nothing but port register 4 of its ten ports.
    std::vector<SmiWrite> ports;
    // The registers start at 0, so setting bits 0 and 1 gives 0x0003. The CPU port 9 is included.
    for (uint8_t port = 0; port < 10; ++port)
        ports.push_back(W(static_cast<uint8_t>(16 + port), 4, 0x0003));
    ExpectLoadWrites(SmiPersonality::Chip083(), 9, 1, ports);
}

// Breaks the set-up at three different stages. The semaphores exist at each of them, so the load
// has to undo itself completely.
TEST(SwitchLoad, FailureAfterTheSemaphoresUnloads)
{
    struct Case {
        const char* name;
        // Address 25 is hardware port 9, so the first row fails after ports 0-3 have already been
        // written.
        uint8_t addr;
        uint8_t reg;
        // The port state row needs 1 here; with 0 the failing register would not be written and
        // the load would not fail there.
        uint32_t initPorts;
    } cases[] = {
        {"port state", 25, 4, 1},
        {"global 2 register 3", 28, 3, 0},
        {"rate table", 28, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchBench bench(SmiPersonality::Chip048(1));
        bench.chip.FailWrites(c.addr, c.reg);
        bench.config.initPorts = c.initPorts;
        EXPECT_EQ(SW_FAIL, bench.Load(10, true));
        EXPECT_TRUE(IsZero(bench.device));
        EXPECT_EQ(9u, bench.sems.Deleted().size());
        EXPECT_EQ(0, bench.sems.Live());
        bench.ExpectClean();
    }
}

}  // namespace
