// The carrier description of an SCPC return carrier that event 307 (E_Event_ScpcUpdtFrmeInfo)
// hands to the transmit control by pointer (hw/EventLayouts.h, FrameInfoEvent): the SCPC
// return control plane keeps one per inroute, the commissioning command "tx/channel-config"
// builds one. The transmit control reads the carrier id, frequency, symbol rate, FEC code,
// spreading factor, modulation and TPC block count; the frame length and blocks-per-frame
// are filled by their builder for the control plane's own use.
#pragma once

#include <cstdint>

namespace Corvane {

struct ScpcFrameInfo {
    int32_t carrier_id = 0;
    double frequency_hz = 0.0;
    uint32_t frame_length_ms = 0;
    uint32_t symbol_rate = 0;
    int32_t blocks_per_frame = 0;
    uint16_t fec_code = 0;
    uint16_t spreading_factor = 0;  // 0: no spreading
    uint16_t modulation = 0;
    uint32_t tpc_blocks = 0;
};

}  // namespace Corvane
