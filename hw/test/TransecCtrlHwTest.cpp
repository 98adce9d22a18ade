/*
 * Checks the transmit and receive key controls against simulated crypt devices: a test programs
 * the board, registers handlers that answer device events, calls a control and compares what the
 * handlers recorded. The board tests program first, because the handlers are hung on the devices
 * before the events they answer. Key tests look at the expanded schedule that reaches the device,
 * register tests at the words sent or the console text printed. The schedule expansion, the key
 * slots and the command without a modem control are tested without a board.
 */
#include "hw/TransecCtrlHw.h"

#include <cstring>
#include <vector>

#include "hw/test/ExtIntfBoard.h"
#include "runtime/ByteOrder.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// Takes two hex digits per byte, so "8ea2" gives 0x8e and 0xa2. A digit left over at the end is
// dropped, and the loop tests hex[i] first so that it does not read past the terminator.
std::vector<uint8_t> Bytes(const char* hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        char two[3] = {hex[i], hex[i + 1], 0};
        out.push_back(static_cast<uint8_t>(strtoul(two, nullptr, 16)));
    }
    return out;
}

TEST(Aes256ScheduleTest, ExpandsTheFips197ExampleKey)
{
    std::vector<uint8_t> key =
        Bytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    uint8_t schedule[kAes256ScheduleLength];
    Aes256EncryptSchedule(key.data(), schedule);
    EXPECT_EQ(0, memcmp(schedule, key.data(), 32));
    // The sampled words reach different steps of the expansion: 8 and 16 start a group of eight
    // and take the rotated, substituted word with a round constant, 12 takes the extra
    // substitution that only 256-bit keys have, 9 is a plain XOR and 59 is the last of the 60
    // words.
    struct Word {
        int index;
        uint32_t value;
    } words[] = {{8, 0x9ba35411}, {9, 0x8e6925af}, {12, 0xa8b09c1a}, {16, 0xd59aecb8},
                 {59, 0x706c631e}};
    for (const Word& w : words)
        EXPECT_EQ(w.value, LoadBe32(schedule + 4 * w.index)) << w.index;
}

class TransecCtrlHwTest : public ExtIntfBoard {
protected:
    // Every key export the crypt device of the chain gets: event, slot, first and last
    // schedule bytes.
    struct Export {
        int event;
        uint32_t slot;
        uint32_t length;
        uint8_t first;
        uint8_t last;
    };
    void AcceptExports(int device, std::initializer_list<int> events)
    {
        for (int event : events)
            devices[device]->On(event, [this, event](void* data) {
                const uint8_t* schedule = EventBlock::Read(data, KeyExport::kKey);
                uint32_t length = EventBlock::Read(data, KeyExport::kLength);
                // The last byte is looked up through the length the event carries, which must not
                // be zero, or length - 1 would wrap.
                exports.push_back({event, EventBlock::Read(data, KeyExport::kKeySlot), length,
                                   schedule[0], schedule[length - 1]});
                // A result of 1 is the acceptance. A handler that leaves it unwritten makes the
                // export fail, which the refusal case further down relies on.
                EventBlock::Write(data, KeyExport::kResult, uint8_t{1});
            });
    }
    // Answers the known-answer events with the text's words.
    void AnswerKat(int device, int ready, int text_event, const char* hex)
    {
        devices[device]->On(ready, [](void* data) { EventBlock::Write(data, Slots::kWord0, 1u); });
        std::vector<uint8_t> text = Bytes(hex);
        // The text is captured by value because the handler outlives this call. kArg0 picks the
        // word: for "0011223344556677..." word 1 is 0x44556677, and an index above 3 gets 0.
        devices[device]->On(text_event, [text](void* data) {
            uint32_t word = EventBlock::Read(data, TwoWordQuery::kArg0);
            EventBlock::Write(data, TwoWordQuery::kResult,
                              word < 4 ? LoadBe32(text.data() + 4 * word) : 0u);
        });
    }

    std::vector<Export> exports;
};

