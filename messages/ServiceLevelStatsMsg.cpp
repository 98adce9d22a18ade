#include "messages/ServiceLevelStatsMsg.h"

#include <new>

#include "runtime/String.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const uint32_t kRecordHeaderSize = 5;

}  // namespace

NMSSLStats::NMSSLStats(uint32_t sl_id)
    : m_sl_id(sl_id), m_vrid(0), m_tx_bytes(0), m_tx_packets(0), m_rejected_packets(0),
      m_dropped_packets(0)
{}

NMSSLStats::~NMSSLStats() {}

void NMSSLStats::Print(Writable* sink) const
{
    string text = string::Format(
        "\tm_sl_id            = %u\n\tm_vrid             = %u\n\tm_tx_bytes         = %u\n"
        "\tm_tx_packets       = %u\n\tm_rejected_packets = %u\n\tm_dropped_packets  = %u\n",
        m_sl_id, m_vrid, m_tx_bytes, m_tx_packets, m_rejected_packets, m_dropped_packets);
    if (sink)
        sink->Puts(text.Text());
}

bool NMSSLStats::SameCounters(const NMSSLStats& other) const
{
    return m_sl_id == other.m_sl_id && m_vrid == other.m_vrid && m_tx_bytes == other.m_tx_bytes &&
           m_tx_packets == other.m_tx_packets && m_rejected_packets == other.m_rejected_packets &&
           m_dropped_packets == other.m_dropped_packets;
}

bool NMSSLStats::XdrProc(CXDR* xdr)
{
    return xdr->XdrUInt(&m_sl_id) && xdr->XdrUInt(&m_vrid) && xdr->XdrUInt(&m_tx_bytes) &&
           xdr->XdrUInt(&m_tx_packets) && xdr->XdrUInt(&m_rejected_packets) &&
           xdr->XdrUInt(&m_dropped_packets);
}

NMSRemoteSLStats::NMSRemoteSLStats(uint32_t did) : m_did(did), m_decoded(false) {}

NMSRemoteSLStats::~NMSRemoteSLStats()
{
    while (NMSSLStats* entry = PopFront())
        delete entry;
}

bool NMSRemoteSLStats::Add(NMSSLStats* entry)
{
    return entry && m_entries.AddTail(entry);
}

NMSSLStats* NMSRemoteSLStats::PopFront()
{
    Dlist<NMSSLStats*>::Node* node = m_entries.First();
    if (!node)
        return nullptr;
    NMSSLStats* entry = node->Value();
    m_entries.Remove(node);
    return entry;
}

void NMSRemoteSLStats::Clear()
{
    m_entries.Clear();
}

uint32_t NMSRemoteSLStats::HeaderSize() const
{
    return kRecordHeaderSize;
}

uint32_t NMSRemoteSLStats::EncodedSize() const
{
    return HeaderSize() +
           static_cast<uint32_t>(m_entries.Count()) * ServiceLevelStatsMsg::kEntrySize;
}

bool NMSRemoteSLStats::IsEmpty() const
{
    return m_entries.IsEmpty();
}

bool NMSRemoteSLStats::SameContent(const NMSRemoteSLStats& other) const
{
    if (m_did != other.m_did || m_entries.Count() != other.m_entries.Count())
        return false;
    const Dlist<NMSSLStats*>::Node* b = other.m_entries.First();
    for (const NMSSLStats* a : m_entries) {
        if (!a->SameCounters(*b->Value()))
            return false;
        b = other.m_entries.Next(b);
    }
    return true;
}

ServiceLevelStatsMsg::ServiceLevelStatsMsg() : ServiceLevelStatsMsg(kDefaultContext) {}

ServiceLevelStatsMsg::ServiceLevelStatsMsg(uint32_t context)
    : Message(kType, kVersion), m_timestamp(0), m_context(context), m_max_size(kMaxSize)
{}

ServiceLevelStatsMsg::ServiceLevelStatsMsg(const void* body, uint32_t length)
    : ServiceLevelStatsMsg()
{
    Decode(body, length);
}

ServiceLevelStatsMsg::~ServiceLevelStatsMsg()
{
    while (Dlist<NMSRemoteSLStats*>::Node* node = m_remotes.First()) {
        NMSRemoteSLStats* record = node->Value();
        m_remotes.Remove(node);
        delete record;
    }
}

bool ServiceLevelStatsMsg::HasContext() const
{
    return m_context != kDefaultContext;
}

void ServiceLevelStatsMsg::SetTimestamp(uint32_t seconds)
{
    m_timestamp = seconds;
}

bool ServiceLevelStatsMsg::AddRemote(NMSRemoteSLStats* record)
{
    return record && m_remotes.AddTail(record);
}

void ServiceLevelStatsMsg::Drop(Dlist<NMSRemoteSLStats*>::Node* node)
{
    NMSRemoteSLStats* record = node->Value();
    m_remotes.Remove(node);
    if (record->m_decoded)
        delete record;
}

