// DNSServer: the caching DNS proxy of one LAN VLAN. The DNS multiplexer (net/DNSMux.h) makes
// one per DNS option group and pushes down every UDP packet of the VLAN addressed to port 53
// (link prefix, IPv4, UDP, DNS message).
//
// A query whose question the cache holds is answered at once with the stored response under
// the query's id. Otherwise it is forwarded to the primary upstream server under an id drawn
// at random (none pending equal), from a source port of its own taken from the port source
// (a random port held for the forward alone), and, when no answer came within
// dns_forward_timeout, to the secondary; after the secondary's time-out it is dropped. An
// upstream answer is taken only when it comes from the server the query went to (address
// and port 53), to the forward's port, under the forward id and with the same question; it
// is cached for a lifetime taken from its records (bounded by dns_cache_ttl_min and
// dns_cache_ttl_max; a name error 60000 s) and relayed to the client under the client's id.
// A forward's port goes back to the source when the forward ends: answered, timed out,
// dropped from a full queue, or the server deleted. Without a port source nothing is
// forwarded. A query that finds no free port (the source's limit), whose client (address)
// already holds kMaxPortsPerClient of them, or whose socket (address and port) holds
// kMaxPortsPerSocket, waits in the forward queue and goes out when a port frees; a question
// already pending is not forwarded again: its client waits on the pending forward (at most
// kMaxWaitersPerForward of them) and gets the same answer under its own id.
// Sharing under a flood: a freed port goes to the client holding the fewest ports, within it
// to the socket holding the fewest, within that to its newest waiting query (an older one's
// asker has most likely asked again or given up); so one socket that floods keeps the last
// kMaxPortsPerClient - kMaxPortsPerSocket ports of its address for the address's other
// sockets (another program, or other hosts behind one NAT address), and a socket whose flood
// stopped has its next query sent with the next port that frees for it. When the queue
// holds dns_forward_queue_size entries, the client with the most entries pays: its socket
// with the most entries, that socket's oldest entry (one that waits for a port before one
// already sent). A query that has waited for a port for kMaxWaitForwardTimeouts forward
// time-outs is dropped, so that a flood's backlog ends a few seconds after the flood.
// Every query dropped unanswered is counted: "forward_dropped" (a full queue, no free id, a
// forward that cannot be stored, too many waiting on one question, waited too long for a
// port) and "forward_timeout" (no answer from any upstream server). Whatever the server sends is a complete packet it builds itself, from its VLAN
// address (port 53 towards clients, the forward's port upstream), pushed up to its upper
// layer.
//
// Ages and time-outs run on the millisecond tick (runtime/Tick.h), which a clock set by the
// hub does not move. The expiry timer (dns_expire_timeout seconds) ages the cache and retries
// forwards; it runs only once a reload found dns_enable 1.
//
// Bounds: a name longer than 255 characters, more than 64 compression pointers, a pointer
// into the header or past the end, and a record whose fixed fields or data run past the
// message end are refused; the PTR text of the cache listing is cut at 255 characters; a
// message that does not fit a buffer behind the headers is not sent. Queries with RD clear
// get no answer of their own before the forward. Event-loop thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "config/ParamSet.h"
#include "net/DnsConsole.h"
#include "net/DnsForwardNode.h"
#include "net/core/Protocol.h"
#include "net/core/VLANInterface.h"
#include "runtime/DHashTable.h"
#include "runtime/Dlist.h"
#include "runtime/IpAddr.h"
#include "runtime/MemberSet.h"
#include "runtime/SocketAddr.h"
#include "runtime/String.h"
#include "runtime/Timer.h"

namespace Corvane {

class DNSServer;
class Group;
struct MssgBuf;
class Writable;

// One cached answer: the question, the upstream response as received and its lifetime.
struct DnsCacheNode {
    virtual ~DnsCacheNode() = default;

    static uint32_t Hash(const DnsCacheNode& node);
    // Same type, class and name (case-sensitive).
    bool operator==(const DnsCacheNode& other) const;

    string m_Name;
    uint16_t QType = 0;
    uint16_t QClass = 0;
    std::vector<uint8_t> m_message;
    uint32_t m_ttl = 0;       // seconds
    uint64_t m_added_ms = 0;  // the server's monotonic milliseconds
    uint32_t m_hits = 0;
};

// Where a server takes the source port of each upstream forward from.
class DnsPortSource {
public:
    virtual ~DnsPortSource() = default;
    // A port held for this forward alone, whose answers reach server; false when none.
    virtual bool TakePort(DNSServer* server, uint16_t* port) = 0;
    // The forward on port ended.
    virtual void GivePort(uint16_t port) = 0;
};

// The periodic expiry of one server: ages its cache, then retries its forwards.
class CacheExpireTimer : public Timer::Periodic {
public:
    explicit CacheExpireTimer(DNSServer* server);
    void OnTimeout(uint32_t now) override;

private:
    DNSServer* m_server;
};

class DNSServer : public Protocol, public DnsServerControl {
public:
    static constexpr int kCacheBuckets = 256;
    static constexpr uint16_t kDnsPort = 53;
    static constexpr uint32_t kHeaderLength = 12;
    static constexpr int kMaxPointers = 64;
    static constexpr unsigned kMaxNameLength = 255;
    static constexpr unsigned kTextLength = 256;
    static constexpr uint32_t kNameErrorTtl = 60000;
    // Room behind the 128 bytes of headroom and the 32 bytes of link prefix, IPv4 and UDP.
    static constexpr uint32_t kMaxMessage = 1756 - 128 - 32;
    // The forward ports one client may hold at once, and the clients one forward may answer.
    static constexpr int kMaxPortsPerClient = 32;
    static constexpr int kMaxPortsPerSocket = 24;
    static constexpr size_t kMaxWaitersPerForward = 16;
    static constexpr int kMaxWaitForwardTimeouts = 4;

