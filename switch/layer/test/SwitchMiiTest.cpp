#include "switch/layer/SwitchMii.h"

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/test/TestFiles.h"
#include "switch/layer/test/SimulatedBoard.h"

using namespace Corvane;

namespace {

TEST(SwitchMiiRequests, NumbersAreTheKernels)
{
    EXPECT_EQ(SIOCGMIIPHY, kSiocGMiiPhy);
    EXPECT_EQ(SIOCGMIIREG, kSiocGMiiReg);
    EXPECT_EQ(SIOCSMIIREG, kSiocSMiiReg);
    EXPECT_EQ(SIOCDEVPRIVATE, kSiocDevPrivate);
    EXPECT_EQ(0x89F1u, kSiocDevPrivate + 1);
    EXPECT_EQ(0x89F2u, kSiocDevPrivate + 2);
}

using SwitchMii = SimulatedBoard;

TEST_F(SwitchMii, OpensInTheFamilyThatAnswers)
{
    Install("[ixp0]\nphy = 1\n[eth7]\nphy = 3\nprivate = 1\n");
    SimulatedMii().SetRegister("eth7", 3, 2, 0x0141);
    struct Case {
        const char* interface;
        uint32_t phy;
        bool standard;
    };
    for (const Case& c : {Case{"ixp0", 1, true}, Case{"eth7", 3, false}}) {
        SCOPED_TRACE(c.interface);
        uint32_t phy = 99;
        ASSERT_EQ(1, SwMiiOpen(c.interface, &phy));
        EXPECT_EQ(c.phy, phy);
        EXPECT_EQ(c.standard, SwMiiIsStandard());
        // Writes and reads go through the family that answered.
        ASSERT_EQ(1, SwMiiWrite(nullptr, c.phy, 4, 0x01E1));
        uint32_t value = 0;
        ASSERT_EQ(1, SwMiiRead(nullptr, c.phy, 4, &value));
        EXPECT_EQ(0x01E1u, value);
        EXPECT_EQ(0x01E1, SimulatedMii().GetRegister(c.interface, c.phy, 4));
        SwMiiClose();
    }
    // Only the private family answers eth7.
    int phy = 0;
    EXPECT_FALSE(SimulatedMii().GetPhyAddress(0, "eth7", &phy));
}

TEST_F(SwitchMii, RefusalsLeaveTheStateAsItWas)
{
    Install("[ixp0]\nphy = 1\n[abcdefghijklmno]\nphy = 2\n");
    // No interface, an interface that answers nothing, a name that does not fit an ifreq
    // (cut, it would be the 15-character interface above).
    for (const char* name : {static_cast<const char*>(nullptr), "veth9", "abcdefghijklmnop"}) {
        EXPECT_EQ(0, SwMiiOpen(name, nullptr)) << (name ? name : "null");
        EXPECT_FALSE(SwMiiIsOpen());
    }
    uint32_t phy = 0;
    ASSERT_EQ(1, SwMiiOpen("abcdefghijklmno", &phy));
    EXPECT_EQ(2u, phy);
    // The simulated seam hands out descriptor 0: it is a socket like any other.
    EXPECT_TRUE(SwMiiIsOpen());
    // A second open keeps the first socket and its interface.
    EXPECT_EQ(0, SwMiiOpen("ixp0", &phy));
    EXPECT_EQ(2u, phy);
    SimulatedMii().SetRegister("abcdefghijklmno", 2, 1, 0x796D);
    uint32_t value = 0;
    ASSERT_EQ(1, SwMiiRead(nullptr, 2, 1, &value));
    EXPECT_EQ(0x796Du, value);
    EXPECT_EQ(1, SwMiiClose());
    EXPECT_EQ(1, SwMiiClose());
    value = 7;
    EXPECT_EQ(0, SwMiiRead(nullptr, 2, 1, &value));
    EXPECT_EQ(0, SwMiiWrite(nullptr, 2, 1, 0));
    EXPECT_EQ(7u, value);
    // A failing read leaves the value alone.
    ASSERT_EQ(1, SwMiiOpen("ixp0", nullptr));
    SimulatedMii().FailReads("ixp0", 1, EIO);
    EXPECT_EQ(0, SwMiiRead(nullptr, 1, 1, &value));
    EXPECT_EQ(7u, value);
    SwMiiClose();
}

TEST_F(SwitchMii, TheSwitchChipAnswersOnItsInterface)
{
    Install();
    ASSERT_EQ(1, SwMiiOpen("ixp1", nullptr));
    uint32_t id = 0;
    ASSERT_EQ(1, SwMiiRead(nullptr, 16, 3, &id));  // port 0's identifier register
    EXPECT_EQ(0x0831u, id);
    // The link poller reads the same PHYs through the typed requests.
    uint16_t bmsr = 0;
    EXPECT_TRUE(SimulatedMii().ReadRegister(0, "ixp1", 7, 1, &bmsr));
    EXPECT_FALSE(SimulatedMii().ReadRegister(0, "ixp1", 32, 1, &bmsr));
    SwMiiClose();
}

// A take on a semaphore that nobody gave waits for the give, whatever its time-out; it then
// succeeds. A count given beforehand is taken at once.
TEST(SwitchSemaphores, TakeWaitsForTheGive)
{
    SwSemHandle sem = SwSemCreate(0);
    ASSERT_NE(0u, sem);
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, returned = false;
    int result = -1;
    std::thread taker([&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            started = true;
        }
        changed.notify_all();
        int r = SwSemTake(sem, 1);
        std::lock_guard<std::mutex> hold(lock);
        result = r;
        returned = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return started; });
        // Not before the give: a take that gave up would be back well within this bound.
        EXPECT_FALSE(
            changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return returned; }));
    }
    EXPECT_EQ(0, SwSemGive(sem));
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return returned; });
    }
    taker.join();
    EXPECT_EQ(0, result);

    EXPECT_EQ(0, SwSemGive(sem));
    EXPECT_EQ(0, SwSemGive(sem));
    EXPECT_EQ(0, SwSemTake(sem, 0));
    EXPECT_EQ(0, SwSemTake(sem, 0));
    EXPECT_EQ(0, SwSemDelete(sem));
}