TEST_F(TransecCtrlHwTest, ExportsSchedulesOnceAndZerosOnReset)
{
    Program(103, kTdmaOptions);
    AcceptExports(DEV_TX_CRYPT, {E_Event_SetTxExportKeyToFw, E_Event_SetExportAccKeyToFirmware});
    BoardTransecCtrlTx tx(ext);
    std::vector<uint8_t> key(32, 0x5A);
    uint8_t schedule[kAes256ScheduleLength];
    Aes256EncryptSchedule(key.data(), schedule);

    ASSERT_TRUE(tx.SetKey(2, key.data(), 32));
    ASSERT_TRUE(tx.SetKey(2, key.data(), 32));  // loaded already: not sent again
    // Same slot and same bytes, yet it is sent: the ACC keys are remembered apart from the others.
    ASSERT_TRUE(tx.SetAccKey(2, key.data(), 32));
    ASSERT_EQ(2u, exports.size());
    EXPECT_EQ(E_Event_SetTxExportKeyToFw, exports[0].event);
    EXPECT_EQ(2u, exports[0].slot);
    EXPECT_EQ(240u, exports[0].length);
    EXPECT_EQ(schedule[0], exports[0].first);
    // Byte 239 is derived, not copied from the key, so it shows that the expanded schedule was
    // sent.
    EXPECT_EQ(schedule[239], exports[0].last);
    EXPECT_EQ(E_Event_SetExportAccKeyToFirmware, exports[1].event);

    // Slots run from 0 to 3 and a key of 24 bytes is too short; either call fails without an
    // event, so the count stays at 2.
    EXPECT_FALSE(tx.SetKey(4, key.data(), 32));
    EXPECT_STREQ("Error: TransecCtrl, key_id out of range", tx.GetLastError().Text());
    EXPECT_FALSE(tx.SetKey(0, key.data(), 24));
    EXPECT_EQ(2u, exports.size());

    exports.clear();
    tx.Reset();
    // Four slots for each of the two key kinds, and each gets the expansion of a zeroed key rather
    // than a zeroed schedule.
    ASSERT_EQ(8u, exports.size());
    uint8_t zero_schedule[kAes256ScheduleLength];
    Aes256EncryptSchedule(std::vector<uint8_t>(32, 0).data(), zero_schedule);
    for (const Export& e : exports)
        EXPECT_EQ(zero_schedule[239], e.last);
    exports.clear();
    ASSERT_TRUE(tx.SetKey(2, key.data(), 32));  // forgotten: sent again
    EXPECT_EQ(1u, exports.size());

    // A refused export fails with the slot named.
    devices[DEV_TX_CRYPT]->On(E_Event_SetTxExportKeyToFw, [](void*) {});
    // The changed bit makes a key that has not been sent before, so the call has to reach the
    // refusing handler.
    key[0] ^= 1;
    EXPECT_FALSE(tx.SetKey(1, key.data(), 32));
    EXPECT_STREQ("Error: TransecCtrl, the firmware refused key 1", tx.GetLastError().Text());
}

TEST_F(TransecCtrlHwTest, ReceiveChainsAndRegisters)
{
    Program(103, kTdmaOptions);
    AcceptExports(DEV_RX1_CRYPT, {E_Event_SetExportKeyToFw, E_Event_SetExportAccKeyToFW});
    BoardTransecCtrlRx rx(ext, false);
    std::vector<uint8_t> key(32, 0x11);
    ASSERT_TRUE(rx.SetKey(0, key.data(), 32));
    ASSERT_TRUE(rx.SetAccKey(3, key.data(), 32));
    ASSERT_EQ(2u, exports.size());
    EXPECT_EQ(E_Event_SetExportKeyToFw, exports[0].event);
    EXPECT_EQ(E_Event_SetExportAccKeyToFW, exports[1].event);
    EXPECT_EQ(3u, exports[1].slot);

    std::vector<std::pair<uint32_t, uint32_t>> valid;
    devices[DEV_RX1_CRYPT]->On(E_Event_SetKeyIdValid, [&](void* data) {
        valid.emplace_back(EventBlock::Read(data, KeyValid::kKeyId),
                           EventBlock::Read(data, KeyValid::kValidWord));
        EventBlock::Write(data, KeyValid::kResult, uint8_t{1});
    });
    EXPECT_TRUE(rx.SetKeyIdValid(1, true));
    // Refused on the range alone: valid still has one entry afterwards, the one from the call for
    // key 1.
    EXPECT_FALSE(rx.SetKeyIdValid(-1, true));
    EXPECT_STREQ("Error: TransecCtrl, key_id out of range", rx.GetLastError().Text());
    EXPECT_FALSE(rx.SetAccKeyIdValid(4, true));
    ASSERT_EQ(1u, valid.size());
    EXPECT_EQ(1u, valid[0].first);
    EXPECT_EQ(1u, valid[0].second);

    BoardTransecCtrlTx tx(ext);
    std::vector<uint32_t> ids;
    devices[DEV_TX_CRYPT]->On(E_Event_SetActiveKeyId, [&](void* data) {
        ids.push_back(EventBlock::Read(data, Slots::kWord0));
        EventBlock::Write(data, Slots::kByte0, uint8_t{1});
    });
    EXPECT_TRUE(tx.SetActiveKeyId(3));
    EXPECT_FALSE(tx.SetActiveKeyId(4));
    // No answer is registered for this one here, and the control reports that as a failure.
    EXPECT_FALSE(tx.SetIVKeyValid(0, true));
    EXPECT_EQ(std::vector<uint32_t>{3}, ids);
}

