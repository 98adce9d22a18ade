// Marvell::SwitchCtrl: the on-board switch chip's user ports 1..N, configured from the
// option groups SWITCH_PORT_<n> through the switch layer (switch/layer/Switch.h):
//
//   vid          comma-separated VLAN ids (absent: none); the lowest is the port's PVID
//   tag          with exactly one id: 1 tagged, 0 untagged member
//   autoneg_off  1: speed and duplex forced from the next two keys
//   speed        with autoneg_off: nonzero 10 Mbps, 0 100 Mbps
//   duplex       with autoneg_off: nonzero half, 0 full duplex
//   power_off    1: the port's PHY powered down
//
// A port without VLANs is a tagged member of every configured VLAN and an untagged member
// of VLAN 1 with PVID 1; a port with one VLAN v >= 2 is a member of v only, with PVID v;
// a port with several is a tagged member of each (but 1), its lowest id as PVID. Every
// port forwards to every other (forwarding maps are 8 bits: ports above 8 appear in none).
// Reload stops at the first VLAN, PVID, duplex, speed or auto-negotiation failure; a VLAN
// id outside 1..4095 fails it there with the chip untouched.
//
// Commands (all but "switch status" for the administrator): switch status (live values),
// vlans, pvid, fwmap, power PORT ON|OFF, params (the stored option values).
#pragma once

#include <cstdint>
#include <vector>

#include "console/Command.h"
#include "switch/EthCtrl.h"
#include "switch/layer/Switch.h"

namespace Corvane {
namespace Marvell {

class SwitchCtrl : public EthCtrl {
public:
    static constexpr int kMaxPorts = 11;

    struct PortConfig {
        int16_t pvid = 0;
        std::vector<int16_t> vlans;
        uint8_t autoneg_off = 0;
        uint8_t speed = 0;
        uint8_t duplex = 0;
        uint8_t power_off = 0;
        uint8_t tag = 0;
    };

    // The port count is clamped to 0..11 (0 makes Init fail).
    SwitchCtrl(int portCount, const char* interface);
    ~SwitchCtrl() override;
    SwitchCtrl(const SwitchCtrl&) = delete;
    SwitchCtrl& operator=(const SwitchCtrl&) = delete;

    bool Init() override;
    bool Reload(Options& options) override;

    int GetPortCount() const { return m_portCount; }
    bool IsInitialised() const { return m_initialised; }
    Switch* GetSwitch() { return m_switch; }

    // Port record accessors by port 1..N; a port out of range reads 0 and ignores writes.
    int16_t GetPortPvid(int port) const;
    void SetPortPvid(int port, int16_t pvid);
    uint8_t GetPortAutonegOff(int port) const;
    void SetPortAutonegOff(int port, uint8_t value);
    uint8_t GetPortSpeed(int port) const;
    void SetPortSpeed(int port, uint8_t value);
    uint8_t GetPortDuplex(int port) const;
    void SetPortDuplex(int port, uint8_t value);
    uint8_t GetPortPowerOff(int port) const;
    void SetPortPowerOff(int port, uint8_t value);
    uint8_t GetPortTag(int port) const;
    void SetPortTag(int port, uint8_t value);
    const std::vector<int16_t>& GetPortVlans(int port) const;
    void SetPortVlans(int port, const std::vector<int16_t>& vlans);

    // The vid text as Reload reads it: pieces between commas (an empty one is 0), each a
    // decimal number taken as 16 bits, sorted; [0] when there is none.
    static std::vector<int16_t> ParseVlanList(const char* text);

    static int StatusCommand(void* context, Console::Session* session, int argc, char** argv);
    static int VlansCommand(void* context, Console::Session* session, int argc, char** argv);
    static int PvidCommand(void* context, Console::Session* session, int argc, char** argv);
    static int FwmapCommand(void* context, Console::Session* session, int argc, char** argv);
    static int PowerCommand(void* context, Console::Session* session, int argc, char** argv);
    static int ParamsCommand(void* context, Console::Session* session, int argc, char** argv);

private:
    PortConfig* Port(int port);
    const PortConfig* Port(int port) const;
    // The port's forced or auto-negotiated speed and duplex; the first failure's code.
    int ApplyLink(int port);
    // False (after the failure line) when not initialised.
    bool Ready(Console::Session* session) const;
    void RegisterCommands();

    Switch* m_switch = nullptr;
    bool m_initialised = false;
    PortConfig m_ports[kMaxPorts];
    int m_portCount;
    char m_interface[32] = {};
    std::vector<Console::Command*> m_commands;
};

}  // namespace Marvell
}  // namespace Corvane
