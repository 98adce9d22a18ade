// The pass-through TCP spoofer.
#include "accel/SpoofMgr.h"

#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/IPv4Protocol.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kOwner[] = "SpoofMgr";
constexpr uint8_t kCompressedTcp = 8;

const ParamDefinition kParams[] = {
    {"spoof_enabled", ParamValue::Integer(0)},
};
const ParamDefinition kStats[SpoofMgr::kStatCount] = {
    {"tx_packets", ParamValue::Integer(0)},
    {"rx_packets", ParamValue::Integer(0)},
    {"rx_compressed_dropped", ParamValue::Integer(0)},
};

}  // namespace

SpoofMgr::SpoofMgr()
    : Protocol(string(kOwner, false)), m_params(1, m_param_values, kParams),
      m_stats(kStatCount, m_stat_values, kStats)
{
    m_params.Reset();
    m_stats.Reset();
}

bool SpoofMgr::PushDown(MssgBuf* buf)
{
    m_stats.Increment(kTxPackets);
    return Protocol::PushDown(buf);
}

bool SpoofMgr::PushUp(MssgBuf* buf)
{
    if (buf->m_length > MssgBuf::kLinkPrefix &&
        (buf->Data()[MssgBuf::kLinkPrefix] >> 4) == kCompressedTcp) {
        m_stats.Increment(kRxCompressedDropped);
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    m_stats.Increment(kRxPackets);
    return Protocol::PushUp(buf);
}

void SpoofMgr::OnOptions(const Options& options)
{
    const Group* group = const_cast<Options&>(options).FindGroup("SPOOF", false);
    if (group)
        Reload(group);
}

bool SpoofMgr::Reload(const Group* group)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
    return true;
}

void SpoofMgr::OnIcmpMtuExceeded(ICMP_mtu_exceeded* record)
{
    (void)record;  // no spoofed session to adjust; consume stays clear
}

void SpoofMgr::Command(Writable* out, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0)
        m_stats.Command(out, argc - 1, argv + 1);
    else if (strcmp(word, "params") == 0)
        m_params.Command(out, argc - 1, argv + 1);
    else
        out->Printf("Usage: spoof stats|params\n");
}

}  // namespace Corvane
