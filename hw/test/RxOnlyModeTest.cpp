#include "hw/RxOnlyMode.h"

#include "hw/test/ExtIntfBoard.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

struct Recorder : CallbackBuffer1<bool> {
    void Invoke(bool on) override { calls.push_back(on); }
    std::vector<bool> calls;
};

enum Action { kSubscribe, kEnter, kLeave, kForceOn, kForceOff };

struct Step {
    Action action;
    uint32_t owner;
    bool on;                  // the mode after the step
    uint32_t owners;          // the owner mask after the step
    std::vector<bool> calls;  // the subscriber's calls so far
};

class RxOnlyModeTest : public ExtIntfBoard {
protected:
    void SetUp() override
    {
        ExtIntfBoard::SetUp();
        recorder = new Recorder;
    }
    void TearDown() override
    {
        RxOnlyMode::Instance().ResetForTest();
        recorder->Release();
        ExtIntfBoard::TearDown();
    }
    void Run(const std::vector<Step>& steps)
    {
        RxOnlyMode& mode = RxOnlyMode::Instance();
        mode.ResetForTest();
        recorder->calls.clear();
        int n = 0;
        for (const Step& s : steps) {
            switch (s.action) {
            case kSubscribe:
                mode.Subscribe(recorder);
                break;
            case kEnter:
                mode.Enter(s.owner);
                break;
            case kLeave:
                mode.Leave(s.owner);
                break;
            case kForceOn:
                mode.Force(true);
                break;
            case kForceOff:
                mode.Force(false);
                break;
            }
            EXPECT_EQ(s.on, mode.IsOn()) << "step " << n;
            EXPECT_EQ(s.owners, mode.GetOwners()) << "step " << n;
            EXPECT_EQ(s.calls, recorder->calls) << "step " << n;
            ++n;
        }
    }
    Recorder* recorder = nullptr;
};

TEST_F(RxOnlyModeTest, OwnersHoldTheModeOn)
{
    // Requests before the subscriber are lost.
    Run({{kEnter, 4, false, 0, {}},
         {kSubscribe, 0, false, 0, {}},
         {kEnter, 4, true, 4, {true}},
         {kEnter, 4, true, 4, {true}},
         {kEnter, 8, true, 0xC, {true}},
         {kLeave, 4, true, 8, {true}},
         {kLeave, 8, false, 0, {true, false}}});
    // Leaving an owner never entered changes nothing.
    Run({{kSubscribe, 0, false, 0, {}},
         {kEnter, 4, true, 4, {true}},
         {kLeave, 8, true, 4, {true}}});
}

TEST_F(RxOnlyModeTest, TheConsoleForcesWithoutOwningABit)
{
    Run({{kSubscribe, 0, false, 0, {}},
         {kEnter, 4, true, 4, {true}},
         {kForceOff, 0, false, 4, {true, false}},
         {kLeave, 4, false, 0, {true, false}}});
    Run({{kSubscribe, 0, false, 0, {}},
         {kForceOn, 0, true, 0, {true}},
         {kForceOn, 0, true, 0, {true}},
         {kLeave, 8, false, 0, {true, false}}});
}

TEST_F(RxOnlyModeTest, ALaterSubscriberReplacesTheFirst)
{
    RxOnlyMode& mode = RxOnlyMode::Instance();
    mode.ResetForTest();
    auto* second = new Recorder;
    mode.Subscribe(recorder);
    mode.Subscribe(second);
    mode.Enter(4);
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(std::vector<bool>{true}, second->calls);
    mode.Unsubscribe(recorder);  // not the current one: stays
    mode.Leave(4);
    EXPECT_EQ((std::vector<bool>{true, false}), second->calls);
    mode.Unsubscribe(second);
    mode.Enter(4);
    EXPECT_EQ((std::vector<bool>{true, false}), second->calls);
    EXPECT_TRUE(mode.IsOn());
    second->Release();
}

TEST_F(RxOnlyModeTest, TheExternalTxDisableHoldsTheModeOnModel129)
{
    for (int model : {129, 103}) {
        Program(model, kTdmaOptions);
        devices[DEV_TX_ODU]->On(E_Event_GetTxExternalDisable, [](void* data) {
            EventBlock::Write(data, Slots::kByte0, uint8_t{1});
        });
        bool held = model == 129;
        LogCapture log;
        Run({{kSubscribe, 0, false, 0, {}},
             {kEnter, 4, true, 4, {true}},
             {kLeave, 4, held, 0,
              held ? std::vector<bool>{true} : std::vector<bool>{true, false}}});
        EXPECT_EQ(held, log.Has("0:\nRemote can not exit from Rx Only Mode\n")) << log.Text();
        EXPECT_TRUE(log.Has("4:\nRxOnly Mode::On Owner List:0x0 Requested Module:4\n") == held)
            << log.Text();
        if (held) {
            LogCapture forced;
            RxOnlyMode::Instance().Force(false);
            EXPECT_TRUE(RxOnlyMode::Instance().IsOn());
            EXPECT_TRUE(forced.Has("4:\nRxOnly Mode::On Owner List:0x0 Requested Module:2\n"));
        }
        board->Release();
    }
}

TEST_F(RxOnlyModeTest, Event50IsTheModemControlOwner)
{
    Program(129, kTdmaOptions);
    RxOnlyMode::Instance().Subscribe(recorder);
    EventBlock on;
    on.Set(Slots::kByte0, uint8_t{1});
    ASSERT_TRUE(SendToExt(E_Event_NewState, &on));
    EXPECT_EQ(0x8u, RxOnlyMode::Instance().GetOwners());
    EXPECT_TRUE(RxOnlyMode::Instance().IsOn());

    devices[DEV_TX_ODU]->On(E_Event_GetTxExternalDisable,
                            [](void* data) { EventBlock::Write(data, Slots::kByte0, uint8_t{1}); });
    EventBlock off;
    LogCapture log;
    ASSERT_TRUE(SendToExt(E_Event_NewState, &off));
    EXPECT_TRUE(log.Has("0:\nRemote can not exit from Rx Only Mode\n")) << log.Text();
    EXPECT_TRUE(RxOnlyMode::Instance().IsOn());
    EXPECT_EQ(std::vector<bool>{true}, recorder->calls);
}

}  // namespace
