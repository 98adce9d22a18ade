// The Zenta board's receive path on the simulated board, behind the FPGA's register files,
// driven by the receive scenario file ("/var/sim/rx.opt", group [RX]: carrier 0/1,
// decoder_halted 0/1; group [DIAG]: ain1 to ain8 and temperature, the ADT7411's 10-bit
// codes, temperature 100 (25 C) by default). Each file is read again at every access.
//
// ZentaDemodModel ("/proc/fpga/dvbs2/"): the demodulator's lock flags
// "globalStat/plFrameInSync,", "xgcInRange", "bgcInRange", "strInLock" read 1 and
// "plSyncStatus" 19 while "demod/globalCrtl/swReset" holds 0, "dec/softReset" 1 and the
// carrier is on; otherwise 0.
//
// DecoderModel (the Zenta board's "/proc/fpga/dvbs2/demod/ambrett/"; on the STV0900
// boards "/proc/fpga/dvbs2/rx1/ambrett/"): the decoder's heartbeat "stats/scratch"
// advances by one per read once "stats/known_word" holds the decoder image's word and
// "swReset" 0, unless the scenario halts the decoder; the two system ids read the same
// value; "stats/bb/pktsrx" grows by one per read while the board's demodulator is locked.
//
// Adt7411Model ("/proc/fpga/pcibrd/"): a control word with bit 16 stores its data byte in
// the register it names; one without reads the register into "diag-convert/adt7411-rd-data"
// and sets "diag-convert/data-valid"; a write of "diag-ad-ctrl1/addr" selects a value
// register whose byte comes from the scenario's codes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "hw/ValueFile.h"

namespace Corvane {

class ZentaDemodModel : public ChipModel {
public:
    static constexpr const char* kDirectory = "/proc/fpga/dvbs2/";
    const char* Directory() const override { return kDirectory; }
    void BeforeRead(SimulatedValueFiles& files, const std::string& path) override;
    // The lock as the files stand now.
    static bool IsLocked(const SimulatedValueFiles& files);
};

class DecoderModel : public ChipModel {
public:
    static constexpr const char* kDirectory = "/proc/fpga/dvbs2/demod/ambrett/";
    static constexpr uint32_t kSystemId = 0x2A;
    // Whether the demodulator in front of the decoder is locked.
    using LockTest = std::function<bool(const SimulatedValueFiles&)>;

    // The Zenta board's decoder, behind the FPGA demodulator.
    DecoderModel();
    DecoderModel(std::string directory, LockTest locked);

    const char* Directory() const override { return m_directory.c_str(); }
    void BeforeRead(SimulatedValueFiles& files, const std::string& path) override;

private:
    std::string m_directory;
    LockTest m_locked;
};

class Adt7411Model : public ChipModel {
public:
    static constexpr const char* kDirectory = "/proc/fpga/pcibrd/";
    const char* Directory() const override { return kDirectory; }
    void AfterWrite(SimulatedValueFiles& files, const std::string& path,
                    const std::string& text) override;
    // The byte of a value register (3 to 15) under the scenario's codes.
    static uint32_t ValueRegister(const SimulatedValueFiles& files, uint32_t reg);

private:
    uint32_t m_registers[256] = {};
};

}  // namespace Corvane
