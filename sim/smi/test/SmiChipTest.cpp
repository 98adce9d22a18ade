#include "sim/smi/SmiChip.h"

#include <gtest/gtest.h>

#include "sim/smi/SmiInputBus.h"
#include "sim/smi/SmiSemaphores.h"

using namespace Corvane;

namespace {

uint32_t ReadOk(SmiBus& bus, uint8_t addr, uint8_t reg)
{
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(bus.Read(addr, reg, &value));
    return value;
}

TEST(SmiChip, BlocksOfEachLayout)
{
    struct Case {
        const char* name;
        SmiPersonality p;
        uint8_t port2, global, global2;
    } cases[] = {
        {"new", SmiPersonality::Chip048(1), 18, 27, 28},
        {"old at 0", SmiPersonality::Chip065(0), 10, 15, 14},
        {"old at 16", SmiPersonality::Chip065(16), 26, 31, 30},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmiChip chip(c.p);
        EXPECT_EQ(c.port2, chip.PortAddr(2));
        EXPECT_EQ(c.global, chip.GlobalAddr());
        EXPECT_EQ(c.global2, chip.Global2Addr());
        EXPECT_EQ(c.p.identifier, ReadOk(chip, c.port2, 3));
        EXPECT_TRUE(chip.Write(c.global, 1, 0x1234));
        EXPECT_EQ(0x1234u, ReadOk(chip, c.global, 1));
    }
    SmiPersonality plus7 = SmiPersonality::Chip065(16);
    plus7.global2AtPlus7 = true;
    EXPECT_EQ(23, SmiChip(plus7).Global2Addr());
}

TEST(SmiChip, UnfilledAddressesAndOutOfRangeAccesses)
{
    SmiChip chip(SmiPersonality::Chip048(1));
    EXPECT_EQ(0xFFFFu, ReadOk(chip, 20, 3));  // hardware port 4 has no block
    EXPECT_TRUE(chip.Write(20, 3, 0));
    EXPECT_EQ(0xFFFFu, ReadOk(chip, 20, 3));
    uint32_t value = 5;
    EXPECT_FALSE(chip.Read(32, 0, &value));
    EXPECT_FALSE(chip.Read(16, 32, &value));
    EXPECT_FALSE(chip.Write(40, 1, 1));
    EXPECT_EQ(5u, value);
    ASSERT_EQ(6u, chip.Log().size());
    EXPECT_FALSE(chip.Log()[3].ok);
    EXPECT_TRUE(chip.Log()[0].ok);
}

TEST(SmiChip, BusyBitsClearAfterTheirReads)
{
    SmiChip chip(SmiPersonality::Chip048(1));
    chip.SetBusyReads(27, 4, 2);
    EXPECT_TRUE(chip.Write(27, 4, 0x8001));
    EXPECT_EQ(0x8001u, ReadOk(chip, 27, 4));
    EXPECT_EQ(0x8001u, ReadOk(chip, 27, 4));
    EXPECT_EQ(0x0001u, ReadOk(chip, 27, 4));
    chip.SetBusyReads(27, 4, 0);
    EXPECT_TRUE(chip.Write(27, 4, 0x8001));
    EXPECT_EQ(0x0001u, ReadOk(chip, 27, 4));
    chip.SetBusy(28, 9, SmiChip::kForever);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(0x8000u, ReadOk(chip, 28, 9) & 0x8000);
    // Registers without a busy bit keep bit 15 as written.
    EXPECT_TRUE(chip.Write(27, 26, 0x8000));
    EXPECT_EQ(0x8000u, ReadOk(chip, 27, 26));
}

TEST(SmiChip, Global2TablesStoreAndSelect)
{
    SmiChip chip(SmiPersonality::Chip048(1));
    EXPECT_TRUE(chip.Write(28, 6, 0x830F));
    EXPECT_TRUE(chip.Write(28, 6, 0x8105));
    EXPECT_TRUE(chip.Write(28, 6, 0x0300));
    EXPECT_EQ(0x030Fu, ReadOk(chip, 28, 6));
    EXPECT_TRUE(chip.Write(28, 7, 0xC800 | 0x0012));  // entry 4 with bit 11
    EXPECT_TRUE(chip.Write(28, 7, 0x1000));           // select 1, bit 11 off
    EXPECT_EQ(0x1000u, ReadOk(chip, 28, 7));
    EXPECT_TRUE(chip.Write(28, 7, 0x4800));
    EXPECT_EQ(0x4812u, ReadOk(chip, 28, 7));
    EXPECT_EQ(0x012, chip.G2Reg7Entry(4));
    EXPECT_TRUE(chip.Write(28, 4, 0x8000 | 0x4000 | 0x1ABC));
    EXPECT_TRUE(chip.Write(28, 4, 0x4000));
    EXPECT_EQ(0x5ABCu, ReadOk(chip, 28, 4));
    EXPECT_TRUE(chip.Write(28, 8, 0x8000 | (9 << 11) | 0x7FF));
    EXPECT_EQ(0x7FF, chip.G2Reg8Entry(9));
    EXPECT_TRUE(chip.Write(28, 13, 0x8000 | (5 << 8) | 0x66));
    EXPECT_TRUE(chip.Write(28, 13, 5 << 8));
    EXPECT_EQ(0x0566u, ReadOk(chip, 28, 13));
}

TEST(SmiChip, RateTableCommands)
{
    SmiChip chip(SmiPersonality::Chip048(1));
    EXPECT_TRUE(chip.Write(28, 10, 0x0BCD));
    EXPECT_TRUE(chip.Write(28, 9, 0xB000 | (3 << 8) | (1 << 5) | 6));
    EXPECT_EQ(0x0BCD, chip.RateA(3, 1, 6));
    EXPECT_TRUE(chip.Write(28, 10, 0));
    EXPECT_TRUE(chip.Write(28, 9, 0xC000 | (3 << 8) | (1 << 5) | 6));
    EXPECT_EQ(0x0BCDu, ReadOk(chip, 28, 10));
    EXPECT_TRUE(chip.Write(28, 9, 0x9000));
    EXPECT_EQ(0, chip.RateA(3, 1, 6));
    EXPECT_EQ(1, chip.RateClears());
}

TEST(SmiChip, MultiChipAnswersOnlyAtItsOwnAddress)
{
    SmiChip chip(SmiPersonality::Chip048(1).MultiChip(9));
    EXPECT_EQ(0xFFFFu, ReadOk(chip, 16, 3));
    EXPECT_TRUE(chip.Write(9, 0, 0x9800 | (16 << 5) | 3));
    EXPECT_EQ(0x0481u, ReadOk(chip, 9, 1));
    EXPECT_TRUE(chip.Write(9, 1, 0x00AA));
    EXPECT_TRUE(chip.Write(9, 0, 0x9400 | (27 << 5) | 5));
    EXPECT_EQ(0x00AA, chip.Global(5));
    chip.SetCommandBusyReads(1);
    EXPECT_TRUE(chip.Write(9, 0, 0x9800 | (27 << 5) | 5));
    EXPECT_EQ(0x8000u, ReadOk(chip, 9, 0) & 0x8000);
    EXPECT_EQ(0u, ReadOk(chip, 9, 0) & 0x8000);
}

TEST(SmiChip, FailureInjectionAndLog)
{
    SmiChip chip(SmiPersonality::Chip048(1));
    chip.FailAccess(2);
    uint32_t value = 0;
    EXPECT_TRUE(chip.Read(27, 0, &value));
    EXPECT_FALSE(chip.Write(27, 0, 1));
    EXPECT_TRUE(chip.Write(27, 0, 2));
    chip.FailReads(27, 1);
    EXPECT_FALSE(chip.Read(27, 1, &value));
    EXPECT_TRUE(chip.Write(27, 1, 3));
    chip.ClearFailures();
    EXPECT_TRUE(chip.Read(27, 1, &value));
    ASSERT_EQ(6u, chip.Log().size());
    EXPECT_EQ(SmiOp::Write, chip.Log()[1].op);
    EXPECT_FALSE(chip.Log()[1].ok);
    EXPECT_EQ(1, chip.Log()[1].value);
    EXPECT_EQ(0, chip.Global(0) & 1);
    EXPECT_EQ(2u, chip.Writes().size());
}

TEST(SmiSemaphores, CatchesMisuse)
{
    SmiSemaphores sems;
    sems.FailCreate(3);
    SwSemHandle a = SmiSemaphores::Create(1);
    SwSemHandle b = SmiSemaphores::Create(1);
    EXPECT_EQ(0u, SmiSemaphores::Create(1));
    EXPECT_EQ(3, sems.Creates());
    EXPECT_EQ(0, SmiSemaphores::Take(a, 0));
    EXPECT_EQ(1, sems.Held());
    EXPECT_TRUE(sems.Violations().empty());
    SmiSemaphores::Take(a, 0);  // would deadlock
    EXPECT_EQ(1u, sems.Violations().size());
    SmiSemaphores::Give(a);
    SmiSemaphores::Give(a);  // already free
    EXPECT_EQ(2u, sems.Violations().size());
    EXPECT_EQ(0, SmiSemaphores::Delete(b));
    SmiSemaphores::Take(b, 0);
    EXPECT_EQ(1, SmiSemaphores::Delete(12345));
    EXPECT_EQ(4u, sems.Violations().size());
    EXPECT_EQ((std::vector<SwSemHandle>{b, 12345}), sems.Deleted());
}

TEST(SmiInputBus, ReadsComeFromTheInputUntilItEnds)
{
    const uint8_t input[] = {0x12, 0x34, 0xAB};
    SmiInputBus bus(input, sizeof(input));
    SmiBus& b = bus;
    EXPECT_EQ(0x1234u, ReadOk(b, 1, 2));
    uint32_t value = 7;
    EXPECT_FALSE(b.Read(1, 2, &value));
    EXPECT_EQ(7u, value);
    EXPECT_TRUE(b.Write(3, 4, 5));
    EXPECT_EQ(2u, bus.Reads());
}

}  // namespace

