// The chip models of one simulated board, chosen by the platform family of its model
// number (config/BoardIdentity.h):
// - Zenta (1): the FPGA demodulator's lock flags, the receive decoder and the ADT7411
//   (ZentaReceiveModels.h);
// - Pellam (4): the STV0900 behind "/proc/st/stv0900/" with its reset line, the STB6100
//   tuner, the network clock reference and the receive decoder of "/proc/fpga/dvbs2/rx1/"
//   (Stv0900Model.h, ReceiveLockModels.h, ZentaReceiveModels.h);
// - Ostro (6): the STV0900 behind "/proc/stv0900/rx1/", the same clock reference and
//   decoder;
// - any other family: none.
// Every model reads the board's scenario file ("/var/sim/rx.opt") at each access.
//
// InstallSimulatedChips is what the simulated board's start-up piece (sim/startup/) calls:
// under a system root it makes a SimulatedValueFiles the program's value-file back end,
// with the models of the model number in "/proc/board_info/model_number" and the journal
// off (nothing in a running program reads it, and it would grow with every write).
#pragma once

#include <memory>
#include <vector>

#include "hw/ValueFile.h"

namespace Corvane {

class Stv0900Model;

class BoardChipModels {
public:
    explicit BoardChipModels(int model_number);
    ~BoardChipModels();

    int Family() const { return m_family; }
    // Registers every model with the files (RemoveFrom takes them out again).
    void AddTo(SimulatedValueFiles& files);
    void RemoveFrom(SimulatedValueFiles& files);

private:
    // The receive decoder behind the STV0900 (the receiver's DVB-S2 tree).
    ChipModel* StvDecoder() const;

    int m_family;
    std::unique_ptr<Stv0900Model> m_stv0900;
    std::vector<std::unique_ptr<ChipModel>> m_models;
};

// The board's model number from "/proc/board_info/model_number" (0 when unreadable).
int SimulatedBoardModel(const SimulatedValueFiles& files);

// Under a system root: installs the simulated value files with the board's models and
// returns true; without one changes nothing and returns false. Once per process; later
// calls return what the first did.
bool InstallSimulatedChips();
// The installed files (null before InstallSimulatedChips or without a system root).
SimulatedValueFiles* SimulatedChipFiles();
// Takes the installed files out again and restores the previous back end (tests).
void UninstallSimulatedChips();

}  // namespace Corvane
