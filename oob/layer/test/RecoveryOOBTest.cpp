// The recovery out-of-band layer: only control-address packets (low 15 bits 0x7FFD) reach the
// control handler; everything else, and what the handler refuses, is released and counted.
// Its console commands and its LED picture.
#include "oob/layer/RecoveryOOB.h"

#include <gtest/gtest.h>

#include "config/PVDID.h"
#include "console/test/MemorySession.h"
#include "hw/Leds.h"
#include "messages/HubBroadcastMsgs.h"
#include "messages/MssgBuf.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"

namespace Corvane {
namespace {

class RecordingLeds : public LedObject {
public:
    void SetState(int index, int value) override { writes.emplace_back(index, value); }
    void SetStateTemporary(int index, int value) override { writes.emplace_back(index, value); }
    void WriteState(int index, int value) override { writes.emplace_back(index, value); }
    int GetState(int) override { return 0; }
    void SetManager(Timer::Manager*) override {}
    static std::vector<std::pair<int, int>> writes;
};
std::vector<std::pair<int, int>> RecordingLeds::writes;

class RecoveryOOBTest : public PoolBooksTest {
protected:
    std::string Run(Console::Handler handler, std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        handler(&layer, &session, int(argv.size()), argv.data());
        return session.Take();
    }

    OOB::RecoveryOOB layer;
    Recorder handler{"control"};
    Console::MemorySession session;
};

// A broadcast: the 6-byte link header (address word, control word), then one message.
Bytes Broadcast(uint16_t address, uint16_t code, const Message& message)
{
    uint8_t body[64];
    uint32_t size = sizeof body;
    EXPECT_TRUE(const_cast<Message&>(message).Encode(body, &size));
    // Sized once: growing a short vector by insert trips GCC 12's array-bounds check.
    Bytes packet(6 + size, 0);
    packet[0] = uint8_t(address >> 8);
    packet[1] = uint8_t(address);
    packet[2] = uint8_t(code >> 8);
    packet[3] = uint8_t(code);
    std::copy(body, body + size, packet.begin() + 6);
    return packet;
}

// The hub's over-the-air reset reaches the stack manager's reset only when it names this
// unit (or every unit, for a PanicMsg); the broadcast is dropped either way.
TEST_F(RecoveryOOBTest, AnOverTheAirResetOrderForThisUnitResetsIt)
{
    struct Resets {
        void Count() { ++count; }
        int count = 0;
    } resets;
    layer.SetResetCallback(MakeCallback(&resets, &Resets::Count));
    // A unit of its own DID (Start reads it), so that "every unit" differs from "this unit".
    const PVDID saved = GetDeviceDID();
    SetDeviceDID(PVDID(41234, 129));
    ManualTimers timers;
    ASSERT_TRUE(layer.Start(&timers));
    const uint32_t did = layer.GetDid();
    ASSERT_NE(0u, did);
    struct Case {
        const char* what;
        Bytes packet;
        int resets;
    } cases[] = {
        {"panic for this unit", Broadcast(0x7FFF, 0xC100, PanicMsg(did)), 1},
        {"panic for every unit", Broadcast(0x7FFF, 0xC100, PanicMsg(0)), 1},
        {"panic by control code", Broadcast(0x0123, 0x7FFD, PanicMsg(did)), 1},
        {"panic for another unit", Broadcast(0x7FFF, 0xC100, PanicMsg(did + 1)), 0},
        {"reset for this unit", Broadcast(0xFFFF, 0xC100, ResetMsg(int32_t(did))), 1},
        {"reset for every unit", Broadcast(0x7FFF, 0xC100, ResetMsg(0)), 0},
        {"panic to the control address", Broadcast(0x7FFD, 0xC100, PanicMsg(did)), 0},
        {"panic in a data frame", Broadcast(0x0123, 0xC100, PanicMsg(did)), 0},
        {"cut short", Bytes{0x7F, 0xFF, 0xC1, 0x00, 0x00, 0x00, 0xFF, 0xFF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resets.count = 0;
        const long dropped = layer.StatValue(OOB::RecoveryOOB::kRxDropped);
        MssgBuf* buf = BufferWith(c.packet);
        ASSERT_NE(nullptr, buf);
        EXPECT_TRUE(layer.PushUp(buf));
        EXPECT_EQ(c.resets, resets.count);
        EXPECT_EQ(dropped + 1, layer.StatValue(OOB::RecoveryOOB::kRxDropped));
    }
    layer.Deactivate();
    layer.SetManager(nullptr);
    SetDeviceDID(saved);
}

TEST_F(RecoveryOOBTest, OnlyControlAddressPacketsReachTheHandler)
{
    struct Case {
        const char* what;
        Bytes packet;
        bool with_handler;
        bool handler_takes;
        bool reaches;
    } cases[] = {
        {"control address", {0x7F, 0xFD, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x01}, true, true, true},
        {"the address alone", {0x7F, 0xFD}, true, true, true},
        {"top bit ignored", {0xFF, 0xFD, 0xC1, 0x00}, true, true, true},
        {"broadcast", {0x7F, 0xFF, 0xC1, 0x00}, true, true, false},
        {"another address", {0x7F, 0xFC, 0xC1, 0x00}, true, true, false},
        {"one byte", {0x7F}, true, true, false},
        {"empty", {}, true, true, false},
        {"handler refuses", {0x7F, 0xFD}, true, false, false},
        {"no handler", {0x7F, 0xFD}, false, true, false},
    };
    EXPECT_EQ(0, layer.StatValue(OOB::RecoveryOOB::kRxPackets)) << "counted from 0";
    EXPECT_EQ(0, layer.StatValue(OOB::RecoveryOOB::kRxDropped));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler.seen.clear();
        handler.accept = c.handler_takes;
        layer.SetControlHandler(c.with_handler ? &handler : nullptr);
        const long packets = layer.StatValue(OOB::RecoveryOOB::kRxPackets);
        const long dropped = layer.StatValue(OOB::RecoveryOOB::kRxDropped);
        MssgBuf* buf = BufferWith(c.packet);
        ASSERT_NE(nullptr, buf);
        EXPECT_TRUE(layer.PushUp(buf));
        EXPECT_EQ(packets + (c.reaches ? 1 : 0), layer.StatValue(OOB::RecoveryOOB::kRxPackets));
        EXPECT_EQ(dropped + (c.reaches ? 0 : 1), layer.StatValue(OOB::RecoveryOOB::kRxDropped));
        if (c.reaches) {
            ASSERT_EQ(1u, handler.seen.size());
            EXPECT_EQ(c.packet, handler.seen[0].data) << "handed on unchanged";
        }
    }
}

TEST_F(RecoveryOOBTest, OobTakesOnlyStatsAndRemoteStateShowsTheLock)
{
    EXPECT_EQ("Usage: stats\r\n", Run(OOB::RecoveryOOB::OobHandler, {"oob"}));
    EXPECT_EQ("Usage: stats\r\n", Run(OOB::RecoveryOOB::OobHandler, {"oob", "params"}));
    layer.PushUp(BufferWith({0x7F, 0xFF}));
    std::string stats = Run(OOB::RecoveryOOB::OobHandler, {"oob", "stats"});
    EXPECT_NE(std::string::npos, stats.find("rx_dropped")) << stats;
    EXPECT_NE(std::string::npos, stats.find("1")) << stats;

    RegisterLedObjectMaker([] { return std::unique_ptr<LedObject>(new RecordingLeds()); });
    CreateLedObject();
    RecordingLeds::writes.clear();
    // No modem control here: no transmitter lines, the receiver unlocked.
    EXPECT_EQ("Current RecoveryOOB State:-\n  TXer State:       OFF\n  RXer Lock:   UNLOCKED\n",
              Run(OOB::RecoveryOOB::RemoteStateHandler, {"remotestate"}));
    using W = std::vector<std::pair<int, int>>;
    EXPECT_EQ((W{{kLedRx, kLedWarning}, {kLedTx, kLedOff}, {kLedNetwork, kLedOff},
                 {kLedNetwork, kLedWarning}}),
              RecordingLeds::writes)
        << "the LED picture refreshed for the unlocked receiver";
    RecordingLeds::writes.clear();
    layer.OnModemLocked(nullptr);
    EXPECT_EQ((W{{kLedRx, kLedOn}, {kLedTx, kLedOff}, {kLedNetwork, kLedOff},
                 {kLedNetwork, kLedWarning}}),
              RecordingLeds::writes);
    DestroyLedObject();
    RegisterLedObjectMaker(nullptr);
}

TEST_F(RecoveryOOBTest, StartRunsTheAcquisitionEvery250Ms)
{
    ManualTimers timers;
    EXPECT_TRUE(layer.Start(&timers));
    EXPECT_TRUE(layer.IsActive());
    EXPECT_EQ(250u, OOB::RecoveryOOB::kAcquisitionPeriodMs);
    EXPECT_TRUE(layer.SetPayloadSize(170));
    layer.SetBlockSize(45);
    EXPECT_EQ(170u, layer.GetPayloadSize());
    EXPECT_EQ(45u, layer.GetBlockSize());
    layer.OnTimeout(0);  // no modem control: nothing to step
    layer.Deactivate();
    layer.SetManager(nullptr);
}

}  // namespace
}  // namespace Corvane
