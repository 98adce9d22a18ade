// Prefixed packets into a router interface layer with the whole router behind it: three
// router layers with their routes, a router network per layer joined by the multicast layer,
// RIP on "eth0", and under "eth0" the stack's Ethernet column (IGMP, precedence, ARP, MAC).
// Byte 0 chooses the receiving layer and turns the verify switches and a small MTU on or
// off; byte 1 the VLAN of the packet's prefix is overwritten with (0: kept); the rest is the
// packet. A multicast tick follows. No buffer may be lost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "fuzz/FuzzQuiet.h"
#include "messages/MssgBuf.h"
#include "net/core/Columns.h"
#include "net/core/RIPInterface.h"
#include "net/core/RIPLayer.h"
#include "net/core/RouterMulticast.h"
#include "net/core/RouterNetwork.h"
#include "net/core/test/RouterFixtures.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SilenceLogs();
    if (size < 2 || size > 1700)
        return 0;
    const uint32_t before = BuffersInUse();
    {
        Router3 r;
        // The LAN side as the stack builds it; frames leave into the recorder below.
        const uint8_t own_mac[6] = {0x02, 0, 0, 0, 0, 1};
        Corvane::Column::Ethernet column(&r.addresses, "eth0");
        column.SetManager(&r.timers);
        column.ip.SetUpper(&r.eth0);
        r.eth0.SetLower(&column.ip);
        column.shim.SetLower(&r.eth0_column.below);
        Options none;
        column.Reload(&none, own_mac);
        RipVlans enabled;
        RIP::Layer rip(&r.core, &r.eth0, &r.addresses, &enabled);
        rip.SetLower(&r.eth0);
        r.eth0.SetRip(&rip);
        Multicast multicast;
        EthernetNetwork eth0_net(&r.addresses, "eth0"), int0_net(&r.addresses, "int0");
        SatelliteNetwork sat0_net(&r.addresses, "sat0");
        Layer* layers[3] = {&r.eth0, &r.int0, &r.sat0};
        Network* networks[3] = {&eth0_net, &int0_net, &sat0_net};
        for (int i = 0; i < 3; ++i) {
            layers[i]->SetMulticast(networks[i]);
            networks[i]->SetLower(i == 0 ? static_cast<::Protocol*>(&column.ip) : layers[i]);
            multicast.AddNetwork(networks[i], layers[i]->GetName());
            networks[i]->AddGroup(1, IpAddr(0xEF010101u), 125);
        }
        r.eth0.SetPeer(&r.int0);
        r.int0.SetPeer(&r.eth0);
        const uint8_t mode = data[0];
        Corvane::Group group("ETH0");
        const char* off = (mode & 4) ? "0" : "1";
        for (const char* key :
             {"verify_version", "verify_length", "verify_source", "verify_checksum"})
            group.SetValue(key, off);
        if (mode & 8)
            group.SetValue("mtu", "68");
        for (Layer* layer : layers)
            layer->Reload(&group);
        Multicast::ResetGeneralQueryCountdown();

        MssgBuf* buf = BufferWith(Bytes(data + 2, data + size));
        if (buf) {
            if (data[1] && buf->m_length >= 2)
                StoreBe16(buf->Data(), data[1]);
            if (!layers[mode % 3]->PushUp(buf))
                MssgBuf::Release(buf, "fuzz");
        }
        multicast.Tick(0);
        rip.OnInterfaceChange(&r.eth0);
        rip.OnTimeout(0);
        for (Recorder* rec : {&r.eth0_column.below, &r.sat0_column.below, &r.int0_column.below})
            for (const auto& seen : rec->seen)
                if (seen.data.size() < 24)
                    abort();
        column.SetManager(nullptr);
    }
    if (BuffersInUse() != before) {
        fprintf(stderr, "router_layer: a buffer was lost\n");
        abort();
    }
    return 0;
}
