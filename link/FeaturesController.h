// The features and options exchange between hub and remote: the common base of its
// controllers, the listener of agreed features, and the exchange's messages.
//
// Messages travel behind the 6-byte link header with control word 0x7FDC0000, which the
// DFOE layer adds and removes; offsets below count after it, fields big-endian:
//   SOLICIT (0), SOLICIT_ACK (1)   13 bytes: type, sender's local map sn, sender's peer-map
//                                  sn (the receiver's map as last received whole),
//                                  sender's options sn
//   FEATURES_LIST (3)              type, map sn, list index, list count, then category
//                                  records: 2-byte category, 2-byte count c, c x (2-byte
//                                  module, 2-byte version); features in map order, none
//                                  disabled; an empty map is one list with one record of
//                                  four zero bytes
//   FEATURES_RSP (4)               type, client's local map sn, the master's map sn it
//                                  answers, then one bit per feature of that map (MSB
//                                  first): 1 known (enabled or off), 0 not; at most 1500
//                                  bytes
//   OPTIONS (5)                    type, options sn, the 8-byte segment header (message
//                                  id = options sn), at most 1481 payload bytes; the
//                                  payloads in index order are the coded compressed
//                                  options text
//   RX_ONLY (6)                    type, DID, option 0, 2-byte base, 2-byte bitmap
//
// A controller is a node of the features-map tree: its own map holds the features this
// unit offers; its sn moves whenever the map changes (the local-map-changed flag follows).
// A feature added to a controller starts OFF: only an exchange enables it. The controller
// owns a state machine (its subclass fills it) attached to the timer group it is given.
//
// FeaturesRequester: a component told when an exchange of features maps has completed,
// which can query the agreed state of a feature. Registration converges from either side
// (the requester's SetController or the controller's Add/RemoveFeaturesRequester).
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "link/DfoeStateMachine.h"
#include "link/FeaturesMap.h"
#include "runtime/MemberSet.h"

namespace Corvane {

struct MssgBuf;
class Options;
class Writable;
class ParamSet;
class DfoeLayer;
class FeaturesController;

namespace Timer {
class Manager;
}

// Message types and sizes of the exchange.
enum DfoeMsgType : uint8_t {
    kDfoeSolicit = 0,
    kDfoeSolicitAck = 1,
    kDfoeFeaturesList = 3,
    kDfoeFeaturesRsp = 4,
    kDfoeOptions = 5,
    kDfoeRxOnly = 6,
};
constexpr uint32_t kDfoeSolicitSize = 13;
constexpr uint32_t kDfoeListHeaderSize = 9;     // FEATURES_LIST and FEATURES_RSP
constexpr uint32_t kDfoeOptionsHeaderSize = 5;  // type and options sn
constexpr uint32_t kDfoeMaxResponse = 1500;
constexpr uint32_t kDfoeMaxPeerFeatures = (kDfoeMaxResponse - kDfoeListHeaderSize) * 8;  // 11928
constexpr int kDfoeOptionSegments = 64;
constexpr int kDfoeOptionSegmentSize = 1481;
constexpr uint32_t kDfoeKey = 188;  // service-level key of every message of the exchange

class FeaturesControllerInterface {
public:
    virtual ~FeaturesControllerInterface() = default;
    virtual bool Reload(Options* options) = 0;
    virtual void SetTimerGroup(Timer::Manager* timers) = 0;
    virtual void OnRemoteAcquired() = 0;
    virtual void OnRemoteOutOfNetwork() = 0;
};

class FeaturesRequester {
public:
    FeaturesRequester() = default;
    // Detaches.
    virtual ~FeaturesRequester();
    FeaturesRequester(const FeaturesRequester&) = delete;
    FeaturesRequester& operator=(const FeaturesRequester&) = delete;

    // An exchange of features maps has completed.
    virtual void OnFeatures() = 0;

    // Nothing for the current controller; otherwise leaves it (pointer cleared first),
    // stores c and registers with it.
    void SetController(FeaturesController* c);
    FeaturesController* GetController() const { return m_controller; }
    // DISABLED without a controller; else the controller's verdict (parents included).
    uint8_t QueryFeature(uint8_t category, uint16_t module, uint16_t version);

private:
    FeaturesController* m_controller = nullptr;
};

class FeaturesController : public FeaturesMapNode, public FeaturesControllerInterface {
public:
    // The node under parent, the machine named like the controller, random peer-map and
    // options sns; with a layer, its timer group; every feature of the map OFF.
    FeaturesController(const string& name, DfoeLayer* layer, FeaturesMapNode* parent);
    ~FeaturesController() override;

