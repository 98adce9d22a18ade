// Payload compression of single packets, in place, with zlib: CompressionLayer (the UDP
// header compressor's, console "udp_compress") and L2TPCompressionLayer (the L2TP layer's,
// console "l2tp_compress"). They are layers that are never linked into a column: the owner
// calls them on a buffer it holds and drops what they refuse; they release nothing.
//
// Compressing puts a 2-byte header in front (plain length << 2, algorithm in bits 1-0: 1
// zlib, 0 left plain). Packets of Threshold bytes or less, data that would not shrink, and
// zlib failures are sent plain behind a header with algorithm 0; only missing headroom for
// the header refuses the packet. Decompressing refuses anything it cannot restore.
//
// Statistics: counts per outcome, bytes before and after, the efficiency and the minimum,
// maximum and average time of a successful call in milliseconds. The start time of a
// measurement is one per class (calls never overlap). Only CompressionLayer traces (the
// session joins with "debug").
//
// Event-loop thread only.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "config/ParamSet.h"
#include "messages/compress/Compress.h"
#include "net/core/Protocol.h"
#include "runtime/MemberSet.h"

namespace Corvane {

class Writable;

class PayloadCompression : public ::Protocol {
public:
    enum Stat {
        kSmallPackets,
        kCompressed,
        kDecompressed,
        kFailedToCompress,
        kNotCompressed,
        kFailedToDecompress,
        kUncompressible,
        kCompressedBytes,
        kClearTextBytes,
        kCompressEfficiency,
        kCompressTimeMin,
        kCompressTimeMax,
        kCompressTimeAverage,
        kDecompressTimeMin,
        kDecompressTimeMax,
        kDecompressTimeAverage,
        kPushthruRefused,
        kPushthruFailed,
        kStatCount
    };

    ~PayloadCompression() override;

    // True when the buffer may be sent (compressed or plain behind the header); false when
    // there is no headroom for the header (buffer unchanged): the owner drops it.
    bool CompressMssg(MssgBuf* buf);
    // True when restored or sent plain; false when the owner must drop the buffer.
    bool DecompressMssg(MssgBuf* buf);
    // The compressor's threshold from Threshold; the statistics back to their defaults.
    void Reload();
    // "stats ...", "params ...", "reset", "debug [on|off|level]"; else the usage text.
    // session is the writer that "debug" adds to the trace set.
    void Command(Writable* session, int argc, const char* const* argv);

    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats() { return m_stats; }
    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    double Real(Stat stat) const { return m_stats.GetValue(stat)->GetReal(); }
    const Compress& GetCompressor() const { return m_zlib; }
    MemberSet& Trace() { return m_trace; }

protected:
    // traces: whether the class writes its trace lines; start: its one start time.
    PayloadCompression(const char* name, bool traces, struct timeval* start);

private:
    void Add(Stat stat, long n);
    void SetReal(Stat stat, double value);
    // One timing sample since *m_start for the direction (min, max, average, count).
    void Sample(Stat min, Stat max, Stat average, Stat count);
    void TraceLevel(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[1];
    ParamValue m_stat_values[kStatCount];
    ZlibCompress m_zlib;
    MemberSet m_trace;
    bool m_traces;
    struct timeval* m_start;
};

class CompressionLayer : public PayloadCompression {
public:
    CompressionLayer();
    // The shared operations under this class's own name.
    bool CompressMssg(MssgBuf* buf) { return PayloadCompression::CompressMssg(buf); }
    bool DecompressMssg(MssgBuf* buf) { return PayloadCompression::DecompressMssg(buf); }
    void Reload() { PayloadCompression::Reload(); }

private:
    static struct timeval s_start;
};

class L2TPCompressionLayer : public PayloadCompression {
public:
    L2TPCompressionLayer();
    // The shared operations under this class's own name.
    bool CompressMssg(MssgBuf* buf) { return PayloadCompression::CompressMssg(buf); }
    bool DecompressMssg(MssgBuf* buf) { return PayloadCompression::DecompressMssg(buf); }
    void Reload() { PayloadCompression::Reload(); }

private:
    static struct timeval s_start;
};

}  // namespace Corvane
