// TransecLayer: the TRANSEC prefix of the satellite transmit path. Every outgoing burst gets
// a 4-byte big-endian word in front that tells the FPGA's cipher what to do with it: 1
// encrypt with the active transmit key, 0 send in bypass (clear). Which one follows the
// [TRANSEC] transec_policy:
//
//   0  follow the buffer: the TRANSEC bypass flag (MssgBuf::kFlagClearText) gives 0, else 1
//   1  encrypt every packet
//   2  bypass every packet
//
// InsertPrefix needs 4 bytes of headroom; without them it returns false and leaves the
// buffer unchanged with the caller (counted prefix_failed). The layer is a Protocol for
// its name and tables only: no column links it. Direction 1 is the transmit side
// ("transec_down"), any other "transec_up".
//
// Console (the words after the command word): "stats" and "params" over the two tables.
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"

namespace Corvane {

class Group;
class Writable;
struct MssgBuf;

class TransecLayer : public ::Protocol {
public:
    enum Policy : long { kPolicyFollowFlag = 0, kPolicyEncryptAll = 1, kPolicyBypassAll = 2 };
    enum Param { kPolicy, kParamCount };
    enum Stat { kEncryptPackets, kBypassPackets, kPrefixFailed, kStatCount };
    static constexpr uint32_t kPrefixBytes = 4;
    static constexpr uint32_t kPrefixEncrypt = 1;
    static constexpr uint32_t kPrefixBypass = 0;
    static constexpr int kDirectionDown = 1;

    explicit TransecLayer(int direction = kDirectionDown);
    ~TransecLayer() override;

    // The parameters back to their defaults, then loaded from the group (null: defaults).
    bool Reload(const Group* group);
    // Prepends the prefix word; false (buffer unchanged) without a buffer or headroom.
    virtual bool InsertPrefix(MssgBuf* buf);

    void Command(Writable* out, int argc, char** argv);

    long GetPolicy() const { return m_params.GetWord(kPolicy); }
    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats() { return m_stats; }

private:
    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
};

}  // namespace Corvane
