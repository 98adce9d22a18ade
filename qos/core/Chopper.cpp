/*
 * Copies packets into transmit buffers and hands those buffers out one at a time. A caller asks
 * CanTake first, passes the packet id it yields to Process, and later drains with TakeSegment.
 * Process runs Chop on the active cache and, if bytes are left, on the other one. A successful
 * Process and every TakeSegment recompute the state, which is how the service level learns of a
 * change. An id lent by CanTake stays in use until the buffer that starts with the packet's last
 * segment is taken, or until chopping fails.
 */
#include "qos/core/Chopper.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "qos/core/PacketIdMgr.h"
#include "qos/core/QoSRandom.h"
#include "qos/core/SegmentHeader.h"
#include "qos/core/ServiceLevel.h"
#include "runtime/HexDump.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace QoS {
namespace Distributor {

namespace {

// Entries here and in kStatDefinitions stand in the order of enum Param and enum Stat, because the
// values are indexed by those enums.
const ParamDefinition kParamDefinitions[Chopper::kParamCount] = {
    {"payload_size", ParamValue::Integer(0)},
    {"time_out", ParamValue::Integer(0)},
    {"hexdump", ParamValue::Integer(0)},
};

const ParamDefinition kStatDefinitions[Chopper::kStatCount] = {
    {"num_processed", ParamValue::Integer(0)},      {"fail_process", ParamValue::Integer(0)},
    {"fail_segment_id", ParamValue::Integer(0)},    {"fail_packet_id", ParamValue::Integer(0)},
    {"fail_partial", ParamValue::Integer(0)},       {"fail_other", ParamValue::Integer(0)},
    {"drop_invalid_size", ParamValue::Integer(0)},  {"num_auto_reset", ParamValue::Integer(0)},
    {"num_mssg_return", ParamValue::Integer(0)},    {"num_full_return", ParamValue::Integer(0)},
    {"num_partial_return", ParamValue::Integer(0)}, {"num_timeout_return", ParamValue::Integer(0)},
};

constexpr const char* kCacheOwner = "ChopperCache";

string ChopperName(const ServiceLevel* level, uint16_t destination, const char* suffix)
{
    return string::Format("Chopper_SL%u_%u%s",
                          level ? static_cast<unsigned>(level->GetIndex()) : 0u,
                          static_cast<unsigned>(destination), suffix);
}

// Copies n bytes from the front of packet behind buf's data; false (nothing changed) when
// either side lacks them.
bool MoveFront(MssgBuf* buf, MssgBuf* packet, uint32_t n)
{
    if (packet->m_length < n)
        return false;
    uint8_t* to = buf->AddTrailer(n);
    if (!to)
        return false;
    if (n)
        memcpy(to, packet->Data(), n);
    packet->RemoveHeader(n);
    return true;
}

}  // namespace

// A std::set never moves its elements, so a returned pointer stays valid while later names are
// added. Equal names share one pointer, and null counts as an empty name.
const char* InternOwnerName(const char* name)
{
    static std::set<std::string>* names = new std::set<std::string>();
    return names->insert(name ? name : "").first->c_str();
}

// m_full must be declared before m_name, which takes its pointer from it. Interning is needed
// because the joined name is a temporary.
Chopper::Cache::Cache(const char* name)
    : m_full(InternOwnerName(string::Join(name, "_FullSegments").Text())), m_name(m_full.Name())
{}

Chopper::Cache::~Cache()
{
    ReleaseAll();
}

void Chopper::Cache::ReleaseAll()
{
    m_full.ReleaseAll();
    if (m_open)
        MssgBuf::Release(m_open, kCacheOwner);
    m_open = nullptr;
}

Chopper::Chopper(uint16_t destination, ServiceLevel* level, DestPacketIdMgr* ids,
                 int32_t payload_size, int32_t time_out)
    : Oneshot(ChopperName(level, destination, "").Text()),
      m_params(kParamCount, m_param_values, kParamDefinitions),
      m_stats(kStatCount, m_stat_values, kStatDefinitions), m_destination(destination),
      m_level(level), m_ids(ids), m_payload_size(payload_size), m_time_out(time_out),
      m_cache1(ChopperName(level, destination, "_Cache1").Text()),
      m_cache2(ChopperName(level, destination, "_Cache2").Text()), m_active(&m_cache1),
      m_other(&m_cache2), m_owner(InternOwnerName(GetName()))
{
    m_params.Reset();
    m_stats.Reset();
    m_param_values[kParamPayloadSize] = ParamValue::Integer(payload_size);
    m_param_values[kParamTimeOut] = ParamValue::Integer(time_out);
}

Chopper::~Chopper()
{
    // The ids are read out of the buffers, so this must come before the cache members, destroyed
    // after this body, release them. The id manager must still exist here.
    GiveBackFirstId(m_cache1.m_open);
    GiveBackFirstId(m_cache2.m_open);
}

const char* Chopper::StateName(int state)
{
    switch (state) {
    case kTimeout:
        return "TIMEOUT";
    case kFullReady:
        return "FULL_READY";
    case kPartial:
        return "PARTIAL";
    case kIdle:
        return "IDLE";
    default:
        return "INVALID";
    }
}

void Chopper::GiveBackId(int packet_id)
{
    if (packet_id > 0 && m_ids)
        m_ids->Free(packet_id);
}

void Chopper::GiveBackFirstId(const MssgBuf* buf)
{
    if (buf && buf->m_length >= 1)
        GiveBackId(Distributor::GetPacketId(buf->Data()));
}

// Another segment needs at least five free bytes, a 4-byte header and one byte of payload. With P
// = 100, an open buffer of 95 bytes is PARTIAL and one of 96 is FULL_READY. TIMEOUT is never
// computed: OnTimeout sets it, and the next successful Process or TakeSegment replaces it.
int Chopper::ComputeState() const
{
    if (m_other->HoldsSomething() || !m_active->m_full.IsEmpty())
        return kFullReady;
    if (!m_active->m_open)
        return kIdle;
    return m_payload_size - static_cast<int32_t>(m_active->m_open->m_length) > 4 ? kPartial
                                                                                 : kFullReady;
}

void Chopper::SetState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (m_level)
        m_level->OnChopperState(this);
}

