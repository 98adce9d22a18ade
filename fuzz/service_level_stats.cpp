// Decodes raw bytes as a service-level statistics report and drains it the way the report
// sender does: encode, take the part out, encode again until nothing is left. Every part
// must decode, the draining must end, and the parts together must carry every entry of
// the decoded report in order, each under its own DID. The first byte chooses the
// maximum message size, so that records are split at many places.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "messages/ServiceLevelStatsMsg.h"

using Corvane::NMSRemoteSLStats;
using Corvane::NMSSLStats;
using Corvane::ServiceLevelStatsMsg;

namespace {

[[noreturn]] void Fail(const char* what)
{
    fprintf(stderr, "ServiceLevelStatsMsg: %s\n", what);
    abort();
}

// One token per entry (its DID and six counters) and one per record without entries.
void Flatten(const ServiceLevelStatsMsg& m, std::vector<std::vector<uint32_t>>* out)
{
    for (const NMSRemoteSLStats* r : m.Remotes()) {
        if (r->IsEmpty())
            out->push_back({r->GetDid()});
        for (const NMSSLStats* e : r->Entries())
            out->push_back({r->GetDid(), e->GetSlId(), e->GetVrid(), e->GetTxBytes(),
                            e->GetTxPackets(), e->GetRejectedPackets(), e->GetDroppedPackets()});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > UINT32_MAX)
        return 0;
    // 46 bytes is the least in which one entry fits.
    uint32_t max_size = 46 + static_cast<uint32_t>(data[0]) * 6;

    ServiceLevelStatsMsg report;
    if (!report.Decode(data + 1, static_cast<uint32_t>(size - 1)))
        return 0;
    std::vector<std::vector<uint32_t>> expected, sent;
    Flatten(report, &expected);

    report.SetMaxSize(max_size);
    static uint8_t buffer[3000];
    for (size_t round = 0;; ++round) {
        if (round > expected.size() + 1)
            Fail("draining does not end");
        uint32_t length = sizeof buffer;
        if (!report.Encode(buffer, &length))
            break;
        if (length >= report.GetMaxSize())
            Fail("a part is not below the maximum size");
        ServiceLevelStatsMsg part;
        if (!part.Decode(buffer, length))
            Fail("a part does not decode");
        Flatten(part, &sent);
    }
    if (!report.IsEmpty())
        Fail("records are left behind");
    if (sent != expected)
        Fail("the parts do not carry the report");
    return 0;
}
