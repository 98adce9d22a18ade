// ACMRemote: the remote's adaptive coding and modulation reporting. Every sense period
// (snr_sense_timer ms) it reads the receiver's two SNR estimates into two SnrHistory objects,
// averages them, follows the fade slope and the change of the averaged SNR, and reports the
// averaged SNR to the hub in a 46-byte ACM status message on the link control word
// 0x7FD80000:
//
//   0-1 HDLC address | 0x8000; 2-5 7F D8 00 00; 6-9 SNR (s32, hundredths of a dB);
//   10 transmit power headroom (the carrier group's rounded headroom); 11 the antenna
//   client's state byte (0 without one); 12 statistics block k (0..3); 13 0;
//   14-45 eight s32 deltas of decoder statistics block k (k advances with each message).
//
// Two states: steady (a report every steady_state_timer ms, sent opportunistically: the
// requester asks for room, then after opportunistic_grace_period_timeout for active room,
// then after active_grace_period_timeout it sends anyway) and fast fade (a report every
// fast_fade_timer ms). Entering or leaving fast fade sends a message at once. Fast fade is
// entered when the averaged SNR is below fade_detect_snr_limit and, at the end of a report
// period, the SNR rose by more than fast_threshold, or the slope is below
// -fade_slope_threshold; it is left after monitor limit + 1 evaluations without the
// condition (limit = fast_fade_monitoring_timer / fast_fade_timer + 1). In CCM mode the
// averages still go to the receiver but no message is requested or sent; nothing is sent
// until the stack manager enables reporting.
//
// It is a layer whose lower layer takes the messages and an opportunistic-sending
// requester. Console "dvbs2": stats, params, debug on|off [level], snr_samples, ave_samples.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "oob/layer/SnrHistory.h"
#include "qos/OpportunisticSending.h"
#include "runtime/MemberSet.h"
#include "runtime/Timer.h"

namespace Corvane {

class ExtIntf;
class Options;
struct MssgBuf;

class ACMRemote : public ::Protocol, public OpportunisticSending::Requester {
public:
    static constexpr uint32_t kControlWord = 0x7FD80000u;
    static constexpr uint32_t kMessageBytes = 46;
    static constexpr uint32_t kFlagAcc = 0x80u;
    static constexpr uint32_t kFlagForced = 0x20000000u;
    static constexpr int kStatBlocks = 4;
    static constexpr int kStatWords = 29;

    enum Mode { kModeCcm = 1, kModeAcm = 2 };
    enum Channel { kChannelAuto = 0, kChannelAcc = 1, kChannelDcc = 2 };

    explicit ACMRemote(OpportunisticSending::Manager* manager);
    ~ACMRemote() override;

    // Loads the DVBS2 group and starts sampling on the manager; ext is the modem control
    // (the pointer is read at every use).
    void Reload(Timer::Manager* manager, Options* options, ExtIntf** ext);

    void SetTransecState(bool up);
    void SetReportingEnabled(bool on) { m_reporting = on; }
    void SetHdlcAddress(uint16_t address) { m_hdlc = address; }
    uint16_t GetHdlcAddress() const { return m_hdlc; }
    bool IsReportingEnabled() const { return m_reporting; }
    bool IsTransecUp() const { return m_transec_up; }
    // The state byte of the current antenna client (0 when unset or without a client).
    void SetAntennaStateSource(std::function<uint8_t()> source) { m_antenna_state = source; }

    MssgBuf* CreateMssg();
    bool SendACMStatusMssg();
    MssgBuf* ProduceMessage();

    // The sense timer's work (public for the stack manager's tests).
    void OnSenseTick();
    void EvaluateFade(bool end_of_period, uint32_t raw_word);
    void OnOpportunisticGrace();
    void OnActiveGrace();

    // The "dvbs2" command; argv[0] is the command word.
    void Dvbs2Command(Writable* out, int argc, char** argv);

    // OpportunisticSending::Requester.
    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_stats; }
    MssgBuf* CreateMessage(int32_t) override { return ProduceMessage(); }
    int GetDemand(int32_t) override { return 1; }

    // State the stack manager's console and the tests read.
    bool InFastFade() const { return m_fast_fade; }
    int32_t ReportPeriod() const { return m_report_period; }
    int32_t MonitorCount() const { return m_monitor_count; }
    int32_t MonitorLimit() const { return m_monitor_limit; }
    int32_t SensePeriod() const { return m_sense_period; }
    int32_t ReportedSnr() const { return m_reported_snr; }
    int Mode() const { return m_mode; }
    int MessageChannel() const { return m_channel; }
    uint8_t StatisticsIndex() const { return m_stat_index; }
    int32_t FastFadeEntries() const { return m_fast_fade_entries; }
    int32_t SendFailures() const { return m_send_failures; }
    const SnrHistory& HistoryA() const { return m_history_a; }
    const SnrHistory& HistoryB() const { return m_history_b; }
    MemberSet& Trace() { return m_trace; }
    long Stat(const char* name) const { return m_stats.GetInteger(name); }
    bool IsOpportunisticGraceRunning() const;
    bool IsActiveGraceRunning() const;

    // Tests: the process-wide statistics baselines back to 0.
    static void ResetProcessState();

private:
    class SenseTimer;
    class GraceTimer;

    ExtIntf* Ext() const { return m_ext ? *m_ext : nullptr; }
    void FillStatistics(uint8_t* out);
    void PrintSamples(Writable* out, const SnrHistory& history);
    void PrintAverages(Writable* out, const SnrHistory& history);
    const char* ModeName() const { return m_mode == kModeAcm ? "ACM" : "CCM"; }
    void Bump(const char* name);

    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[2];
    ParamValue m_stat_values[4];
    MemberSet m_trace;
    SenseTimer* m_sense_timer;
    GraceTimer* m_opportunistic_grace;
    GraceTimer* m_active_grace;
    ExtIntf** m_ext = nullptr;
    std::function<uint8_t()> m_antenna_state;
    SnrHistory m_history_a;
    SnrHistory m_history_b;
    uint8_t m_stat_index = 0;
    uint8_t m_headroom = 0;
    int32_t m_algorithm = 1;
    int32_t m_steady_period = 5000;
    int32_t m_sense_period = 250;
    int32_t m_fast_period = 1000;
    int32_t m_monitoring_time = 5000;
    int32_t m_report_period = 5000;
    int32_t m_monitor_count = 0;
    int32_t m_monitor_limit = 6;
    int32_t m_tick_count = 0;
    int32_t m_reported_snr = 0;
    int32_t m_other_snr = 0;
    int32_t m_fast_threshold = 50;
    int32_t m_slope_threshold = 30;
    int32_t m_fade_limit = 1500;
    int32_t m_mode = kModeAcm;
    int32_t m_did_family = 0;
    int32_t m_channel = kChannelAuto;
    int32_t m_send_failures = 0;
    int32_t m_fast_fade_entries = 0;
    uint16_t m_hdlc = 0;
    bool m_fast_fade = false;
    bool m_reporting = false;
    bool m_transec_up = false;
    bool m_ignore_fast_fade = false;
};

}  // namespace Corvane
