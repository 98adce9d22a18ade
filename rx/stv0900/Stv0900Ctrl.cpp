/*
 * Drives one STV0900 demodulator through events: Init binds event numbers to handlers, and
 * HandleEvent dispatches to them with a data block that carries arguments in and results out.
 * Handlers reach registers through the device's Stv0900Config, while chip-revision work goes to a
 * Stv0900Chipset that exists once the init event has run InitChip. InitChip also sets the quartz
 * and master clock on which the frequency conversions rest. Search parameters collect in m_search
 * from Reload, OnProgramDemod and OnSetSymbolRate until a search starts. Getters that read the
 * chip leave the block untouched when there is no configuration. Stv0900Device builds the control
 * and its configuration and adds the console commands.
 */
#include "rx/stv0900/Stv0900Ctrl.h"

#include <cmath>
#include <cstring>

#include "config/Options.h"
#include "config/PVDID.h"
#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"
#include "rx/rolloff/RollOff.h"
#include "rx/stv0900/Stv0900Config.h"
#include "rx/stv0900/Stv0900Events.h"

namespace Corvane {
namespace {

using namespace Slots;

constexpr int kBoardPellam = 4;
constexpr int kFamilyOstro = 6;
constexpr uint32_t kSearchRange = 10000000;
constexpr int kHeaderModeS2 = 2;
constexpr int kHeaderModeS1 = 3;
constexpr int kModcodCount = 28;
// 28 one bits, 0x0FFFFFFF: bits 28 to 31 of a requested map are dropped.
constexpr uint32_t kModcodMask = (1u << kModcodCount) - 1;
// The low four bits of an ODU device id; OnProgramDemod adds the receiver bits of its own device.
constexpr uint32_t kOduLowBits = DEV_RX1_ODU & 0x0F;

// The last modulation map written, for every demodulator of the process.
uint32_t g_modcod_map = 0;

// C/N (0.1 dB) against the chip's normalised noise value, which falls as C/N rises.
struct CnPoint {
    // Tenths of a dB, so 86 is 8.6 dB; negative values are allowed.
    int32_t cn;
    uint32_t raw;
};

// For chip ids up to 0x2F. The raw column must fall strictly from entry to entry: NoiseToCn
// searches on that order and divides by the difference of two neighbours.
const CnPoint kCnTableA[] = {
    {-30, 13100}, {-20, 12247}, {-10, 11487}, {0, 10726},  {10, 9966},  {20, 9202},  {30, 8584},
    {40, 7866},   {50, 7110},   {60, 6534},   {70, 5914},  {80, 5346},  {90, 4780},  {100, 4260},
    {110, 3830},  {120, 3485},  {130, 3077},  {140, 2740}, {150, 2532}, {160, 2196}, {170, 1977},
    {180, 1780},  {190, 1591},  {200, 1437},  {210, 1250}, {220, 1176}, {230, 1040}, {240, 901},
    {250, 840},   {260, 790},   {270, 720},   {280, 675},  {290, 635},  {300, 602},  {330, 525},
    {400, 450},   {500, 430},
};

// For chip ids above 0x2F, under the same ordering rule. Steps are 0.5 dB between 0 and 15 dB and
// wider outside.
const CnPoint kCnTableB[] = {
    {-30, 13348}, {-20, 12640}, {-10, 11883}, {0, 11101},  {5, 10718},  {10, 10339}, {15, 9947},
    {20, 9552},   {25, 9183},   {30, 8799},   {35, 8422},  {40, 8062},  {45, 7707},  {50, 7353},
    {55, 7025},   {60, 6684},   {65, 6331},   {70, 6036},  {75, 5727},  {80, 5437},  {85, 5164},
    {90, 4902},   {95, 4653},   {100, 4408},  {105, 4187}, {110, 3961}, {115, 3751}, {120, 3558},
    {125, 3368},  {130, 3191},  {135, 3017},  {140, 2862}, {145, 2710}, {150, 2565}, {160, 2300},
    {170, 2058},  {180, 1849},  {190, 1663},  {200, 1495}, {210, 1349}, {220, 1222}, {230, 1110},
    {240, 1011},  {250, 925},   {260, 853},   {270, 789},  {280, 734},  {290, 690},  {300, 650},
    {310, 619},   {320, 593},   {330, 571},   {400, 498},  {450, 484},  {500, 481},
};

// A value that may not fit, brought into int32 (NaN gives 0).
int32_t SaturateToInt32(double value)
{
    // NaN is the one value that differs from itself. It must go first, since it would fail both
    // range tests below and reach the cast.
    if (!(value == value))
        return 0;
    // Both limits are tested before the cast because converting a double outside the int32 range
    // is undefined in C++.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The low 32 bits of a 64-bit result as a signed word.
int32_t Low32(int64_t value)
{
    // Goes through unsigned types so that upper bits are cut off by modulo arithmetic; nothing is
    // saturated here, unlike SaturateToInt32.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The context must be the Stv0900Device pointer that Start registers, as void* carries no type to
// check. Gives null when the device or its control is missing.
Stv0900Ctrl* CtrlOf(void* context)
{
    auto* device = static_cast<Stv0900Device*>(context);
    return device ? static_cast<Stv0900Ctrl*>(device->GetControl()) : nullptr;
}

void StvCommand(void* context, Writable& out, int, char**)
{
    Stv0900Ctrl* ctrl = CtrlOf(context);
    if (!ctrl) {
        out.Printf("Invalid Pellam object\n");
        return;
    }
    ctrl->ShowCarrier(out);
}

// Stays silent without a control, where StvCommand prints a message.
void TsStatsCommand(void* context, Writable& out, int argc, char** argv)
{
    if (Stv0900Ctrl* ctrl = CtrlOf(context))
        ctrl->TsStats(out, argc, argv);
}

}  // namespace

Stv0900Ctrl::Stv0900Ctrl(BoardCtrl* owner, int device_id, int board_type)
    : Interface(owner, device_id), m_board_type(board_type)
{}

Stv0900Ctrl::~Stv0900Ctrl() = default;

// The unchecked cast holds because Stv0900Device::MakeConfig creates no other configuration type.
// The result can be null, so callers test it before use.
Stv0900Config* Stv0900Ctrl::Config() const
{
    return static_cast<Stv0900Config*>(GetConfig());
}

// The map is shared by the process: it reports the latest OnSetModcodMap of whichever demodulator
// handled one.
uint32_t Stv0900Ctrl::LastModcodMap()
{
    return g_modcod_map;
}

// Only fills the dispatch table and touches no register. Two event numbers share OnGetCarFreq1,
// and the two notifications at the end go to OnIgnore, so they have a handler but no effect.
bool Stv0900Ctrl::Init()
{
    auto& e = m_events;
    e.Add(E_Event_InitCompMonitor, &Stv0900Ctrl::OnInitCompMonitor);
    e.Add(E_Event_GetCarFreq2Val, &Stv0900Ctrl::OnGetCarFreq2);
    e.Add(E_Event_GetCarFreq1Val, &Stv0900Ctrl::OnGetCarFreq1);
    e.Add(E_Event_SetCarFreq1Val, &Stv0900Ctrl::OnSetCarFreq1);
    e.Add(E_Event_FESTV0900GetCarrierFrequencyOffset, &Stv0900Ctrl::OnGetCarFreq1);
    e.Add(E_Event_EnableI2CRep, &Stv0900Ctrl::OnEnableI2cRepeater);
    e.Add(E_Event_DisableI2CRep, &Stv0900Ctrl::OnDisableI2cRepeater);
    e.Add(E_Event_GetRF, &Stv0900Ctrl::OnGetRf);
    e.Add(E_Event_FESTV0900StopDemod, &Stv0900Ctrl::OnStopDemod);
    e.Add(E_Event_SetStvReset, &Stv0900Ctrl::OnSetStvReset);
    e.Add(E_Event_FESTV0900GetPilotStatus, &Stv0900Ctrl::OnGetPilotStatus);
    e.Add(E_Event_FEstv0900SetModCodMap, &Stv0900Ctrl::OnSetModcodMap);
    e.Add(E_Event_GetSTChipID, &Stv0900Ctrl::OnGetChipId);
    e.Add(E_Event_FESTV0900Init, &Stv0900Ctrl::OnInit);
    e.Add(E_Event_FESTV0900ResetTSLine, &Stv0900Ctrl::OnResetTsLine);
    e.Add(E_Event_FESTV0900StartSearch, &Stv0900Ctrl::OnStartSearch);
    e.Add(E_Event_FESTV0900TrackingOptimization, &Stv0900Ctrl::OnTrackingOptimization);
    e.Add(E_Event_FESTV0900GetTSLineStatus, &Stv0900Ctrl::OnGetTsLineStatus);
    e.Add(E_Event_FESTV0900GetBBFrameCRCLock, &Stv0900Ctrl::OnGetBbFrameCrcLock);
    e.Add(E_Event_GetDemodLockTime, &Stv0900Ctrl::OnGetDemodLockTime);
    e.Add(E_Event_FESTV0900Status, &Stv0900Ctrl::OnStatus);
    e.Add(E_Event_FESTV0900GetRFLevel, &Stv0900Ctrl::OnGetRfLevel);
    e.Add(E_Event_GetStv0900Counters, &Stv0900Ctrl::OnGetCounters);
    e.Add(E_Event_FESTV0900CarrierGetSNR, &Stv0900Ctrl::OnGetSnr);
    e.Add(E_Event_FESTV0900GetAGCRaw, &Stv0900Ctrl::OnGetAgcRaw);
    e.Add(E_Event_ProgramDemod, &Stv0900Ctrl::OnProgramDemod);
    e.Add(E_Event_FESTV0900GetFrameLength, &Stv0900Ctrl::OnGetFrameLength);
    e.Add(E_Event_FESTV0900GetBBFrameCRCErrors, &Stv0900Ctrl::OnGetBbFrameCrcErrors);
    e.Add(E_Event_FESTV0900ResetBBFrameCRCErrors, &Stv0900Ctrl::OnResetBbFrameCrcErrors);
    e.Add(E_Event_FESTV0900GetSymRate, &Stv0900Ctrl::OnGetSymRate);
    e.Add(E_Event_FESTV0900GetModCod, &Stv0900Ctrl::OnGetModCod);
    e.Add(E_Event_GetPLFrameLock, &Stv0900Ctrl::OnGetPlFrameLock);
    e.Add(E_Event_FESTV0900GetCarrierLock, &Stv0900Ctrl::OnGetCarrierLock);
    e.Add(E_Event_FESTV0900GetSymTimingLck, &Stv0900Ctrl::OnGetSymTimingLock);
    e.Add(E_Event_SetStv0900SymbolRate, &Stv0900Ctrl::OnSetSymbolRate);
    e.Add(E_Event_GetStv0900AgcIq, &Stv0900Ctrl::OnGetAgcIq);
    e.Add(E_Event_NotifyStv0900, &Stv0900Ctrl::OnIgnore);
    e.Add(E_Event_NotifyModemLock, &Stv0900Ctrl::OnIgnore);
    return true;
}

bool Stv0900Ctrl::HandleEvent(int event, void* data)
{
    return m_events.Dispatch(this, event, data);
}

// Reads options into members and writes nothing to the chip. Null options return false and leave
// the previous settings in place.
bool Stv0900Ctrl::Reload(Options* options)
{
    if (!options)
        return false;
    Group* modem = options->GetGroup("MODEM_PARAMETERS");
    GetOptionInt(modem, "rx_symrate", &m_symbol_rate, 0);
    GetOptionInt(modem, "rx_aep_start_type", &m_start_type, StvSearchParams::kCold);
    // The default of -1 means no fixed gain; SetAgc2Reference then chooses its value by the
    // roll-off.
    GetOptionInt(modem, "rx_digital_agc_gain", &m_agc_gain, -1);

    int did = 0;
    GetOptionInt(options->GetGroup("OPTIONS_FILE"), "did", &did, 0);
    m_family = PVDID(static_cast<uint32_t>(did)).getFamily();
    // The two filters can be enabled on this family alone, where they default to on. Elsewhere
    // they are forced off, so a reload cannot leave an earlier setting active.
    if (m_family == kFamilyOstro) {
        Group* dvbs2 = options->GetGroup("DVBS2");
        GetOptionBool(dvbs2, "enable_snr_filter", &m_snr_filter, true);
        GetOptionBool(dvbs2, "enable_unlock_filter", &m_unlock_filter, true);
    } else {
        m_snr_filter = false;
        m_unlock_filter = false;
    }

    // Forgets the last good C/N, so an outlier after a reload is not covered up by a reading from
    // before it.
    m_last_cn = kNoCn;
    m_search = StvSearchParams();
    m_search.symbol_rate = static_cast<uint32_t>(m_symbol_rate);
    m_search.range = kSearchRange;
    // State 2 means unlocked and already reported. Starting there makes a first unlocked reading
    // come out as unlocked instead of being held back as a glitch.
    m_unlock_state = 2;

    // The range test relies on kBlind being the lowest and kWarm the highest start type. The
    // checked value enters m_search in OnProgramDemod, not here.
    if (m_start_type < StvSearchParams::kBlind || m_start_type > StvSearchParams::kWarm) {
        PrintLevel(0, "Invalid value configured for aep_start_type %d\n", m_start_type);
        PrintLevel(0, "Using cold start for aep_start_type\n");
        m_start_type = StvSearchParams::kCold;
    }
    return true;
}

// Reads the ratio and divider back from the chip: quartz * (divider + 1) / k. With a quartz of
// 30000000, ratio 1 and divider 17 this is 30000000 * 18 / 4 = 135000000. A result of 0 means
// unknown, and users of the clock must test for it before dividing.
uint32_t Stv0900Ctrl::ComputeMasterClock() const
{
    Stv0900Config* config = Config();
    if (!config || !m_quartz)
        return 0;
    uint64_t k = config->GetClockRatio() == 1 ? 4 : 6;
    uint64_t divider = config->GetMasterClockDivider();
    return static_cast<uint32_t>(m_quartz * (divider + 1) / k);
}

// Computes clock * word / 2^32 by splitting both factors into 16-bit halves. The product of the
// two low halves is left out, as it adds less than 1. With clock 135000000 (2059 and 61376) and
// word 0x10000000 (4096 and 0) the sum is 8433664 + 0 + 3836 = 8437500.
uint32_t Stv0900Ctrl::MeasuredSymbolRate() const
{
    Stv0900Config* config = Config();
    if (!config)
        return 0;
    uint32_t sfr = config->GetSymbolFrequency();
    int64_t h = m_master_clock / 65536;
    int64_t ml = m_master_clock % 65536;
    int32_t signed_sfr = static_cast<int32_t>(sfr);
    int64_t sh = signed_sfr / 65536;
    int64_t sl = signed_sfr % 65536;
    return static_cast<uint32_t>(Low32(h * sh + (h * sl) / 65536 + (sh * ml) / 65536));
}

// Turns a 24-bit two's complement word into Hz as a fraction of the given clock. At 135000000,
// word 0x010000 is 1/256 of the clock: 527343.75, cut to 527343.
int32_t Stv0900Ctrl::CarrierOffset(uint32_t frequency_word, uint32_t clock) const
{
    int32_t c = static_cast<int32_t>(frequency_word & 0xFFFFFF);
    // Sign extension by hand: 0x800000 and above are negative, so 0xFFFFFF becomes -1.
    if (c >= (1 << 23))
        c -= 1 << 24;
    float scale = static_cast<float>(clock) * (1.0f / 16777216.0f);
    return SaturateToInt32(static_cast<float>(c) * scale);
}

bool Stv0900Ctrl::NoiseToCn(uint32_t raw, bool revision3, int32_t* cn, uint32_t* lower_raw)
{
    const CnPoint* table = revision3 ? kCnTableB : kCnTableA;
    int count = revision3 ? static_cast<int>(sizeof kCnTableB / sizeof kCnTableB[0])
                          : static_cast<int>(sizeof kCnTableA / sizeof kCnTableA[0]);
    if (raw > table[0].raw || raw < table[count - 1].raw) {
        *cn = raw < table[0].raw ? 1000 : -100;
        *lower_raw = 0;
        return false;
    }
    int lo = 0;
    int hi = count - 1;
    // Keeps table[lo].raw >= raw >= table[hi].raw while halving the gap, and ends on neighbours.
    // The range test above establishes this at the start.
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (table[mid].raw >= raw)
            lo = mid;
        else
            hi = mid;
    }
    // The span is negative because raw falls along the table, hence signed 64-bit arithmetic. For
    // raw 5000 in table A the neighbours are 80/5346 and 90/4780: 10 * -346 / -566 = 6, giving 86,
    // which is 8.6 dB.
    int64_t span = static_cast<int64_t>(table[hi].raw) - table[lo].raw;
    int64_t step = static_cast<int64_t>(table[hi].cn - table[lo].cn) *
                   (static_cast<int64_t>(raw) - table[lo].raw) / span;
    *cn = table[lo].cn + static_cast<int32_t>(step);
    *lower_raw = table[lo].raw;
    return true;
}

// Chip initialisation.

void Stv0900Ctrl::OnInit(void* data)
{
    int32_t symbol_rate = EventBlock::Read(data, StvInitEvent::kSymbolRate);
    bool acm = EventBlock::Read(data, StvInitEvent::kAcm) != 0;
    float rolloff = EventBlock::Read(data, StvInitEvent::kRollOff);
    InitChip(symbol_rate, acm, rolloff);
}

// Brings the chip up from scratch. The chipset must exist before WriteChipSetup, and the quartz
// must be set before SetMasterClock, which divides by it.
void Stv0900Ctrl::InitChip(int32_t symbol_rate, bool acm, float rolloff)
{
    Stv0900Config* config = Config();
    // Dropped before the configuration test, so without a configuration no old chipset remains and
    // the handlers that need one do nothing.
    m_chipset.reset();
    if (!config)
        return;
    int chip_id = config->GetChipId();
    PrintLevel(0, "***** STV0900: Detected chip id 0x%x *****\n", chip_id);
    m_chipset.reset(Stv0900Chipset::ForChipId(chip_id, config));

    WriteChipSetup(symbol_rate, acm, rolloff);

    m_init_symbol_rate = symbol_rate;
    m_chipset->StopALL_S2_Modcod();
    m_quartz = kQuartz;
    SetMasterClock();
    WaitMilliseconds(3);
    config->Write("RSTV0900_SYNTCTRL", 0x22);
    SetRollOffAndStandard(symbol_rate, rolloff);
    m_chipset->SetTS_Parallel_Serial(0, 1);
    config->SetTsSerial(0);
    // A pulse: the field is set and then released, after the TS mode has been written.
    config->Write("FSTV0900_P1_RST_HWARE", 1);
    config->Write("FSTV0900_P1_RST_HWARE", 0);
    m_chipset->SetTsSpeed();
    // Read back once more after the remaining setup, so that m_master_clock and the chipset both
    // hold what the registers now say.
    m_master_clock = ComputeMasterClock();
    m_chipset->SetMasterClock(m_master_clock);
    // Makes the next OnSetModcodMap write all 28 entries, because a difference to the previous map
    // says nothing about a freshly initialised chip.
    m_first_map = true;
}

// Writes the fixed register sequence, mixing direct writes with revision-dependent steps of the
// chipset. Requires a configuration and m_chipset, both of which it dereferences untested. Keep
// the order and the 3 ms pauses.
void Stv0900Ctrl::WriteChipSetup(int32_t symbol_rate, bool acm, float rolloff)
{
    Stv0900Config* config = Config();
    Stv0900Chipset& chip = *m_chipset;
    uint32_t rate = static_cast<uint32_t>(symbol_rate);
    chip.InitRegisters();
    config->Write("FSTV0900_P2_DMD2STATE", 0x5C);
    // The same value OnStopDemod writes, so the demodulator state is set to it before the rest of
    // the setup.
    config->Write("RSTV0900_P1_DMDISTATE", 0x5C);
    WaitMilliseconds(3);
    config->Write("RSTV0900_P1_TNRCFG", 0x6C);
    chip.ReleaseI2cRepeater();
    config->Write("RSTV0900_NCOARSE", 0x13);
    WaitMilliseconds(3);
    config->Write("RSTV0900_I2CCFG", 0x08);
    config->Write("RSTV0900_SYNTCTRL", 0x22);
    WaitMilliseconds(3);
    config->SetAgc2Reference(rolloff, m_agc_gain);
    chip.TuneCorrelator();
    chip.SetTsGeneral();
    chip.LoadCut3Coefficients();
    chip.SetClockOutput();
    static const struct {
        const char* name;
        uint32_t value;
    } kPins[] = {
        {"RSTV0900_GPIO1CFG", 0x7C}, {"RSTV0900_GPIO2CFG", 0x5E},  {"RSTV0900_GPIO3CFG", 0x60},
        {"RSTV0900_GPIO4CFG", 0x62}, {"RSTV0900_GPIO5CFG", 0x08},  {"RSTV0900_GPIO6CFG", 0x72},
        {"RSTV0900_GPIO7CFG", 0x74}, {"RSTV0900_P1_TSCFGH", 0x88}, {"RSTV0900_P1_TSCFGL", 0x28},
    };
    // Written in table order. The last two entries are TS settings, not pins; 0x88 is also the
    // value OnResetTsLine returns to.
    for (const auto& pin : kPins)
        config->Write(pin.name, pin.value);
    chip.SetTsState();
    config->Write("RSTV0900_P1_PDELCTRL1", 0x40);
    chip.SetTsClockMode(rate);
    config->Write("RSTV0900_P1_PDELCTRL2", 0x80);
    config->Write("RSTV0900_P1_PDELCTRL3", 0x10);
    chip.SetTsDelay(acm);
    chip.SetLowRateTsSpeed(rate);
    // Another pulse: 0x80 and back to 0x00 once the setup above is in place.
    config->Write("RSTV0900_TSTRES0", 0x80);
    config->Write("RSTV0900_TSTRES0", 0x00);
    config->Write("RSTV0900_P2_I2CRPT", 0x00);
}

// The inverse of ComputeMasterClock: divider = target * k / quartz - 1. For a target of 135000000,
// quartz 30000000 and k 4 that is 17.
void Stv0900Ctrl::SetMasterClock()
{
    Stv0900Config* config = Config();
    PrintLevel(4, "Stv0900Ctrl::FE_STV0900_SetMclk [%d] [%d]\n",
               static_cast<int>(kMasterClockTarget), static_cast<int>(m_quartz));
    uint64_t k = config->GetClockRatio() == 1 ? 4 : 6;
    config->SetMasterClockDivider(static_cast<uint32_t>(kMasterClockTarget * k / m_quartz - 1));
    // The division rounds down, so the real clock can lie below the target. It is therefore
    // computed from the registers instead of being assumed.
    m_master_clock = ComputeMasterClock();
    m_chipset->SetMasterClock(m_master_clock);
}

void Stv0900Ctrl::SetRollOffAndStandard(int32_t symbol_rate, float rolloff)
{
    Stv0900Config* config = Config();
    // The chip has no code for the factors between: they run as 0.20.
    m_rolloff_code = RollOffCode(rolloff);
    if (m_rolloff_code < 0)
        m_rolloff_code = 2;
    config->Write("FSTV0900_P1_TUN_IQSWAP", 1);
    // The roll-off code fills the low bits, and the rate decides bit 3. With code 2, 1000000
    // symbols per second gives 0x8E and 999999 gives 0x86.
    uint32_t demod = static_cast<uint32_t>(m_rolloff_code) | (symbol_rate > 999999 ? 0x8C : 0x84);
    config->Write("RSTV0900_P1_DEMOD", demod);
}

// Events.

void Stv0900Ctrl::OnInitCompMonitor(void*)
{
    if (Stv0900Config* config = Config())
        config->Write("RSTV0900_P1_CARHDR", 0x00);
}

void Stv0900Ctrl::OnGetCarFreq2(void* data)
{
    Stv0900Config* config = Config();
    if (!config)
        return;
    PrintLevel(4, "Stv0900Ctrl::GetCarrierFrequency2Offset\n");
    int32_t offset = 0;
    // This second word is scaled by the measured symbol rate, not by the master clock as in
    // OnGetCarFreq1. Without a master clock the offset is reported as 0.
    if (m_master_clock)
        offset = CarrierOffset(config->GetCarrierFrequency2(), MeasuredSymbolRate());
    EventBlock::Write(data, kInt0, offset);
}

void Stv0900Ctrl::OnGetCarFreq1(void* data)
{
    Stv0900Config* config = Config();
    if (!config)
        return;
    PrintLevel(4, "Stv0900Ctrl::GetCarrierFrequencyOffset\n");
    int32_t offset = 0;
    if (m_master_clock)
        offset = CarrierOffset(config->GetCarrierFrequency(), m_master_clock);
    EventBlock::Write(data, kInt0, offset);
}

void Stv0900Ctrl::OnSetCarFreq1(void* data)
{
    Stv0900Config* config = Config();
    int32_t hz = EventBlock::Read(data, kInt0);
    PrintLevel(4, "Stv0900Ctrl::SetCarrierFrequency [%d]\n", hz);
    if (!config || !m_master_clock)
        return;
    // The reverse of CarrierOffset. The multiplication is done in 64 bits, as hz * 2^24 overflows
    // 32 bits for almost any offset.
    int64_t word = (static_cast<int64_t>(hz) * (int64_t{1} << 24)) / m_master_clock;
    // Negative offsets wrap into 24-bit two's complement: -1000000 Hz at 135000000 gives -124275,
    // stored as 16652941.
    if (word < 0)
        word += int64_t{1} << 24;
    config->SetCarrierFrequency(static_cast<uint32_t>(static_cast<uint64_t>(word)));
}

void Stv0900Ctrl::OnEnableI2cRepeater(void*)
{
    if (Stv0900Config* config = Config())
        config->Write("RSTV0900_P1_I2CRPT", 0xC0);
}

void Stv0900Ctrl::OnDisableI2cRepeater(void*)
{
    if (Stv0900Config* config = Config())
        config->Write("RSTV0900_P1_I2CRPT", 0x00);
}

void Stv0900Ctrl::OnGetRf(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kInt0, static_cast<int32_t>(config->ReadTunerControl3()));
}

void Stv0900Ctrl::OnStopDemod(void*)
{
    if (Stv0900Config* config = Config())
        config->Write("RSTV0900_P1_DMDISTATE", 0x5C);
}

void Stv0900Ctrl::OnSetStvReset(void*)
{
    Stv0900Config* config = Config();
    if (!config) {
        PrintLevel(0, " NO MCONFIG \n");
        return;
    }
    config->SetChipReset(1);
}

// The low bit of the type field; OnGetFrameLength reports the bits above it. Type 2 thus gives 0
// here and 1 there.
void Stv0900Ctrl::OnGetPilotStatus(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kByte0,
                          static_cast<uint8_t>(config->Read("FSTV0900_P1_DEMOD_TYPE") & 1));
}

