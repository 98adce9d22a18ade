// FeaturesControllerMaster ("DFOE master controller"): the hub's side of the features and
// options exchange, owned by a DfoeLayer built with the master flag. It
// - solicits the remote until the remote's SOLICIT_ACK shows which side is behind;
// - sends its features map as FEATURES_LIST messages, one per 1 ms tick, until a
//   FEATURES_RSP arrives, and from that bitmap switches its own features on or off;
// - composes the dynamic options from its option groups named "RMT_..." (the prefix
//   removed; "RMT_UPSTREAM_VR_..." groups without flush_timeout gain the GLOBAL
//   remote_distributor_flush_timeout when it is not 0; "ETH0" when asked), compresses and
//   segments them, and pushes them as OPTIONS segments; a new options sn is taken only
//   when their SHA-1 changes;
// - opens the data path when the remote acknowledges both maps and options;
// - starts over (soliciting) after a configurable number of unanswered sendings.
//
// States: idle, soliciting, exchanging, pushing, acked. Events: 0 restart, 1 remote
// acquired, 2 SOLICIT / an ACK that lacks the remote's current map, 3 an ACK that lacks
// our map, 4 an ACK with options different, 5 an ACK with everything equal, 6 a
// FEATURES_RSP accepted, 7 new options at reload, 8 a retry limit reached.
//
// SOLICIT_ACK messages under 13 bytes and FEATURES_RSP under 9 are unrecognised.
//
// Parameters (group "DFOE"): dfoe_passthru, dfoe_options_only, dfoe_solicit_interval,
// dfoe_features_map_interval, dfoe_options_interval, dfoe_features_map_retry_limit,
// dfoe_options_retry_limit, dfoe_always_data_transfer.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "config/ParamSet.h"
#include "link/FeaturesController.h"
#include "messages/MsgAssembler.h"
#include "messages/MssgBuf.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;

class FeaturesControllerMaster : public FeaturesController, public Timer::Periodic {
public:
    enum Param {
        kPassthru,
        kOptionsOnly,
        kSolicitInterval,
        kFeaturesMapInterval,
        kOptionsInterval,
        kFeaturesMapRetryLimit,
        kOptionsRetryLimit,
        kAlwaysDataTransfer,
        kParamCount
    };
    enum Stat {
        kTxSolicit,
        kTxSolicitAck,
        kTxFeaturesMap,
        kTxFeaturesList,
        kTxOptions,
        kTxOptionsSegments,
        kRxSolicit,
        kRxSolicitAck,
        kRxFeaturesRsp,
        kFeaturesMapRetryLimitExceeded,
        kOptionsRetryLimitExceeded,
        kNumUpdateFeaturesList,
        kNumSyncFeaturesMap,
        kStatCount
    };
    enum Event : unsigned int {
        kEvRestart,
        kEvAcquired,
        kEvSolicit,
        kEvRemoteLacksMap,
        kEvOptionsDiffer,
        kEvAllAgree,
        kEvFeaturesRsp,
        kEvNewOptions,
        kEvRetryLimit,
        kEventCount
    };
    static constexpr uint32_t kCompressionBufferSize =
        static_cast<uint32_t>(kDfoeOptionSegments) * kDfoeOptionSegmentSize;

    FeaturesControllerMaster(const string& name, DfoeLayer* layer, FeaturesMapNode* parent);
    ~FeaturesControllerMaster() override;

    void DetachAll() override;
    bool Command(Writable* out, int argc, char** argv) override;
    // The base Touch; a change while exchanging restarts the exchange.
    void Touch() override;
    bool Reload(Options* options) override;
    void SetTimerGroup(Timer::Manager* timers) override;
    bool ProcessMessage(MssgBuf* buf) override;
    void RestartExchange() override;
    void OnRemoteAcquired() override;
    void OnRemoteOutOfNetwork() override;
    bool IsAlwaysDataTransfer() override;
    void SetPushEth0Group(bool on) override { m_push_eth0 = on ? 1 : 0; }
    // Soliciting or exchanging.
    bool IsExchanging() override;
    void BuildStateMachine() override;
    // One list per tick of the features-list sender.
    virtual void SendNextFeaturesList();
    void OnTimeout(uint32_t now) override;

    // The dynamic options text of options (groups "RMT_...", and "ETH0" when pushed).
    string BuildDynamicOptions(const Options& options) const;

    ParamSet& GetStats() { return m_stats; }
    ParamSet& GetParams() { return m_params; }
    long Count(Stat s) const { return m_stats.GetWord(s); }
    const std::map<int32_t, MssgBuf*>& GetLists() const { return m_lists; }
    const MssgQueue& GetOptionsQueue() const { return m_options_queue; }
    uint32_t GetCompressedLength() const { return m_compressed_length; }

private:
    // State callbacks.
    void SolicitingCb(unsigned int event);
    void ExchangingEntry(unsigned int event);
    void ExchangingActivity(unsigned int event);
    void ExchangingExit(unsigned int event);
    void PushingEntry(unsigned int event);
    void PushingActivity(unsigned int event);
    void AckedEntry(unsigned int event);
    void AckedExit(unsigned int event);

    void SendSolicit(uint8_t type);
    void ReComposeFeaturesList();
    MssgBuf* NewList(const char* owner);
    void StartSendingMap();
    void PushDynamicOptions();
    bool ProcessFeaturesRsp(const uint8_t* msg, uint32_t length);
    // True when the digest of the pushed groups moved (the new one is stored).
    bool OptionsChanged(const Options& options);
    bool BuildOptionsSegments(const Options& options);
    // Appends the group under the name given, with the flush-timeout line it may gain.
    void AppendGroup(string& out, const Group& group, const char* name) const;
    void Unrecognised();

    std::map<int32_t, MssgBuf*>::iterator m_next_list;
    std::vector<uint8_t> m_compression;
    MsgAssembler m_assembler;
    MssgQueue m_options_queue;
    uint32_t m_compressed_length = 0;
    uint8_t m_digest[20] = {};
    unsigned m_map_attempts = 0;
    unsigned m_options_attempts = 0;
    uint8_t m_acquired = 0;
    uint8_t m_push_eth0 = 0;
    ParamSet m_stats;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_params;
    ParamValue m_param_values[kParamCount];
};

}  // namespace Corvane
