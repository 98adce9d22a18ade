#include "tx/iq/IQDevices.h"

#include <cstring>

#include "hw/ArgHelpers.h"
#include "hw/DeviceFactory.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"
#include "tx/common/TxWord.h"

namespace Corvane {
namespace {

constexpr double kSymbolClockHz = 108000000.0;
constexpr double kTwoTo24 = 16777216.0;
constexpr double kTwoTo28 = 268435456.0;
constexpr uint32_t kCommissioningMask = 4;

// 312's DC levels: host-order doubles in words 4-5 and 6-7.
constexpr Slot<double> kILevel{16};
constexpr Slot<double> kQLevel{24};

ProcEntry s_sym_mod("sym-mod");
ProcEntry s_sym_mod_msb("sym/mod-msb");
ProcEntry s_sym_mod_lsb("sym/mod-lsb");
ProcEntry s_init_phase_msb("init-phase-inc/msb");
ProcEntry s_init_phase_lsb("init-phase-inc/lsb");
ProcEntry s_dc_i("dc-offset/i");
ProcEntry s_dc_q("dc-offset/q");
ProcEntry s_dc_i_ram("dc-offset/i-ram");
ProcEntry s_dc_q_ram("dc-offset/q-ram");
ProcEntry s_ram_push("ram-push");
ProcEntry s_pattern_i("iq-pattern-sel/i");
ProcEntry s_pattern_q("iq-pattern-sel/q");
ProcEntry s_dc_pattern_i("prog-dc-pattern/i");
ProcEntry s_dc_pattern_q("prog-dc-pattern/q");

uint32_t Read(const ProcEntry& entry, const char* dir)
{
    uint32_t value = 0;
    entry.Get(dir, &value);
    return value;
}

IQOffsetCtrl* s_console_ctrl = nullptr;  // the control "tx/iqoffset" serves

void IQOffsetCommand(void*, Writable& out, int argc, char** argv)
{
    if (s_console_ctrl)
        s_console_ctrl->ProcessIQOffset(out, argc, argv);
}

}  // namespace

uint32_t ZentaIQInitPhaseIncConfig::GetSymModWord()
{
    return Read(s_sym_mod, m_path);
}

void ZentaIQInitPhaseIncConfig::SetSymModWord(uint32_t word)
{
    s_sym_mod.Set(m_path, word);
}

void PellamIQInitPhaseIncConfig::SetSymModWord(uint32_t word)
{
    s_init_phase_msb.Set(m_path, (word >> 16) & 0xFF);
    s_init_phase_lsb.Set(m_path, word & 0xFFFF);
}

void OstroIQInitPhaseIncConfig::SetSSBInitPhaseInc(uint32_t word)
{
    PrintLevel(4, "OstroIQInitPhaseIncConfig SetSSBInitPhaseInc init_phase_word =%lu\n",
               static_cast<unsigned long>(word));
    s_init_phase_msb.Set(m_brd_ctrl_path, (word >> 16) & 0xFF);
    s_init_phase_lsb.Set(m_brd_ctrl_path, word & 0xFFFF);
}

void OstroIQInitPhaseIncConfig::SetSymModWord(uint32_t word)
{
    PrintLevel(4, "OstroIQInitPhaseIncConfig SetSSBInitPhaseInc init_phase_word =%lu\n",
               static_cast<unsigned long>(word));
    s_sym_mod_msb.Set(m_path, word >> 16);
    s_sym_mod_lsb.Set(m_path, word & 0xFFFF);
}

void ZentaIQOffsetConfig::SetIDcOffset(uint32_t value)
{
    if (m_mode == kUpstreamScpc) {
        s_dc_i.Set(m_path, value & 0xFFF);
        return;
    }
    s_dc_i_ram.Set(m_path, value & 0xFFF);
    s_ram_push.Set(m_path, 1);
}

void ZentaIQOffsetConfig::SetQDcOffset(uint32_t value)
{
    if (m_mode == kUpstreamScpc) {
        s_dc_q.Set(m_path, value & 0xFFF);
        return;
    }
    s_dc_q_ram.Set(m_path, value & 0xFFF);
    s_ram_push.Set(m_path, 1);
}

uint32_t ZentaIQOffsetConfig::GetQDcOffset()
{
    return Read(s_dc_q, m_path);
}

uint32_t ZentaIQOffsetConfig::GetIDcOffset()
{
    return Read(s_dc_i, m_path);
}

void PellamIQOffsetConfig::SetIDcOffset(uint32_t value)
{
    s_dc_i.Set(m_path, value & m_mask);
}

void PellamIQOffsetConfig::SetQDcOffset(uint32_t value)
{
    s_dc_q.Set(m_path, value & m_mask);
}

uint32_t PellamIQOffsetConfig::GetQDcOffset()
{
    return Read(s_dc_q, m_path);
}

uint32_t PellamIQOffsetConfig::GetIDcOffset()
{
    return Read(s_dc_i, m_path);
}

void IQPatternConfig::SetIPatternSel(uint32_t value)
{
    s_pattern_i.Set(m_path, value);
}

void IQPatternConfig::SetQPatternSel(uint32_t value)
{
    s_pattern_q.Set(m_path, value);
}

uint32_t IQPatternConfig::GetQPatternSel()
{
    return Read(s_pattern_q, m_path);
}

uint32_t IQPatternConfig::GetIPatternSel()
{
    return Read(s_pattern_i, m_path);
}

void ZentaIQPatternConfig::SetCwPattern(uint32_t i_select, uint32_t q_select, double i_level,
                                        double q_level)
{
    s_pattern_i.Set(m_path, i_select);
    s_pattern_q.Set(m_path, q_select);
    s_dc_pattern_i.Set(m_path, WordOfDouble(i_level));
    s_dc_pattern_q.Set(m_path, WordOfDouble(q_level));
}

void IQInitPhaseIncCtrl::Fill(EventTable<IQInitPhaseIncCtrl>& table)
{
    table.Add(E_Event_ProgramIQ, &IQInitPhaseIncCtrl::OnProgramIQ);
    table.Add(E_Event_ProgramSSBIQ, &IQInitPhaseIncCtrl::OnProgramSSBIQ);
    table.Add(E_Event_SetInitPhaseInc, &IQInitPhaseIncCtrl::OnSetInitPhaseInc);
    table.Add(E_Event_SetIPI, &IQInitPhaseIncCtrl::OnSetIPI);
}

void IQInitPhaseIncCtrl::OnProgramIQ(void* data)
{
    double rate = EventBlock::Read(data, Slots::kWord0);
    double clock = EventBlock::Read(data, Slots::kWord2);
    if (Config())
        Config()->SetPhaseIncWord(RatioWord(rate * kTwoTo24, clock));
}

void IQInitPhaseIncCtrl::OnProgramSSBIQ(void* data)
{
    uint32_t rate = EventBlock::Read(data, Slots::kWord0);
    uint32_t word = WordOfDouble(rate * kTwoTo24 / kSymbolClockHz);
    PrintLevel(3, "IQInitPhaseIncCtrl ProgramSSBIQ init_phase_word =%08x ::Symrate=%u\n", word,
               rate);
    if (Config())
        Config()->SetSSBInitPhaseInc(word);
}

void IQInitPhaseIncCtrl::OnSetInitPhaseInc(void* data)
{
    double rate = EventBlock::Read(data, Slots::kWord0);
    if (Config())
        Config()->SetSymModWord(WordOfDouble(rate * kTwoTo28 / kSymbolClockHz));
}

void IQInitPhaseIncCtrl::OnSetIPI(void* data)
{
    if (Config())
        Config()->SetPhaseIncWord(EventBlock::Read(data, Slots::kWord0));
}

void IQOffsetCtrl::Fill(EventTable<IQOffsetCtrl>& table)
{
    table.Add(E_Event_SetIDcOffset, &IQOffsetCtrl::OnSetI);
    table.Add(E_Event_SetQDcOffset, &IQOffsetCtrl::OnSetQ);
    table.Add(E_Event_GetIDcOffset, &IQOffsetCtrl::OnGetI);
    table.Add(E_Event_GetQDcOffset, &IQOffsetCtrl::OnGetQ);
}

void IQOffsetCtrl::OnSetI(void* data)
{
    if (Config())
        Config()->SetIDcOffset(EventBlock::Read(data, Slots::kWord0));
}

void IQOffsetCtrl::OnSetQ(void* data)
{
    if (Config())
        Config()->SetQDcOffset(EventBlock::Read(data, Slots::kWord0));
}

void IQOffsetCtrl::OnGetI(void* data)
{
    if (Config())
        EventBlock::Write(data, Slots::kWord0, Config()->GetIDcOffset());
}

void IQOffsetCtrl::OnGetQ(void* data)
{
    if (Config())
        EventBlock::Write(data, Slots::kWord0, Config()->GetQDcOffset());
}

void IQOffsetCtrl::ProcessIQOffset(Writable& out, int argc, char** argv)
{
    static const char kUsage[] = "Usage: tx iqoffset <value>\n";
    if (!IsTxCliEnabled(GetOwner(), GetDeviceId())) {
        PrintLevel(1, "%s: Enable CLI mode first\n", "ProcessIQOffset");
        return;
    }
    if (!Config())
        return;
    if (argc > 2) {
        out.Printf(kUsage);
        return;
    }
    if (argc < 2) {
        uint32_t value = (Config()->GetQDcOffset() << 16) | (Config()->GetIDcOffset() & 0xFFFF);
        out.Printf("Tx IQ Offset 0x%04X\n", value);
        return;
    }
    int value = 0;
    if (strcmp(argv[1], "help") == 0 || !ParseIntArg(argv[1], &value)) {
        out.Printf(kUsage);
        return;
    }
    uint32_t word = static_cast<uint32_t>(value);
    Config()->SetQDcOffset(word);
    Config()->SetIDcOffset(word >> 16);
    out.Printf("Tx IQOffset 0x%04X\n", word);
}

void IQPatternCtrl::Fill(EventTable<IQPatternCtrl>& table)
{
    table.Add(E_Event_SetQPatternSel, &IQPatternCtrl::OnSetQ);
    table.Add(E_Event_GetQPatternSel, &IQPatternCtrl::OnGetQ);
    table.Add(E_Event_SetIPatternSel, &IQPatternCtrl::OnSetI);
    table.Add(E_Event_GetIPatternSel, &IQPatternCtrl::OnGetI);
    table.Add(E_Event_SetCWPttn, &IQPatternCtrl::OnSetCw);
}

void IQPatternCtrl::OnSetQ(void* data)
{
    if (Config())
        Config()->SetQPatternSel(EventBlock::Read(data, Slots::kWord0));
}

void IQPatternCtrl::OnGetQ(void* data)
{
    if (Config())
        EventBlock::Write(data, Slots::kWord0, Config()->GetQPatternSel());
}

void IQPatternCtrl::OnSetI(void* data)
{
    if (Config())
        Config()->SetIPatternSel(EventBlock::Read(data, Slots::kWord0));
}

void IQPatternCtrl::OnGetI(void* data)
{
    if (Config())
        EventBlock::Write(data, Slots::kWord0, Config()->GetIPatternSel());
}

void IQPatternCtrl::OnSetCw(void* data)
{
    if (Config())
        Config()->SetCwPattern(EventBlock::Read(data, Slots::kWord0),
                               EventBlock::Read(data, Slots::kWord2),
                               EventBlock::Read(data, kILevel), EventBlock::Read(data, kQLevel));
}

std::unique_ptr<Interface> IQInitPhaseIncDevice::MakeControl()
{
    return std::make_unique<IQInitPhaseIncCtrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> IQInitPhaseIncDevice::MakeConfig()
{
    switch (GetBoardType()) {
    case 1:
        return std::make_unique<ZentaIQInitPhaseIncConfig>();
    case 4:
        return std::make_unique<PellamIQInitPhaseIncConfig>();
    case 6:
        return std::make_unique<OstroIQInitPhaseIncConfig>();
    default:
        return nullptr;
    }
}

std::unique_ptr<Interface> IQOffsetDevice::MakeControl()
{
    switch (GetBoardType()) {
    case 1:
        return std::make_unique<ZentaIQOffsetCtrl>(GetOwner(), GetDeviceId());
    case 4:
        return std::make_unique<PellamIQOffsetCtrl>(GetOwner(), GetDeviceId());
    case 6:
        return std::make_unique<OstroIQOffsetCtrl>(GetOwner(), GetDeviceId());
    default:
        return std::make_unique<IQOffsetCtrl>(GetOwner(), GetDeviceId());
    }
}

std::unique_ptr<ProcIntf> IQOffsetDevice::MakeConfig()
{
    switch (GetBoardType()) {
    case 1:
        return std::make_unique<ZentaIQOffsetConfig>(UpstreamMode());
    case 4:
        return std::make_unique<PellamIQOffsetConfig>();
    case 6:
        return std::make_unique<OstroIQOffsetConfig>();
    default:
        return nullptr;
    }
}

bool IQOffsetDevice::Start()
{
    if (!GetControl())
        return false;
    static bool registered = false;  // the command tree keeps a command for good
    s_console_ctrl = static_cast<IQOffsetCtrl*>(GetControl());
    if (!registered)
        registered = RegisterHwCommand("tx/iqoffset", "Tx IQ Offset", kCommissioningMask, true,
                                       IQOffsetCommand, nullptr);
    return true;
}

IQOffsetDevice::~IQOffsetDevice()
{
    if (s_console_ctrl == GetControl())
        s_console_ctrl = nullptr;
}

std::unique_ptr<Interface> IQPatternDevice::MakeControl()
{
    return std::make_unique<IQPatternCtrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> IQPatternDevice::MakeConfig()
{
    switch (GetBoardType()) {
    case 1:
        return std::make_unique<ZentaIQPatternConfig>();
    case 4:
        return std::make_unique<PellamIQPatternConfig>();
    case 6:
        return std::make_unique<OstroIQPatternConfig>();
    default:
        return nullptr;
    }
}

void RegisterIqBlocks()
{
    RegisterDeviceMaker("IQInitPhaseIncDevice", [](BoardCtrl* owner, int id, int type) {
        return std::unique_ptr<Device>(std::make_unique<IQInitPhaseIncDevice>(owner, id, type));
    });
    RegisterDeviceMaker("IQOffsetDevice", [](BoardCtrl* owner, int id, int type) {
        return std::unique_ptr<Device>(std::make_unique<IQOffsetDevice>(owner, id, type));
    });
    RegisterDeviceMaker("IQPatternDevice", [](BoardCtrl* owner, int id, int type) {
        return std::unique_ptr<Device>(std::make_unique<IQPatternDevice>(owner, id, type));
    });
}

}  // namespace Corvane