TEST(SwitchSemaphores, PoolOfTenReturnsDeletedSlots)
{
    std::vector<SwSemHandle> handles;
    for (int i = 0; i < kSwSemPoolSize; ++i) {
        SwSemHandle h = SwSemCreate(1);
        ASSERT_NE(0u, h) << i;
        handles.push_back(h);
    }
    EXPECT_EQ(0u, SwSemCreate(1));
    EXPECT_EQ(0, SwSemDelete(handles[3]));
    EXPECT_EQ(1, SwSemDelete(handles[3]));  // no longer live
    EXPECT_EQ(1, SwSemTake(handles[3], 0));
    SwSemHandle again = SwSemCreate(0);
    EXPECT_EQ(handles[3], again);
    EXPECT_EQ(0u, SwSemCreate(1));
    // Take and give on a live one; null is refused.
    EXPECT_EQ(0, SwSemGive(again));
    EXPECT_EQ(0, SwSemTake(again, 0));
    EXPECT_EQ(1, SwSemTake(0, 0));
    EXPECT_EQ(1, SwSemGive(0));
    EXPECT_EQ(1, SwSemDelete(0));
    EXPECT_EQ(1, SwSemDelete(12345));
    for (SwSemHandle h : handles)
        EXPECT_EQ(0, SwSemDelete(h));
    EXPECT_EQ(0, SwSemLive());
}

TEST(SwitchChipType, Selectors)
{
    const int expected[] = {kSwChip048, kSwChip083, kSwChip065, kSwChip04A};
    for (int selector = 0; selector < 4; ++selector) {
        SwSetChipType(selector);
        EXPECT_EQ(expected[selector], SwGetChipType());
    }
    SwSetChipType(4);
    SwSetChipType(-1);
    EXPECT_EQ(kSwChip04A, SwGetChipType());
    SwStoreChipType(kSwChip083);
}

// On the board's kernel: a veth answers no MII request, so the open fails and closes the
// socket again.
TEST(SwitchMiiKernel, VethAnswersNoMiiRequest)
{
    unsetenv("SORVIK_SYSROOT");
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a network namespace and a veth pair";
    TestNamespace ns("t34mii");
    std::string why = ns.Enter("link add t34va type veth peer name t34vb");
    if (!why.empty())
        GTEST_SKIP() << "network namespaces not available here: " << why;
    auto openSockets = [] {
        int count = 0;
        for (int fd = 0; fd < 1024; ++fd) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
                ++count;
        }
        return count;
    };
    const int before = openSockets();
    EXPECT_EQ(0, SwMiiOpen("t34va", nullptr));
    EXPECT_FALSE(SwMiiIsOpen());
    EXPECT_EQ(before, openSockets());
    EXPECT_EQ(0, SwMiiOpen("lo", nullptr));
    EXPECT_EQ(before, openSockets());
}

}  // namespace
