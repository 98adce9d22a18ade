// Two Link::Layers back to back, for the end-to-end tests and the benchmark: each has a
// traffic endpoint above it (a source of numbered packets and a sink that checks them), and
// below them a wire that pulls each side a few times per millisecond tick of a fake clock
// and carries the frames over an in-memory channel that can lose, duplicate and reorder
// them (seeded, so every run is the same). The channel allocates nothing per frame: frames
// in flight sit in a fixed array.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "link/core/LLState.h"
#include "link/core/LinkFrame.h"
#include "link/core/LinkLayer.h"
#include "messages/MssgBuf.h"
#include "net/core/Protocol.h"
#include "runtime/ByteOrder.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {

// Numbers of unreliable packets have this bit set.
constexpr uint32_t kUnreliableBit = 0x80000000u;

// The layer above one link: hands out reliable packets 0, 1, ... up to a total (only when
// the pull allows reliable data) and, every unreliable_every pulls, an unreliable one; checks
// that reliable packets arrive once each and in order.
class Endpoint : public ::Protocol {
public:
    explicit Endpoint(const char* name) : Protocol(name) {}

    MssgBuf* PullDown(PullRequest* request) override
    {
        ++pulls;
        if (unreliable_every && pulls % unreliable_every == 0 && unreliable_sent < unreliable_total)
            return Make(kUnreliableBit | unreliable_sent++, true);
        if (request && request->ReliableAllowed() && reliable_sent < reliable_total)
            return Make(reliable_sent++, false);
        return nullptr;
    }
    bool PushUp(MssgBuf* buf) override
    {
        const uint32_t number = buf->m_length >= 4 ? LoadBe32(buf->Data()) : 0xFFFFFFFFu;
        const bool unreliable = (buf->m_flags & MssgBuf::kFlagUnreliable) != 0;
        if (number & kUnreliableBit) {
            ++unreliable_received;
            if (!unreliable)
                ++errors;
        } else if (number == reliable_received && !unreliable) {
            ++reliable_received;
        } else {
            ++errors;  // a reliable packet lost, repeated or out of order
        }
        if (buf->m_length != payload)
            ++errors;
        MssgBuf::Release(buf, "endpoint");
        return true;
    }

    uint32_t payload = 64;
    uint32_t reliable_total = 0;
    uint32_t reliable_sent = 0;
    uint32_t reliable_received = 0;
    uint32_t unreliable_every = 0;
    uint32_t unreliable_total = 0;
    uint32_t unreliable_sent = 0;
    uint32_t unreliable_received = 0;
    uint32_t pulls = 0;
    uint32_t errors = 0;

private:
    MssgBuf* Make(uint32_t number, bool unreliable)
    {
        MssgBuf* buf = MssgBuf::Allocate("endpoint", MssgBuf::kDefaultHeadroom);
        if (!buf)
            return nullptr;
        uint8_t* data = buf->AddTrailer(payload);
        StoreBe32(data, number);
        if (unreliable)
            buf->m_flags |= MssgBuf::kFlagUnreliable;
        return buf;
    }
};

class LinkPair {
public:
    struct Channel {
        struct InFlight {
            uint32_t due;
            MssgBuf* frame;
        };
        std::vector<InFlight> frames;  // reserved once; delivered in order of arrival time
        uint32_t sent = 0;
        uint32_t lost = 0;
        uint32_t duplicated = 0;
    };

    explicit LinkPair(uint32_t seed, uint32_t start_tick = 1000)
        : tick(start_tick), timers(), a(&timers), b(&timers), top_a("a"), top_b("b"), random(seed)
    {
        Join(a, top_a);
        Join(b, top_b);
        ab.frames.reserve(kCapacity);
        ba.frames.reserve(kCapacity);
        a.GetStateMgr().SetHDLCAddress(0x0A0A);
        b.GetStateMgr().SetHDLCAddress(0x0B0B);
    }
    ~LinkPair()
    {
        Drop(ab);
        Drop(ba);
    }
    LinkPair(const LinkPair&) = delete;
    LinkPair& operator=(const LinkPair&) = delete;

