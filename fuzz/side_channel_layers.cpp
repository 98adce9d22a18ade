// Fuzzes the layers below and beside the IPv4 demultiplexer: the segmentation layer and the
// OOB side channel on arbitrary received bytes, the L2TP handler and the satellite-MAC
// multiplexer both ways. Byte 0 picks the layer and a size; the rest is the packet. Each
// buffer is taken or handed back exactly once and nothing is read outside it (ASan), and
// the round trips hold:
// - a message segmented by one side channel and fed to another comes up unchanged, once;
// - an L2TP packet (IPv4, not a fragment) compressed going down is restored coming up;
// - a mesh frame sent down comes up at its peer with the sender's identity as mesh peer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/Options.h"
#include "fuzz/FuzzCheck.h"
#include "messages/MssgBuf.h"
#include "net/L2tpProtocol.h"
#include "net/core/MeshMux.h"
#include "net/core/SARLayer.h"
#include "net/oobc/Oobc.h"
#include "runtime/ByteOrder.h"

using namespace Corvane;

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps or releases what reaches it; records the bytes of the last buffer.
class Sink : public ::Protocol {
public:
    Sink() : Protocol(string("sink", false)) {}
    bool PushUp(MssgBuf* buf) override { return Take(buf); }
    bool PushDown(MssgBuf* buf) override { return Take(buf); }
    bool Take(MssgBuf* buf)
    {
        ++count;
        last.assign(buf->Data(), buf->Data() + buf->m_length);
        last_peer = buf->m_mesh_peer;
        if (keep)
            kept.push_back(buf);
        else
            MssgBuf::Release(buf, "sink");
        return true;
    }
    void Clear()
    {
        for (MssgBuf* buf : kept)
            MssgBuf::Release(buf, "sink");
        kept.clear();
        count = 0;
        last.clear();
    }
    bool keep = false;
    int count = 0;
    Bytes last;
    uint32_t last_peer = 0;
    std::vector<MssgBuf*> kept;
};

class NoTimers : public Timer::Manager {
public:
    NoTimers() : Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

MssgBuf* BufferWith(const uint8_t* data, size_t length)
{
    MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
    if (buf && length)
        memcpy(buf->AddTrailer(uint32_t(length)), data, length);
    return buf;
}

struct Rig {
    Rig()
    {
        sar.SetManager(&timers);
        sar.SetParam(SAR::Layer::kRxPassthru, 0);
        sar.SetParam(SAR::Layer::kTxPassthru, 0);
        sar.SetUpper(&sink);
        sar.SetLower(&sink);
        side.SetUpper(&sink);
        side.SetLower(&sink);
        side.SetHdlcAddress(0x0123);
        side.Reload(nullptr, 40);
        Options options;
        options.Parse("[L2TP]\npassthru=0\n", false);
        l2tp.Reload(&options);
        l2tp.SetUpper(&sink);
        l2tp.SetLower(&sink);
        l2tp_peer.Reload(&options);
        l2tp_peer.SetUpper(&sink);
        satmac.SetOwnId(0x0123);
        satmac.AddMapping(0, &sink);
        satmac.AddMapping(1, &sink);
        satmac.SetLower(&sink);
        peer_satmac.SetOwnId(0x0045);
        peer_satmac.AddMapping(0, &sink);
        peer_satmac.AddMapping(1, &sink);
    }
    NoTimers timers;
    Sink sink;
    SAR::Layer sar;
    oobc side{&timers};
    L2tpProtocol l2tp, l2tp_peer;
    MUX::SATMAC::Up satmac, peer_satmac;
};

// One side channel segments the message with frames of frame bytes; a second one
// reassembles it.
void SideChannelRoundTrip(Rig& rig, const uint8_t* data, size_t length, uint32_t frame)
{
    Sink wire, up;
    wire.keep = true;
    oobc tx(&rig.timers), rx(&rig.timers);
    tx.SetLower(&wire);
    rx.SetUpper(&up);
    tx.Reload(nullptr, frame);
    rx.Reload(nullptr, frame);
    MssgBuf* message = BufferWith(data, length);
    message->m_key = oobc::kKeySegment;
    Check(tx.PushDown(message));
    for (MssgBuf* f : wire.kept)
        Check(rx.PushUp(f));
    wire.kept.clear();
    bool fits = length + 2 <= 64 * (frame - oobc::kSegmentOverhead);
    Check(up.count == (fits ? 1 : 0));
    if (fits)
        Check(up.last == Bytes(data, data + length));
    tx.GetSar().Deactivate();
    rx.GetSar().Deactivate();
}

void L2tpRoundTrip(Rig& rig, const uint8_t* data, size_t length)
{
    rig.sink.Clear();
    rig.sink.keep = true;
    Check(rig.l2tp.PushDown(BufferWith(data, length)));
    rig.sink.keep = false;
    if (rig.sink.kept.empty())
        return;
    Check(length >= L2tpProtocol::kKeptBytes);
    MssgBuf* sent = rig.sink.kept[0];
    rig.sink.kept.clear();
    bool restorable = (data[4] >> 4) == 4 && (LoadBe16(data + 10) & 0x3FFF) == 0;
    rig.sink.count = 0;
    Check(rig.l2tp_peer.PushUp(sent));
    if (restorable)
        Check(rig.sink.count == 1 && rig.sink.last == Bytes(data, data + length));
}

void MeshRoundTrip(Rig& rig, const uint8_t* data, size_t length)
{
    MssgBuf* buf = BufferWith(data, length);
    buf->m_mesh_peer = 0x0045;
    rig.sink.keep = true;
    rig.sink.kept.clear();
    bool sent = rig.satmac.PushDown(buf);
    rig.sink.keep = false;
    Check(sent == (length >= MUX::SATMAC::Up::kHeaderBytes));
    if (!sent) {
        MssgBuf::Release(buf, "fuzz");
        return;
    }
    MssgBuf* frame = rig.sink.kept[0];
    rig.sink.kept.clear();
    frame->m_mesh_peer = 0;
    Check(rig.peer_satmac.PushUp(frame));
    Check(rig.sink.last_peer == 0x0123);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    const uint8_t* packet = data + 1;
    size_t length = size - 1 > 1500 ? 1500 : size - 1;
    rig->sink.Clear();
    bool taken = true;
    MssgBuf* buf = nullptr;
    switch (mode % 6) {
    case 0:
        buf = BufferWith(packet, length);
        buf->m_flags = (mode & 0x80) ? MssgBuf::kFlagUnreliable : 0;
        taken = rig->sar.PushUp(buf);
        break;
    case 1:
        buf = BufferWith(packet, length);
        buf->m_key = (mode & 0x80) ? oobc::kKeySegment : 0;
        taken = rig->side.PushUp(buf);
        break;
    case 2:
        SideChannelRoundTrip(*rig, packet, length, 11 + (mode >> 3));
        break;
    case 3:
        buf = BufferWith(packet, length);
        taken = rig->l2tp.PushUp(buf);
        break;
    case 4:
        L2tpRoundTrip(*rig, packet, length);
        break;
    default:
        if (mode & 0x80) {
            MeshRoundTrip(*rig, packet, length);
        } else {
            buf = BufferWith(packet, length);
            taken = rig->satmac.PushUp(buf);
        }
        break;
    }
    if (!taken)
        MssgBuf::Release(buf, "fuzz");
    rig->sink.Clear();
    return 0;
}