bool Chopper::AllocateId(int* packet_id)
{
    int id = m_ids ? m_ids->Allocate(this) : -1;
    if (id > 0) {
        *packet_id = id;
        return true;
    }
    Count(kFailPacketId);
    return false;
}

// Chop ends a packet in an open buffer, so full buffers without one have lost their tail. The id
// is read from the oldest buffer before the cache is emptied.
void Chopper::ResetStale(Cache* cache)
{
    if (cache->m_full.IsEmpty() || cache->m_open)
        return;
    Count(kNumAutoReset);
    GiveBackFirstId(cache->m_full.Oldest());
    cache->ReleaseAll();
}

// Predicts where Process will put the packet, so its limits must match those in Chop. The id is
// allocated here, so after a true result the caller must go on to Process or the id stays lent.
bool Chopper::CanTake(MssgBuf* packet, int* packet_id)
{
    *packet_id = 0;
    if (m_busy || !packet)
        return false;
    ResetStale(m_active);
    ResetStale(m_other);
    const int64_t p = m_payload_size;
    const int64_t length = packet->m_length;
    // While the other cache is in use, the rest of a second cut packet would have nowhere to go,
    // so only a packet that fits whole is accepted. With P = 100 and 18 bytes in that open buffer,
    // the limit is 78.
    if (m_other->HoldsSomething())
        return m_other->m_open && m_other->m_open->m_length + length + 4 <= p;
    // Big means that one empty buffer cannot hold it. With P = 100, 98 bytes fit behind a 2-byte
    // header and up to 96 behind a 4-byte one, but 97 must be cut: SetHeader takes no length and
    // serves only exactly filled buffers.
    const bool big = length > p - 2 || (length != p - 2 && length > p - 4);
    if (!m_active->HoldsSomething())
        return big ? AllocateId(packet_id) : true;
    const int64_t free = p - (m_active->m_open ? m_active->m_open->m_length : 0);
    // No room for a header and a byte: Chop will skip this buffer and start in the empty other
    // cache, so the test is the one for an empty buffer.
    if (free < 5)
        return big ? AllocateId(packet_id) : true;
    if (length + 4 <= free)
        return true;
    // The open buffer takes the head and the other cache the rest, so even a small packet needs an
    // id here.
    return AllocateId(packet_id);
}

