// The receive-side flags of the modem-control interface against the table of its operations
// kept here as the test's own data (ExtIntfRxFlagRows.inc): each operation sends its event to
// its receiver once, a flag it passes arrives as 1 and as 0 in byte 0 of the block, and a
// flag it answers follows the receiver's byte 0 both ways.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "hw/test/ExtIntfBoard.h"

using namespace Corvane;

namespace {

struct FlagRow {
    const char* op;
    int event;
    int receiver;
    bool passes, answers;
};
const FlagRow kFlagRows[] = {
#include "hw/test/ExtIntfRxFlagRows.inc"
};

class ExtIntfRxFlagsTest : public ExtIntfBoard {
protected:
    // Each operation with the flag to pass; its answer, or false for one that answers none.
    std::map<std::string, std::function<bool(bool)>> Calls()
    {
        ExtIntf* e = ext;
        return {
            {"GetNcrLockStatus", [e](bool) { return e->GetNcrLockStatus(); }},
            {"RxIsOn", [e](bool) { return e->RxIsOn(); }},
            {"GetDemodLockStatus", [e](bool) { return e->GetDemodLockStatus(); }},
            {"SetMcastfpEncryption", [e](bool f) { return e->SetMcastfpEncryption(f), false; }},
            {"SetRxEncFlag", [e](bool f) { return e->SetRxEncFlag(f); }},
            {"SetMcfpEnable", [e](bool f) { return e->SetMcfpEnable(f); }},
            {"GetRxIflDC", [e](bool) { return e->GetRxIflDC(); }},
            {"SetRxIflDC", [e](bool f) { return e->SetRxIflDC(f), false; }},
            {"GetRxIfl10MHz", [e](bool) { return e->GetRxIfl10MHz(); }},
            {"SetRxIfl10MHz", [e](bool f) { return e->SetRxIfl10MHz(f), false; }},
            {"GetTxIfl10MHz", [e](bool) { return e->GetTxIfl10MHz(); }},
            {"SetMuteBtp", [e](bool f) { return e->SetMuteBtp(f), false; }},
            {"RxSetDecryptReady", [e](bool f) { return e->RxSetDecryptReady(f), false; }},
            {"SetDecryptReady", [e](bool f) { return e->SetDecryptReady(f); }},
            {"GetPwmMode", [e](bool) { return e->GetPwmMode(); }},
            {"SetPwmdMode", [e](bool f) { return e->SetPwmdMode(f), false; }},
            {"GetRxSpecInv", [e](bool) { return e->GetRxSpecInv(); }},
            {"SetRxSpecInv", [e](bool f) { return e->SetRxSpecInv(f), false; }},
            {"GetLnbTone", [e](bool) { return e->GetLnbTone(); }},
            {"SetLnbTone", [e](bool f) { return e->SetLnbTone(f), false; }},
            {"SetTxSspaSwitch", [e](bool f) { return e->SetTxSspaSwitch(f), false; }},
        };
    }
};

TEST_F(ExtIntfRxFlagsTest, EveryFlagBothWays)
{
    ASSERT_NE(nullptr, Program(128, kTdmaOptions));
    std::map<std::string, std::function<bool(bool)>> calls = Calls();
    for (const FlagRow& row : kFlagRows) {
        SCOPED_TRACE(row.op);
        auto call = calls.find(row.op);
        ASSERT_NE(calls.end(), call);
        ASSERT_TRUE(devices.count(row.receiver));
        for (bool flag : {true, false}) {
            SCOPED_TRACE(flag);
            int seen = 0;
            uint8_t passed = 0xEE;
            devices[row.receiver]->On(row.event, [&](void* data) {
                ++seen;
                passed = EventBlock::Read(data, Slots::kByte0);
                EventBlock::Write(data, Slots::kByte0, uint8_t{flag});
            });
            const int before = Received(row.event);
            const bool answer = call->second(flag);
            EXPECT_EQ(1, seen);
            EXPECT_EQ(before + 1, Received(row.event)) << "sent to its receiver only";
            if (row.passes) {
                EXPECT_EQ(flag ? 1 : 0, passed);
            }
            if (row.answers) {
                EXPECT_EQ(flag, answer);
            }
        }
    }
}

}  // namespace
