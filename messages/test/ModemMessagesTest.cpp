// The modem control messages: ModemParamsMsg with its options fill, the header-only
// commands and their one-flag answers.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "config/Options.h"
#include "messages/ModemControlMsgs.h"
#include "messages/ModemParamsMsg.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

namespace {

uint32_t WordAt(const Bytes& b, size_t word)
{
    size_t i = word * 4;
    return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
}

TEST(ModemMessagesTest, DefaultParameterRecordIs112BytesInTableOrder)
{
    ModemParamsMsg params;
    const Bytes rx_freq{0x4e, 0xf9, 0xe5, 0x40}, bit_rate{0x00, 0xaf, 0x79, 0xe0}, zero = Word(0);
    const Bytes expected = Concat({
        Word(1),  // header: version 0, type 1
        zero,
        zero,
        zero,
        zero,
        zero,  // 1-5: data port .. receive lock state
        rx_freq,
        zero,
        bit_rate,  // 6-8
        Word(2),
        Word(1),  // 9 receive mode, 10 modulation type
        zero,
        zero,
        zero,
        zero,
        zero,                           // 11-15
        rx_freq,                        // 16 transmit frequency
        Bytes{0xff, 0xff, 0xff, 0x9c},  // 17 transmit power -100
        bit_rate,
        Word(1),
        Word(1),  // 18-20
        zero,
        zero,
        zero,
        zero,
        zero,
        zero,
        zero  // 21-27
    });
    Bytes wire = Encode(params);
    ASSERT_EQ(wire.size(), 112u);
    EXPECT_EQ(wire, expected);

    // The answer to ModemStatusReqMsg: every parameter word zero.
    params.ClearFields();
    wire = Encode(params);
    ASSERT_EQ(wire.size(), 112u);
    EXPECT_EQ(WordAt(wire, 0), 1u);
    for (size_t w = 1; w < 28; ++w)
        EXPECT_EQ(WordAt(wire, w), 0u) << w;
}

// Every field distinct (field k holds 0x10 + k, the flag 1, the power -2), in the table's order.
TEST(ModemMessagesTest, ParameterRecordFieldsInTheirOrder)
{
    ModemParamsMsg params;
    auto set = [](auto& field, uint32_t value) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    };
    set(params.m_data_port, 0x11);
    params.m_loopback = true;
    set(params.m_interface_type, 0x13);
    params.m_slot_id = 0x14;
    set(params.m_rx_lock_state, 0x15);
    params.m_rx_freq = 0x16;
    params.m_rx_acq_range = 0x17;
    params.m_rx_bit_rate = 0x18;
    set(params.m_rx_mode, 0x19);
    set(params.m_rx_mod_type, 0x1a);
    set(params.m_rx_fec_rate, 0x1b);
    set(params.m_rx_scrambler, 0x1c);
    set(params.m_rx_diff, 0x1d);
    set(params.m_rx_spec_inv, 0x1e);
    set(params.m_reserved_enum, 0x1f);
    params.m_tx_freq = 0x20;
    params.m_tx_power = -2;
    params.m_tx_bit_rate = 0x22;
    set(params.m_tx_mode, 0x23);
    set(params.m_tx_mod_type, 0x24);
    params.m_reserved_char = 0x25;
    set(params.m_tx_fec_rate, 0x26);
    set(params.m_tx_scrambler, 0x27);
    set(params.m_tx_diff, 0x28);
    set(params.m_tx_spec_inv, 0x29);
    set(params.m_tx_clock_source, 0x2a);
    set(params.m_rx_clock_source, 0x2b);
    Bytes expected = Word(1);
    for (uint32_t k = 1; k <= 27; ++k) {
        const uint32_t value = k == 2 ? 1 : k == 17 ? 0xfffffffe : 0x10 + k;
        expected = Concat({expected, Word(value)});
    }
    EXPECT_EQ(Encode(params), expected);
    ModemParamsMsg back;
    ASSERT_TRUE(DecodeInto(back, expected));
    EXPECT_EQ(Encode(back), expected);
    EXPECT_EQ(back.m_rx_acq_range, 0x17u);
    EXPECT_EQ(back.m_tx_power, -2);
    EXPECT_EQ(back.m_rx_clock_source, params.m_rx_clock_source);
}