    // Releases the lists, clears the machine, detaches the requesters, then the node's
    // DetachAll; the local map counts as changed.
    void DetachAll() override;
    // Trace, Touch, Start the machine, RestartExchange, then the children's BounceAll.
    void BounceAll() override;
    // "debug", "bounce", "features", "state", "status"; false for other words.
    bool Command(Writable* out, int argc, char** argv) override;
    // The node's Touch; the local map counts as changed.
    void Touch() override;
    // The node's InsertDown; a feature inserted not DISABLED becomes OFF here.
    int InsertDown(const Feature& feature) override;

    bool Reload(Options* options) override;
    void SetTimerGroup(Timer::Manager* timers) override;
    // The buffer stays the caller's.
    virtual bool ProcessMessage(MssgBuf* buf);
    virtual void RestartExchange() {}
    void OnRemoteAcquired() override;
    void OnRemoteOutOfNetwork() override;
    virtual bool IsAlwaysDataTransfer() = 0;
    virtual void SetPushEth0Group(bool) {}
    virtual bool IsExchanging() { return false; }
    // OnFeatures on every requester, in registration order.
    virtual void NotifyFeaturesRequesters();
    virtual void BuildStateMachine() = 0;

    // Stores the layer; with one, its timer group.
    void SetLayer(DfoeLayer* layer);
    DfoeLayer* GetLayer() const { return m_layer; }
    bool AddFeaturesRequester(FeaturesRequester* requester);
    bool RemoveFeaturesRequester(FeaturesRequester* requester);

    // A SOLICIT or SOLICIT_ACK with this controller's numbers; null (logged) without a
    // buffer.
    MssgBuf* CreateSolicit(uint8_t type);
    // False, the buffer the caller's, without a buffer or a layer; otherwise key 188 and
    // the layer's SendDfoeMssg, which always takes the buffer.
    bool SendMessage(MssgBuf* buf);
    // CreateSolicit, the level-3 trace, SendMessage (a refused buffer released). False
    // when no buffer could be had (nothing to count).
    bool SendSolicitMessage(uint8_t type, const char* trace_text);

    uint32_t GetPeerSN() const { return m_peer_sn; }
    uint32_t GetOptionsSN() const { return m_options_sn; }
    bool IsLocalMapChanged() const { return m_local_changed != 0; }
    DFOE::StateMachine& GetStateMachine() { return m_machine; }
    MemberSet& Trace() { return m_trace; }
    // The current state's name, "" when stopped.
    const char* CurrentStateName() const;

protected:
    void ReleaseLists();
    // "stats ..." and "params ..." on the subclass's tables; false for other words.
    static bool TablesCommand(Writable* out, int argc, char** argv, ParamSet& stats,
                              ParamSet& params);
    // The node's Touch, the flag and its trace (without a subclass's reaction).
    void BaseTouch();
    // Adds a state with its callbacks (members of the subclass, or null).
    template <class C>
    using StateMethod = typename std::common_type<void (C::*)(unsigned int)>::type;
    template <class C>
    void AddState(const char* name, C* owner, StateMethod<C> entry, StateMethod<C> activity,
                  StateMethod<C> exit)
    {
        DFOE::State* state = m_machine.AddState(name);
        if (!state)
            return;
        if (entry)
            state->SetEntry(CallbackRef<DFOE::StateCallback>::Adopt(
                                new MemberCallback1<C, unsigned int>(owner, entry))
                                .Get());
        if (activity)
            state->SetActivity(CallbackRef<DFOE::StateCallback>::Adopt(
                                   new MemberCallback1<C, unsigned int>(owner, activity))
                                   .Get());
        if (exit)
            state->SetExit(CallbackRef<DFOE::StateCallback>::Adopt(
                               new MemberCallback1<C, unsigned int>(owner, exit))
                               .Get());
    }
    // Transitions of a table row: targets[e] for events 0..n-1 (null: none).
    void AddRow(const char* from, const char* const* targets, unsigned int count);

    std::map<int32_t, MssgBuf*> m_lists;
    std::vector<FeaturesRequester*> m_requesters;
    DFOE::StateMachine m_machine;
    DfoeLayer* m_layer = nullptr;
    uint8_t m_local_changed = 1;
    uint32_t m_peer_sn;
    uint32_t m_options_sn;
    MemberSet m_trace;
};

}  // namespace Corvane
