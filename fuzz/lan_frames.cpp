// LAN frames into the device shim under the stack's Ethernet column: MAC layer, MAC
// multiplexer with the ARP layer (0x0806) and the IP multiplexer (0x0800) over a sink, the
// IGMP and precedence layers above ARP on the way down. Byte 0 chooses the MAC layer's
// mode, the VLAN that has an own address and the ARP layer's reply switch; the rest is the
// frame. Whatever comes back down (ARP answers) is drained from the shim. No buffer may be
// lost.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages/MssgBuf.h"
#include "net/core/test/LanColumn.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

int Silent(int, const char*, va_list)
{
    return 0;
}
int SilentPlain(const char*, va_list)
{
    return 0;
}

uint32_t Allocated()
{
    return MssgBuf::TotalCount() - MssgBuf::FreeCount();
}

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
        Null::Layer sink;
        const uint32_t vid = (data[0] & 2) ? 5 : 1;
        LanColumn column(&sink, own_mac, (data[0] & 1) ? "1" : "0", (data[0] & 4) ? "1" : "0");
        column.addresses.own[vid] = IpAddr(0x0A000001u + vid);
        DeviceShim& shim = column.shim;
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
    }
    if (Allocated() != before) {
        fprintf(stderr, "lan_frames: a buffer was lost\n");
        abort();
    }
    return 0;
}