TEST_F(TransecCtrlHwTest, FirmwareKnownAnswerTests)
{
    Program(103, kTdmaOptions);
    BoardTransecCtrlTx tx(ext);
    BoardTransecCtrlRx rx(ext, false);
    string error;
    // Nothing answers the ready query yet, so the run ends there and the error names the side.
    EXPECT_FALSE(tx.RunFirmwareKat(error));
    EXPECT_STREQ("Tx firmware KAT is not ready", error.Text());
    EXPECT_FALSE(rx.RunFirmwareKat(error));

    AnswerKat(DEV_TX_CRYPT, E_Event_GetTxKatEncReady, E_Event_GetTxKatEncCipherText,
              "8ea2b7ca516745bfeafc49904b496089");
    AnswerKat(DEV_RX1_CRYPT, E_Event_GetKatDecReady, E_Event_GetKatDecPlainText,
              "00112233445566778899aabbccddeeff");
    EXPECT_TRUE(tx.RunFirmwareKat(error)) << error.Text();
    EXPECT_TRUE(rx.RunFirmwareKat(error)) << error.Text();

    // One wrong bit in the last word.
    AnswerKat(DEV_RX1_CRYPT, E_Event_GetKatDecReady, E_Event_GetKatDecPlainText,
              "00112233445566778899aabbccddeefe");
    // The final word is now 0xccddeefe where 0xccddeeff is expected; a comparison of only the
    // first three words would miss it.
    EXPECT_FALSE(rx.RunFirmwareKat(error));
    EXPECT_STREQ("Rx firmware KAT plain text mismatch", error.Text());

    EXPECT_EQ(nullptr, CreateTransecCtrlTx(nullptr));
    EXPECT_EQ(nullptr, CreateTransecCtrlRx2(nullptr));
}

// Every register answers a value of its own, so a line that reads the wrong event or the
// wrong slot shows.
TEST_F(TransecCtrlHwTest, TheConsoleShowsEveryTransecRegister)
{
    Program(103, kTdmaOptions);
    struct Answer {
        int device, event;
        uint32_t value;
    } answers[] = {
        {DEV_TX_CRYPT, E_Event_GetTxEncFlag, 1},
        {DEV_TX_CRYPT, E_Event_GetActiveKeyId, 2},
        {DEV_TX_CRYPT, E_Event_GetActiveKeyValid, 3},
        {DEV_TX_CRYPT, E_Event_GetActiveAccKeyId, 4},
        {DEV_TX_CRYPT, E_Event_GetActiveAccKeyValid, 5},
        {DEV_TX_CRYPT, E_Event_GetAccTxPktCount, 6},
        {DEV_TX_CRYPT, E_Event_GetDccTxPktCount, 7},
        {DEV_TX_CRYPT, E_Event_GetAccTxDiscardedPktCount, 8},
        {DEV_TX_CRYPT, E_Event_GetDccTxDiscardedPktCount, 9},
        {DEV_RX1_CRYPT, E_Event_GetKeyId, 10},
        {DEV_RX1_CRYPT, E_Event_GetFallowAccKeyErr, 11},
        {DEV_RX1_CRYPT, E_Event_GetFallowDccKeyErr, 12},
    };
    for (const Answer& a : answers)
        devices[a.device]->On(a.event, [a](void* data) {
            // The queries do not share one layout, so the value goes to both places an answer may
            // be read from.
            EventBlock::Write(data, Slots::kWord0, a.value);
            EventBlock::Write(data, Word2Answer::kResult, a.value);
        });
    // The validity queries answer per slot: 20 + slot for key ids, 30 + slot for ACC ids.
    for (auto [event, base] : {std::pair<int, uint32_t>{E_Event_GetKeyIdValid, 20},
                               std::pair<int, uint32_t>{E_Event_GetAccKeyIdValid, 30}})
        devices[DEV_RX1_CRYPT]->On(event, [base = base](void* data) {
            // kWord0 carries the slot in and the answer out: the slot is read before the write
            // replaces it, so slot 2 of the ACC query gives 30 + 2 = 32. The capture spells out
            // base = base because a structured binding cannot be captured plainly before C++20.
            EventBlock::Write(data, Slots::kWord0, base + EventBlock::Read(data, Slots::kWord0));
        });

    TextSink out;
    TransecCommand(ext, out, 0, nullptr);
    // The ACC valid flag was answered with 5 but prints as 1, so that line shows a truth value,
    // while tx_active_key_valid prints its word 3 unchanged.
    EXPECT_EQ("tx_enc_flag = 1\n"
              "tx_active_key_id = 2\n"
              "tx_active_key_valid = 3\n"
              "tx_active_acc_key_id = 4\n"
              "tx_active_acc_key_valid = 1\n"
              "tx_acc_packets = 6\n"
              "tx_dcc_packets = 7\n"
              "tx_acc_discarded_packets = 8\n"
              "tx_dcc_discarded_packets = 9\n"
              "rx_key_id = 10\n"
              "rx_key_id_valid[0] = 20\n"
              "rx_key_id_valid[1] = 21\n"
              "rx_key_id_valid[2] = 22\n"
              "rx_key_id_valid[3] = 23\n"
              "rx_acc_key_id_valid[0] = 30\n"
              "rx_acc_key_id_valid[1] = 31\n"
              "rx_acc_key_id_valid[2] = 32\n"
              "rx_acc_key_id_valid[3] = 33\n"
              "rx_fallow_acc_key_errors = 11\n"
              "rx_fallow_dcc_key_errors = 12\n",
              out.text);
}

