// The modem parameter record's resets, field by field: each field set to a value other than
// its default reads back, after ClearFields, as 0 and, after a refill from options that hold
// none of the keys, as the key's default; the fields the refill does not own keep the value.
// A new record holds the sending defaults.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/Options.h"
#include "messages/ModemParamsMsg.h"

namespace {

using Msg = ModemParamsMsg;

constexpr int64_t kUnset = INT64_MIN;  // no constructor default
constexpr int64_t kKept = INT64_MAX;   // the refill leaves the field as it was

struct Field {
    const char* what;
    std::function<void(Msg&)> set;  // a value that is no default of the field
    std::function<int64_t(const Msg&)> read;
    int64_t made;      // after construction
    int64_t reloaded;  // after LoadOptions without a MODEM_PARAMETERS group
};

template <typename T>
std::function<void(Msg&)> Set(T Msg::*member, int64_t value)
{
    return [member, value](Msg& m) { m.*member = static_cast<T>(value); };
}

template <typename T>
std::function<int64_t(const Msg&)> Read(T Msg::*member)
{
    return [member](const Msg& m) { return static_cast<int64_t>(m.*member); };
}

#define FIELD(member, value, made, reloaded)                                                       \
    Field { #member, Set(&Msg::member, value), Read(&Msg::member), made, reloaded }

std::vector<Field> Fields()
{
    return {
        FIELD(m_data_port, 7, kUnset, 0),
        FIELD(m_loopback, 1, kUnset, 0),
        FIELD(m_interface_type, 5, kUnset, 0),
        FIELD(m_slot_id, 0xFF, kUnset, 0),
        FIELD(m_rx_lock_state, Msg::kRxUnlocked, kUnset, kKept),
        FIELD(m_rx_freq, 0xFFFFFFFF, 1325000000, 0),
        FIELD(m_rx_acq_range, 40000, kUnset, 0),
        FIELD(m_rx_bit_rate, 30000000, 11500000, 0),
        FIELD(m_rx_mode, Msg::kRxModeDvbs2, 2, 0),
        FIELD(m_rx_mod_type, 3, 1, 0),
        FIELD(m_rx_fec_rate, 4, kUnset, 0),
        FIELD(m_rx_scrambler, 1, kUnset, 0),
        FIELD(m_rx_diff, 1, kUnset, 0),
        FIELD(m_rx_spec_inv, 1, kUnset, 0),
        FIELD(m_reserved_enum, 9, kUnset, kKept),
        FIELD(m_tx_freq, 0xFFFFFFFF, 1325000000, 0),
        FIELD(m_tx_power, 32767, -100, -150),
        FIELD(m_tx_bit_rate, 123456, 11500000, 0),
        FIELD(m_tx_mode, 2, 1, kKept),
        FIELD(m_tx_mod_type, 2, 1, 0),
        FIELD(m_reserved_char, 0xFF, 0, kKept),
        FIELD(m_tx_fec_rate, 6, kUnset, 0),
        FIELD(m_tx_scrambler, 1, kUnset, 0),
        FIELD(m_tx_diff, 1, kUnset, 0),
        FIELD(m_tx_spec_inv, 1, kUnset, 0),
        FIELD(m_tx_clock_source, 2, kUnset, 0),
        FIELD(m_rx_clock_source, 3, kUnset, 0),
    };
}

#undef FIELD

TEST(ModemParamsResetTest, ANewRecordHoldsTheSendingDefaults)
{
    const Msg made;
    EXPECT_EQ(Msg::kType, made.GetType());
    EXPECT_EQ(Msg::kVersion, made.GetVersion());
    for (const Field& f : Fields()) {
        if (f.made != kUnset) {
            EXPECT_EQ(f.made, f.read(made)) << f.what;
        }
    }
}

TEST(ModemParamsResetTest, ClearFieldsZeroesEachField)
{
    for (const Field& f : Fields()) {
        SCOPED_TRACE(f.what);
        Msg m;
        m.ClearFields();
        f.set(m);
        ASSERT_NE(0, f.read(m)) << "the value set is no default";
        m.ClearFields();
        EXPECT_EQ(0, f.read(m));
        EXPECT_EQ(Msg::kType, m.GetType()) << "the header stays";
        EXPECT_EQ(Msg::kVersion, m.GetVersion());
    }
    // Every field at once: the cleared record equals a cleared new one.
    Msg all;
    for (const Field& f : Fields())
        f.set(all);
    all.ClearFields();
    Msg cleared;
    cleared.ClearFields();
    EXPECT_TRUE(all == cleared);
}

TEST(ModemParamsResetTest, ARefillWithoutTheKeysGivesEachKeysDefault)
{
    Corvane::Options without_group;
    without_group.SetValue("OPTIONS_FILE", "modem_type", "Hub");
    Corvane::Options empty_group;
    empty_group.SetValue("MODEM_PARAMETERS", "unrelated", "1");
    for (Corvane::Options* options : {static_cast<Corvane::Options*>(nullptr), &without_group,
                                      &empty_group}) {
        SCOPED_TRACE(options == nullptr ? "no options"
                                        : (options == &without_group ? "no group" : "no keys"));
        for (const Field& f : Fields()) {
            SCOPED_TRACE(f.what);
            Msg m;
            f.set(m);
            const int64_t before = f.read(m);
            m.LoadOptions(options);
            EXPECT_EQ(f.reloaded == kKept ? before : f.reloaded, f.read(m));
        }
    }
}

// A remote's refill sets the receive mode and the transmit mode flag from the product
// modes; without them they are the defaults 2 and 1.
TEST(ModemParamsResetTest, ARemotesRefillWithoutProductModesGivesTheModeDefaults)
{
    Corvane::Options options;
    options.SetValue("OPTIONS_FILE", "modem_type", "Remote");
    Msg m;
    m.m_rx_mode = Msg::kRxModeDvbs2;
    m.m_tx_mode = Msg::kTxModeTdma;
    m.LoadOptions(&options);
    EXPECT_EQ(Msg::kRxModeDefault, m.m_rx_mode);
    EXPECT_EQ(Msg::kTxModeOther, m.m_tx_mode);

    options.SetValue("OPTIONS_FILE", "product_mode", "dvbs2");
    options.SetValue("OPTIONS_FILE", "upstream_product_mode", "corvane_tdma");
    m.LoadOptions(&options);
    EXPECT_EQ(Msg::kRxModeDvbs2, m.m_rx_mode);
    EXPECT_EQ(Msg::kTxModeTdma, m.m_tx_mode);
}

}  // namespace
