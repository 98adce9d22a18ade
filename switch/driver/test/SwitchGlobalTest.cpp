/*
 * Drives the setters and getters of the global and global 2 registers on three simulated chips and
 * compares the status, the register left behind and the ordered bus writes. A Chips object loads
 * one device per chip, and its destructor runs the closing checks, so a test only has to create
 * it. Single-register settings go through one table of cases, while paired fields, the switch MAC,
 * the entry tables and the reset have tests of their own. In many checks a setter's effect is read
 * straight from the simulated chip, so a setter and getter that are wrong in the same way cannot
 * hide each other.
 */
#include "switch/driver/SwitchGlobal.h"

#include <gtest/gtest.h>

#include "switch/driver/test/SwitchTestBench.h"

using namespace Corvane;

namespace {

struct Chips {
    // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor. A failed load is therefore reported, but the test body still runs.
    Chips()
        : c048(SmiPersonality::Chip048(1)), c065(SmiPersonality::Chip065()),
          c083(SmiPersonality::Chip083())
    {
        EXPECT_EQ(SW_OK, c048.Load(10));
        EXPECT_EQ(SW_OK, c065.Load(5));
        EXPECT_EQ(SW_OK, c083.Load(9));
    }
    // Runs the closing checks at scope end, also when an ASSERT leaves the test early.
    ~Chips()
    {
        c048.ExpectClean("0x048");
        c065.ExpectClean("0x065");
        c083.ExpectClean("0x083");
    }
    SwitchBench c048, c065, c083;
};

using Setter = int (*)(SwitchDevice*, uint32_t);
using Getter = int (*)(SwitchDevice*, uint32_t*);

// Each case: a setting, the value set, and on each chip the status and the register word it
// leaves (from 0) in the global (G) or global 2 (G2) block.
TEST(SwitchGlobal, SettingsWriteTheirFieldOnTheirFamiliesOnly)
{
    // One row covers one setting on all three chips. Where the chips differ it is in the status;
    // the word and the read-back are shared by the chips that accept the value.
    struct Case {
        const char* name;
        Setter set;
        Getter get;
        // Picks the block the result is read from. The loop overrides it for one setting on 0x065.
        bool global2;
        uint8_t reg;
        // Port settings take logical numbers, and the register holds hardware ones. On 0x048
        // logical 4 and 5 are hardware 9 and 10, so 4 in bits 4-7 gives 0x0090 and 5 in bits 12-15
        // gives 0xA000. A port vector is mapped bit by bit: 0x21 (ports 0 and 5) becomes 0x0401
        // (bits 0 and 10).
        uint32_t value;
        // Plain status numbers. The loop compares them with SW_NOT_SUPPORTED and SW_BAD_PARAM to
        // choose which checks apply, so a new row needs the exact values.
        int status048, status065, status083;
        // Looked at only where the status is SW_OK; refused rows carry 0 here and in readBack as
        // filler.
        uint16_t word;      // the register after the set, where it is supported
        // Can differ from the value set: 0x25 into the masked field 0 of register 28 reads back as
        // 5, and 2 into bit 4.13 reads back as 0.
        uint32_t readBack;  // what the getter gives
    } cases[] = {
        {"4.11 inverted, 1", SwDrvSetGlobal4Bit11, SwDrvGetGlobal4Bit11, false, 4, 1, 16, 0, 0,
         0x0000, 1},
        {"4.11 inverted, 0", SwDrvSetGlobal4Bit11, SwDrvGetGlobal4Bit11, false, 4, 0, 16, 0, 0,
         0x0800, 0},
        {"4.10 inverted, 2", SwDrvSetGlobal4Bit10, SwDrvGetGlobal4Bit10, false, 4, 2, 0, 0, 0,
         0x0400, 0},
        {"4.15", SwDrvSetGlobal4Bit15, SwDrvGetGlobal4Bit15, false, 4, 1, 16, 0, 0, 0x8000, 1},
        {"4.14B", SwDrvSetGlobal4Bit14B, SwDrvGetGlobal4Bit14B, false, 4, 1, 0, 16, 16, 0x4000, 1},
        {"4.13, 2 writes 0", SwDrvSetGlobal4Bit13, SwDrvGetGlobal4Bit13, false, 4, 2, 0, 0, 0,
         0x0000, 0},
        {"4.12B", SwDrvSetGlobal4Bit12B, SwDrvGetGlobal4Bit12B, false, 4, 1, 16, 0, 16, 0x1000, 1},
        {"25", SwDrvSetGlobal25, SwDrvGetGlobal25, false, 25, 0xBEEF, 16, 16, 16, 0xBEEF, 0xBEEF},
        {"26 port 4B, 15 passes", SwDrvSetGlobal26Port4B, SwDrvGetGlobal26Port4B, false, 26, 15, 0,
         16, 16, 0x00F0, 15},
        {"26 port 4B, logical 4", SwDrvSetGlobal26Port4B, SwDrvGetGlobal26Port4B, false, 26, 4, 0,
         16, 16, 0x0090, 4},
        {"26 port 4B, no such port", SwDrvSetGlobal26Port4B, SwDrvGetGlobal26Port4B, false, 26, 6,
         4, 16, 16, 0, 0},
        {"26 port 0B", SwDrvSetGlobal26Port0B, SwDrvGetGlobal26Port0B, false, 26, 3, 16, 0, 16,
         0x0003, 3},
        {"26 port 0B, not below numPorts", SwDrvSetGlobal26Port0B, SwDrvGetGlobal26Port0B, false,
         26, 6, 16, 4, 16, 0, 0},
        {"26 port 12", SwDrvSetGlobal26Port12, SwDrvGetGlobal26Port12, false, 26, 5, 0, 16, 16,
         0xA000, 5},
        {"28 field 0, masked", SwDrvSetGlobal28Field0, SwDrvGetGlobal28Field0, false, 28, 0x25, 0,
         16, 16, 0x0005, 5},
        {"28.15", SwDrvSetGlobal28Bit15, SwDrvGetGlobal28Bit15, false, 28, 1, 16, 0, 16, 0x8000, 1},
        {"g2 2", SwDrvSetGlobal2Reg2, SwDrvGetGlobal2Reg2, true, 2, 0x1234, 0, 16, 16, 0x1234,
         0x1234},
        {"g2 2, above 16 bits", SwDrvSetGlobal2Reg2, SwDrvGetGlobal2Reg2, true, 2, 0x10000, 4, 16,
         16, 0, 0},
        {"g2 5 field 4", SwDrvSetGlobal2Reg5Field4, SwDrvGetGlobal2Reg5Field4, true, 5, 7, 0, 16,
         16, 0x0070, 7},
        {"g2 5 field 4, 8", SwDrvSetGlobal2Reg5Field4, SwDrvGetGlobal2Reg5Field4, true, 5, 8, 4, 16,
         16, 0, 0},
        {"g2 5.8", SwDrvSetGlobal2Reg5Bit8, SwDrvGetGlobal2Reg5Bit8, true, 5, 1, 0, 16, 16, 0x0100,
         1},
        {"g2 5.10", SwDrvSetGlobal2Reg5Bit10, SwDrvGetGlobal2Reg5Bit10, true, 5, 1, 0, 16, 16,
         0x0400, 1},
        {"g2 29.13", SwDrvSetGlobal2Reg29Bit13, SwDrvGetGlobal2Reg29Bit13, true, 29, 1, 0, 16, 16,
         0x2000, 1},
        {"g2 29.11", SwDrvSetGlobal2Reg29Bit11, SwDrvGetGlobal2Reg29Bit11, true, 29, 1, 16, 16, 16,
         0x0800, 1},
        {"g2 29 ports", SwDrvSetGlobal2Reg29Ports, SwDrvGetGlobal2Reg29Ports, true, 29, 0x21, 0, 16,
         16, 0x0401, 0x21},
        {"g2 29 ports, too wide", SwDrvSetGlobal2Reg29Ports, SwDrvGetGlobal2Reg29Ports, true, 29,
         0x40, 4, 16, 16, 0, 0},
        {"bit 3 setting", SwDrvSetBit3Setting, SwDrvGetBit3Setting, true, 5, 1, 0, 0, 16, 0x0008,
         1},
        {"28.13, hardware 10", SwDrvSetGlobal28Bit13, SwDrvGetGlobal28Bit13, false, 28, 5, 0, 16,
         16, 0x2000, 5},
        {"28.13, hardware 0", SwDrvSetGlobal28Bit13, SwDrvGetGlobal28Bit13, false, 28, 0, 4, 16, 16,
         0, 0},
    };
    // Every row gets freshly loaded chips, so no bit set by an earlier row can show up in a
    // whole-register comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chips chips;
        SwitchBench* benches[] = {&chips.c048, &chips.c065, &chips.c083};
        // Same order as benches: index 0 is 0x048, 1 is 0x065 and 2 is 0x083. The override further
        // down relies on index 1.
        int statuses[] = {c.status048, c.status065, c.status083};
        for (int i = 0; i < 3; ++i) {
            SwitchBench& b = *benches[i];
            SCOPED_TRACE(i);
            // Drops what was logged before, so the checks below see just the accesses of this
            // setter and getter.
            b.chip.ClearLog();
            EXPECT_EQ(statuses[i], c.set(&b.device, c.value));
            // A refused value must be caught before the register is written.
            if (statuses[i] == SW_NOT_SUPPORTED || statuses[i] == SW_BAD_PARAM) {
                EXPECT_TRUE(b.chip.Writes().empty());
            }
            // The log still covers the setter here, so an empty log shows that neither call
            // touched the bus, not even to read. The null check at the end of the loop is skipped
            // for such a chip.
            if (statuses[i] == SW_NOT_SUPPORTED) {
                uint32_t out = 0;
                EXPECT_EQ(SW_NOT_SUPPORTED, c.get(&b.device, &out));
                EXPECT_TRUE(b.chip.Log().empty());
                continue;
            }
            // The bit-3 setting of 0x065 lives in global 26.
            bool g2 = c.global2 && !(i == 1 && c.set == SwDrvSetBit3Setting);
            // The bit-3 row names global 2 register 5, which is right for 0x048. On 0x065 the same
            // word 0x0008 is expected in global register 26.
            uint8_t reg = i == 1 && c.set == SwDrvSetBit3Setting ? 26 : c.reg;
            if (statuses[i] == SW_OK) {
                EXPECT_EQ(c.word, g2 ? b.chip.Global2(reg) : b.chip.Global(reg));
                // No row expects 0xDEAD, so a getter that reports success without storing a value
                // is noticed.
                uint32_t out = 0xDEAD;
                EXPECT_EQ(SW_OK, c.get(&b.device, &out));
                EXPECT_EQ(c.readBack, out);
            }
            // Also reached by rows whose setter refused the value: the getter of a supported
            // setting checks its pointer in any case.
            EXPECT_EQ(SW_BAD_PARAM, c.get(&b.device, nullptr));
        }
    }
}

