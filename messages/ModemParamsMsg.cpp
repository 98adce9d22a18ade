#include "messages/ModemParamsMsg.h"

#include <cstring>
#include <tuple>

#include "config/Options.h"
#include "runtime/Saturate.h"

namespace {

template <typename E>
E EnumOf(uint32_t value)
{
    return static_cast<E>(static_cast<int32_t>(value));
}

// A [MODEM_PARAMETERS] number, 0 when absent.
uint32_t ReadUInt(const Corvane::Group* group, const char* key)
{
    unsigned int value = 0;
    Corvane::GetOptionUInt(group, key, &value, 0);
    return value;
}

bool Equals(const char* value, const char* expected)
{
    return value && strcmp(value, expected) == 0;
}

}  // namespace

ModemParamsMsg::ModemParamsMsg() : Message(kType, kVersion)
{
    ClearFields();
    m_rx_freq = 1325000000;
    m_rx_bit_rate = 11500000;
    m_rx_mode = kRxModeDefault;
    m_rx_mod_type = EnumOf<ModulationType>(1);
    m_tx_freq = 1325000000;
    m_tx_power = -100;
    m_tx_bit_rate = 11500000;
    m_tx_mode = kTxModeOther;
    m_tx_mod_type = EnumOf<ModulationType>(1);
}

ModemParamsMsg::ModemParamsMsg(const void* body, uint32_t length) : Message(kType, kVersion)
{
    ClearFields();
    Decode(body, length);
}

void ModemParamsMsg::ClearFields()
{
    m_data_port = DataPort();
    m_loopback = false;
    m_interface_type = InterfaceType();
    m_slot_id = 0;
    m_rx_lock_state = RxLockState();
    m_rx_freq = 0;
    m_rx_acq_range = 0;
    m_rx_bit_rate = 0;
    m_rx_mode = RxMode();
    m_rx_mod_type = ModulationType();
    m_rx_fec_rate = FecRate();
    m_rx_scrambler = Scrambler();
    m_rx_diff = DiffCoding();
    m_rx_spec_inv = SpectralInversion();
    m_reserved_enum = ReservedEnum();
    m_tx_freq = 0;
    m_tx_power = 0;
    m_tx_bit_rate = 0;
    m_tx_mode = TxModeFlag();
    m_tx_mod_type = ModulationType();
    m_reserved_char = 0;
    m_tx_fec_rate = FecRate();
    m_tx_scrambler = Scrambler();
    m_tx_diff = DiffCoding();
    m_tx_spec_inv = SpectralInversion();
    m_tx_clock_source = TxClockSource();
    m_rx_clock_source = RxClockSource();
}

bool ModemParamsMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrEnum(&m_data_port) && xdr->XdrBool(&m_loopback) &&
           xdr->XdrEnum(&m_interface_type) && xdr->XdrUChar(&m_slot_id) &&
           xdr->XdrEnum(&m_rx_lock_state) && xdr->XdrUInt(&m_rx_freq) &&
           xdr->XdrUInt(&m_rx_acq_range) && xdr->XdrUInt(&m_rx_bit_rate) &&
           xdr->XdrEnum(&m_rx_mode) && xdr->XdrEnum(&m_rx_mod_type) &&
           xdr->XdrEnum(&m_rx_fec_rate) && xdr->XdrEnum(&m_rx_scrambler) &&
           xdr->XdrEnum(&m_rx_diff) && xdr->XdrEnum(&m_rx_spec_inv) &&
           xdr->XdrEnum(&m_reserved_enum) && xdr->XdrUInt(&m_tx_freq) &&
           xdr->XdrShort(&m_tx_power) && xdr->XdrUInt(&m_tx_bit_rate) && xdr->XdrEnum(&m_tx_mode) &&
           xdr->XdrEnum(&m_tx_mod_type) && xdr->XdrUChar(&m_reserved_char) &&
           xdr->XdrEnum(&m_tx_fec_rate) && xdr->XdrEnum(&m_tx_scrambler) &&
           xdr->XdrEnum(&m_tx_diff) && xdr->XdrEnum(&m_tx_spec_inv) &&
           xdr->XdrEnum(&m_tx_clock_source) && xdr->XdrEnum(&m_rx_clock_source);
}