// A set bit in the map enables a MODCOD by writing 0 to its disable field, and a clear bit writes
// 15.
void Stv0900Ctrl::OnSetModcodMap(void* data)
{
    Stv0900Config* config = Config();
    if (!config)
        return;
    uint32_t map = EventBlock::Read(data, kWord0) & kModcodMask;
    // Only differing entries are written, which saves register writes. From map 0x3 to 0x5 the
    // difference is 0x6: entry 1 gets 15 and entry 2 gets 0.
    uint32_t changed = m_first_map ? kModcodMask : (map ^ g_modcod_map);
    for (int i = 0; i < kModcodCount; ++i)
        if (changed & (1u << i))
            config->SetModcodDisable(i, (map & (1u << i)) ? 0 : 15);
    g_modcod_map = map;
    m_first_map = false;
    config->FinishModcodMap();
}

// Answers from the chipset without a register read; 0 until InitChip has created one.
void Stv0900Ctrl::OnGetChipId(void* data)
{
    EventBlock::Write(data, kInt0, m_chipset ? m_chipset->ChipId() : 0);
}

void Stv0900Ctrl::OnResetTsLine(void*)
{
    if (Stv0900Config* config = Config()) {
        // Bit 0 goes up and down again, leaving the register at its setup value 0x88.
        config->Write("RSTV0900_P1_TSCFGH", 0x89);
        config->Write("RSTV0900_P1_TSCFGH", 0x88);
    }
}

