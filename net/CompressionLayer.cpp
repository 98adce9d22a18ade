// The payload compression layers.
#include "net/CompressionLayer.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "messages/MssgBuf.h"
#include "runtime/Clock.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const ParamDefinition kParams[] = {
    {"Threshold", ParamValue::Integer(90)},
};
const ParamDefinition kStats[PayloadCompression::kStatCount] = {
    {"SmallPackets", ParamValue::Integer(0)},
    {"Compressed", ParamValue::Integer(0)},
    {"Decompressed", ParamValue::Integer(0)},
    {"FailedToCompress", ParamValue::Integer(0)},
    {"NotCompressed", ParamValue::Integer(0)},
    {"FailedToDecompress", ParamValue::Integer(0)},
    {"Uncompressible", ParamValue::Integer(0)},
    {"CompressedBytes", ParamValue::Integer(0)},
    {"ClearTextBytes", ParamValue::Integer(0)},
    {"CompressEfficiency", ParamValue::Real(0.0)},
    {"CompressTimeMin", ParamValue::Real(100.0)},
    {"CompressTimeMax", ParamValue::Real(0.0)},
    {"CompressTimeAverage", ParamValue::Real(0.0)},
    {"DecompressTimeMin", ParamValue::Real(100.0)},
    {"DecompressTimeMax", ParamValue::Real(0.0)},
    {"DecompressTimeAverage", ParamValue::Real(0.0)},
    {"PushthruRefused", ParamValue::Integer(0)},
    {"PushthruFailed", ParamValue::Integer(0)},
};

constexpr int kDebugLevel = 3;

void Now(struct timeval* tv)
{
    if (CurrentClock().Read(tv) != 0)
        *tv = {0, 0};
}

}  // namespace

struct timeval CompressionLayer::s_start = {0, 0};
struct timeval L2TPCompressionLayer::s_start = {0, 0};

PayloadCompression::PayloadCompression(const char* name, bool traces, struct timeval* start)
    : Protocol(string(name, false)), m_params(1, m_param_values, kParams),
      m_stats(kStatCount, m_stat_values, kStats), m_traces(traces), m_start(start)
{
    m_params.Reset();
    m_stats.Reset();
}

PayloadCompression::~PayloadCompression() = default;

CompressionLayer::CompressionLayer() : PayloadCompression("CompressionLayer", true, &s_start) {}

L2TPCompressionLayer::L2TPCompressionLayer()
    : PayloadCompression("L2TPCompressionLayer", false, &s_start)
{}

void PayloadCompression::Add(Stat stat, long n)
{
    // Signed 32-bit counters, wrapping as on the board.
    uint32_t sum = uint32_t(m_stats.GetWord(stat)) + uint32_t(n);
    m_stats.SetValue(m_stats.GetName(stat), ParamValue::Integer(long(int32_t(sum))));
}

void PayloadCompression::SetReal(Stat stat, double value)
{
    m_stats.SetValue(m_stats.GetName(stat), ParamValue::Real(value));
}

void PayloadCompression::TraceLevel(int level, const char* fmt, ...)
{
    if (!m_traces || m_trace.IsEmpty())
        return;
    va_list args;
    va_start(args, fmt);
    m_trace.VPrintfLevel(level, fmt, args);
    va_end(args);
}

void PayloadCompression::Sample(Stat min, Stat max, Stat average, Stat count)
{
    struct timeval now;
    Now(&now);
    double elapsed = double(now.tv_sec - m_start->tv_sec) * 1000.0 +
                     double(now.tv_usec - m_start->tv_usec) / 1000.0;
    if (Real(min) > elapsed)
        SetReal(min, elapsed);
    if (Real(max) < elapsed)
        SetReal(max, elapsed);
    long n = Count(count);
    if (n > 0)
        SetReal(average, (Real(average) * double(n - 1) + elapsed) / double(n));
}

bool PayloadCompression::CompressMssg(MssgBuf* buf)
{
    Now(m_start);
    Add(kClearTextBytes, long(buf->m_length));
    int code = m_zlib.CompressPacket(buf);
    bool result = true;
    switch (code) {
    case Compress::kDone:
        m_stats.Increment(kCompressed);
        break;
    case Compress::kTooShort:
        m_stats.Increment(kSmallPackets);
        break;
    case Compress::kNotShorter:
        m_stats.Increment(kUncompressible);
        break;
    case Compress::kNoHeadroom:
        m_stats.Increment(kFailedToCompress);
        result = false;
        break;
    default:
        m_stats.Increment(kFailedToCompress);
        break;
    }
    Add(kCompressedBytes, long(buf->m_length));
    long clear = Count(kClearTextBytes);
    if (clear > 0)
        SetReal(kCompressEfficiency,
                100.0 - double(Count(kCompressedBytes)) / double(clear) * 100.0);
    if (code == Compress::kDone)
        Sample(kCompressTimeMin, kCompressTimeMax, kCompressTimeAverage, kCompressed);
    if (code > Compress::kTooShort)
        TraceLevel(0, "retCompress=%d\n", code);
    if (code == Compress::kNoHeadroom)
        TraceLevel(0, "HeaderFailure, packet len: %d\n", int(buf->m_length));
    if (code == Compress::kNotShorter)
        TraceLevel(0, "Uncompressible: %s\n", m_zlib.GetError().Text());
    if (result)
        TraceLevel(4, "compressed mssg, compressed size=%d\n", int(buf->m_length));
    return result;
}

bool PayloadCompression::DecompressMssg(MssgBuf* buf)
{
    Now(m_start);
    int code = m_zlib.DecompressPacket(buf);
    bool result = true;
    if (code == Compress::kDone) {
        m_stats.Increment(kDecompressed);
        Sample(kDecompressTimeMin, kDecompressTimeMax, kDecompressTimeAverage, kDecompressed);
    } else if (code == Compress::kNotCompressed) {
        m_stats.Increment(kNotCompressed);
    } else {
        m_stats.Increment(kFailedToDecompress);
        result = false;
    }
    TraceLevel(4, "CompressionLayer::DecompressMssg orig size=%d\n", int(buf->m_length));
    return result;
}

void PayloadCompression::Reload()
{
    long threshold = m_params.GetWord(0);
    m_zlib.SetThreshold(threshold < 0 ? 0u : uint32_t(threshold));
    m_stats.Reset();
}

void PayloadCompression::Command(Writable* session, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0) {
        m_stats.Command(session, argc - 1, argv + 1);
    } else if (strcmp(word, "params") == 0) {
        m_params.Command(session, argc - 1, argv + 1);
    } else if (strcmp(word, "reset") == 0) {
        Reload();
    } else if (strcmp(word, "debug") == 0) {
        if (argc == 2 && strcmp(argv[1], "off") == 0) {
            session->Printf("Quenching Compression debug output\n");
            m_trace.RemoveMember(session);
        } else if (argc == 2 && strcmp(argv[1], "on") != 0) {
            m_trace.AddMember(int(strtol(argv[1], nullptr, 10)), session);
        } else {
            m_trace.AddMember(kDebugLevel, session);
        }
    } else {
        session->Printf("Usage: params|stats|reset\n");
    }
}

}  // namespace Corvane
