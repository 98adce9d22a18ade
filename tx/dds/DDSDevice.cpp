/*
 * Programs the DDS chips of three board families by turning event data into phase words and
 * writing them to register files. DDSCtrl receives the events and computes the word; the
 * configuration made for the board type chooses the directory and file by device id and upstream
 * mode. A board type without a configuration leaves the control with none, so the handlers test
 * for it before they touch a register.
 */
#include "tx/dds/DDSDevice.h"

#include "hw/DeviceFactory.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "tx/common/TxWord.h"

namespace Corvane {
namespace {

constexpr int kTxDds = DEV_TX_DDS;
constexpr int kRx1Dds = DEV_RX1_DDS;
constexpr int kRx2Dds = 54;
constexpr double kTwoTo32 = 4294967296.0;
// Scale of a 28-bit phase word, matching the 16 + 12 bits Ostro writes in two files.
constexpr double kTwoTo28 = 268435456.0;
constexpr double kTdmaDdsClockHz = 400000000.0;

// Zenta: the enable, reset and lock files of the transmit and the receive DDS.
struct ZentaDdsFiles {
    ProcEntry enable;
    ProcEntry reset_enable;
    ProcEntry lock;
    ProcEntry freq_word;
};
// These entries hold file names relative to a directory that is passed with each access, so one
// set serves the different paths.
ZentaDdsFiles s_zenta_tx{ProcEntry("common-control/tx-dds-en"),
                         ProcEntry("common-control/tx-dds-int-rst-en"),
                         ProcEntry("common-status/tx-dds-pll-lck"), ProcEntry("dds-freq-word-tx")};
ZentaDdsFiles s_zenta_rx{ProcEntry("common-control/rx-dds-en"),
                         ProcEntry("common-control/rx-dds-int-rst-en"),
                         ProcEntry("common-status/rx-dds-pll-lck"), ProcEntry("dds-freq-word-rx")};
ProcEntry s_sym_phase("sym-dds-phase");
ProcEntry s_sym_phase_lsb("sym-dds-phase-lsb");
ProcEntry s_sym_phase_msb("sym-dds-phase-msb");

bool IsRxInstance(int id)
{
    return id == kRx1Dds || id == kRx2Dds;
}

void LogUnknown()
{
    PrintLevel(0, "Unknown DDS Device\n");
}

}  // namespace

// A receive id gets a path here in TDMA mode but not in SCPC mode. The methods below test
// m_path[0] and skip a device whose path is empty.
ZentaDDSConfig::ZentaDDSConfig(int device_id, int upstream_mode)
    : DDSConfig(device_id, upstream_mode)
{
    if (device_id == kTxDds)
        m_path = "/proc/fpga/pcibrd/";
    else if (!IsScpc() && device_id == kRx1Dds)
        m_path = "/proc/fpga/brd/";
    else if (!IsScpc() && device_id == kRx2Dds)
        m_path = "/proc/fpga/pcibrd/";
}

void ZentaDDSConfig::SetPhaseWord(uint32_t word)
{
    // In SCPC mode the transmit word goes to the symbol file under its own path, so this test must
    // come before the plain transmit one.
    if (m_device_id == kTxDds && IsScpc())
        s_sym_phase.Set(m_scpc_path, word);
    else if (m_device_id == kTxDds)
        s_zenta_tx.freq_word.Set(m_path, word);
    else if (IsRxInstance(m_device_id) && m_path[0])
        s_zenta_rx.freq_word.Set(m_path, word);
    else if (!IsRxInstance(m_device_id))
        LogUnknown();
}

void ZentaDDSConfig::EnableDDS(bool on)
{
    if (!m_path[0] || (m_device_id != kTxDds && !IsRxInstance(m_device_id)))
        return;
    ZentaDdsFiles& files = m_device_id == kTxDds ? s_zenta_tx : s_zenta_rx;
    if (!on) {
        // Switching off goes in the reverse order of switching on: the reset enable falls before
        // the DDS enable.
        files.reset_enable.Set(m_path, 0);
        files.enable.Set(m_path, 0);
        return;
    }
    WaitMilliseconds(1);
    files.enable.Set(m_path, 1);
    // Writing 0 first makes the 1 that follows a real change even when the file already held 1.
    files.reset_enable.Set(m_path, 0);
    files.reset_enable.Set(m_path, 1);
    uint32_t locked = 0;  // a read that fails counts as unlocked
    files.lock.Get(m_path, &locked);
    // A missing lock is reported but does not undo the enable.
    if (locked == 0)
        PrintLevel(0, "%d DDS PLL is not locked\n", m_device_id == kTxDds ? 16 : m_device_id);
}

PellamDDSConfig::PellamDDSConfig(int device_id, int upstream_mode)
    : DDSConfig(device_id, upstream_mode)
{
    if (device_id == kTxDds)
        m_path = IsScpc() ? "/proc/fpga/scpc/tx/" : "/proc/fpga/tdma/tx/";
}

void PellamDDSConfig::SetPhaseWord(uint32_t word)
{
    // In TDMA mode the constructor still sets a path, yet a word for the transmit DDS is turned
    // away with the message.
    if (m_device_id != kTxDds || !IsScpc()) {
        LogUnknown();
        return;
    }
    PrintLevel(0, "M_SCPC DDS Device =  %lu\n", static_cast<unsigned long>(word));
    s_sym_phase.Set(m_path, word);
}

OstroDDSConfig::OstroDDSConfig(int device_id, int upstream_mode)
    : DDSConfig(device_id, upstream_mode)
{
    if (device_id == kTxDds)
        m_path = IsScpc() ? "/proc/fpga/scpc/tx/" : "/proc/fpga/tdma/tx/";
}

void OstroDDSConfig::SetPhaseWord(uint32_t word)
{
    if (m_device_id != kTxDds) {
        LogUnknown();
        return;
    }
    if (IsScpc()) {
        PrintLevel(0, "M_SCPC DDS Device\n");
        s_sym_phase.Set(m_path, word);
        return;
    }
    // The word is split into its low 16 bits and the next 12; the top four are dropped. 0x0ABC1234
    // is written as 0x1234 and 0xABC.
    s_sym_phase_lsb.Set(m_path, word & 0xFFFF);
    s_sym_phase_msb.Set(m_path, (word >> 16) & 0xFFF);
}

void DDSCtrl::Fill(EventTable<DDSCtrl>& table)
{
    table.Add(E_Event_ProgramDDS, &DDSCtrl::OnProgramDDS);
    table.Add(E_Event_ProgramFixedDDS, &DDSCtrl::OnProgramFixedDDS);
    table.Add(E_Event_ProgramFixedDDSWord, &DDSCtrl::OnProgramFixedDDSWord);
    table.Add(132, &DDSCtrl::OnGetClock);
}

// Multiplies two words of the event into the rate and hands the product back in word 0, even
// without a configuration. The word is the rate's share of the 400 MHz clock in 32 bits: 100000000
// gives a quarter of 2^32, 1073741824. The DDS is off while the word changes and is started again
// afterwards.
void DDSCtrl::OnProgramDDS(void* data)
{
    uint32_t product =
        EventBlock::Read(data, Slots::kWord2) * EventBlock::Read(data, Slots::kWord4);
    EventBlock::Write(data, Slots::kWord0, product);
    if (!Config())
        return;
    uint32_t word = WordOfDouble(product * kTwoTo32 / kTdmaDdsClockHz);
    Config()->EnableDDS(false);
    Config()->SetPhaseWord(word);
    Config()->EnableDDS(true);
}

void DDSCtrl::OnProgramFixedDDS(void* data)
{
    // Held as a double so that the division keeps its fraction. Half the clock rate gives 2^27,
    // 134217728.
    double rate = EventBlock::Read(data, Slots::kWord0);
    if (Config())
        Config()->SetPhaseWord(WordOfDouble(rate / kClockHz * kTwoTo28));
}

void DDSCtrl::OnProgramFixedDDSWord(void* data)
{
    // The caller has already scaled this word, so it is written as it stands.
    if (Config())
        Config()->SetPhaseWord(EventBlock::Read(data, Slots::kWord0));
}

// Needs no configuration, since the clock is a constant.
void DDSCtrl::OnGetClock(void* data)
{
    EventBlock::Write(data, Slots::kWord0, kClockHz);
}

std::unique_ptr<Interface> DDSDevice::MakeControl()
{
    return std::make_unique<DDSCtrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> DDSDevice::MakeConfig()
{
    switch (GetBoardType()) {
    case 1:
        return std::make_unique<ZentaDDSConfig>(GetDeviceId(), UpstreamMode());
    case 4:
        return std::make_unique<PellamDDSConfig>(GetDeviceId(), UpstreamMode());
    case 6:
        return std::make_unique<OstroDDSConfig>(GetDeviceId(), UpstreamMode());
    default:
        // The control still exists for such a board and still answers events.
        return nullptr;
    }
}

// Makes the device available to the factory under its class name, so it has to run before devices
// are created by that name.
void RegisterDdsBlock()
{
    RegisterDeviceMaker("DDSDevice", [](BoardCtrl* owner, int id, int type) {
        return std::unique_ptr<Device>(std::make_unique<DDSDevice>(owner, id, type));
    });
}

}  // namespace Corvane