// Uses m_search as it stands, so OnProgramDemod or OnSetSymbolRate must come first for new
// parameters to count. Does nothing before InitChip.
void Stv0900Ctrl::OnStartSearch(void*)
{
    if (m_chipset)
        m_chipset->FE_StartSearch(m_search);
}

void Stv0900Ctrl::OnTrackingOptimization(void*)
{
    if (m_chipset)
        m_chipset->OptimizeCarrierLoop(m_search);
}

void Stv0900Ctrl::OnGetTsLineStatus(void* data)
{
    Stv0900Config* config = Config();
    if (!config)
        return;
    bool ok = config->Read("FSTV0900_P1_TSFIFO_LINEOK") != 0;
    if (!ok) {
        // Counts bad readings, not separate failures: a line that stays down adds one per poll.
        // Both counters move together.
        ++m_ts_line_not_ok;
        ++m_ts_fifo_errors;
    }
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(ok));
}

void Stv0900Ctrl::OnGetBbFrameCrcLock(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kByte0,
                          static_cast<uint8_t>(config->Read("FSTV0900_P1_PKTDELIN_LOCK") & 1));
}

void Stv0900Ctrl::OnGetDemodLockTime(void* data)
{
    Stv0900Config* config = Config();
    if (!config)
        return;
    uint32_t clock = ComputeMasterClock();
    uint32_t ms = 0;
    // 64-bit arithmetic is needed because a count above 33554 times 128000 no longer fits 32 bits.
    // A count of 10000 at 135000000 gives 9 ms, rounded down.
    if (clock)
        ms = static_cast<uint32_t>(uint64_t{config->GetDemodLockTime()} * 128000 / clock);
    EventBlock::Write(data, kWord0, ms);
}

