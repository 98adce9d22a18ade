/*
 * Samples the board's voltages, currents, temperature and receive power and gives them to events
 * and to a console command. A periodic scan walks the converter's channels, reading in each step
 * the register asked for in the step before, and keeps the raw codes; the getters turn these into
 * units. Receive power comes from a second path, an average of detector samples corrected by the
 * AGC value. A device object owns the control and its register access, and expects to be created,
 * reloaded and started before the timer is activated. Commands that need a fresh transmit reading
 * stop the scan and resume it afterwards.
 */
#include "rx/diag/DiagCtrl.h"

#include <strings.h>

#include "config/BoardIdentity.h"
#include "hw/BoardCtrl.h"
#include "hw/DeviceFactory.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace {

using namespace Slots;

constexpr int kZenta = 1;
constexpr int kQ730Model = 132;
constexpr uint32_t kDiagMask = 4;
// Volts for one step of a ten-bit code, so the full 1023 is about 22.48 V. The console also
// divides by it to get back to the raw code.
constexpr double kRawVolts = 0.02197;

// The names are relative; the directory is supplied at each access by the config's GetPath.
ProcEntry s_read_data("diag-convert/adt7411-rd-data");
ProcEntry s_address("diag-ad-ctrl1/addr");
ProcEntry s_power_detector("diag-ad-ctrl2/pd-voltage");
ProcEntry s_adc_enable("common-control/diag-adc-en");
ProcEntry s_control_word("diag-ad-ctrl1/diag-ad-ctrl1-reg");
ProcEntry s_data_valid("diag-convert/data-valid");
ProcEntry s_write("diag-ad-ctrl1/write");
ProcEntry s_agc_dac("agc-fe-dac/datain");

// The ADT7411 registers the scan reads: the low bits of AIN1-4, of AIN5-8 and of the
// temperature, and the high bytes (8 + channel - 1 for AIN1 to AIN8, 7 for the temperature).
constexpr uint32_t kLowBitsAin1To4 = 4;
constexpr uint32_t kLowBitsAin5To8 = 5;
constexpr uint32_t kLowBitsTemperature = 3;
constexpr uint32_t kHighTemperature = 7;
// Channel 2 by the rule above: 8 + 2 - 1.
constexpr uint32_t kHighAin2 = 9;
// Bit 16 marks a write; the register number sits in bits 8 and up, and the value in the low byte.
constexpr uint32_t kAdtWriteBit = 0x10000;

// The sampler's process-wide state.
int s_sample_index = 0;
// Set once the ring of four has been filled; from then on the average divides by four.
bool s_four_samples = false;

uint32_t ReadOrZero(const ProcEntry& entry, const char* dir)
{
    // Starts at zero, so a read that stores nothing gives 0. Callers cannot tell that from a
    // register holding 0.
    uint32_t value = 0;
    entry.Get(dir, &value);
    return value;
}

// The two correction tables: (start, base, slope), base and slope in 2^-20 dB. Only some
// rows are fixed; the entries between them lie on the line between their bases, each with
// the slope that reaches the next entry's base.
struct TellingRow {
    // Rows must come in rising order without repeats, begin at 0 and end at the last entry of the
    // table, because the gaps are filled by dividing by the distance between two rows.
    int index;
    int64_t base;
    int64_t slope;
};
// One entry covers 256 steps of the AGC difference: base is the correction at its start, slope the
// increase for each step.
struct CorrectionEntry {
    uint32_t start;
    int64_t base;
    int64_t slope;
};

