/*
 * Plays the demodulator by rewriting its value files around the program's own accesses. A search
 * start makes AfterWrite check the reset line, the carrier and the programmed rate, then call Lock
 * or Clear; a stop or a reset goes straight to Clear. BeforeRead stores the chip id and notices a
 * carrier that has gone. m_locked mirrors the lock fields and is what other models see through
 * IsLocked, so both change only in Lock and Clear. The clock and rate registers must be written
 * before the search start, since they are evaluated at that moment.
 */
#include "sim/chips/Stv0900Model.h"

#include <cstdlib>
#include <sys/stat.h>

#include "config/Options.h"
#include "hw/ProcEntry.h"
#include "rx/stv0900/Stv0900Ctrl.h"
#include "rx/stv0900/Stv0900Names.h"

namespace Corvane {
namespace {

const char* const kLockFields[] = {
    "FSTV0900_P1_LOCK_DEFINITIF", "FSTV0900_P1_PKTDELIN_LOCK",    "FSTV0900_P1_TSFIFO_LINEOK",
    "FSTV0900_P1_CAR_LOCK",       "FSTV0900_P1_TIMING_IS_LOCKED",
};

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

uint32_t Number(const std::string& text)
{
    uint32_t value = 0;
    ParseValueText(text.c_str(), &value);
    return value;
}

// The raw noise value the chip reports for a C/N (0.1 dB): the largest one whose C/N reaches it.
uint32_t RawForCn(int32_t cn, bool revision3)
{
    // Searching downwards makes the first hit the largest raw value. A C/N that no raw value
    // reaches ends at 430, the bottom of the range.
    for (uint32_t raw = 13348; raw >= 430; --raw) {
        int32_t value = 0;
        uint32_t lower = 0;
        if (Stv0900Ctrl::NoiseToCn(raw, revision3, &value, &lower) && value >= cn)
            return raw;
    }
    return 430;
}

}  // namespace

// The board-control files the chip model follows.
class Stv0900Model::ResetLine : public ChipModel {
public:
    // A model reports a single directory and the reset line lies outside the chip's, hence this
    // companion. The chip deletes it in its destructor, so the back pointer stays valid.
    explicit ResetLine(Stv0900Model* chip) : m_chip(chip) {}
    const char* Directory() const override { return kBoardCtrl; }
    void AfterWrite(SimulatedValueFiles& files, const std::string& path,
                    const std::string& text) override
    {
        if (path == std::string(kBoardCtrl) + "common-control/stv-resetb")
            m_chip->OnResetWrite(files, text);
    }
    void BeforeRead(SimulatedValueFiles& files, const std::string& path) override
    {
        // Copied at read time, so it follows the first line whoever stored that one.
        if (path == std::string(kBoardCtrl) + "common-control/stv1-resetb")
            files.Store(path, files.Load(std::string(kBoardCtrl) + "common-control/stv-resetb"));
    }

private:
    Stv0900Model* m_chip;
};

Stv0900Model::Stv0900Model(std::string directory)
    : m_directory(std::move(directory)), m_reset_line(new ResetLine(this))
{}

Stv0900Model::~Stv0900Model()
{
    // Nothing here unregisters the two models, so RemoveFrom has to come first while the files are
    // still in use.
    delete m_reset_line;
}

void Stv0900Model::AddTo(SimulatedValueFiles& files)
{
    files.AddModel(this);
    files.AddModel(m_reset_line);
}

void Stv0900Model::RemoveFrom(SimulatedValueFiles& files)
{
    files.RemoveModel(m_reset_line);
    files.RemoveModel(this);
}

std::string Stv0900Model::ScenarioText(const Scenario& s)
{
    return "[RX]\ncarrier = " + std::to_string(s.carrier) +
           "\nsymrate = " + std::to_string(s.symrate) + "\noffset = " + std::to_string(s.offset) +
           "\ncn = " + std::to_string(s.cn) + "\nmodcod = " + std::to_string(s.modcod) +
           "\npilots = " + std::to_string(s.pilots) +
           "\nshort_frames = " + std::to_string(s.short_frames) +
           "\nchip_id = " + std::to_string(s.chip_id) + "\nncr = " + std::to_string(s.ncr) + "\n";
}

Stv0900Model::Scenario Stv0900Model::LoadScenario(const SimulatedValueFiles& files)
{
    Scenario s;
    Options options;
    std::string text = files.Load(kScenarioFile);
    // Without a usable scenario the defaults apply: the carrier is off and no search can lock.
    if (text.empty() || !options.Parse(text.c_str(), true))
        return s;
    Group* rx = options.GetGroup("RX");
    int value = 0;
    // The defaults passed here equal the initialisers of Scenario. Keep them in step, so that a
    // missing key and a missing file describe the same board.
    GetOptionBool(rx, "carrier", &s.carrier, false);
    GetOptionInt(rx, "symrate", &value, 0);
    s.symrate = static_cast<uint32_t>(value);
    GetOptionInt(rx, "offset", &s.offset, 0);
    GetOptionInt(rx, "cn", &s.cn, 100);
    GetOptionInt(rx, "modcod", &value, 0);
    s.modcod = static_cast<uint32_t>(value);
    GetOptionBool(rx, "pilots", &s.pilots, false);
    GetOptionBool(rx, "short_frames", &s.short_frames, false);
    GetOptionInt(rx, "chip_id", &value, 0x30);
    s.chip_id = static_cast<uint32_t>(value);
    GetOptionBool(rx, "ncr", &s.ncr, true);
    return s;
}

uint32_t Stv0900Model::ReadField(SimulatedValueFiles& files, const char* name) const
{
    // Register names (RSTV0900_) go through the same lookup as field names (FSTV0900_).
    return Number(files.Load(m_directory + StvEntryName(StvIndexOf(name))));
}

void Stv0900Model::StoreField(SimulatedValueFiles& files, const char* name, uint32_t value) const
{
    files.Store(m_directory + StvEntryName(StvIndexOf(name)), std::to_string(value));
}

uint32_t Stv0900Model::MasterClock(SimulatedValueFiles& files) const
{
    // With SELX1RATIO 1 and M_DIV 19 the clock is 27 MHz * 20 / 4 = 135 MHz. The product needs 64
    // bits, as it passes 32 bits from M_DIV 159 on. M_DIV 0 still gives at least 4.5 MHz, a usable
    // divisor for Lock.
    uint64_t k = ReadField(files, "FSTV0900_SELX1RATIO") == 1 ? 4 : 6;
    return static_cast<uint32_t>(27000000ull * (ReadField(files, "FSTV0900_M_DIV") + 1) / k);
}

void Stv0900Model::Lock(SimulatedValueFiles& files, const Scenario& s)
{
    uint64_t m = MasterClock(files);
    for (const char* field : kLockFields)
        StoreField(files, field, 1);
    StoreField(files, "FSTV0900_P1_HEADER_MODE", 2);
    // The symbol rate as a fraction of the master clock, scaled by 2^32 and split into four bytes.
    // 27 Msymbols/s at 135 MHz is one fifth, 0x33333333, so each byte reads 0x33.
    uint32_t sfr = static_cast<uint32_t>((uint64_t{s.symrate} << 32) / m);
    StoreField(files, "FSTV0900_P1_SYMB_FREQ3", sfr >> 24);
    StoreField(files, "FSTV0900_P1_SYMB_FREQ2", (sfr >> 16) & 0xFF);
    StoreField(files, "FSTV0900_P1_SYMB_FREQ1", (sfr >> 8) & 0xFF);
    StoreField(files, "FSTV0900_P1_SYMB_FREQ0", sfr & 0xFF);
    // The offset as a signed fraction of the clock, scaled by 2^24 and cut to 24-bit two's
    // complement. -1350000 Hz at 135 MHz gives -167772, stored as 0xFD, 0x70, 0xA4. The clock is
    // cast to a signed type because an unsigned division would spoil negative offsets.
    uint32_t car =
        static_cast<uint32_t>((int64_t{s.offset} * (int64_t{1} << 24)) / static_cast<int64_t>(m)) &
        0xFFFFFF;
    StoreField(files, "FSTV0900_P1_CAR_FREQ2", car >> 16);
    StoreField(files, "FSTV0900_P1_CAR_FREQ1", (car >> 8) & 0xFF);
    StoreField(files, "FSTV0900_P1_CAR_FREQ0", car & 0xFF);
    // A chip_id of 0x30 or more selects the revision 3 noise conversion.
    uint32_t raw = RawForCn(s.cn, s.chip_id > 0x2F);
    StoreField(files, "FSTV0900_P1_NOSPLHT_NORMED1", raw >> 8);
    StoreField(files, "FSTV0900_P1_NOSPLHT_NORMED0", raw & 0xFF);
    StoreField(files, "FSTV0900_P1_DEMOD_MODCOD", s.modcod);
    StoreField(files, "FSTV0900_P1_DEMOD_TYPE", (s.short_frames ? 2u : 0u) | (s.pilots ? 1u : 0u));
    m_locked = true;
}

void Stv0900Model::Clear(SimulatedValueFiles& files)
{
    // The frequency, noise and MODCOD fields are not touched; they keep the values of the last
    // lock.
    for (const char* field : kLockFields)
        StoreField(files, field, 0);
    StoreField(files, "FSTV0900_P1_HEADER_MODE", 0);
    m_locked = false;
}

void Stv0900Model::OnResetWrite(SimulatedValueFiles& files, const std::string& text)
{
    // Releasing the reset does not restore a lock; that takes a new search start.
    if (Number(text) == 0)
        Clear(files);
}

void Stv0900Model::AfterWrite(SimulatedValueFiles& files, const std::string& path,
                              const std::string& text)
{
    if (!EndsWith(path, "/RSTV0900_P1_DMDISTATE"))
        return;
    uint32_t state = Number(text);
    if (state == 0x5C) {
        Clear(files);
        return;
    }
    // Any other state value leaves the present lock as it is.
    if (state != 0x15 && state != 0x18 && state != 0x5F)
        return;
    Scenario s = Load(files);
    // Read from the file rather than remembered, so a level stored before the model was added
    // counts too.
    bool running = Number(files.Load(std::string(kBoardCtrl) + "common-control/stv-resetb")) == 1;
    uint32_t m = MasterClock(files);
    uint32_t word =
        ReadField(files, "RSTV0900_P1_SFRINIT1") * 256 + ReadField(files, "RSTV0900_P1_SFRINIT0");
    // The 16-bit SFRINIT word is a fraction of the clock scaled by 2^16. At 135 MHz the word 13107
    // means about 26999588 symbols/s, well inside the 270000 allowed around 27000000.
    double rate = static_cast<double>(word) * m / 65536;
    // A symrate of 0 is refused first; otherwise a word of 0 would match it exactly.
    bool rate_ok = s.symrate && std::abs(rate - s.symrate) <= s.symrate / 100.0;
    if (running && s.carrier && rate_ok)
        Lock(files, s);
    else
        Clear(files);
}

void Stv0900Model::BeforeRead(SimulatedValueFiles& files, const std::string& path)
{
    if (EndsWith(path, "/RSTV0900_MID")) {
        files.Store(path, std::to_string(Load(files).chip_id));
        return;
    }
    // A lost carrier takes effect at the next read, before the program gets the value. Its return
    // does not relock by itself.
    if (m_locked && !Load(files).carrier)
        Clear(files);
}

bool Stv0900Model::LayOut(SimulatedValueFiles& files, const std::string& host_root,
                          const std::string& directory)
{
    for (const std::string& dir : {directory, std::string(kBoardCtrl)}) {
        std::string host = host_root;
        // Creates each parent in turn: "/proc/st/stv0900/" gives /proc, /proc/st and
        // /proc/st/stv0900. A directory is made only where a slash ends its name, so the path must
        // end in one. The results are ignored, as the directories may already exist.
        for (size_t at = 1; at < dir.size(); ++at)
            if (dir[at] == '/')
                mkdir((host + dir.substr(0, at)).c_str(), 0755);
    }
    mkdir((host_root + kBoardCtrl + "common-control").c_str(), 0755);
    for (const char* group : {"sys", "fsk", "dis", "dmd", "dvbs1", "dvbs2", "ts", "tst"})
        mkdir((host_root + directory + group).c_str(), 0755);
    // Files not stored read 0, as the laid-out board's do.
    bool ok = files.Store(directory + StvEntryName(StvIndexOf("FSTV0900_SELX1RATIO")), "1");
    // The &= still attempts every store after one has failed.
    ok &= files.Store(std::string(kBoardCtrl) + StvEntryName(kStvResetLine1), "0");
    ok &= files.Store(std::string(kBoardCtrl) + StvEntryName(kStvResetLine2), "0");
    return ok;
}

}  // namespace Corvane
