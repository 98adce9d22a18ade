/*
 * Exercises the multicast fast-path encryption control and its transmit key adapter against a
 * simulated board. A test programs the board, builds the object on ext, and installs handlers on
 * the DEV_RX1_CRYPT device that play the hardware's part by writing answers into the event block.
 * Results are then judged from return values, from text sinks, and from the events the device
 * recorded or the handlers noted. Program has to come before the object is built, and the handlers
 * before the call that raises their events.
 */
#include "hw/fpga/MulticastFpEncryptionHw.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hw/TransecCtrlHw.h"
#include "hw/test/ExtIntfBoard.h"
#include "runtime/MemberSet.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

class MulticastFpEncryptionHwTest : public ExtIntfBoard {
protected:
    // Answers the word query with value and records each call.
    void Answer(int event, uint32_t value)
    {
        // The value is captured by copy because the handler runs after Answer has returned. A
        // second Answer for the same event is expected to take over from the first, as the
        // known-answer test does with 0 and then 1.
        devices[DEV_RX1_CRYPT]->On(event, [value](void* data) {
            EventBlock::Write(data, Slots::kWord0, value);
        });
    }
    // The order of the switch events (436, 437) with their flags.
    std::vector<std::pair<int, int>> Switches() const
    {
        std::vector<std::pair<int, int>> seen;
        // Other events, such as the known-answer query, are skipped, so a comparison sees just the
        // switch sequence.
        for (const ReceivedEvent& e : devices.at(DEV_RX1_CRYPT)->events)
            if (e.event == E_Event_SetMcfpEnable || e.event == E_Event_SetMcastfpEncryption)
                seen.emplace_back(e.event, EventBlock::Read(e.block, Slots::kByte0));
        return seen;
    }
};

TEST_F(MulticastFpEncryptionHwTest, MadeOnlyInProductModeTwo)
{
    // A null board interface gives a null result and no crash, before any board is programmed.
    EXPECT_EQ(nullptr, BoardMulticastFpEncryption::Create(nullptr));
    Program(103, kScpcOptions);
    EXPECT_EQ(nullptr, BoardMulticastFpEncryption::Create(ext));
    // The board is released before it is programmed a second time with the other option set.
    board->Release();
    Program(103, kTdmaOptions);
    // Create returns a raw pointer that the caller owns, so the unique_ptr deletes it.
    std::unique_ptr<MulticastFpEncryption> control(BoardMulticastFpEncryption::Create(ext));
    EXPECT_NE(nullptr, control);
}

TEST_F(MulticastFpEncryptionHwTest, EnableNeedsThePassedKnownAnswerTest)
{
    Program(103, kTdmaOptions);
    BoardMulticastFpEncryption control(ext);
    for (int event : {E_Event_SetMcfpEnable, E_Event_SetMcastfpEncryption})
        devices[DEV_RX1_CRYPT]->On(event, [](void*) {});
    // With status 0, Enable must give up before it touches either switch, which is why Switches is
    // still empty and no alarm is armed.
    Answer(E_Event_GetMcfpKatStatus, 0);
    EXPECT_FALSE(control.Enable(10));
    EXPECT_TRUE(Switches().empty());
    EXPECT_FALSE(control.IsAlarmArmed());

    Answer(E_Event_GetMcfpKatStatus, 1);
    // The nonzero argument arms the alarm. The alarm test further down passes 0, and there Enable
    // succeeds with the alarm left unarmed.
    EXPECT_TRUE(control.Enable(10));
    EXPECT_TRUE(control.IsAlarmArmed());
    control.Disable();
    EXPECT_FALSE(control.IsAlarmArmed());
    // Switching off runs in the reverse order of switching on. The refused Enable added nothing,
    // so these four entries are the whole record.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{E_Event_SetMcfpEnable, 1},
                                                 {E_Event_SetMcastfpEncryption, 1},
                                                 {E_Event_SetMcastfpEncryption, 0},
                                                 {E_Event_SetMcfpEnable, 0}}),
              Switches());
}

TEST_F(MulticastFpEncryptionHwTest, StatsAndTheirReset)
{
    Program(103, kTdmaOptions);
    BoardMulticastFpEncryption control(ext);
    // Six different values, so a counter printed under the wrong name shows up in the text.
    Answer(E_Event_GetMcastfpEncIcData, 1);
    Answer(E_Event_GetMcfpEncFKEC, 2);
    Answer(E_Event_GetMcfpEncICErrCount, 3);
    Answer(E_Event_GetMcfpFallowKeyErrorCount, 4);
    Answer(E_Event_GetMcfpIntegrityErrorCount, 5);
    Answer(E_Event_GetMcfpDecryptionStatus, 6);
    TextSink out;
    control.PrintStats(out);
    EXPECT_EQ("McastfpEncIcData = 1\nMcfpEncFKEC = 2\nMcfpEncICErrCount = 3\n"
              "McfpFallowKeyErrorCount = 4\nMcfpIntegrityErrorCount = 5\n"
              "McfpDecryptionStatus = 6\n",
              out.text);
    control.ResetStats();
    std::vector<int> resets;
    for (const ReceivedEvent& e : devices[DEV_RX1_CRYPT]->events)
        if (e.event == E_Event_RstMcastfpEncFKEC || e.event == E_Event_RstMcastfpEncIKEC ||
            e.event == E_Event_ResetMcfpFallowKeyErrorCount ||
            e.event == E_Event_ResetMcfpIntegrityErrorCount)
            resets.push_back(e.event);
    // The expected events are written as plain numbers, which pins the enum's values as well as
    // the order of the resets.
    EXPECT_EQ((std::vector<int>{193, 6, 439, 440}), resets);
}

