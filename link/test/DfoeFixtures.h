// Shared pieces of the exchange's tests: a hand-driven timer manager on a fake tick, a
// layer below that records what is sent, a layer above that feeds and keeps user data, a
// wire between a remote and a hub layer that delivers one tick later and loses and
// duplicates seeded fractions, and small message builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "config/Options.h"
#include "link/DfoeLayer.h"
#include "link/DfoeRxOnly.h"
#include "link/mcastfilter/McastFilter.h"
#include "messages/MssgBuf.h"
#include "net/core/OptionsRequester.h"
#include "net/core/Protocol.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/ByteOrder.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {

using Bytes = std::vector<uint8_t>;

// A top-level timer manager: Run moves the fake tick and fires what is due.
class DfoeTimers : public Timer::Manager {
public:
    DfoeTimers() : Manager("dfoe-test", 2) {}
    bool Reschedule() override { return true; }
};

inline Bytes DataOf(const MssgBuf* buf)
{
    return Bytes(buf->Data(), buf->Data() + buf->m_length);
}

inline MssgBuf* MakeBuffer(const Bytes& bytes, uint32_t headroom = MssgBuf::kDefaultHeadroom)
{
    MssgBuf* buf = MssgBuf::Allocate("dfoe-test", headroom);
    if (!bytes.empty())
        std::memcpy(buf->AddTrailer(static_cast<uint32_t>(bytes.size())), bytes.data(),
                    bytes.size());
    return buf;
}

// The layer below a DFOE layer: keeps every frame sent down, or refuses them.
class RecordingLower : public ::Protocol {
public:
    RecordingLower() : Protocol("lower") {}
    ~RecordingLower() override { Clear(); }
    bool PushDown(MssgBuf* buf) override
    {
        if (refuse)
            return false;
        frames.push_back(DataOf(buf));
        keys.push_back(buf->m_key);
        flags.push_back(buf->m_flags);
        MssgBuf::Release(buf, "lower");
        return true;
    }
    MssgBuf* PullUp(void*) override
    {
        ++pulls;
        return nullptr;
    }
    void Clear()
    {
        frames.clear();
        keys.clear();
        flags.clear();
    }
    // The frames of one message type (byte 6, behind the link header).
    std::vector<Bytes> OfType(uint8_t type) const
    {
        std::vector<Bytes> out;
        for (const Bytes& f : frames)
            if (f.size() > 6 && f[6] == type)
                out.push_back(f);
        return out;
    }

    bool refuse = false;
    int pulls = 0;
    std::vector<Bytes> frames;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> flags;
};

// The layer above: counts what it is given and sends numbered user packets down.
class UserTop : public ::Protocol {
public:
    UserTop() : Protocol("top") {}
    bool PushUp(MssgBuf* buf) override
    {
        received.push_back(buf->m_length >= 10 ? LoadBe32(buf->Data() + 6) : 0xFFFFFFFFu);
        MssgBuf::Release(buf, "top");
        return true;
    }
    MssgBuf* PullDown(PullRequest*) override
    {
        ++pulls;
        return nullptr;
    }
    // A user packet: a link header that is not DFOE, then a number.
    bool Send(uint32_t number)
    {
        Bytes bytes = {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0};
        StoreBe32(&bytes[6], number);
        MssgBuf* buf = MakeBuffer(bytes);
        if (m_lower && m_lower->PushDown(buf))
            return true;
        MssgBuf::Release(buf, "top");
        ++refused;
        return false;
    }
    std::vector<uint32_t> received;
    int refused = 0;
    int pulls = 0;
};

// Keeps the options it is given.
class RecordingOptionsRequester : public OptionsRequester {
public:
    void OnOptions(const Options& options) override
    {
        ++calls;
        last = options;
    }
    int calls = 0;
    Options last;
};

