// Fuzzes the remote's external-device monitor on its reply side: echo-reply values of any
// identifier and sequence number, ICMP packets of any VLAN, source, identifier, sequence,
// type and length (checksums right whenever the length fits, so that they get past the
// check) through the own-host ICMP layer that reports them, ping cycles, status ticks and
// reloads with host texts from the input. Input: records of an operation byte and its bytes:
//   0 value(4)                         OnEchoReply with the value;
//   1 vlan(2) src(4) type id(2) seq(2) total(2) n data(n)
//                                      an ICMP packet down the ICMP layer;
//   2                                  a ping cycle (the requests go to a wire that frees them);
//   3                                  a status tick;
//   4 count, per host: slot n text(n)  a reload with those [EXTERNAL_DEVICES] hosts.
// Checked: a reply sets at most the one bit of its slot, and only when it falls in the
// cycle (base to base + 31), never clears one, and leaves the status equal to the replies;
// every buffer is back in the pool after each input.
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/Options.h"
#include "control/RemoteExternalDevice.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "messages/MssgBuf.h"
#include "net/core/ICMPLayer.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Timer.h"

using namespace Corvane;
using External_Device::RemoteExternalDevice;

namespace {

constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kIcmpHeader = 8;

// The router's interface layer: what it is given goes nowhere.
class Wire : public ::Protocol {
public:
    Wire() : ::Protocol(string("wire", false)) {}
    bool PushDown(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "wire");
        return true;
    }
};

class TimerHost : public Timer::Manager {
public:
    TimerHost() : Manager("host", 0) {}
    bool Reschedule() override { return true; }
};

struct Rig {
    Rig() : device(&wire, &icmp)
    {
        SilenceLogs();
        device.SetTimerManager(&host);
    }
    TimerHost host;
    Wire wire;
    ICMP::Layer icmp{nullptr};
    RemoteExternalDevice device;
};

// What a reply of the value may change, from the monitor's state before it.
void CheckReply(const RemoteExternalDevice& device, uint32_t value, uint32_t replies_before,
                uint32_t status_before)
{
    const uint32_t base = device.GetCycleBase();
    const uint32_t replies = device.GetReplies();
    const uint32_t added = replies & ~replies_before;
    Check((replies & replies_before) == replies_before);
    if (value >= base && value - base < uint32_t(RemoteExternalDevice::kHostSlots))
        Check(added == 0 || added == 1u << (value - base));
    else
        Check(added == 0);
    if (added)
        Check(device.GetStatus() == replies);
    else
        Check(device.GetStatus() == replies || device.GetStatus() == status_before);
}

void Packet(Rig* rig, FuzzReader& in)
{
    const uint16_t vlan = uint16_t(in.U8() << 8 | in.U8());
    const uint32_t source = in.U32();
    const uint8_t type = in.U8();
    const uint16_t id = uint16_t(in.U8() << 8 | in.U8());
    const uint16_t sequence = uint16_t(in.U8() << 8 | in.U8());
    const uint16_t total = uint16_t(in.U8() << 8 | in.U8());
    const uint32_t n = in.U8();
    MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return;
    const uint32_t length = MssgBuf::kLinkPrefix + kIpHeader + kIcmpHeader + n;
    uint8_t* p = buf->AddTrailer(length);
    StoreBe16(p, vlan);
    StoreBe16(p + 2, 0x0800);
    uint8_t* ip = p + MssgBuf::kLinkPrefix;
    ip[0] = 0x45;
    ip[1] = 0;
    StoreBe16(ip + 2, total);
    StoreBe32(ip + 4, 0);
    ip[8] = 64;
    ip[9] = 1;
    StoreBe32(ip + 12, source);
    StoreBe32(ip + 16, 0xC0A80001);
    uint8_t* icmp = ip + kIpHeader;
    icmp[0] = type;
    icmp[1] = 0;
    StoreBe16(icmp + 2, 0);
    StoreBe16(icmp + 4, id);
    StoreBe16(icmp + 6, sequence);
    for (uint32_t i = 0; i < n; ++i)
        icmp[kIcmpHeader + i] = in.U8();
    SetIpv4HeaderChecksum(ip);
    // The checksum covers the total length: only then can it be computed here.
    if (total >= kIpHeader + kIcmpHeader && total <= kIpHeader + kIcmpHeader + n)
        SetIcmpChecksum(ip);
    const uint32_t replies = rig->device.GetReplies();
    const uint32_t status = rig->device.GetStatus();
    if (!rig->icmp.PushDown(buf))
        MssgBuf::Release(buf, "fuzz");
    CheckReply(rig->device, uint32_t(id) << 16 | sequence, replies, status);
}

void Reload(Rig* rig, FuzzReader& in)
{
    Options options;
    options.SetValue("ETH0_1", "address", "192.168.0.1");
    options.SetValue("EXTERNAL_DEVICES", "timeout", "1");
    for (int count = in.U8() % 8; count > 0; --count) {
        char key[16];
        snprintf(key, sizeof key, "host_%d", in.U8() % 40);
        std::string text;
        for (int n = in.U8() % 24; n > 0; --n) {
            char c = char(in.U8());
            if (c)
                text.push_back(c);
        }
        options.SetValue("EXTERNAL_DEVICES", key, text.c_str());
    }
    Check(rig->device.Reload(&options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    const uint32_t before = BuffersInUse();
    FuzzReader in(data, size);
    while (in.More()) {
        switch (in.U8() % 5) {
        case 0: {
            const uint32_t value = in.U32();
            const uint32_t replies = rig->device.GetReplies();
            const uint32_t status = rig->device.GetStatus();
            rig->device.OnEchoReply(value);
            CheckReply(rig->device, value, replies, status);
            break;
        }
        case 1:
            Packet(rig, in);
            break;
        case 2:
            rig->device.SendPings();
            Check(rig->device.GetReplies() == 0);
            break;
        case 3:
            rig->device.OnStatusTimer(0, nullptr);
            break;
        default:
            Reload(rig, in);
            break;
        }
    }
    Check(BuffersInUse() == before);
    return 0;
}
