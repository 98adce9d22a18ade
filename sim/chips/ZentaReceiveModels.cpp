/*
 * Answers the receive path's register files from the scenario and from what the program has
 * written. The demodulator and decoder models act just before a read, storing the value the
 * program is about to get; the converter model acts after a write, placing its answer in the data
 * file for a later read. ZentaDemodModel::IsLocked links the first two: it is the default lock
 * test of the decoder, whose packet count moves only while that test holds. Apart from the
 * converter's register array, state lives in the files themselves.
 */
#include "sim/chips/ZentaReceiveModels.h"

#include "config/Options.h"
#include "hw/ProcEntry.h"
#include "rx/ambrett/AmbrettConfig.h"

namespace Corvane {
namespace {

const char kScenarioFile[] = "/var/sim/rx.opt";

uint32_t NumberOf(const std::string& text)
{
    uint32_t value = 0;
    ParseValueText(text.c_str(), &value);
    return value;
}

// The scenario's group, or null; options is kept by the caller.
Group* ScenarioGroup(const SimulatedValueFiles& files, Options& options, const char* name)
{
    std::string text = files.Load(kScenarioFile);
    if (text.empty() || !options.Parse(text.c_str(), true))
        return nullptr;
    return options.GetGroup(name);
}

bool ScenarioFlag(const SimulatedValueFiles& files, const char* key)
{
    Options options;
    bool value = false;
    GetOptionBool(ScenarioGroup(files, options, "RX"), key, &value, false);
    return value;
}

// The 10-bit code of a channel (1 to 8, 9 the temperature).
uint32_t ScenarioCode(const SimulatedValueFiles& files, int channel)
{
    Options options;
    Group* diag = ScenarioGroup(files, options, "DIAG");
    unsigned int code = 0;
    if (channel == 9)
        GetOptionUInt(diag, "temperature", &code, 100);
    else
        GetOptionUInt(diag, ("ain" + std::to_string(channel)).c_str(), &code, 0);
    // Keeps the code within 10 bits: 1124 wraps to 100.
    return code & 0x3FF;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool ZentaDemodModel::IsLocked(const SimulatedValueFiles& files)
{
    // The two resets have opposite senses: swReset must be 0 and softReset 1.
    std::string dir = kDirectory;
    return NumberOf(files.Load(dir + "demod/globalCrtl/swReset")) == 0 &&
           NumberOf(files.Load(dir + "dec/softReset")) == 1 && ScenarioFlag(files, "carrier");
}

void ZentaDemodModel::BeforeRead(SimulatedValueFiles& files, const std::string& path)
{
    std::string demod = std::string(kDirectory) + "demod/";
    // The comma inside the first string belongs to the file name; without it the path would not
    // match.
    static const char* const kFlags[] = {"globalStat/plFrameInSync,", "globalStat/xgcInRange",
                                         "globalStat/bgcInRange", "globalStat/strInLock"};
    bool locked = false;
    bool known = false;
    for (const char* flag : kFlags)
        if (path == demod + flag)
            known = true;
    if (path == demod + "plSyncStatus") {
        files.Store(path, IsLocked(files) ? "19" : "0");
        return;
    }
    // This directory also contains the decoder's, so paths that are not lock flags must stay as
    // stored.
    if (!known)
        return;
    locked = IsLocked(files);
    files.Store(path, locked ? "1" : "0");
}

DecoderModel::DecoderModel() : DecoderModel(kDirectory, &ZentaDemodModel::IsLocked) {}

// The lock test is passed in so that the same decoder can follow another demodulator. It is called
// at reads of the packet count, so whatever it refers to must live as long as the model.
DecoderModel::DecoderModel(std::string directory, LockTest locked)
    : m_directory(std::move(directory)), m_locked(std::move(locked))
{}

void DecoderModel::BeforeRead(SimulatedValueFiles& files, const std::string& path)
{
    const std::string& dir = m_directory;
    if (path == dir + "stats/scratch") {
        bool running =
            NumberOf(files.Load(dir + "stats/known_word")) == AmbrettConfig::kKnownWordValue &&
            NumberOf(files.Load(dir + "swReset")) == 0 && !ScenarioFlag(files, "decoder_halted");
        // Stored before the read completes, so a count of 5 reads as 6. When the decoder is not
        // running the old count stays, and a watcher sees it stand still rather than drop to 0.
        if (running)
            files.Store(path, std::to_string(NumberOf(files.Load(path)) + 1));
    } else if (EndsWith(path, "-sysid") && path.compare(0, dir.size(), dir) == 0) {
        files.Store(path, std::to_string(kSystemId));
    } else if (path == dir + "stats/bb/pktsrx") {
        if (m_locked(files))
            files.Store(path, std::to_string(NumberOf(files.Load(path)) + 1));
    }
}

uint32_t Adt7411Model::ValueRegister(const SimulatedValueFiles& files, uint32_t reg)
{
    // Low bits: register 3 the temperature's, 4 those of AIN1-4, 5 of AIN5-8, two bits each.
    if (reg == 3)
        return ScenarioCode(files, 9) & 3;
    // Each channel's two low bits sit at twice its position in the group. With ain6 at 679 (binary
    // 1010100111) the low bits are 3, and as the second channel of register 5 they add 3 << 2 =
    // 12.
    if (reg == 4 || reg == 5) {
        uint32_t byte = 0;
        int first = reg == 4 ? 1 : 5;
        for (int i = 0; i < 4; ++i)
            byte |= (ScenarioCode(files, first + i) & 3) << (2 * i);
        return byte;
    }
    if (reg == 7)
        return ScenarioCode(files, 9) >> 2;
    // Registers 8 to 15 hold the upper eight bits of channels 1 to 8: for ain6 at 679, register 13
    // reads 169.
    if (reg >= 8 && reg <= 15)
        return ScenarioCode(files, static_cast<int>(reg) - 7) >> 2;
    return 0;
}

void Adt7411Model::AfterWrite(SimulatedValueFiles& files, const std::string& path,
                              const std::string& text)
{
    std::string dir = kDirectory;
    uint32_t value = NumberOf(text);
    std::string data = dir + "diag-convert/adt7411-rd-data";
    std::string valid = dir + "diag-convert/data-valid";
    if (path == dir + "diag-ad-ctrl1/diag-ad-ctrl1-reg") {
        // Bits 8 to 15 name the register and bits 0 to 7 carry the data. 0x1185A stores 0x5A in
        // register 0x18, and 0x1800 then reads back 90. The mask also keeps the index inside the
        // 256 entries.
        uint32_t reg = (value >> 8) & 0xFF;
        if (value & 0x10000) {
            m_registers[reg] = value & 0xFF;
        } else {
            files.Store(data, std::to_string(m_registers[reg]));
            files.Store(valid, "1");
        }
    } else if (path == dir + "diag-ad-ctrl1/addr") {
        // The byte comes from the scenario and not from m_registers, so data stored through the
        // control word never shows here.
        files.Store(data, std::to_string(ValueRegister(files, value & 0xFF)));
        files.Store(valid, "1");
    }
}

}  // namespace Corvane
