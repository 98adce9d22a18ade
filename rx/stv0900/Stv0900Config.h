// The register access of one STV0900 demodulator: its driver exposes every register and
// bit field as a one-value file (rx/stv0900/Stv0900Names.h) under the chip directory of the
// board; the chip's reset lines are files of the FPGA's board-control tree; on the Ostro
// family a marker file flags filtered readings for the board's trace.
//
// Every write is one byte value as unsigned decimal text through ProcEntry::Set (which
// caches it); every read starts from 0 and keeps 0 when the file cannot be read. Results
// of writes are not looked at: a lost write is the driver's business. Multi-byte quantities
// are split over several files, most significant byte first.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "hw/ProcEntry.h"

namespace Corvane {

class Stv0900Config : public ProcIntf {
public:
    static constexpr const char* kBoardCtrlDirectory = "/proc/fpga/pci/brd-ctrl/";

    // chip_directory: the driver's directory of this chip; marker_directory: "" for none.
    Stv0900Config(int device_id, const std::string& chip_directory,
                  const std::string& marker_directory = "");

    // The configuration of a board family and demodulator: board 4 "/proc/st/stv0900/";
    // board 6 "/proc/stv0900/rx1/" (id 43) or "/proc/stv0900/rx2/" (id 59) with the marker
    // "/proc/stv0900/aa/"; null for every other board (it has no STV0900).
    static Stv0900Config* ForBoard(int board_type, int device_id);

    const char* GetPath() const override { return m_chip_directory.c_str(); }
    const char* GetMarkerDirectory() const { return m_marker_directory.c_str(); }
    int GetDeviceId() const { return m_device_id; }

    // One register or field by its chip name ("RSTV0900_P1_DMDISTATE"). A name the chip
    // does not have logs at level 0 and does nothing (reads 0).
    void Write(const char* name, uint32_t value);
    uint32_t Read(const char* name) const;
    // One entry by table index, under the directory the entry belongs to (chip, board
    // control or marker).
    void WriteIndex(int index, uint32_t value);
    uint32_t ReadIndex(int index) const;

    // RSTV0900_MID, kept as the chip id.
    int GetChipId();
    int ChipId() const { return m_chip_id; }

    // The demodulator's reset line: "common-control/stv-resetb" for id 43,
    // "common-control/stv2-resetb" for id 59; nothing for other ids.
    void SetChipReset(uint32_t level);
    // Writes 1 to the marker; nothing without a marker directory.
    void TriggerMarker();

    void SetSymbolRateInit(uint32_t word);
    uint32_t GetSymbolRateInit() const;
    void SetSymbolRateLimits(uint32_t up, uint32_t low);
    uint32_t GetSymbolFrequency() const;
    uint32_t GetCarrierFrequency() const;
    uint32_t GetCarrierFrequency2() const;
    void SetCarrierFrequency(uint32_t word);
    // The upper bound is the word, the lower bound its 16-bit negation.
    void SetCarrierLimits(uint32_t word);
    uint32_t GetAgcIqValue() const;
    uint32_t GetAgc2Integrator() const;
    uint32_t GetDemodLockTime() const;
    uint32_t GetNoiseValue() const;
    uint32_t GetHeaderCrcErrors() const;
    void ClearHeaderCrcErrors();
    // Demodulator locked, delineator (DVB-S2) or Viterbi (DVB-S1) locked and the TS line
    // OK, read in that order up to the first that is 0.
    bool GetFullLockS2() const;
    bool GetFullLockS1() const;
    // MODCOD index 0 to 22 (QPSK 1/4 to 16APSK 9/10): its disable field; index 0 first
    // disables the dummy frames. 23 and above: nothing.
    void SetModcodDisable(int index, uint32_t value);
    void FinishModcodMap();
    // gain when 0 or more; otherwise by the roll-off: 0x38 above 0.05, else 0x48.
    void SetAgc2Reference(float rolloff, int gain);
    void SetMasterClockDivider(uint32_t divider);
    uint32_t GetMasterClockDivider() const;
    uint32_t GetClockRatio() const;
    // 0 or 1; other modes write nothing.
    void SetTsSerial(uint32_t mode);
    // The RF tuner's control word 3 through the chip's I2C repeater, low 5 bits.
    uint32_t ReadTunerControl3();

    // Logs every written entry with its last value, in index order.
    void DumpRegisters() const;

private:
    const char* DirectoryOf(int index) const;
    // Four byte entries as one word, most significant first, read in that order.
    uint32_t ReadWord32(const char* b3, const char* b2, const char* b1, const char* b0) const;

    int m_device_id;
    std::string m_chip_directory;
    std::string m_marker_directory;
    int m_chip_id = 0;
};

}  // namespace Corvane
