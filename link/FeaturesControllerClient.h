// FeaturesControllerClient: the remote's side of the features and options exchange, one
// per process ("DFOE slave controller", GetDfoeSlaveController). The hub's SOLICIT
// messages drive it:
// - it collects the hub's features map (FEATURES_LIST) and answers it with a FEATURES_RSP
//   bitmap of the features this unit knows;
// - once both maps are agreed it switches the local features the hub lacks off and the
//   others on, and tells the FeaturesRequesters;
// - it reassembles, decompresses and parses the hub's dynamic options (OPTIONS) and gives
//   every OptionsRequester the unit's static options merged with them;
// - it opens the DFOE layer's user data path only when the hub confirms that features and
//   options are in sync (SOLICIT_ACK with every number equal), and closes it when the
//   remote leaves the network.
//
// States: acking, soliciting, exchanging, reloaded, reloaded_acked (data on). Events:
//   0 restart, 1 the hub's map is not ours / an ACK disagrees, 2 SOLICIT: the hub lacks
//   our map, 3 SOLICIT: options differ, 4 a new peer map is complete, 5 its first list
//   again, 6 an OPTIONS segment, 7 SOLICIT: all agree, 8 SOLICIT_ACK: all agree.
//
// Messages shorter than their fixed part (SOLICIT and SOLICIT_ACK 13 bytes, FEATURES_LIST
// 9, OPTIONS 5) and lists whose index is not below their count are unrecognised: traced,
// no event. At most 11928 peer features are kept (the most one response can answer).
// A reload while data is on closes the path and sends a SOLICIT_ACK, so that the hub's
// answer reopens it.
//
// Parameters (group "DFOE"): dfoe_passthru, dfoe_options_only, dfoe_solicit_interval,
// dfoe_features_rsp_interval, dfoe_bounce_on_acquired, dfoe_always_data_transfer,
// dfoe_ignore_rmt_out.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "config/Options.h"
#include "config/ParamSet.h"
#include "link/FeaturesController.h"
#include "messages/MsgAssembler.h"
#include "net/core/OptionsRequester.h"

namespace Corvane {

class FeaturesControllerClient : public FeaturesController, public OptionsSource {
public:
    enum Param {
        kPassthru,
        kOptionsOnly,
        kSolicitInterval,
        kFeaturesRspInterval,
        kBounceOnAcquired,
        kAlwaysDataTransfer,
        kIgnoreRmtOut,
        kParamCount
    };
    enum Stat {
        kTxSolicit,
        kTxSolicitAck,
        kTxFeaturesRsp,
        kRxSolicit,
        kRxSolicitAck,
        kRxFeaturesMap,
        kRxFeaturesList,
        kRxOptions,
        kRxOptionsSegments,
        kNumUpdateFeaturesRsp,
        kNumSyncFeaturesMap,
        kStatCount
    };
    enum Event : unsigned int {
        kEvRestart,
        kEvNotOurMap,
        kEvPeerLacksOurMap,
        kEvOptionsDiffer,
        kEvNewPeerMap,
        kEvPeerMapAgain,
        kEvOptions,
        kEvAllAgree,
        kEvAckAllAgree,
        kEventCount
    };

    FeaturesControllerClient(const string& name, DfoeLayer* layer, FeaturesMapNode* parent);
    ~FeaturesControllerClient() override;

    bool AddOptionsRequester(OptionsRequester* requester) override;
    bool RemoveOptionsRequester(OptionsRequester* requester) override;

    void DetachAll() override;
    bool Command(Writable* out, int argc, char** argv) override;
    bool Reload(Options* options) override;
    // False (ignored) under dfoe_passthru or without a buffer; the buffer stays the
    // caller's.
    bool ProcessMessage(MssgBuf* buf) override;
    void RestartExchange() override;
    void OnRemoteAcquired() override;
    void OnRemoteOutOfNetwork() override;
    bool IsAlwaysDataTransfer() override;
    void BuildStateMachine() override;
    // "dynamic", "static", "all".
    virtual void OptionsCommand(Writable* out, int argc, char** argv);

    ParamSet& GetStats() { return m_stats; }
    ParamSet& GetParams() { return m_params; }
    long Count(Stat s) const { return m_stats.GetWord(s); }
    long Value(Param p) const { return m_params.GetWord(p); }
    uint32_t GetTargetSN() const { return m_target_sn; }
    const FeaturesMap::Entries& GetPeerMap() const { return m_peer_map; }
    const Options& GetDynamicOptions() const { return m_dynamic; }
    const Options& GetStaticOptions() const { return m_static; }
    // The static options merged with the dynamic ones.
    Options MergedOptions() const;
    // The last features response built (header and bitmap).
    const std::vector<uint8_t>& GetFeaturesResponse() const { return m_response; }

private:
    // State callbacks.
    void AckingEntry(unsigned int event);
    void SendSolicitCb(unsigned int event);
    void SendFeaturesResponseCb(unsigned int event);
    void FeaturesExchanged(unsigned int event);
    void ReloadedEntry(unsigned int event);
    void ReloadedActivity(unsigned int event);
    void ReloadedExit(unsigned int event);
    void AckedEntry(unsigned int event);
    void AckedExit(unsigned int event);

    void SendSolicit(uint8_t type);
    void AdoptNumbers(const uint8_t* msg);
    int ProcessSolicit(const uint8_t* msg);
    int ProcessSolicitAck(const uint8_t* msg);
    // 0 nothing new, 1 the first list of the complete map again, 2 a map completed.
    int AddFeaturesList(const uint8_t* msg, uint32_t length);
    void AddPeerFeatures(const uint8_t* msg, uint32_t length);
    // 0 done, 1 waiting or ignored, 2 failed.
    int ProcessOptions(MssgBuf* buf);
    void UpdateFeaturesResponse();
    void DeliverOptions(unsigned int event);
    void Unrecognised();

    std::vector<OptionsRequester*> m_options_requesters;
    Options m_static;
    Options m_dynamic;
    MsgAssembler m_assembler;
    uint8_t m_new_options = 0;
    uint8_t m_first_reload = 1;
    FeaturesMap::Entries m_peer_map;
    std::set<uint32_t> m_received_lists;
    uint8_t m_peer_changed = 1;
    uint32_t m_target_sn;
    std::vector<uint8_t> m_response;
    ParamSet m_stats;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_params;
    ParamValue m_param_values[kParamCount];
};

// The process-wide slave controller, made on first use without a layer or parent.
FeaturesControllerClient* GetDfoeSlaveController();

// Feature access on the slave controller.
bool DfoeAddFeature(const Feature& feature);
bool DfoeAddFeature(uint8_t category, uint16_t module, uint16_t version, uint8_t state,
                    const string& name);
bool DfoeRemoveFeature(const FeatureKey& key);
bool DfoeRemoveFeature(uint8_t category, uint16_t module, uint16_t version);
uint8_t DfoeGetFeatureState(const FeatureKey& key);
uint8_t DfoeGetFeatureState(uint8_t category, uint16_t module, uint16_t version);
int DfoeEnableFeature(const FeatureKey& key);
int DfoeEnableFeature(uint8_t category, uint16_t module, uint16_t version);
int DfoeDisableFeature(const FeatureKey& key);
int DfoeDisableFeature(uint8_t category, uint16_t module, uint16_t version);

}  // namespace Corvane