// Covers a setter that takes no value and the rule that neighbouring bits survive a write.
TEST(SwitchGlobal, Global4Bit9AndTheSecondGlobal26Bits)
{
    Chips chips;
    EXPECT_EQ(SW_OK, SwDrvSetGlobal4Bit9(&chips.c083.device));
    EXPECT_EQ(0x0200, chips.c083.chip.Global(4));
    // A setter keeps the other bits of its register.
    chips.c048.chip.SetGlobal(26, 0x1234);
    // 15 is stored as it is, not mapped as a logical port. It replaces the low four bits, so
    // 0x1234 becomes 0x123F.
    EXPECT_EQ(SW_OK, SwDrvSetGlobal26Port0(&chips.c048.device, 15));
    EXPECT_EQ(0x123F, chips.c048.chip.Global(26));
}

// The field is bits 12 and 13 of global register 28. Bit 12 is the enable and bit 13 tells port 5
// from port 4, so enabled with port 5 is 3.
TEST(SwitchGlobal, Mode12PairsOfTheNewerFamily)
{
    Chips chips;
    SwitchDevice* d = &chips.c048.device;
    struct Case {
        uint32_t enable, port;
        int status;
        // The field after the call. The rows share one chip and their order matters: the refused
        // third row expects the 3 left by the second. An enable of 2 counts as on, and port 0 is
        // accepted only while disabled.
        uint16_t field;
    } cases[] = {{1, 4, SW_OK, 1}, {2, 5, SW_OK, 3}, {1, 0, SW_BAD_PARAM, 3}, {0, 0, SW_OK, 0}};
    for (const Case& c : cases) {
        SwMode12 mode{c.enable, c.port};
        EXPECT_EQ(c.status, SwDrvSetGlobal28Mode12(d, &mode));
        EXPECT_EQ(c.field, (chips.c048.chip.Global(28) >> 12) & 3);
    }
    chips.c048.chip.SetGlobal(28, 0x3000);
    // Starts from values the getter must replace, so the 1 and 5 below cannot be leftovers.
    SwMode12 mode{0, 99};
    ASSERT_EQ(SW_OK, SwDrvGetGlobal28Mode12(d, &mode));
    EXPECT_EQ(1u, mode.enable);
    EXPECT_EQ(5u, mode.port);
    // Bit 13 without bit 12: the port bit alone does not count as enabled.
    chips.c048.chip.SetGlobal(28, 0x2000);
    ASSERT_EQ(SW_OK, SwDrvGetGlobal28Mode12(d, &mode));
    EXPECT_EQ(0u, mode.enable);
    SwMode12 set{1, 4};
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvSetGlobal28Mode12(&chips.c065.device, &set));
}