void Stv0900Ctrl::OnStatus(void* data)
{
    Stv0900Config* config = Config();
    if (!config)
        return;
    // The header mode decides which lock chain is read. In any mode other than 2 and 3 the answer
    // is unlocked, without a look at the lock fields.
    uint32_t mode = config->Read("FSTV0900_P1_HEADER_MODE");
    bool locked = false;
    if (mode == kHeaderModeS2)
        locked = config->GetFullLockS2();
    else if (mode == kHeaderModeS1)
        locked = config->GetFullLockS1();
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(locked));
}

// The AGC value is passed on unconverted, as in OnGetAgcIq; it is not in dB.
void Stv0900Ctrl::OnGetRfLevel(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kInt0, static_cast<int32_t>(config->GetAgcIqValue()));
}

void Stv0900Ctrl::OnGetCounters(void* data)
{
    EventBlock::Write(data, StvCountersEvent::kSnrOutliers, static_cast<int32_t>(m_snr_outliers));
    EventBlock::Write(data, StvCountersEvent::kFalseUnlocks, static_cast<int32_t>(m_false_unlocks));
}

// Reports C/N in tenths of a dB plus a word with the noise reading in the upper half and the
// neighbouring table value in the lower. Raw 5000 in table A gives 0x138814E2 and 86.
void Stv0900Ctrl::OnGetSnr(void* data)
{
    Stv0900Config* config = Config();
    if (!config || !m_chipset)
        return;
    uint32_t raw = config->GetNoiseValue();
    uint32_t word0 = raw << 16;
    int32_t cn = 0;
    uint32_t lower_raw = 0;
    bool valid = NoiseToCn(raw, m_chipset->ChipId() > 0x2F, &cn, &lower_raw);
    if (valid) {
        word0 |= lower_raw;
        if (m_snr_filter)
            m_last_cn = cn;
    } else if (m_snr_filter) {
        ++m_snr_outliers;
        PrintLevel(0, "SNR Outlier detected: raw = %x, count = %d", word0,
                   static_cast<int>(m_snr_outliers));
        config->TriggerMarker();
        if (m_last_cn != kNoCn)
            cn = m_last_cn;
    }
    EventBlock::Write(data, StvSnrEvent::kRaw, static_cast<int32_t>(word0));
    EventBlock::Write(data, StvSnrEvent::kCn, cn);
}

