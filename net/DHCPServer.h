// DHCPServer: the DHCP service of one VLAN of the customer LAN, as a server that leases
// addresses itself (dhcp_mode 1) or as a relay agent that copies the clients' messages to
// remote DHCP servers and hands their replies back (dhcp_mode 2).
//
// The Dhcpmux creates one per configured VLAN, gives its timer a manager, enables it from
// the VLAN's option group and pushes down every buffer of that VLAN that travels toward
// UDP ports 67 and 68. While operating the server takes each DHCP message addressed to port
// 67 and consumes it; every other buffer goes on to the lower layer. Answers are complete
// packets (link prefix, IPv4, UDP, a 548-byte message) pushed up to the upper layer.
//
// Server mode keeps offers and leases keyed by the client's chaddr (an offer is a lease
// from the moment it is made, with the full lease time), and never offers an address before
// the LAN's ARP cache has shown it unused: the managed addresses are probed in the
// background, at most 10 free or in probing at a time, a free address is trusted for 30
// minutes, and a host found on an address it holds no lease for gets an AUTO_DETECTED lease
// so that its own request is later offered that address. Every managed address but the
// server's own is either unscanned or scanned; a scanned one is being probed, free,
// occupied by a host that holds another lease, or leased.
//
// Deadlines are wall-clock times read from the clock in force (runtime/Clock.h), so tests
// move them with a ManualClock; the timer runs on the millisecond tick of the same clock.
//
// Bounds: a message is read only when the buffer holds its IPv4 and UDP headers and the 240
// bytes of the message up to the options; it runs to the end of the data or of the IPv4
// packet, whichever comes first, and options are read only inside it. The relay rewrites
// and re-checksums only a packet that lies whole inside its buffer.
//
// Locking: the "DHCP sema" lock guards the state. PushDown and the timer take it; the
// console takes it around each command through GetLock and calls the listing operations
// and Enable/Disable with it held. It is not recursive. Event-loop thread only.
#pragma once

#include <cstdint>
#include <sys/time.h>
#include <vector>

#include "config/ParamSet.h"
#include "net/core/ARPInterface.h"
#include "net/core/DhcpMessage.h"
#include "net/core/IpRangeList.h"
#include "net/core/Protocol.h"
#include "net/core/VLANInterface.h"
#include "runtime/DHashTable.h"
#include "runtime/Dlist.h"
#include "runtime/Semaphore.h"
#include "runtime/String.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;
struct MssgBuf;
class Writable;

