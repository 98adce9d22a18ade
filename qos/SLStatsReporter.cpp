// The service-level statistics reporter.
#include "qos/SLStatsReporter.h"

#include "config/Options.h"
#include "config/PVDID.h"
#include "qos/NrdReportHook.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/QoSRandom.h"
#include "runtime/Tick.h"

namespace Corvane {

namespace {

const ParamDefinition kParams[SLStatsReporter::kParamCount] = {
    {"sl_stats_report_enabled", ParamValue::Integer(0)},
    {"opportunistic_sending", ParamValue::Integer(1)},
    {"fastest_sl_stats_report_interval_sec", ParamValue::Integer(60)},
    {"slowest_sl_stats_report_interval_sec", ParamValue::Integer(300)},
    {"slowest_grace_period_timeout", ParamValue::Integer(1000)},
};

const ParamDefinition kStats[SLStatsReporter::kStatCount] = {
    {"num_opportunistic", ParamValue::Integer(0)},
    {"num_active_sending", ParamValue::Integer(0)},
    {"num_nms_report", ParamValue::Integer(0)},
    {"fail_mssg_buf", ParamValue::Integer(0)},
    {"fail_encode", ParamValue::Integer(0)},
    {"fail_set_length", ParamValue::Integer(0)},
    {"fail_proxy", ParamValue::Integer(0)},
};

constexpr uint32_t kMaxTimerMs = 0x7FFFFFFFu;

// ms, saturated for the timer.
uint32_t Milliseconds(long value, long scale)
{
    if (value <= 0)
        return 0;
    const uint64_t ms = static_cast<uint64_t>(value) * static_cast<uint64_t>(scale);
    return ms > kMaxTimerMs ? kMaxTimerMs : static_cast<uint32_t>(ms);
}

// The message's fixed overhead for the demand estimate.
uint32_t FixedOverhead()
{
    static const uint32_t overhead = ServiceLevelStatsMsg().HeaderSize() + 10;
    return overhead;
}

}  // namespace

SLStatsReporter::SLStatsReporter(OpportunisticSending::Manager* manager, Timer::Manager* timers)
    : NmsProxy(kName, manager), m_params(kParamCount, m_param_values, kParams),
      m_stats(kStatCount, m_stat_values, kStats), m_record(GetDeviceDIDNumber()),
      m_fast("FAST_SL_STAT_REPORT", this, &SLStatsReporter::OnFast),
      m_slow("SLOW_SL_STAT_REPORT", this, &SLStatsReporter::OnSlow),
      m_grace("GRACE_SL_STAT_REPORT", this, &SLStatsReporter::OnGrace)
{
    m_params.Reset();
    m_stats.Reset();
    for (ReportTimer* timer : {&m_fast, &m_slow, &m_grace})
        timer->SetManager(timers);
}

SLStatsReporter::~SLStatsReporter()
{
    // The record lists the service levels' own entries: unlink them, never delete them.
    m_message.Clear();
    m_record.Clear();
}

bool SLStatsReporter::Reload(const Group* group)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
    m_fast.Deactivate();
    m_slow.Deactivate();
    m_grace.Deactivate();
    if (m_params.GetWord(kSlowestSec) < m_params.GetWord(kFastestSec))
        m_param_values[kSlowestSec] = ParamValue::Integer(m_params.GetWord(kFastestSec));
    StartFast();
    return true;
}

void SLStatsReporter::AddSource(QoS::Distributor::Core* source)
{
    if (!source)
        return;
    for (QoS::Distributor::Core* listed : m_sources)
        if (listed == source)
            return;
    m_sources.push_back(source);
}

void SLStatsReporter::ClearSources()
{
    m_sources.clear();
    Drop();
}

void SLStatsReporter::Drop()
{
    m_pending = nullptr;
    m_message.Clear();
    m_record.Clear();
}

void SLStatsReporter::StartFast()
{
    m_fast.Start(Milliseconds(m_params.GetWord(kFastestSec), 1000));
}

