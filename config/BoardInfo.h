// The board's hardware capabilities: the optional items of the board-information tree
// (/proc/board_info: filters, expansion ports, converters, FPGA types, FIPS support...),
// read once into one process-wide record, and the queries that combine them with the model
// number (BoardIdentity.h) and, for a few, with the options. These functions are the one
// place where per-model hardware knowledge lives.
//
// Every item path goes through the system root. A missing item is not an error: a number
// reads as 0, the FPGA1 type as "". Nothing here logs. The record is written only by the
// first GetBoardInfo call (and by ReadBoardInfo into the caller's record); everything runs
// on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

class Options;

struct BoardInfo {
    uint32_t rx_bandpass_filter;
    uint32_t rx_pwr_detect;
    uint32_t tx_bandpass_filter;
    uint32_t single_port_expansion;
    uint32_t eight_port_expansion;
    uint32_t ide_support;
    uint32_t icc_support;
    uint32_t dual_demod;
    uint32_t rx_ifl_osc_mux;
    uint32_t adc_type;
    uint32_t dac_type;
    uint32_t fips_mode;
    uint32_t tx_fpga_type;
    uint32_t rx1_fpga_type;
    uint32_t rx2_fpga_type;
    uint32_t ten_mhz_capable;
    char fpga1_type[100];  // at most 99 characters without the line end, NUL-terminated
    uint32_t fifty_mhz_capable;
    // Not a board item: the stack manager stores its upstream type here for later readers.
    uint32_t upstream_type;
};

// The process-wide record. The first call reads it (ReadBoardInfo); later calls return it
// unchanged. The first call that passes options remembers them for the option-based
// queries below (later ones do not replace them); they must outlive those queries.
BoardInfo* GetBoardInfo(Options* options = nullptr);
// Forgets the record and the remembered options, so that the next GetBoardInfo reads the
// board again: for tests that run the program's start more than once in one process.
void ForgetBoardInfo();

// Reads every item of the board-information tree into the record (upstream_type becomes
// 0), and the alc item into the process-wide ALC word.
void ReadBoardInfo(BoardInfo* record);

// Queries on the model (GetModelNumber) and the record.
bool IsTenMhzCapable(const BoardInfo* record);
bool HasFiftyMhzOnModel146(const BoardInfo* record);
bool IsAlcCapable();
bool HasRxPowerDetect(const BoardInfo* record);
bool HasTxBandpassFilter(const BoardInfo* record);
bool HasRxIflOscMux(const BoardInfo* record);
// The model's highest transmit frequency in Hz, 0 when the model has none.
uint32_t GetModelMaxFrequency();
bool ModelHasOption241();
// 1 or 2 by the model's port class, 0 for other models.
int GetModelPortClass();
int GetSwitchPortCount();
// The Ethernet device of the LAN port ("eth2" or "ixp1"): the size bytes are cleared, then
// at most size - 1 characters are copied, so the name is always terminated.
void GetLanDeviceName(char* out, size_t size);
bool UsesIxp1ForLan();
// Entry 0-27 of the model's threshold table; 0xffff for another index or a model without a
// table.
int32_t GetModelTableValue(unsigned index);
bool IsModel146();
bool IsModel129();
bool IsModel132Or146();
bool IsNotModel128();
bool IsNotModel129Or132();
bool IsNotModel134Or135();
// On model 146: 0 for a GX75 FPGA1, 1 for a GX110 FPGA1, else -1; -1 on other models.
int GetGxFpgaVariant(const BoardInfo* record);
// The base name of the board's FPGA image: "Not_Applicable" on boards without a variant,
// "Not Applicable" for the GX75 variant in SCPC upstream mode, else the image of the variant
// and mode (the loader adds the file extension).
void GetFpgaImageName(string& out, const BoardInfo* record);

// The upstream mode word of the board control (hw/BoardCtrl.h): 1 (SCPC return) only when
// [OPTIONS_FILE] upstream_product_mode is exactly "corvane_scpc", else 2 (TDMA), also
// without options. ReadUpstreamMode applies it to the remembered options.
int UpstreamModeOfOptions(Options* options);
int ReadUpstreamMode();

// Queries on the remembered options ([OPTIONS_FILE]).
bool IsScdUpstreamMode();
bool IsFipsCapable();
int GetMobileRemoteType();

}  // namespace Corvane
