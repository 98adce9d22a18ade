#include "config/BoardInfo.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "runtime/FileUtil.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

BoardInfo s_board_info;
bool s_board_info_read = false;
Options* s_options = nullptr;
uint32_t s_alc = 0;

// FPGA image base names of the model-146 board, one per FPGA variant and upstream mode.
const char kImageGx75Tdma[] = "m146_gx75_tdma";
const char kImageGx110Tdma[] = "m146_gx110_tdma";
const char kImageGx110Scpc[] = "m146_gx110_scpc";

const int32_t kTable146[28] = {
    -170, -70,  10,   100, 250,  330,  430,  490,  550,  660,  642,  630,  740,  850,
    960,  1080, 1098, 940, 1050, 1130, 1190, 1320, 1469, 1273, 1364, 1428, 1569, 1605,
};
const int32_t kTable128[28] = {
    -170, -70,  10,   100, 250,  330,  430,  490,  550,  660,  642,  630,  740,  850,
    960,  1080, 1098, 980, 1120, 1190, 1280, 1380, 1469, 1273, 1364, 1428, 1569, 1605,
};
const int32_t kTable103[28] = {
    -220, -80,  20,   90,  270,  350,  440,  510,  560,  660,  692,  630,  740,  850,
    1000, 1130, 1034, 960, 1080, 1150, 1240, 1360, 1313, 1273, 1364, 1428, 1569, 1605,
};

// Reads at most limit bytes of /proc/board_info/<name> into out (limit + 1 bytes),
// NUL-terminated; "" when the item cannot be read.
void ReadItem(const char* name, char* out, size_t limit)
{
    out[0] = '\0';
    char item[96];
    char path[512];
    snprintf(item, sizeof item, "/proc/board_info/%s", name);
    if (!SystemPath(item, path, sizeof path))
        return;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t got = 0;
    ReadUpTo(fd, out, limit, &got);
    close(fd);
    out[got] = '\0';
}

// An unsigned decimal item: leading blanks, then digits up to the first other character;
// 0 when missing or without digits, saturating at the largest 32-bit value.
uint32_t ReadNumberItem(const char* name)
{
    char text[16];
    ReadItem(name, text, sizeof text - 1);
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > UINT32_MAX)
            value = UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

bool ModelIsOneOf(std::initializer_list<int> models)
{
    int model = GetModelNumber();
    for (int m : models)
        if (m == model)
            return true;
    return false;
}

// [OPTIONS_FILE] upstream_product_mode of the remembered options, or def.
const char* UpstreamProductMode(const char* def)
{
    Group* group = s_options ? s_options->GetGroup("OPTIONS_FILE") : nullptr;
    return GetOptionString(group, "upstream_product_mode", def);
}

}  // namespace

int UpstreamModeOfOptions(Options* options)
{
    Group* group = options ? options->GetGroup("OPTIONS_FILE") : nullptr;
    const char* mode = GetOptionString(group, "upstream_product_mode", nullptr);
    return mode && strcmp(mode, "corvane_scpc") == 0 ? 1 : 2;
}

int ReadUpstreamMode()
{
    return UpstreamModeOfOptions(s_options);
}

BoardInfo* GetBoardInfo(Options* options)
{
    if (!s_board_info_read) {
        ReadBoardInfo(&s_board_info);
        s_board_info_read = true;
    }
    if (options && !s_options)
        s_options = options;
    return &s_board_info;
}

void ForgetBoardInfo()
{
    s_board_info_read = false;
    s_options = nullptr;
}

void ReadBoardInfo(BoardInfo* record)
{
    memset(record, 0, sizeof *record);
    record->rx_bandpass_filter = ReadNumberItem("rx_bandpass_filter");
    record->rx_pwr_detect = ReadNumberItem("rx_pwr_detect");
    record->tx_bandpass_filter = ReadNumberItem("tx_bandpass_filter");
    record->single_port_expansion = ReadNumberItem("single_port_expansion");
    record->eight_port_expansion = ReadNumberItem("eight_port_expansion");
    record->ide_support = ReadNumberItem("ide_support");
    record->icc_support = ReadNumberItem("icc_support");
    record->dual_demod = ReadNumberItem("dual_demod");
    record->rx_ifl_osc_mux = ReadNumberItem("rx_ifl_osc_mux");
    record->adc_type = ReadNumberItem("adc_type");
    record->dac_type = ReadNumberItem("dac_type");
    record->fips_mode = ReadNumberItem("fips_mode");
    record->tx_fpga_type = ReadNumberItem("tx_fpga_type");
    record->rx1_fpga_type = ReadNumberItem("rx1_fpga_type");
    record->rx2_fpga_type = ReadNumberItem("rx2_fpga_type");
    record->ten_mhz_capable = ReadNumberItem("ten_mhz_capable");
    ReadItem("fpga1_type", record->fpga1_type, sizeof record->fpga1_type - 1);
    size_t n = strlen(record->fpga1_type);
    while (n > 0 && (record->fpga1_type[n - 1] == '\n' || record->fpga1_type[n - 1] == '\r'))
        record->fpga1_type[--n] = '\0';
    record->fifty_mhz_capable = ReadNumberItem("fifty_mhz_capable");
    s_alc = ReadNumberItem("alc");
}

