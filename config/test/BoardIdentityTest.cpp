#include "config/BoardIdentity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

// A system root of its own with an empty board-information tree; SORVIK_SYSROOT points at
// it while the test runs.
class BoardIdentityTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir.Path();
        ASSERT_FALSE(m_root.empty());
        for (const char* dir :
             {"/proc", "/proc/board_info", "/etc", "/etc/corvane", "/etc/corvane/sorvik"})
            ASSERT_EQ(0, mkdir((m_root + dir).c_str(), 0755));
        setenv("SORVIK_SYSROOT", m_root.c_str(), 1);
    }

    void TearDown() override { unsetenv("SORVIK_SYSROOT"); }

    void Write(const std::string& path, const std::string& text)
    {
        FILE* f = fopen((m_root + path).c_str(), "w");
        ASSERT_NE(nullptr, f);
        fputs(text.c_str(), f);
        fclose(f);
    }
    void Item(const char* name, const std::string& text)
    {
        Write(std::string("/proc/board_info/") + name, text);
    }
    void Remove(const char* name) { unlink((m_root + "/proc/board_info/" + name).c_str()); }

    // Every item a board other than 129 and 146 needs.
    void Board(const char* model)
    {
        Item("assembly_part_number", "ASSY-0039-01\n");
        Item("board_revision", "3\n");
        Item("cpu_type", "ixp425\n");
        Item("model_number", model);
        Item("serial_number", "41234\n");
    }

    TempDir m_dir;
    std::string m_root;
};

TEST_F(BoardIdentityTest, LoadsTheSimulatedBoard)
{
    // CTest names the source tree; run by hand, the tree this file lies in.
    const char* source = getenv("SORVIK_SOURCE_DIR");
    std::string tree = source ? source : __FILE__;
    if (!source)
        tree.erase(tree.rfind("/config/test/"));
    std::string root = tree + "/sim/board";
    setenv("SORVIK_SYSROOT", root.c_str(), 1);
    ASSERT_TRUE(LoadBoardIdentity());
    EXPECT_EQ(103, GetModelNumber());
    EXPECT_EQ(41234, GetSerialNumber());
    EXPECT_EQ(1, GetPlatformFamily());
    EXPECT_EQ(2, GetBoardRevision());
    EXPECT_STREQ("ASSY-103-0001", GetAssemblyPartNumber());
    EXPECT_STREQ("ixp425", GetCpuType());
    EXPECT_EQ(0, GetHardwareSerialNumber());
    EXPECT_FALSE(IsModel129Cached());
}

TEST_F(BoardIdentityTest, FamilyFollowsTheModel)
{
    struct Case {
        const char* model_file;
        int model;
        int family;
    } cases[] = {
        {"146\n", 146, 6}, {"139\n", 139, 6},    {"106\n", 106, 0}, {"103", 103, 1},
        {"132\n", 132, 1}, {"128\n", 128, 4},    {"133\n", 133, 4}, {"100\n", 100, 2},
        {"135\n", 135, 2}, {"  104 \n", 104, 1},
    };
    Item("sub_functional_id", "9\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model_file);
        Board(c.model_file);
        ASSERT_TRUE(LoadBoardIdentity());
        EXPECT_EQ(c.model, GetModelNumber());
        EXPECT_EQ(c.family, GetPlatformFamily());
        EXPECT_EQ(c.model == 146 ? 9 : 0, GetSubFunctionalId());
    }
}

TEST_F(BoardIdentityTest, ItemForms)
{
    Board("103\n");
    // Texts end at their limits and lose the closing line end; numbers read the first
    // 15 bytes, stop at the first character that is no digit and may carry a sign.
    Item("assembly_part_number", std::string(70, 'A'));
    Item("cpu_type", "0123456789abcdefXYZ");
    Item("board_revision", "-2 rev\n");
    Item("serial_number", "000000000000123456789");
    ASSERT_TRUE(LoadBoardIdentity());
    EXPECT_EQ(std::string(63, 'A'), GetAssemblyPartNumber());
    EXPECT_STREQ("0123456789abcde", GetCpuType());
    EXPECT_EQ(-2, GetBoardRevision());
    EXPECT_EQ(123, GetSerialNumber());

    Item("serial_number", "99999999999\n");  // beyond 32 bits
    ASSERT_TRUE(LoadBoardIdentity());
    EXPECT_EQ(2147483647, GetSerialNumber());
}

TEST_F(BoardIdentityTest, MissingRequiredItemFailsTheLoad)
{
    for (const char* item :
         {"assembly_part_number", "board_revision", "cpu_type", "model_number", "serial_number"}) {
        SCOPED_TRACE(item);
        Board("103\n");
        Remove(item);
        EXPECT_FALSE(LoadBoardIdentity());
    }

    // Model 146 also needs its sub-functional id.
    Board("146\n");
    Remove("sub_functional_id");
    EXPECT_FALSE(LoadBoardIdentity());
    EXPECT_EQ(6, GetPlatformFamily());  // the family is set even after a failure
}

TEST_F(BoardIdentityTest, FailedLoadStopsAtTheMissingItem)
{
    Board("103\n");
    ASSERT_TRUE(LoadBoardIdentity());

    // The load stops at cpu_type: the model behind it is not read.
    Board("146\n");
    Item("assembly_part_number", "ASSY-2\n");
    Remove("cpu_type");
    EXPECT_FALSE(LoadBoardIdentity());
    EXPECT_STREQ("ASSY-2", GetAssemblyPartNumber());
    EXPECT_EQ(103, GetModelNumber());
    EXPECT_EQ(1, GetPlatformFamily());
}

TEST_F(BoardIdentityTest, Model129SerialNumbers)
{
    Board("129\n");
    Item("serial_number", "5555\n");

    // Without external_serial_enable the board's own number is in use.
    ASSERT_TRUE(LoadBoardIdentity());
    EXPECT_TRUE(IsModel129Cached());
    EXPECT_EQ(5555, GetSerialNumber());
    EXPECT_EQ(5555, GetHardwareSerialNumber());
    EXPECT_EQ(1, GetPlatformFamily());

    Item("external_serial_enable", "0\n");
    ASSERT_TRUE(LoadBoardIdentity());
    EXPECT_EQ(5555, GetSerialNumber());

    // Enabled: the unit's own serial_number.opt, which must then exist.
    Item("external_serial_enable", "1\n");
    EXPECT_FALSE(LoadBoardIdentity());
    Write("/etc/corvane/sorvik/serial_number.opt", "7001\n");
    ASSERT_TRUE(LoadBoardIdentity());
    EXPECT_EQ(7001, GetSerialNumber());
    EXPECT_EQ(5555, GetHardwareSerialNumber());

    // Without the board's own number the load fails.
    Remove("serial_number");
    EXPECT_FALSE(LoadBoardIdentity());
}

TEST(InterfaceProbeTest, Loopback)
{
    uint8_t mac[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(ProbeHardware("lo", mac));
    for (uint8_t b : mac)
        EXPECT_EQ(0, b);
    EXPECT_FALSE(ProbeHardware("nosuch0", mac));

    uint32_t address = 1, netmask = 1;
    ASSERT_TRUE(GetInterfaceAddress("lo", &address, &netmask));
    EXPECT_EQ(0x7F000001u, address);
    EXPECT_EQ(0xFF000000u, netmask);
    EXPECT_FALSE(GetInterfaceAddress("nosuch0", &address, &netmask));
    EXPECT_EQ(0u, netmask);
}

}  // namespace