void Stv0900Ctrl::OnGetAgcRaw(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kInt0, static_cast<int32_t>(config->GetAgc2Integrator()));
}

// Low, then high, with no pause between. The configuration is dereferenced untested, so callers
// must have checked it.
void Stv0900Ctrl::PulseChipReset()
{
    Stv0900Config* config = Config();
    config->SetChipReset(0);
    config->SetChipReset(1);
}

// Rebuilds the search parameters, then resets the chip. The parameters are set even without a
// configuration.
void Stv0900Ctrl::OnProgramDemod(void* data)
{
    m_search = StvSearchParams();
    m_search.standard = 2;
    m_search.symbol_rate = static_cast<uint32_t>(m_symbol_rate);
    m_search.range = kSearchRange;
    m_search.inversion = 0;
    m_search.start_type = m_start_type;
    if (!Config())
        return;
    uint8_t pulse = EventBlock::Read(data, kByte0);
    // Other boards reset on each such event; on board 4 the reset depends on the first byte of the
    // request being nonzero.
    if (m_board_type != kBoardPellam) {
        PulseChipReset();
        return;
    }
    if (!pulse)
        return;
    // The LNB supply is switched off around the reset so that the ODU restarts with the chip.
    int odu = (GetDeviceId() & 0x30) | kOduLowBits;
    EventBlock dc;
    SendEvent(E_Event_GetRxIflDC, odu, dc.Data());
    // With the supply already off the reset alone is enough, and skipping the switching keeps this
    // path from turning the supply on.
    if (!dc.Get(kByte0)) {
        PulseChipReset();
        return;
    }
    EventBlock off;
    off.Set(kByte0, uint8_t{0});
    SendEvent(E_Event_SetRxIflDC, odu, off.Data());
    WaitMilliseconds(1);
    PulseChipReset();
    WaitMilliseconds(1);
    EventBlock on;
    on.Set(kByte0, uint8_t{1});
    SendEvent(E_Event_SetRxIflDC, odu, on.Data());
}