// The process-wide DHCP debug level: -1 (quiet) at start; a diagnostic prints to the
// consoles when the level is at least its threshold.
int GetDhcpDebugLevel();
void SetDhcpDebugLevel(int level);
// Console::Print of the text when the debug level is at least threshold.
void DhcpDebug(int threshold, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

class DHCPServer : public Protocol, public Timer::Oneshot {
public:
    enum State { kDisabled = 0, kFailed = 1, kOperating = 2 };
    enum Mode { kModeServer = 1, kModeRelay = 2 };
    enum Origin { kAllocated = 0, kAutoDetected = 1 };

    static constexpr int kLeaseBuckets = 77;
    static constexpr int kMaxExtensions = 255;
    static constexpr int kParamCount = 12;
    // At most this many addresses are free or being probed at a time.
    static constexpr int kMaxFreeAndProbing = 10;
    static constexpr int64_t kProbeWithRequestUs = 2000000;
    static constexpr int64_t kProbeUs = 5000000;
    static constexpr int64_t kFreeTrustUs = 1800ll * 1000000;
    static constexpr int64_t kOccupiedUs = 600ll * 1000000;
    static constexpr uint32_t kIdleTimerMs = 1800000;
    static constexpr uint32_t kFirstTimerMs = 2000;

    // An offer and the lease that follows it.
    struct OfferLease {
        uint8_t key[Dhcp::kChaddrLength];  // chaddr as received
        IpAddr address;
        int64_t expiry_us;  // wall clock, microseconds since the epoch
        int origin;
    };
    // The lease index entry: the client key and its lease.
    struct OLI {
        uint8_t key[Dhcp::kChaddrLength];
        Dlist<OfferLease>::Node* lease;

        static uint32_t Hash(const OLI& entry);
        bool operator==(const OLI& other) const;
    };
    // A probed, free or occupied address; a probe may hold the request waiting on it.
    struct AddrScan {
        IpAddr address;
        int64_t deadline_us;
        std::vector<uint8_t> request;  // empty when no request waits

        bool operator==(const AddrScan& other) const { return address == other.address; }
    };
    struct dhcp_extensions {
        int code;
        string type;
        string data;
    };
    struct RelayAddrList {
        IpAddr address;
    };

    // State 0, empty lists, status "DHCPServer disabled". The interfaces are borrowed.
    DHCPServer(uint16_t vlan_id, ARP::Interface* arp, VLAN::Interface* vlans);
    ~DHCPServer() override;

    // Loads the parameters from the group and starts server or relay mode; true when the
    // state became 2. First empties what an earlier Enable left (extensions, relay ranges
    // and targets, managed ranges), so that enabling again never doubles them.
    virtual bool Enable(const Group* group);
    // Stops the timer, empties every list and table; state 0, "DHCPServer disabled".
    virtual void Disable();

    bool PushDown(MssgBuf* buf) override;
    bool PushUp(MssgBuf* buf) override;
    // The timer: in server mode, the expiry processing under the lock.
    void OnTimeout(uint32_t now) override;

    // --- For the console (call with the lock held) ------------------------------------------
    Kernel::Semaphore& GetLock() { return m_lock; }
    string GetStatus() const { return m_status; }
    int GetState() const { return m_state; }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    const IpRangeList& ManagedRanges() const { return m_managed; }
    const IpRangeList& UnscannedRanges() const { return m_unscanned; }
    const IpRangeList& ScannedRanges() const { return m_scanned; }
    const Dlist<AddrScan>& ProbeList() const { return m_probing; }
    const Dlist<AddrScan>& FreeList() const { return m_free; }
    const Dlist<AddrScan>& OccupiedList() const { return m_occupied; }
    const Dlist<RelayAddrList>& RelayTargets() const { return m_relay_targets; }
    const Dlist<OfferLease>& Leases() const { return m_leases; }
    int LeaseIndexCount() const { return m_lease_index.Count(); }
    // "%s Loan to HW address (%02X:...)\n" and " IpAdress %s,  expires in ~%d seconds\n" per
    // lease, in list order.
    void ListLeases(Writable* out);
    // The extension listing of the "extensions" word.
    void ListExtensions(Writable* out);
    uint16_t GetVlanId() const { return m_vlan_id; }
    IpAddr GetOwnAddress() const { return m_own_address; }

    bool IsServer() const;
    bool IsRelay() const;

    // "ALLOCATED", "AUTO_DETECTED", else "INVALID/ERROR!!!".
    static const char* OriginName(int origin);

private:
    struct Message {
        const uint8_t* bytes;
        uint32_t length;
    };

    // Steps of Enable.
    void ClearConfiguration();
    bool EnableServer(const Group* group);
    bool EnableRelay();
    void ReadExtensions(const Group* group);
    bool Fail(const string& status);

    // Message handling.
    bool Intercept(MssgBuf* buf);
    // False when the caller is to release the buffer.
    bool ParseMessage(MssgBuf* buf, const Dhcp::PacketView& view);
    void ProcessMessage(const Message& request, int type);
    void ProcessRequest(int64_t now, const Message& request);
    void ProcessRelease(int64_t now, const Message& request);
    bool RelayMessage(MssgBuf* buf, const Dhcp::PacketView& view, int type);
    bool RelayFromClient(MssgBuf* buf, const Dhcp::PacketView& view);
    bool RelayFromServer(MssgBuf* buf, const Dhcp::PacketView& view);
    bool SendUp(MssgBuf* buf);

    // Answers.
    IpAddr SelectAddress(int64_t now, const Message& request);
    void SendOffer(int64_t now, const Message& request);
    void SendAck(const Message& request, IpAddr address);
    void SendNak(const Message& request);
    // A new answer buffer with the headers, op, xid, chaddr, sname, file and the cookie
    // written; null (released) when it cannot be built.
    MssgBuf* NewAnswer(const Message& request, IpAddr destination);
    IpAddr AnswerDestination(const Message& request, IpAddr yiaddr) const;
    void WriteGrantOptions(Dhcp::OptionWriter& options, const Message& request, uint8_t type);
    void WriteRequestedOptions(Dhcp::OptionWriter& options, const Message& request);
    void WriteExtensions(Dhcp::OptionWriter& options);

    // Leases and scanning.
    Dlist<OfferLease>::Node* FindLease(const uint8_t* key);
    bool AddLease(int64_t now, IpAddr address, const uint8_t* key, int origin);
    void RenewLease(int64_t now, Dlist<OfferLease>::Node* lease);
    void TerminateLease(Dlist<OfferLease>::Node* lease);
    bool StartScan(int64_t now, IpAddr address, const Message* request);
    void RecordUsedAddress(int64_t now, IpAddr address, const uint8_t* mac);
    void MoveToScanned(IpAddr address);
    void MoveToUnscanned(IpAddr address);
    static Dlist<AddrScan>::Node* FindScan(const Dlist<AddrScan>& list, IpAddr address);

    void ProcessTimeouts(int64_t now);
    void ExpireLeases(int64_t now);
    void ExpireList(int64_t now, Dlist<AddrScan>& list, const char* text);
    void FinishProbes(int64_t now);
    void StartNewProbes(int64_t now);
    void RestartTimer(int64_t now);

    Kernel::Semaphore m_lock;
    int m_state;
    ARP::Interface* m_arp;
    VLAN::Interface* m_vlans;
    uint16_t m_vlan_id;

    IpAddr m_own_address;
    IpAddr m_last_relay_target;
    IpAddr m_netmask;
    IpAddr m_dns1;
    IpAddr m_dns2;
    IpAddr m_gateway;
    string m_tftp_server_name;
    IpAddr m_option_150;
    IpAddr m_next_server;

    DHashTable<OLI, kLeaseBuckets, &OLI::Hash> m_lease_index;
    Dlist<OfferLease> m_leases;  // in order of expiry
    string m_status;

    IpRangeList m_managed;
    IpRangeList m_unscanned;
    IpRangeList m_scanned;
    IpRangeList m_extension_addresses;
    IpRangeList m_relay_ranges;

    Dlist<AddrScan> m_probing;
    Dlist<AddrScan> m_free;
    Dlist<AddrScan> m_occupied;
    Dlist<RelayAddrList> m_relay_targets;
    Dlist<dhcp_extensions> m_extensions;

    ParamValue m_values[kParamCount];
    ParamSet m_params;
    ParamSet m_counters;
};

}  // namespace Corvane
