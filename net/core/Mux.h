// MUX::Base and its variants: layers with one neighbour on one side and any number of layers
// on the other, chosen per packet by a 16-bit key read from the packet or the buffer.
//
// The key table is two-level (256 pages of 256 keys, a page made the first time a key of its
// range is mapped), so a lookup costs two indexed reads and nothing is allocated per packet.
// SetUpper/SetLower also set the default up and down layers, which take what no mapping
// takes while the parameter use_default is not 0. Mapped layers are not owned.
//
// Buffer ownership follows Protocol: SendUp/SendDown answer true when a layer took the buffer
// or when no layer existed at all for the key (the buffer is then released under
// "MUX::Base::SendUp" / "MUX::Base::SendDown" and counted num_dropped); false when every
// layer tried refused it, and the caller keeps it.
//
// The IP, TCP and UDP variants read header fields only when the buffer holds them: the
// 4-byte link prefix, a 20-byte IPv4 header, the header length the IHL announces, the whole
// packet its total length announces and, for TCP and UDP, the port words. A shorter or
// malformed buffer is refused like a failed checksum (false, nothing counted).
//
// A keyed pull of MUX::Distributor::Up never falls back to a default layer, whatever
// use_default: a pull must never travel back down the column.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"

namespace Corvane {

class Writable;

namespace MUX {

class Base : public ::Protocol {
public:
    enum Counter {
        kMatched,
        kLatestKeyMatched,
        kFailedMatch,
        kLatestKeyFailedMatch,
        kNumTryDefaultUp,
        kLatestKeyTryDefaultUp,
        kNumTryDefaultDown,
        kLatestKeyTryDefaultDown,
        kNumDropped,
        kLatestKeyDropped,
        kFailToPushUp,
        kLatestKeyFailToPushUp,
        kFailToPushDown,
        kLatestKeyFailToPushDown,
        kFailCanPushDown,
        kLatestKeyFailCanPushDown,
        kFailToPullDown,
        kLatestKeyFailToPullDown,
        kLatestError,
        kCounterCount
    };

    explicit Base(const char* name);
    ~Base() override;

    // Set the neighbour and the default layer of that side.
    void SetUpper(::Protocol* layer) override;
    void SetLower(::Protocol* layer) override;
    // Maps key to layer (null removes the mapping); the key's hit counter is kept. True.
    virtual bool AddMapping(uint16_t key, ::Protocol* layer);

    // The mapped layer or null, counting nothing.
    ::Protocol* FindMapping(uint16_t key) const;
    // Hits of a key (0 for a key never mapped).
    uint32_t Hits(uint16_t key) const;

    bool SendUp(uint16_t key, MssgBuf* buf);
    bool SendDown(uint16_t key, MssgBuf* buf);
    bool CanPushDownKey(uint16_t key, MssgBuf* buf);
    MssgBuf* PullDownKey(uint16_t key, PullRequest* request);

    // "Default up [%p], default down [%p]\n", then "%u -> %p (%d)\n" per mapped key.
    void Dump(Writable* out) const;
    // Console words: "stats ...", "params ...", "dump"; else "Usage: stats|params|dump\n".
    static void Command(Base* mux, Writable* out, int argc, const char* const* argv);

    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }

protected:
    struct Map {
        ::Protocol* layers[256];
        uint32_t hits[256];
    };
    // The mapped layer for key, counting matched/failed_match and the key's hit.
    ::Protocol* Lookup(uint16_t key);
    void Note(Counter counter, uint16_t key);
    bool UseDefault() const { return m_params.GetWord(0) != 0; }

    ParamSet m_params;
    ParamSet m_counters;
    Map* m_pages[256];
    ::Protocol* m_default_up = nullptr;
    ::Protocol* m_default_down = nullptr;
    ParamValue m_param_values[1];
    ParamValue m_counter_values[kCounterCount];
};

namespace Distributor {
// Push up by the buffer's distributor key; pull down by bytes 3-4 of the request.
class Up : public Base {
public:
    Up();
    bool PushUp(MssgBuf* buf) override;
    MssgBuf* PullDown(PullRequest* request) override;
};
// Push down and can-push-down by the buffer's distributor key.
class Down : public Base {
public:
    Down();
    bool PushDown(MssgBuf* buf) override;
    bool CanPushDown(MssgBuf* buf) override;
};
}  // namespace Distributor

namespace IP {
// By the IPv4 protocol byte, after the header checksum test.
class Up : public Base {
public:
    Up();
    bool PushUp(MssgBuf* buf) override;
};
class Down : public Base {
public:
    Down();
    bool PushDown(MssgBuf* buf) override;
    // Trims Ethernet filler behind a short packet (not one whose total length is below its
    // header), then the default.
    bool PushUp(MssgBuf* buf) override;
};
}  // namespace IP

namespace MAC {
// By the ethertype of the link prefix.
class Up : public Base {
public:
    Up();
    bool PushUp(MssgBuf* buf) override;
};
class Down : public Base {
public:
    Down();
    bool PushDown(MssgBuf* buf) override;
};
}  // namespace MAC

namespace TCP {
// By the TCP destination port, after the TCP checksum test.
class Up : public Base {
public:
    Up();
    bool PushUp(MssgBuf* buf) override;
};
class Down : public Base {
public:
    Down();
    bool PushDown(MssgBuf* buf) override;
};
}  // namespace TCP

namespace UDP {
// By the UDP destination port; fragments pass unmultiplexed, then the UDP checksum test.
class Up : public Base {
public:
    Up();
    bool PushUp(MssgBuf* buf) override;
};
class Down : public Base {
public:
    Down();
    bool PushDown(MssgBuf* buf) override;
};
}  // namespace UDP

// The IPv4 header of a prefixed packet when the buffer holds the whole of it (20 bytes at
// least, the IHL's length, and the total length), else null.
const uint8_t* CompleteIpv4Header(const MssgBuf* buf);
// The IPv4 header of a prefixed packet when the buffer holds the header the IHL announces (5
// or more), whatever the total length says (it may even be below the header), else null.
const uint8_t* Ipv4HeaderInBuffer(const MssgBuf* buf);

}  // namespace MUX
}  // namespace Corvane