TEST(ModemMessagesTest, ParameterRecordDecodesWholeAndFailsWhenShort)
{
    ModemParamsMsg sent;
    sent.m_slot_id = 0xe9;
    sent.m_tx_power = -150;
    sent.m_rx_lock_state = ModemParamsMsg::kRxUnlocked;
    sent.m_tx_clock_source = static_cast<ModemParamsMsg::TxClockSource>(7);
    sent.m_rx_clock_source = static_cast<ModemParamsMsg::RxClockSource>(9);
    sent.m_loopback = true;
    Bytes wire = Encode(sent);
    EXPECT_EQ(WordAt(wire, 4), 0xe9u);         // u8 zero-extended
    EXPECT_EQ(WordAt(wire, 17), 0xffffff6au);  // s16 sign-extended
    EXPECT_EQ(WordAt(wire, 26), 7u);           // transmit clock source before receive's
    EXPECT_EQ(WordAt(wire, 27), 9u);

    ModemParamsMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == sent);
    EXPECT_EQ(back.m_tx_power, -150);

    ModemParamsMsg shorter;
    EXPECT_FALSE(shorter.Decode(wire.data(), 108));

    // A received record replaces every field; CopyFrom copies header and fields.
    wire[5 * 4 + 3] = 0x02;  // receive lock state 2
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    ModemParamsMsg copy;
    copy.SetVersion(3);
    copy.CopyFrom(back);
    EXPECT_TRUE(copy == back);
    EXPECT_EQ(copy.GetVersion(), 0);
    EXPECT_EQ(copy.m_rx_lock_state, ModemParamsMsg::kRxLocked);
}

struct OptionsCase {
    const char* text;
    int16_t tx_power;
    int32_t rx_mode;
    int32_t tx_mode;
};

TEST(ModemMessagesTest, LoadOptionsFillsFromModemParametersAndOptionsFile)
{
    const OptionsCase cases[] = {
        // No group: every number 0, the default power -15.0 dBm, the modes unchanged.
        {"", -150, 0, 1},
        {"[MODEM_PARAMETERS]\ntx_power_in_dbm = 2.5\nrx_mode = 4\n", 25, 4, 1},
        {"[MODEM_PARAMETERS]\ntx_power_in_dbm = -0.7\n", -7, 0, 1},
        {"[MODEM_PARAMETERS]\ntx_power_in_dbm = 1e9\n", 32767, 0, 1},
        {"[MODEM_PARAMETERS]\nrx_mode = 4\n[OPTIONS_FILE]\nmodem_type = Remote\n"
         "upstream_product_mode = corvane_tdma\n",
         -150, 2, 0},
        {"[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n"
         "upstream_product_mode = corvane_scpc\n",
         -150, 6, 1},
        // Another modem type leaves both modes as read (the transmit flag unchanged).
        {"[MODEM_PARAMETERS]\nrx_mode = 4\n[OPTIONS_FILE]\nmodem_type = Hub\n"
         "upstream_product_mode = corvane_tdma\n",
         -150, 4, 1},
    };
    for (const OptionsCase& c : cases) {
        Corvane::Options options;
        ASSERT_TRUE(options.Parse(c.text, true)) << c.text;
        ModemParamsMsg params;
        params.LoadOptions(&options);
        EXPECT_EQ(params.m_tx_power, c.tx_power) << c.text;
        EXPECT_EQ(params.m_rx_mode, c.rx_mode) << c.text;
        EXPECT_EQ(params.m_tx_mode, c.tx_mode) << c.text;
    }

    ModemParamsMsg none;
    none.LoadOptions(nullptr);
    Bytes wire = Encode(none);
    EXPECT_EQ(WordAt(wire, 17), 0xffffff6au);
    EXPECT_EQ(WordAt(wire, 6), 0u);
}