std::vector<CorrectionEntry> BuildTable(const TellingRow* rows, int row_count, int entries,
                                        uint32_t last_start)
{
    std::vector<CorrectionEntry> table(static_cast<size_t>(entries));
    for (int r = 0; r + 1 < row_count; ++r) {
        const TellingRow& a = rows[r];
        const TellingRow& b = rows[r + 1];
        // Both ends are included; the next pair computes the shared row again with the same
        // result. In the first table, entry 2 lies between 5242 at 1 and 6763315 at 100, which
        // gives 5242 + 6758073 / 99 = 73505 in whole numbers.
        for (int i = a.index; i <= b.index; ++i)
            table[static_cast<size_t>(i)].base =
                a.base + (b.base - a.base) * (i - a.index) / (b.index - a.index);
    }
    for (int i = 0; i < entries; ++i) {
        CorrectionEntry& e = table[static_cast<size_t>(i)];
        e.start = 256u * static_cast<uint32_t>(i);
        // The last entry has no successor, so its slope comes from its row below. For entry 2 of
        // the first table it is 68263 / 256 = 266, rounded down.
        if (i + 1 < entries)
            e.slope = (table[static_cast<size_t>(i) + 1].base - e.base) / 256;
    }
    // Has to follow the loop above, which would otherwise replace the fixed slopes by derived
    // ones.
    for (int r = 0; r < row_count; ++r)
        table[static_cast<size_t>(rows[r].index)].slope = rows[r].slope;
    // The last start is given by the caller and may lie beyond 256 times its index: 35840 against
    // 139 * 256 = 35584 in the first table.
    table.back().start = last_start;
    return table;
}

const std::vector<CorrectionEntry>& CorrectionTable(bool detector)
{
    static const TellingRow kTable1[] = {{0, 0, 20},
                                         {1, 5242, 20},
                                         {100, 6763315, 860},
                                         {128, 34802236, 3870},
                                         {139, 37853592, 122}};
    static const TellingRow kTable2[] = {{0, 0, 105},
                                         {1, 26963, 105},
                                         {100, 8032092, 942},
                                         {128, 33040630, 225},
                                         {130, 33155974, 996}};
    // Both tables are built at the first call and kept. The entry counts must be one more than the
    // index of the last row, 139 and 130.
    static const std::vector<CorrectionEntry> table1 = BuildTable(kTable1, 5, 140, 35840);
    static const std::vector<CorrectionEntry> table2 = BuildTable(kTable2, 5, 131, 33280);
    return detector ? table1 : table2;
}

// The low bits of a channel within the byte of its low-bits register.
uint8_t LowBitsOf(int channel, uint32_t byte)
{
    // Four channels share a byte, two bits each: channels 1 and 5 use bits 0 and 1, channels 4 and
    // 8 bits 6 and 7. Channel 9, the temperature, comes out at shift 0 as well.
    int shift = 2 * ((channel - 1) % 4);
    return static_cast<uint8_t>((byte >> shift) & 0x3);
}

void DiagBody(void* context, Writable& out, int argc, char** argv)
{
    // The context has to be the DiagCtrl pointer that Start registered; the cast cannot check it.
    static_cast<DiagCtrl*>(context)->ConsoleCommand(out, argc, argv);
}

}  // namespace

float DiagAgcCorrection(bool detector_table, uint32_t d)
{
    const std::vector<CorrectionEntry>& table = CorrectionTable(detector_table);
    const CorrectionEntry& last = table.back();
    float units;
    if (d <= last.start) {
        size_t i = d / 256;
        // Needed for the first table: d = 35840 passes the test above but divides to 140, one past
        // the last entry.
        if (i >= table.size())
            i = table.size() - 1;
        const CorrectionEntry& e = table[i];
        units =
            static_cast<float>(e.base) + static_cast<float>(d % 256) * static_cast<float>(e.slope);
    } else {
        units = static_cast<float>(last.base);
    }
    return units * (1.0f / 1048576.0f);
}

float DiagTemperatureOf(uint32_t code)
{
    code &= 0x3FF;
    int value = (code & 0x200) ? static_cast<int>(code) - 1024 : static_cast<int>(code);
    return static_cast<float>(value * 0.25);
}

// The registers.

uint32_t ZentaDiagConfig::GetReadData()
{
    return ReadOrZero(s_read_data, GetPath());
}
void ZentaDiagConfig::SetAddress(uint32_t reg)
{
    s_address.Set(GetPath(), reg);
}
// Returned as read; the sampler cuts it to ten bits.
uint32_t ZentaDiagConfig::GetPowerDetector()
{
    return ReadOrZero(s_power_detector, GetPath());
}
void ZentaDiagConfig::SetAdcEnable(uint32_t value)
{
    s_adc_enable.Set(GetPath(), value);
}
void ZentaDiagConfig::SetControlWord(uint32_t word)
{
    s_control_word.Set(GetPath(), word);
}
uint32_t ZentaDiagConfig::GetDataValid()
{
    return ReadOrZero(s_data_valid, GetPath());
}
void ZentaDiagConfig::SetWrite(uint32_t value)
{
    s_write.Set(GetPath(), value);
}
uint32_t ZentaDiagConfig::GetAgcDac()
{
    return ReadOrZero(s_agc_dac, GetPath());
}

