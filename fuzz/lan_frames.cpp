// LAN frames into the device shim of the LAN column: shim, MAC layer, MAC multiplexer with
// the ARP layer (0x0806) and an IP multiplexer (0x0800) over a sink, the precedence layer
// above ARP on the way down. Byte 0 chooses the MAC layer's mode and the ARP layer's reply
// switch; the rest is the frame. Whatever comes back down (ARP answers) is drained from the
// shim. No buffer may be lost.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/core/ARPLayer.h"
#include "net/core/DeviceShim.h"
#include "net/core/MacLayer.h"
#include "net/core/Mux.h"
#include "net/core/VLANInterface.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

int Silent(int, const char*, va_list) { return 0; }
int SilentPlain(const char*, va_list) { return 0; }

class Addresses : public VLAN::Interface {
public:
    IpAddr GetAddress(uint16_t vlan) override { return IpAddr(0x0A000001u + vlan); }
    bool SetAddress(uint16_t, IpAddr) override { return true; }
    IpAddr GetNetmask(uint16_t) override { return IpAddr(); }
    bool SetNetmask(uint16_t, IpAddr) override { return true; }
    IpAddr GetGateway(uint16_t) override { return IpAddr(); }
    bool SetGateway(uint16_t, IpAddr) override { return true; }
};

class Manager : public Timer::Manager {
public:
    Manager() : Timer::Manager("fuzz", 0) {}
    bool Reschedule() override { return true; }
};

uint32_t Allocated() { return MssgBuf::TotalCount() - MssgBuf::FreeCount(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetPrintHook(SilentPlain);
    SetPrintLevelHook(Silent);
    if (size < 1)
        return 0;
    const uint8_t own_mac[6] = {0x02, 0, 0, 0, 0, 1};
    uint32_t before = Allocated();
    {
        Manager manager;
        Addresses addresses;
        DeviceShim shim("eth0", 64, 512);
        MAC::Layer mac;
        MUX::MAC::Up mux;
        ARP::Layer arp(&addresses);
        MUX::IP::Down ip;
        PREC::Layer prec;
        Null::Layer sink;
        shim.SetUpper(&mac);
        mac.SetLower(&shim);
        mac.SetUpper(&mux);
        mux.SetLower(&mac);
        mux.SetUpper(&ip);
        mux.AddMapping(0x0806, &arp);
        mux.AddMapping(0x0800, &ip);
        ip.SetUpper(&sink);
        ip.SetLower(&prec);
        prec.SetLower(&arp);
        arp.SetLower(&mac);
        arp.SetManager(&manager);

        Group mac_group("VLAN");
        mac_group.SetValue("mode", (data[0] & 1) ? "1" : "0");
        mac_group.SetValue("vid", (data[0] & 2) ? "5" : "1");
        mac.Reload(&mac_group, own_mac);
        Group arp_group("ARP");
        arp_group.SetValue("reply", (data[0] & 4) ? "1" : "0");
        arp.Reload(&arp_group, own_mac);

        uint32_t length = uint32_t(size - 1);
        uint8_t* area = shim.AllocateRxBuffer(1520, 16, 2);
        if (area && length <= 1520) {
            memcpy(area, data + 1, length);
            shim.ReceivePacket(area, length);
        } else if (area) {
            shim.FreeRxBuffer(area);
        }
        uint32_t out_length = 0;
        while (uint8_t* frame = shim.DequeueTxPacket(nullptr, &out_length)) {
            if (out_length < 14)
                abort();
            shim.FreeRxBuffer(frame);
        }
        arp.Deactivate();
    }
    if (Allocated() != before) {
        fprintf(stderr, "lan_frames: a buffer was lost\n");
        abort();
    }
    return 0;
}