class RecordingFilter : public McastFilter {
public:
    void UpdateMcastConfig(uint32_t base, uint32_t bitmap) override
    {
        pairs.emplace_back(base, bitmap);
    }
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

// Between a remote's and a hub's DFOE layer. A frame sent down one side reaches the other
// side's PushUp at the next tick at the earliest (a reply inside the send would re-enter
// the sender's state machine); a seeded fraction is lost, another doubled. On the remote
// side, control-address frames (0x7FFD) with control word 7F DC 00 00 go to the receive-only
// handler (refused while the remote is in the network), as the remote out-of-band layer
// routes them.
class DfoeWire {
public:
    class End : public ::Protocol {
    public:
        End(DfoeWire* wire, bool remote)
            : Protocol(remote ? "wire-remote" : "wire-hub"), m_wire(wire), m_remote(remote)
        {}
        bool PushDown(MssgBuf* buf) override { return m_wire->Carry(buf, !m_remote); }

    private:
        DfoeWire* m_wire;
        bool m_remote;
    };

    DfoeWire(uint32_t seed, DfoeLayer* remote, DfoeLayer* hub, DfoeRxOnly* rx_only) : DfoeWire(seed)
    {
        Attach(remote, hub, rx_only);
    }
    // A wire whose layers are attached later (a hub built on the wire's hub end).
    explicit DfoeWire(uint32_t seed) : remote_end(this, true), hub_end(this, false), m_random(seed)
    {}
    void Attach(DfoeLayer* remote, DfoeLayer* hub, DfoeRxOnly* rx_only)
    {
        m_remote = remote;
        m_hub = hub;
        m_rx_only = rx_only;
        remote->SetLower(&remote_end);
        remote_end.SetUpper(remote);
        hub->SetLower(&hub_end);
        hub_end.SetUpper(hub);
    }
    ~DfoeWire()
    {
        for (Frame& f : m_frames)
            MssgBuf::Release(f.buf, "wire");
    }

    // Takes the buffer; true.
    bool Carry(MssgBuf* buf, bool to_remote)
    {
        ++sent;
        if (Chance(loss_ppm)) {
            ++lost;
            MssgBuf::Release(buf, "wire");
            return true;
        }
        if (Chance(dup_ppm)) {
            if (MssgBuf* copy = buf->Clone("wire"))
                m_frames.push_back({copy, to_remote, m_now + 1 + Jitter()});
        }
        m_frames.push_back({buf, to_remote, m_now + 1 + Jitter()});
        return true;
    }

    // Delivers what is due at now.
    void Deliver(uint32_t now)
    {
        m_now = now;
        std::deque<Frame> due;
        for (auto it = m_frames.begin(); it != m_frames.end();) {
            if (static_cast<int32_t>(now - it->at) >= 0) {
                due.push_back(*it);
                it = m_frames.erase(it);
            } else {
                ++it;
            }
        }
        for (Frame& f : due)
            Arrive(f);
    }

    uint32_t loss_ppm = 0;
    uint32_t dup_ppm = 0;
    uint32_t jitter = 0;
    bool remote_in_network = false;
    int sent = 0;
    int lost = 0;
    int rx_only_frames = 0;
    End remote_end;
    End hub_end;

private:
    struct Frame {
        MssgBuf* buf;
        bool to_remote;
        uint32_t at;
    };

    bool Chance(uint32_t ppm) { return ppm && (m_random() % 1000000u) < ppm; }
    uint32_t Jitter() { return jitter ? m_random() % (jitter + 1) : 0; }

    void Arrive(Frame& f)
    {
        MssgBuf* buf = f.buf;
        if (f.to_remote && buf->m_length >= 6 && (LoadBe16(buf->Data()) & 0x7FFF) == 0x7FFD &&
            LoadBe32(buf->Data() + 2) == DfoeLayer::kControlWord) {
            ++rx_only_frames;
            if (remote_in_network) {
                m_rx_only->RejectInNetwork();
                MssgBuf::Release(buf, "wire");
            } else {
                m_rx_only->ProcessRxOnlyMessage(buf);
            }
            return;
        }
        DfoeLayer* to = f.to_remote ? m_remote : m_hub;
        if (!to->PushUp(buf))
            MssgBuf::Release(buf, "wire");
    }

    std::mt19937 m_random;
    DfoeLayer* m_remote = nullptr;
    DfoeLayer* m_hub = nullptr;
    DfoeRxOnly* m_rx_only = nullptr;
    std::deque<Frame> m_frames;
    uint32_t m_now = 0;
};

}  // namespace Corvane