// The control.

DiagCtrl::DiagCtrl(BoardCtrl* owner, int device_id)
    : Interface(owner, device_id), Timer::Periodic("DIAG_CTRL")
{}

// The timer is stopped while the members that a scan step uses still exist.
DiagCtrl::~DiagCtrl()
{
    Timer::Periodic::Deactivate();
}

// Clears the ring position and the filled mark shared by the process. The samples, their sum and
// the average belong to each control.
void DiagCtrl::ResetProcessState()
{
    s_sample_index = 0;
    s_four_samples = false;
}

// Keeps the pointer for the register calls and passes it to the base as well. The device owns the
// config and must set it before Reload, which reaches the hardware through it.
void DiagCtrl::SetDiagConfig(DiagConfig* config)
{
    m_diag = config;
    SetConfig(config);
}

bool DiagCtrl::Init()
{
    m_events.Add(E_Event_SetMgr, &DiagCtrl::OnSetMgr);
    m_events.Add(E_Event_GetRxPower, &DiagCtrl::OnGetRxPower);
    m_events.Add(E_Event_GetTemperature, &DiagCtrl::OnGetTemperature);
    m_events.Add(E_Event_GetTxDCCurrent, &DiagCtrl::OnGetTxDcCurrent);
    return true;
}

bool DiagCtrl::HandleEvent(int event, void* data)
{
    return m_events.Dispatch(this, event, data);
}

// Sets up the converter before anything else, which can block: on Zenta up to three settings, ten
// attempts each, with 20 ms of waiting per attempt.
bool DiagCtrl::Reload(Options* options)
{
    m_options = options;
    InitAdc();
    static const char* const kHelp[] = {
        "rxpower:\tRx RF Composite Power", "txvoltage:\tTx IFL DC Voltage",
        "rxvoltage:\tRx IFL DC Voltage",   "txcurrent:\tTx IFL DC Current",
        "tx10M:\t\tTx 10M output",         "7DCVoltage:\t7DC Voltage",
        "14DCVoltage:\t14DC Voltage",      "6DCVoltage:\t6DC Voltage",
        "temperature:\tBoard Temperature", "txpower:\tTx RF Composite Power",
    };
    m_help.clear();  // a reload rebuilds the list rather than growing it
    for (const char* line : kHelp)
        m_help.emplace_back(line);
    return true;
}

uint32_t DiagCtrl::Raw(int channel) const
{
    // Channels count from 1, with the temperature last; any other number gives 0 and does not
    // touch the array.
    return channel >= 1 && channel <= kChannels ? m_raw[channel] : 0;
}

// Sends nothing to the converter. ActivateScan then requests the register that belongs to this
// position.
void DiagCtrl::ResetScan()
{
    m_channel = 1;
    m_low_phase = true;
}

// Names the register for the present position. Channel 1 asks for 4 and then 8, channel 5 for 5
// and then 12, and the temperature for 3 and then 7.
uint32_t DiagCtrl::PendingRegister() const
{
    if (m_low_phase) {
        if (m_channel == kChannels)
            return kLowBitsTemperature;
        return m_channel <= 4 ? kLowBitsAin1To4 : kLowBitsAin5To8;
    }
    return m_channel == kChannels ? kHighTemperature : 7u + static_cast<uint32_t>(m_channel);
}

void DiagCtrl::RequestRegister(uint32_t reg)
{
    m_diag->SetAddress(reg);
    m_requested = static_cast<uint8_t>(reg);
}

void DiagCtrl::ActivateScan()
{
    // The first step reads before it requests, so the address must be out before the timer starts.
    RequestRegister(PendingRegister());
    Timer::Periodic::Start(kScanPeriodMs);
}

