/*
 * Turns a wanted oscillator frequency and low-pass bandwidth into MAX2112 synthesizer words and
 * writes them to the chip's sysfs attribute files. An event goes from the device to the control,
 * whose table leads to ProgramTuner; that computes the words, answers the frequency they give and
 * has the configuration write them. The configuration exists on board type 1 alone, while type 6
 * is answered true at the device. The attribute table is shared by both receivers, each access
 * passing its own directory.
 */
#include "rx/tuners/Max2112Tuner.h"

#include "hw/EventIds.h"

namespace Corvane {
namespace {

constexpr uint32_t kFractionOne = 1u << 20;
constexpr uint32_t kLowBandLimitHz = 1125000000;
constexpr uint32_t kPllLowBand = 192;
constexpr uint32_t kPllHighBand = 64;
constexpr uint32_t kLpfBaseHz = 4000000;
constexpr uint32_t kLpfStepHz = 290000;
constexpr uint32_t kLpfBaseCode = 12;
constexpr uint32_t kBasebandGain = 11;
constexpr uint32_t kCdrd = 1;
constexpr uint32_t kVcoControl = 204;
constexpr uint32_t kTestModes = 8;
constexpr uint32_t kShutdownAllOn = 63;
constexpr uint32_t kGainPowerBit = 16;

// The values index s_attributes, so both lists must keep the same order.
enum Attribute {
    kBasebandGainFile,
    kLpfFile,
    kNDividerFile,
    kChargePumpFile,
    kFracRatioFile,
    kSynthModeFile,
    kCdrdFile,
    kPllConfigFile,
    kShutdownFile,
    kStatusFile,
    kTestModesFile,
    kUeventFile,
    kVasFile,
    kVcoControlFile,
    kNameFile,
};

ProcEntry s_attributes[ZentaMax2112Config::kAttributes] = {
    ProcEntry("baseband_gain"), ProcEntry("baseband_lpf_3db"),    ProcEntry("ndivider"),
    ProcEntry("charge_pump"),   ProcEntry("ndivider_frac_ratio"), ProcEntry("nsynthesizer_mode"),
    ProcEntry("cdrd"),          ProcEntry("pll_config"),          ProcEntry("shutdown"),
    ProcEntry("status"),        ProcEntry("test_modes"),          ProcEntry("uevent"),
    ProcEntry("vas"),           ProcEntry("vco_control"),         ProcEntry("name"),
};

}  // namespace

// Truncates at each step, so the programmed frequency never lies above the request. With a 20 MHz
// reference, 1,210 MHz gives n = 60, a remainder of 10 MHz and f = 524,288, half of 2^20. A zero
// reference returns all zeros instead of dividing by it.
Max2112Setting ComputeMax2112(uint32_t frequency_hz, uint32_t bandwidth_hz, uint32_t fref_hz)
{
    Max2112Setting s{};
    if (fref_hz == 0)
        return s;
    s.n = frequency_hz / fref_hz;
    uint64_t remainder = frequency_hz - static_cast<uint64_t>(s.n) * fref_hz;
    // The product needs 64 bits: in 32 it would overflow from a remainder of 4,096 Hz.
    s.f = static_cast<uint32_t>(remainder * kFractionOne / fref_hz);
    s.programmed = static_cast<uint32_t>(static_cast<uint64_t>(s.n) * fref_hz +
                                         static_cast<uint64_t>(s.f) * fref_hz / kFractionOne);
    // The band follows the frequency programmed, not the one asked for: 1,125,000,001 Hz truncates
    // to 1,125,000,000 and still takes the low band.
    s.pll_config = s.programmed <= kLowBandLimitHz ? kPllLowBand : kPllHighBand;
    // A started step counts whole: 10 MHz lies 20.7 steps above 4 MHz, taken as 21, which gives
    // 33.
    if (bandwidth_hz <= kLpfBaseHz)
        s.lpf = kLpfBaseCode;
    else
        s.lpf = (bandwidth_hz - kLpfBaseHz + kLpfStepHz - 1) / kLpfStepHz + kLpfBaseCode;
    return s;
}

// Bits 4 and 5 of the device id pick the receiver: 33 (0x21) gives the first directory, and an id
// where they are not 2 gives the second.
ZentaMax2112Config::ZentaMax2112Config(int device_id)
    : m_path((device_id & 0x30) == 0x20 ? "/sys/bus/i2c/devices/0-0060/"
                                        : "/sys/bus/i2c/devices/0-0061/")
{}

void ZentaMax2112Config::Program(uint32_t pll_config, uint32_t n_divider, uint32_t baseband_gain,
                                 uint32_t lpf, uint32_t synth_mode, uint32_t cdrd,
                                 uint32_t vco_control, uint32_t test_modes, uint32_t frac_ratio)
{
    Write(kPllConfigFile, pll_config);
    Write(kNDividerFile, n_divider);
    Write(kBasebandGainFile, baseband_gain);
    Write(kLpfFile, lpf);
    Write(kSynthModeFile, synth_mode);
    Write(kCdrdFile, cdrd);
    Write(kVcoControlFile, vco_control);
    Write(kTestModesFile, test_modes);
    Write(kFracRatioFile, frac_ratio);
}

void ZentaMax2112Config::EnableChargePump()
{
    Write(kChargePumpFile, 1);
}

void ZentaMax2112Config::PowerUp()
{
    Write(kShutdownFile, kShutdownAllOn);
    // Reading first keeps the gain that Program wrote: 11 becomes 27.
    uint32_t gain = 0;
    Read(kBasebandGainFile, &gain);
    Write(kBasebandGainFile, gain | kGainPowerBit);
}

bool ZentaMax2112Config::Write(int index, uint32_t value)
{
    return index >= 0 && index < kAttributes && s_attributes[index].Set(m_path, value);
}

bool ZentaMax2112Config::Read(int index, uint32_t* value) const
{
    return index >= 0 && index < kAttributes && s_attributes[index].Get(m_path, value);
}

void Max2112Ctrl::Fill(EventTable<Max2112Ctrl>& table)
{
    table.Add(E_Event_ProgramTuner, &Max2112Ctrl::ProgramTuner);
}

bool Max2112Ctrl::HandleEvent(int event, void* data)
{
    // Without the chip's configuration (a Pellam board) a request does nothing.
    return Config() && TableCtrl::HandleEvent(event, data);
}

void Max2112Ctrl::ProgramTuner(void* data)
{
    // Not checked for null, because HandleEvent lets no event through without a configuration.
    ZentaMax2112Config* config = Config();
    Max2112Setting s = ComputeMax2112(EventBlock::Read(data, Max2112Request::kFrequency),
                                      EventBlock::Read(data, Max2112Request::kBandwidth),
                                      config->GetReferenceFreq());
    EventBlock::Write(data, Max2112Request::kProgrammed, s.programmed);
    // The synthesizer mode is 0 when the frequency is an exact multiple of the reference, such as
    // 1,200 MHz at 20 MHz, and 1 when there is a fraction.
    config->Program(s.pll_config, s.n, kBasebandGain, s.lpf, s.f != 0 ? 1 : 0, kCdrd,
                    kVcoControl, kTestModes, s.f);
    config->EnableChargePump();
}

bool Max2112Device::Reload()
{
    return IsOstro() || TunerDevice::Reload();
}

bool Max2112Device::Start()
{
    return IsOstro() || TunerDevice::Start();
}

bool Max2112Device::HandleEvent(int event, void* data)
{
    return IsOstro() || TunerDevice::HandleEvent(event, data);
}

std::unique_ptr<Interface> Max2112Device::MakeControl()
{
    return std::make_unique<Max2112Ctrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> Max2112Device::MakeConfig()
{
    if (GetBoardType() == 1)
        return std::make_unique<ZentaMax2112Config>(GetDeviceId());
    return nullptr;
}

}  // namespace Corvane