    // One millisecond: timers, arrivals, then pulls_per_tick pulls of each side.
    void Tick()
    {
        tick.Advance(1);
        ++now;
        timers.FireExpired();
        Deliver(ab, b, silent_b);
        Deliver(ba, a, false);
        for (uint32_t k = 0; k < pulls_per_tick; ++k) {
            Carry(a.PullDown(&request), ab, true);
            if (!silent_b)
                Carry(b.PullDown(&request), ba, false);
        }
    }
    // Ticks until done () or the limit; true when done.
    template <typename Done>
    bool RunUntil(Done done, uint32_t limit_ms)
    {
        for (uint32_t t = 0; t < limit_ms; ++t) {
            if (done())
                return true;
            Tick();
        }
        return done();
    }
    bool BothEstablished() const
    {
        return a.IsLinkUp() && b.IsLinkUp() &&
               const_cast<Link::Layer&>(a).GetStateMgr().State() == LLState::Established() &&
               const_cast<Link::Layer&>(b).GetStateMgr().State() == LLState::Established();
    }
    // Frames in flight released (the owner names the wire).
    void DropInFlight()
    {
        Drop(ab);
        Drop(ba);
    }

    // The wire's randomness: per frame, loss and duplication in parts per million; the
    // delay of each copy is base_delay plus up to jitter ms (frames overtake each other).
    uint32_t loss_ppm = 0;
    uint32_t dup_ppm = 0;
    uint32_t base_delay = 20;
    uint32_t jitter = 0;
    uint32_t pulls_per_tick = 4;
    bool silent_b = false;                    // b neither sends nor hears
    bool track_unreliable = true;             // count a's unreliable packets on the wire
    std::vector<uint8_t> unreliable_on_wire;  // per unreliable number sent by a

    FakeTick tick;
    struct Manager : Timer::Manager {
        Manager() : Timer::Manager("link-pair", 2) {}
        bool Reschedule() override { return true; }
    } timers;
    Link::Layer a;
    Link::Layer b;
    Endpoint top_a;
    Endpoint top_b;
    Channel ab;
    Channel ba;
    PullRequest request = PullRequest::ForVr(1);
    uint32_t now = 0;

private:
    static constexpr size_t kCapacity = 1 << 16;

    static void Join(Link::Layer& link, Endpoint& top)
    {
        link.SetUpper(&top);
        top.SetLower(&link);
    }
    static void Drop(Channel& channel)
    {
        for (Channel::InFlight& f : channel.frames)
            MssgBuf::Release(f.frame, "wire");
        channel.frames.clear();
    }
    bool Chance(uint32_t ppm) { return ppm && random() % 1000000u < ppm; }
    void Schedule(Channel& channel, MssgBuf* frame)
    {
        if (channel.frames.size() >= kCapacity) {
            MssgBuf::Release(frame, "wire");
            return;
        }
        const uint32_t due = now + base_delay + (jitter ? random() % (jitter + 1) : 0);
        // Keep the array ordered by due time; equal times keep their order.
        size_t at = channel.frames.size();
        channel.frames.push_back({due, frame});
        while (at > 0 && channel.frames[at - 1].due > due) {
            channel.frames[at] = channel.frames[at - 1];
            --at;
        }
        channel.frames[at] = {due, frame};
    }
    void Carry(MssgBuf* frame, Channel& channel, bool from_a)
    {
        if (!frame)
            return;
        ++channel.sent;
        if (from_a && track_unreliable && frame->m_length >= 10) {
            const uint8_t first = frame->Data()[2];
            const uint32_t number = LoadBe32(frame->Data() + 6);
            if (LinkFrame::UType(first) == LinkFrame::kUI && (number & kUnreliableBit)) {
                const uint32_t index = number & ~kUnreliableBit;
                if (unreliable_on_wire.size() <= index)
                    unreliable_on_wire.resize(index + 1);
                ++unreliable_on_wire[index];
            }
        }
        if (Chance(loss_ppm)) {
            ++channel.lost;
            MssgBuf::Release(frame, "wire");
            return;
        }
        if (Chance(dup_ppm)) {
            if (MssgBuf* copy = frame->Clone("wire")) {
                ++channel.duplicated;
                Schedule(channel, copy);
            }
        }
        Schedule(channel, frame);
    }
    void Deliver(Channel& channel, Link::Layer& to, bool drop)
    {
        size_t count = 0;
        while (count < channel.frames.size() && channel.frames[count].due <= now)
            ++count;
        for (size_t i = 0; i < count; ++i) {
            MssgBuf* frame = channel.frames[i].frame;
            if (drop)
                MssgBuf::Release(frame, "wire");
            else
                to.PushUp(frame);
        }
        channel.frames.erase(channel.frames.begin(),
                             channel.frames.begin() + static_cast<long>(count));
    }

    std::mt19937 random;
};

}  // namespace Corvane
