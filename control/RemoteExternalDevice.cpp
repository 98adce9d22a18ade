// External_Device::RemoteExternalDevice: the ping cycle, the replies and the NMS reports.
#include "control/RemoteExternalDevice.h"

#include <cstdio>
#include <cstring>

#include "config/Options.h"
#include "config/PVDID.h"
#include "messages/MssgBuf.h"
#include "messages/RemoteExternalDeviceRsp.h"
#include "mgmt/report/NmsReport.h"
#include "net/core/ICMPLayer.h"
#include "net/core/Protocol.h"
#include "runtime/AddressText.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Print.h"

namespace Corvane {
namespace External_Device {

namespace {

constexpr char kGroup[] = "EXTERNAL_DEVICES";
constexpr char kSourceGroup[] = "ETH0_1";
constexpr char kVlanGroup[] = "VLAN";
constexpr char kRequestOwner[] = "ICMP";
constexpr char kOwner[] = "external_device";
constexpr uint16_t kEthertypeIpv4 = 0x0800;
constexpr uint16_t kUntaggedVlan = 1;
constexpr uint16_t kDontFragment = 0x4000;
constexpr uint8_t kTimeToLive = 255;
constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kEchoRequest = 8;
constexpr uint16_t kIpTotalLength = 56;  // 20 bytes of header, 8 of ICMP header, 28 of data

// A dotted quad of at most 15 characters with nothing behind it.
bool ParseHostText(const char* text, uint32_t* address)
{
    if (!text || strlen(text) > RemoteExternalDevice::kHostTextMax)
        return false;
    const char* cursor = text;
    uint32_t value = 0;
    if (!ScanDottedQuad(&value, &cursor) || *cursor != '\0')
        return false;
    *address = value;
    return true;
}

}  // namespace

// The ICMP layer's echo-reply callback. It outlives the device when the layer still holds
// it; the device cuts it on its way out.
class RemoteExternalDevice::EchoReplyBinding : public ICMP::Layer::EchoReplyCallback {
public:
    explicit EchoReplyBinding(RemoteExternalDevice* device) : m_device(device) {}
    void Invoke(uint32_t value) override
    {
        if (m_device)
            m_device->OnEchoReply(value);
    }
    void Cut() { m_device = nullptr; }

private:
    RemoteExternalDevice* m_device;
};

RemoteExternalDevice::RemoteExternalDevice(::Protocol* interface_layer, ICMP::Layer* icmp_layer)
    : Timer::Manager(kOwner, 0),
      m_status_timer("external_device_status"),
      m_synch_timer("external_device_synch_status"),
      m_interface(interface_layer),
      m_icmp(icmp_layer)
{
}

RemoteExternalDevice::~RemoteExternalDevice()
{
    StopTimers();
    m_status_timer.m_callback.Reset();
    m_synch_timer.m_callback.Reset();
    if (m_binding) {
        m_binding->Cut();
        m_binding->Release();
    }
}

void RemoteExternalDevice::SetTimerManager(Timer::Manager* manager)
{
    m_status_timer.SetManager(manager);
    m_synch_timer.SetManager(manager);
}

const char* RemoteExternalDevice::GetHost(int slot) const
{
    if (slot < 0 || slot >= kHostSlots)
        return nullptr;
    return m_hosts[slot];
}

bool RemoteExternalDevice::Reload(Options* options)
{
    if (!m_interface) {
        Print("RemoteExternalDevice::Reload :Interface layer Object Failure\n");
        return false;
    }
    if (!m_icmp) {
        Print("RemoteExternalDevice::Reload :ICMP Layer Object Failure\n");
        return false;
    }
    if (!options) {
        Print("RemoteExternalDevice::Reload: Invalid reference to options\n");
        return false;
    }
    const Group* group = options->GetGroup(kGroup);
    GetOptionUInt(group, "timeout", &m_ping_seconds, kDefaultPingSeconds);
    GetOptionUInt(group, "resynch_timeout", &m_report_seconds, kDefaultReportSeconds);
    unsigned short vid = 0;
    GetOptionUShort(options->GetGroup(kVlanGroup), "vid", &vid, 0);
    m_vlan_id = vid;
    ReadHosts(options);
    m_report_forced = true;
    if (m_host_count != 0 && m_ping_seconds != 0)
        StartTimers();
    else
        StopTimers();
    return true;
}

void RemoteExternalDevice::ReadHosts(Options* options)
{
    const char* source = GetOptionString(options->GetGroup(kSourceGroup), "address", "");
    m_have_source = ParseDottedQuad(source, &m_source);
    const Group* group = options->GetGroup(kGroup);
    for (int i = 0; i < kHostSlots; ++i) {
        char key[16];
        snprintf(key, sizeof key, "host_%d", i);
        const char* text = group ? group->GetValue(key) : nullptr;
        if (!text)
            continue;
        ++m_host_count;
        uint32_t address = 0;
        if (ParseHostText(text, &address)) {
            snprintf(m_hosts[i], sizeof m_hosts[i], "%s", text);
        } else {
            m_hosts[i][0] = '\0';
            PrintLevel(0, "RemoteExternalDevice::Reload: %s \"%.40s\" is not an IPv4 address\n",
                       key, text);
        }
    }
}

void RemoteExternalDevice::StartTimers()
{
    m_status_timer.m_callback = CallbackRef<Timer::TimerCallback>::Adopt(
        new MemberCallback2<RemoteExternalDevice, unsigned int, void*>(
            this, &RemoteExternalDevice::OnStatusTimer));
    m_synch_timer.m_callback = CallbackRef<Timer::TimerCallback>::Adopt(
        new MemberCallback2<RemoteExternalDevice, unsigned int, void*>(
            this, &RemoteExternalDevice::OnSynchTimer));
    m_status_timer.Start(m_ping_seconds * 1000u);
    m_synch_timer.Start(m_report_seconds * 1000u);
    // A new binding each time replaces the layer's callback.
    if (m_binding) {
        m_binding->Cut();
        m_binding->Release();
    }
    m_binding = new EchoReplyBinding(this);
    m_icmp->SetEchoReplyCallback(m_binding);
}

void RemoteExternalDevice::StopTimers()
{
    m_status_timer.Deactivate();
    m_synch_timer.Deactivate();
}

MssgBuf* RemoteExternalDevice::BuildRequest(uint32_t destination, uint32_t sequence)
{
    MssgBuf* buf = MssgBuf::Allocate(kRequestOwner, MssgBuf::kDefaultHeadroom);
    if (!buf)
        return nullptr;
    uint8_t* p = buf->AddTrailer(kRequestBytes);
    memset(p, 0, kRequestBytes);
    // VLAN 0 (no [VLAN] vid) names no VLAN of the stack: the requests go untagged (VLAN 1).
    const uint16_t vlan = (m_vlan_id & 0x0FFF) ? (m_vlan_id & 0x0FFF) : kUntaggedVlan;
    StoreBe16(p, vlan);
    StoreBe16(p + 2, kEthertypeIpv4);
    buf->m_vlan = vlan;
    uint8_t* ip = p + MssgBuf::kLinkPrefix;
    ip[0] = 0x45;
    StoreBe16(ip + 4, NextIpIdentification());
    StoreBe16(ip + 6, kDontFragment);
    ip[8] = kTimeToLive;
    ip[9] = kProtocolIcmp;
    StoreBe32(ip + 12, m_source);
    StoreBe32(ip + 16, destination);
    uint8_t* icmp = ip + 20;
    icmp[0] = kEchoRequest;
    StoreBe16(icmp + 4, uint16_t(sequence >> 16));
    StoreBe16(icmp + 6, uint16_t(sequence));
    // The data repeats the headers as they stand before the length and checksums.
    memcpy(icmp + 8, ip, 28);
    StoreBe16(ip + 2, kIpTotalLength);
    SetIpv4HeaderChecksum(ip);
    SetIcmpChecksum(ip);
    return buf;
}

void RemoteExternalDevice::SendPings()
{
    m_status = m_replies;
    m_replies = 0;
    if (m_base == kCycleLast) {
        m_base = kCycleStep;
        m_upper = kCycleStep + kHostSlots;
    } else {
        m_base += kCycleStep;
    }
    if (!m_have_source)
        return;
    for (int i = 0; i < kHostSlots; ++i) {
        uint32_t destination = 0;
        if (!ParseHostText(m_hosts[i], &destination))
            continue;
        m_upper = m_base + kHostSlots;
        MssgBuf* buf = BuildRequest(destination, m_base + uint32_t(i));
        if (!buf)
            continue;
        if (!m_interface->PushDown(buf))
            MssgBuf::Release(buf, kOwner);
    }
}

void RemoteExternalDevice::OnEchoReply(uint32_t value)
{
    if (value < m_base || value > m_upper)
        return;
    uint32_t index = value - m_base;
    if (index < uint32_t(kHostSlots))
        m_replies |= 1u << index;
    m_status = m_replies;
}

void RemoteExternalDevice::SendReport()
{
    const uint32_t did = GetDeviceDIDNumber();
    Corvane::RemoteExternalDeviceRsp report(kReportMessageId, did, m_status);
    GetNmsReport().SendData(&report);
    PrintLevel(4, " RemoteExternalDevice - Timeout \n Message ID %u \n DID %u \n Host Status %u \n",
               kReportMessageId, did, m_status);
}

void RemoteExternalDevice::OnStatusTimer(unsigned int, void*)
{
    SendPings();
    if (m_status == m_last_reported && !m_report_forced)
        return;
    SendReport();
    m_report_forced = false;
    m_last_reported = m_status;
    m_replies = 0;
}

void RemoteExternalDevice::OnSynchTimer(unsigned int, void*)
{
    SendReport();
}

}  // namespace External_Device
}  // namespace Corvane
