/*
 * Turns numbered device events into register writes for the transmit synthesizer and serves one
 * console command. The handlers read the event block, CalculateSynthRegs and Adrf6755AttenCode
 * turn the input into register values, and the config object writes these to the register files.
 * The stored reference clock ties the events together: 409 writes no register, so it has to come
 * before the 363 and 364 that are meant to use it. The config is made for board type 6 alone;
 * without one the handlers still run but write nothing.
 */
#include "tx/synth/Adrf6755Device.h"

#include "hw/DeviceFactory.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"
#include "tx/common/TxWord.h"

namespace Corvane {
namespace {

enum Adrf6755Event : int {
    kInitSynthesizer = 363,
    kProgramSynthesizer = 364,
    kProgramAttenuator = 365,
    kSetRefClock = 409,
    kGetLockStatus = 415,
};

constexpr uint32_t kMaxFrequencyHz = 1950000000u;
constexpr uint32_t kMinFrequencyHz = 950000000u;
// From this frequency up the divider is 1. Below it the frequency is doubled, and the product
// stays under 2310000000, inside 32 bits.
constexpr uint32_t kDivideByTwoBelowHz = 1155000000u;
constexpr double kTwoTo25 = 33554432.0;
constexpr uint32_t kCommissioningMask = 4;

// Indexed by Adrf6755Reg, so the names must stand in the order of the enumerators. The assertion
// below catches a wrong count, but not two swapped names, which would send values to the wrong
// registers.
ProcEntry s_regs[] = {
    ProcEntry("fractional-word4"),
    ProcEntry("fractional-word3"),
    ProcEntry("fractional-word2"),
    ProcEntry("fractional-word1"),
    ProcEntry("5bitr-rdivider-en"),
    ProcEntry("integer-word2"),
    ProcEntry("muxout-ctrl-intword1"),
    ProcEntry("charge-pump-current"),
    ProcEntry("r2-ref-freq-control"),
    ProcEntry("pll-power-down"),
    ProcEntry("txdis-control"),
    ProcEntry("lock-detector-control"),
    ProcEntry("disable-autocalibration"),
    ProcEntry("lo-mon-op-ext-vco-ctrl"),
    ProcEntry("internal-vco-power-down"),
    ProcEntry("power-up-modulator"),
    ProcEntry("attenuator"),
    ProcEntry("reserved/cr26"),
    ProcEntry("reserved/cr25"),
    ProcEntry("reserved/cr22"),
    ProcEntry("reserved/cr21"),
    ProcEntry("reserved/cr20"),
    ProcEntry("reserved/cr19"),
    ProcEntry("reserved/cr18"),
    ProcEntry("reserved/cr17"),
    ProcEntry("reserved/cr16"),
    ProcEntry("reserved/cr15"),
    ProcEntry("reserved/cr13"),
    ProcEntry("reserved/cr11"),
    ProcEntry("reserved/cr08"),
    ProcEntry("reserved/cr04"),
};
static_assert(sizeof s_regs / sizeof s_regs[0] == static_cast<size_t>(Adrf6755Reg::Cr04) + 1,
              "one file per register");

ProcEntry s_revision("/proc/fpga/adrf6755/revision-code");
ProcEntry s_lock("common-status/adrf-lock");
const char kBrdCtrlPath[] = "/proc/fpga/pci/brd-ctrl/";

Adrf6755Ctrl* s_console_ctrl = nullptr;  // the control "tx/atten" serves

void AttenCommand(void*, Writable& out, int argc, char** argv)
{
    // Null once the serving device is gone; the command stays registered and then prints nothing.
    if (s_console_ctrl)
        s_console_ctrl->ProcessAtten(out, argc, argv);
}

}  // namespace

Adrf6755Synth CalculateSynthRegs(uint32_t f, uint32_t ref_clock)
{
    // Zeroed, so ok is false on both early returns. The too-low return already has reg28 and reg27
    // filled in, so a caller must go by ok and not by the values.
    Adrf6755Synth s{};
    PrintLevel(0, "FREQ CalculateSynthRegs frequency =%lu\n", static_cast<unsigned long>(f));
    if (f > kMaxFrequencyHz) {
        PrintLevel(0, "Tx Freq is too high!");
        return s;
    }
    s.reg28 = 8;
    s.reg27 = 16;
    uint32_t divider = 1;
    if (f < kDivideByTwoBelowHz) {
        s.reg28 = 9;
        s.reg27 = 0;
        divider = 2;
    }
    if (f < kMinFrequencyHz) {
        PrintLevel(0, "Tx Freq too low!\n");
        return s;
    }
    // A 50 MHz reference alone selects 25 MHz; every other value, also the 0 before the first 409,
    // counts as 20 MHz.
    uint32_t pfd = ref_clock == 50000000u ? 25000000u : 20000000u;
    // 1001 MHz with a 20 MHz reference: 2002000000 / 20000000 = 100.1, so the integer is 100 and
    // the fraction 0.1 * 2^25 = 3355443 (0x333333).
    double n = static_cast<double>(f * divider) / pfd;
    uint32_t integer = WordOfDouble(n);
    uint32_t fraction = WordOfDouble((n - integer) * kTwoTo25);
    PrintLevel(0, "ndiv = %u freq = %lu frac_div = %u pfd_freq %lu rf_div %u \n", integer,
               static_cast<unsigned long>(f), fraction, static_cast<unsigned long>(pfd), divider);
    // Accepted frequencies give integers from 46 to 115, so this high nibble comes out as 0.
    s.reg7 = (integer >> 8) & 0xF;
    s.reg6 = integer & 0xFF;
    // The fraction is below 2^25, so the shift leaves 0 or 1 and reg3 is 8 or 9.
    s.reg3 = (fraction >> 24) + 8;
    s.reg2 = (fraction >> 16) & 0xFF;
    s.reg1 = (fraction >> 8) & 0xFF;
    s.reg0 = fraction & 0xFF;
    PrintLevel(
        0, "REG28=%02x REG27=%02x REG7=%02X REG6=%02X REG3=%02X REG2=%02X REG1=%02X REG0=%02X\n",
        s.reg28, s.reg27, s.reg7, s.reg6, s.reg3, s.reg2, s.reg1, s.reg0);
    s.ok = true;
    return s;
}

uint32_t Adrf6755AttenCode(uint16_t steps)
{
    // The part above the low four bits is 2 for steps 32 to 47 and is replaced by 3, while the low
    // bits pass through: 37 (0x25) becomes 53 (0x35).
    uint32_t high = steps >> 4;
    if (high == 2)
        high = 3;
    return ((high << 4) & 0x3F) | (steps & 0xF);
}

bool OstroAdrf6755Config::Set(Adrf6755Reg reg, uint32_t value)
{
    return s_regs[static_cast<size_t>(reg)].Set(GetPath(), value);
}

uint32_t OstroAdrf6755Config::Get(Adrf6755Reg reg)
{
    uint32_t value = 0;
    s_regs[static_cast<size_t>(reg)].Get(GetPath(), &value);
    return value;
}

uint32_t OstroAdrf6755Config::GetRevisionCode()
{
    uint32_t value = 0;
    s_revision.Read(&value);
    return value;
}

bool OstroAdrf6755Config::GetLock()
{
    // Stays 0 when the read delivers nothing, so an unreadable lock bit counts as unlocked.
    uint32_t value = 0;
    s_lock.Get(kBrdCtrlPath, &value);
    return value != 0;
}

void Adrf6755Ctrl::Fill(EventTable<Adrf6755Ctrl>& table)
{
    table.Add(kInitSynthesizer, &Adrf6755Ctrl::InitSynthesizer);
    table.Add(kProgramSynthesizer, &Adrf6755Ctrl::ProgramSynthesizer);
    table.Add(kProgramAttenuator, &Adrf6755Ctrl::ProgramAttenuator);
    table.Add(kSetRefClock, &Adrf6755Ctrl::SetRefClock);
    table.Add(kGetLockStatus, &Adrf6755Ctrl::GetLockStatus);
}

// Writes each register of Adrf6755Reg once and ignores the event data. This also overwrites the
// divider registers and the attenuator, so 364 and 365 have to follow it for a frequency and an
// attenuation to hold.
void Adrf6755Ctrl::InitSynthesizer(void*)
{
    Adrf6755Config* c = Config();
    if (!c)
        return;
    using R = Adrf6755Reg;
    // An unreadable revision gives 0 and takes the values of every revision other than 4. In the
    // same way, each clock other than 10 MHz, 0 included, shares one set of values.
    bool current = c->GetRevisionCode() == 4;
    bool ten = m_ref_clock == 10000000u;
    c->Set(R::Cr11, current ? 0 : 12);
    c->Set(R::Cr13, current ? 168 : 232);
    c->Set(R::LockDetectorControl, current ? 112 : 114);
    c->Set(R::DisableAutocalibration, current ? 24 : 56);
    PrintLevel(0, "OUTSIDE => ADRF REVCODE is %d & Reference clock = %u\n",
               static_cast<int>(c->GetRevisionCode()), m_ref_clock);
    c->Set(R::Attenuator, 0);
    c->Set(R::PowerUpModulator, 129);
    c->Set(R::InternalVcoPowerDown, 8);
    c->Set(R::LoMonOpExtVcoCtrl, 16);
    c->Set(R::Cr26, 0);
    c->Set(R::Cr25, ten ? 50 : 63);
    c->Set(R::Cr22, 128);
    for (R reg : {R::Cr21, R::Cr20})
        c->Set(reg, 0);
    c->Set(R::Cr19, 128);
    for (R reg : {R::Cr18, R::Cr17, R::Cr16, R::Cr15})
        c->Set(reg, 0);
    c->Set(R::TxdisControl, 129);
    c->Set(R::PllPowerDown, 24);
    c->Set(R::R2RefFreqControl, ten ? 33 : 65);
    c->Set(R::ChargePumpCurrent, 240);
    c->Set(R::Cr08, 0);
    c->Set(R::MuxoutCtrlIntWord1, 0);
    c->Set(R::IntegerWord2, ten ? 85 : 68);
    c->Set(R::RDividerEnable5Bit, ten ? 0 : 1);
    c->Set(R::Cr04, 1);
    c->Set(R::FractionalWord1, 4);
    c->Set(R::FractionalWord2, 0);
    c->Set(R::FractionalWord3, 0);
    c->Set(R::FractionalWord4, 0);
}

void Adrf6755Ctrl::ProgramSynthesizer(void* data)
{
    Adrf6755Synth s = CalculateSynthRegs(EventBlock::Read(data, Slots::kWord0), m_ref_clock);
    Adrf6755Config* c = Config();
    // A rejected frequency leaves the registers at their previous setting. The event block carries
    // no answer, so the log is the only sign of it.
    if (!s.ok || !c)
        return;
    using R = Adrf6755Reg;
    // The order matters to the tests: the divider mode goes out first and the lowest fraction byte
    // last, the register InitSynthesizer() ends on too.
    c->Set(R::InternalVcoPowerDown, s.reg28);
    c->Set(R::LoMonOpExtVcoCtrl, s.reg27);
    c->Set(R::MuxoutCtrlIntWord1, s.reg7);
    c->Set(R::IntegerWord2, s.reg6);
    c->Set(R::FractionalWord1, s.reg3);
    c->Set(R::FractionalWord2, s.reg2);
    c->Set(R::FractionalWord3, s.reg1);
    c->Set(R::FractionalWord4, s.reg0);
    PrintLevel(0, "\n\n\n Adrf6755Device::ProgramSynthesizer \n\n\n");
}

void Adrf6755Ctrl::ProgramAttenuator(void* data)
{
    uint32_t code = Adrf6755AttenCode(EventBlock::Read(data, Slots::kHalf0));
    PrintLevel(4, "Adrf6755Ctrl:: ProgramAttenuator:%x\n", code);
    if (Config())
        Config()->Set(Adrf6755Reg::Attenuator, code);
}

void Adrf6755Ctrl::SetRefClock(void* data)
{
    // Takes effect with the next 363 or 364; registers already written stay as they are.
    m_ref_clock = EventBlock::Read(data, Slots::kWord0);
}

void Adrf6755Ctrl::GetLockStatus(void* data)
{
    // Byte 0 is written in every case; a missing config answers 0, like an open lock.
    EventBlock::Write(data, Slots::kByte0, static_cast<uint8_t>(Config() && Config()->GetLock()));
}

void Adrf6755Ctrl::ProcessAtten(Writable& out, int argc, char**)
{
    if (!IsTxCliEnabled(GetOwner(), GetDeviceId())) {
        out.Printf("Please Enable the CLI first\n");
        return;
    }
    if (argc > 1) {
        out.Printf("Usage: tx atten \n(this command only supports to read Atten value)\n");
        return;
    }
    uint32_t code = Config() ? Config()->Get(Adrf6755Reg::Attenuator) : 0;
    // Reverses Adrf6755AttenCode(): 48 (0x30) gives 0 | 0x20 = 32 and 63 gives 47, while codes
    // below 32 are their own step count.
    out.Printf("Tx Atten %u\n", code < 32 ? code : ((code & 0xF) | 0x20));
}

bool Adrf6755Device::Start()
{
    if (!GetControl())
        return false;
    static bool registered = false;  // the command tree keeps a command for good
    s_console_ctrl = static_cast<Adrf6755Ctrl*>(GetControl());
    // If registration returns false the flag stays unset and the next start tries again.
    if (!registered)
        registered = RegisterHwCommand("tx/atten", "Tx Atten", kCommissioningMask, true,
                                       AttenCommand, nullptr);
    return true;
}

Adrf6755Device::~Adrf6755Device()
{
    // A device started later may have taken the command over, and its pointer must survive this
    // one. Without the reset the command would reach a destroyed control.
    if (s_console_ctrl == GetControl())
        s_console_ctrl = nullptr;
}

std::unique_ptr<Interface> Adrf6755Device::MakeControl()
{
    return std::make_unique<Adrf6755Ctrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> Adrf6755Device::MakeConfig()
{
    if (GetBoardType() != 6)
        return nullptr;
    return std::make_unique<OstroAdrf6755Config>();
}

void RegisterAdrf6755Block()
{
    RegisterDeviceMaker("Adrf6755Device", [](BoardCtrl* owner, int id, int type) {
        return std::unique_ptr<Device>(std::make_unique<Adrf6755Device>(owner, id, type));
    });
}

}  // namespace Corvane
