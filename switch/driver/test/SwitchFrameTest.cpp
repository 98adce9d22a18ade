/*
 * Tests driver routines that need no simulated chip, by calling them on plain values or on a
 * zeroed SwitchDevice with only the needed fields set. Port mapping is checked against a list
 * model on generated vectors, then by worked values for 0x60F, whose hardware ports 0 to 3, 9 and
 * 10 are logical 0 to 5. The semaphore test shares g_next and g_deletes with the callbacks it
 * installs.
 */
#include "switch/driver/SwitchFrame.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Corvane;

namespace {

// The ports of a vector as a list, lowest first: logical k = list[k].
std::vector<uint32_t> Ports(uint32_t vector)
{
    std::vector<uint32_t> ports;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (vector & (1u << bit))
            ports.push_back(bit);
    }
    return ports;
}

TEST(SwitchFrame, PortVectorsMatchAListModel)
{
    std::mt19937 random(32);
    std::vector<uint32_t> vectors = {0,    0x60F, 0x6FF,  0x3F,   0x3FF,
                                     0x7E, 0x23,  0x303F, 0xFFFF, 0x8000};
    for (int i = 0; i < 200; ++i)
        vectors.push_back(random() & 0xFFFF);
    for (uint32_t vector : vectors) {
        std::vector<uint32_t> ports = Ports(vector);
        for (int j = 0; j < 50; ++j) {
            // Two bits more than there are ports, so some vectors name missing ones: with six
            // ports, bits 6 and 7 do not fit. One such bit makes the whole result kSwNoPortVec.
            uint32_t logicalVec = random() & ((1u << (ports.size() + 2)) - 1);
            uint32_t expected = 0;
            bool fits = true;
            for (uint32_t k : Ports(logicalVec)) {
                if (k < ports.size())
                    expected |= 1u << ports[k];
                else
                    fits = false;
            }
            EXPECT_EQ(fits ? expected : kSwNoPortVec, SwDrvLogicalToHwPortVec(vector, logicalVec))
                << std::hex << vector << " " << logicalVec;
            if (fits) {
                EXPECT_EQ(logicalVec, SwDrvHwToLogicalPortVec(vector, expected));
            }
        }
        // Runs past the 16 ports of 0xFFFF, so even a full vector meets an index without a port.
        for (uint32_t k = 0; k < 18; ++k) {
            uint8_t hw = k < ports.size() ? static_cast<uint8_t>(ports[k]) : kSwNoPort;
            EXPECT_EQ(hw, SwDrvLogicalToHwPort(vector, k));
            if (hw != kSwNoPort) {
                EXPECT_EQ(k, SwDrvHwToLogicalPort(vector, hw));
            }
        }
    }
}

TEST(SwitchFrame, PortMappingEdges)
{
    EXPECT_EQ(0x60Fu, SwDrvLogicalToHwPortVec(0x60F, 0x3F));
    EXPECT_EQ(kSwNoPortVec, SwDrvLogicalToHwPortVec(0x60F, 0x40));
    EXPECT_EQ(0x30u, SwDrvHwToLogicalPortVec(0x60F, 0x600));
    EXPECT_EQ(0x30u, SwDrvHwToLogicalPortVec(0x60F, 0x6F0));  // bits outside dropped
    EXPECT_EQ(0u, SwDrvLogicalToHwPortVec(0, 0));
    EXPECT_EQ(kSwNoPortVec, SwDrvLogicalToHwPortVec(0, 1));
    EXPECT_EQ(kSwNoPort, SwDrvHwToLogicalPort(0x60F, 4));
    // Numbers from 16 up lie outside a port vector, and 255 as a shift count on 32 bits would be
    // undefined.
    EXPECT_EQ(kSwNoPort, SwDrvHwToLogicalPort(0xFFFF, 16));
    EXPECT_EQ(kSwNoPort, SwDrvHwToLogicalPort(0xFFFF, 255));
    EXPECT_EQ(5, SwDrvHwToLogicalPort(0x60F, 10));
    EXPECT_EQ(10, SwDrvLogicalToHwPort(0x60F, 5));
}

