// The STV0900 demodulator of the simulated board, behind its driver's files (the chip
// directory of rx/stv0900/Stv0900Names.h) and the chip's reset line of the FPGA's
// board-control tree. Driven by the scenario file "/var/sim/rx.opt" (group [RX]: carrier
// 0/1, symrate in symbols/s, offset in Hz, cn in 0.1 dB, modcod, pilots 0/1, short_frames
// 0/1, chip_id, ncr 0/1: whether the network clock reference locks, 1 by default), read again at every access so a test or an operator can change it on the
// fly.
//
// - RSTV0900_MID reads chip_id.
// - A search start (0x15, 0x18 or 0x5F to RSTV0900_P1_DMDISTATE) locks when the reset line
//   "common-control/stv-resetb" reads 1, the carrier is on and the SFRINIT word is within
//   1 % of symrate at the master clock of M_DIV and SELX1RATIO: the lock fields read 1,
//   HEADER_MODE 2, and SYMB_FREQ, CAR_FREQ, NOSPLHT_NORMED, DEMOD_MODCOD and DEMOD_TYPE
//   read what the scenario gives.
// - A stop (0x5C), a reset (stv-resetb 0) or the carrier going off clears the lock.
// - The board's second-receiver reset file "common-control/stv1-resetb", which nothing
//   writes, reads what "stv-resetb" holds.
#pragma once

#include <cstdint>
#include <string>

#include "hw/ValueFile.h"

namespace Corvane {

class Stv0900Model : public ChipModel {
public:
    struct Scenario {
        bool carrier = false;
        uint32_t symrate = 0;
        int32_t offset = 0;
        int32_t cn = 100;
        uint32_t modcod = 0;
        bool pilots = false;
        bool short_frames = false;
        uint32_t chip_id = 0x30;
        bool ncr = true;
    };

    static constexpr const char* kScenarioFile = "/var/sim/rx.opt";
    static constexpr const char* kBoardCtrl = "/proc/fpga/pci/brd-ctrl/";

    explicit Stv0900Model(std::string directory = "/proc/st/stv0900/");
    ~Stv0900Model() override;

    const char* Directory() const override { return m_directory.c_str(); }
    void AfterWrite(SimulatedValueFiles& files, const std::string& path,
                    const std::string& text) override;
    void BeforeRead(SimulatedValueFiles& files, const std::string& path) override;

    // Adds the model and its reset-line companion to the files (RemoveFrom takes both out).
    void AddTo(SimulatedValueFiles& files);
    void RemoveFrom(SimulatedValueFiles& files);

    // The scenario file's text of a scenario, and the scenario the file holds now (the
    // defaults without a file).
    static std::string ScenarioText(const Scenario& scenario);
    static Scenario LoadScenario(const SimulatedValueFiles& files);
    bool IsLocked() const { return m_locked; }

    // Lays out the chip's group directories under the host root, with SELX1RATIO 1 and the
    // reset lines of the board-control tree at 0 (tools/lay-board lays every file out).
    static bool LayOut(SimulatedValueFiles& files, const std::string& host_root,
                       const std::string& directory);

private:
    class ResetLine;

    Scenario Load(SimulatedValueFiles& files) const { return LoadScenario(files); }
    uint32_t MasterClock(SimulatedValueFiles& files) const;
    uint32_t ReadField(SimulatedValueFiles& files, const char* name) const;
    void StoreField(SimulatedValueFiles& files, const char* name, uint32_t value) const;
    void Lock(SimulatedValueFiles& files, const Scenario& scenario);
    void Clear(SimulatedValueFiles& files);
    void OnResetWrite(SimulatedValueFiles& files, const std::string& text);

    std::string m_directory;
    ResetLine* m_reset_line;
    bool m_locked = false;
};

}  // namespace Corvane
