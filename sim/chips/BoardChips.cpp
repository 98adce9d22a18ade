/*
 * Puts simulated chips behind the value files of a process that runs with a system root.
 * InstallSimulatedChips reads the model number, builds the chip models of that board family, adds
 * them to its own file back end and makes that the current one. UninstallSimulatedChips undoes
 * this and restores the back end that was there before. A single installation exists at a time,
 * held in s_installed.
 */
#include "sim/chips/BoardChips.h"

#include <cstdlib>

#include "config/BoardIdentity.h"
#include "runtime/SystemRoot.h"
#include "sim/chips/FastFllModel.h"
#include "sim/chips/ReceiveLockModels.h"
#include "sim/chips/Stv0900Model.h"
#include "sim/chips/ZentaReceiveModels.h"

namespace Corvane {
namespace {

constexpr int kFamilyZenta = 1;
constexpr int kFamilyPellam = 4;
constexpr int kFamilyOstro = 6;

const char kModelNumberFile[] = "/proc/board_info/model_number";

// What the start-up installed: the files, the models in them and the back end before.
struct Installed {
    // Declared before the models, so that on deletion the models go first and the files outlive
    // them.
    SimulatedValueFiles files;
    std::unique_ptr<BoardChipModels> models;
    ValueFiles* previous = nullptr;
};

// Kept for the whole process (never freed while installed: value files are reached until
// the very end of the program).
Installed* s_installed = nullptr;

}  // namespace

BoardChipModels::BoardChipModels(int model_number) : m_family(PlatformFamilyOfModel(model_number))
{
    switch (m_family) {
    case kFamilyZenta:
        m_models.emplace_back(new ZentaDemodModel());
        m_models.emplace_back(new DecoderModel());
        m_models.emplace_back(new Adt7411Model());
        m_models.emplace_back(new FastFllModel());
        break;
    case kFamilyPellam:
        // Must come before the two models below, which keep using it: the lock model is given a
        // reference and the decoder's lock test a pointer. A family without this demodulator
        // leaves m_stv0900 null.
        m_stv0900.reset(new Stv0900Model("/proc/st/stv0900/"));
        m_models.emplace_back(new Stb6100Model());
        m_models.emplace_back(new NcrLockModel(*m_stv0900));
        m_models.emplace_back(StvDecoder());
        break;
    case kFamilyOstro:
        m_stv0900.reset(new Stv0900Model("/proc/stv0900/rx1/"));
        m_models.emplace_back(new NcrLockModel(*m_stv0900));
        m_models.emplace_back(StvDecoder());
        break;
    // Another family gets no models, and AddTo then adds nothing.
    default:
        break;
    }
}

BoardChipModels::~BoardChipModels() = default;

// Returns a new model that the caller must own; the constructor puts it in m_models. The lambda
// keeps a bare pointer, so the demodulator must already exist and must live as long as the decoder
// is asked for its lock.
ChipModel* BoardChipModels::StvDecoder() const
{
    const Stv0900Model* demodulator = m_stv0900.get();
    return new DecoderModel(
        "/proc/fpga/dvbs2/rx1/ambrett/",
        [demodulator](const SimulatedValueFiles&) { return demodulator->IsLocked(); });
}

void BoardChipModels::AddTo(SimulatedValueFiles& files)
{
    if (m_stv0900)
        m_stv0900->AddTo(files);
    for (const std::unique_ptr<ChipModel>& model : m_models)
        files.AddModel(model.get());
}

void BoardChipModels::RemoveFrom(SimulatedValueFiles& files)
{
    if (m_stv0900)
        m_stv0900->RemoveFrom(files);
    for (const std::unique_ptr<ChipModel>& model : m_models)
        files.RemoveModel(model.get());
}

int SimulatedBoardModel(const SimulatedValueFiles& files)
{
    // Text that does not begin with a number gives 0.
    return atoi(files.Load(kModelNumberFile).c_str());
}

bool InstallSimulatedChips()
{
    // A repeated call keeps the first installation and does not read the model number again.
    if (s_installed)
        return true;
    if (!HasSystemRoot())
        return false;
    Installed* installed = new Installed();
    installed->files.SetJournalLimit(0);
    installed->models.reset(new BoardChipModels(SimulatedBoardModel(installed->files)));
    installed->models->AddTo(installed->files);
    // The switch comes after the models are added, so the first access through the new back end
    // already meets them.
    installed->previous = SetValueFiles(&installed->files);
    s_installed = installed;
    return true;
}

SimulatedValueFiles* SimulatedChipFiles()
{
    return s_installed ? &s_installed->files : nullptr;
}

void UninstallSimulatedChips()
{
    if (!s_installed)
        return;
    // The old back end returns first, so that value files no longer go to the object about to be
    // taken apart and deleted.
    SetValueFiles(s_installed->previous);
    s_installed->models->RemoveFrom(s_installed->files);
    delete s_installed;
    s_installed = nullptr;
}

}  // namespace Corvane
