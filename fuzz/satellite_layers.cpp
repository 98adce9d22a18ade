// Fuzzes the satellite-path packet layers - NAT both ways, GRE both ways, the IPv4
// demultiplexer with its ICMP intercept - on arbitrary prefixed packets. Each buffer is
// taken or handed back exactly once, nothing is read outside it (ASan), and a packet the
// NAT layer sends towards the satellite from VLAN 1 (NAT on) as ICMP, IGMP, TCP or UDP always
// carries the NAT address: nothing of those leaves untranslated.
#include <cstdint>
#include <cstring>

#include "config/Options.h"
#include "fuzz/FuzzCheck.h"
#include "messages/MssgBuf.h"
#include "net/ConfigReaders.h"
#include "net/GRELayer.h"
#include "net/IPv4Protocol.h"
#include "net/NATLayer.h"
#include "runtime/ByteOrder.h"

using namespace Corvane;

namespace {

constexpr uint32_t kNat = 0x0A010101;

// Takes every buffer; checks what reaches it from the NAT layer going down.
class Sink : public ::Protocol {
public:
    Sink() : Protocol(string("sink", false)) {}
    bool PushUp(MssgBuf* buf) override { return Take(buf); }
    bool PushDown(MssgBuf* buf) override
    {
        if (check_nat && buf->m_length >= 24 && (LoadBe16(buf->Data()) & 0x0FFF) == 1) {
            uint8_t protocol = buf->Data()[4 + 9];
            if (protocol == 1 || protocol == 2 || protocol == 6 || protocol == 17)
                Check(LoadBe32(buf->Data() + 4 + 12) == kNat);
        }
        return Take(buf);
    }
    bool Take(MssgBuf* buf)
    {
        MssgBuf::Release(buf, "sink");
        return true;
    }
    bool check_nat = false;
};

class NoTimers : public Timer::Manager {
public:
    NoTimers() : Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

struct Rig {
    Rig() : nat(&addresses, &settings, &rules)
    {
        addresses.SetAddress(1, IpAddr(kNat));
        settings.SetEnabled(1, true);
        settings.SetIdleTimeout(1, 60000);
        settings.SetCloseTimeout(1, 30000);
        Options options;
        options.Parse("[RULE]\nprotocol=0\naddress=192.168.0.10\nport_range=8000-8100\n"
                      "[GRE_1]\norigin_vlan_id=1\ngre_vlan_id=7\nlocal_addr=192.168.0.10\n"
                      "remote_addr=10.1.1.2\n",
                      false);
        rules.Parse("rule", &options);
        nat.SetManager(&timers);
        nat.Reload(nullptr);
        gre.Reload(&options);
        for (Protocol* p : {static_cast<Protocol*>(&nat), static_cast<Protocol*>(&gre),
                            static_cast<Protocol*>(&ipv4)}) {
            p->SetUpper(&sink);
            p->SetLower(&sink);
        }
        ipv4.SetIcmpHandler(&icmp);
    }
    NoTimers timers;
    Config::VLANInterface addresses;
    Config::NATInterface settings;
    Config::RuleList rules;
    NAT::Layer nat;
    GRELayer gre;
    IPv4Protocol ipv4;
    IcmpV4Intercept icmp;
    Sink sink;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    if (size < 1)
        return 0;
    // First byte: which layer and direction; the rest is the packet, cut into buffers of at
    // most the buffer size.
    uint8_t mode = data[0];
    const uint8_t* packet = data + 1;
    size_t length = size - 1 > 1500 ? 1500 : size - 1;
    MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return 0;
    if (length)
        memcpy(buf->AddTrailer(uint32_t(length)), packet, length);
    bool down = mode & 1;
    bool taken = false;
    rig->sink.check_nat = false;
    switch ((mode >> 1) % 3) {
    case 0:
        rig->sink.check_nat = down;
        taken = down ? rig->nat.PushDown(buf) : rig->nat.PushUp(buf);
        break;
    case 1:
        taken = down ? rig->gre.PushDown(buf) : rig->gre.PushUp(buf);
        break;
    default:
        taken = down ? rig->ipv4.PushDown(buf) : rig->ipv4.PushUp(buf);
        break;
    }
    if (!taken)
        MssgBuf::Release(buf, "fuzz");
    return 0;
}