// 0x065 keeps the address in three global registers with two bytes each, while 0x048 takes it byte
// by byte through one command register. Bit 0 of the first byte is handled apart from the address,
// with its own setter and getter.
TEST(SwitchGlobal, SwitchMacOnBothLayouts)
{
    Chips chips;
    const uint8_t mac[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    ASSERT_EQ(SW_OK, SwDrvSetSwitchMac(&chips.c065.device, mac));
    // The first byte of a pair is the high one. Bit 0 of byte 0 is cleared on the way, so 01 02 is
    // written as 0x0002, not 0x0102.
    EXPECT_EQ((std::vector<SmiWrite>{W(15, 1, 0x0002), W(15, 2, 0x0304), W(15, 3, 0x0506)}),
              chips.c065.chip.Writes());
    // Puts 0x03 in byte 0, with bit 0 set. The address getter must hide that bit and give 0x02,
    // while the getter for the bit gives 1.
    chips.c065.chip.SetGlobal(1, 0x0302);
    uint8_t out[6] = {};
    ASSERT_EQ(SW_OK, SwDrvGetSwitchMac(&chips.c065.device, out));
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x02, 0x03, 0x04, 0x05, 0x06}),
              std::vector<uint8_t>(out, out + 6));
    uint32_t bit = 9;
    ASSERT_EQ(SW_OK, SwDrvGetMacBit0(&chips.c065.device, &bit));
    EXPECT_EQ(1u, bit);

    const uint8_t other[6] = {0x0B, 0x22, 0x33, 0x44, 0x55, 0x66};
    // Two busy answers make the driver poll before it can write. The expected writes stay the same
    // six.
    chips.c048.chip.SetBusyReads(28, 13, 2);
    ASSERT_EQ(SW_OK, SwDrvSetSwitchMac(&chips.c048.device, other));
    std::vector<SmiWrite> expected;
    for (uint16_t i = 0; i < 6; ++i) {
        // Bit 15 starts the store, the byte index sits from bit 8 and the data is in the low byte:
        // byte 1 with 0x22 is 0x8122. On this layout byte 0 goes out unchanged as 0x0B, and the
        // getter is what clears bit 0.
        expected.push_back(W(28, 13, static_cast<uint16_t>(0x8000 | (i << 8) | other[i])));
        EXPECT_EQ(other[i], chips.c048.chip.MacByte(i));
    }
    EXPECT_EQ(expected, chips.c048.chip.Writes());
    ASSERT_EQ(SW_OK, SwDrvGetSwitchMac(&chips.c048.device, out));
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x22, 0x33, 0x44, 0x55, 0x66}),
              std::vector<uint8_t>(out, out + 6));
    // Changing bit 0 turns byte 0 from 0x0B into 0x0A and must leave byte 1 alone.
    ASSERT_EQ(SW_OK, SwDrvSetMacBit0(&chips.c048.device, 0));
    EXPECT_EQ(0x0A, chips.c048.chip.MacByte(0));
    EXPECT_EQ(0x22, chips.c048.chip.MacByte(1));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetSwitchMac(&chips.c048.device, nullptr));

    // A byte that fails ends the operation there.
    chips.c048.chip.SetBusyReads(28, 13, 0);
    // Clears any busy state left over, because the access count below assumes one read per wait.
    chips.c048.chip.SetBusy(28, 13, 0);
    chips.c048.chip.ClearLog();
    chips.c048.chip.FailAccess(6);  // wait and write per byte: the write of byte 2
    EXPECT_EQ(SW_FAIL, SwDrvSetSwitchMac(&chips.c048.device, mac));
    // Bytes 0 and 1 have already been stored when byte 2 fails, so a failed call leaves the
    // address partly changed.
    EXPECT_EQ(2u, chips.c048.chip.Writes().size());
}