void ModemParamsMsg::CopyFrom(const ModemParamsMsg& other)
{
    if (this != &other)
        *this = other;
}

void ModemParamsMsg::LoadOptions(Corvane::Options* options)
{
    const Corvane::Group* group = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;

    m_data_port = EnumOf<DataPort>(ReadUInt(group, "data_port"));
    m_loopback = ReadUInt(group, "loopback") != 0;
    m_interface_type = EnumOf<InterfaceType>(ReadUInt(group, "interface_type"));
    m_slot_id = static_cast<uint8_t>(ReadUInt(group, "slot_id"));
    m_rx_freq = ReadUInt(group, "rx_freq");
    m_rx_acq_range = ReadUInt(group, "rx_acqrange");
    m_rx_bit_rate = ReadUInt(group, "rx_bitrate");
    m_rx_mode = EnumOf<RxMode>(ReadUInt(group, "rx_mode"));
    m_rx_mod_type = EnumOf<ModulationType>(ReadUInt(group, "rx_modtype"));
    m_rx_fec_rate = EnumOf<FecRate>(ReadUInt(group, "rx_fecrate"));
    m_rx_scrambler = EnumOf<Scrambler>(ReadUInt(group, "rx_scram"));
    m_rx_diff = EnumOf<DiffCoding>(ReadUInt(group, "rx_diff"));
    m_rx_spec_inv = EnumOf<SpectralInversion>(ReadUInt(group, "rx_specinv"));
    m_tx_freq = ReadUInt(group, "tx_freq");
    float power_dbm = -15.0f;
    Corvane::GetOptionFloat(group, "tx_power_in_dbm", &power_dbm, -15.0f);
    // Rounded, so that a value such as -0.7 (-0.69999998 as a float) gives -7 tenths.
    m_tx_power = Corvane::SaturatingRound<int16_t>(static_cast<double>(power_dbm) * 10.0);
    m_tx_bit_rate = ReadUInt(group, "tx_bitrate");
    m_tx_mod_type = EnumOf<ModulationType>(ReadUInt(group, "tx_modtype"));
    m_tx_fec_rate = EnumOf<FecRate>(ReadUInt(group, "tx_fecrate"));
    m_tx_scrambler = EnumOf<Scrambler>(ReadUInt(group, "tx_scram"));
    m_tx_diff = EnumOf<DiffCoding>(ReadUInt(group, "tx_diff"));
    m_tx_spec_inv = EnumOf<SpectralInversion>(ReadUInt(group, "tx_specinv"));
    m_tx_clock_source = EnumOf<TxClockSource>(ReadUInt(group, "tx_clksource"));
    m_rx_clock_source = EnumOf<RxClockSource>(ReadUInt(group, "rx_clksource"));

    const Corvane::Group* file = options ? options->GetGroup("OPTIONS_FILE") : nullptr;
    if (Equals(Corvane::GetOptionString(file, "modem_type", nullptr), "Remote")) {
        m_rx_mode = Equals(Corvane::GetOptionString(file, "product_mode", nullptr), "dvbs2")
                        ? kRxModeDvbs2
                        : kRxModeDefault;
        m_tx_mode =
            Equals(Corvane::GetOptionString(file, "upstream_product_mode", nullptr), "corvane_tdma")
                ? kTxModeTdma
                : kTxModeOther;
    }
}

bool ModemParamsMsg::operator==(const ModemParamsMsg& other) const
{
    auto fields = [](const ModemParamsMsg& m) {
        return std::tie(m.m_data_port, m.m_loopback, m.m_interface_type, m.m_slot_id,
                        m.m_rx_lock_state, m.m_rx_freq, m.m_rx_acq_range, m.m_rx_bit_rate,
                        m.m_rx_mode, m.m_rx_mod_type, m.m_rx_fec_rate, m.m_rx_scrambler,
                        m.m_rx_diff, m.m_rx_spec_inv, m.m_reserved_enum, m.m_tx_freq, m.m_tx_power,
                        m.m_tx_bit_rate, m.m_tx_mode, m.m_tx_mod_type, m.m_reserved_char,
                        m.m_tx_fec_rate, m.m_tx_scrambler, m.m_tx_diff, m.m_tx_spec_inv,
                        m.m_tx_clock_source, m.m_rx_clock_source);
    };
    return Message::operator==(other) && fields(*this) == fields(other);
}
