// UdpSessionMgr ("UdpSessionMgr"): the UDP handler of the IPv4 demultiplexer, here a
// pass-through. It adds no feature, so the hub never sends a compressed UDP/RTP header
// (first nibble 9, 10 or 11): one that arrives is released and counted in
// rx_compressed_dropped. Plain UDP goes to the lower layer down and the upper layer up.
//
// It owns the payload compressor "udp_compress" (console of its own) and never calls it on
// a packet. It is a timer group (with no timers of its own) so that the column can hand it
// its timers. Reload reads [UDP], then reloads the compressor. Console "udp": stats.
#pragma once

#include "config/ParamSet.h"
#include "net/CompressionLayer.h"
#include "net/core/Protocol.h"
#include "runtime/Timer.h"

namespace Corvane {

class Options;
class Writable;

class UdpSessionMgr : public ::Protocol, public Timer::Group {
public:
    enum Stat { kTxPackets, kRxPackets, kRxCompressedDropped, kStatCount };

    UdpSessionMgr();

    bool PushDown(MssgBuf* buf) override;
    bool PushUp(MssgBuf* buf) override;
    // True.
    virtual bool Reload(Options* options);
    // "stats ..."; else "Usage: udp stats\n".
    void Command(Writable* out, int argc, const char* const* argv);

    CompressionLayer& GetCompression() { return m_compression; }
    long Count(Stat stat) const { return m_stats.GetWord(stat); }

private:
    ParamSet m_stats;
    ParamValue m_stat_values[kStatCount];
    CompressionLayer m_compression;
};

}  // namespace Corvane