void Stv0900Ctrl::OnGetFrameLength(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kByte0,
                          static_cast<uint8_t>((config->Read("FSTV0900_P1_DEMOD_TYPE") >> 1) != 0));
}

void Stv0900Ctrl::OnGetBbFrameCrcErrors(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kInt0, static_cast<int32_t>(config->GetHeaderCrcErrors()));
}

void Stv0900Ctrl::OnResetBbFrameCrcErrors(void*)
{
    if (Stv0900Config* config = Config())
        config->ClearHeaderCrcErrors();
}

void Stv0900Ctrl::OnGetSymRate(void* data)
{
    if (Config())
        EventBlock::Write(data, kInt0, static_cast<int32_t>(MeasuredSymbolRate()));
}

void Stv0900Ctrl::OnGetModCod(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kInt0,
                          static_cast<int32_t>(config->Read("FSTV0900_P1_DEMOD_MODCOD")));
}

// With the filter on, a single unlocked reading between two locked ones is hidden. State 0 is
// locked, 1 is one unlocked reading held back, 2 is unlocked. Lock, unlock, lock reports 1, 1, 1
// and counts one false unlock; lock, unlock, unlock reports 1, 1, 0. A real loss is thus reported
// one poll late.
void Stv0900Ctrl::OnGetPlFrameLock(void* data)
{
    Stv0900Config* config = Config();
    if (!config)
        return;
    bool locked = config->Read("FSTV0900_P1_LOCK_DEFINITIF") != 0;
    bool report = locked;
    if (m_unlock_filter) {
        if (locked) {
            if (m_unlock_state == 1) {
                ++m_false_unlocks;
                PrintLevel(0, "False demod unlock detected: count = %d",
                           static_cast<int>(m_false_unlocks));
                config->TriggerMarker();
            }
            m_unlock_state = 0;
            report = true;
        } else if (m_unlock_state <= 0) {
            // The first unlocked reading after a lock is held back.
            ++m_unlock_state;
            report = true;
        } else {
            m_unlock_state = 2;
            report = false;
        }
    }
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(report));
}