bool IsTenMhzCapable(const BoardInfo* record)
{
    if (ModelIsOneOf({22, 32, 36, 37, 47, 50}))
        return record->ten_mhz_capable != 0;
    return true;
}

bool HasFiftyMhzOnModel146(const BoardInfo* record)
{
    return !IsModel146() || record->fifty_mhz_capable != 0;
}

bool IsAlcCapable()
{
    if (ModelIsOneOf({100, 101, 102, 134, 135}))
        return s_alc != 0;
    return true;
}

bool HasRxPowerDetect(const BoardInfo* record)
{
    return record->rx_pwr_detect != 0;
}

bool HasTxBandpassFilter(const BoardInfo* record)
{
    return ModelIsOneOf({49, 101, 104, 105, 132, 135}) && record->tx_bandpass_filter != 0;
}

bool HasRxIflOscMux(const BoardInfo* record)
{
    return ModelIsOneOf({103, 104, 105, 132}) && record->rx_ifl_osc_mux != 0;
}

uint32_t GetModelMaxFrequency()
{
    if (ModelIsOneOf({100, 101, 102, 135}))
        return 1700000000u;
    if (ModelIsOneOf({104, 105, 132}))
        return 1650000000u;
    if (ModelIsOneOf({129}))
        return 1450000000u;
    if (ModelIsOneOf({146}))
        return 1300000000u;
    return 0;
}

bool ModelHasOption241()
{
    return ModelIsOneOf({21, 24, 49, 103, 104, 146});
}

int GetModelPortClass()
{
    if (ModelIsOneOf({19, 20, 23, 31, 42, 44, 45, 128, 129, 133}))
        return 1;
    if (ModelIsOneOf({21, 22, 24, 25,  26,  29,  32,  33,  34,  35,  36,  37,  40,
                      47, 49, 50, 100, 101, 102, 103, 104, 105, 132, 134, 135, 146}))
        return 2;
    return 0;
}

int GetSwitchPortCount()
{
    return IsModel146() ? 4 : 8;
}

void GetLanDeviceName(char* out, size_t size)
{
    if (!out || size == 0)
        return;
    memset(out, 0, size);
    const char* name = IsModel146() ? "eth2" : "ixp1";
    strncpy(out, name, size - 1);
}

bool UsesIxp1ForLan()
{
    return ModelIsOneOf({20, 21, 23, 24, 25, 26, 103, 104, 105, 146});
}

int32_t GetModelTableValue(unsigned index)
{
    const int32_t* table = nullptr;
    if (ModelIsOneOf({146}))
        table = kTable146;
    else if (ModelIsOneOf({128, 133}))
        table = kTable128;
    else if (ModelIsOneOf({103, 104, 105, 129, 132}))
        table = kTable103;
    if (!table || index > 27)
        return 0xffff;
    return table[index];
}

bool IsModel146()
{
    return GetModelNumber() == 146;
}

bool IsModel129()
{
    return GetModelNumber() == 129;
}

bool IsModel132Or146()
{
    return ModelIsOneOf({132, 146});
}

bool IsNotModel128()
{
    return GetModelNumber() != 128;
}

bool IsNotModel129Or132()
{
    return !ModelIsOneOf({129, 132});
}

bool IsNotModel134Or135()
{
    return !ModelIsOneOf({134, 135});
}

int GetGxFpgaVariant(const BoardInfo* record)
{
    if (!IsModel146())
        return -1;
    if (strstr(record->fpga1_type, "GX75"))
        return 0;
    if (strstr(record->fpga1_type, "GX110"))
        return 1;
    return -1;
}

void GetFpgaImageName(string& out, const BoardInfo* record)
{
    int variant = GetGxFpgaVariant(record);
    int mode = ReadUpstreamMode();
    out.Release();
    if (variant == -1) {
        out = string("Not_Applicable");
    } else if (variant == 0) {
        if (mode == 2)
            out = string(kImageGx75Tdma);
        else if (mode == 1)
            out = string("Not Applicable");
    } else if (variant == 1) {
        if (mode == 2)
            out = string(kImageGx110Tdma);
        else if (mode == 1)
            out = string(kImageGx110Scpc);
    }
}

bool IsScdUpstreamMode()
{
    const char* mode = UpstreamProductMode("corvane_scd_tdma");
    if (strncmp(mode, "corvane_scd_tdma", 16) == 0)
        return false;
    if (ModelIsOneOf({134, 135}))
        return true;
    if (GetModelNumber() == 101)
        return strncmp(mode, "corvane_scd_scpc", 16) == 0 ||
               strncmp(mode, "corvane_scd_adaptive_tdma", 25) == 0;
    return false;
}

bool IsFipsCapable()
{
    const char* mode = UpstreamProductMode(nullptr);
    if (mode &&
        (strncmp(mode, "corvane_scd_scpc", 16) == 0 || strncmp(mode, "corvane_mcd_scpc", 16) == 0 ||
         strncmp(mode, "corvane_scpc", 12) == 0))
        return false;
    return ModelIsOneOf({101, 104, 105, 132, 135});
}

int GetMobileRemoteType()
{
    Group* group = s_options ? s_options->GetGroup("OPTIONS_FILE") : nullptr;
    int type = 0;
    GetOptionInt(group, "mobile_remote_type", &type, 0);
    return type;
}

}  // namespace Corvane