// These tables are reached through one command register each: bit 15 asks for a store, the entry
// number sits above the data, and ports are mapped to hardware numbers on the way in and back on
// the way out.
TEST(SwitchGlobal, Global2Tables)
{
    Chips chips;
    SwitchBench& b = chips.c048;
    SwitchDevice* d = &b.device;
    ASSERT_EQ(SW_OK, SwDrvSetG2Reg6Entry(d, 3, 12));
    // 0x8000 for the store, entry 3 from bit 8, and 0x0F as data. Port 12 does not exist on this
    // chip and is stored as 15, which the getter later returns unchanged.
    EXPECT_EQ((std::vector<SmiWrite>{W(28, 6, 0x830F)}), b.chip.Writes());
    ASSERT_EQ(SW_OK, SwDrvSetG2Reg6Entry(d, 4, 5));
    // Logical port 5 is hardware port 10, hence 0x0A in the table and 5 from the getter.
    EXPECT_EQ(0x0A, b.chip.G2Reg6Entry(4));
    uint32_t port = 0;
    ASSERT_EQ(SW_OK, SwDrvGetG2Reg6Entry(d, 4, &port));
    EXPECT_EQ(5u, port);
    ASSERT_EQ(SW_OK, SwDrvGetG2Reg6Entry(d, 3, &port));
    EXPECT_EQ(15u, port);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetG2Reg6Entry(d, 32, 0));

    // Bit 11 shares the register with the table command, so it is set first to show that storing
    // an entry keeps it.
    ASSERT_EQ(SW_OK, SwDrvSetGlobal2Reg7Bit11(d, 1));
    ASSERT_EQ(SW_OK, SwDrvSetG2Reg7Entry(d, 4, 0x30));
    // Store bit, entry 4 from bit 12, the kept bit 11, then the ports: logical 4 and 5 (0x30)
    // become hardware bits 9 and 10 (0x0600).
    EXPECT_EQ(0x8000 | 0x4000 | 0x0800 | 0x0600, b.chip.Writes().back().second);
    EXPECT_EQ(0x600, b.chip.G2Reg7Entry(4));
    uint32_t vector = 0;
    ASSERT_EQ(SW_OK, SwDrvGetG2Reg7Entry(d, 4, &vector));
    EXPECT_EQ(0x30u, vector);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetG2Reg7Entry(d, 8, 1));
    // 0x40 would be logical port 6, but the chip has ports 0 to 5.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetG2Reg7Entry(d, 0, 0x40));
    // The table size depends on the chip: entry 4 is fine on 0x048 but refused on 0x065, where 3
    // is still accepted.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetG2Reg7Entry(&chips.c065.device, 4, 1));
    EXPECT_EQ(SW_OK, SwDrvSetG2Reg7Entry(&chips.c065.device, 3, 1));

    ASSERT_EQ(SW_OK, SwDrvSetG2Reg8Entry(d, 15, 0x3F));
    // Entry 15 starts at bit 11 here, and all six logical ports (0x3F) map to hardware bits 0-3, 9
    // and 10, which is 0x60F.
    EXPECT_EQ(0x8000 | (15 << 11) | 0x60F, b.chip.Writes().back().second);
    ASSERT_EQ(SW_OK, SwDrvGetG2Reg8Entry(d, 15, &vector));
    EXPECT_EQ(0x3Fu, vector);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetG2Reg8Entry(d, 16, 0));
    EXPECT_EQ(SW_NOT_SUPPORTED, SwDrvSetG2Reg8Entry(&chips.c065.device, 0, 1));

    ASSERT_EQ(SW_OK, SwDrvSetG2Reg4Entry(d, 1, 100));
    EXPECT_EQ(0x8000 | 0x2000 | 100, b.chip.Writes().back().second);
    uint32_t value = 0;
    ASSERT_EQ(SW_OK, SwDrvGetG2Reg4Entry(d, 1, &value));
    EXPECT_EQ(100u, value);
    EXPECT_EQ(SW_BAD_PARAM, SwDrvGetG2Reg4Entry(d, 3, &value));
    // 8192 is 1 << 13, the lowest bit of the entry number in this command, so it would select
    // another entry.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvSetG2Reg4Entry(d, 0, 8192));

    // An entry number beyond a table would carry into bit 15 and turn a read into a store.
    b.chip.ClearLog();
    // These are the first numbers to reach bit 15: 8 << 12, 16 << 11 and 128 << 8 are all 0x8000.
    EXPECT_EQ(SW_BAD_PARAM, SwDrvGetG2Reg7Entry(d, 8, &vector));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvGetG2Reg8Entry(d, 16, &vector));
    EXPECT_EQ(SW_BAD_PARAM, SwDrvGetG2Reg6Entry(d, 128, &port));
    EXPECT_TRUE(b.chip.Writes().empty());
    EXPECT_EQ(0x600, b.chip.G2Reg7Entry(4));

    // A table that stays busy fails the command and gives the table semaphore back.
    b.chip.SetBusy(28, 6, SmiChip::kForever);
    b.chip.ClearLog();
    EXPECT_EQ(SW_FAIL, SwDrvSetG2Reg6Entry(d, 1, 1));
    // The wait comes before the store, so a table that never becomes idle is not written at all.
    EXPECT_TRUE(b.chip.Writes().empty());
}

// The reset bit is bit 15 of global register 4 on 0x048 and of global register 10 on 0x065. The
// driver sets it and then polls until the chip clears it.
TEST(SwitchGlobal, SoftResetWaitsForTheChip)
{
    Chips chips;
    chips.c048.chip.SetBusyReads(27, 4, 5);
    ASSERT_EQ(SW_OK, SwDrvSoftReset(&chips.c048.device));
    EXPECT_EQ((std::vector<SmiWrite>{W(27, 4, 0x8000)}), chips.c048.chip.Writes());
    EXPECT_EQ(7u,
              chips.c048.chip.CountAccesses(SmiOp::Read, 27, 4));  // the set's read, 5 busy, 1 idle
    chips.c065.chip.SetBusyReads(15, 10, SmiChip::kForever);
    EXPECT_EQ(SW_FAIL, SwDrvSoftReset(&chips.c065.device));
    // The request has already gone out when the wait gives up, so SW_FAIL here does not mean the
    // chip was left alone.
    EXPECT_EQ((std::vector<SmiWrite>{W(15, 10, 0x8000)}), chips.c065.chip.Writes());
}

}  // namespace
