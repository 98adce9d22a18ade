// The transmit sizes of a remote, derived from the usable payload of one inroute burst:
// - the burst values of a burst size that the hub announces in a timeplan (payload, total
//   and the trailer bytes the transmit shim appends for firmware TRANSEC):
//       size   firmware TRANSEC      otherwise
//       100    78,  84, 0            98, 100, 0
//       170    142, 156, 6           168, 172, 0
//       438    414, 424, 2           436, 440, 0
//       other  98, 100, 0            98, 100, 0
// - the same values for the inroute FEC code of the options (oob/tables/InrouteCoding.h),
//   with the code's turbo flag;
// - a distributor's segment payload (burst payload less 8, less 10 for a mesh
//   distributor: the mesh header), the pull engine's limit (less 2) and the size the
//   inroute is reloaded with (plus 3 for a turbo code, else plus 2).
// Pure functions; any thread.
#pragma once

#include <cstdint>

namespace Corvane {

class Options;

struct RemoteBurstValues {
    uint32_t payload;
    uint32_t total;
    uint32_t trailer;
    bool turbo;
};

RemoteBurstValues TimeplanBurstValues(uint32_t burst_size, bool firmware_transec);
RemoteBurstValues OptionsBurstValues(Options* options, uint32_t fec_code);

// [TRANSEC] enc_flag, and with it inroute_firmware_transec (default true, also without
// the group).
bool IsFirmwareTransec(Options* options);

uint32_t SegmentPayload(uint32_t burst_payload, bool mesh);
uint32_t PullLimit(uint32_t burst_payload);
uint32_t InrouteReloadSize(uint32_t burst_payload, bool turbo);

}  // namespace Corvane
