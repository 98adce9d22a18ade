#include "messages/MssgBuf.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <syslog.h>
#include <vector>

#include "config/GlobalParams.h"
#include "runtime/ByteOrder.h"
#include "runtime/Dlist.h"
#include "runtime/Mem.h"
#include "runtime/Print.h"
#include "runtime/Semaphore.h"
#include "runtime/Syslog.h"
#include "runtime/Writable.h"

namespace Corvane {

// Blocks are raw memory turned into buffers without touching the data areas.
static_assert(std::is_trivially_default_constructible<MssgBuf>::value,
              "a block of buffers must be cheap to make");

namespace {

const int kSyslogError = LOG_DAEMON | LOG_ERR;
const char* const kProgramName = "sorvik";

const char* OrNull(const char* text)
{
    return text ? text : "(null)";
}

// The pool's state. It is made on first use and never destroyed, so that buffers may be
// taken and given back from static constructors and destructors in any order; the blocks
// stay reachable through it until the process ends.
struct Pool {
    MssgQueue free_list{"MssgBuf::s_mssg_sll"};
    Kernel::Semaphore lock{"s_mssg_sll_semaphore"};  // free list and tracking list
    uint32_t total = 0;                              // buffers ever made
    // The blocks in the order made; their first handles ascend.
    MssgBuf::grow_remember_block* blocks = nullptr;
    uint32_t block_count = 0;
    uint32_t block_capacity = 0;
    bool tracking = false;
    Dlist<MssgBuf*> tracked;  // buffers allocated while tracking is on
};

Pool* s_pool;

Pool& ThePool()
{
    if (__builtin_expect(s_pool == nullptr, 0))
        s_pool = new Pool;
    return *s_pool;
}

// The GLOBAL parameter max_mssg_bufs (300000 unless the options change it).
long PoolLimit()
{
    const ParamSet* global = GetGlobalParams().FindSet("GLOBAL");
    return global ? global->GetInteger("max_mssg_bufs") : 300000;
}

// Records a new block; false when the record cannot be stored.
bool RememberBlock(Pool& pool, MssgBuf* first, uint32_t count)
{
    if (pool.block_count == pool.block_capacity) {
        uint32_t capacity = pool.block_capacity ? pool.block_capacity * 2 : 16;
        void* blocks = MemRealloc(pool.blocks, capacity * sizeof(MssgBuf::grow_remember_block));
        if (!blocks)
            return false;
        pool.blocks = static_cast<MssgBuf::grow_remember_block*>(blocks);
        pool.block_capacity = capacity;
    }
    pool.blocks[pool.block_count++] = {count, first, pool.total};
    return true;
}

void Lock(Pool& pool)
{
    pool.lock.Lock(-1);
}

void Unlock(Pool& pool)
{
    pool.lock.Unlock();
}

}  // namespace

bool MssgBuf::grow(uint32_t count)
{
    Pool& pool = ThePool();
    const uint32_t total = pool.total;
    if (static_cast<long long>(total) > PoolLimit()) {
        SyslogPrintf(kSyslogError, "exiting because of high message buffer usage\n");
        exit(-1);
    }
    if (total / 10000 < (total + count) / 10000) {
        SyslogPrintf(kSyslogError, "%s MssgBufs climbing to %u from %u\n", kProgramName,
                     total + count, total);
        SysloggerWritable log;
        ReportUsage(log);
    }

    if (count == 0)
        return true;
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(MssgBuf);
    MssgBuf* block =
        bytes <= SIZE_MAX ? static_cast<MssgBuf*>(MemMalloc(static_cast<size_t>(bytes))) : nullptr;
    if (!block || !RememberBlock(pool, block, count)) {
        MemFree(block);
        SyslogPrintf(kSyslogError, "MssgBuf::grow Failed to grow- Out of Memory\n");
        return false;
    }

    for (uint32_t i = 0; i < count; ++i) {
        MssgBuf* buf = new (&block[i]) MssgBuf;
        buf->m_prev = nullptr;
        buf->m_next = nullptr;
        buf->m_queue = nullptr;
        buf->m_allocated_by = nullptr;
        buf->m_released_by = nullptr;
        buf->m_pool_index = total + i;
        buf->m_in_pool = 1;
        buf->m_tracked = nullptr;
        buf->m_next_hop = 0;
    }
    pool.total = total + count;

    // In block order to the front of the free list, so the block is handed out in order.
    Lock(pool);
    for (uint32_t i = 0; i < count; ++i)
        pool.free_list.Append(&block[i]);
    Unlock(pool);
    return true;
}

MssgBuf* MssgBuf::Allocate(const char* owner, uint32_t headroom)
{
    Pool& pool = ThePool();
    if (!owner) {
        SyslogPrintf(kSyslogError, "MssgBuf::Allocate: NULL cannot request message BUFS!\n");
        return nullptr;
    }

    MssgBuf* buf;
    for (;;) {
        Lock(pool);
        buf = pool.free_list.Take();  // the back: the buffer free the longest
        Unlock(pool);
        if (buf)
            break;
        if (!grow(kGrowStep))
            return nullptr;
    }

    if (buf->m_in_pool == 0)
        SyslogPrintf(kSyslogError, "Allocating buffer already owned by %s to %s\n",
                     OrNull(buf->m_allocated_by), owner);

    buf->m_in_pool = 0;
    buf->m_allocated_by = owner;
    buf->m_released_by = nullptr;
    buf->m_length = 0;
    buf->m_offset = headroom;
    buf->m_flags = 0;
    buf->m_key = 0;
    buf->m_vlan = 1;
    buf->m_sub_key = 0;
    buf->m_vrid = 0;
    memset(buf->m_next_hop_mac, 0, sizeof buf->m_next_hop_mac);
    buf->m_dist_key = 0;
    buf->m_carrier_id = 0;
    buf->m_ll_ns = 0;
    buf->m_mesh_peer = 0;
    buf->m_next_hop = 0;
    buf->m_next_hop_ref = nullptr;
    memset(buf->m_stats, 0, sizeof buf->m_stats);

    if (pool.tracking) {
        Lock(pool);
        buf->m_tracked = pool.tracked.AddTail(buf);
        Unlock(pool);
    }
    return buf;
}

void MssgBuf::Release(MssgBuf* buf, const char* owner)
{
    if (!buf) {
        PrintLevel(0, "MssgBuf pointer from %s is zero.\n", OrNull(owner));
        return;
    }
    if (buf->m_in_pool) {
        SyslogPrintf(kSyslogError, "%s Doubly released buffer alloc'd by %s and released by %s\n",
                     OrNull(owner), OrNull(buf->m_allocated_by), OrNull(buf->m_released_by));
        return;
    }
    // A buffer given back while still queued would tie the free list into that queue.
    if (buf->m_queue)
        buf->m_queue->Remove(buf);

    Pool& pool = ThePool();
    buf->m_in_pool = 1;
    buf->m_released_by = owner;
    Lock(pool);
    pool.free_list.Append(buf);
    // The buffer knows its tracking entry, so a release never searches the list.
    if (buf->m_tracked) {
        pool.tracked.Remove(buf->m_tracked);
        buf->m_tracked = nullptr;
    }
    Unlock(pool);
}

uint32_t MssgBuf::FreeCount()
{
    Pool& pool = ThePool();
    Lock(pool);
    uint32_t count = pool.free_list.Count();
    Unlock(pool);
    return count;
}

uint32_t MssgBuf::TotalCount()
{
    return ThePool().total;
}

void MssgBuf::SetDebug(bool on)
{
    Pool& pool = ThePool();
    Lock(pool);
    pool.tracking = on;
    for (MssgBuf* buf : pool.tracked)
        buf->m_tracked = nullptr;
    pool.tracked.Clear();
    Unlock(pool);
}

bool MssgBuf::IsDebugOn()
{
    return ThePool().tracking;
}

void MssgBuf::DebugList(Writable& out)
{
    Pool& pool = ThePool();
    if (!pool.tracking) {
        out.Printf("MssgBuf debug has not been turned on\r\n");
        return;
    }
    // Copied under the lock, written without it.
    std::vector<const MssgBuf*> tracked;
    Lock(pool);
    tracked.reserve(static_cast<size_t>(pool.tracked.Count()));
    for (const MssgBuf* buf : pool.tracked)
        tracked.push_back(buf);
    Unlock(pool);
    for (const MssgBuf* buf : tracked)
        out.Printf("MssgBuf<%" PRIuPTR "> allocated by <%s>\n", reinterpret_cast<uintptr_t>(buf),
                   OrNull(buf->m_allocated_by));
}

void MssgBuf::ReportUsage(Writable& out)
{
    Pool& pool = ThePool();
    std::map<std::string, int> counts;
    char key[160];
    for (uint32_t b = 0; b < pool.block_count; ++b) {
        const grow_remember_block& block = pool.blocks[b];
        for (uint32_t i = 0; i < block.m_count; ++i) {
            const MssgBuf& buf = block.m_first[i];
            if (buf.m_in_pool)
                continue;
            snprintf(key, sizeof key, "%-38s %-30s ",
                     buf.m_allocated_by ? buf.m_allocated_by : "<NULL ALLOCATOR>",
                     buf.m_queue ? buf.m_queue->Name() : "<no queue>");
            ++counts[key];
        }
    }
    for (const auto& entry : counts)
        out.Printf("%s %d\n", entry.first.c_str(), entry.second);
}

MssgBuf* MssgBuf::FromHandle(uint32_t handle)
{
    Pool& pool = ThePool();
    if (handle >= pool.total)
        return nullptr;
    // The first block holds the start-up buffers, nearly always the one asked for.
    uint32_t lo = 0, hi = pool.block_count;
    if (handle >= pool.blocks[0].m_count) {
        lo = 1;
        while (hi - lo > 1) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (pool.blocks[mid].m_first_index <= handle)
                lo = mid;
            else
                hi = mid;
        }
    }
    const grow_remember_block& block = pool.blocks[lo];
    MssgBuf* buf = &block.m_first[handle - block.m_first_index];
    return buf->m_in_pool ? nullptr : buf;
}

