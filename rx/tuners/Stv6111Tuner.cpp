/*
 * Tunes the STV6111 by checking a request's frequency and symbol rate, deriving the PLL words and
 * filter code, and writing them to the driver's files by name. ProgramTuner answers 0 and touches
 * no register if a range check fails; otherwise it stores the offset between carrier and
 * oscillator, writes the starting registers, then the PLL fields, and reads one register back.
 * Separate events return the offset and write or read CTRL3. Only board type 6 gets a
 * configuration; without it tuning is refused, while the other events still reach their handlers.
 */
#include "rx/tuners/Stv6111Tuner.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "runtime/Print.h"
#include "runtime/ProcessUtil.h"
#include "runtime/Saturate.h"
#include "runtime/SystemRoot.h"

namespace Corvane {
namespace {

constexpr uint32_t kLowMinHz = 950000000;
constexpr uint32_t kLowMaxHz = 1300000000;
constexpr uint32_t kHighMaxHz = 2150000000u;
constexpr uint32_t kMinSymbolRate = 1000000;
constexpr uint32_t kMaxSymbolRate = 45000000;
constexpr float kNarrowRollOff = 0.05f;
constexpr float kRefMhz = 13.5f;
constexpr double kRefHz = 13500000.0;
constexpr float kFractionOne = 262144.0f;  // 2^18
constexpr uint32_t kCtrl3Calibrate = 175;

// The charge-pump current by VCO frequency (kHz): the first step the VCO reaches.
struct IcpStep {
    float from_khz;
    uint32_t icp;
};
// Must stay in falling order, since the first step at or below the VCO frequency wins: 3,003,750
// kHz is under the first five and takes 2,950,000, current 2.
constexpr IcpStep kIcpSteps[] = {{4800000, 7}, {4200000, 6}, {3700000, 5}, {3500000, 4},
                                 {3300000, 3}, {2950000, 2}, {2700000, 1}, {2600000, 0}};
constexpr uint32_t kIcpBelowRange = 0xFFFFFFFFu;

// The position is the index that Read and Write take, and the name is also the file's name in the
// receiver's directory. The first 16 are whole registers, the rest single fields.
const char* const kNames[OstroStv6111Config::kEntries] = {
    "RSTV6111_CTRL1",          "RSTV6111_CTRL2",          "RSTV6111_CTRL3",
    "RSTV6111_CTRL4",          "RSTV6111_CTRL5",          "RSTV6111_CTRL6",
    "RSTV6111_CTRL7",          "RSTV6111_CTRL8",          "RSTV6111_CTRL9",
    "RSTV6111_CTRL10",         "RSTV6111_CTRL11",         "RSTV6111_TEST1",
    "RSTV6111_TEST2",          "RSTV6111_TEST3",          "RSTV6111_TEST4",
    "RSTV6111_TEST5",          "FSTV6111_K",              "FSTV6111_RDIV",
    "FSTV6111_ODIV",           "FSTV6111_BB_MAG",         "FSTV6111_BB_MODE",
    "FSTV6111_DCLOOP_OFF",     "FSTV6111_GPOUT",          "FSTV6111_BB_WBD",
    "FSTV6111_RX_ON",          "FSTV6111_LNA_SEL_GAIN",   "FSTV6111_LO_DIV",
    "FSTV6111_LNA_AGC_MODE",   "FSTV6111_LNA_AGC_LOW",    "FSTV6111_LNA_AGC_HIGH",
    "FSTV6111_LNA_AGC_REF",    "FSTV6111_LNA_ADC_OFF",    "FSTV6111_LNA_ADC_GET",
    "FSTV6111_LNA_AGC",        "FSTV6111_LNA_AGC_SET",    "FSTV6111_N_LSB",
    "FSTV6111_F_L",            "FSTV6111_N_MSB",          "FSTV6111_F_M",
    "FSTV6111_PLL_ICP",        "FSTV6111_VCO_AMP",        "FSTV6111_F_H",
    "FSTV6111_BB_FILT_SEL",    "FSTV6111_PLL_SD_ON",      "FSTV6111_PLL_LOCK",
    "FSTV6111_ID",             "FSTV6111_BB_CAL_START",   "FSTV6111_VCO_CAL_START",
    "FSTV6111_TCAL",           "FSTV6111_SPARE",          "FSTV6111_VCO_CAL_EXT",
    "FSTV6111_VCO_CAL_OFF",    "FSTV6111_VCO_COMP",       "FSTV6111_BB_CAL_EXT",
    "FSTV6111_BB_CAL_OFF",     "FSTV6111_PLL_CAL_EXT",    "FSTV6111_PLL_CAL_OFF",
    "FSTV6111_TEST_SPARE_LSB", "FSTV6111_TEST_SPARE_MSB", "FSTV6111_OLT",
    "FSTV6111_CKADC_DIV",      "FSTV6111_DIVTEST",        "FSTV6111_TEST_PLL_CP",
    "FSTV6111_BB_R_EXT",       "FSTV6111_DCLOOP_CLK_DIV", "FSTV6111_DCLOOP2_OFF",
    "FSTV6111_DCLOOP1_OFF",    "FSTV6111_MIXER_CMFB_PWD",
};

// The path as one shell word, whatever the system root holds.
std::string ShellQuoted(const std::string& text)
{
    // A quote inside the text closes the quoting, adds an escaped quote and opens it again, so a'b
    // becomes 'a'\''b'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// One record per file, shared by every instance (the last value written is the chip's).
std::vector<ProcEntry>& Entries()
{
    static std::vector<ProcEntry> entries(std::begin(kNames), std::end(kNames));
    return entries;
}

}  // namespace

// Derives the words from the VCO frequency, then works the oscillator back from the truncated
// words. For 1,501,875,000 Hz the divider is 2 and the VCO 3,003,750 kHz; over 13.5 MHz that is
// 222.5, so n = 222, f = 131,072 and lo_hz equals the request.
Stv6111Setting ComputeStv6111(uint32_t e, uint32_t sr, float roll_off)
{
    Stv6111Setting s{};
    if (e >= kLowMinHz && e <= kLowMaxHz)
        s.divider = 4;
    else if (e > kLowMaxHz && e <= kHighMaxHz)
        s.divider = 2;
    // A divider of 0 marks a frequency out of range; the early return then keeps it from reaching
    // the division at the end.
    s.frequency_ok = s.divider != 0;
    s.symbol_rate_ok = sr >= kMinSymbolRate && sr <= kMaxSymbolRate;
    if (!s.frequency_ok || !s.symbol_rate_ok)
        return s;
    double target = roll_off > kNarrowRollOff ? sr * 0.8 : (roll_off + 1.0) * 0.5 * sr + 1000000.0;
    // Whole MHz above 6, rounded up: 22 Msymbol/s with a roll-off of 0.35 needs 17.6 MHz and gives
    // 12.
    s.filter = SaturatingCast<uint32_t>(std::ceil(target / 1e6 - 6)) & 0xFF;
    // Drops whatever is below 1 kHz. Counted in kHz, the VCO frequency stays under 2^24, so a
    // float holds it exactly.
    s.tune_khz = e / 1000;
    s.vco_khz = static_cast<float>(s.divider * s.tune_khz);
    // Stays only if no step matches. The range check keeps the VCO between 2,600,000 and 5,200,000
    // kHz, so the last step catches what the others leave.
    s.icp = kIcpBelowRange;
    for (const IcpStep& step : kIcpSteps) {
        if (s.vco_khz >= step.from_khz) {
            s.icp = step.icp;
            break;
        }
    }
    float h = s.vco_khz / 1000.0f / kRefMhz;
    s.n = static_cast<uint32_t>(h);
    s.f = static_cast<uint32_t>((h - static_cast<float>(s.n)) * kFractionOne);
    s.lo_hz = (s.n * kRefHz + s.f * kRefHz / kFractionOne) / s.divider;
    return s;
}

// Bits 4 and 5 of the id equal to 2, as in 0x20 to 0x2F, pick the first receiver; other values
// pick the second.
OstroStv6111Config::OstroStv6111Config(int device_id)
    : m_path((device_id & 0x30) == 0x20 ? "/proc/stv6111/rx1/" : "/proc/stv6111/rx2/")
{}

bool OstroStv6111Config::Write(int index, uint32_t value)
{
    return index >= 0 && index < kEntries && Entries()[index].Set(m_path, value);
}

bool OstroStv6111Config::Read(int index, uint32_t* value) const
{
    return index >= 0 && index < kEntries && Entries()[index].Get(m_path, value);
}

bool OstroStv6111Config::Write(const char* name, uint32_t value)
{
    // An unknown name becomes index -1, which the indexed Write refuses with false.
    return Write(IndexOf(name), value);
}

int OstroStv6111Config::IndexOf(const char* name)
{
    for (int i = 0; i < kEntries; ++i)
        if (strcmp(kNames[i], name) == 0)
            return i;
    return -1;
}

const char* OstroStv6111Config::NameOf(int index)
{
    return index >= 0 && index < kEntries ? kNames[index] : nullptr;
}

void OstroStv6111Config::InitRegisters()
{
    Write("RSTV6111_CTRL1", 100);
    Write("RSTV6111_CTRL2", 65);
    Write("RSTV6111_CTRL3", 143);
    Write("RSTV6111_CTRL11", 17);
    Write("RSTV6111_TEST1", 0);
    Write("RSTV6111_TEST2", 0);
    Write("RSTV6111_TEST3", 0);
    Write("RSTV6111_TEST4", 0);
    Write("RSTV6111_TEST5", 128);
}

void OstroStv6111Config::ProgramPll(uint32_t n, uint32_t f, uint32_t icp, uint32_t filter,
                                    uint32_t lo_divider)
{
    // Here n is split into 8 and 1 bits and f into 7, 8 and 3: n = 385 goes out as 129 and 1, f =
    // 131,072 as 0, 0 and 4.
    Write("FSTV6111_N_LSB", n & 0xFF);
    Write("FSTV6111_N_MSB", (n >> 8) & 1);
    Write("FSTV6111_F_L", f & 0x7F);
    Write("FSTV6111_F_M", (f >> 7) & 0xFF);
    Write("FSTV6111_F_H", (f >> 15) & 0x7);
    Write("FSTV6111_PLL_ICP", icp);
    Write("FSTV6111_BB_FILT_SEL", filter & 0xFF);
    // Divider 4 becomes 1 and divider 2 becomes 0.
    Write("FSTV6111_LO_DIV", lo_divider / 4);
    Write("FSTV6111_LNA_AGC_REF", 2);
    Write("FSTV6111_TCAL", 1);
    // The calibration starts follow the dividers, current and filter code, so the new values are
    // in place by then; keep that order.
    Write("FSTV6111_VCO_CAL_START", 1);
    Write("FSTV6111_BB_CAL_START", 1);
    Write("FSTV6111_ID", 5);
}

void OstroStv6111Config::DumpRegisters()
{
    for (const ProcEntry& entry : Entries())
        entry.Print();
}

void OstroStv6111Config::WriteCtrl3()
{
    // This is the 143 of InitRegisters with bit 5 added; the next accepted tuning puts 143 back
    // first.
    Write("RSTV6111_CTRL3", kCtrl3Calibrate);
}

uint32_t OstroStv6111Config::ReadCtrl3()
{
    uint32_t value = 0;
    Read(IndexOf("RSTV6111_CTRL3"), &value);
    // The mask drops bit 5, so 143 and 175 both come out as 15.
    return value & 0x1F;
}

void Stv6111Ctrl::Fill(EventTable<Stv6111Ctrl>& table)
{
    table.Add(E_Event_ProgramStv6111, &Stv6111Ctrl::ProgramTuner);
    table.Add(E_Event_GetStv6111Frequency, &Stv6111Ctrl::OnGetOffset);
    table.Add(E_Event_SetStv6111Ctrl3, &Stv6111Ctrl::OnSetCtrl3);
    table.Add(E_Event_GetStv6111Ctrl3, &Stv6111Ctrl::OnGetCtrl3);
}

bool Stv6111Ctrl::HandleEvent(int event, void* data)
{
    // Without a configuration the tuning does nothing (false); the offset is still there.
    if (!Config() && event == E_Event_ProgramStv6111)
        return false;
    return TableCtrl::HandleEvent(event, data);
}

void Stv6111Ctrl::ProgramTuner(void* data)
{
    uint32_t carrier = EventBlock::Read(data, TuningRequest::kRxFrequency);
    Stv6111Setting s = ComputeStv6111(EventBlock::Read(data, TuningRequest::kTuneFrequency),
                                      EventBlock::Read(data, TuningRequest::kSymbolRate),
                                      EventBlock::Read(data, TuningRequest::kRollOff));
    if (!s.frequency_ok || !s.symbol_rate_ok) {
        PrintLevel(1, s.frequency_ok ? "symRate out of range!\n" : "Desired freq out of range!\n");
        EventBlock::Write(data, TuningRequest::kSuccess, uint8_t{0});
        return;
    }
    // The word arrives in Hz and goes back in kHz, so a caller that sends the same block again
    // must restore it: 1,501,875 would fail the range check.
    EventBlock::Write(data, TuningRequest::kTuneFrequency, s.tune_khz);
    // Reached only by an accepted request; a refused one leaves the earlier offset.
    m_nco_offset = carrier - s.lo_hz;
    OstroStv6111Config* config = Config();
    config->InitRegisters();
    config->ProgramPll(s.n, s.f, s.icp, s.filter, s.divider);
    // The driver reads the register back when the file is read.
    std::string command = "cat " + ShellQuoted(SystemPath(config->GetPath()) + "RSTV6111_CTRL1");
    string output;
    RunShellCommand(command.c_str(), output);
    // Tells that both ranges passed and the writes were issued; the PLL lock is not part of the
    // answer.
    EventBlock::Write(data, TuningRequest::kSuccess, uint8_t{1});
}

void Stv6111Ctrl::OnGetOffset(void* data)
{
    // Cuts toward zero, so -1234.9 Hz is answered as -1234.
    EventBlock::Write(data, Slots::kDouble0, std::trunc(m_nco_offset));
}

void Stv6111Ctrl::OnSetCtrl3(void*)
{
    if (Config())
        Config()->WriteCtrl3();
}

void Stv6111Ctrl::OnGetCtrl3(void* data)
{
    // Without a configuration, word 0 keeps what the caller put there.
    if (Config())
        EventBlock::Write(data, Slots::kWord0, Config()->ReadCtrl3());
}

void Stv6111Device::DumpRegisters()
{
    if (auto* control = GetControl())
        if (auto* config = static_cast<OstroStv6111Config*>(control->GetConfig()))
            config->DumpRegisters();
}

std::unique_ptr<Interface> Stv6111Device::MakeControl()
{
    return std::make_unique<Stv6111Ctrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> Stv6111Device::MakeConfig()
{
    if (GetBoardType() == 6)
        return std::make_unique<OstroStv6111Config>(GetDeviceId());
    return nullptr;
}

}  // namespace Corvane
