// Marvell::Switch: the switch layer between the Ethernet switch control and the chip
// handle. It identifies the chip, has the driver loaded and the chip given its base set-up,
// and then offers port and VLAN operations by port 1..N, keeping an image of what it set:
// each port's PVID, each port's forwarding map and a table of the VLANs with their
// membership letters ('T' tagged, 'U' untagged, 'N' not a member, one per port).
//
// Results: 0 success; -1 failure (no chip handle, null or short argument, VLAN id 0, driver
// failure, a VLAN that exists where a new one is required); 4 chip not loaded; 6 value out
// of range (port, VLAN id outside 1..4095, aging time) or VLAN not usable for the port; 7 no
// such entry, end of a walk or port past the last; 8 counter-mode mismatch. A failed chip
// write changes no cache and no table entry (the forwarding-map cache aside: it follows
// every request the chip did not refuse outright).
//
// Event-loop thread only; the driver below serialises its own register sequences.
#pragma once

#include <cstdint>

#include "runtime/Dlist.h"
#include "switch/layer/SwitchChip.h"

namespace Corvane {
namespace Marvell {

constexpr int kSwitchMaxPorts = 12;  // cache entries
constexpr int kVlanLetters = 14;
constexpr uint16_t kMaxVlanId = 4095;

struct VLAN_DATA {
    uint16_t vid = 0;
    char letters[kVlanLetters] = {};
    bool operator==(const VLAN_DATA& other) const;
};

class Switch {
public:
    Switch(int portCount, const char* interface);
    // With an explicit chip selector (0..3, SwSetChipType) in place of the probe's answer.
    Switch(const char* interface, uint16_t defaultVlan, uint16_t agingTime, int portCount,
           int chipSelector);
    ~Switch();
    Switch(const Switch&) = delete;
    Switch& operator=(const Switch&) = delete;

    // Probe, acquire, load, set up. False when already initialised or any step fails; a
    // failure after the handle was acquired releases it again.
    bool Init();
    void Close();
    int IsReady() const { return m_initialised ? 0 : -1; }
    int GetPortCount() const { return m_portCount; }

    int AddVlan(uint16_t vid, const char* letters);
    int SetVlanMembers(uint16_t vid, const char* letters);
    int DeleteVlan(uint16_t vid);
    int DeleteAllVlans();
    int RemoveDefaultVlan();
    int GetNextVlan(uint16_t* vid, char* letters);
    int GetVlan(uint16_t vid, char* letters);
    int GetVlanCount();
    void InsertVlanEntry(const VLAN_DATA& entry);
    VLAN_DATA* FindVlanEntry(uint16_t vid);
    void RemoveVlanEntry(uint16_t vid);

    int GetPortPvid(int port, uint16_t* vid);
    int SetPortPvid(int port, uint16_t vid);
    int SetPortForwardMap(int port, uint16_t map);
    int GetPortForwardMap(int port, uint16_t* map);
    int SetPortVlanMode(int port, uint32_t mode);
    int GetPortAutoNeg(int port, int* on);
    int SetPortAutoNeg(int port, int on);
    int GetPortSpeed(int port, int* is100);
    int SetPortSpeed(int port, int is100);
    int GetPortDuplex(int port, int* full);
    int SetPortDuplex(int port, int full);
    int SetPortPowerDown(int port, int down);

    void SetAllPvidCache(uint16_t vid);
    uint16_t PvidCache(int index) const;
    uint16_t ForwardMapCache(int index) const;
    int GetAddrEntryCount();
    int GetAddrEntry(uint8_t* mac, char* letters);
    int SetCounterMode(uint32_t mode);
    int GetPortFrameCounters(int port, uint64_t* rx, uint64_t* tx);
    int GetPortErrorCounters(int port, uint32_t* a, uint32_t* b);

    SwitchChip* Chip() { return m_chip; }

private:
    int Setup();
    // The checks shared by AddVlan and SetVlanMembers: 0, or the code to return.
    int CheckVlanArguments(uint16_t vid, const char* letters) const;
    // Ports whose chip PVID is vid (and, with letters, whose letter is 'N') get the default.
    int MovePortsToDefault(uint16_t vid, const char* letters);
    // 0 for a port 1..N; else the code the operation gives.
    int PortCheck(int port, int zeroCode, int aboveCode) const;
    void ClearTable();

    SwitchChip* m_chip = nullptr;
    char m_interface[32] = {};
    uint16_t m_defaultVlan = 1;
    uint16_t m_portCount = 0;
    uint16_t m_agingTime = 300;
    uint8_t m_initialised = 0;
    uint16_t m_pvid[kSwitchMaxPorts] = {};
    Dlist<VLAN_DATA*> m_vlans;
    uint16_t m_fwmap[kSwitchMaxPorts] = {};
};

}  // namespace Marvell
}  // namespace Corvane
