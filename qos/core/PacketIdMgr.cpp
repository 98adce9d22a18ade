/*
 * Lends packet ids by keeping, for each destination, a table whose slot index is the id and whose
 * content is the chopper using it. PacketIdMgr finds or makes the entry of a destination in its
 * hash table, and the caller then works on that entry directly with Allocate and Free. The hash
 * table stores entries by value, so the pointer to use is the one Find returns, not the object
 * that was inserted. The console path looks entries up without creating them.
 */
#include "qos/core/PacketIdMgr.h"

#include <cstring>
#include <new>

#include "runtime/Writable.h"

namespace Corvane {
namespace QoS {
namespace Distributor {

namespace {

const char kUsage[] = "Usage: status|dest #";

// A destination typed on the console: decimal digits only, below 65536.
bool ParseDestination(const char* text, uint16_t* destination)
{
    if (!text || !*text)
        return false;
    unsigned long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        // Testing after each digit keeps value at 655359 or less, so a long run of digits cannot
        // overflow; "65536" passes as 6553 and fails on its last digit.
        if (value > 65535)
            return false;
    }
    *destination = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

DestPacketIdMgr::DestPacketIdMgr(uint16_t destination, bool with_table)
    : m_destination(destination), m_ids(nullptr), m_next(0)
{
    if (with_table)
        m_ids = new (std::nothrow) Chopper*[kIdCount]();
}

// Each copy owns its own table, since the destructor frees it. If this allocation fails the copy
// has no table, and Allocate on it returns -1.
DestPacketIdMgr::DestPacketIdMgr(const DestPacketIdMgr& other)
    : m_destination(other.m_destination), m_ids(nullptr), m_next(other.m_next)
{
    if (other.m_ids) {
        m_ids = new (std::nothrow) Chopper*[kIdCount];
        if (m_ids)
            memcpy(m_ids, other.m_ids, sizeof(Chopper*) * kIdCount);
    }
}

DestPacketIdMgr::~DestPacketIdMgr()
{
    delete[] m_ids;
}

int DestPacketIdMgr::Allocate(Chopper* chopper)
{
    if (!m_ids)
        return -1;
    uint32_t start = m_next % kIdCount;
    uint32_t i = start;
    int result = -1;
    do {
        // Slot 0 is skipped because id 0 is not lent. After Clear the first call returns 1 and
        // leaves m_next at 2; lending 127 leaves 0, from where the next search steps on to 1. With
        // no free slot the loop comes back to start and result stays -1.
        if (i != 0 && !m_ids[i]) {
            m_ids[i] = chopper;
            result = static_cast<int>(i);
        }
        i = (i + 1) % kIdCount;
    } while (result < 0 && i != start);
    m_next = i;
    return result;
}

void DestPacketIdMgr::Free(int packet_id)
{
    // The slot is emptied whoever holds it, so a caller must pass only an id it still holds.
    if (m_ids && packet_id >= 1 && packet_id < kIdCount)
        m_ids[packet_id] = nullptr;
}

void DestPacketIdMgr::Clear()
{
    if (!m_ids)
        return;
    for (int i = 0; i < kIdCount; ++i)
        m_ids[i] = nullptr;
    m_next = 0;
}

Chopper* DestPacketIdMgr::Holder(int packet_id) const
{
    return (m_ids && packet_id >= 0 && packet_id < kIdCount) ? m_ids[packet_id] : nullptr;
}

void DestPacketIdMgr::Dump(Writable* sink) const
{
    if (!sink)
        return;
    sink->Printf("\nPACKET_ID_MGR [%p]: Destination [0x%X], m_next [0x%X]",
                 static_cast<const void*>(this), m_destination, m_next);
    if (!m_ids)
        return;
    for (int i = 0; i < kIdCount; ++i)
        if (m_ids[i])
            sink->Printf("\n0x%X[PKT_ID]\t%p[REQUESTER]", i, static_cast<const void*>(m_ids[i]));
}

PacketIdMgr::PacketIdMgr() = default;

PacketIdMgr::~PacketIdMgr() = default;

DestPacketIdMgr* PacketIdMgr::Find(uint16_t destination)
{
    return m_entries.Find(DestPacketIdMgr(destination, false));
}

DestPacketIdMgr* PacketIdMgr::GetOrCreate(uint16_t destination)
{
    if (DestPacketIdMgr* entry = Find(destination))
        return entry;
    // The temporary's table is copied into the stored entry and freed with the temporary, hence
    // the second Find for the stored address.
    if (!m_entries.Insert(DestPacketIdMgr(destination)))
        return nullptr;
    return Find(destination);
}

void PacketIdMgr::Status(Writable* sink)
{
    if (!sink)
        return;
    sink->Puts("Valid PacketIDMgr [Dest, Mgr]: ");
    for (uint16_t destination = 0; destination <= 127; ++destination)
        if (DestPacketIdMgr* entry = Find(destination))
            sink->Printf("[0x%X, %p] ", destination, static_cast<const void*>(entry));
}

void PacketIdMgr::Command(Writable* sink, int argc, const char* const* argv)
{
    if (!sink)
        return;
    if (argc >= 1 && argv && argv[0] && strcmp(argv[0], "status") == 0) {
        Status(sink);
        return;
    }
    if (argc >= 2 && argv && argv[0] && strcmp(argv[0], "dest") == 0) {
        uint16_t destination = 0;
        DestPacketIdMgr* entry =
            ParseDestination(argv[1], &destination) ? Find(destination) : nullptr;
        if (!entry) {
            sink->Puts("Invalid destination\n");
        } else if (argc == 2) {
            entry->Dump(sink);
        } else if (argv[2] && strcmp(argv[2], "reset") == 0) {
            entry->Clear();
        } else {
            sink->Puts(kUsage);
        }
        return;
    }
    sink->Puts(kUsage);
}

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