MssgBuf* Chopper::NewBuffer(const MssgBuf* packet)
{
    MssgBuf* buf = MssgBuf::Allocate(m_owner, MssgBuf::kDefaultHeadroom);
    if (!buf)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(buf->m_data + buf->m_offset);
    // Rounds the address up to a multiple of 4, for example 1002 to 1004; the extra headroom is
    // added after that. This must precede the first AddTrailer, since it moves where the data
    // starts.
    uintptr_t aligned = (start + 3) & ~static_cast<uintptr_t>(3);
    uint32_t offset = static_cast<uint32_t>(aligned - reinterpret_cast<uintptr_t>(buf->m_data)) +
                      static_cast<uint32_t>(m_extra_headroom);
    if (offset < MssgBuf::kDataSize)
        buf->m_offset = offset;
    MssgBuf::CopyAttributes(buf, packet);
    return buf;
}

// Called only where the cache was empty on entry to Chop, so emptying it drops this packet's
// segments alone. The id goes back here and must not be returned again.
bool Chopper::Fail(Cache* cache, int packet_id, enum Stat which)
{
    GiveBackId(packet_id);
    cache->ReleaseAll();
    Count(which);
    return false;
}

// Cuts as much of the packet as the cache can take. must_fit is false for the active cache, whose
// leftover bytes are passed on, and true for the other, where they are an error. On every failure
// the id has already been given back.
bool Chopper::Chop(Cache* cache, MssgBuf* packet, int packet_id, int key, int* index, bool must_fit)
{
    const int32_t p = m_payload_size;
    if (!cache->HoldsSomething()) {
        // Whole buffers behind 2-byte headers while the rest fills one.
        const uint32_t n = static_cast<uint32_t>(p - Header::kShortSize);
        while (packet->m_length >= n) {
            MssgBuf* buf = NewBuffer(packet);
            if (!buf)
                return Fail(cache, packet_id, kFailOther);
            uint8_t* at = buf->AddTrailer(Header::kShortSize);
            if (!at || *index > Header::kMaxIndex) {
                MssgBuf::Release(buf, m_owner);
                return Fail(cache, packet_id, at ? kFailSegmentId : kFailOther);
            }
            const bool last = packet->m_length == n;
            Header header(at);
            if (!header.SetHeader(packet_id, key, last, *index) || !MoveFront(buf, packet, n)) {
                MssgBuf::Release(buf, m_owner);
                return Fail(cache, packet_id, kFailOther);
            }
            ++*index;
            if (last) {
                MssgBuf::AddStatsTags(buf, packet);
                // A last segment becomes the open buffer although it is full: TakeSegment returns
                // ids for open buffers, and ResetStale would discard a cache without one.
                cache->m_open = buf;
            } else {
                cache->m_full.Append(buf);
            }
        }
        // P - 3 bytes left: one more buffer behind a 4-byte header, leaving one byte.
        if (static_cast<int64_t>(packet->m_length) > p - Header::kLongSize) {
            // With P = 100, 97 bytes left become 96 here and 1 in the open buffer.
            const uint32_t len = static_cast<uint32_t>(p - Header::kLongSize);
            MssgBuf* buf = NewBuffer(packet);
            if (!buf)
                return Fail(cache, packet_id, kFailOther);
            uint8_t* at = buf->AddTrailer(Header::kLongSize);
            Header header(at);
            if (!at || !header.SetHeaderWithLength(packet_id, key, false, *index, len) ||
                !MoveFront(buf, packet, len)) {
                MssgBuf::Release(buf, m_owner);
                return Fail(cache, packet_id,
                            at && *index > Header::kMaxIndex ? kFailSegmentId : kFailOther);
            }
            ++*index;
            cache->m_full.Append(buf);
        }
    }

    // The open buffer.
    const uint32_t remaining = packet->m_length;
    if (remaining == 0)
        return true;
    const bool had_open = cache->m_open != nullptr;
    // Signed 64-bit, because a full open buffer makes this negative: 100 - 4 - 100 = -4.
    const int64_t room =
        static_cast<int64_t>(p) - Header::kLongSize - (had_open ? cache->m_open->m_length : 0);
    if (room < 1 || (must_fit && room < remaining)) {
        if (!must_fit)
            return true;
        Count(kDropInvalidSize);
        GiveBackId(packet_id);
        if (!had_open)
            cache->ReleaseAll();
        return false;
    }
    if (!had_open) {
        cache->m_open = NewBuffer(packet);
        if (!cache->m_open) {
            Count(kFailPartial);
            GiveBackId(packet_id);
            cache->ReleaseAll();
            return false;
        }
    }
    MssgBuf* open = cache->m_open;
    const uint32_t len = room < remaining ? static_cast<uint32_t>(room) : remaining;
    uint8_t* at = open->AddTrailer(Header::kLongSize);
    Header header(at);
    if (!at ||
        !header.SetHeaderWithLength(packet_id, key, len == remaining, *index,
                                    static_cast<int>(len)) ||
        !MoveFront(open, packet, len)) {
        // Takes back the header already added, so that the earlier segments in this buffer stay
        // readable.
        if (at)
            open->m_length -= Header::kLongSize;
        Count(kFailPartial);
        GiveBackId(packet_id);
        if (!had_open)
            cache->ReleaseAll();
        return false;
    }
    ++*index;
    MssgBuf::AddStatsTags(open, packet);
    return true;
}

