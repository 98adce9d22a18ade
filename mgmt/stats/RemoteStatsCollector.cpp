/*
 * Carries one status report at a time from collection to departure, with m_pending marking a
 * report that has not left yet. Reload decides who drives it: the StatsTimer base, which sends
 * datagrams directly, or the collector's own three timers. In the second case OnCollect fills
 * m_message and asks for spare room, OnGrace moves an unsent report on to the next stage, and
 * CreateMessage hands it over when the manager offers room. Whichever route takes the report
 * clears m_pending, so the later stages find nothing to send.
 */
#include "mgmt/stats/RemoteStatsCollector.h"

#include "config/Options.h"
#include "mgmt/report/NrdReport.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"

namespace Corvane {

namespace {

const char kRequesterName[] = "RemoteStatsReporter";
const char kBufferOwner[] = "RemoteStatsReporter";
const char kReleaseOwner[] = "RemoteStatsCollector";
// Kept free of report data when the buffer is allocated; Build takes it off the capacity offered
// to the encoder.
const uint32_t kHeadroom = 128;
const int kScpcUpstream = 1;
const int kFamilyOne = 1;
const int kFamilySix = 6;

// Entries must stay in the order of the Param enum, whose values are used as indexes when the
// parameters are read.
const ParamDefinition kParamDefinitions[RemoteStatsCollector::kParamCount] = {
    {"opportunistic_sending", ParamValue::Integer(1)},
    {"collect_timeout", ParamValue::Integer(0)},
    {"opportunistic_grace_period", ParamValue::Integer(1000)},
    {"active_grace_period", ParamValue::Integer(1000)},
};

// Same rule as above, with the Counter enum: Increment and Count go by position, so a new counter
// needs its entry at the matching place.
const ParamDefinition kCounterDefinitions[RemoteStatsCollector::kCounterCount] = {
    {"num_opportunistic", ParamValue::Integer(0)},  {"num_active_sending", ParamValue::Integer(0)},
    {"num_nms_report", ParamValue::Integer(0)},     {"fail_mssg_buf", ParamValue::Integer(0)},
    {"fail_encode", ParamValue::Integer(0)},        {"fail_set_length", ParamValue::Integer(0)},
    {"fail_proxy", ParamValue::Integer(0)},
};

RemoteStatusSource& Nothing()
{
    static RemoteStatusSource none;
    return none;
}

// Parameters are signed but timers take unsigned milliseconds. Without the test, a configured -1
// would turn into a wait of about 49 days; here it gives 0, while 1000 stays 1000.
uint32_t Milliseconds(long value)
{
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

void PrintStatus(const NmsNRDRemoteStatusMsg& m, int family, bool scpc, bool mesh)
{
    // Family 1 shows the composite receive power and the tuner AGC gain; other families show the
    // signal power and no tuner gain, which Collect fills in for family 1 only.
    if (family == kFamilyOne)
        Print("Remote Status: t:%012lu SNR=%0.2f TxPower=%.2f dBm RxCompositePower=%.2f dBm Tuner "
              "AGC Gain=%u Temp=%.2f COF=%7ld TDM(NCR)_Lost=%ld PL_Lost=%ld LocalFOCorrection = "
              "%ld FastFadeCorrection = %lu FllDac=%lu  \n CRC8Errors = %u CRC32Errors = %u "
              "Digital AGC Gain=%u\n  Clock Delta Count=%d\n Network ID =%d\n",
              static_cast<unsigned long>(m.GetTimeStamp()), m.GetSnr(), m.GetTxPower(),
              m.GetRxCompositePower(), m.GetTunerAgcGain(), m.GetTemperature(),
              static_cast<long>(m.GetCarrierOffset()), static_cast<long>(m.GetTdmLost()),
              static_cast<long>(m.GetPlLost()), static_cast<long>(m.GetLocalFoCorrection()),
              static_cast<unsigned long>(m.GetFastFadeCorrection()),
              static_cast<unsigned long>(m.GetFllDac()), m.GetCrc8Errors(), m.GetCrc32Errors(),
              m.GetDigitalAgcGain(), m.GetClockDeltaCount(), m.GetNetworkId());
    else
        Print("Remote Status: t:%012lu SNR=%0.2f TxPower=%.2f dBm RxSignalPower=%.2f dBm "
              "Temp=%.2f COF=%7ld TDM(NCR)_Lost=%ld PL_Lost=%ld LocalFOCorrection = %ld "
              "FastFadeCorrection = %lu FllDac=%lu  \n CRC8Errors = %u CRC32Errors = %u "
              "Digital AGC Gain=%u\n Clock Delta Count=%d\n  Network ID =%d\n",
              static_cast<unsigned long>(m.GetTimeStamp()), m.GetSnr(), m.GetTxPower(),
              m.GetRxSignalPower(), m.GetTemperature(), static_cast<long>(m.GetCarrierOffset()),
              static_cast<long>(m.GetTdmLost()), static_cast<long>(m.GetPlLost()),
              static_cast<long>(m.GetLocalFoCorrection()),
              static_cast<unsigned long>(m.GetFastFadeCorrection()),
              static_cast<unsigned long>(m.GetFllDac()), m.GetCrc8Errors(), m.GetCrc32Errors(),
              m.GetDigitalAgcGain(), m.GetClockDeltaCount(), m.GetNetworkId());
    if (scpc)
        Print("SCPC tx bytes = %lu power_level = %f\n",
              static_cast<unsigned long>(m.GetScpcTxBytes()), m.GetTxPower());
    else
        Print("power_level = %f\n", m.GetTxPower());
    if (!mesh)
        return;
    using M = NmsNRDRemoteStatusMsg;
    // Variadic arguments are not converted to match the format, so each counter is widened to the
    // unsigned long that %lu expects.
    auto bytes = [&m](M::MeshCounter which) {
        return static_cast<unsigned long>(m.GetMeshBytes(which));
    };
    Print("Mesh Status: Rx TDMA SNR=%0.2f so=%d fo=%ld CRC error count=%lu %s in mesh\n"
          "rx_reliable_byte = %lu\t tx_reliable_byte = %lu\t rx_unreliable_byte = %lu\t "
          "tx_unreliable_byte = %lu\nrx_oob_byte = %lu\t tx_oob_byte = %lu\n\n",
          m.GetMeshRxTdmaSnr(), m.GetMeshSymbolOffset(),
          static_cast<long>(m.GetMeshFrequencyOffset()),
          static_cast<unsigned long>(m.GetMeshCrcErrors()),
          m.GetStatusFlag(M::STATUS_IN_MESH) ? "" : "not", bytes(M::kMeshReliableRx),
          bytes(M::kMeshReliableTx), bytes(M::kMeshUnreliableRx), bytes(M::kMeshUnreliableTx),
          bytes(M::kMeshOutOfBandRx), bytes(M::kMeshOutOfBandTx));
}

}  // namespace

// The parameter sets work on the value arrays of this object, which the class declares ahead of
// them so that they are constructed first. Without a manager the collector is never registered as
// a requester, and reports can then leave only as datagrams.
RemoteStatsCollector::RemoteStatsCollector(SorvikStackMgr* stack,
                                           OpportunisticSending::Manager* manager,
                                           RemoteStatusSource* source)
    : StatsTimer(stack), NmsProxy(kRequesterName, manager), m_source(source),
      m_params(kParamCount, m_param_values, kParamDefinitions),
      m_counters(kCounterCount, m_counter_values, kCounterDefinitions), m_collect(this),
      m_opportunistic_grace("RemoteStatsOpportunisticGraceTimer", this, false),
      m_active_grace("RemoteStatsActiveGraceTimer", this, true)
{
    m_params.Reset();
    m_counters.Reset();
    if (manager)
        manager->AddRequester(this);
}

// The timers call back through a plain pointer to this object, so they are stopped before any
// member goes away. Both bases have a Deactivate, hence the qualified name.
RemoteStatsCollector::~RemoteStatsCollector()
{
    StopAll();
    StatsTimer::Deactivate();
}

void RemoteStatsCollector::StopAll()
{
    m_collect.Deactivate();
    m_opportunistic_grace.Deactivate();
    m_active_grace.Deactivate();
}

bool RemoteStatsCollector::Reload(const Group* group)
{
    // Resetting before loading keeps values of an earlier configuration from surviving in a group
    // that no longer sets them.
    m_params.Reset();
    if (group)
        m_params.Load(group);
    // The base decides first whether reporting runs at all and with what period; the rest builds
    // on that result.
    bool ok = StatsTimer::Reload(group);
    if (!StatsTimer::IsActive())
        return ok;  // not NMS-managed (or not started): nothing else changes
    // Datagram mode: the base timer stays active and the collector's own timers must be silent, or
    // each period would yield two reports.
    if (m_params.GetWord(kOpportunisticSending) == 0) {
        StopAll();
        return ok;
    }
    // The opposite switch: the base timer stops and its timer manager and period are taken over by
    // the collector's own timers. Only m_collect starts here; the grace timers wait for a report.
    StatsTimer::Deactivate();
    Timer::Manager* timers = StatsTimer::GetManager();
    m_collect.SetManager(timers);
    m_opportunistic_grace.SetManager(timers);
    m_active_grace.SetManager(timers);
    m_collect.Start(GetPeriod());
    m_params.SetValue("collect_timeout", ParamValue::Integer(static_cast<long>(GetPeriod())));
    return ok;
}

// ---- Collection ----

void RemoteStatsCollector::Collect(RemoteStatusSource* source, uint32_t tick,
                                   NmsNRDRemoteStatusMsg* m)
{
    // From here on the source is never null, so the getters need no test of their own.
    RemoteStatusSource& s = source ? *source : Nothing();
    using M = NmsNRDRemoteStatusMsg;
    *m = M();
    const int family = s.GetPlatformFamily();
    const bool scpc = s.GetUpstreamMode() == kScpcUpstream;
    const bool mesh = s.IsMesh();
    m->SetVersion(mesh ? M::kVersionMesh : M::kVersionScpc);
    m->SetDid(static_cast<int32_t>(s.GetDid()));
    m->SetTimeStamp(tick);
    m->SetSnr(s.GetSnr());
    m->SetRxCompositePower(s.GetRxPower());
    float tx_power = 0;
    // The SCPC level comes in tenths, so 125 becomes 12.5. Otherwise the carrier's power is used,
    // and it is put back to 0 on failure in case the source wrote something before returning
    // false.
    if (scpc)
        tx_power = static_cast<float>(s.GetTxPowerLevel()) / 10.0f;
    else if (!s.GetCarrierPower(&tx_power))
        tx_power = 0;
    m->SetTxPower(tx_power);
    m->SetTemperature(s.GetTemperature());
    m->SetRxSignalPower(s.GetDigitalRxLevel());
    m->SetTdmLost(s.GetNcrLossCount());
    m->SetPlLost(s.GetPlLostCount());
    m->SetLocalFoCorrection(s.GetLocalFreqCorrection());
    uint32_t fast_fade = 0;
    // The word counts only when the call succeeds; whatever a failed call left in it is ignored.
    m->SetFastFadeCorrection(s.GetFastFadeCorrection(&fast_fade) ? fast_fade : 0);
    m->SetFllDac(s.GetFllDac());
    // For other families, and in mesh mode, the field keeps the value of a fresh message.
    if (!mesh && family == kFamilySix)
        m->SetOdu12VPowerGood(s.GetOdu12VPowerGood());

    // Masks out everything but the four LAN bits, then sets or clears each one separately, leaving
    // the other status flags alone.
    uint32_t lan = s.GetLanLinkFlags() & (M::STATUS_LAN_LINK_UP | M::STATUS_LAN_FULL_DUPLEX |
                                          M::STATUS_LAN_100MBPS | M::STATUS_LAN_AUTONEG);
    for (uint32_t bit : {M::STATUS_LAN_LINK_UP, M::STATUS_LAN_FULL_DUPLEX, M::STATUS_LAN_100MBPS,
                         M::STATUS_LAN_AUTONEG})
        m->SetStatusFlag(bit, (lan & bit) != 0);
    m->SetConsoleConnected(s.HasConsoleSession());
    m->SetMncConnected(s.HasMncConnection());
    m->SetFan1Ok(s.IsFanOk(0));
    m->SetFan2Ok(s.IsFanOk(1));
    m->SetFan3Ok(s.IsFanOk(2));
    // The mesh state is asked for only on a mesh remote; elsewhere the flag is false.
    m->SetInMesh(mesh && s.IsInMesh());

    m->SetCarrierOffset(s.GetCarrierOffset());
    // Keeps the low 16 bits of a signed value: an adjustment of -1 is passed on as 65535.
    m->SetClockDeltaCount(static_cast<uint16_t>(s.GetNcrAdjust()));
    uint32_t crc8 = 0;
    uint32_t crc32 = 0;
    s.GetCrcErrors(family == kFamilyOne, &crc8, &crc32);
    m->SetCrc8Errors(crc8);
    m->SetCrc32Errors(crc32);
    m->SetDigitalAgcGain(s.GetRawAgcGain());
    if (family == kFamilyOne)
        m->SetTunerAgcGain(s.GetDemodAgcDac());
    // Reading the mesh counters restarts them, so each collection reports what came since the one
    // before. Calling Collect an extra time takes those counts away from the next report.
    if (mesh) {
        m->SetMeshCrcErrors(s.TakeMeshCrcErrors());
        s.FillMeshOtaStats(m);
    } else {
        if (scpc)
            m->SetScpcTxBytes(s.GetScpcTxBytes());
        m->SetNetworkId(s.GetStatusWord());
    }
    // Comes last so that the printed figures are those of the finished message.
    if (s.IsRemoteStatusPrinting())
        PrintStatus(*m, family, scpc, mesh);
}

// Builds the report in a local message, so m_message and a pending report stay untouched. The
// manager is only checked for null; the values come from m_source.
void RemoteStatsCollector::SendUdpReport(SorvikStackMgr* manager, uint32_t tick)
{
    if (!manager) {
        Print("Invalid Stack Manager Reference in Collect Stats\n");
        return;
    }
    NmsNRDRemoteStatusMsg report;
    Collect(m_source, tick, &report);
    NrdReport::Send(&report);
}

// Starts the chain again for a fresh report. m_pending points at the one m_message, so a report
// still waiting is overwritten, not queued. The active timer is stopped first because it may be
// left from that older report and would cut the new one's opportunistic wait short.
void RemoteStatsCollector::OnCollect(uint32_t now)
{
    Collect(m_source, now, &m_message);
    m_pending = &m_message;
    m_active_grace.Deactivate();
    RequestOpportunistic();
    m_opportunistic_grace.Start(Milliseconds(m_params.GetWord(kOpportunisticGrace)));
}

void RemoteStatsCollector::OnGrace(bool active)
{
    // The spare-room wait is over. If the report has already left there is nothing to escalate;
    // otherwise it asks for room of its own and gets a second wait. With the defaults of 1000 ms
    // each, the datagram follows about two seconds after collection.
    if (!active) {
        if (m_pending) {
            RequestActive();
            m_active_grace.Start(Milliseconds(m_params.GetWord(kActiveGrace)));
        }
        return;
    }
    // The request is withdrawn before falling back to the datagram, so the manager is not left
    // holding a request for a report that is gone.
    OpportunisticSending::Requester::Deactivate();
    if (m_pending) {
        NrdReport::Send(m_pending);
        m_counters.Increment(kNumNmsReport);
        m_pending = nullptr;
    }
}

// ---- The proxied report ----

MssgBuf* RemoteStatsCollector::Build()
{
    // Returns a buffer the caller owns, or null with one failure counter raised. The pending
    // report is not cleared here, so a failed attempt leaves it for a later stage. Needs m_pending
    // to be set, which CreateMessage checks.
    MssgBuf* buf = MssgBuf::Allocate(kBufferOwner, kHeadroom);
    if (!buf) {
        m_counters.Increment(kFailMssgBuf);
        return nullptr;
    }
    // kCounterCount is no real counter and stands for "no failure" until a step puts its own
    // counter here.
    Counter failure = kCounterCount;
    // Goes in as the room available and comes back as the encoded length, which is then added to
    // the buffer.
    uint32_t size = MssgBuf::kDataSize - kHeadroom;
    if (!m_pending->Encode(buf->Data(), &size))
        failure = kFailEncode;
    else if (buf->m_offset + buf->m_length + size > MssgBuf::kDataSize)
        failure = kFailSetLength;
    if (failure == kCounterCount) {
        buf->m_length += size;
        // The clear-text flag is set or cleared explicitly on each buffer, following the link's
        // TRANSEC state at this moment, and before the buffer is passed to Send.
        if (IsTransecUp())
            buf->m_flags &= ~MssgBuf::kFlagClearText;
        else
            buf->m_flags |= MssgBuf::kFlagClearText;
        // This is the inherited proxy Send working on the buffer, not NrdReport::Send; a refusal
        // leaves the buffer to be released below.
        if (!Send(buf))
            failure = kFailProxy;
    }
    if (failure != kCounterCount) {
        m_counters.Increment(failure);
        MssgBuf::Release(buf, kReleaseOwner);
        return nullptr;
    }
    return buf;
}

// Hands the pending report to the manager if it fits in the offered room. When it does not fit or
// cannot be built, the report stays pending and the grace timers keep running, so it can still
// leave later.
MssgBuf* RemoteStatsCollector::CreateMessage(int32_t room)
{
    if (!m_pending)
        return nullptr;
    MssgBuf* buf = Build();
    // The length is compared after Build has finished with the buffer; a length equal to the room
    // is accepted.
    if (buf && buf->m_length > static_cast<uint32_t>(room)) {
        MssgBuf::Release(buf, kReleaseOwner);
        buf = nullptr;
    } else if (buf) {
        // The timer still running tells which stage won the room, so it must be read before both
        // are stopped.
        if (m_opportunistic_grace.IsActive())
            m_counters.Increment(kNumOpportunistic);
        else if (m_active_grace.IsActive())
            m_counters.Increment(kNumActiveSending);
        m_opportunistic_grace.Deactivate();
        m_active_grace.Deactivate();
        m_pending = nullptr;
    }
    // The request ends whether or not a buffer came out; a report left behind is asked for again
    // by the next grace step or goes as a datagram.
    OpportunisticSending::Requester::Deactivate();
    return buf;
}

}  // namespace Corvane
