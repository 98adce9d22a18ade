// The statistics layers of the satellite column, which fill the process-wide IpStats record.
//
// UpperStatsLayer ("UpperStatsLayer") sits above the IPv4 layers: it classifies every packet
// (IpStats::Classify) both ways and adds the ones coming up to the receive counters.
// LowerStatsLayer ("LowerStatsLayer") sits above the link layer: it marks packets coming up
// from the satellite (flag bit 31) and counts outgoing packets when they are pulled for
// transmission, so that packets dropped in the queues are never counted as sent.
#pragma once

#include "net/core/Protocol.h"

namespace Corvane {

class StatsLayer : public ::Protocol {
public:
    explicit StatsLayer(const char* name) : Protocol(string(name, false)) {}
};

class UpperStatsLayer : public StatsLayer {
public:
    UpperStatsLayer() : StatsLayer("UpperStatsLayer") {}
    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
};

class LowerStatsLayer : public StatsLayer {
public:
    LowerStatsLayer() : StatsLayer("LowerStatsLayer") {}
    bool PushUp(MssgBuf* buf) override;
    MssgBuf* PullDown(PullRequest* request) override;
};

}  // namespace Corvane