void Stv0900Ctrl::OnGetCarrierLock(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kByte0,
                          static_cast<uint8_t>(config->Read("FSTV0900_P1_CAR_LOCK") != 0));
}

void Stv0900Ctrl::OnGetSymTimingLock(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kByte0,
                          static_cast<uint8_t>(config->Read("FSTV0900_P1_TIMING_IS_LOCKED")));
}

void Stv0900Ctrl::OnSetSymbolRate(void* data)
{
    // Kept in both places: m_search serves a search started right away, while m_symbol_rate
    // survives the rebuild of m_search in OnProgramDemod.
    m_symbol_rate = EventBlock::Read(data, kInt0);
    m_search.symbol_rate = static_cast<uint32_t>(m_symbol_rate);
}

void Stv0900Ctrl::OnGetAgcIq(void* data)
{
    if (Stv0900Config* config = Config())
        EventBlock::Write(data, kInt0, static_cast<int32_t>(config->GetAgcIqValue()));
}

// Bound to notifications that need no action, so that dispatch finds a handler for them.
void Stv0900Ctrl::OnIgnore(void*) {}

// Console.

void Stv0900Ctrl::ShowCarrier(Writable& out)
{
    static const char* const kFields[] = {
        "FSTV0900_P1_CAR_FREQ2",  "FSTV0900_P1_CAR_FREQ1",  "FSTV0900_P1_CAR_FREQ0",
        "FSTV0900_P1_CAR_FREQ22", "FSTV0900_P1_CAR_FREQ21", "FSTV0900_P1_CAR_FREQ20",
        "FSTV0900_P1_CFR_INIT1",  "FSTV0900_P1_CFR_INIT0",
    };
    Stv0900Config* config = Config();
    // Without a configuration the fields are still listed, each as 0.
    for (const char* field : kFields)
        out.Printf(" %s = %x\n", field, config ? config->Read(field) : 0u);
}