TEST(ModemMessagesTest, LoadOptionsReadsEveryKeyIntoItsField)
{
    Corvane::Options options;
    ASSERT_TRUE(options.Parse("[MODEM_PARAMETERS]\n"
                              "data_port = 1\nloopback = 5\ninterface_type = 3\nslot_id = 260\n"
                              "rx_freq = 950000000\nrx_acqrange = 6\nrx_bitrate = 7\n"
                              "rx_modtype = 8\nrx_fecrate = 9\nrx_scram = 10\nrx_diff = 11\n"
                              "rx_specinv = 12\ntx_freq = 13\ntx_bitrate = 14\ntx_modtype = 15\n"
                              "tx_fecrate = 16\ntx_scram = 17\ntx_diff = 18\ntx_specinv = 19\n"
                              "tx_clksource = 20\nrx_clksource = 21\n",
                              true));
    ModemParamsMsg params;
    params.m_rx_lock_state = ModemParamsMsg::kRxLocked;  // not an option: stays
    params.LoadOptions(&options);
    const uint32_t expected[28] = {1,  1, 1,  3,  4,  2,  950000000, 6,          7,  0,
                                   8,  9, 10, 11, 12, 0,  13,        0xffffff6a, 14, 1,
                                   15, 0, 16, 17, 18, 19, 20,        21};
    Bytes wire = Encode(params);
    for (size_t w = 0; w < 28; ++w)
        EXPECT_EQ(WordAt(wire, w), expected[w]) << w;
}

TEST(ModemMessagesTest, CommandsAndAnswers)
{
    struct Case {
        Message* message;
        Bytes wire;
    };
    ModemStatusReqMsg status;
    ModemEnableTxMsg enable_tx;
    ModemDisableTxMsg disable_tx;
    ModemEnableRxMsg enable_rx;
    ModemDisableRxMsg disable_rx;
    ModemResetMsg reset;
    LineCardBrisolConfigMsg line_card;
    ModemEnableRxRspMsg enabled(true);
    ModemDisableRxRspMsg disabled;
    ModemTxFreqMsg frequency(1325000000u);
    OduParamsMsg odu;
    odu.SetFlag(1, true);
    odu.SetFlag(3, true);
    odu.SetFlag(4, true);  // no such flag
    const Case cases[] = {
        {&status, Word(2)},
        {&enable_tx, Word(3)},
        {&disable_tx, Word(4)},
        {&enable_rx, Word(5)},
        {&disable_rx, Word(6)},
        {&reset, Word(7)},
        {&line_card, Bytes{0, 0, 0x05, 0x47}},
        {&enabled, Bytes{0, 0, 0, 0x11, 0, 0, 0, 1}},
        {&disabled, Bytes{0, 0, 0, 0x12, 0, 0, 0, 0}},
        {&frequency, Concat({Word(11), Bytes{0x4e, 0xf9, 0xe5, 0x40}})},
        {&odu, Concat({Word(12), Word(0), Word(1), Word(0), Word(1)})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(*c.message), c.wire) << c.message->GetType();
        EXPECT_TRUE(c.message->Decode(c.wire.data(), static_cast<uint32_t>(c.wire.size())));
        EXPECT_FALSE(c.message->Decode(c.wire.data(), static_cast<uint32_t>(c.wire.size() - 1)));
    }

    const uint8_t two[] = {0, 0, 0, 0x11, 0, 0, 0, 2};
    ModemEnableRxRspMsg answer(two, sizeof two);
    EXPECT_TRUE(answer.GetResult());
    EXPECT_FALSE(ModemEnableRxRspMsg().GetResult());
    OduParamsMsg back(odu);
    EXPECT_TRUE(back.GetFlag(1) && back.GetFlag(3) && !back.GetFlag(0) && !back.GetFlag(4));
}

}  // namespace