// The transmit registers get the value asked for: the ACC key's valid flag either way, the
// IV seed as four big-endian words in order, and one refused word fails the whole seed.
TEST_F(TransecCtrlHwTest, TransmitValidFlagsAndIvSeedWords)
{
    Program(103, kTdmaOptions);
    std::vector<uint32_t> acc_valid, seed;
    // 0 refuses nothing here, as no word of the seed is 0.
    uint32_t refuse = 0;
    devices[DEV_TX_CRYPT]->On(E_Event_SetActiveAccKeyValid, [&](void* data) {
        acc_valid.push_back(EventBlock::Read(data, Slots::kWord0));
        EventBlock::Write(data, Slots::kByte0, uint8_t{1});
    });
    devices[DEV_TX_CRYPT]->On(E_Event_SetIVSeed, [&](void* data) {
        uint32_t word = EventBlock::Read(data, Slots::kWord0);
        seed.push_back(word);
        EventBlock::Write(data, Slots::kByte0, uint8_t{word != refuse});
    });
    BoardTransecCtrlTx tx(ext);
    EXPECT_TRUE(tx.SetActiveAccKeyValid(true));
    EXPECT_TRUE(tx.SetActiveAccKeyValid(false));
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), acc_valid);

    std::vector<uint8_t> iv = Bytes("0102030405060708090a0b0c0d0e0f10");
    EXPECT_TRUE(tx.SetIvSeed(iv.data()));
    EXPECT_EQ((std::vector<uint32_t>{0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10}), seed);
    // The refused words are the first and the third, not the last, so a result taken from the
    // final answer alone would be caught.
    for (uint32_t refused : {0x01020304u, 0x090a0b0cu}) {
        refuse = refused;
        seed.clear();
        EXPECT_FALSE(tx.SetIvSeed(iv.data())) << std::hex << refused;
        // All four words are still sent after a refusal; it does not cut the seed short.
        EXPECT_EQ(4u, seed.size());
    }
    seed.clear();
    EXPECT_FALSE(tx.SetIvSeed(nullptr));
    EXPECT_TRUE(seed.empty());

    BoardTransecCtrlRx rx(ext, false);
    EXPECT_FALSE(rx.SetAccKeyIdValid(4, true));
    EXPECT_STREQ("Error: TransecCtrl, key_id out of range", rx.GetLastError().Text());
}

// Forget wipes every key byte the slots hold, and nothing beyond them.
TEST(TransecKeySlotsTest, ForgetWipesTheKeysAndOnlyThem)
{
    // guard follows slots in memory, so a wipe that ran past the end would change its 0xA5 bytes.
    struct Guarded {
        TransecKeySlots slots;
        uint8_t guard[64];
    } g;
    memset(g.guard, 0xA5, sizeof g.guard);
    std::vector<uint8_t> key(32, 0x3C);
    for (bool acc : {false, true})
        for (int slot = 0; slot < 4; ++slot)
            g.slots.Store(acc, slot, key.data());
    EXPECT_TRUE(g.slots.Holds(false, 0, key.data()));
    g.slots.Forget();
    EXPECT_FALSE(g.slots.Holds(false, 0, key.data()));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&g.slots);
    // The comparison covers the whole object, so anything else it keeps besides the key bytes has
    // to be zero too.
    EXPECT_EQ(std::vector<uint8_t>(sizeof g.slots, 0),
              std::vector<uint8_t>(bytes, bytes + sizeof g.slots));
    EXPECT_EQ(std::vector<uint8_t>(sizeof g.guard, 0xA5),
              std::vector<uint8_t>(g.guard, g.guard + sizeof g.guard));
}

TEST(TransecCommandTest, WithoutAModemControlItSaysSo)
{
    TextSink out;
    TransecCommand(nullptr, out, 0, nullptr);
    EXPECT_EQ("No modem control\n", out.text);
}

}  // namespace