// argv[0] is the command itself, so an argc of 1 means no argument and prints the counters. The
// single word "reset" clears both; other input prints the usage line.
void Stv0900Ctrl::TsStats(Writable& out, int argc, char** argv)
{
    if (argc <= 1) {
        out.Printf("Rx Line_Not_OK Count = %d\n", static_cast<int>(m_ts_line_not_ok));
        out.Printf("Rx TS_FIFO_err Count = %d\n", static_cast<int>(m_ts_fifo_errors));
        return;
    }
    if (argc == 2 && strcmp(argv[1], "reset") == 0) {
        m_ts_line_not_ok = 0;
        m_ts_fifo_errors = 0;
        return;
    }
    out.Printf("Usage rx ts_stats | rx ts_stats reset\n");
}

// Device.

std::unique_ptr<Interface> Stv0900Device::MakeControl()
{
    return std::make_unique<Stv0900Ctrl>(GetOwner(), GetDeviceId(), GetBoardType());
}

std::unique_ptr<ProcIntf> Stv0900Device::MakeConfig()
{
    // Takes ownership of the raw pointer from ForBoard. It is null for a board without this chip,
    // which Create turns into a failure.
    return std::unique_ptr<ProcIntf>(Stv0900Config::ForBoard(GetBoardType(), GetDeviceId()));
}

bool Stv0900Device::Create(Options* options)
{
    if (!ControlDevice::Create(options))
        return false;
    if (!GetControl()->GetConfig()) {
        PrintLevel(0, "m_config is not created at all for stv\n");
        return false;
    }
    return true;
}

bool Stv0900Device::Start()
{
    if (!GetControl())
        return false;
    // Bits 4 and 5 tell the receivers apart: id 43 (0x2B) gives 0x20 and registers, id 59 (0x3B)
    // gives 0x30 and does not. The command names carry no receiver number, so one device alone may
    // claim them.
    if ((GetDeviceId() & 0x30) == 0x20) {
        m_commands.Add("rx/stv", "STV Support", 4, true, StvCommand, this);
        m_commands.Add("rx/ts_stats", "Rx Transport Stream Lock Stats", 4, true, TsStatsCommand,
                       this);
    }
    return true;
}

void Stv0900Device::DumpRegisters()
{
    Interface* control = GetControl();
    // A device without a control or configuration dumps nothing.
    if (control && control->GetConfig())
        static_cast<Stv0900Config*>(control->GetConfig())->DumpRegisters();
}

}  // namespace Corvane
