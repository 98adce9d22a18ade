// External_Device::RemoteExternalDevice: watches up to 32 devices on the LAN by pinging
// them and reports to the NMS which of them answered.
//
// Options ([EXTERNAL_DEVICES] host_0 .. host_31, timeout (ping period, s, default 20),
// resynch_timeout (report period, s, default 300); [ETH0_1] address, the source of the
// requests; [VLAN] vid, the VLAN id of their link prefix, default 0, which sends them on
// the untagged LAN, VLAN 1, as every VLAN id the stack does not know would go nowhere).
//
// Every ping period the status timer runs one cycle: the replies of the cycle just ended
// become the status, and one echo request per configured slot goes down the router's
// Ethernet interface layer (identifier 0, sequence number cycle base + slot; bases 100,
// 200, ..., 4900, then 100 again). Echo replies come from the own-host ICMP layer's
// echo-reply callback (identifier << 16 | sequence); one inside the cycle's range sets the
// slot's bit. When the status differs from the one last reported, or a reload forced a
// report, a RemoteExternalDeviceRsp (type 126: message id 126, the unit's DID, the status
// bit mask) goes to the NMS report sender. The synch timer sends the current status every
// report period whatever it is. Bit i of a mask stands for slot i.
//
// A slot keeps its address until a reload gives its key a new one: a reload without the
// key leaves it; a text that is not a dotted quad of at most 15 characters empties it
// (logged). Without an [ETH0_1] address nothing is sent and every report carries 0.
// A reload that finds no host (over all reloads) or a ping period of 0 stops both timers.
//
// The object is a timer manager only in name ("external_device"); its two timers run in
// the manager given to SetTimerManager (the stack manager). The layers are not owned; the
// echo-reply binding given to the ICMP layer is cut when this object dies, so the layer
// may outlive it. Event-loop thread only.
#pragma once

#include <cstdint>

#include "runtime/Timer.h"

class Protocol;

namespace Corvane {

class Options;
struct MssgBuf;

namespace ICMP {
class Layer;
}

namespace External_Device {

class RemoteExternalDevice : public Timer::Manager {
public:
    static constexpr int kHostSlots = 32;
    static constexpr unsigned kHostTextMax = 15;
    static constexpr unsigned kDefaultPingSeconds = 20;
    static constexpr unsigned kDefaultReportSeconds = 300;
    static constexpr uint32_t kReportMessageId = 126;
    // The cycle base runs kCycleStep, 2 * kCycleStep, ..., kCycleLast, then kCycleStep.
    static constexpr uint32_t kCycleStep = 100;
    static constexpr uint32_t kCycleLast = 4900;
    // Bytes of an echo request from the link prefix on.
    static constexpr uint32_t kRequestBytes = 60;

    // interface_layer: the router's Ethernet interface layer ("eth0"), which takes the
    // requests; icmp_layer: the own-host ICMP layer, which reports the replies.
    RemoteExternalDevice(::Protocol* interface_layer, ICMP::Layer* icmp_layer);
    ~RemoteExternalDevice() override;

    // The timers run in manager.
    void SetTimerManager(Timer::Manager* manager);
    // False (printed) without either layer or without options; nothing is started then.
    bool Reload(Options* options);
    // One ping cycle.
    void SendPings();
    void OnStatusTimer(unsigned int now, void* user_data);
    void OnSynchTimer(unsigned int now, void* user_data);
    // value: the echo reply's identifier << 16 | sequence number.
    void OnEchoReply(uint32_t value);

    // The timers never run here.
    bool Reschedule() override { return true; }

    uint32_t GetStatus() const { return m_status; }
    uint32_t GetReplies() const { return m_replies; }
    uint32_t GetLastReported() const { return m_last_reported; }
    uint32_t GetCycleBase() const { return m_base; }
    bool IsReportForced() const { return m_report_forced; }
    // The slot's text, "" when empty; null outside 0..31.
    const char* GetHost(int slot) const;
    unsigned GetHostCount() const { return m_host_count; }
    unsigned GetPingSeconds() const { return m_ping_seconds; }
    unsigned GetReportSeconds() const { return m_report_seconds; }
    uint16_t GetVlanId() const { return m_vlan_id; }
    Timer::CallbackPeriodicTimer& StatusTimer() { return m_status_timer; }
    Timer::CallbackPeriodicTimer& SynchTimer() { return m_synch_timer; }

private:
    class EchoReplyBinding;

    // Reload steps.
    void ReadHosts(Options* options);
    void StartTimers();
    void StopTimers();
    // The request of slot to address with the sequence number, or null without a buffer.
    MssgBuf* BuildRequest(uint32_t destination, uint32_t sequence);
    void SendReport();

    Timer::CallbackPeriodicTimer m_status_timer;
    Timer::CallbackPeriodicTimer m_synch_timer;
    uint16_t m_vlan_id = 0;
    ::Protocol* m_interface;
    ICMP::Layer* m_icmp;
    unsigned m_ping_seconds = kDefaultPingSeconds;
    unsigned m_report_seconds = kDefaultReportSeconds;
    uint32_t m_last_reported = 0;
    bool m_have_source = false;
    uint32_t m_source = 0;
    unsigned m_host_count = 0;
    char m_hosts[kHostSlots][kHostTextMax + 1] = {};
    bool m_report_forced = false;
    // The cycle: its base sequence number, the highest value a reply may carry, the
    // replies seen so far and the status (the replies of the cycle just ended, refreshed
    // at every reply).
    uint32_t m_base = 0;
    uint32_t m_upper = 0;
    uint32_t m_replies = 0;
    uint32_t m_status = 0;
    EchoReplyBinding* m_binding = nullptr;  // one reference held here
};

}  // namespace External_Device
}  // namespace Corvane