void DiagCtrl::ScanStep(uint32_t now)
{
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFC0 to 5 it is
    // 69, which is still too early.
    if (now - m_last_scan_tick > 99) {
        m_last_scan_tick = now;
        uint32_t byte = m_diag->GetReadData() & 0xFF;
        // A channel takes two steps. The low bits wait in m_low_bits until the high byte arrives,
        // so m_raw is given whole codes only. After the high byte the position moves on and goes
        // back to channel 1 after the last.
        if (m_low_phase) {
            m_low_bits = LowBitsOf(m_channel, byte);
            m_low_phase = false;
        } else {
            // A high byte of 85 with low bits 2 gives 342.
            m_raw[m_channel] = byte * 4 + m_low_bits;
            m_low_phase = true;
            m_channel = m_channel >= kChannels ? 1 : m_channel + 1;
        }
        // Requested now and read in the next accepted step, which leaves the converter the time
        // between.
        RequestRegister(PendingRegister());
    }
    // Called on every timer step, also when the scan itself is not due, as the sampler keeps its
    // own interval.
    SamplePowerDetector(now);
}

float DiagCtrl::GetBoardTemperature()
{
    return DiagTemperatureOf(m_raw[9]);
}

float DiagCtrl::Get6VoltSupply()
{
    return static_cast<float>(m_raw[8] * kRawVolts);
}

// Adds a straight line in the averaged detector code to the AGC correction, with one set of
// constants for each detector type. With the type set, an average of 100 and an AGC value of
// 0x6400 the result is -7.1 - 1.5 + 0 = -8.6, or -7.6 on model 129.
float DiagCtrl::CompositeRxPower()
{
    uint32_t a = m_diag->GetAgcDac() & 0xFFFF;
    // Zero is treated as no correction. Other values below 0x6400 wrap in 16 bits, so 0x6300
    // becomes 0xFF00, which lies past the table's end and gets its last base.
    uint32_t d = a == 0 ? 0 : (a - 0x6400) & 0xFFFF;
    double x = static_cast<double>(m_detector_average);
    double linear = m_detector_type ? -0.071 * x - 1.5 : -0.072 * x + 5.17;
    float p = static_cast<float>(linear + DiagAgcCorrection(m_detector_type, d));
    if (IsModel129Cached())
        p += 1.0f;
    return p;
}

// Waits for up to five polls of 5 ms. The byte is handed over even if the converter did not report
// valid data, so the caller must look at the result. The scan timer has to be stopped, since a
// step would change the address.
bool DiagCtrl::ReadRegisterNow(uint32_t reg, uint32_t* byte)
{
    RequestRegister(reg);
    bool valid = false;
    for (int poll = 0; poll < 5 && !valid; ++poll) {
        WaitMilliseconds(5);
        valid = m_diag->GetDataValid() != 0;
    }
    *byte = m_diag->GetReadData() & 0xFF;
    return valid;
}

float DiagCtrl::ReadAin2Now()
{
    Timer::Periodic::Deactivate();
    uint32_t low = 0, high = 0;
    bool ok = ReadRegisterNow(kLowBitsAin1To4, &low);
    // The call comes before the test of ok, so the high byte is read even when the low one was not
    // ready.
    ok = ReadRegisterNow(kHighAin2, &high) && ok;
    // Puts back the register that the interrupted scan was waiting for; the next step would
    // otherwise store a byte of AIN2 under another channel.
    RequestRegister(PendingRegister());
    Timer::Periodic::Start(kScanPeriodMs);
    if (!ok)
        PrintLevel(0, "ADT Chip is not ready, data could be unreliable\n");
    // The code is converted even after the warning. Channel 2 has bits 2 and 3 of the low byte, so
    // high 36 and low 0x08 give 36 * 4 + 2 = 146.
    return ConvertTxPower(high * 4 + LowBitsOf(2, low));
}