void SLStatsReporter::Build()
{
    Drop();
    m_message.SetTimestamp(GetTick() / 1000);
    if (!m_sources.empty()) {
        auto chosen = m_sources.begin();
        std::advance(chosen, QoS::Random() % static_cast<int>(m_sources.size()));
        m_sources.splice(m_sources.begin(), m_sources, chosen);
    }
    for (QoS::Distributor::Core* source : m_sources)
        source->CollectStats(&m_record);
    m_message.AddRemote(&m_record);
    m_pending = &m_message;
}

void SLStatsReporter::OnFast()
{
    m_grace.Deactivate();
    if (IsEnabled()) {
        Build();
        if (m_params.GetWord(kOpportunistic) != 0)
            RequestOpportunistic();
    }
    const long fastest = m_params.GetWord(kFastestSec);
    const long slowest = m_params.GetWord(kSlowestSec);
    m_slow.Start(slowest == fastest ? 1000 : Milliseconds(slowest - fastest, 1000));
}

void SLStatsReporter::OnSlow()
{
    m_fast.Deactivate();
    if (IsEnabled() && m_pending)
        RequestActive();
    m_grace.Start(Milliseconds(m_params.GetWord(kGraceMs), 1));
}

uint32_t SLStatsReporter::Remaining() const
{
    uint32_t bytes = 0;
    for (const NMSRemoteSLStats* record : m_message.Remotes())
        bytes += record->EncodedSize();
    return bytes;
}

void SLStatsReporter::OnGrace()
{
    if (IsEnabled()) {
        if (m_pending) {
            m_message.SetMaxSize(ServiceLevelStatsMsg::kMaxSize);
            // Each send takes a piece; one that takes nothing (no destination) or fails
            // ends the sending.
            while (!m_message.IsEmpty()) {
                const uint32_t before = Remaining();
                if (!QoS::SendNrdReport(&m_message) || Remaining() == before)
                    break;
                m_stats.Increment(kNumNmsReport);
            }
        }
        Drop();
    }
    StartFast();
}

MssgBuf* SLStatsReporter::CreateMessage(int32_t room)
{
    if (!m_pending)
        return nullptr;
    // A room that leaves nothing behind the link header holds no piece.
    if (room >= 0 && room <= static_cast<int32_t>(kHeaderBytes))
        return nullptr;
    m_message.SetMaxSize(room < 0 ? ServiceLevelStatsMsg::kMaxSize
                                  : static_cast<uint32_t>(room) - kHeaderBytes);
    if (m_message.IsEmpty())
        return nullptr;
    MssgBuf* buf = MssgBuf::Allocate(kName, kHeadroom);
    if (!buf) {
        m_stats.Increment(kFailMssgBuf);
        return nullptr;
    }
    uint32_t size = buf->Tailroom();
    if (!m_message.Encode(buf->Data() + buf->m_length, &size)) {
        m_stats.Increment(kFailEncode);
        MssgBuf::Release(buf, kName);
        return nullptr;
    }
    if (!buf->AddTrailer(size)) {
        m_stats.Increment(kFailSetLength);
        MssgBuf::Release(buf, kName);
        return nullptr;
    }
    if (IsTransecUp())
        buf->m_flags &= ~MssgBuf::kFlagClearText;
    else
        buf->m_flags |= MssgBuf::kFlagClearText;
    if (!Send(buf)) {
        m_stats.Increment(kFailProxy);
        MssgBuf::Release(buf, kName);
        return nullptr;
    }
    const bool slow = m_slow.IsActive();
    const bool grace = m_grace.IsActive();
    if (slow)
        m_stats.Increment(kNumOpportunistic);
    else if (grace)
        m_stats.Increment(kNumActiveSending);
    if (m_message.IsEmpty()) {
        m_pending = nullptr;
        m_record.Clear();
        Deactivate();
        m_slow.Deactivate();
        m_grace.Deactivate();
        StartFast();
    } else if (slow) {
        RequestOpportunistic();
    } else if (grace) {
        RequestActive();
    }
    return buf;
}

int SLStatsReporter::GetDemand(int32_t room)
{
    const int64_t r = int64_t{room} - FixedOverhead() - m_record.HeaderSize();
    if (r <= 0)
        return 1;
    const int64_t entries = int64_t{m_record.EncodedSize()} - m_record.HeaderSize();
    return static_cast<int>((entries + r / 2) / r);
}

}  // namespace Corvane
