/*
 * Checks how a driver and an interface work as a pair, each holding a pointer to the other and
 * forwarding calls through it. Receive and transmit callbacks run from driver to interface, write
 * requests from interface to driver. The two pointers are set and cleared by separate calls, so
 * binding takes two steps and so does unbinding. A driver with no interface answers with defaults.
 */
#include "net/core/Devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/core/PullRequest.h"

using namespace Corvane;

namespace {

// An interface that logs each callback and answers from a small area of its own.
class LoggingInterface : public Devices::Interface {
public:
    uint8_t* AllocateRxBuffer(uint32_t size, uint32_t alignment, uint32_t offset) override
    {
        log.push_back("alloc " + std::to_string(size) + " " + std::to_string(alignment) + " " +
                      std::to_string(offset));
        // Handing out the same member area lets the test recognise it by address, and nothing
        // needs freeing.
        return area;
    }
    void FreeRxBuffer(uint8_t* data) override
    {
        log.push_back(data == area ? "free area" : "free other");
    }
    void ReceivePacket(uint8_t* data, uint32_t length) override
    {
        log.push_back(std::string(data == area ? "receive area " : "receive other ") +
                      std::to_string(length));
    }
    uint8_t* DequeueTxPacket(PullRequest* request, uint32_t* length) override
    {
        log.push_back(std::string("dequeue ") + (request ? "with request" : "without request"));
        *length = 60;
        return area;
    }

    uint8_t area[64] = {};
    std::vector<std::string> log;
};

// A driver that records the write requests of its interface.
class WritingDriver : public Devices::Driver {
public:
    int EnableWrite(int value) override
    {
        writes.push_back(value);
        return value;
    }
    std::vector<int> writes;
};

TEST(DevicesTest, UnboundDriverGetsNothingAndKeepsItsDefaults)
{
    Devices::Driver driver;
    uint8_t data[8] = {};
    // A marker value: a dequeue without an interface must return null and leave the length
    // untouched.
    uint32_t length = 99;

    EXPECT_EQ(nullptr, driver.GetInterface());
    EXPECT_EQ(nullptr, driver.GetManager());
    EXPECT_EQ(16, driver.GetPriority());
    EXPECT_EQ(nullptr, driver.AllocateRxBuffer(1540, 16, 2));
    EXPECT_EQ(nullptr, driver.DequeueTxPacket(nullptr, &length));
    EXPECT_EQ(99u, length);
    // With no interface these two calls have nowhere to go and must simply return.
    driver.FreeRxBuffer(data);
    driver.ReceivePacket(data, 8);
    // The base driver hands the value back unchanged.
    EXPECT_EQ(5, driver.EnableWrite(5));
    EXPECT_EQ(0, driver.HandleMask(0xFFFFFFFFu));
}

TEST(DevicesTest, BoundPairCarriesEveryCallbackUntilUnbound)
{
    LoggingInterface shim;
    WritingDriver driver;
    driver.SetInterface(&shim);
    shim.SetDriver(&driver);
    EXPECT_EQ(&shim, driver.GetInterface());
    EXPECT_EQ(&driver, shim.GetDriver());

    // A receive pass and a transmit pass as a driver runs them.
    uint8_t* rx = driver.AllocateRxBuffer(1540, 16, 2);
    ASSERT_EQ(shim.area, rx);
    driver.ReceivePacket(rx, 42);
    PullRequest request = PullRequest::ForVr(3);
    uint32_t length = 0;
    uint8_t* tx = driver.DequeueTxPacket(&request, &length);
    EXPECT_EQ(shim.area, tx);
    EXPECT_EQ(60u, length);
    driver.FreeRxBuffer(tx);
    // The log holds arguments as well as order, so a swapped alignment and offset would show as "2
    // 16".
    EXPECT_EQ((std::vector<std::string>{"alloc 1540 16 2", "receive area 42",
                                        "dequeue with request", "free area"}),
              shim.log);

    shim.EnableDriverWrite(1);
    EXPECT_EQ(std::vector<int>{1}, driver.writes);

    // Unbinding as the stack manager does before it destroys the driver.
    shim.SetDriver(nullptr);
    shim.EnableDriverWrite(1);
    // The list still holds the single entry from before, so the second request did not reach the
    // driver.
    EXPECT_EQ(std::vector<int>{1}, driver.writes);

    driver.SetInterface(nullptr);
    // Emptied first, so that an allocation still forwarded to the interface would be the only
    // entry.
    shim.log.clear();
    EXPECT_EQ(nullptr, driver.AllocateRxBuffer(1540, 16, 2));
    EXPECT_TRUE(shim.log.empty());
}

}  // namespace
