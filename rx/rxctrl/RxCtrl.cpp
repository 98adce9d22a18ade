/*
 * Answers the base receive events from the carrier values held in the object and drives the
 * derived control from a periodic timer. Init fills the event table that HandleEvent dispatches
 * through, so events find a handler only after Init has run. The bit rate is computed afresh for
 * each request from the stored symbol rate, modulation and code, with the coding figures coming
 * from a process-wide lookup. Start only registers the console command; ticks need StartTimer as
 * well.
 */
#include "rx/rxctrl/RxCtrl.h"

#include <cmath>

#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "runtime/Writable.h"
#include "rx/rxctrl/RxConfig.h"

namespace Corvane {
namespace {

using namespace Slots;

// The first and last code ids whose rate comes from the code rate; the others from their
// block lengths.
constexpr uint32_t kFirstRateCode = 23;
constexpr uint32_t kLastRateCode = 46;

InrouteFecLookup g_lookup;

// Rounds half up and saturates: 2.5 gives 3, a NaN or a negative value gives 0, and anything from
// 4294967295 up gives 0xFFFFFFFF. The range is checked first because casting an out-of-range
// double to an integer is undefined.
uint32_t RoundToWord(double value)
{
    value += 0.5;
    if (!(value == value) || value <= 0)
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

void PowerCommand(void* context, Writable& out, int, char**)
{
    static_cast<RxCtrl*>(context)->ShowPower(out);
}

}  // namespace

InrouteFecLookup SetInrouteFecLookup(InrouteFecLookup lookup)
{
    InrouteFecLookup previous = g_lookup;
    g_lookup = lookup;
    return previous;
}

RxCtrl::RxCtrl(BoardCtrl* owner, int device_id)
    : Interface(owner, device_id), Timer::Periodic("RX_CTRL")
{}

RxCtrl::~RxCtrl()
{
    Deactivate();
}

bool RxCtrl::Init()
{
    m_events.Add(E_Event_SetMgr, &RxCtrl::OnSetManager);
    m_events.Add(E_Event_GetRxSR, &RxCtrl::OnGetSymbolRate);
    m_events.Add(E_Event_RxGetBitRate, &RxCtrl::OnGetBitRate);
    m_events.Add(E_Event_GetRxOnlyMode, &RxCtrl::OnGetRxOnlyMode);
    return true;
}

bool RxCtrl::Reload(Options* options)
{
    m_options = options;
    return true;
}

bool RxCtrl::HandleEvent(int event, void* data)
{
    return m_events.Dispatch(this, event, data);
}

void RxCtrl::SetConfig(RxConfig* config)
{
    m_rx_config = config;
    Interface::SetConfig(config);
}

bool RxCtrl::Start()
{
    if (IsSecondReceiver())
        m_commands.Add("rx2/power", "Rx2 Power", kHwDebugCommandMask, false, PowerCommand, this);
    else
        m_commands.Add("rx/power", "Rx Power", kHwDebugCommandMask, false, PowerCommand, this);
    return true;
}

void RxCtrl::OnTimeout(uint32_t)
{
    PeriodicWork();
}

void RxCtrl::StartTimer()
{
    // The qualified name picks the timer's Start; RxCtrl's own Start takes no period and registers
    // the command.
    Timer::Periodic::Start(kPeriodMs);
}

uint32_t RxCtrl::BitRate(uint32_t symbol_rate, uint32_t modulation, uint32_t fec_code)
{
    if (fec_code == 0)
        return 0;
    // The modulation value is one less than the bits per symbol: with modulation 1, 1000000 sym/s
    // at code rate 0.5 gives 1000000 bit/s. Working in double keeps the products from wrapping at
    // 32 bits.
    double bits_per_symbol = static_cast<double>(modulation) + 1;
    if (fec_code < kFirstRateCode || fec_code > kLastRateCode) {
        uint32_t n = 0, k = 0;
        // A block length of 0 is treated like an unknown code, which also keeps the division below
        // defined.
        if (!g_lookup.block || !g_lookup.block(fec_code, &n, &k) || n == 0)
            return 0;
        return RoundToWord(static_cast<double>(symbol_rate) * k * bits_per_symbol / n);
    }
    double rate = 0;
    if (!g_lookup.rate || !g_lookup.rate(fec_code, &rate))
        return 0;
    return RoundToWord(static_cast<double>(symbol_rate) * rate * bits_per_symbol);
}

void RxCtrl::ShowPower(Writable& out)
{
    EventBlock block;
    SendEvent(E_Event_GetRxPwr, GetDeviceId(), block.Data());
    out.Printf("R%s Power: %f\n", IsSecondReceiver() ? "x2" : "x",
               static_cast<double>(block.Get(RxReadingEvent::kValue)));
}

void RxCtrl::OnSetManager(void* data)
{
    SetManager(EventBlock::Read(data, ManagerEvent::kManager));
}

void RxCtrl::OnGetSymbolRate(void* data)
{
    EventBlock::Write(data, kWord0, m_sym_rate);
}

void RxCtrl::OnGetBitRate(void* data)
{
    EventBlock::Write(data, kWord0, BitRate(m_sym_rate, m_modulation, m_fec_code));
}

void RxCtrl::OnGetRxOnlyMode(void* data)
{
    EventBlock::Write(data, kByte0, static_cast<uint8_t>(m_rx_only));
}

}  // namespace Corvane