// Turns the 10M signal off for the measurement and then restores the state it found. If nobody
// answers the first query, nothing is switched or measured and the line shows 0.
void DiagCtrl::TxPowerCommand(Writable& out)
{
    EventBlock ifl;
    SendEvent(E_Event_IsIFL10, DEV_COMMON_EXT, ifl.Data());
    float value = 0.0f;
    if (ifl.Get(Ifl10Event::kHandled) != 0) {
        // Saved before switching, since the restoring event below must carry the old state and not
        // simply on.
        uint8_t state = ifl.Get(Ifl10Event::kState);
        EventBlock off;
        off.Set(Ifl10Event::kState, uint8_t{0});
        SendEvent(E_Event_10MOn, DEV_COMMON_EXT, off.Data());
        value = ReadAin2Now();
        EventBlock restore;
        restore.Set(Ifl10Event::kState, state);
        SendEvent(E_Event_10MOn, DEV_COMMON_EXT, restore.Data());
    }
    WaitMilliseconds(3);
    out.Printf("Tx RF Composite Power : %f\n", static_cast<double>(value));
}

// The counterpart of the power command: here the transmitter is turned off while the same input is
// read. It is turned on again only if it was on before; the reading is taken in either case.
void DiagCtrl::Tx10MCommand(Writable& out)
{
    EventBlock on;
    SendEvent(E_Event_TxIsOn, DEV_TX_TXCTRL, on.Data());
    bool was_on = on.Get(kByte0) != 0;
    if (was_on) {
        EventBlock off;
        off.Set(kByte0, uint8_t{0});
        SendEvent(E_Event_TxOn, DEV_TX_TXCTRL, off.Data());
    }
    float value = ReadAin2Now();
    if (was_on) {
        EventBlock back;
        back.Set(kByte0, uint8_t{1});
        SendEvent(E_Event_TxOn, DEV_TX_TXCTRL, back.Data());
    }
    WaitMilliseconds(3);
    out.Printf("Tx TX IFL 10M output : %f\n", static_cast<double>(value));
}

void DiagCtrl::PrintHelp(Writable& out)
{
    for (const std::string& line : m_help)
        out.Printf("%s\n", line.c_str());
}

void DiagCtrl::ConsoleCommand(Writable& out, int argc, char** argv)
{
    // A missing word becomes an empty string, which matches no name and so ends in the help.
    const char* word = argc >= 2 ? argv[1] : "";
    auto is = [word](const char* name) { return strcasecmp(word, name) == 0; };
    // The formats passed in must hold exactly two %f. The second number is the raw code, recovered
    // by dividing, so this suits only supplies that are scaled by kRawVolts.
    auto supply = [&out](const char* fmt, float v) {
        out.Printf(fmt, static_cast<double>(v), static_cast<double>(v) / kRawVolts);
    };
    if (is("rxpower"))
        out.Printf("Rx RF Composite Power : %f \n", static_cast<double>(CompositeRxPower()));
    else if (is("txvoltage"))
        out.Printf("Tx IFL DC Voltage : %f \n", static_cast<double>(GetTxIflVoltage()));
    else if (is("rxvoltage"))
        out.Printf("Rx IFL DC Voltage  : %f \n", static_cast<double>(GetRxIflVoltage()));
    else if (is("txcurrent"))
        out.Printf("Tx IFL DC Current : %f \n", static_cast<double>(GetTxIflCurrent()));
    else if (is("temperature"))
        out.Printf("Board Temperature : %f \n", static_cast<double>(GetBoardTemperature()));
    else if (is("txpower"))
        TxPowerCommand(out);
    else if (is("tx10M"))
        Tx10MCommand(out);
    else if (is("7DCVoltage"))
        supply("7 volt DC Voltage : %f\n Raw 7 volt DC Voltage : %f \n", Get7VoltSupply());
    else if (is("14DCVoltage"))
        supply("14 volt DC Voltage : %f\n Raw 14 volt DC Voltage : %f \n", Get14VoltSupply());
    else if (is("6DCVoltage"))
        supply("6 volt DC Voltage : %f \n Raw 6 volt DC Voltage : %f\n", Get6VoltSupply());
    else
        PrintHelp(out);
}

void DiagCtrl::OnSetMgr(void* data)
{
    SetManager(EventBlock::Read(data, ManagerEvent::kManager));
}

void DiagCtrl::OnGetRxPower(void* data)
{
    // Computed at the time of the event from a fresh AGC read and the latest detector average.
    EventBlock::Write(data, kFloat0, CompositeRxPower());
}