MssgBuf* MssgBuf::Clone(const char* owner) const
{
    if (!owner) {
        SyslogPrintf(kSyslogError, "MssgBuf::Clone: NULL cannot request message BUFS!\n");
        return nullptr;
    }
    MssgBuf* copy = Allocate(owner, kDefaultHeadroom);
    if (!copy)
        return nullptr;
    CopyAttributes(copy, this);
    memcpy(copy->m_stats, m_stats, sizeof m_stats);
    copy->m_length = m_length;
    copy->m_offset = m_offset;
    if (m_offset < kDataSize)
        memcpy(copy->m_data + m_offset, m_data + m_offset,
               m_length < kDataSize - m_offset ? m_length : kDataSize - m_offset);
    return copy;
}

void MssgBuf::CopyAttributes(MssgBuf* dst, const MssgBuf* src)
{
    dst->m_flags = src->m_flags;
    dst->m_vlan = src->m_vlan;
    dst->m_key = src->m_key;
    dst->m_sub_key = src->m_sub_key;
    dst->m_vrid = src->m_vrid;
    memcpy(dst->m_next_hop_mac, src->m_next_hop_mac, sizeof dst->m_next_hop_mac);
    dst->m_dist_key = src->m_dist_key;
    dst->m_carrier_id = src->m_carrier_id;
    dst->m_next_hop = src->m_next_hop;
    // A reference into the source would outlive the source's release.
    dst->m_next_hop_ref = src->m_next_hop_ref == &src->m_next_hop
                              ? static_cast<void*>(&dst->m_next_hop)
                              : src->m_next_hop_ref;
    dst->m_mesh_peer = src->m_mesh_peer;
}

