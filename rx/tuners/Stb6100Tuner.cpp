/*
 * Tunes the STB6100 by computing register values for one frequency and symbol rate and writing
 * them through one file per register. ProgramTuner runs the sequence: write everything with
 * calibration values, switch LPEN and VCO, settle, write the synthesizer part again, settle, then
 * answer the lock bit. The distance from the oscillator reached to the carrier stays in the
 * control, where the offset event reads it later. Init lists the device with the board owner for
 * both events and the destructor takes that back. Only board type 4 gets a configuration; without
 * one every event is answered false.
 */
#include "rx/tuners/Stb6100Tuner.h"

#include <cmath>
#include <cstring>

#include "hw/BoardCtrl.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"

namespace Corvane {
namespace {

constexpr unsigned kRegisterPauseUs = 40;
constexpr unsigned kSettleMs = 5;
constexpr double kRefHz = 27000000;
constexpr double kFractionOne = 512;
constexpr uint32_t kLowLimitHz = 1075000000;
constexpr uint32_t kHalfLimitHz = 1325000000;
constexpr uint32_t kTest1 = 0x8F;
constexpr uint32_t kTest3 = 0xDE;
constexpr uint32_t kFilterBase = 0xC0;
constexpr uint32_t kFcckCal = 77;
constexpr uint32_t kFcckRun = 13;
constexpr uint32_t kLpenStart = 11;
constexpr uint32_t kLpenCal = 235;
constexpr uint32_t kLpenRun = 251;
constexpr float kNarrowRollOff = 0.05f;

// Indexes both s_registers and the formats in DumpRegisters, so the three lists must keep one
// order.
enum Register { kLock, kVco, kNi, kNf, kK, kG, kF, kDlb, kTest1Reg, kFcck, kLpen, kTest3Reg };

ProcEntry s_registers[PellamStb6100Config::kRegisters] = {
    ProcEntry("RSTB6100_LOCK"), ProcEntry("RSTB6100_VCO"),   ProcEntry("RSTB6100_NI"),
    ProcEntry("RSTB6100_NF"),   ProcEntry("RSTB6100_K"),     ProcEntry("RSTB6100_G"),
    ProcEntry("RSTB6100_F"),    ProcEntry("RSTB6100_DLB"),   ProcEntry("RSTB6100_TEST1"),
    ProcEntry("RSTB6100_FCCK"), ProcEntry("RSTB6100_LPEN"),  ProcEntry("RSTB6100_TEST3"),
};

struct BandRange {
    uint32_t low, high, code;
};
// The codes follow the VCO, not the tuning frequency: 950 MHz times divider 4 and 1,900 MHz times
// divider 2 both give 3,800 MHz and code 10. The second row ends at kLowLimitHz, where the divider
// changes.
constexpr BandRange kBands[] = {
    {950000000, 999990000, 10},    {1000000000, 1075000000, 12}, {1075010000, 1199990000, 0},
    {1200000000, 1299990000, 1},   {1300000000, 1369990000, 2},  {1370000000, 1469990000, 4},
    {1470000000, 1529990000, 5},   {1530000000, 1649990000, 6},  {1650000000, 1799990000, 8},
    {1800000000, 1949990000, 10},  {1950000000, 2150990000, 12},
};
constexpr uint32_t kOutsideBand = 2;

}  // namespace

uint32_t Stb6100Band(uint32_t e)
{
    for (const BandRange& band : kBands)
        if (e >= band.low && e <= band.high)
            return band.code;
    return kOutsideBand;
}

// The low-pass target of both tuners: 0.8 of the symbol rate, or for a roll-off of 0.05 and
// below (alpha + 1) / 2 of it plus 1 MHz.
static double LowPassTargetHz(uint32_t symbol_rate, float roll_off)
{
    // A roll-off of exactly 0.05f falls on the narrow side: 20 Msymbol/s then gives 11.5 MHz,
    // where the wide formula gives 16 MHz.
    if (roll_off > kNarrowRollOff)
        return symbol_rate * 0.8;
    return (roll_off + 1.0) * 0.5 * symbol_rate + 1000000.0;
}

// Splits the VCO frequency into whole and 1/512 parts of the reference. For 1,500 MHz the divider
// is 2 and the reference doubled: 3,000 / 54 = 55.56, so ni = 55, nf = 284 and lo_hz =
// 1,499,976,562.5. Offsets must be taken from lo_hz, as the steps are too coarse to hit e exactly.
Stb6100Setting ComputeStb6100(uint32_t e, uint32_t sr, uint32_t g0, float roll_off)
{
    Stb6100Setting s{};
    s.band = Stb6100Band(e);
    s.low = e <= kLowLimitHz;
    uint32_t divider = s.low ? 4 : 2;
    // Above 1,325 MHz the doubled reference halves the integer part, from 98 at the limit to 49
    // just past it.
    s.half = s.low || e > kHalfLimitHz;
    uint32_t halves = s.half ? 2 : 1;
    double vco_mhz = static_cast<double>(divider) * e / 1e6;
    double ratio = vco_mhz / (27.0 * halves);
    s.ni = static_cast<uint32_t>(std::floor(ratio)) & 0xFF;
    s.nf = SaturatingRound<uint32_t>((ratio - s.ni) * kFractionOne);
    s.lo_hz = (s.ni + s.nf / kFractionOne) * kRefHz / (divider / halves);
    // Counts whole MHz above 5, rounded up: 22 Msymbol/s with a roll-off of 0.35 gives 17.6 MHz,
    // code 13 and f = 0xCD. Targets of 5 MHz and below end as the bare 0xC0.
    uint32_t code = SaturatingCast<uint32_t>(std::ceil(LowPassTargetHz(sr, roll_off) / 1e6 - 5));
    s.f = (code & 0x80) ? kFilterBase : (kFilterBase | (code & 0xFF));
    if (sr > 4999999)
        s.dlb = 220;
    else if (sr >= 3200000)
        s.dlb = 212;
    else if (sr >= 1600000)
        s.dlb = 204;
    else
        s.dlb = 196;
    // Write keeps just the low byte of nf, so k carries the rest: nf = 284 goes out as 28, and
    // with the doubled reference k becomes 0x3D.
    s.k = 0x38 | (s.half ? 4u : 0u) | ((s.nf >> 8) & 3);
    s.g = (g0 | 0x30) & 0xFF;
    return s;
}

bool PellamStb6100Config::Write(int index, uint32_t value)
{
    if (index < 0 || index >= kRegisters)
        return false;
    WaitMicroseconds(kRegisterPauseUs);
    return s_registers[index].Set(GetPath(), value & 0xFF);
}

bool PellamStb6100Config::Read(int index, uint32_t* value) const
{
    if (index < 0 || index >= kRegisters)
        return false;
    WaitMicroseconds(kRegisterPauseUs);
    return s_registers[index].Get(GetPath(), value);
}

void PellamStb6100Config::ProgramAll(uint32_t vco, uint32_t ni, uint32_t nf, uint32_t k,
                                     uint32_t g, uint32_t f, uint32_t dlb, uint32_t fcck,
                                     uint32_t lpen)
{
    Write(kVco, vco);
    Write(kNi, ni);
    Write(kNf, nf);
    Write(kK, k);
    Write(kG, g);
    Write(kF, f);
    Write(kDlb, dlb);
    Write(kTest1Reg, kTest1);
    Write(kFcck, fcck);
    Write(kLpen, lpen);
    Write(kTest3Reg, kTest3);
}

void PellamStb6100Config::SetLpen(uint32_t value)
{
    Write(kLpen, value);
}

void PellamStb6100Config::SetVco(uint32_t value)
{
    Write(kVco, value);
}

// Leaves DLB, LPEN and TEST3 alone, so it relies on ProgramAll and SetLpen having set them.
void PellamStb6100Config::ProgramPll(uint32_t vco, uint32_t ni, uint32_t nf, uint32_t k,
                                     uint32_t g, uint32_t f, uint32_t fcck)
{
    Write(kVco, vco);
    Write(kNi, ni);
    Write(kNf, nf);
    Write(kK, k);
    Write(kG, g);
    Write(kF, f);
    Write(kTest1Reg, kTest1);
    Write(kFcck, fcck);
}

void PellamStb6100Config::DumpRegisters()
{
    static const char* const kFormats[kRegisters] = {
        "lock[0x%x]", "vco[0x%x]", "ni[0x%x]",  "nf[0x%x]",   "k[0x%x]",    "g[0x%x]",
        "f[0x%x]",    "dlb[0x%x]", "t1[0x%x]", "fcck[0x%x]", "lpen[0x%x]", "t2[0x%x]\n",
    };
    for (int i = 0; i < kRegisters; ++i) {
        uint32_t value = 0;
        Read(i, &value);
        PrintLevel(0, kFormats[i], value);
    }
}

uint32_t PellamStb6100Config::GetLock()
{
    uint32_t value = 0;
    Read(kLock, &value);
    return value;
}

bool Stb6100Ctrl::Init()
{
    TableCtrl::Init();
    if (BoardCtrl* owner = GetOwner()) {
        owner->RegisterEvent(E_Event_ProgramTuner, GetDeviceId());
        owner->RegisterEvent(E_Event_GetPgmOffset, GetDeviceId());
        m_registered = true;
    }
    return true;
}

Stb6100Ctrl::~Stb6100Ctrl()
{
    // The flag keeps a control that never registered from removing listings it did not make.
    if (m_registered && GetOwner()) {
        GetOwner()->UnregisterEvent(E_Event_ProgramTuner, GetDeviceId());
        GetOwner()->UnregisterEvent(E_Event_GetPgmOffset, GetDeviceId());
    }
}

void Stb6100Ctrl::Fill(EventTable<Stb6100Ctrl>& table)
{
    table.Add(E_Event_ProgramTuner, &Stb6100Ctrl::ProgramTuner);
    table.Add(E_Event_GetPgmOffset, &Stb6100Ctrl::OnGetPgmOffset);
}

bool Stb6100Ctrl::HandleEvent(int event, void* data)
{
    // The handlers use Config() unchecked because of this test.
    return Config() && TableCtrl::HandleEvent(event, data);
}

void Stb6100Ctrl::ProgramTuner(void* data)
{
    PellamStb6100Config* config = Config();
    uint32_t carrier = EventBlock::Read(data, TuningRequest::kRxFrequency);
    uint32_t e = EventBlock::Read(data, TuningRequest::kTuneFrequency);
    const char* mode = EventBlock::Read(data, TuningRequest::kModeText);
    PrintLevel(0, "mlband %d\n", static_cast<int>(e));
    config->SetLpen(kLpenStart);
    Stb6100Setting s = ComputeStb6100(e, EventBlock::Read(data, TuningRequest::kSymbolRate),
                                      EventBlock::Read(data, TuningRequest::kBasebandGain),
                                      EventBlock::Read(data, TuningRequest::kRollOff));
    // A refused mode leaves this new offset and the LPEN write above in place, while the other
    // registers keep the old tuning.
    m_nco_offset = carrier - s.lo_hz;
    if (!mode || (strcmp(mode, "scpc") != 0 && strcmp(mode, "dvbs2") != 0)) {
        PrintLevel(0, "Incorrect mode %s \n", mode ? mode : "");
        EventBlock::Write(data, TuningRequest::kSuccess, uint8_t{0});
        return;
    }
    PrintLevel(3, " %s mode \n", mode);
    // The VCO register is written three times with the same band code, and with bit 4 set for
    // divider 4; just the top three bits change. For 1,500 MHz, band 5, it takes 0xE5, 0x85 and
    // 0x65.
    uint32_t vco_base = s.low ? 0xF0 : 0xE0;
    config->ProgramAll(vco_base | s.band, s.ni, s.nf, s.k, s.g, s.f, s.dlb, kFcckCal, kLpenCal);
    config->SetLpen(kLpenRun);
    config->SetVco((s.low ? 0x90 : 0x80) | s.band);
    WaitMilliseconds(kSettleMs);
    uint32_t vco = (s.low ? 0x70 : 0x60) | s.band;
    // Comes after the first wait because it replaces the calibration value of FCCK, 77, with the
    // running value 13.
    config->ProgramPll(vco, s.ni, s.nf, s.k, s.g, s.f, kFcckRun);
    WaitMilliseconds(kSettleMs);
    // The "cal" line logs the values as computed and the "prg" line what the registers read back,
    // so the two can be compared.
    PrintLevel(0, "cal ");
    PrintLevel(0, "vco[0x%x]", vco);
    PrintLevel(0, "ni[0x%x]", s.ni);
    PrintLevel(0, "nf[0x%x]", s.nf & 0xFF);
    PrintLevel(0, "k[0x%x]", s.k);
    PrintLevel(0, "g[0x%x]", s.g);
    PrintLevel(0, "f[0x%x]", s.f);
    PrintLevel(0, "dlb[0x%x]", s.dlb);
    PrintLevel(0, "t1[0x8f]");
    PrintLevel(0, "fcck[0x%x]", kFcckRun);
    PrintLevel(0, "lpen[0x%x]", kLpenRun);
    PrintLevel(0, "t3[0xde]\n");
    PrintLevel(0, "prg ");
    config->DumpRegisters();
    PrintLevel(3, " Actual Freq = %9.4f MHz  Programmed LO = %9.4f MHz  lpf = %d MHz  nco = %d Hz \n ",
               e / 1e6, s.lo_hz / 1e6, static_cast<int>((s.f & 0x1F) + 5),
               SaturatingCast<int>(m_nco_offset));
    EventBlock::Write(data, TuningRequest::kSuccess, static_cast<uint8_t>(config->GetLock() & 1));
}

void Stb6100Ctrl::OnGetPgmOffset(void* data)
{
    // Zero until the first tuning request.
    EventBlock::Write(data, Slots::kDouble0, m_nco_offset);
}

std::unique_ptr<Interface> Stb6100Device::MakeControl()
{
    return std::make_unique<Stb6100Ctrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> Stb6100Device::MakeConfig()
{
    if (GetBoardType() == 4)
        return std::make_unique<PellamStb6100Config>();
    return nullptr;
}

}  // namespace Corvane
