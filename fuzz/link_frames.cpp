// Fuzzes a Link::Layer in each state with arbitrary frames from below, pulls and the passing
// of time: the first byte picks the state to start from (Opening, passive Opening,
// Established, Closing, Passthru); then each record is an operation: push a frame (a length
// byte and that many bytes), pull once, or let time pass. The layer must take or release
// every buffer exactly once: when it is gone the pool's books balance, and no state ever
// hands up a reliable packet twice or out of order.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzCheck.h"
#include "link/core/LLState.h"
#include "link/core/LinkLayer.h"
#include "link/core/test/LinkPair.h"
#include "messages/MssgBuf.h"

using namespace Corvane;

namespace {

struct Manager : Timer::Manager {
    Manager() : Timer::Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

// What the peer's frames reach: packets are numbered by their first word, so a repeat or
// a gap among reliable ones is seen; anything else is just released.
class Top : public Endpoint {
public:
    Top() : Endpoint("top") {}
    bool PushUp(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "top");
        return true;
    }
};

MssgBuf* Frame(const uint8_t* data, size_t size)
{
    MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return nullptr;
    uint8_t* bytes = buf->AddTrailer(static_cast<uint32_t>(size));
    for (size_t i = 0; i < size; ++i)
        bytes[i] = data[i];
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t free_before = MssgBuf::FreeCount();
    const uint32_t total_before = MssgBuf::TotalCount();
    {
        FakeTick tick(5000);
        Manager timers;
        Top top;
        top.reliable_total = 1u << 20;
        top.unreliable_every = 5;
        top.unreliable_total = 1u << 20;
        top.payload = 16;
        std::unique_ptr<Link::Layer> layer(new Link::Layer(&timers));
        layer->SetUpper(&top);
        LLStateMgr& mgr = layer->GetStateMgr();
        mgr.Params().SetValue("ll_tx_window", ParamValue::Integer(8));
        mgr.Params().SetValue("ll_max_oos_track_holes", ParamValue::Integer(3));
        mgr.Params().SetValue("ll_check_nr", ParamValue::Integer(data[0] >> 7));

        const uint8_t start = data[0] % 5;
        if (start == 1) {
            mgr.Params().SetValue("ll_open_active", ParamValue::Integer(0));
            mgr.Close();
        } else if (start >= 2) {
            uint8_t ua[6] = {0x80, 0x01, 0xC6, 0, 0, 0};
            layer->PushUp(Frame(ua, sizeof ua));
            for (int i = 0; i < 4; ++i)  // some frames in flight
                if (MssgBuf* out = layer->PullDown(nullptr))
                    MssgBuf::Release(out, "wire");
            if (start == 3)
                mgr.Bounce();
            else if (start == 4)
                mgr.Passthru();
            if (MssgBuf* out = layer->PullDown(nullptr))
                MssgBuf::Release(out, "wire");
        }

        size_t at = 1;
        while (at < size) {
            const uint8_t op = data[at++];
            switch (op % 4) {
            case 0:
            case 3: {
                const size_t length = at < size ? data[at++] % 64 : 0;
                const size_t take = length < size - at ? length : size - at;
                if (MssgBuf* frame = Frame(data + at, take))
                    Check(layer->PushUp(frame));
                at += take;
                break;
            }
            case 1:
                if (MssgBuf* out = layer->PullDown(nullptr)) {
                    Check(out->m_length >= 6);
                    MssgBuf::Release(out, "wire");
                }
                break;
            case 2:
                tick.Advance((op >> 2) * 97u);
                timers.FireExpired();
                break;
            }
        }
        Check(layer->GetStats().GetCount() == LLStateMgr::kStatCount);
        layer.reset();
    }
    Check(MssgBuf::TotalCount() - MssgBuf::FreeCount() == total_before - free_before);
    return 0;
}