void DiagCtrl::OnGetTemperature(void* data)
{
    // Uses the last code the scan stored and does not wait for the converter.
    EventBlock::Write(data, kFloat0, GetBoardTemperature());
}

void DiagCtrl::OnGetTxDcCurrent(void* data)
{
    EventBlock::Write(data, kFloat0, GetTxIflCurrent());
}

// Zenta.

void ZentaDiagCtrl::InitAdc()
{
    struct Setting {
        uint32_t reg, value;
    };
    static const Setting kSettings[] = {{0x18, 0x29}, {0x19, 0x20}, {0x1A, 0x08}};
    // The converter is enabled before its registers are written.
    m_diag->SetAdcEnable(1);
    for (const Setting& s : kSettings) {
        // Each setting is written and read back until the value returns. After ten failures the
        // loop goes on to the next setting without a message.
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Shifts bind tighter than the or, so register 0x18 with value 0x29 gives 0x11829. The
            // second word, 0x1800, names the same register without the write bit and so asks for
            // it back.
            m_diag->SetControlWord(kAdtWriteBit | s.reg << 8 | s.value);
            WaitMilliseconds(10);
            m_diag->SetControlWord(s.reg << 8);
            WaitMilliseconds(10);
            if (m_diag->GetDataValid() != 0 && m_diag->GetReadData() == s.value)
                break;
        }
    }
    m_diag->SetWrite(0);
    EventBlock block;
    SendEvent(E_Event_GetRxPwrDetectType, DEV_COMMON_EXT, block.Data());
    // Asked once per reload; it selects both the line and the table used for receive power.
    m_detector_type = block.Get(kByte0) != 0;
}

float ZentaDiagCtrl::GetTxIflVoltage()
{
    return static_cast<float>(m_raw[3] * 0.05075);
}
float ZentaDiagCtrl::GetRxIflVoltage()
{
    return static_cast<float>(m_raw[4] * kRawVolts);
}
float ZentaDiagCtrl::GetTxIflCurrent()
{
    return static_cast<float>(m_raw[5] * 0.004394);
}
float ZentaDiagCtrl::Get7VoltSupply()
{
    return static_cast<float>(m_raw[6] * kRawVolts);
}
float ZentaDiagCtrl::Get14VoltSupply()
{
    return static_cast<float>(m_raw[7] * kRawVolts);
}

void ZentaDiagCtrl::SamplePowerDetector(uint32_t now)
{
    // At most one sample for every 250 ticks, however often the scan calls.
    if (now - m_last_detector_tick <= 249)
        return;
    m_last_detector_tick = now;
    uint16_t sample = static_cast<uint16_t>(m_diag->GetPowerDetector() & 0x3FF);
    uint16_t& slot = m_samples[s_sample_index];
    // The running sum drops the value about to be overwritten, so it equals the sum of the ring.
    // Slots not yet used must hold 0 for that.
    m_detector_sum = m_detector_sum - slot + sample;
    slot = sample;
    // Until the ring is full the divisor is the number of samples so far: 100 and then 200 give
    // 300 / 2 = 150. The fourth sample divides by 3 + 1, so the change to the fixed divisor causes
    // no jump.
    m_detector_average = static_cast<uint16_t>(
        s_four_samples ? m_detector_sum / 4
                       : m_detector_sum / static_cast<uint32_t>(s_sample_index + 1));
    if (++s_sample_index > 3) {
        s_sample_index = 0;
        s_four_samples = true;
    }
}

// The line falls as the code rises: code 0 is 9.32 and code 144 is close to zero.
float ZentaDiagCtrl::ConvertTxPower(uint32_t code)
{
    return static_cast<float>(code * -0.0647 + 9.32);
}

// Model 132.

Q730DiagCtrl::Q730DiagCtrl(BoardCtrl* owner, int device_id)
    : ZentaDiagCtrl(owner, device_id), m_own_help{"vinps:\tInput Voltage PS (AIN3)",
                                                  "txpll:\tTx PLL VCC (AIN4)",
                                                  "14txanalog:\t14-Analog-Tx (AIN5)",
                                                  "14rxanalog:\t14-Analog-Rx (AIN6)"}
{}

