// The upper and lower statistics layers.
#include "net/core/StatsLayers.h"

#include "messages/IpStats.h"
#include "messages/MssgBuf.h"

namespace Corvane {

bool UpperStatsLayer::PushUp(MssgBuf* buf)
{
    IpStats::Classify(buf);
    IpStats::Process().AddReceived(buf);
    return Protocol::PushUp(buf);
}

bool UpperStatsLayer::PushDown(MssgBuf* buf)
{
    IpStats::Classify(buf);
    return Protocol::PushDown(buf);
}

bool LowerStatsLayer::PushUp(MssgBuf* buf)
{
    buf->m_flags |= MssgBuf::kFlagCountStats;
    return Protocol::PushUp(buf);
}

MssgBuf* LowerStatsLayer::PullDown(PullRequest* request)
{
    MssgBuf* buf = Protocol::PullDown(request);
    if (buf) {
        buf->m_flags |= MssgBuf::kFlagCountStats;
        IpStats::Process().AddTransmitted(buf);
    }
    return buf;
}

}  // namespace Corvane
