// Opportunistic sending: control and management messages that bypass the distributor are
// built only when the transmit path has room. A Manager keeps its requesters on three lists
// (active, opportunistic, inactive) and two queues ("ActiveQueue", "OpportunisticQueue");
// the pull engine takes from the active queue first and from the opportunistic one last.
// Filling a queue asks every requester of the matching list once for a message that fits
// the room and moves it back to the inactive list: it must ask again to be asked again.
// A message larger than the room goes to AcceptLargeMessage when "large_message_supported"
// is set (an owner that segments overrides it and feeds the segments back through Enqueue
// while the filling runs), else it is refused and released.
//
// NmsProxy is a requester that puts the remote's 6-byte link header (HDLC address with bit
// 15 set, then 7F E8 00 00) in front of NMS messages.
//
// Lifetime: requesters are not owned. A requester that dies leaves its list; a manager that
// dies first detaches its requesters, which can then no longer request.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <list>

#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"

namespace Corvane {

class Group;
class Writable;

namespace OpportunisticSending {

class Requester;

class Manager {
public:
    enum Param { kOpportunisticEnabled, kActiveEnabled, kLargeSupported, kMaxDepth, kParamCount };
    enum Stat {
        kNumActive,
        kNumOpportunistic,
        kNumInactive,
        kTxActive,
        kTxOpportunistic,
        kDepthActive,
        kDepthOpportunistic,
        kRejected,
        kLatestDemand,
        kBurstSize,
        kStatCount
    };
    static constexpr int32_t kDefaultRoom = 1600;

    explicit Manager(const char* name);
    virtual ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // A message larger than the room (with "large_message_supported" set): true when taken.
    // The default takes nothing.
    virtual bool AcceptLargeMessage(MssgBuf* buf);

    // Resets the parameters and loads them from the group; true.
    bool Reload(const Group* group);
    // Registers a requester at the tail of the inactive list (one already registered keeps
    // its place); false for none.
    bool AddRequester(Requester* requester);
    MssgBuf* GetActiveMessage();
    MssgBuf* GetOpportunisticMessage();
    // Queued active messages plus every active requester's demand at the room.
    int GetActiveDemand();
    // Appends to the queue being filled; false (the caller keeps the buffer) for none, when
    // no queue is being filled or it is full.
    bool Enqueue(MssgBuf* buf);
    // "max_depth_packets" less the queue being filled, at least 0; 0 before any filling.
    int GetFreeDepth() const;
    void SetRoom(int32_t bytes) { m_room = bytes; }
    int32_t GetRoom() const { return m_room; }
    // The "opmgr" words: params, stats, trace, requester list|name ...
    void Command(Writable* out, int argc, const char* const* argv);

    const char* GetName() const { return m_name.Text(); }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats();
    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    MemberSet& Trace() { return m_trace; }
    const MssgQueue& ActiveQueue() const { return m_active_queue; }
    const MssgQueue& OpportunisticQueue() const { return m_opportunistic_queue; }

private:
    friend class Requester;
    enum ListId { kNone, kActiveList, kOpportunisticList, kInactiveList };

    std::list<Requester*>& ListOf(ListId id);
    void MoveTo(Requester* requester, ListId id);
    void Take(Requester* requester);
    void Fill(MssgQueue* queue, ListId list);
    MssgBuf* Return(MssgQueue* queue, ListId list, Stat counter, const char* how);
    void UpdateCounters();
    void RequesterCommand(Writable* out, int argc, const char* const* argv);

    string m_name;
    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[kParamCount];
    ParamValue m_stat_values[kStatCount];
    MemberSet m_trace;
    MssgQueue m_active_queue{"ActiveQueue"};
    MssgQueue m_opportunistic_queue{"OpportunisticQueue"};
    MssgQueue* m_filling = nullptr;
    std::list<Requester*> m_active;
    std::list<Requester*> m_opportunistic;
    std::list<Requester*> m_inactive;
    uint64_t m_joins = 0;  // moves onto a list so far: orders the requesters by arrival
    int32_t m_room = kDefaultRoom;
};

class Requester {
public:
    enum Stat { kAccepted, kRejectedPackets, kStatCount };

    Requester(const char* name, Manager* manager);
    virtual ~Requester();
    Requester(const Requester&) = delete;
    Requester& operator=(const Requester&) = delete;

    virtual ParamSet* GetParams() { return nullptr; }
    virtual ParamSet* GetStats() { return nullptr; }
    // One new message of at most room bytes (-1: no limit), or null.
    virtual MssgBuf* CreateMessage(int32_t room) = 0;
    // How many messages the requester wants to send at that room.
    virtual int GetDemand(int32_t room) = 0;
    virtual const char* GetUsage() { return "params|stats|op_stats"; }
    virtual void Command(Writable* out, int argc, const char* const* argv);

    // Moves to the tail of the active (opportunistic) list when registered and enabled.
    bool RequestActive();
    bool RequestOpportunistic();
    // To the tail of the inactive list (when registered).
    void Deactivate();
    const char* GetName() const { return m_name.Text(); }
    ParamSet& GetOpStats() { return m_op_stats; }
    bool IsRegistered() const { return m_list != Manager::kNone; }

private:
    friend class Manager;
    bool Request(Manager::ListId list, Manager::Param enabled);

    ParamSet m_op_stats;
    ParamValue m_op_values[kStatCount];
    string m_name;
    Manager* m_manager;
    Manager::ListId m_list = Manager::kNone;
    std::list<Requester*>::iterator m_node;
    uint64_t m_joined = 0;  // the manager's move count when it joined its list
};

class NmsProxy : public Requester {
public:
    enum ProxyStat { kHdlc, kSucceed, kFailInvalidHdlc, kFailInsertHeader, kProxyCount };
    static constexpr uint32_t kHeaderBytes = 6;

    NmsProxy(const char* name, Manager* manager);

    const char* GetUsage() override;
    void Command(Writable* out, int argc, const char* const* argv) override;
    // Writes the link header in front of the data; false (buffer unchanged) without a
    // buffer, without an HDLC address or without 6 bytes of headroom.
    virtual bool Send(MssgBuf* buf);

    void SetHDLCAddress(uint16_t address) { m_hdlc = address; }
    uint16_t GetHDLCAddress() const { return m_hdlc; }
    void SetTransecUp(bool up) { m_transec_up = up; }
    bool IsTransecUp() const { return m_transec_up; }
    long Count(ProxyStat stat) const { return m_proxy.GetWord(stat); }

private:
    ParamSet m_proxy;
    ParamValue m_proxy_values[kProxyCount];
    uint16_t m_hdlc = 0;
    bool m_transec_up = false;
    string m_usage;
};

}  // namespace OpportunisticSending
}  // namespace Corvane
