/*
 * Gives access to one STV0900's registers as proc entries, looked up by name. Write and Read turn
 * a name into an index in a common table, and WriteIndex and ReadIndex join that entry with the
 * directory of this object's chip, so objects for different chips can use one table. The other
 * methods build on these, mostly to split wide values into byte registers or join them again. Such
 * values take several separate accesses, so they are not read or written as one unit.
 */
#include "rx/stv0900/Stv0900Config.h"

#include "hw/DeviceIds.h"
#include "runtime/Print.h"
#include "rx/stv0900/Stv0900Names.h"

namespace Corvane {
namespace {

// The two board types ForBoard accepts; any other value gives a null pointer.
constexpr int kBoardPellam = 4;
constexpr int kBoardOstro = 6;

// The disable fields of MODCODs 1 to 23 (QPSK 1/4 to 16APSK 9/10), by MODCOD index 0 to 22.
const char* const kModcodDisable[] = {
    "FSTV0900_P1_DIS_QP_1_4",    "FSTV0900_P1_DIS_QP_1_3",     "FSTV0900_P1_DIS_QP_2_5",
    "FSTV0900_P1_DIS_QP_1_2",    "FSTV0900_P1_DIS_QP_3_5",     "FSTV0900_P1_DIS_QP_2_3",
    "FSTV0900_P1_DIS_QP_3_4",    "FSTV0900_P1_DIS_QP_4_5",     "FSTV0900_P1_DIS_QP_5_6",
    "FSTV0900_P1_DIS_QP_8_9",    "FSTV0900_P1_DIS_QP_9_10",    "FSTV0900_P1_DIS_8P_3_5",
    "FSTV0900_P1_DIS_8P_2_3",    "FSTV0900_P1_DIS_8P_3_4",     "FSTV0900_P1_DIS_8P_5_6",
    "FSTV0900_P1_DIS_8P_8_9",    "FSTV0900_P1_DIS_8P_9_10",    "FSTV0900_P1_DIS_16PSK_2_3",
    "FSTV0900_P1_DIS_16PSK_3_4", "FSTV0900_P1_DIS_16PSK_4_5",  "FSTV0900_P1_DIS_16PSK_5_6",
    "FSTV0900_P1_DIS_16PSK_8_9", "FSTV0900_P1_DIS_16PSK_9_10",
};
// 23 entries, so valid indexes are 0 to 22; the count follows the table if it changes.
constexpr int kModcodDisableCount = sizeof kModcodDisable / sizeof kModcodDisable[0];

// The RF tuner's third control register, reached through the demodulator's I2C repeater.
ProcEntry g_tuner_ctrl3("/proc/stv6111/rx1/RSTV6111_CTRL3");

}  // namespace

Stv0900Config::Stv0900Config(int device_id, const std::string& chip_directory,
                             const std::string& marker_directory)
    : m_device_id(device_id), m_chip_directory(chip_directory), m_marker_directory(marker_directory)
{}

// The caller owns the result and must check it for null. On the second board type, any device id
// other than DEV_RX2_STV0900 gets the rx1 directory.
Stv0900Config* Stv0900Config::ForBoard(int board_type, int device_id)
{
    if (board_type == kBoardPellam)
        return new Stv0900Config(device_id, "/proc/st/stv0900/");
    if (board_type == kBoardOstro)
        return new Stv0900Config(
            device_id, device_id == DEV_RX2_STV0900 ? "/proc/stv0900/rx2/" : "/proc/stv0900/rx1/",
            "/proc/stv0900/aa/");
    return nullptr;
}

// The reset lines and the marker sit in the same index space as the chip registers but live in
// other directories. The returned pointer belongs to this object or is a constant, so it must not
// be kept beyond the object's life.
const char* Stv0900Config::DirectoryOf(int index) const
{
    if (index == kStvResetLine1 || index == kStvResetLine2)
        return kBoardCtrlDirectory;
    if (index == kStvMarker)
        return m_marker_directory.c_str();
    return m_chip_directory.c_str();
}

void Stv0900Config::WriteIndex(int index, uint32_t value)
{
    // An index without an entry is ignored without a message; ReadIndex gives 0 for it.
    if (ProcEntry* entry = StvEntry(index))
        entry->Set(DirectoryOf(index), value);
}

uint32_t Stv0900Config::ReadIndex(int index) const
{
    uint32_t value = 0;
    if (const ProcEntry* entry = StvEntry(index))
        entry->Get(DirectoryOf(index), &value);
    return value;
}

void Stv0900Config::Write(const char* name, uint32_t value)
{
    int index = StvIndexOf(name);
    if (index < 0) {
        PrintLevel(0, "STV0900: no register %s\n", name ? name : "(null)");
        return;
    }
    WriteIndex(index, value);
}

// An unknown name also returns 0, so the caller can tell it from a register holding 0 only by the
// printed message.
uint32_t Stv0900Config::Read(const char* name) const
{
    int index = StvIndexOf(name);
    if (index < 0) {
        PrintLevel(0, "STV0900: no register %s\n", name ? name : "(null)");
        return 0;
    }
    return ReadIndex(index);
}

int Stv0900Config::GetChipId()
{
    m_chip_id = static_cast<int>(Read("RSTV0900_MID"));
    return m_chip_id;
}

// Each receiver has its own line; for any other device id nothing is written.
void Stv0900Config::SetChipReset(uint32_t level)
{
    if (m_device_id == DEV_RX1_STV0900)
        WriteIndex(kStvResetLine1, level);
    else if (m_device_id == DEV_RX2_STV0900)
        WriteIndex(kStvResetLine2, level);
}

void Stv0900Config::TriggerMarker()
{
    if (!m_marker_directory.empty())
        WriteIndex(kStvMarker, 1);
}

// Splits the low 16 bits, high byte first: 0x3425 is written as 0x34 and 0x25. Higher bits are
// dropped.
void Stv0900Config::SetSymbolRateInit(uint32_t word)
{
    Write("RSTV0900_P1_SFRINIT1", (word >> 8) & 0xFF);
    Write("RSTV0900_P1_SFRINIT0", word & 0xFF);
}

uint32_t Stv0900Config::GetSymbolRateInit() const
{
    uint32_t high = Read("RSTV0900_P1_SFRINIT1");
    uint32_t low = Read("RSTV0900_P1_SFRINIT0");
    return ((high & 0xFF) << 8) | (low & 0xFF);
}

void Stv0900Config::SetSymbolRateLimits(uint32_t up, uint32_t low)
{
    Write("RSTV0900_P1_SFRUP1", (up >> 8) & 0xFF);
    Write("RSTV0900_P1_SFRUP0", up & 0xFF);
    Write("RSTV0900_P1_SFRLOW1", (low >> 8) & 0xFF);
    Write("RSTV0900_P1_SFRLOW0", low & 0xFF);
}

uint32_t Stv0900Config::GetSymbolFrequency() const
{
    return ReadWord32("FSTV0900_P1_SYMB_FREQ3", "FSTV0900_P1_SYMB_FREQ2", "FSTV0900_P1_SYMB_FREQ1",
                      "FSTV0900_P1_SYMB_FREQ0");
}

uint32_t Stv0900Config::ReadWord32(const char* b3, const char* b2, const char* b1,
                                   const char* b0) const
{
    // Separate statements fix the reads from the top byte down, since C++ leaves the order of
    // calls within one sum open.
    uint32_t high = Read(b3);
    uint32_t upper = Read(b2);
    uint32_t lower = Read(b1);
    return (high << 24) + (upper << 16) + (lower << 8) + Read(b0);
}

// Returns the 24 bits as an unsigned number, with no sign extension.
uint32_t Stv0900Config::GetCarrierFrequency() const
{
    uint32_t b2 = Read("FSTV0900_P1_CAR_FREQ2");
    uint32_t b1 = Read("FSTV0900_P1_CAR_FREQ1");
    uint32_t b0 = Read("FSTV0900_P1_CAR_FREQ0");
    return b2 * 65536 + b1 * 256 + b0;
}

uint32_t Stv0900Config::GetCarrierFrequency2() const
{
    uint32_t b2 = Read("FSTV0900_P1_CAR_FREQ22");
    uint32_t b1 = Read("FSTV0900_P1_CAR_FREQ21");
    uint32_t b0 = Read("FSTV0900_P1_CAR_FREQ20");
    return b2 * 65536 + b1 * 256 + b0;
}

void Stv0900Config::SetCarrierFrequency(uint32_t word)
{
    Write("RSTV0900_P1_CFR2", (word >> 16) & 0xFF);
    Write("RSTV0900_P1_CFR1", (word >> 8) & 0xFF);
    Write("RSTV0900_P1_CFR0", word & 0xFF);
}

// Sets a window symmetric about zero. The lower limit is the 16-bit two's complement of the upper:
// 0x09AB gives 0xF655.
void Stv0900Config::SetCarrierLimits(uint32_t word)
{
    uint32_t negated = (0u - word) & 0xFFFF;
    Write("FSTV0900_P1_CFR_UP1", (word >> 8) & 0xFF);
    Write("FSTV0900_P1_CFR_UP0", word & 0xFF);
    Write("FSTV0900_P1_CFR_LOW1", (negated >> 8) & 0xFF);
    Write("FSTV0900_P1_CFR_LOW0", negated & 0xFF);
}

uint32_t Stv0900Config::GetAgcIqValue() const
{
    uint32_t high = Read("FSTV0900_P1_AGCIQ_VALUE1");
    return high * 256 + Read("FSTV0900_P1_AGCIQ_VALUE0");
}

uint32_t Stv0900Config::GetAgc2Integrator() const
{
    uint32_t high = Read("FSTV0900_P1_AGC2_INTEGRATOR1");
    uint32_t low = Read("FSTV0900_P1_AGC2_INTEGRATOR0");
    return (high & 0xFF) * 256 + (low & 0xFF);
}

uint32_t Stv0900Config::GetDemodLockTime() const
{
    return ReadWord32("FSTV0900_P1_DEMOD_LOCKTIME3", "FSTV0900_P1_DEMOD_LOCKTIME2",
                      "FSTV0900_P1_DEMOD_LOCKTIME1", "FSTV0900_P1_DEMOD_LOCKTIME0");
}

uint32_t Stv0900Config::GetNoiseValue() const
{
    uint32_t high = Read("FSTV0900_P1_NOSPLHT_NORMED1");
    return high * 256 + Read("FSTV0900_P1_NOSPLHT_NORMED0");
}

uint32_t Stv0900Config::GetHeaderCrcErrors() const
{
    uint32_t high = Read("FSTV0900_P1_BBHCRC_KOCNT1");
    return high * 256 + Read("FSTV0900_P1_BBHCRC_KOCNT0");
}

void Stv0900Config::ClearHeaderCrcErrors()
{
    Write("FSTV0900_P1_BBHCRC_KOCNT1", 0);
    Write("FSTV0900_P1_BBHCRC_KOCNT0", 0);
}

// The three conditions are read in turn and the first zero ends the check, so later fields may go
// unread. The DVB-S1 version tests the Viterbi lock in place of the packet delineator.
bool Stv0900Config::GetFullLockS2() const
{
    return Read("FSTV0900_P1_LOCK_DEFINITIF") != 0 && Read("FSTV0900_P1_PKTDELIN_LOCK") != 0 &&
           Read("FSTV0900_P1_TSFIFO_LINEOK") != 0;
}

bool Stv0900Config::GetFullLockS1() const
{
    return Read("FSTV0900_P1_LOCK_DEFINITIF") != 0 && Read("FSTV0900_P1_LOCKEDVIT") != 0 &&
           Read("FSTV0900_P1_TSFIFO_LINEOK") != 0;
}

// An index outside the table is ignored. The index is one less than the MODCOD number: 11 is
// MODCOD 12, 8PSK 3/5.
void Stv0900Config::SetModcodDisable(int index, uint32_t value)
{
    if (index < 0 || index >= kModcodDisableCount)
        return;
    // The dummy-frame field has no index of its own, so it is set along with index 0 and is left
    // alone if a caller skips that index.
    if (index == 0)
        Write("FSTV0900_P1_DIS_DUMMYPL", 15);
    Write(kModcodDisable[index], value);
}

void Stv0900Config::FinishModcodMap()
{
    Write("FSTV0900_P1_DIS_MODCOD29", 15);
    Write("RSTV0900_P1_MODCODLST0", 0xFF);
}

// A gain of 0 or more is used as given; a negative one means choose by roll-off, so 0.20 gives
// 0x38 and 0.05 gives 0x48.
void Stv0900Config::SetAgc2Reference(float rolloff, int gain)
{
    if (gain >= 0)
        Write("RSTV0900_P1_AGC2REF", static_cast<uint32_t>(gain));
    else
        Write("RSTV0900_P1_AGC2REF", rolloff > 0.05f ? 0x38 : 0x48);
}

void Stv0900Config::SetMasterClockDivider(uint32_t divider)
{
    Write("FSTV0900_M_DIV", divider);
}

uint32_t Stv0900Config::GetMasterClockDivider() const
{
    return Read("FSTV0900_M_DIV");
}

uint32_t Stv0900Config::GetClockRatio() const
{
    return Read("FSTV0900_SELX1RATIO");
}

// Modes above 1 are ignored and the field keeps its value.
void Stv0900Config::SetTsSerial(uint32_t mode)
{
    if (mode <= 1)
        Write("FSTV0900_P1_TSFIFO_SERIAL", mode);
}

// The tuner is reached only while the repeater is open, so both tuner accesses stay between the
// two I2CRPT writes. It also changes the tuner, writing 0xAF before reading back; the low five
// bits are returned.
uint32_t Stv0900Config::ReadTunerControl3()
{
    Write("RSTV0900_P1_I2CRPT", 0xC0);
    g_tuner_ctrl3.Write(0xAF);
    uint32_t value = 0;
    g_tuner_ctrl3.Read(&value);
    Write("RSTV0900_P1_I2CRPT", 0x00);
    return value & 0x1F;
}

void Stv0900Config::DumpRegisters() const
{
    // Relies on each index below kStvEntryCount having an entry, as the pointer is used without a
    // test.
    for (int i = 0; i < kStvEntryCount; ++i)
        StvEntry(i)->Print();
}

}  // namespace Corvane
