// The remote's transmit sizes.
#include "control/RemoteBurstSizes.h"

#include "config/Options.h"
#include "oob/tables/InrouteCoding.h"

namespace Corvane {

namespace {

constexpr uint32_t kSegmentHeader = 8;
constexpr uint32_t kMeshHeader = 2;
constexpr uint32_t kPullMargin = 2;

struct TimeplanRow {
    uint32_t burst_size;
    RemoteBurstValues transec;
    RemoteBurstValues clear;
};

const TimeplanRow kTimeplanRows[] = {
    {100, {78, 84, 0, false}, {98, 100, 0, false}},
    {170, {142, 156, 6, false}, {168, 172, 0, false}},
    {438, {414, 424, 2, false}, {436, 440, 0, false}},
};

const RemoteBurstValues kOtherBurst = {98, 100, 0, false};

}  // namespace

RemoteBurstValues TimeplanBurstValues(uint32_t burst_size, bool firmware_transec)
{
    for (const TimeplanRow& row : kTimeplanRows) {
        if (row.burst_size == burst_size)
            return firmware_transec ? row.transec : row.clear;
    }
    return kOtherBurst;
}

RemoteBurstValues OptionsBurstValues(Options* options, uint32_t fec_code)
{
    InroutePayload payload = LookupInrouteBurstPayload(options, fec_code);
    return {payload.usable_bytes, payload.total_bytes, uint32_t(payload.transec_block_class),
            payload.turbo};
}

bool IsFirmwareTransec(Options* options)
{
    const Group* group = options ? options->GetGroup("TRANSEC") : nullptr;
    bool enc = false;
    GetOptionBool(group, "enc_flag", &enc, false);
    if (!enc)
        return false;
    bool firmware = true;
    GetOptionBool(group, "inroute_firmware_transec", &firmware, true);
    return firmware;
}

uint32_t SegmentPayload(uint32_t burst_payload, bool mesh)
{
    return burst_payload - kSegmentHeader - (mesh ? kMeshHeader : 0);
}

uint32_t PullLimit(uint32_t burst_payload)
{
    return burst_payload - kPullMargin;
}

uint32_t InrouteReloadSize(uint32_t burst_payload, bool turbo)
{
    return burst_payload + (turbo ? 3 : 2);
}

}  // namespace Corvane
