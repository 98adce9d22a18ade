/*
 * Carries out port and VLAN requests on the shared chip handle and keeps local copies of the
 * results. Init probes the interface, takes a chip reference and, when this object is the one that
 * loads the driver, runs Setup; Close gives the reference back. VLAN changes go to the chip first
 * and reach the sorted table m_vlans only when the chip write succeeded, so GetVlan and
 * GetNextVlan can answer from memory. Ports are numbered from 1 here and from 0 in the chip
 * handle, hence the port - 1 in the calls and cache indexes.
 */
#include "switch/layer/Switch.h"

#include <cstring>

#include "switch/layer/SwitchMii.h"

namespace Corvane {
namespace Marvell {

namespace {

// The buffer is zeroed first and at most 31 characters are copied, so the result is terminated
// even for a longer name. A null name gives an empty string.
void CopyName(char (&out)[32], const char* name)
{
    std::memset(out, 0, sizeof out);
    if (name)
        std::strncpy(out, name, sizeof out - 1);
}

// Brings the count into 0..kSwitchMaxPorts, because it later bounds loops over m_pvid and the
// letter arrays: 20 becomes 12 and -1 becomes 0.
uint16_t ClampPorts(int count)
{
    if (count < 0)
        return 0;
    return static_cast<uint16_t>(count > kSwitchMaxPorts ? kSwitchMaxPorts : count);
}

}  // namespace

// Compares the whole letter array, not only the ports in use. Entries must therefore start zeroed,
// as the member initialiser does, or leftover bytes behind the last port would make equal VLANs
// differ.
bool VLAN_DATA::operator==(const VLAN_DATA& other) const
{
    return vid == other.vid && std::memcmp(letters, other.letters, sizeof letters) == 0;
}

Switch::Switch(int portCount, const char* interface) : m_portCount(ClampPorts(portCount))
{
    CopyName(m_interface, interface);
}

Switch::Switch(const char* interface, uint16_t defaultVlan, uint16_t agingTime, int portCount,
               int chipSelector)
    : m_defaultVlan(defaultVlan), m_portCount(ClampPorts(portCount)), m_agingTime(agingTime)
{
    CopyName(m_interface, interface);
    SwSetChipType(chipSelector);
}

Switch::~Switch()
{
    ClearTable();
}

// The list holds plain pointers to entries made in InsertVlanEntry, so the entries are deleted
// before the nodes are dropped.
void Switch::ClearTable()
{
    for (auto* node = m_vlans.First(); node; node = node->Next())
        delete node->Value();
    m_vlans.Clear();
}

bool Switch::Init()
{
    if (m_initialised)
        return false;
    // Probing comes before Acquire, so a failed probe leaves no reference to give back. It also
    // stores the chip type that Load looks up.
    if (!SwitchChip::Probe(m_interface))
        return false;
    m_chip = SwitchChip::Acquire();
    // Another holder has already loaded the chip. Setup is skipped, since it would flush the VLANs
    // and addresses in use; this object's own table and PVID cache are not filled from the chip.
    if (m_chip->IsLoaded()) {
        m_initialised = 1;
        return true;
    }
    // Codes above kChipAlreadyLoaded are the load failures. Setup runs only for kChipLoaded, and
    // if it fails the reference is released just as for a failed load.
    int load = m_chip->Load(m_portCount, m_interface);
    if (load > kChipAlreadyLoaded || (load == kChipLoaded && Setup() != 0)) {
        // Nothing of this object holds the chip any more.
        SwitchChip::Release();
        m_chip = nullptr;
        return false;
    }
    m_initialised = 1;
    return true;
}

// The first failing status ends the sequence and makes Init fail. The mode for all ports is set
// before SetCpuPortMap, which gives the CPU port a mode of its own that the all-port call could
// otherwise overwrite.
int Switch::Setup()
{
    int status = m_chip->SetAllPortsMode(1);
    if (status == 0)
        status = m_chip->SetAllPortsVlanMode(3);
    if (status == 0)
        status = m_chip->SetCpuPortMap();
    if (status != 0)
        return status;
    m_chip->FlushAddrTable();
    // The VLAN flush has to come before CreateVlanAllUntagged, or it would wipe the default VLAN
    // just written.
    m_chip->FlushVlans();
    status = m_chip->SetAgingTime(m_agingTime);
    if (status == 0)
        status = m_chip->CreateVlanAllUntagged(m_defaultVlan);
    if (status != 0)
        return status;
    VLAN_DATA entry;
    entry.vid = m_defaultVlan;
    // Only the ports in use get a letter. At most 12 of the 14 places are filled, so the text
    // stays terminated by the zeros behind it.
    std::memset(entry.letters, 'U', m_portCount);
    InsertVlanEntry(entry);
    // CreateVlanAllUntagged has already written this PVID to the chip's ports; this brings the
    // cache into line.
    SetAllPvidCache(m_defaultVlan);
    if (m_chip->SetCounterMode(0) != 0)
        return -1;
    m_chip->ClearCounters();
    return 0;
}

void Switch::Close()
{
    if (m_initialised) {
        // The default VLAN must go while the reference is still held, because Release may unload
        // the driver and delete the handle.
        if (m_chip && m_chip->RemoveVlan(m_defaultVlan) == 0) {
            std::memset(m_pvid, 0, sizeof m_pvid);
            RemoveVlanEntry(m_defaultVlan);
        }
        SwitchChip::Release();
        m_initialised = 0;
        m_chip = nullptr;
        // The constructor's settings are wiped as well, so an Init after Close would start with an
        // empty interface name, VLAN 0 and aging time 0.
        std::memset(m_interface, 0, sizeof m_interface);
        m_defaultVlan = 0;
        m_agingTime = 0;
    }
    ClearTable();
}

// The null test stands before strlen, and the length test lets callers copy m_portCount letters
// without a further check. VLAN id 0 gives -1 while 4096 gives 6.
int Switch::CheckVlanArguments(uint16_t vid, const char* letters) const
{
    if (!m_chip || !letters || vid == 0 || std::strlen(letters) < m_portCount)
        return -1;
    if (vid > kMaxVlanId)
        return 6;
    return 0;
}

// Reads the PVID from the chip rather than the cache. With vid 20 and letters "UNN", port 1 is
// skipped, and port 2 is moved only if its PVID is 20. Null letters consider every port. A failure
// part way leaves earlier ports moved, with their cache entries updated one by one to match.
int Switch::MovePortsToDefault(uint16_t vid, const char* letters)
{
    for (int port = 1; port <= m_portCount; ++port) {
        if (letters && letters[port - 1] != 'N')
            continue;
        int pvid = m_chip->GetPortPvid(port - 1);
        if (pvid < 0)
            return -1;
        if (pvid != vid)
            continue;
        int status = m_chip->SetPortPvid(port - 1, m_defaultVlan);
        if (status != 0)
            return status;
        m_pvid[port - 1] = m_defaultVlan;
    }
    return 0;
}

int Switch::AddVlan(uint16_t vid, const char* letters)
{
    int status = CheckVlanArguments(vid, letters);
    if (status != 0)
        return status;
    // A result of 0 means the VLAN is already on the chip. Any other result goes on to the write,
    // whose own status decides.
    if (m_chip->FindVlan(vid, nullptr) == 0)
        return -1;
    status = m_chip->WriteVlan(vid, letters);
    if (status == 0) {
        VLAN_DATA entry;
        entry.vid = vid;
        std::memcpy(entry.letters, letters, m_portCount);
        InsertVlanEntry(entry);
    }
    return status;
}

int Switch::SetVlanMembers(uint16_t vid, const char* letters)
{
    int status = CheckVlanArguments(vid, letters);
    if (status != 0)
        return status;
    VLAN_DATA current;
    current.vid = vid;
    status = m_chip->FindVlan(vid, current.letters);
    if (status != 0)
        return status;
    // Ports about to leave the VLAN lose it as PVID first, so that none keeps a default VLAN it is
    // no longer a member of. This happens even when the chip's letters already match and the write
    // below is skipped.
    status = MovePortsToDefault(vid, letters);
    if (status != 0)
        return status;
    VLAN_DATA wanted;
    wanted.vid = vid;
    std::memcpy(wanted.letters, letters, m_portCount);
    if (wanted == current)
        return 0;
    status = m_chip->WriteVlan(vid, letters);
    if (status != 0)
        return status;
    // The old entry must be removed first, because InsertVlanEntry ignores a VLAN id that is
    // already present.
    RemoveVlanEntry(vid);
    InsertVlanEntry(wanted);
    return 0;
}

int Switch::DeleteVlan(uint16_t vid)
{
    if (!m_chip || vid == 0)
        return -1;
    int status = m_chip->FindVlan(vid, nullptr);
    if (status != 0)
        return status;
    status = MovePortsToDefault(vid, nullptr);
    if (status != 0)
        return status;
    status = m_chip->DeleteVlan(vid);
    if (status == 0)
        RemoveVlanEntry(vid);
    return status;
}

// The walk resumes by VLAN id and holds no node, so deleting the current entry does not disturb
// it. With 1, 10 and 20 in the table and default 1, it skips 1, deletes 10 and 20, and ends when
// GetNextVlan returns 7.
int Switch::DeleteAllVlans()
{
    uint16_t vid = 0;
    while (GetNextVlan(&vid, nullptr) == 0) {
        if (vid != m_defaultVlan && DeleteVlan(vid) != 0)
            return -1;
    }
    return 0;
}

int Switch::RemoveDefaultVlan()
{
    if (!m_chip)
        return -1;
    int status = m_chip->RemoveVlan(m_defaultVlan);
    if (status != 0)
        return status;
    std::memset(m_pvid, 0, sizeof m_pvid);
    RemoveVlanEntry(m_defaultVlan);
    return 0;
}

// Relies on the ascending order of the table: the first entry above *vid is the next one, and 0
// starts the walk. With 10 and 20 stored, 10 yields 20, then 20 yields 7 and leaves *vid alone.
// The letters buffer needs m_portCount + 1 bytes.
int Switch::GetNextVlan(uint16_t* vid, char* letters)
{
    if (!vid)
        return -1;
    for (auto* node = m_vlans.First(); node; node = node->Next()) {
        const VLAN_DATA* entry = node->Value();
        if (*vid == 0 || entry->vid > *vid) {
            *vid = entry->vid;
            if (letters) {
                std::memcpy(letters, entry->letters, m_portCount);
                letters[m_portCount] = '\0';
            }
            return 0;
        }
    }
    return 7;
}

int Switch::GetVlan(uint16_t vid, char* letters)
{
    const VLAN_DATA* entry = FindVlanEntry(vid);
    if (!entry)
        return 7;
    if (letters) {
        std::memcpy(letters, entry->letters, m_portCount);
        letters[m_portCount] = '\0';
    }
    return 0;
}

int Switch::GetVlanCount()
{
    return m_chip ? m_vlans.Count() : -1;
}

// Keeps the table ascending and free of duplicates; an id already present keeps its old entry.
// Inserting 15 between 10 and 20 stops at 20 and goes in before it, while an id above the rest
// goes to the tail. The table owns the copy.
void Switch::InsertVlanEntry(const VLAN_DATA& entry)
{
    auto* node = m_vlans.First();
    for (; node; node = node->Next()) {
        if (node->Value()->vid == entry.vid)
            return;
        if (node->Value()->vid > entry.vid)
            break;
    }
    VLAN_DATA* copy = new VLAN_DATA(entry);
    if (node)
        m_vlans.InsertBefore(node, copy);
    else
        m_vlans.AddTail(copy);
}

// The returned entry still belongs to the table and is valid only until it is removed or the table
// is cleared.
VLAN_DATA* Switch::FindVlanEntry(uint16_t vid)
{
    for (auto* node = m_vlans.First(); node; node = node->Next())
        if (node->Value()->vid == vid)
            return node->Value();
    return nullptr;
}

void Switch::RemoveVlanEntry(uint16_t vid)
{
    for (auto* node = m_vlans.First(); node; node = node->Next()) {
        if (node->Value()->vid == vid) {
            // The entry is freed before its node, and the loop returns at once because the node
            // may not be used to step on.
            delete node->Value();
            m_vlans.Remove(node);
            return;
        }
    }
}

// Negative ports get zeroCode too. Passing this check is what makes port - 1 a valid index into
// the caches.
int Switch::PortCheck(int port, int zeroCode, int aboveCode) const
{
    if (port == 0 || port < 0)
        return zeroCode;
    if (port > m_portCount)
        return aboveCode;
    return 0;
}

// Answers from the cache, so it needs no chip handle. The output is zeroed before the port check
// and reads 0 on a bad port.
int Switch::GetPortPvid(int port, uint16_t* vid)
{
    if (!vid)
        return -1;
    *vid = 0;
    int status = PortCheck(port, 7, 7);
    if (status == 0)
        *vid = m_pvid[port - 1];
    return status;
}

int Switch::SetPortPvid(int port, uint16_t vid)
{
    if (PortCheck(port, 6, 6) != 0 || vid == 0 || vid > kMaxVlanId || !m_chip)
        return 6;
    char letters[kVlanLetters + 1] = {};
    // The port must already be a member of the VLAN on the chip, tagged or untagged; an unknown
    // VLAN and letter 'N' both give 6.
    if (m_chip->FindVlan(vid, letters) != 0 || letters[port - 1] == 'N')
        return 6;
    int status = m_chip->SetPortPvid(port - 1, vid);
    if (status == 0)
        m_pvid[port - 1] = vid;
    return status;
}

int Switch::SetPortForwardMap(int port, uint16_t map)
{
    // A port may not forward to itself: for port 3 the map 0x4 is refused, while 0x3 passes.
    if (PortCheck(port, -1, -1) != 0 || !m_chip || (map >> (port - 1) & 1))
        return -1;
    if (m_chip->SetPortMap(port - 1, map) == -1)
        return -1;
    m_fwmap[port - 1] = map & 0xFF;
    return 0;
}

int Switch::GetPortForwardMap(int port, uint16_t* map)
{
    if (!map)
        return -1;
    *map = 0;
    int status = PortCheck(port, -1, -1);
    if (status == 0)
        *map = m_fwmap[port - 1] & 0xFF;
    return status;
}

// Returns from the calling method itself: port 0 or below gives -1, a port past the last gives 7,
// and a missing handle gives -1. The port is judged before the handle, so a high port gives 7 even
// without a chip.
#define SW_PORT_OR_RETURN(port)                                                                    \
    do {                                                                                           \
        int check = PortCheck(port, -1, 7);                                                        \
        if (check != 0)                                                                            \
            return check;                                                                          \
        if (!m_chip)                                                                               \
            return -1;                                                                             \
    } while (0)

int Switch::SetPortVlanMode(int port, uint32_t mode)
{
    SW_PORT_OR_RETURN(port);
    return m_chip->SetPortVlanMode(port - 1, mode);
}

namespace {

// A chip getter's value into *out (0 first); its negative result as the code.
int Getter(int value, int* out)
{
    if (!out)
        return -1;
    *out = 0;
    if (value < 0)
        return value;
    *out = value;
    return 0;
}

}  // namespace

int Switch::GetPortAutoNeg(int port, int* on)
{
    // Cleared before the macro, which can return before Getter gets to do it. The speed and duplex
    // getters follow the same pattern.
    if (on)
        *on = 0;
    SW_PORT_OR_RETURN(port);
    return Getter(m_chip->GetPortAutoNeg(port - 1), on);
}

int Switch::SetPortAutoNeg(int port, int on)
{
    SW_PORT_OR_RETURN(port);
    return m_chip->SetPortAutoNeg(port - 1, static_cast<uint32_t>(on));
}

int Switch::GetPortSpeed(int port, int* is100)
{
    if (is100)
        *is100 = 0;
    SW_PORT_OR_RETURN(port);
    return Getter(m_chip->GetPortSpeed(port - 1), is100);
}

int Switch::SetPortSpeed(int port, int is100)
{
    SW_PORT_OR_RETURN(port);
    return m_chip->SetPortSpeed(port - 1, static_cast<uint32_t>(is100));
}

int Switch::GetPortDuplex(int port, int* full)
{
    if (full)
        *full = 0;
    SW_PORT_OR_RETURN(port);
    return Getter(m_chip->GetPortDuplex(port - 1), full);
}

int Switch::SetPortDuplex(int port, int full)
{
    SW_PORT_OR_RETURN(port);
    return m_chip->SetPortDuplex(port - 1, static_cast<uint32_t>(full));
}

int Switch::SetPortPowerDown(int port, int down)
{
    SW_PORT_OR_RETURN(port);
    return m_chip->SetPortPowerDown(port - 1, static_cast<uint32_t>(down));
}

// Touches the cache only; the chip's PVIDs must be written separately.
void Switch::SetAllPvidCache(uint16_t vid)
{
    for (int i = 0; i < m_portCount; ++i)
        m_pvid[i] = vid;
}

// Takes an index from 0, unlike the port methods, and gives 0 outside the array.
uint16_t Switch::PvidCache(int index) const
{
    return index >= 0 && index < kSwitchMaxPorts ? m_pvid[index] : 0;
}

uint16_t Switch::ForwardMapCache(int index) const
{
    return index >= 0 && index < kSwitchMaxPorts ? m_fwmap[index] : 0;
}

int Switch::GetAddrEntryCount()
{
    return m_chip ? m_chip->GetAddrTableDynamicCount() : -1;
}

// The mac buffer is both cursor and result: six zero bytes start the walk, and passing back the
// address received continues it. It stays unchanged when the walk ends or fails.
int Switch::GetAddrEntry(uint8_t* mac, char* letters)
{
    if (!m_chip || !mac)
        return -1;
    AddrEntry entry{};
    std::memcpy(entry.mac, mac, 6);
    static const uint8_t kZero[6] = {};
    int status = std::memcmp(mac, kZero, 6) == 0 ? m_chip->GetAddrTableFirst(&entry)
                                                 : m_chip->GetAddrTableNext(&entry);
    if (status != 0)
        return status;
    std::memcpy(mac, entry.mac, 6);
    if (letters) {
        // Bit i of the port vector belongs to port i + 1: with four ports, 0x5 gives "PDPD".
        for (int i = 0; i < m_portCount; ++i)
            letters[i] = (entry.portVec >> i & 1) ? 'P' : 'D';
        letters[m_portCount] = '\0';
    }
    return 0;
}

int Switch::SetCounterMode(uint32_t mode)
{
    return m_chip ? m_chip->SetCounterMode(mode) : -1;
}

int Switch::GetPortFrameCounters(int port, uint64_t* rx, uint64_t* tx)
{
    SW_PORT_OR_RETURN(port);
    PortCounters c{};
    int status = m_chip->GetPortFrameCounters(port - 1, &c);
    if (status == 0) {
        // The cast must come before the shift, since shifting a 32-bit value by 32 is undefined.
        // High word 1 and low word 5 give 4294967301. Outputs are written only on success, and
        // either may be null.
        if (rx)
            *rx = static_cast<uint64_t>(c.high[0]) << 32 | c.low[0];
        if (tx)
            *tx = static_cast<uint64_t>(c.high[1]) << 32 | c.low[1];
    }
    return status;
}

int Switch::GetPortErrorCounters(int port, uint32_t* a, uint32_t* b)
{
    SW_PORT_OR_RETURN(port);
    PortCounters c{};
    int status = m_chip->GetPortErrorCounters(port - 1, &c);
    // Only the low words are used, as the chip handle reads no high word for error counters.
    if (status == 0) {
        if (a)
            *a = c.low[0];
        if (b)
            *b = c.low[1];
    }
    return status;
}

#undef SW_PORT_OR_RETURN

}  // namespace Marvell
}  // namespace Corvane