    enum Param {
        kEnable,
        kCacheSize,
        kCacheTtlMin,
        kCacheTtlMax,
        kForwardQueueSize,
        kForwardTimeout,
        kExpireTimeout,
        kPrimaryName,
        kPrimaryAddr,
        kSecondaryName,
        kSecondaryAddr,
        kParamCount
    };
    enum Stat {
        kBadFrame,
        kBadQuery,
        kBadResponse,
        kResponse,
        kQuery,
        kCacheCount,
        kForwardQueueCount,
        kCacheHit,
        kCacheFull,
        kSendResponseFailed,
        kForwardDropped,
        kForwardTimedOut,
        kStatCount
    };

    // A decoded question or record.
    struct Record {
        char name[kMaxNameLength + 1];
        uint16_t type = 0;
        uint16_t cls = 0;
        uint32_t ttl = 0;
        IpAddr address;          // of an A record
        char text[kTextLength];  // of a PTR record, "" otherwise
    };

    // Reads the VLAN's own address; nothing from the options yet. The timer is given the
    // manager but not started.
    DNSServer(uint16_t vlan_id, Timer::Manager* timers, VLAN::Interface* vlans);
    ~DNSServer() override;

    // Defaults, then the group's values; when dns_enable is 1 starts the expiry timer and
    // fills the upstream list (primary, secondary).
    bool Reload(const Group* group);
    bool IsEnabled() const;
    // Borrowed; it must outlive the server's forwards.
    void SetPortSource(DnsPortSource* source) { m_ports = source; }

    bool PushDown(MssgBuf* buf) override;
    bool PushUp(MssgBuf* buf) override;

    // The expiry timer's two steps.
    void ExpireCache();
    void RetryForwards();

    // DnsServerControl.
    ParamSet& GetParams() override { return m_params; }
    ParamSet& GetStats() override { return m_stats; }
    MemberSet& GetTrace() override { return m_trace; }
    void PrintCache(Writable* out) override;
    void FlushCache() override;

    // Decodes the question (question mode) or resource record at start; the bytes it
    // occupies, or -1. remaining counts from start to the message end.
    int ExtractRR(const uint8_t* start, uint32_t remaining, const uint8_t* message,
                  uint32_t message_length, bool question, Record* out);

    // For tests and the console.
    uint16_t GetVlanId() const { return m_vlan_id; }
    long StatValue(Stat which) const { return m_stat_values[which].GetInteger(); }
    int CacheCount() const { return m_cache.Count(); }
    int ForwardCount() const { return m_forwards.Count(); }
    const DnsCacheNode* FindCache(const char* name, uint16_t type, uint16_t cls) const;
    const Dlist<DnsForwardNode>& Forwards() const { return m_forwards; }
    const Dlist<SocketAddr>& Upstreams() const { return m_upstreams; }
    bool TimerActive() const { return m_timer.IsActive(); }

private:
    // The tick extended to 64 bits.
    uint64_t NowMs();
    void ProcessQuery(uint8_t* message, uint32_t length, const SocketAddr& client);
    void ProcessResponse(uint8_t* message, uint32_t length, const SocketAddr& source,
                         uint16_t port);
    Dlist<DnsForwardNode>::Node* SearchForwardNode(const Record& question, uint16_t id,
                                                   const SocketAddr& source, uint16_t port);
    bool IsForwardPort(uint16_t port) const;
    // Gives the forward's port back and removes it.
    void RemoveForward(Dlist<DnsForwardNode>::Node* node);
    void AddCacheNode(const DnsForwardNode& forward, const uint8_t* message, uint32_t length);
    uint32_t ComputeTTL(const uint8_t* message, uint32_t length);
    void EvictCacheNode();
    // Drops the oldest entry of the client with the most entries, a waiting one first
    // (counted).
    void DropOldestForward();
    // Sends the waiting forwards that can have a port now (see above).
    void SendWaitingForwards();
    // Takes a port for the forward and sends it; false when it has to wait.
    bool StartForward(DnsForwardNode& forward);
    int PortsHeldBy(const SocketAddr& client) const;
    // The ports the client's socket (address and port) holds.
    int PortsHeldBySocket(const SocketAddr& client) const;
    // A forward id no pending forward uses; false when all 65536 are taken.
    bool DrawForwardId(uint16_t* id) const;
    bool SendPacket(const SocketAddr& destination, const uint8_t* data, uint32_t length,
                    uint16_t source_port = kDnsPort);
    void Count(Stat which) { m_stats.Increment(which); }
    void Count(Stat which, size_t times)
    {
        for (size_t i = 0; i < times; ++i)
            m_stats.Increment(which);
    }
    long ParamInt(Param which) const { return m_param_values[which].GetInteger(); }

    ParamValue m_param_values[kParamCount];
    ParamValue m_stat_values[kStatCount];
    ParamSet m_params;
    ParamSet m_stats;
    MemberSet m_trace;
    uint16_t m_vlan_id;
    IpAddr m_own_address;
    CacheExpireTimer m_timer;
    Dlist<SocketAddr> m_upstreams;
    DHashTable<DnsCacheNode, kCacheBuckets, &DnsCacheNode::Hash> m_cache;
    Dlist<DnsForwardNode> m_forwards;  // oldest first
    DnsPortSource* m_ports = nullptr;
    uint32_t m_last_tick;
    uint64_t m_now_ms;
};

}  // namespace Corvane