void MssgBuf::AddStatsTags(MssgBuf* dst, const MssgBuf* src)
{
    for (int i = 0; i < kStatsWords; ++i)
        dst->m_stats[i] += src->m_stats[i];
}

bool MssgBuf::AppendFrom(MssgBuf* src, uint32_t n)
{
    if (src->m_length < n || static_cast<uint64_t>(m_offset) + m_length + n > kDataSize - 1)
        return false;
    memmove(m_data + m_offset + m_length, src->m_data + src->m_offset, n);
    m_length += n;
    src->m_offset += n;
    src->m_length -= n;
    return true;
}

void MssgBuf::SetDataOffset(uint32_t offset)
{
    if (offset >= m_offset)
        return;
    memmove(m_data + offset, m_data + m_offset, m_length);
    m_offset = offset;
}

bool MssgBuf::CheckIpTotalLength(const uint8_t* ip) const
{
    if (!ip)
        return false;
    const uint16_t total = LoadBe16(ip + 2);
    // A buffer shorter than its link prefix holds no IP header at all; without this the
    // 16-bit difference below would wrap to a huge length and accept any header.
    const uint32_t ip_length = m_length >= kLinkPrefix ? m_length - kLinkPrefix : 0;
    if (total > static_cast<uint16_t>(ip_length)) {
        PrintLevel(0,
                   "ip_header total length large than packet length, the  total length is: %d, the "
                   "ip length is: %d\n",
                   total, static_cast<int>(ip_length));
        return false;
    }
    return true;
}

void MssgQueue::ReleaseAll()
{
    const char* owner = Name();
    while (MssgBuf* buf = Take())
        MssgBuf::Release(buf, owner);
}

void MssgQueue::DetachAll()
{
    while (Take()) {
    }
}

}  // namespace Corvane
