// Marvell::SwitchChip: the process's one handle on the switch chip. It identifies the chip
// through the MII socket, fills the driver's configuration for it, has the driver loaded,
// and offers one thin operation per driver call that the switch layer needs: layer port n
// is the driver's logical port n - 1 (the p below), VLAN letters become membership codes
// and back ('T' 3, 'U' 2, anything else 1; 3 -> 'T', 2 -> 'U', others 'N'), and driver
// statuses fold into the layer's codes:
//   0 success, 4 not loaded, -1 driver failure, 6 value out of range, 7 no such entry or end
//   of a walk, 8 the counter mode does not match (chip type 131).
// Operations marked * in the .cpp answer -1 instead of 4 when the handle is not loaded.
//
// The handle is shared and counted: Acquire makes it on first use, the last Release closes
// the MII socket, unloads the driver and deletes it. Event-loop thread only.
#pragma once

#include <cstdint>

#include "switch/driver/SwitchAddr.h"
#include "switch/driver/SwitchDevice.h"
#include "switch/driver/SwitchVlan.h"

namespace Corvane {
namespace Marvell {

// Load results.
constexpr int kChipLoaded = 0;
constexpr int kChipAlreadyLoaded = 1;
constexpr int kChipNoMii = 2;
constexpr int kChipLoadFailed = 3;
constexpr int kChipBadFamily = 5;
constexpr int kChipBadArgument = 6;

// Layer result codes.
constexpr int kSwOk = 0;
constexpr int kSwFailure = -1;
constexpr int kSwNotLoaded = 4;
constexpr int kSwOutOfRange = 6;
constexpr int kSwNoEntry = 7;
constexpr int kSwModeMismatch = 8;

// Two counter values of a port (frame: receive, transmit; error: two error counts), each
// from a low and a high 32-bit word.
struct PortCounters {
    uint32_t low[2];
    uint32_t high[2];
};

struct AddrEntry {
    uint8_t mac[6];
    uint16_t portVec;
};

class SwitchChip {
public:
    static SwitchChip* Acquire();
    static void Release();
    static int References();
    // Identifies the chip on the interface and stores its type (the process-wide chip type).
    static bool Probe(const char* interface);

    int Load(uint32_t portCount, const char* interface);
    int Unload();
    bool IsLoaded() const { return m_loaded != 0; }
    uint32_t GetPortCount() const { return m_portCount; }
    static uint32_t GetCpuPort();
    void SetPortCount(uint32_t count) { m_portCount = count; }
    void SetCpuPortCopy(uint32_t port) { m_cpuPort = port; }
    SwitchDevice* Device() { return m_device; }
    const SwitchDriverConfig& Config() const { return m_config; }

    int SetPortMode(uint32_t p, uint32_t v);
    int GetPortMode(uint32_t p);
    int SetAllPortsMode(uint32_t v);
    int GetPortsModeClear(uint32_t* mask);
    int SetPortVlanMode(uint32_t p, uint32_t mode);
    int GetPortVlanMode(uint32_t p);
    int SetAllPortsVlanMode(uint32_t mode);
    int GetPortsVlanModeSet(uint32_t* mask);
    int SetPortPvid(uint32_t p, uint32_t vid);
    int GetPortPvid(uint32_t p);
    int PortsWithPvid(uint32_t vid, uint32_t* mask);
    int CreateVlanAllUntagged(uint16_t vid);
    int WriteVlan(uint16_t vid, const char* letters);
    int FindVlan(uint16_t vid, char* letters);
    int GetFirstVlan(uint16_t* vid, char* letters);
    int GetNextVlan(uint16_t* vid, char* letters);
    int DeleteVlan(uint16_t vid);
    int RemoveVlan(uint16_t vid);
    int FlushVlans();
    int GetVlanCount();
    int SetAgingTime(uint32_t seconds);
    int FlushAddrTable();
    int GetAddrTableDynamicCount();
    int GetAddrTableFirst(AddrEntry* entry);
    int GetAddrTableNext(AddrEntry* entry);
    int SetReservedMcastTrap(uint32_t on);
    int SetCounterMode(uint32_t mode);
    int GetCounterMode();
    int ClearCounters();
    int GetPortFrameCounters(uint32_t p, PortCounters* counters);
    int GetPortErrorCounters(uint32_t p, PortCounters* counters);
    int GetPortAutoNeg(uint32_t p);
    int SetPortAutoNeg(uint32_t p, uint32_t on);
    int GetPortSpeed(uint32_t p);
    int SetPortSpeed(uint32_t p, uint32_t is100);
    int GetPortDuplex(uint32_t p);
    int SetPortDuplex(uint32_t p, uint32_t full);
    int SetPortPowerDown(uint32_t p, uint32_t down);
    int SetCpuPortMap();
    int SetPortMap(uint32_t p, uint16_t map);
    int GetPortMap(uint32_t p, uint16_t* map);

private:
    SwitchChip();
    // Logical ports of the chip: numPorts while loaded, else 255.
    uint32_t ChipPorts() const;
    int ReadLetters(const SwitchVlanEntry& entry, char* letters) const;
    int Counters(uint32_t p, bool errors, PortCounters* counters);

    uint32_t m_portCount = 0;
    uint32_t m_cpuPort = 0;
    uint32_t m_loaded = 0;
    SwitchDriverConfig m_config{};
    SwitchDevice m_record{};
    SwitchDevice* m_device;
};

}  // namespace Marvell
}  // namespace Corvane