namespace {

TEST(SmiChip, DumpShowsWhatTheBusSees)
{
    SmiChip chip(SmiPersonality::Chip083());
    ASSERT_TRUE(chip.Write(16 + 2, 7, 0x000A));  // port 2's default VLAN
    ASSERT_TRUE(chip.Write(3, 0, 0x0800));       // PHY 3 powered down
    chip.SetPhyReg(0, 0, 0x3100);
    chip.SetPhyReg(0, 4, 0x01E1);
    chip.VlanTable()[10] = SmiChip::VlanRow{0x3312, 0x0003, 0, 0, 0, 0};
    chip.AddrTable()[{0, 0x020000000502ull}] = SmiChip::AddrRow{0x001E, 0};
    chip.SetRateA(15, 0, 1, 0x0004);
    chip.SetStatsCounter(1, 14, 99);
    std::string text;
    chip.Dump(&text);
    for (const char* line :
         {"reg 18 7 0x000a\n", "reg 27 3 0x0000\n", "phy 3 0 0x0800\n", "link 3 0\n", "link 0 1\n",
          "status 0 0x0300\n", "vlan 10 0x3312 0x0003 0x0000\n", "atu 0 020000000502 0x001e\n",
          "rate 0xf01 0x0004\n", "stats 1 14 99\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line << text;
    EXPECT_EQ(std::string::npos, text.find("reg 0 ")) << "a PHY address is no register block";
    EXPECT_EQ(2u, chip.Log().size());  // the dump reads nothing through the bus
}

}  // namespace
