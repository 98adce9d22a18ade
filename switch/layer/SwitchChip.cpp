/*
 * Wraps the switch driver in one shared, reference-counted handle and reduces driver statuses to
 * the layer's own result codes. Probe reads the chip id through a temporary device and stores the
 * type; Acquire hands out the handle, and Load uses the stored type to choose the CPU port, opens
 * the MII and starts the driver. Until m_loaded is set, the chip operations are refused. The last
 * Release unloads the driver and deletes the handle. Two port ranges are in play: m_portCount is
 * the number given to Load, while ChipPorts is what the driver reports for the chip.
 */
#include "switch/layer/SwitchChip.h"

#include <cstring>

#include "switch/driver/SwitchAddr.h"
#include "switch/driver/SwitchFrame.h"
#include "switch/driver/SwitchLoad.h"
#include "switch/driver/SwitchPhy.h"
#include "switch/driver/SwitchPort.h"
#include "switch/driver/SwitchRegs.h"
#include "switch/driver/SwitchStats.h"
#include "switch/driver/SwitchStatus.h"
#include "switch/layer/SwitchMii.h"

namespace Corvane {
namespace Marvell {

namespace {

// Ties a chip type to its CPU port, which Load and GetCpuPort look up. A type missing from the
// table below makes Load refuse.
struct ChipType {
    int type;
    uint32_t family;
    uint8_t cpuPort;
};

// The chip types a load accepts (the driver's deviceId in decimal).
constexpr ChipType kChipTypes[] = {
    {kSwChip048, 0x80000, 5},
    {kSwChip04A, 0x80000, 8},
    {kSwChip065, 0x40000, 5},
    {kSwChip083, 0x100, 8},
};

const ChipType* FindType(int type)
{
    for (const ChipType& t : kChipTypes)
        if (t.type == type)
            return &t;
    return nullptr;
}

// One handle serves the whole process. The count is changed without a lock, so Acquire and Release
// must stay on one thread.
SwitchChip* g_handle = nullptr;
int g_references = 0;

// Member codes as they go into a VLAN entry's memberTag; Code and Letter translate between them
// and the letters.
constexpr uint8_t kTagged = 3;
constexpr uint8_t kUntagged = 2;
constexpr uint8_t kNotMember = 1;
// Used by WriteVlan to choose the tagging of the ports past m_portCount. It is fixed at 1 and does
// not follow the default VLAN a Switch was given.
constexpr uint16_t kDefaultVlan = 1;

// Folds every driver error into kSwFailure, so callers can't tell a bad parameter from a failed
// access. Counters looks at the raw status where that difference matters.
int Result(int status)
{
    return status == SW_OK ? kSwOk : kSwFailure;
}

// For searches and table walks, where running out of entries is a normal end and must stay
// distinct from a failure.
int Walk(int status)
{
    if (status == SW_NO_MORE)
        return kSwNoEntry;
    return Result(status);
}

// Any character other than 'T' and 'U', including a terminator, counts as not a member. Letter
// goes the other way and shows unknown codes as 'N'.
uint8_t Code(char letter)
{
    return letter == 'T' ? kTagged : letter == 'U' ? kUntagged : kNotMember;
}

char Letter(uint8_t code)
{
    return code == kTagged ? 'T' : code == kUntagged ? 'U' : 'N';
}

void FillCallbacks(SwitchDevice* device)
{
    device->readMii = SwMiiReadCallback;
    device->writeMii = SwMiiWriteCallback;
    device->semCreate = SwSemCreate;
    device->semDelete = SwSemDelete;
    device->semTake = SwSemTake;
    device->semGive = SwSemGive;
}

}  // namespace

// The device pointer refers to a member of the same object, so the handle has to stay at one
// address.
SwitchChip::SwitchChip() : m_device(&m_record) {}

// The first call creates the handle but loads nothing; the caller checks IsLoaded and calls Load.
// Each Acquire needs one matching Release.
SwitchChip* SwitchChip::Acquire()
{
    if (!g_handle)
        g_handle = new SwitchChip();
    ++g_references;
    return g_handle;
}

void SwitchChip::Release()
{
    // A surplus Release is ignored, which keeps the count from going below zero.
    if (g_references == 0)
        return;
    if (--g_references > 0)
        return;
    // Only the last holder gets here. The MII is closed and the driver unloaded before the delete,
    // because the driver was given m_record, which lives inside the handle. Pointers from Acquire
    // are invalid afterwards.
    if (g_handle->m_loaded) {
        SwMiiClose();
        if (SwDrvUnload(g_handle->m_device) == SW_OK) {
            std::memset(&g_handle->m_record, 0, sizeof g_handle->m_record);
            g_handle->m_loaded = 0;
        }
    }
    delete g_handle;
    g_handle = nullptr;
}

int SwitchChip::References()
{
    return g_references;
}

// Works on its own zeroed device, so it doesn't disturb the shared handle's record. The callbacks
// have to be filled in before the id is read.
bool SwitchChip::Probe(const char* interface)
{
    SwitchDevice device{};
    FillCallbacks(&device);
    device.smiMode = kSmiModeFixed;
    if (!SwMiiOpen(interface, nullptr))
        return false;
    int status = SwDrvReadChipId(&device);
    // Closed whatever the read returned, so that neither outcome leaves the MII open; the status
    // is examined only afterwards.
    SwMiiClose();
    if (status != SW_OK)
        return false;
    // Load, the counter methods and GetCpuPort later fetch this type through SwGetChipType. A
    // failed probe leaves the stored type as it was.
    SwStoreChipType(static_cast<int>(device.deviceId));
    return true;
}

uint32_t SwitchChip::GetCpuPort()
{
    const ChipType* type = FindType(SwGetChipType());
    // An unknown type gives 0, which can't be told apart from a port number 0.
    return type ? type->cpuPort : 0;
}

// Undoes its own steps on failure: once the MII is open, each error path closes it, and once
// SwDrvLoad has succeeded, the driver is unloaded too. m_loaded is set last, so a half-finished
// load is never taken for a usable chip.
int SwitchChip::Load(uint32_t portCount, const char* interface)
{
    // Must come before the memset below, which would otherwise clear the configuration of a
    // running driver.
    if (m_loaded)
        return kChipAlreadyLoaded;
    const ChipType* type = FindType(SwGetChipType());
    // Arguments and type are checked before anything is opened, so this return has nothing to
    // undo.
    if (!interface || portCount == 0 || !type)
        return kChipBadArgument;
    std::memset(&m_config, 0, sizeof m_config);
    m_config.readMii = SwMiiReadCallback;
    m_config.writeMii = SwMiiWriteCallback;
    m_config.semCreate = SwSemCreate;
    m_config.semDelete = SwSemDelete;
    m_config.semTake = SwSemTake;
    m_config.semGive = SwSemGive;
    m_config.cpuPort = type->cpuPort;
    m_config.initPorts = 1;
    m_config.smiMode = kSmiModeFixed;
    m_config.smiAddr = 0;
    m_portCount = portCount;
    m_cpuPort = type->cpuPort;
    if (!SwMiiOpen(interface, nullptr))
        return kChipNoMii;
    if (SwDrvLoad(&m_config, m_device) != SW_OK) {
        SwMiiClose();
        return kChipLoadFailed;
    }
    const uint32_t family = m_device->family;
    // The family the driver found must be one of those in the type table; another one is unloaded
    // again and reported with its own code.
    if (family != 0x100 && family != 0x40000 && family != 0x80000) {
        SwMiiClose();
        SwDrvUnload(m_device);
        return kChipBadFamily;
    }
    // A failed start gives the same code as a failed load, but here the driver is already loaded
    // and must be unloaded.
    if (SwDrvStart() != SW_OK) {
        SwMiiClose();
        SwDrvUnload(m_device);
        return kChipLoadFailed;
    }
    m_loaded = 1;
    return kChipLoaded;
}

int SwitchChip::Unload()
{
    if (!m_loaded)
        return kSwNotLoaded;
    SwMiiClose();
    // m_loaded is cleared only once the driver has confirmed the unload. The record is zeroed with
    // it, so a later Load starts from an empty one.
    if (SwDrvUnload(m_device) != SW_OK)
        return kSwFailure;
    std::memset(&m_record, 0, sizeof m_record);
    m_loaded = 0;
    return kSwOk;
}

// The 255 for an unloaded chip is not a real port count. The loops in this class check m_loaded
// first and so never run up to it.
uint32_t SwitchChip::ChipPorts() const
{
    return m_loaded ? m_device->numPorts : 255;
}

// Operations marked * answer -1 when not loaded; the others 4.
#define SW_NEED_LOADED()                                                                           \
    if (!m_loaded)                                                                                 \
    return kSwNotLoaded
// Many of these methods return the value read as their result. There kSwNotLoaded would look like
// a value, for instance PVID 4, so not being loaded has to be negative.
#define SW_NEED_LOADED_STAR()                                                                      \
    if (!m_loaded)                                                                                 \
    return kSwFailure

int SwitchChip::SetPortMode(uint32_t p, uint32_t v)
{
    SW_NEED_LOADED();
    return Result(SwDrvPortSetMode(m_device, p, v));
}

int SwitchChip::GetPortMode(uint32_t p)  // *
{
    SW_NEED_LOADED_STAR();
    uint32_t mode = 0;
    return SwDrvPortGetMode(m_device, p, &mode) == SW_OK ? static_cast<int>(mode) : kSwFailure;
}

// The argument is inverted before it reaches the driver: 1 writes mode 0, 0 writes mode 1, and
// larger values write 0. SetPortMode passes its value unchanged. The loop stops at the first
// failure, leaving earlier ports changed.
int SwitchChip::SetAllPortsMode(uint32_t v)  // *
{
    SW_NEED_LOADED_STAR();
    const uint32_t mode = v <= 1 ? 1 - v : 0;
    for (uint32_t q = 0; q < ChipPorts(); ++q)
        if (SwDrvPortSetMode(m_device, q, mode) != SW_OK)
            return kSwFailure;
    return kSwOk;
}

// Sets bit q for a port whose driver mode is 0: modes 0, 1, 0 give 0x5. After a failure the mask
// holds only the ports read so far, so it counts only with kSwOk.
int SwitchChip::GetPortsModeClear(uint32_t* mask)  // *
{
    SW_NEED_LOADED_STAR();
    if (!mask)
        return kSwFailure;
    *mask = 0;
    for (uint32_t q = 0; q < ChipPorts(); ++q) {
        uint32_t mode = 0;
        if (SwDrvPortGetMode(m_device, q, &mode) != SW_OK)
            return kSwFailure;
        if (mode == 0)
            *mask |= 1u << q;
    }
    return kSwOk;
}

int SwitchChip::SetPortVlanMode(uint32_t p, uint32_t mode)
{
    SW_NEED_LOADED();
    return Result(SwDrvPortSetVlanMode(m_device, p, mode));
}

int SwitchChip::GetPortVlanMode(uint32_t p)  // *
{
    SW_NEED_LOADED_STAR();
    uint32_t mode = 0;
    return SwDrvPortGetVlanMode(m_device, p, &mode) == SW_OK ? static_cast<int>(mode) : kSwFailure;
}

int SwitchChip::SetAllPortsVlanMode(uint32_t mode)  // *
{
    SW_NEED_LOADED_STAR();
    for (uint32_t q = 0; q < ChipPorts(); ++q)
        if (SwDrvPortSetVlanMode(m_device, q, mode) != SW_OK)
            return kSwFailure;
    return kSwOk;
}

// Tests the opposite way from GetPortsModeClear: a bit is set where the VLAN mode is not 0.
int SwitchChip::GetPortsVlanModeSet(uint32_t* mask)  // *
{
    SW_NEED_LOADED_STAR();
    if (!mask)
        return kSwFailure;
    *mask = 0;
    for (uint32_t q = 0; q < ChipPorts(); ++q) {
        uint32_t mode = 0;
        if (SwDrvPortGetVlanMode(m_device, q, &mode) != SW_OK)
            return kSwFailure;
        if (mode != 0)
            *mask |= 1u << q;
    }
    return kSwOk;
}

int SwitchChip::SetPortPvid(uint32_t p, uint32_t vid)
{
    SW_NEED_LOADED();
    return Result(SwDrvPortSetDefaultVid(m_device, p, vid));
}

int SwitchChip::GetPortPvid(uint32_t p)  // *
{
    SW_NEED_LOADED_STAR();
    uint32_t vid = 0;
    return SwDrvPortGetDefaultVid(m_device, p, &vid) == SW_OK ? static_cast<int>(vid) : kSwFailure;
}

// Looks only at the m_portCount ports given to Load, so further chip ports with this PVID don't
// appear in the mask.
int SwitchChip::PortsWithPvid(uint32_t vid, uint32_t* mask)  // *
{
    SW_NEED_LOADED_STAR();
    if (!mask)
        return kSwFailure;
    *mask = 0;
    for (uint32_t q = 0; q < m_portCount; ++q) {
        uint32_t pvid = 0;
        if (SwDrvPortGetDefaultVid(m_device, q, &pvid) != SW_OK)
            return kSwFailure;
        if (pvid == vid)
            *mask |= 1u << q;
    }
    return kSwOk;
}

// Covers the chip's reported ports, not just the m_portCount ones. The table entry is written
// before the PVIDs, so no port points at a VLAN that does not exist yet.
int SwitchChip::CreateVlanAllUntagged(uint16_t vid)  // *
{
    SW_NEED_LOADED_STAR();
    SwitchVlanEntry entry{};
    entry.vid = vid;
    for (uint32_t q = 0; q < kSwVlanPorts; ++q)
        entry.memberTag[q] = q < ChipPorts() ? kUntagged : kNotMember;
    if (SwDrvVlanTableAddEntry(m_device, &entry) != SW_OK)
        return kSwFailure;
    for (uint32_t q = 0; q < ChipPorts(); ++q)
        if (SwDrvPortSetDefaultVid(m_device, q, vid) != SW_OK)
            return kSwFailure;
    return kSwOk;
}

// Letters cover the first m_portCount ports and must be at least that long, as the length is not
// checked here. Remaining chip ports join untagged on VLAN 1 and tagged on others. With
// m_portCount 4, six chip ports, VLAN 20 and "UTNN", the codes are 2, 3, 1, 1, 3, 3, then 1 for
// the rest.
int SwitchChip::WriteVlan(uint16_t vid, const char* letters)
{
    SW_NEED_LOADED();
    if (!letters)
        return kSwFailure;
    SwitchVlanEntry entry{};
    entry.vid = vid;
    for (uint32_t q = 0; q < kSwVlanPorts; ++q) {
        if (q < m_portCount)
            entry.memberTag[q] = Code(letters[q]);
        else if (q < ChipPorts())
            entry.memberTag[q] = vid == kDefaultVlan ? kUntagged : kTagged;
        else
            entry.memberTag[q] = kNotMember;
    }
    return Result(SwDrvVlanTableAddEntry(m_device, &entry));
}

// Null letters are allowed, which lets FindVlan serve as a plain existence test. Otherwise the
// buffer needs room for one letter per port in use plus the terminator.
int SwitchChip::ReadLetters(const SwitchVlanEntry& entry, char* letters) const
{
    if (letters) {
        for (uint32_t q = 0; q < m_portCount && q < kSwVlanPorts; ++q)
            letters[q] = Letter(entry.memberTag[q]);
        letters[m_portCount < kSwVlanPorts ? m_portCount : kSwVlanPorts] = '\0';
    }
    return kSwOk;
}

int SwitchChip::FindVlan(uint16_t vid, char* letters)
{
    SW_NEED_LOADED();
    SwitchVlanEntry entry{};
    entry.vid = vid;
    uint32_t found = 0;
    int status = Walk(SwDrvVlanTableFindEntry(m_device, &entry, &found));
    if (status != kSwOk)
        return status;
    // The driver can succeed without a match, so the found flag is checked too; both ways of
    // missing end as kSwNoEntry.
    if (!found)
        return kSwNoEntry;
    return ReadLetters(entry, letters);
}

int SwitchChip::GetFirstVlan(uint16_t* vid, char* letters)
{
    SW_NEED_LOADED();
    SwitchVlanEntry entry{};
    int status = Walk(SwDrvVlanTableGetFirst(m_device, &entry));
    if (status != kSwOk)
        return status;
    if (vid)
        *vid = entry.vid;
    return ReadLetters(entry, letters);
}

// The id in *vid is the key to continue from. It is overwritten only on success, so it keeps its
// value at the end of the walk.
int SwitchChip::GetNextVlan(uint16_t* vid, char* letters)
{
    SW_NEED_LOADED();
    if (!vid)
        return kSwFailure;
    SwitchVlanEntry entry{};
    entry.vid = *vid;
    int status = Walk(SwDrvVlanTableGetNext(m_device, &entry));
    if (status != kSwOk)
        return status;
    *vid = entry.vid;
    return ReadLetters(entry, letters);
}

// Leaves the ports' PVIDs alone, so callers move ports off the VLAN first, as Switch::DeleteVlan
// does.
int SwitchChip::DeleteVlan(uint16_t vid)
{
    SW_NEED_LOADED();
    SwitchVlanEntry entry{};
    entry.vid = vid;
    return Result(SwDrvVlanTableDeleteEntry(m_device, &entry));
}

// Unlike DeleteVlan, first sets the PVID to 0 on the ports that use this VLAN. If a port fails,
// the entry stays in the table and earlier ports keep PVID 0.
int SwitchChip::RemoveVlan(uint16_t vid)  // *
{
    SW_NEED_LOADED_STAR();
    for (uint32_t q = 0; q < ChipPorts(); ++q) {
        uint32_t pvid = 0;
        if (SwDrvPortGetDefaultVid(m_device, q, &pvid) != SW_OK)
            return kSwFailure;
        if (pvid == vid && SwDrvPortSetDefaultVid(m_device, q, 0) != SW_OK)
            return kSwFailure;
    }
    SwitchVlanEntry entry{};
    entry.vid = vid;
    return Result(SwDrvVlanTableDeleteEntry(m_device, &entry));
}

int SwitchChip::FlushVlans()
{
    SW_NEED_LOADED();
    return Result(SwDrvVlanTableFlush(m_device));
}

int SwitchChip::GetVlanCount()  // *
{
    SW_NEED_LOADED_STAR();
    uint32_t count = 0;
    return SwDrvVlanTableGetEntryCount(m_device, &count) == SW_OK ? static_cast<int>(count)
                                                                  : kSwFailure;
}

// The limits come from the driver for the loaded chip, and its time unit is also the smallest
// value accepted. If it reports unit 15 and maximum 3825, 300 passes and 10 gives kSwOutOfRange.
int SwitchChip::SetAgingTime(uint32_t seconds)
{
    SW_NEED_LOADED();
    uint32_t maxSeconds = 0, unit = 0;
    if (SwDrvAddrTableGetAgingRange(m_device, &maxSeconds, &unit) != SW_OK)
        return kSwFailure;
    if (seconds < unit || seconds > maxSeconds)
        return kSwOutOfRange;
    return Result(SwDrvAddrTableSetAgingTime(m_device, seconds));
}

int SwitchChip::FlushAddrTable()
{
    SW_NEED_LOADED();
    return Result(SwDrvAddrTableFlush(m_device, kSwAddrFlushAll));
}

int SwitchChip::GetAddrTableDynamicCount()  // *
{
    SW_NEED_LOADED_STAR();
    uint32_t count = 0;
    return SwDrvAddrTableGetDynamicCount(m_device, &count) == SW_OK ? static_cast<int>(count)
                                                                    : kSwFailure;
}

int SwitchChip::GetAddrTableFirst(AddrEntry* entry)
{
    SW_NEED_LOADED();
    if (!entry)
        return kSwFailure;
    SwitchAddrEntry found{};
    int status = Walk(SwDrvAddrTableGetFirst(m_device, &found));
    if (status == kSwOk) {
        std::memcpy(entry->mac, found.macAddr, 6);
        entry->portVec = static_cast<uint16_t>(found.portVec);
    }
    return status;
}

// The address in entry->mac is the key, and the next entry replaces it. On any other result the
// caller's entry is unchanged, so the key survives.
int SwitchChip::GetAddrTableNext(AddrEntry* entry)
{
    SW_NEED_LOADED();
    if (!entry)
        return kSwFailure;
    SwitchAddrEntry found{};
    std::memcpy(found.macAddr, entry->mac, 6);
    int status = Walk(SwDrvAddrTableGetNext(m_device, &found));
    if (status == kSwOk) {
        std::memcpy(entry->mac, found.macAddr, 6);
        entry->portVec = static_cast<uint16_t>(found.portVec);
    }
    return status;
}

// Inverted in the same way as SetAllPortsMode: 1 passes 0 to the driver, 0 passes 1, and larger
// values pass 0.
int SwitchChip::SetReservedMcastTrap(uint32_t on)
{
    SW_NEED_LOADED();
    return Result(SwDrvSetReservedMcastTrap(m_device, on <= 1 ? 1 - on : 0));
}

// Only kSwChip083 has a mode to set; other types report success without touching the chip, so
// callers needn't ask for the type.
int SwitchChip::SetCounterMode(uint32_t mode)  // *
{
    SW_NEED_LOADED_STAR();
    if (SwGetChipType() != kSwChip083)
        return kSwOk;
    return Result(SwDrvSetCounterMode(m_device, mode));
}

int SwitchChip::GetCounterMode()  // *
{
    SW_NEED_LOADED_STAR();
    uint16_t mode = 0;
    return SwDrvGetGlobalRegField(m_device, 4, 8, 1, &mode) == SW_OK ? mode : kSwFailure;
}

int SwitchChip::ClearCounters()
{
    SW_NEED_LOADED();
    if (SwGetChipType() == kSwChip083)
        return Result(SwDrvClearPortCounters(m_device));
    return Result(SwDrvStatsFlushAll(m_device));
}

// On kSwChip083 one pair of counters serves both purposes and the mode decides what it counts.
// After SetCounterMode(0), frame reads work and error reads give kSwModeMismatch until the mode is
// 1. Other types read numbered statistics counters instead, without a mode.
int SwitchChip::Counters(uint32_t p, bool errors, PortCounters* counters)
{
    if (!m_loaded || !counters)
        return kSwFailure;
    if (p >= ChipPorts())
        return kSwOutOfRange;
    // Zeroed up front so that high words which are not read below come out as 0 and the caller's
    // 64-bit sum stays right.
    std::memset(counters, 0, sizeof *counters);
    if (SwGetChipType() == kSwChip083) {
        int mode = GetCounterMode();
        if (mode < 0)
            return kSwFailure;
        if (mode != (errors ? 1 : 0))
            return kSwModeMismatch;
        SwitchPortCounters c{};
        int status = SwDrvGetPortCounters(m_device, p, &c);
        if (status != SW_OK)
            return status == SW_BAD_PARAM ? kSwOutOfRange : kSwFailure;
        counters->low[0] = c.counter16;
        counters->low[1] = c.counter17;
        return kSwOk;
    }
    // Statistics counter indexes: low and high word of each value (0 = not read).
    struct Pair {
        uint32_t low, high;
        bool hasHigh;
    };
    const bool lowOnly = SwGetChipType() == kSwChip065;
    // Frame values have a high word except on kSwChip065; error values use a low word alone. For
    // frames, value 0 is read from indexes 0 and 1, and value 1 from 14 and 15.
    const Pair pairs[2] = {errors ? Pair{2, 0, false} : Pair{0, 1, !lowOnly},
                           errors ? Pair{30, 0, false} : Pair{14, 15, !lowOnly}};
    for (int i = 0; i < 2; ++i) {
        int status = SwDrvStatsGetPortCounter(m_device, p, pairs[i].low, &counters->low[i]);
        // The high word is read only after the low one succeeded, so a single status covers both.
        if (status == SW_OK && pairs[i].hasHigh)
            status = SwDrvStatsGetPortCounter(m_device, p, pairs[i].high, &counters->high[i]);
        if (status != SW_OK)
            return status == SW_BAD_PARAM ? kSwOutOfRange : kSwFailure;
    }
    return kSwOk;
}

int SwitchChip::GetPortFrameCounters(uint32_t p, PortCounters* counters)  // *
{
    return Counters(p, false, counters);
}

int SwitchChip::GetPortErrorCounters(uint32_t p, PortCounters* counters)  // *
{
    return Counters(p, true, counters);
}

int SwitchChip::GetPortAutoNeg(uint32_t p)  // *
{
    SW_NEED_LOADED_STAR();
    // The PHY register operation takes the PHY's own number, which is not the logical port
    // where the chip's port vector has gaps (0x048: logical port 4 is hardware port 9).
    uint32_t value = 0;
    if (SwDrvPhyGetReg(m_device, SwDrvPortPhyAddr(m_device, p), 0, &value) != SW_OK)
        return kSwFailure;
    // Bit 12 of PHY register 0 is the auto-negotiation enable bit: 0x3100 gives 1 and 0x2100 gives
    // 0.
    return (value >> 12) & 1;
}

int SwitchChip::SetPortAutoNeg(uint32_t p, uint32_t on)  // *
{
    SW_NEED_LOADED_STAR();
    return Result(SwDrvPhySetAutoNeg(m_device, p, on));
}

int SwitchChip::GetPortSpeed(uint32_t p)  // *
{
    SW_NEED_LOADED_STAR();
    uint32_t speed = 0;
    if (SwDrvPortGetSpeed(m_device, p, &speed) != SW_OK)
        return kSwFailure;
    // Only driver value 1 stands for 100 Mbit/s; other speeds are reported as 0.
    return speed == 1 ? 1 : 0;
}

int SwitchChip::SetPortSpeed(uint32_t p, uint32_t is100)  // *
{
    SW_NEED_LOADED_STAR();
    return Result(SwDrvPhySetSpeed(m_device, p, is100));
}

int SwitchChip::GetPortDuplex(uint32_t p)  // *
{
    SW_NEED_LOADED_STAR();
    uint32_t full = 0;
    return SwDrvPortGetDuplex(m_device, p, &full) == SW_OK ? static_cast<int>(full) : kSwFailure;
}

int SwitchChip::SetPortDuplex(uint32_t p, uint32_t full)  // *
{
    SW_NEED_LOADED_STAR();
    return Result(SwDrvPhySetDuplex(m_device, p, full));
}

int SwitchChip::SetPortPowerDown(uint32_t p, uint32_t down)  // *
{
    SW_NEED_LOADED_STAR();
    return Result(SwDrvPhySetPowerDown(m_device, p, down));
}

// Lets the CPU port forward to the ports in use: with m_portCount 4 the list is 0, 1, 2, 3. Its
// VLAN mode is set to 1 first, and if that fails the map is not written.
int SwitchChip::SetCpuPortMap()
{
    SW_NEED_LOADED();
    const uint32_t cpu = m_config.cpuPort;
    if (SwDrvPortSetVlanMode(m_device, cpu, 1) != SW_OK)
        return kSwFailure;
    uint32_t list[32];
    uint32_t count = 0;
    for (uint32_t q = 0; q < m_portCount && q < 32; ++q)
        list[count++] = q;
    return Result(SwDrvPortSetForwardMap(m_device, cpu, list, count));
}

// Also switches the port's VLAN mode to 1. Bits at or above m_portCount are ignored. With
// m_portCount 4, CPU port 5 and map 0x0B, the list is 0, 1, 3, 5.
int SwitchChip::SetPortMap(uint32_t p, uint16_t map)
{
    SW_NEED_LOADED();
    if (SwDrvPortSetVlanMode(m_device, p, 1) != SW_OK)
        return kSwFailure;
    // Room for 16 map bits plus the CPU port, which is added whatever the map says, so map 0 still
    // leaves the port a path to the CPU.
    uint32_t list[17];
    uint32_t count = 0;
    for (uint32_t q = 0; q < m_portCount && q < 16; ++q)
        if (map >> q & 1)
            list[count++] = q;
    list[count++] = m_config.cpuPort;
    return Result(SwDrvPortSetForwardMap(m_device, p, list, count));
}

int SwitchChip::GetPortMap(uint32_t p, uint16_t* map)
{
    SW_NEED_LOADED();
    if (!map)
        return kSwFailure;
    uint32_t list[32] = {};
    uint32_t count = 0;
    if (SwDrvPortGetForwardMap(m_device, p, list, &count) != SW_OK)
        return kSwFailure;
    *map = 0;
    // The count comes from the driver, so it is capped at the size of the list, and ports from 16
    // up don't fit the 16-bit map. The CPU port is not filtered out: if the driver returns the
    // list 0, 1, 3, 5, the map reads 0x2B.
    for (uint32_t i = 0; i < count && i < 32; ++i)
        if (list[i] < 16)
            *map = static_cast<uint16_t>(*map | (1u << list[i]));
    return kSwOk;
}

#undef SW_NEED_LOADED
#undef SW_NEED_LOADED_STAR

}  // namespace Marvell
}  // namespace Corvane
