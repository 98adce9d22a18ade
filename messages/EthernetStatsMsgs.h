// The Ethernet statistics messages:
//
//   40 EthernetStatsReqMsg       defined, not used; header only
//   41 EthernetStatsRspMsg       defined, not used: an EthernetStats record (36 counters)
//   42 ResetEthernetStatsReqMsg  NMS to unit, header only: reset the LAN port's counters;
//                                answered with an information-request answer (type 114)
//
// All are at version 0.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"
#include "messages/StatsRecords.h"

class EthernetStatsReqMsg : public HeaderOnlyMsg<40> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ResetEthernetStatsReqMsg : public HeaderOnlyMsg<42> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class EthernetStatsRspMsg : public Message {
public:
    enum { kType = 41, kVersion = 0 };

    EthernetStatsRspMsg();
    EthernetStatsRspMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    const EthernetStats& GetStats() const { return m_stats; }
    // Copies all 36 counters.
    void SetStats(const EthernetStats& stats);

    bool operator==(const EthernetStatsRspMsg& other) const
    {
        return Message::operator==(other) && m_stats == other.m_stats;
    }

private:
    EthernetStats m_stats;
};
