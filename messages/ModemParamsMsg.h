// ModemParamsMsg (type 1, version 0): the modem parameter record, a receive and a transmit
// group of 27 words. The unit sends it as the answer to ModemStatusReqMsg (then with every
// field zero) and whole, with its own header, inside the LAN tray status report; one
// received from the NMS is ignored.
//
// The process keeps one current record: made with the defaults, refilled from the options
// on every reload (LoadOptions) and kept current by the tray report, which refreshes the
// receive lock state and the transmit bit rate before it copies the record (CopyFrom).
//
// The fields are public, as in the other parameter records; XdrProc codes them in the
// wire order below, which is the order of the members. The numeric values of the
// enumerations belong to the NMS and the modem control; only the named ones are fixed here.
#pragma once

#include <cstdint>

#include "messages/Message.h"

namespace Corvane {
class Options;
}

class ModemParamsMsg : public Message {
public:
    enum { kType = 1, kVersion = 0 };

    // Each field kind with an enumeration type of its own; the receive and transmit groups
    // share the types of modulation, FEC rate, scrambler, differential coding and spectral
    // inversion.
    enum DataPort : int32_t {};
    enum InterfaceType : int32_t {};
    enum RxLockState : int32_t { kRxLocked = 2, kRxUnlocked = 3 };
    enum RxMode : int32_t { kRxModeDefault = 2, kRxModeDvbs2 = 6 };
    enum ReservedEnum : int32_t {};
    enum TxModeFlag : int32_t { kTxModeTdma = 0, kTxModeOther = 1 };
    enum RxClockSource : int32_t {};
    enum TxClockSource : int32_t {};
    enum ModulationType : int32_t {};
    enum FecRate : int32_t {};
    enum Scrambler : int32_t {};
    enum DiffCoding : int32_t {};
    enum SpectralInversion : int32_t {};

    // Type 1, version 0, the defaults: receive and transmit frequency 1325000000, bit
    // rates 11500000, receive mode 2, modulation types 1, transmit power -100 (tenths of a
    // dBm), transmit mode flag 1; every other field 0.
    ModemParamsMsg();
    // Every field 0, then decodes the body.
    ModemParamsMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    // Copies the other record's header and every field.
    virtual void CopyFrom(const ModemParamsMsg& other);

    // Refills fields 1-4, 6-14, 16-20 and 22-27 from the options: [MODEM_PARAMETERS] keys
    // as unsigned numbers (default 0), tx_power_in_dbm as a float (default -15.0) times
    // 10, rounded to the nearest tenth and saturated to 16 bits; and, when [OPTIONS_FILE]
    // modem_type is "Remote", the receive mode from product_mode (6 for "dvbs2", else 2)
    // and the transmit mode flag from upstream_product_mode (0 for "corvane_tdma", else
    // 1). Without options every value read is its default.
    void LoadOptions(Corvane::Options* options);

    // Sets every parameter field to 0 (the header stays): the answer to ModemStatusReqMsg.
    void ClearFields();

    bool operator==(const ModemParamsMsg& other) const;
    bool operator!=(const ModemParamsMsg& other) const { return !(*this == other); }

    // Fields in wire order.
    DataPort m_data_port;             // 1
    bool m_loopback;                  // 2
    InterfaceType m_interface_type;   // 3
    uint8_t m_slot_id;                // 4
    RxLockState m_rx_lock_state;      // 5: set by the tray report (TDMA upstream only)
    uint32_t m_rx_freq;               // 6
    uint32_t m_rx_acq_range;          // 7
    uint32_t m_rx_bit_rate;           // 8
    RxMode m_rx_mode;                 // 9
    ModulationType m_rx_mod_type;     // 10
    FecRate m_rx_fec_rate;            // 11
    Scrambler m_rx_scrambler;         // 12
    DiffCoding m_rx_diff;             // 13
    SpectralInversion m_rx_spec_inv;  // 14
    ReservedEnum m_reserved_enum;     // 15: never set
    uint32_t m_tx_freq;               // 16
    int16_t m_tx_power;               // 17: tenths of a dBm
    uint32_t m_tx_bit_rate;           // 18: the tray report puts the symbol rate here
    TxModeFlag m_tx_mode;             // 19
    ModulationType m_tx_mod_type;     // 20
    uint8_t m_reserved_char;          // 21: never set
    FecRate m_tx_fec_rate;            // 22
    Scrambler m_tx_scrambler;         // 23
    DiffCoding m_tx_diff;             // 24
    SpectralInversion m_tx_spec_inv;  // 25
    TxClockSource m_tx_clock_source;  // 26
    RxClockSource m_rx_clock_source;  // 27
};
