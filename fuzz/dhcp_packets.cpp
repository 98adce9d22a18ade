// DHCP input: buffers pushed down a Dhcpmux to a server (VLAN 1) and a relay agent (VLAN 2),
// with a pretend ARP cache and a clock that moves between inputs. The first byte picks the
// VLAN, whether the rest is wrapped in well-formed link, IPv4 and UDP headers (so the fuzzer
// reaches the message and its options), the UDP source port, and how far the clock moves.
// Every buffer must end released: the layers above and below release what they get.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "config/Options.h"
#include "fuzz/LanFuzzFakes.h"
#include "messages/MssgBuf.h"
#include "net/DHCPServer.h"
#include "net/Dhcpmux.h"
#include "runtime/ByteOrder.h"
#include "runtime/Clock.h"
#include "runtime/PacketHeader.h"
#include "runtime/Print.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

class Sink : public Protocol {
public:
    Sink() : Protocol("sink") {}
    bool PushUp(MssgBuf* buf) override { return Drop(buf); }
    bool PushDown(MssgBuf* buf) override { return Drop(buf); }

private:
    static bool Drop(MssgBuf* buf)
    {
        MssgBuf::Release(buf, "sink");
        return true;
    }
};

// Addresses whose last octet is a multiple of 3 answer ARP with a MAC made of it.
class PretendArp : public ARP::Interface {
public:
    bool Lookup(uint16_t, IpAddr address, uint8_t mac[ARP::kMacLength]) override
    {
        if (address.Value() % 3 != 0)
            return false;
        const uint8_t m[ARP::kMacLength] = {2, 0, 0, 0, 0, static_cast<uint8_t>(address.Value())};
        memcpy(mac, m, sizeof m);
        return true;
    }
    void Add(uint16_t, IpAddr, const uint8_t*) override {}
};

struct World {
    World() : clock(1700000000000LL)
    {
        SetClock(&clock);
        LanFuzz::SilencePrints();
        SetDhcpDebugLevel(6);  // format every diagnostic (the consoles are absent)
        mux.Init(&arp, &vlans, &manager);
        mux.SetUpper(&sink);
        mux.SetLower(&sink);
        const char text[] =
            "[DHCP]\n dhcp_mode = 1\n dhcp_dns_server_ip = 1.1.1.1\n dhcp_dns_server2_ip = "
            "1.0.0.1\n"
            " dhcp_gateway_ip = 192.168.1.1\n dhcp_tftp_server_name = tftp\n"
            " dhcp_opt_code_1 = 42\n dhcp_opt_type_1 = ipv4_address\n"
            " dhcp_opt_data_1 = 10.0.0.1-10.0.0.40,255.255.255.250-255.255.255.255\n"
            " dhcp_opt_code_2 = 255\n dhcp_opt_type_2 = string\n dhcp_opt_data_2 = x\n"
            " dhcp_opt_code_3 = 120\n dhcp_opt_type_3 = hex_binary\n dhcp_opt_data_3 = 0102030\n"
            "[DHCP_2]\n dhcp_mode = 2\n dhcp_relayto = 10.0.0.1-10.0.0.3,10.0.1.9\n";
        options.Parse(text, true);
        mux.Reload(&options);
    }
    ManualClock clock;
    LanFuzz::Manager manager;
    PretendArp arp;
    LanFuzz::Vlans vlans;
    Sink sink;
    Options options;
    Dhcpmux mux;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    if (size < 1 || size > 1600)
        return 0;
    const uint8_t control = data[0];
    ++data;
    --size;

    world->clock.Advance((control >> 4) * 700);
    world->manager.FireExpired();

    MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return 0;
    const uint16_t vlan = (control & 1) ? 2 : 1;
    if (control & 2) {
        // Well-formed headers around the bytes; the IPv4 total length follows them unless
        // bit 3 asks to keep whatever the data says.
        uint8_t* p = buf->AddTrailer(static_cast<uint32_t>(32 + size));
        if (!p) {
            MssgBuf::Release(buf, "fuzz");
            return 0;
        }
        memset(p, 0, 32);
        StoreBe16(p, vlan);
        StoreBe16(p + 2, 0x0800);
        p[4] = 0x45;
        StoreBe16(p + 6, static_cast<uint16_t>(28 + size));
        p[12] = 64;
        p[13] = 17;
        StoreBe16(p + 24, (control & 4) ? 67 : 68);
        StoreBe16(p + 26, 67);
        StoreBe16(p + 28, static_cast<uint16_t>(8 + size));
        memcpy(p + 32, data, size);
        if (control & 8)
            StoreBe16(p + 6, static_cast<uint16_t>(28 + size + (control >> 4)));
    } else {
        uint8_t* p = buf->AddTrailer(static_cast<uint32_t>(size));
        if (!p && size) {
            MssgBuf::Release(buf, "fuzz");
            return 0;
        }
        if (size)
            memcpy(p, data, size);
    }
    if (!world->mux.PushDown(buf))
        MssgBuf::Release(buf, "fuzz");
    Check(MssgBuf::TotalCount() == MssgBuf::FreeCount());
    return 0;
}
