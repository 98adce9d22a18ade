/*
 * Derives two lock files from the scenario at different moments. The tuner's is stored when a
 * register is written, so a later carrier change shows only after another write; the clock
 * reference's is worked out afresh on the read that asks for it.
 */
#include "sim/chips/ReceiveLockModels.h"

#include "hw/ProcEntry.h"
#include "sim/chips/Stv0900Model.h"

namespace Corvane {

void Stb6100Model::AfterWrite(SimulatedValueFiles& files, const std::string& path,
                              const std::string& text)
{
    const std::string dir = kDirectory;
    if (path.compare(0, dir.size(), dir) != 0)
        return;
    std::string name = path.substr(dir.size());
    if (name == "RSTB6100_LOCK")
        return;
    uint32_t value = 0;
    bool locked = name == "RSTB6100_FCCK" && ParseValueText(text.c_str(), &value) &&
                  value == kRunFcck && Stv0900Model::LoadScenario(files).carrier;
    // Writes after the programming (the dump reads nothing back) leave the lock alone.
    if (locked)
        files.Store(dir + "RSTB6100_LOCK", "1");
    else if (name != "RSTB6100_TEST1" && name != "RSTB6100_TEST3")
        files.Store(dir + "RSTB6100_LOCK", "0");
}

NcrLockModel::NcrLockModel(const Stv0900Model& demodulator, std::string directory)
    : m_demodulator(demodulator), m_directory(std::move(directory))
{}

void NcrLockModel::BeforeRead(SimulatedValueFiles& files, const std::string& path)
{
    if (path != m_directory + "ncr-lock")
        return;
    Stv0900Model::Scenario scenario = Stv0900Model::LoadScenario(files);
    // The carrier is tested again because the demodulator's own flag outlives a lost carrier until
    // one of its files is accessed.
    bool locked = m_demodulator.IsLocked() && scenario.carrier && scenario.ncr;
    files.Store(path, locked ? "1" : "0");
}

}  // namespace Corvane
