#include "rx/rxctrl/RxConfig.h"

#include <cmath>
#include <cstring>

#include "hw/Wait.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

constexpr int kDemod = 0;      // Zenta directory 1
constexpr int kDecoder = 1;    // Zenta directory 2
constexpr int kBoard = 2;      // Zenta directory 3
constexpr int kBoardCtrl = 0;  // Pellam and Ostro directory 1
constexpr int kDvbs2 = 1;      // Pellam and Ostro directory 2

// A computed register value as the 32-bit word written: truncated toward zero, clamped to
// the int32 range (infinities too), NaN as 0. Negative values go out as two's complement.
uint32_t SignedWord(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 0x7FFFFFFFu;
    if (value <= -2147483648.0)
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// The same for a value written as unsigned: clamped to 0 .. 2^32 - 1.
uint32_t UnsignedWord(double value)
{
    if (!(value == value) || value <= 0)
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

template <size_t N>
ProcEntry* TableAt(ProcEntry (&table)[N], size_t index)
{
    return index < N ? &table[index] : nullptr;
}

ProcEntry g_zenta[] = {
    // Demodulator (directory 1).
    ProcEntry("rif_ifBCoarseFreqStatus"),
    ProcEntry("rif_ifBCoarseFreqOffset"),
    ProcEntry("globalCrtl/swReset"),
    ProcEntry("tr/sampleRateErr"),
    ProcEntry("tr/sampleRate"),
    ProcEntry("tr/sampleRateRec"),
    ProcEntry("rifXgc/forceInRange"),
    ProcEntry("rifXgc/invertXgc"),
    ProcEntry("rifXgc/enable"),
    ProcEntry("rifXgc/updateRate"),
    ProcEntry("rifXgc/target"),
    ProcEntry("rifXgc/threshold"),
    ProcEntry("rifXgc/loopGain"),
    ProcEntry("rifXgc/loopGainStat"),
    ProcEntry("rif/selRealIFInput"),
    ProcEntry("rif/iChOffsetBinary"),
    ProcEntry("rif/qChOffsetBinary"),
    ProcEntry("cr/inverSpec"),
    ProcEntry("cr/wbReacqEna"),
    ProcEntry("cr/freqTrackInhibit"),
    ProcEntry("cr/afcTrackMode"),
    ProcEntry("cr/afcLtTrackMode"),
    ProcEntry("cr/afcLockRecover"),
    ProcEntry("cr/pilotInterpInhibit"),
    ProcEntry("cnirWinSize"),
    ProcEntry("afc/maxMod"),
    ProcEntry("cr/sweepStartFreq"),
    ProcEntry("cr/sweepStopFreq"),
    ProcEntry("cr/sweepStepFreq"),
    ProcEntry("cr/dwellTime"),
    ProcEntry("dec/FilterMode"),
    ProcEntry("dec/cicShift"),
    ProcEntry("dec/log2Factor"),
    ProcEntry("dec/cicCoef0"),
    ProcEntry("dec/cicCoef1"),
    ProcEntry("dec/cicCoef2"),
    ProcEntry("cr/autoFreqLoopG"),
    ProcEntry("reserved1"),
    ProcEntry("afc/pilotStepEna"),
    ProcEntry("afc/pilotStepDis"),
    ProcEntry("qe/dcOffsetEna"),
    ProcEntry("qe/ampImbEna"),
    ProcEntry("qe/phaImbEna"),
    ProcEntry("qe/dcEstEna"),
    ProcEntry("qe/ampEstEna"),
    ProcEntry("qe/phaEstEna"),
    ProcEntry("tr/loopK1Coef"),
    ProcEntry("tr/loopK2Coef"),
    ProcEntry("bgc/coarseTarget"),
    ProcEntry("bgc/fineTarget"),
    ProcEntry("bgc/enable"),
    ProcEntry("bgc/fineLoopGain"),
    ProcEntry("bgc/fineLockThres"),
    ProcEntry("qe/dcEstTC"),
    ProcEntry("qe/ampEstTC"),
    ProcEntry("qe/phaseEstTC,"),
    ProcEntry("tr/lockTime"),
    ProcEntry("tr/lockThreshold"),
    ProcEntry("pl_descSeed"),
    ProcEntry("cr/pllK1qpksEna"),
    ProcEntry("cr/pllK18pksEna"),
    ProcEntry("cr/pllK116apksEna"),
    ProcEntry("cr/pllK132apksEna"),
    ProcEntry("cr/bpskPllK1Ena"),
    ProcEntry("cr/pllK1qpksDis"),
    ProcEntry("cr/pllK18pksDis"),
    ProcEntry("cr/pllK116apksDis"),
    ProcEntry("cr/pllK132apksDis"),
    ProcEntry("cr/bpskPllK1Dis"),
    ProcEntry("cr/pllk2Shift"),
    ProcEntry("equ/ctrlReset"),
    ProcEntry("equ/ctrlAdapEna"),
    ProcEntry("equ/ctrlAdapCoef"),
    ProcEntry("globalStat/plFrameInSync,"),
    ProcEntry("globalStat/xgcInRange"),
    ProcEntry("globalStat/bgcInRange"),
    ProcEntry("globalStat/strInLock"),
    ProcEntry("bgc/status"),
    ProcEntry("rx/shortFrame"),
    ProcEntry("rx/pilotEna"),
    ProcEntry("cnirEstimate2"),
    ProcEntry("cnirEstimate"),
    ProcEntry("rx/modCod"),
    ProcEntry("plSyncStatus"),
    // Decoder (directory 2).
    ProcEntry("softReset"),
    ProcEntry("itdyn"),
    ProcEntry("itStop"),
    ProcEntry("scramb"),
    ProcEntry("modCodMask07_00"),
    ProcEntry("modCodMask15_08"),
    ProcEntry("modCodMask23_16"),
    ProcEntry("modCodMask31_24"),
    // Board (directory 3).
    ProcEntry("demod-unlock-count"),
};

ProcEntry g_pellam[] = {
    ProcEntry("ncr-ref-clk-phase-inc/msb"),
    ProcEntry("ncr-ref-clk-phase-inc/lsb"),
    ProcEntry("ncr-ref-clk-init/din"),
    ProcEntry("ncr-ref-clk-init/rt-n"),
    ProcEntry("common-control/ext-pwr-det-en"),
    ProcEntry("ext-pwr-det"),
    ProcEntry("ncr-lock"),
    ProcEntry("ncr-dac"),
    ProcEntry("demod-unlock-count"),
    ProcEntry("common-control/stv-resetb"),
};

ProcEntry g_ostro[] = {
    ProcEntry("ext-pwr-det-a"),
    ProcEntry("common-control/ext-pwr-det-en"),
    ProcEntry("ncr-lock"),
    ProcEntry("ncr-dac"),
    ProcEntry("demod-unlock-count/rx1"),
    ProcEntry("demod-unlock-count/rx2"),
    ProcEntry("common-control/stv1-resetb"),
    ProcEntry("common-control/stv2-resetb"),
};

// CIC compensation coefficients by decimation factor (log2).
const int32_t kCicCoefficients[5][3] = {
    {0, 0, 0}, {-2, 20, -85}, {-3, 23, -94}, {-3, 23, -96}, {-3, 24, -96},
};

}  // namespace

RxConfig::RxConfig(const char* first, const char* second, const char* third)
{
    m_directories[0] = first;
    m_directories[1] = second;
    m_directories[2] = third;
}

const char* RxConfig::GetDirectory(int which) const
{
    return which >= 0 && which < kDirectories ? m_directories[which].c_str() : "";
}

bool RxConfig::WriteIndex(size_t index, int directory, uint32_t value)
{
    ProcEntry* entry = EntryAt(index);
    const char* dir = GetDirectory(directory);
    return entry && dir[0] && entry->Set(dir, value);
}

bool RxConfig::ReadIndex(size_t index, int directory, uint32_t* value) const
{
    *value = 0;
    const ProcEntry* entry = EntryAt(index);
    const char* dir = GetDirectory(directory);
    return entry && dir[0] && entry->Get(dir, value);
}

ProcEntry* RxConfig::Find(const char* name) const
{
    for (size_t i = 0; i < EntryCount(); ++i)
        if (strcmp(EntryAt(i)->GetName(), name) == 0)
            return EntryAt(i);
    PrintLevel(0, "RxConfig: no register %s\n", name);
    return nullptr;
}

void RxConfig::Set(const char* name, uint32_t value, int directory)
{
    if (ProcEntry* entry = Find(name))
        entry->Set(GetDirectory(directory), value);
}

uint32_t RxConfig::Get(const char* name, int directory) const
{
    uint32_t value = 0;
    if (const ProcEntry* entry = Find(name))
        entry->Get(GetDirectory(directory), &value);
    return value;
}

// Zenta.

ZentaRxConfig::ZentaRxConfig()
    : RxConfig("/proc/fpga/dvbs2/demod/", "/proc/fpga/dvbs2/dec/", "/proc/fpga/pcibrd/")
{}

size_t ZentaRxConfig::EntryCount() const
{
    return sizeof g_zenta / sizeof g_zenta[0];
}
ProcEntry* ZentaRxConfig::EntryAt(size_t index) const
{
    return TableAt(g_zenta, index);
}

uint32_t ZentaRxConfig::GetCoarseFreqStatus()
{
    return Get("rif_ifBCoarseFreqStatus");
}
uint32_t ZentaRxConfig::GetDemodUnlockCount()
{
    return Get("demod-unlock-count", kBoard);
}
uint32_t ZentaRxConfig::GetCoarseFreqOffset()
{
    return Get("rif_ifBCoarseFreqOffset");
}
void ZentaRxConfig::SetCoarseFreqOffset(uint32_t value)
{
    Set("rif_ifBCoarseFreqOffset", value);
}
void ZentaRxConfig::SetSoftwareReset(uint32_t value)
{
    Set("globalCrtl/swReset", value);
}
uint32_t ZentaRxConfig::GetSampleRateError()
{
    return Get("tr/sampleRateErr");
}
uint32_t ZentaRxConfig::GetSampleRate()
{
    return Get("tr/sampleRate");
}

void ZentaRxConfig::SetXgc(uint32_t force_in_range, uint32_t invert, uint32_t enable,
                           uint32_t update_rate)
{
    Set("rifXgc/forceInRange", force_in_range & 0xFF);
    Set("rifXgc/invertXgc", invert);
    Set("rifXgc/enable", enable);
    Set("rifXgc/updateRate", update_rate);
}

void ZentaRxConfig::InitCarrierRecovery(uint32_t spec_inv, uint32_t cnir_window)
{
    Set("rif/selRealIFInput", 0);
    Set("rif/iChOffsetBinary", 0);
    Set("rif/qChOffsetBinary", 0);
    Set("cr/inverSpec", (spec_inv & 0xFF) ^ 1);
    Set("cr/wbReacqEna", 0);
    Set("cr/freqTrackInhibit", 1);
    Set("cr/afcTrackMode", 0);
    Set("cr/afcLtTrackMode", 0);
    Set("cr/afcLockRecover", 1);
    Set("cr/pilotInterpInhibit", 0);
    Set("cnirWinSize", cnir_window);
    Set("afc/maxMod", 5);
}

void ZentaRxConfig::SetXgcTarget(double level, double override_level)
{
    double target = override_level != 0.0 ? override_level : level;
    Set("rifXgc/target", SignedWord(target * 512));
}

void ZentaRxConfig::InitXgcLoop()
{
    Set("rifXgc/threshold", 250);
    Set("rifXgc/loopGain", 2);
}

void ZentaRxConfig::SetFrequencySweep(double start, double stop, double step, double offset,
                                      double rate)
{
    const double scale = 134217728.0;  // 2^27
    Set("cr/sweepStartFreq", SignedWord(std::ceil(start * scale)));
    Set("cr/sweepStopFreq", SignedWord(std::floor(stop * scale)));
    Set("cr/sweepStepFreq", SignedWord(step * scale + 0.5));
    Set("rif_ifBCoarseFreqOffset", SignedWord(offset / rate * scale));
    Set("cr/dwellTime", 10000);
}

void ZentaRxConfig::SetSampleRate(double ratio, int shift)
{
    double x = std::ldexp(ratio, -shift);
    Set("tr/sampleRate", UnsignedWord(131072 / x + 0.5));
    Set("tr/sampleRateRec", UnsignedWord(x * 2048 * 0.5 + 0.5));
}

void ZentaRxConfig::SetDecimation(uint32_t filter_mode, uint32_t cic_shift, int log2_factor,
                                  double carrier_rate, double pilot_rate, double sample_rate)
{
    Set("dec/FilterMode", filter_mode & 0xFF);
    Set("dec/cicShift", cic_shift);
    Set("dec/log2Factor", static_cast<uint32_t>(log2_factor));
    // The caller's factor falls outside the table at rates above fs/2.5: no CIC compensation.
    const int32_t* row = kCicCoefficients[log2_factor >= 0 && log2_factor <= 4 ? log2_factor : 0];
    Set("dec/cicCoef0", static_cast<uint32_t>(row[0]));
    Set("dec/cicCoef1", static_cast<uint32_t>(row[1]));
    Set("dec/cicCoef2", static_cast<uint32_t>(row[2]));
    Set("cr/autoFreqLoopG",
        SignedWord(std::floor(std::log10(sample_rate / carrier_rate) / std::log10(2.0)) + 2));
    Set("reserved1", 0);
    Set("afc/pilotStepEna", SignedWord(carrier_rate * 1024 / pilot_rate));
    Set("afc/pilotStepDis", SignedWord(carrier_rate * 128 / pilot_rate));
    Set("afc/maxMod", 5);
}

void ZentaRxConfig::SetAcquistionMode()
{
    PrintLevel(4, "ZentaRxConfig::SetAcquistionMode\n");
    static const struct {
        const char* name;
        uint32_t value;
    } kWrites[] = {
        {"qe/dcOffsetEna", 1},      {"qe/ampImbEna", 0},    {"qe/phaImbEna", 1},
        {"qe/dcEstEna", 1},         {"qe/ampEstEna", 0},    {"qe/phaEstEna", 1},
        {"cr/freqTrackInhibit", 1}, {"cr/afcTrackMode", 0}, {"cr/afcLtTrackMode", 0},
        {"cr/afcLockRecover", 1},   {"tr/loopK1Coef", 253}, {"tr/loopK2Coef", 80},
        {"rifXgc/loopGain", 2},
    };
    for (const auto& w : kWrites)
        Set(w.name, w.value);
}

void ZentaRxConfig::SetTrackingMode()
{
    PrintLevel(4, "ZentaRxConfig::SetTrackingMode\n");
    for (const char* name : {"qe/dcOffsetEna", "qe/ampImbEna", "qe/phaImbEna", "qe/dcEstEna",
                             "qe/ampEstEna", "qe/phaEstEna", "cr/freqTrackInhibit",
                             "cr/afcTrackMode", "cr/afcLtTrackMode", "cr/afcLockRecover"})
        Set(name, 1);
    uint32_t k1 = Get("tr/loopK1Coef");
    uint32_t k2 = Get("tr/loopK2Coef");
    if (k2 > 3) {
        Set("tr/loopK1Coef", k1 >> 1);
        Set("tr/loopK2Coef", k2 >> 2);
    }
    Set("rifXgc/loopGain", 10);
}

void ZentaRxConfig::InitBgc(double fine_target, int coarse_target)
{
    Set("bgc/coarseTarget", coarse_target < 0 ? 51 : static_cast<uint32_t>(coarse_target) & 0xFF);
    Set("bgc/fineTarget", SignedWord(fine_target * 512));
    static const struct {
        const char* name;
        uint32_t value;
    } kWrites[] = {
        {"bgc/enable", 1},    {"bgc/fineLoopGain", 6},   {"bgc/fineLockThres", 20},
        {"qe/dcEstTC", 10},   {"qe/ampEstTC", 10},       {"qe/phaseEstTC,", 10},
        {"tr/lockTime", 128}, {"tr/lockThreshold", 150}, {"pl_descSeed", 0x20000},
    };
    for (const auto& w : kWrites)
        Set(w.name, w.value);
}

void ZentaRxConfig::SetCarrierPllEnable(uint32_t qpsk, uint32_t psk8, uint32_t apsk16,
                                        uint32_t apsk32)
{
    Set("cr/pllK1qpksEna", qpsk);
    Set("cr/pllK18pksEna", psk8);
    Set("cr/pllK116apksEna", apsk16);
    Set("cr/pllK132apksEna", apsk32);
    Set("cr/bpskPllK1Ena", qpsk);
}

void ZentaRxConfig::SetCarrierPllDisable(uint32_t qpsk, uint32_t psk8, uint32_t apsk16,
                                         uint32_t apsk32)
{
    Set("cr/pllK1qpksDis", qpsk);
    Set("cr/pllK18pksDis", psk8);
    Set("cr/pllK116apksDis", apsk16);
    Set("cr/pllK132apksDis", apsk32);
    Set("cr/bpskPllK1Dis", qpsk);
}

void ZentaRxConfig::InitPllK2Shift()
{
    Set("cr/pllk2Shift", 1);
}

void ZentaRxConfig::InitEqualizer()
{
    Set("equ/ctrlReset", 0);
    Set("equ/ctrlAdapEna", 1);
    Set("equ/ctrlAdapCoef", 7);
}

void ZentaRxConfig::StartDecoder()
{
    Set("softReset", 0, kDecoder);
    WaitMilliseconds(1);
    Set("softReset", 1, kDecoder);
    Set("itdyn", 1, kDecoder);
    Set("itStop", 1, kDecoder);
    Set("scramb", 1, kDecoder);
}

void ZentaRxConfig::SetModCodMask(uint32_t mask)
{
    Set("modCodMask07_00", mask & 0xFF, kDecoder);
    Set("modCodMask15_08", (mask >> 8) & 0xFF, kDecoder);
    Set("modCodMask23_16", (mask >> 16) & 0xFF, kDecoder);
    Set("modCodMask31_24", (mask >> 24) & 0xFF, kDecoder);
}

bool ZentaRxConfig::IsRxOn()
{
    return Get("globalCrtl/swReset", kDemod) == 0;
}
bool ZentaRxConfig::IsPlFrameInSync()
{
    return GetFlag("globalStat/plFrameInSync,");
}
bool ZentaRxConfig::IsXgcInRange()
{
    return GetFlag("globalStat/xgcInRange");
}
bool ZentaRxConfig::IsBgcInRange()
{
    return GetFlag("globalStat/bgcInRange");
}
bool ZentaRxConfig::IsStrInLock()
{
    return GetFlag("globalStat/strInLock");
}
uint32_t ZentaRxConfig::GetBgcStatus()
{
    return Get("bgc/status");
}
bool ZentaRxConfig::IsShortFrame()
{
    return GetFlag("rx/shortFrame");
}
bool ZentaRxConfig::IsPilotEnabled()
{
    return GetFlag("rx/pilotEna");
}

float ZentaRxConfig::GetXgcGain()
{
    return static_cast<float>(Get("rifXgc/loopGainStat")) * 48.17f * (1.0f / 1024.0f);
}

uint32_t ZentaRxConfig::GetCnirEstimate2()
{
    return Get("cnirEstimate2");
}
uint32_t ZentaRxConfig::GetCnirEstimate()
{
    return Get("cnirEstimate");
}
uint32_t ZentaRxConfig::GetModCod()
{
    return Get("rx/modCod");
}
uint32_t ZentaRxConfig::GetTimingLoopK1()
{
    return Get("tr/loopK1Coef");
}
uint32_t ZentaRxConfig::GetPlSyncStatus()
{
    return Get("plSyncStatus");
}

// Pellam.

PellamRxConfig::PellamRxConfig() : RxConfig("/proc/fpga/pci/brd-ctrl/", "/proc/fpga/dvbs2/rx1/", "")
{}

size_t PellamRxConfig::EntryCount() const
{
    return sizeof g_pellam / sizeof g_pellam[0];
}
ProcEntry* PellamRxConfig::EntryAt(size_t index) const
{
    return TableAt(g_pellam, index);
}

void PellamRxConfig::InitNcrRefClock()
{
    Set("ncr-ref-clk-phase-inc/msb", 4);
    Set("ncr-ref-clk-phase-inc/lsb", 36700);
    Set("ncr-ref-clk-init/din", 32768);
    Set("ncr-ref-clk-init/rt-n", 0);
}

void PellamRxConfig::InitPowerDetect()
{
    Set("common-control/ext-pwr-det-en", 1);
    Set("ext-pwr-det", 0);
}

void PellamRxConfig::SetPowerDetect(uint32_t value)
{
    Set("ext-pwr-det", value);
}
bool PellamRxConfig::GetNcrLock()
{
    return GetFlag("ncr-lock", kDvbs2);
}
uint32_t PellamRxConfig::GetNcrDac()
{
    return Get("ncr-dac", kDvbs2);
}
uint32_t PellamRxConfig::GetDemodUnlockCount()
{
    return Get("demod-unlock-count", kBoardCtrl);
}
bool PellamRxConfig::IsRxOn()
{
    return GetFlag("common-control/stv-resetb", kBoardCtrl);
}

// Ostro.

OstroRxConfig::OstroRxConfig(int device_id)
    : RxConfig("/proc/fpga/pci/brd-ctrl/",
               (device_id & 0x30) == 0x30 ? "/proc/fpga/dvbs2/rx2/" : "/proc/fpga/dvbs2/rx1/", ""),
      m_device_id(device_id)
{}

size_t OstroRxConfig::EntryCount() const
{
    return sizeof g_ostro / sizeof g_ostro[0];
}
ProcEntry* OstroRxConfig::EntryAt(size_t index) const
{
    return TableAt(g_ostro, index);
}

void OstroRxConfig::SetPowerDetect(uint32_t value)
{
    Set("ext-pwr-det-a", value);
    Set("common-control/ext-pwr-det-en", 1);
}

bool OstroRxConfig::GetNcrLock()
{
    return GetFlag("ncr-lock", kDvbs2);
}
uint32_t OstroRxConfig::GetNcrDac()
{
    return Get("ncr-dac", kDvbs2);
}
uint32_t OstroRxConfig::GetDemodUnlockCountRx1()
{
    return Get("demod-unlock-count/rx1");
}
uint32_t OstroRxConfig::GetDemodUnlockCountRx2()
{
    return Get("demod-unlock-count/rx2");
}

bool OstroRxConfig::IsRxOn()
{
    bool first = (m_device_id & 0x30) != 0x30;
    return GetFlag(first ? "common-control/stv1-resetb" : "common-control/stv2-resetb");
}

}  // namespace Corvane