TEST(SwitchFrame, PublicMappingsReportMissingPorts)
{
    SwitchDevice device{};
    device.validPortVec = 0x60F;
    uint32_t out = 77;
    // 256 does not fit a port byte; cut to eight bits it would pass as port 0. The call fails
    // without writing out.
    EXPECT_EQ(SW_FAIL, SwDrvMapHwPort(&device, 256, &out));
    EXPECT_EQ(77u, out);
    // Port 4 lies in the gap of 0x60F. This failure does write out, giving 255.
    EXPECT_EQ(SW_FAIL, SwDrvMapHwPort(&device, 4, &out));
    EXPECT_EQ(255u, out);
    EXPECT_EQ(SW_OK, SwDrvMapHwPort(&device, 9, &out));
    EXPECT_EQ(4u, out);
    EXPECT_EQ(SW_FAIL, SwDrvMapLogicalPort(&device, 6, &out));
    EXPECT_EQ(SW_OK, SwDrvMapLogicalPort(&device, 4, &out));
    EXPECT_EQ(9u, out);
    out = 77;
    // Bit 4 has no logical port. SwDrvHwToLogicalPortVec would drop it, but this call refuses the
    // vector and leaves out alone.
    EXPECT_EQ(SW_FAIL, SwDrvMapHwPortVec(&device, 0x610, &out));
    EXPECT_EQ(77u, out);
    EXPECT_EQ(SW_OK, SwDrvMapHwPortVec(&device, 0x401, &out));
    EXPECT_EQ(0x21u, out);
    EXPECT_EQ(SW_FAIL, SwDrvMapLogicalPortVec(&device, 0x40, &out));
    EXPECT_EQ(SW_OK, SwDrvMapLogicalPortVec(&device, 0x21, &out));
    EXPECT_EQ(0x401u, out);
}

TEST(SwitchFrame, AuxiliaryPhyAddresses)
{
    // The port goes in and its PHY address comes back in the same byte, or 255 where there is
    // none, with SW_OK either way. The offset depends on the device: port 4 gives 12 on 0x106,
    // while on 0x105 port 3 does.
    struct Case {
        uint32_t deviceId;
        uint8_t port;
        uint8_t phy;
    } cases[] = {
        {0x105, 2, 255}, {0x105, 3, 12},  {0x105, 6, 15},  {0x105, 7, 255},
        {0x106, 3, 255}, {0x106, 4, 12},  {0x107, 7, 15},  {0x121, 4, 12},
        {0x141, 5, 13},  {0x165, 6, 255}, {0x161, 3, 255}, {0x048, 4, 255},
    };
    for (const Case& c : cases) {
        SwitchDevice device{};
        device.deviceId = c.deviceId;
        uint8_t port = c.port;
        EXPECT_EQ(SW_OK, SwDrvPortAuxPhyAddr(&device, &port));
        EXPECT_EQ(c.phy, port) << std::hex << c.deviceId << " port " << int(c.port);
    }
    SwitchDevice device{};
    device.validPortVec = 0x3F;
    device.auxPhyVec = 0x3000;
    // 12 is no port, but its bit in auxPhyVec lets it pass as an address; 5 passes as a port, and
    // 6 is in neither vector.
    EXPECT_EQ(12, SwDrvPortPhyAddr(&device, 12));
    EXPECT_EQ(5, SwDrvPortPhyAddr(&device, 5));
    EXPECT_EQ(255, SwDrvPortPhyAddr(&device, 6));
}

// The layout column of the chip table follows the family word, every row is reachable,
// the vectors agree with the port counts and each row names exactly one family.
TEST(SwitchFrame, ChipTableIsConsistent)
{
    size_t count = 0;
    const SwChipInfo* table = SwDrvChipTable(&count);
    ASSERT_EQ(50u, count);
    for (size_t i = 0; i < count; ++i) {
        const SwChipInfo& chip = table[i];
        SCOPED_TRACE(chip.deviceId);
        // Comparing addresses also catches a duplicate id, since the lookup can return only one of
        // the two rows.
        EXPECT_EQ(&chip, SwDrvFindChip(chip.deviceId));
        EXPECT_EQ(chip.newLayout, (chip.family & kSwNewLayoutMask) != 0);
        EXPECT_EQ(1, __builtin_popcount(chip.family) + __builtin_popcount(chip.family2));
        EXPECT_GE(chip.maxPorts, chip.numPorts);
        EXPECT_LT(chip.validPortVec, 1u << chip.maxPorts);
        EXPECT_EQ(chip.auxPhyVec, chip.validPhyVec & chip.auxPhyVec);
    }
    EXPECT_EQ(nullptr, SwDrvFindChip(0xC01));
    EXPECT_EQ(nullptr, SwDrvFindChip(0x123));
    const SwChipInfo* c083 = SwDrvFindChip(0x083);
    ASSERT_NE(nullptr, c083);
    EXPECT_EQ(0x3FFu, c083->validPortVec);
    EXPECT_EQ(0xFFu, c083->validPhyVec);
    EXPECT_EQ(0x100u, c083->family);
}

