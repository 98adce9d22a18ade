// Counter records that status messages carry inline, without a header, a count or a
// version. Their coding procedures are plain functions over a codec.
//
// - EthernetStats: 36 counters of the LAN port. The tray report fills six of them from
//   the LAN port's parameters; the others stay 0.
// - SatModemStats: 55 counters of the satellite modem. The tray report fills six of them
//   from the FPGA's interrupt counters; the others stay 0.
// - BERStats: a statistics record that no message of this system carries.
//
// The meanings of the unfilled counters are the NMS's.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"

class EthernetStats {
public:
    enum { kCounters = 36 };
    // Counters the tray report fills (indexes from 0; word 12 of the record is index 11).
    enum Counter {
        kRxPackets = 11,
        kRxBytes = 12,
        kRxDropped = 13,
        kTxPackets = 25,
        kTxDropped = 26,
        kTxBytes = 27,
    };

    EthernetStats() : m_counters() {}
    virtual ~EthernetStats() {}

    bool operator==(const EthernetStats& other) const;
    bool operator!=(const EthernetStats& other) const { return !(*this == other); }

    uint32_t m_counters[kCounters];
};

class SatModemStats {
public:
    enum { kCounters = 55 };
    // Counters the tray report fills (indexes from 0; word 6 of the record is index 5).
    enum Counter {
        kRxBuffersReceived = 5,      // "rx1-buffer-recvd"
        kTxDescriptorIrqs = 6,       // "tx-bd-irq"
        kRxStartOfFrames = 7,        // "rx1-sof"
        kRxErrors = 12,              // receive overruns, underruns and HDLC errors
        kTxDescriptorErrors = 13,    // transmit descriptor errors
        kRxDescriptorOverruns = 20,  // "rx1-bd-overrun"
    };

    SatModemStats() : m_counters() {}
    virtual ~SatModemStats() {}

    bool operator==(const SatModemStats& other) const;
    bool operator!=(const SatModemStats& other) const { return !(*this == other); }

    uint32_t m_counters[kCounters];
};

class BERStats {
public:
    virtual ~BERStats() {}
};

// Each codes the record's counters in order as u32 words and fails at the first word that
// fails.
bool XdrEthernetStats(CXDR* xdr, EthernetStats* stats);
bool XdrSatModemStats(CXDR* xdr, SatModemStats* stats);
