// TransecLayer: the prefix word and its tables.
#include "crypto/TransecLayer.h"

#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kUsage[] = "Usage: stats|params\r\n";

const ParamDefinition kParamDefinitions[TransecLayer::kParamCount] = {
    {"transec_policy", ParamValue::Integer(TransecLayer::kPolicyFollowFlag)},
};

const ParamDefinition kStatDefinitions[TransecLayer::kStatCount] = {
    {"encrypt_packets", ParamValue::Integer(0)},
    {"bypass_packets", ParamValue::Integer(0)},
    {"prefix_failed", ParamValue::Integer(0)},
};

}  // namespace

// Both sets keep their values in the member arrays, which are declared before them and so already
// exist here. Any direction but kDirectionDown gives the "transec_up" name.
TransecLayer::TransecLayer(int direction)
    : ::Protocol(string(direction == kDirectionDown ? "transec_down" : "transec_up")),
      m_params(kParamCount, m_param_values, kParamDefinitions),
      m_stats(kStatCount, m_stat_values, kStatDefinitions)
{
    m_params.Reset();
    m_stats.Reset();
}

TransecLayer::~TransecLayer() = default;

bool TransecLayer::Reload(const Group* group)
{
    // The reset comes before the load so that a reload cannot leave a value from an earlier group
    // in force.
    m_params.Reset();
    if (group)
        m_params.Load(group);
    return true;
}

bool TransecLayer::InsertPrefix(MssgBuf* buf)
{
    // A missing buffer and too little headroom both end as a null prefix, so one branch counts and
    // reports them.
    uint8_t* prefix = buf ? buf->InsertHeader(kPrefixBytes) : nullptr;
    if (!prefix) {
        m_stats.Increment(kPrefixFailed);
        return false;
    }
    bool encrypt = true;
    switch (GetPolicy()) {
    case kPolicyEncryptAll:
        break;
    case kPolicyBypassAll:
        encrypt = false;
        break;
    // This takes kPolicyFollowFlag and also any number outside the enum: a configured 7 follows
    // the buffer's flag just as 0 does.
    default:
        encrypt = (buf->m_flags & MssgBuf::kFlagClearText) == 0;
        break;
    }
    StoreBe32(prefix, encrypt ? kPrefixEncrypt : kPrefixBypass);
    // Exactly one counter moves per call: this one by the choice made, or kPrefixFailed on the
    // early return.
    m_stats.Increment(encrypt ? kEncryptPackets : kBypassPackets);
    return true;
}

void TransecLayer::Command(Writable* out, int argc, char** argv)
{
    if (argc >= 1 && std::strcmp(argv[0], "stats") == 0)
        m_stats.Command(out, argc - 1, argv + 1);
    else if (argc >= 1 && std::strcmp(argv[0], "params") == 0)
        m_params.Command(out, argc - 1, argv + 1);
    else
        out->Printf("%s", kUsage);
}

}  // namespace Corvane