TEST(SwitchFrame, FamilyTests)
{
    SwitchDevice d{};
    d.family = 0x40000;
    EXPECT_TRUE(SwDrvFamilyPasses(&d, SwAll()));
    EXPECT_TRUE(SwDrvFamilyPasses(&d, SwAny(0x60000)));
    EXPECT_FALSE(SwDrvFamilyPasses(&d, SwAny(0x06F80000)));
    EXPECT_FALSE(SwDrvFamilyPasses(&d, SwNot(0x40000)));
    EXPECT_TRUE(SwDrvFamilyPasses(&d, SwNeither(0x06F80000)));
    d.family = 0;
    d.family2 = 0x1;
    // The family2 bit alone is enough, although family is 0 and misses the mask; for the same
    // reason SwNeither fails next.
    EXPECT_TRUE(SwDrvFamilyPasses(&d, SwAnyOr2(0x80000)));
    EXPECT_FALSE(SwDrvFamilyPasses(&d, SwNeither(0x80000)));
    d.family2 = 0x1000000;  // not among the older generation's common mask
    EXPECT_FALSE(SwDrvFamilyPasses(&d, SwAnyOr2(0x80000)));
    d.family = 0x4000;
    d.family2 = 0;
    // Family 0x4000 falls under 0xF000, where the 1 is a revision that has to be exceeded: 1 fails
    // and 2 passes.
    SwFamilyTest revised = {0x10000, 0, 0xF000, 1, 0, 0};
    d.revision = 1;
    EXPECT_FALSE(SwDrvFamilyPasses(&d, revised));
    d.revision = 2;
    EXPECT_TRUE(SwDrvFamilyPasses(&d, revised));
}

// Handles with the top bits set, to catch a handle cut to fewer bits.
SwSemHandle g_next = ~static_cast<SwSemHandle>(0) - 100;
int g_deletes = 0;
SwSemHandle CreateWide(uint32_t)
{
    return g_next++;
}
int DeleteCounted(SwSemHandle)
{
    ++g_deletes;
    return 0;
}

TEST(SwitchFrame, SemaphoreHooks)
{
    SwitchDevice device{};
    EXPECT_EQ(1u, SwDrvSemCreate(&device, 1));
    EXPECT_EQ(0, SwDrvSemDelete(&device, 1));
    SwDrvSemTake(&device, 1);  // absent callbacks: nothing happens
    SwDrvSemGive(&device, 1);
    device.semCreate = CreateWide;
    device.semDelete = DeleteCounted;
    SwSemHandle handle = SwDrvSemCreate(&device, 1);
    EXPECT_EQ(g_next - 1, handle);  // the whole handle, not a cut one
    // Handle 0 never reaches the callback, as the unchanged count shows.
    EXPECT_EQ(0, SwDrvSemDelete(&device, 0));
    EXPECT_EQ(0, g_deletes);
    EXPECT_EQ(0, SwDrvSemDelete(&device, handle));
    EXPECT_EQ(1, g_deletes);
}

TEST(SwitchFrame, ByteRoutines)
{
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(buffer, SwDrvMemSet(buffer + 0, 0xAB, 3));
    EXPECT_EQ(0xAB, buffer[2]);
    EXPECT_EQ(4, buffer[3]);
    // Front to back: an overlapping copy forward repeats the first byte.
    SwDrvMemCpy(buffer + 1, buffer, 4);
    // The buffer began as AB AB AB 4, and the copy has spread AB over indexes 1 to 4. A copy that
    // allowed for the overlap would leave 4 here.
    EXPECT_EQ(0xAB, buffer[4]);
    EXPECT_EQ(6, buffer[5]);
    const uint8_t a[] = {1, 0x80, 3};
    const uint8_t b[] = {1, 0x01, 9};
    // The result is the difference of the first unequal bytes taken as unsigned, 0x80 - 0x01;
    // signed bytes would turn the sign around. The 3 and 9 after them do not count.
    EXPECT_EQ(0x7F, SwDrvMemCmp(a, b, 3));
    EXPECT_EQ(-0x7F, SwDrvMemCmp(b, a, 3));
    EXPECT_EQ(0, SwDrvMemCmp(a, b, 1));
    EXPECT_EQ(5u, SwDrvStrLen("hello"));
    EXPECT_EQ(0u, SwDrvStrLen(""));
}

}  // namespace