bool Chopper::Process(MssgBuf* packet, int packet_id)
{
    Count(kNumProcessed);
    const int key = QoS::Random();
    // Shared by both calls to Chop, so the numbering runs on. With P = 100 and 60 bytes in the
    // active open buffer, a 50-byte packet gives segment 0 with 36 bytes there and segment 1 with
    // 14 in the other cache.
    int index = 0;
    bool ok = true;
    if (packet->m_length > 0) {
        ok = Chop(m_active, packet, packet_id, key, &index, false);
        if (ok && packet->m_length > 0)
            ok = Chop(m_other, packet, packet_id, key, &index, true);
    }
    if (!ok || packet->m_length > 0) {
        Count(kFailProcess);
        return false;
    }
    SetState(ComputeState());
    // A running timer is left alone, so later small packets do not extend the wait of the first.
    if (m_state == kPartial && !IsActive() && m_time_out > 0)
        Start(static_cast<uint32_t>(m_time_out));
    return true;
}

MssgBuf* Chopper::TakeSegment()
{
    const int before = m_state;
    MssgBuf* buf = m_active->m_full.Take();
    if (!buf) {
        buf = m_active->m_open;
        m_active->m_open = nullptr;
        if (buf) {
            // An open buffer begins with a packet's last segment, and a head cut off later sits at
            // its end, so the id at the front is the one now finished.
            GiveBackFirstId(buf);
            // The active cache is empty now, so the swap brings the rest of the cut packet
            // forward.
            if (m_other->HoldsSomething()) {
                Cache* swap = m_active;
                m_active = m_other;
                m_other = swap;
            }
        }
    }
    SetState(ComputeState());
    if (!buf)
        return nullptr;
    if (m_param_values[kParamHexdump].GetWord())
        HexDumpToTrace(buf->Data(), buf->m_length);
    Count(kNumMssgReturn);
    if (before == kFullReady)
        Count(kNumFullReturn);
    else if (before == kTimeout)
        Count(kNumTimeoutReturn);
    else if (before == kPartial)
        Count(kNumPartialReturn);
    if (m_state == kPartial && m_time_out > 0)
        Start(static_cast<uint32_t>(m_time_out));
    return buf;
}

void Chopper::OnTimeout(uint32_t)
{
    SetState(kTimeout);
}

void Chopper::PrintStatus(Writable* sink)
{
    if (!sink)
        return;
    char ids[2][16];
    Cache* caches[2] = {m_active, m_other};
    for (int i = 0; i < 2; ++i) {
        // N/A covers both a missing open buffer and one that begins with an uncut packet, whose id
        // is 0.
        int id = caches[i]->m_open && caches[i]->m_open->m_length
                     ? Distributor::GetPacketId(caches[i]->m_open->Data())
                     : 0;
        if (id > 0)
            snprintf(ids[i], sizeof ids[i], "%d", id);
        else
            snprintf(ids[i], sizeof ids[i], "N/A");
    }
    char self[32];
    snprintf(self, sizeof self, "%p", static_cast<void*>(this));
    sink->Printf("\n%-10s\t0x%-8X\t%-12s\t%-6s\t%-5d\t%-6s\t%-5d", self,
                 static_cast<unsigned>(m_destination), StateName(m_state), ids[0],
                 m_active->Depth(), ids[1], m_other->Depth());
}

void Chopper::Command(Writable* sink, int argc, const char* const* argv)
{
    if (argc >= 1 && strcmp(argv[0], "params") == 0) {
        m_params.Command(sink, argc - 1, argv + 1);
    } else if (argc >= 1 && strcmp(argv[0], "stats") == 0) {
        m_stats.Command(sink, argc - 1, argv + 1);
    } else if (sink) {
        sink->Printf("Usage: params|stats");
    }
}

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