void ServiceLevelStatsMsg::Clear()
{
    while (Dlist<NMSRemoteSLStats*>::Node* node = m_remotes.First())
        Drop(node);
}

bool ServiceLevelStatsMsg::IsEmpty() const
{
    return m_remotes.IsEmpty();
}

void ServiceLevelStatsMsg::SetMaxSize(uint32_t limit)
{
    m_max_size = limit < kMaxSize ? limit : kMaxSize;
}

uint32_t ServiceLevelStatsMsg::HeaderSize() const
{
    return 12;
}

bool ServiceLevelStatsMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_timestamp) || !xdr->XdrUInt(&m_context))
        return false;
    return xdr->IsDecoding() ? DecodeRecords(xdr) : EncodeRecords(xdr);
}

bool ServiceLevelStatsMsg::EncodeRecords(CXDR* xdr)
{
    // What fits: the first `whole` records, then `part` entries of the record after them.
    uint64_t size = static_cast<uint64_t>(xdr->GetPosition()) + 4;
    uint32_t whole = 0;
    Dlist<NMSRemoteSLStats*>::Node* node = m_remotes.First();
    for (; node && size + node->Value()->EncodedSize() < m_max_size; node = m_remotes.Next(node)) {
        size += node->Value()->EncodedSize();
        ++whole;
    }
    NMSRemoteSLStats* split = node ? node->Value() : nullptr;
    uint32_t part = 0;
    if (split) {
        size += kRecordHeaderSize;
        uint32_t available = static_cast<uint32_t>(split->m_entries.Count());
        while (part < available && size + kEntrySize < m_max_size) {
            size += kEntrySize;
            ++part;
        }
    }
    if (whole == 0 && part == 0)
        return false;

    // Code them.
    uint32_t records = whole + (part > 0 ? 1 : 0);
    bool ok = xdr->XdrUInt(&records);
    node = m_remotes.First();
    for (uint32_t i = 0; i < records && ok; ++i, node = m_remotes.Next(node)) {
        NMSRemoteSLStats* record = node->Value();
        uint32_t entries = i < whole ? static_cast<uint32_t>(record->m_entries.Count()) : part;
        ok = xdr->XdrUInt(&record->m_did) && xdr->XdrPacked8(&entries);
        Dlist<NMSSLStats*>::Node* at = record->m_entries.First();
        for (uint32_t j = 0; j < entries && ok; ++j, at = record->m_entries.Next(at))
            ok = at->Value()->XdrProc(xdr);
    }

    // Take what was coded (or tried) out of the message, whatever the outcome.
    for (uint32_t i = 0; i < whole; ++i) {
        node = m_remotes.First();
        if (!node->Value()->m_decoded)
            node->Value()->Clear();
        Drop(node);
    }
    for (uint32_t j = 0; j < part; ++j) {
        NMSSLStats* entry = split->PopFront();
        if (split->m_decoded)
            delete entry;
    }
    return ok;
}

bool ServiceLevelStatsMsg::DecodeRecords(CXDR* xdr)
{
    uint32_t records;
    if (!xdr->XdrUInt(&records))
        return false;
    for (uint32_t i = 0; i < records; ++i) {
        uint32_t did;
        uint32_t entries;
        if (!xdr->XdrUInt(&did) || !xdr->XdrPacked8(&entries))
            return false;
        NMSRemoteSLStats* record = new (std::nothrow) NMSRemoteSLStats(did);
        if (!record)
            return false;
        record->m_decoded = true;
        for (uint32_t j = 0; j < entries; ++j) {
            uint32_t sl_id;
            NMSSLStats* entry = nullptr;
            bool ok = xdr->XdrUInt(&sl_id) && (entry = new (std::nothrow) NMSSLStats(sl_id)) &&
                      xdr->XdrUInt(&entry->m_vrid) && xdr->XdrUInt(&entry->m_tx_bytes) &&
                      xdr->XdrUInt(&entry->m_tx_packets) &&
                      xdr->XdrUInt(&entry->m_rejected_packets) &&
                      xdr->XdrUInt(&entry->m_dropped_packets) && record->Add(entry);
            if (!ok) {
                delete entry;
                delete record;
                return false;
            }
        }
        if (!AddRemote(record)) {
            delete record;
            return false;
        }
    }
    return true;
}

bool ServiceLevelStatsMsg::operator==(const ServiceLevelStatsMsg& other) const
{
    if (!Message::operator==(other) || m_timestamp != other.m_timestamp ||
        m_context != other.m_context || m_remotes.Count() != other.m_remotes.Count())
        return false;
    const Dlist<NMSRemoteSLStats*>::Node* b = other.m_remotes.First();
    for (const NMSRemoteSLStats* a : m_remotes) {
        if (!a->SameContent(*b->Value()))
            return false;
        b = other.m_remotes.Next(b);
    }
    return true;
}

}  // namespace Corvane
