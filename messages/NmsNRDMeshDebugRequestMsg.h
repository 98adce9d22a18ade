// Mesh debugging of a peer remote, version 0 each:
// - NmsNRDMeshDebugRequestMsg (type 119): the NMS starts or stops debugging the peer at
//   (VLAN, IPv4 address) for a requester;
// - NmsNRDMeshDebugRspMsg (type 120): the unit's answer with a status (MeshDebugStatus);
// - NmsNRDMeshDebugStatsMsg (type 121): the burst counters of a debugged peer since the
//   last report, which the unit sends in NRD datagrams while the peer is debugged.
// Plain scalar messages: copying copies the header and every field. Decode reports
// whether every field was read; the fields read before a failure keep their new values.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class NmsNRDMeshDebugRequestMsg : public Message {
public:
    enum { kType = 119, kVersion = 0 };
    static constexpr uint16_t kDefaultVlan = 1;

    NmsNRDMeshDebugRequestMsg();
    NmsNRDMeshDebugRequestMsg(int32_t did, int32_t requester, uint32_t peer_ip, uint16_t peer_vlan,
                              bool enable);
    NmsNRDMeshDebugRequestMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDid() const { return m_did; }
    int32_t GetRequester() const { return m_requester; }
    uint32_t GetPeerIp() const { return m_peer_ip; }  // host order
    uint16_t GetPeerVlan() const { return m_peer_vlan; }
    bool IsEnable() const { return m_enable; }

    bool operator==(const NmsNRDMeshDebugRequestMsg& other) const;

private:
    int32_t m_did;
    int32_t m_requester;
    uint32_t m_peer_ip;
    uint16_t m_peer_vlan;
    bool m_enable;
};

// Result codes of a mesh debug request.
enum MeshDebugStatus : uint32_t {
    kMeshDebugDone = 0,
    kMeshDebugNotSupported = 1,    // the operating mode has no mesh debugging
    kMeshDebugNotReady = 2,        // the stack is not ready for it
    kMeshDebugTooManyPeers = 3,    // two peers are already being debugged
    kMeshDebugNoArpEntry = 4,      // no mesh ARP entry for the peer's VLAN and address
    kMeshDebugOtherRequester = 5,  // the peer is debugged for another requester
    kMeshDebugInternalError = 6,   // no ARP table, no memory, or no stack manager
};

class NmsNRDMeshDebugRspMsg : public Message {
public:
    enum { kType = 120, kVersion = 0 };

    NmsNRDMeshDebugRspMsg();
    NmsNRDMeshDebugRspMsg(int32_t did, int32_t requester, bool enabled, uint32_t status);
    NmsNRDMeshDebugRspMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDid() const { return m_did; }
    void SetDid(int32_t did) { m_did = did; }
    int32_t GetRequester() const { return m_requester; }
    void SetRequester(int32_t requester) { m_requester = requester; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    uint32_t GetStatus() const { return m_status; }
    void SetStatus(uint32_t status) { m_status = status; }

    bool operator==(const NmsNRDMeshDebugRspMsg& other) const;

private:
    int32_t m_did;
    int32_t m_requester;
    bool m_enabled;
    uint32_t m_status;
};

class NmsNRDMeshDebugStatsMsg : public Message {
public:
    enum { kType = 121, kVersion = 0 };

    NmsNRDMeshDebugStatsMsg();
    NmsNRDMeshDebugStatsMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDid() const { return m_did; }
    void SetDid(int32_t did) { m_did = did; }
    int32_t GetRequester() const { return m_requester; }
    void SetRequester(int32_t requester) { m_requester = requester; }
    uint32_t GetTick() const { return m_tick; }
    void SetTick(uint32_t tick) { m_tick = tick; }
    uint32_t GetTxAttempts() const { return m_tx_attempts; }
    void SetTxAttempts(uint32_t n) { m_tx_attempts = n; }
    uint32_t GetTxBursts() const { return m_tx_bursts; }
    void SetTxBursts(uint32_t n) { m_tx_bursts = n; }
    uint32_t GetRxBursts() const { return m_rx_bursts; }
    void SetRxBursts(uint32_t n) { m_rx_bursts = n; }
    uint32_t GetRxDropped() const { return m_rx_dropped; }
    void SetRxDropped(uint32_t n) { m_rx_dropped = n; }
    uint16_t GetReserved() const { return m_reserved; }

    bool operator==(const NmsNRDMeshDebugStatsMsg& other) const;

private:
    int32_t m_did;
    int32_t m_requester;
    uint32_t m_tick;
    uint32_t m_tx_attempts;
    uint32_t m_tx_bursts;
    uint32_t m_rx_bursts;
    uint32_t m_rx_dropped;
    uint16_t m_reserved;
};