// This model has its 7 V supply on channel 7; channel 6 carries the analog receive supply shown by
// 14rxanalog.
float Q730DiagCtrl::Get7VoltSupply()
{
    return static_cast<float>(m_raw[7] * kRawVolts);
}

void Q730DiagCtrl::PrintHelp(Writable& out)
{
    for (const std::string& line : m_own_help)
        out.Printf("%s\n", line.c_str());
    // The common list follows the model's own. An unknown word reaches this through the base
    // class, so it prints both.
    DiagCtrl::PrintHelp(out);
}

void Q730DiagCtrl::ConsoleCommand(Writable& out, int argc, char** argv)
{
    // The model's words are tried first, and the rest is left to the common command.
    const char* word = argc >= 2 ? argv[1] : "";
    auto is = [word](const char* name) { return strcasecmp(word, name) == 0; };
    if (is("vinps")) {
        out.Printf("V-IN-PS : %f \n", static_cast<double>(static_cast<float>(m_raw[3] * 0.04394)));
    } else if (is("txpll")) {
        out.Printf("Tx PLL VCC  : %f \n",
                   static_cast<double>(static_cast<float>(m_raw[4] * 0.04394)));
    } else if (is("14txanalog")) {
        out.Printf("14-Analog-Tx : %f \n",
                   static_cast<double>(static_cast<float>(m_raw[5] * kRawVolts)));
    } else if (is("14rxanalog")) {
        PrintLevel(0, "From the reg 0x%x\n", m_raw[6]);
        PrintLevel(0, "From the reg 0x%x\n", m_raw[6]);
        double v = m_raw[6] * kRawVolts;
        out.Printf("14-Analog-Rx : %f\n Raw 14 volt DC Voltage : %f \n", v, v / kRawVolts);
    } else {
        ZentaDiagCtrl::ConsoleCommand(out, argc, argv);
    }
}

// The device.

DiagDevice::~DiagDevice()
{
    // The order matters: the console command holds a raw pointer to the control, and the control
    // holds one to the config, so each user goes before what it uses.
    m_commands.WithdrawAll();
    m_control.reset();
    m_config.reset();
}

bool DiagDevice::Create(Options* options)
{
    m_options = options;
    // Only board type 1 gets a control, and the model number picks which. On other boards Create
    // returns false and the later calls find no control.
    if (GetBoardType() == kZenta) {
        if (GetModelNumber() == kQ730Model)
            m_control = std::make_unique<Q730DiagCtrl>(GetOwner(), GetDeviceId());
        else
            m_control = std::make_unique<ZentaDiagCtrl>(GetOwner(), GetDeviceId());
    }
    m_config = std::make_unique<ZentaDiagConfig>();
    if (!m_control)
        return false;
    m_control->SetDiagConfig(m_config.get());
    return true;
}

// A board without the diagnostics has nothing to reload: true, so the board control goes
// on with the devices after this one.
bool DiagDevice::Reload()
{
    if (!m_control)
        return true;
    // Create may have been given null options, and a control is not reloaded without them.
    if (!m_options)
        return false;
    m_control->Reload(m_options);
    return true;
}

bool DiagDevice::Start()
{
    if (!m_control)
        return false;
    // Puts the scan at channel 1 without starting it; ActivateTimer does that.
    m_control->ResetScan();
    m_commands.Add("diag", "Diagnostic commands", kDiagMask, false, DiagBody, m_control.get());
    return true;
}

bool DiagDevice::Init()
{
    return m_control && m_control->Init();
}

bool DiagDevice::Subscribe()
{
    return m_control && m_control->Subscribe();
}

bool DiagDevice::HandleEvent(int event, void* data)
{
    return m_control && m_control->HandleEvent(event, data);
}

bool DiagDevice::ActivateTimer()
{
    if (!m_control)
        return false;
    // Writes the first address through the config, so Create must have succeeded.
    m_control->ActivateScan();
    return true;
}

void RegisterRxDiag()
{
    RegisterDeviceMaker("DiagDevice", [](BoardCtrl* owner, int id, int board_type) {
        // The maker gives a device for any board type; the type is judged later, in Create.
        return std::unique_ptr<Device>(std::make_unique<DiagDevice>(owner, id, board_type));
    });
}

}  // namespace Corvane
