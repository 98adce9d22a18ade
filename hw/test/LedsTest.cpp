#include "hw/Leds.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace Corvane;

namespace {

// An LED object that keeps the last value of each LED.
class RecordingLeds : public LedObject {
public:
    explicit RecordingLeds(std::map<int, int>* values) : m_values(values) {}
    void SetState(int index, int value) override { (*m_values)[index] = value; }
    void SetStateTemporary(int index, int value) override { (*m_values)[index] = value; }
    void WriteState(int index, int value) override { (*m_values)[index] = value; }
    int GetState(int index) override
    {
        auto it = m_values->find(index);
        return it == m_values->end() ? kLedOff : it->second;
    }
    void SetManager(Timer::Manager*) override {}

private:
    std::map<int, int>* m_values;
};

class Layer : public LED_API_LIB {
public:
    void IndicateRxLocked() override {}
    void IndicateRxUnlocked() override {}
};

class LedsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        DestroyLedObject();
        RegisterLedObjectMaker(nullptr);
    }
    void MakeLeds()
    {
        RegisterLedObjectMaker([this] { return std::make_unique<RecordingLeds>(&values); });
        CreateLedObject();
    }

    std::map<int, int> values;
    Layer layer;
};

TEST_F(LedsTest, WithoutAnLedObjectEveryLedReadsOffAndWritesAreDropped)
{
    EXPECT_FALSE(GetLedTestMode()) << "no LED test runs until one is started";
    for (int index : {kLedTx, kLedRx, kLedStatus, kLedNetwork, kLedFan}) {
        LedSetState(index, kLedOn);
        EXPECT_EQ(kLedOff, LedGetState(index)) << index;
    }
    EXPECT_EQ(LED_API_LIB::kStateOff, layer.GetTxLedState());
    EXPECT_EQ(LED_API_LIB::kStateOff, layer.GetNetworkLedState());
}

TEST_F(LedsTest, TheNetworkFaultSetsTheLedForAnErrorOrAWarningOnly)
{
    MakeLeds();
    const struct {
        int state;
        int stateValue;  // the network LED after SetNetworkState
        int faultValue;  // after SetNetworkFault, the LED being on before
    } cases[] = {
        {LED_API_LIB::kStateOff, kLedOff, kLedOn},
        {LED_API_LIB::kStateError, kLedError, kLedError},
        {LED_API_LIB::kStateWarning, kLedWarning, kLedWarning},
        {LED_API_LIB::kStateOn, kLedOn, kLedOn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        layer.SetNetworkState(c.state);
        EXPECT_EQ(c.stateValue, LedGetState(kLedNetwork));
        EXPECT_EQ(c.state, layer.GetNetworkLedState());
        LedSetState(kLedNetwork, kLedOn);
        layer.SetNetworkFault(c.state);
        EXPECT_EQ(c.faultValue, LedGetState(kLedNetwork));
    }
}

}  // namespace
