// ServiceLevelStatsMsg (type 125, version 0): per-remote, per-service-level traffic
// counters that the unit reports to the NMS in NRD datagrams. A message lists records
// (NMSRemoteSLStats, one per remote), each listing entries (NMSSLStats, one per service
// level).
//
// Wire form, big-endian: header, timestamp (seconds), context, record count (4 bytes);
// per record the DID (4 bytes) and an entry count of one byte, then per entry six words
// (service-level id, VR id, transmitted bytes and packets, rejected and dropped packets).
// Words after a count byte are not aligned.
//
// Encoding is size-bounded and takes what it codes out of the message: one call codes the
// whole records that fit below the maximum size (at most 1400 bytes) and, of the first
// record that does not fit, as many entries as fit, under that record's DID; the rest stays
// for the next call. A sender therefore encodes and sends until IsEmpty. An empty message,
// or one where not even one entry fits, does not encode.
//
// Ownership: records and entries that the caller adds stay the caller's - encoding, Clear
// and PopFront only unlink them (a record sent whole is emptied), and a caller that filled
// a message or record with objects it keeps clears it before destroying it, because the
// destructors delete whatever is still listed. Records made by decoding, and their
// entries, belong to the message: encoding and Clear delete them once they leave it.
//
// Decoding appends the records it reads item by item; a record cut short is dropped, the
// records completed before it stay, and decoding fails.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/Dlist.h"

namespace Corvane {

class Writable;

// The counters of one service level of a remote.
class NMSSLStats {
public:
    explicit NMSSLStats(uint32_t sl_id);
    virtual ~NMSSLStats();
    NMSSLStats(const NMSSLStats&) = delete;
    NMSSLStats& operator=(const NMSSLStats&) = delete;

    // Formats the six members, one "\tname = value" line each, and writes the text to the
    // sink when one is given.
    virtual void Print(Writable* sink) const;

    uint32_t GetSlId() const { return m_sl_id; }
    void SetSlId(uint32_t sl_id) { m_sl_id = sl_id; }
    uint32_t GetVrid() const { return m_vrid; }
    void SetVrid(uint32_t vrid) { m_vrid = vrid; }
    uint32_t GetTxBytes() const { return m_tx_bytes; }
    void SetTxBytes(uint32_t n) { m_tx_bytes = n; }
    uint32_t GetTxPackets() const { return m_tx_packets; }
    void SetTxPackets(uint32_t n) { m_tx_packets = n; }
    uint32_t GetRejectedPackets() const { return m_rejected_packets; }
    void SetRejectedPackets(uint32_t n) { m_rejected_packets = n; }
    uint32_t GetDroppedPackets() const { return m_dropped_packets; }
    void SetDroppedPackets(uint32_t n) { m_dropped_packets = n; }

    // The six counters.
    bool SameCounters(const NMSSLStats& other) const;

private:
    friend class ServiceLevelStatsMsg;
    // The six words in wire order.
    bool XdrProc(CXDR* xdr);

    uint32_t m_sl_id;
    uint32_t m_vrid;
    uint32_t m_tx_bytes;
    uint32_t m_tx_packets;
    uint32_t m_rejected_packets;
    uint32_t m_dropped_packets;
};

// The service-level entries of one remote.
class NMSRemoteSLStats {
public:
    explicit NMSRemoteSLStats(uint32_t did);
    // Deletes every entry still listed.
    virtual ~NMSRemoteSLStats();
    NMSRemoteSLStats(const NMSRemoteSLStats&) = delete;
    NMSRemoteSLStats& operator=(const NMSRemoteSLStats&) = delete;

    // Appends the entry; false (nothing listed) for null or when memory fails.
    virtual bool Add(NMSSLStats* entry);
    // Unlinks and returns the first entry, or null.
    virtual NMSSLStats* PopFront();
    // Unlinks every entry without deleting it.
    virtual void Clear();
    // The coded size of the DID and the entry count: 5.
    virtual uint32_t HeaderSize() const;
    // HeaderSize + 24 per entry.
    virtual uint32_t EncodedSize() const;
    virtual bool IsEmpty() const;

    uint32_t GetDid() const { return m_did; }
    const Dlist<NMSSLStats*>& Entries() const { return m_entries; }

    // The DID and every entry's counters, in order.
    bool SameContent(const NMSRemoteSLStats& other) const;

private:
    friend class ServiceLevelStatsMsg;

    uint32_t m_did;
    Dlist<NMSSLStats*> m_entries;
    bool m_decoded;  // made by decoding: it and its entries belong to the message
};

class ServiceLevelStatsMsg : public Message {
public:
    enum { kType = 125, kVersion = 0 };
    static constexpr uint32_t kMaxSize = 1400;  // largest message, and the default
    static constexpr uint32_t kDefaultContext = 0;
    static constexpr uint32_t kEntrySize = 24;

    // Context kDefaultContext.
    ServiceLevelStatsMsg();
    explicit ServiceLevelStatsMsg(uint32_t context);
    ServiceLevelStatsMsg(const void* body, uint32_t length);
    // Deletes every record still listed.
    ~ServiceLevelStatsMsg() override;
    ServiceLevelStatsMsg(const ServiceLevelStatsMsg&) = delete;
    ServiceLevelStatsMsg& operator=(const ServiceLevelStatsMsg&) = delete;

    bool XdrProc(CXDR* xdr) override;

    // True when the context differs from kDefaultContext.
    virtual bool HasContext() const;
    virtual void SetTimestamp(uint32_t seconds);
    // Appends the record; false (nothing listed) for null or when memory fails.
    virtual bool AddRemote(NMSRemoteSLStats* record);
    // Unlinks every record (deleting those made by decoding).
    virtual void Clear();
    virtual bool IsEmpty() const;
    // The smaller of limit and kMaxSize (so -1 gives kMaxSize).
    virtual void SetMaxSize(uint32_t limit);
    // The coded size of the header, timestamp and context: 12.
    virtual uint32_t HeaderSize() const;

    uint32_t GetTimestamp() const { return m_timestamp; }
    uint32_t GetContext() const { return m_context; }
    uint32_t GetMaxSize() const { return m_max_size; }
    const Dlist<NMSRemoteSLStats*>& Remotes() const { return m_remotes; }

    // Header, timestamp, context and the records' content (not the maximum size).
    bool operator==(const ServiceLevelStatsMsg& other) const;

private:
    bool EncodeRecords(CXDR* xdr);
    bool DecodeRecords(CXDR* xdr);
    // Takes a record out of the message; a decoded one is deleted.
    void Drop(Dlist<NMSRemoteSLStats*>::Node* node);

    uint32_t m_timestamp;
    uint32_t m_context;
    Dlist<NMSRemoteSLStats*> m_remotes;
    uint32_t m_max_size;
};

}  // namespace Corvane
