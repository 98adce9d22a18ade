// The pass-through UDP header compressor.
#include "accel/UdpSessionMgr.h"

#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kOwner[] = "UdpSessionMgr";
constexpr int kTimerMode = 2;

const ParamDefinition kStats[UdpSessionMgr::kStatCount] = {
    {"tx_packets", ParamValue::Integer(0)},
    {"rx_packets", ParamValue::Integer(0)},
    {"rx_compressed_dropped", ParamValue::Integer(0)},
};

// First nibbles of compressed UDP/RTP headers.
bool IsCompressedHeader(uint8_t nibble)
{
    return nibble >= 9 && nibble <= 11;
}

}  // namespace

UdpSessionMgr::UdpSessionMgr()
    : Protocol(string(kOwner, false)), Timer::Group(kOwner, kTimerMode),
      m_stats(kStatCount, m_stat_values, kStats)
{
    m_stats.Reset();
}

bool UdpSessionMgr::PushDown(MssgBuf* buf)
{
    m_stats.Increment(kTxPackets);
    return Protocol::PushDown(buf);
}

bool UdpSessionMgr::PushUp(MssgBuf* buf)
{
    if (buf->m_length > MssgBuf::kLinkPrefix &&
        IsCompressedHeader(buf->Data()[MssgBuf::kLinkPrefix] >> 4)) {
        m_stats.Increment(kRxCompressedDropped);
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    m_stats.Increment(kRxPackets);
    return Protocol::PushUp(buf);
}

bool UdpSessionMgr::Reload(Options* options)
{
    if (options)
        options->GetGroup("UDP");
    m_compression.Reload();
    return true;
}

void UdpSessionMgr::Command(Writable* out, int argc, const char* const* argv)
{
    if (argc > 0 && strcmp(argv[0], "stats") == 0)
        m_stats.Command(out, argc - 1, argv + 1);
    else
        out->Printf("Usage: udp stats\n");
}

}  // namespace Corvane