// The alarm's check traces only when a count grew since the last look, Enable's reading of
// both counts being the first look.
TEST_F(MulticastFpEncryptionHwTest, ErrorAlarmTracesOnlyCountsThatChanged)
{
    Program(103, kTdmaOptions);
    BoardMulticastFpEncryption control(ext);
    for (int event : {E_Event_SetMcfpEnable, E_Event_SetMcastfpEncryption})
        devices[DEV_RX1_CRYPT]->On(event, [](void*) {});
    Answer(E_Event_GetMcfpKatStatus, 1);
    uint32_t key_errors = 4, integrity_errors = 5;
    // Captured by reference, unlike in Answer, so that the loop below can change what the next
    // query returns.
    devices[DEV_RX1_CRYPT]->On(E_Event_GetMcfpFallowKeyErrorCount, [&](void* data) {
        EventBlock::Write(data, Slots::kWord0, key_errors);
    });
    devices[DEV_RX1_CRYPT]->On(E_Event_GetMcfpIntegrityErrorCount, [&](void* data) {
        EventBlock::Write(data, Slots::kWord0, integrity_errors);
    });
    TextSink trace;
    MulticastFpEncryptionTrace().AddMember(1, &trace);
    ASSERT_TRUE(control.Enable(0));
    EXPECT_FALSE(control.IsAlarmArmed());
    struct Step {
        uint32_t key, integrity;
        const char* traced;
    } steps[] = {
        {4, 5, ""},
        {6, 5, "mcfp_enc_alarm: fallow key errors 6, integrity errors 5\n"},
        {6, 5, ""},
        {6, 9, "mcfp_enc_alarm: fallow key errors 6, integrity errors 9\n"},
    };
    for (const Step& step : steps) {
        key_errors = step.key;
        integrity_errors = step.integrity;
        trace.text.clear();
        control.CheckErrors();
        EXPECT_EQ(step.traced, trace.text) << step.key << " " << step.integrity;
    }
    // The trace set holds the address of a local sink, so the sink must leave the set before it
    // goes out of scope.
    MulticastFpEncryptionTrace().RemoveMember(&trace);
}

TEST_F(MulticastFpEncryptionHwTest, TransmitAdapterLoadsIvKeys)
{
    Program(103, kTdmaOptions);
    MulticastFpToTransecCtrlTx adapter(ext, false);
    std::vector<std::pair<uint32_t, uint8_t>> exported;
    // Records the slot and the last byte of the exported key. An expanded AES-256 key has 15 round
    // keys of 16 bytes, 240 in all, so index 239 exists only if the schedule was sent and not the
    // 32 raw bytes.
    devices[DEV_RX1_CRYPT]->On(E_Event_SetExportIVKeyToFw, [&](void* data) {
        exported.emplace_back(EventBlock::Read(data, KeyExport::kKeySlot),
                              EventBlock::Read(data, KeyExport::kKey)[239]);
        EventBlock::Write(data, KeyExport::kResult, uint8_t{1});
    });
    std::vector<std::pair<uint32_t, uint8_t>> valid;
    devices[DEV_RX1_CRYPT]->On(E_Event_SetIVKeyIdValid, [&](void* data) {
        valid.emplace_back(EventBlock::Read(data, KeyValid::kKeyId),
                           EventBlock::Read(data, KeyValid::kValidByte));
        EventBlock::Write(data, KeyValid::kResult, uint8_t{1});
    });
    std::vector<uint8_t> key(32, 0x33);
    uint8_t schedule[kAes256ScheduleLength];
    Aes256EncryptSchedule(key.data(), schedule);
    EXPECT_TRUE(adapter.SetKey(1, key.data(), 32));
    // The slots just outside 0 to 3. Both are refused before an export is raised, as the count of
    // two exports below confirms.
    for (int slot : {-1, 4}) {
        EXPECT_FALSE(adapter.SetKey(slot, key.data(), 32)) << slot;
        EXPECT_STREQ("Error: TransecCtrl, key_id out of range", adapter.GetLastError().Text());
    }
    EXPECT_TRUE(adapter.SetKey(0, key.data(), 32));
    EXPECT_TRUE(adapter.SetIVKeyValid(1, true));
    EXPECT_FALSE(adapter.SetKey(2, key.data(), 31));
    EXPECT_STREQ("Error: TransecCtrl, no fast-path IV key can be written",
                 adapter.GetLastError().Text());
    EXPECT_FALSE(adapter.SetIVKeyValid(4, true));
    EXPECT_STREQ("Error: TransecCtrl, key_id out of range", adapter.GetLastError().Text());
    // These two calls return false even with a key id and length that SetKey accepts.
    EXPECT_FALSE(adapter.SetActiveKeyId(1));
    EXPECT_FALSE(adapter.SetAccKey(1, key.data(), 32));
    adapter.Reset();
    ASSERT_EQ(2u, exported.size());
    EXPECT_EQ(1u, exported[0].first);
    EXPECT_EQ(schedule[239], exported[0].second);
    EXPECT_EQ(0u, exported[1].first);
    // The first pair comes from SetIVKeyValid(1, true). The other four come from Reset, which
    // marks ids 0 to 3 invalid in order; the refused id 4 left no entry.
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint8_t>>{{1, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}),
              valid);
}

}  // namespace
