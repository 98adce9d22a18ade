/*
 * Turns a board description into live MII interfaces backed by simulated chips. Text is parsed
 * group by group; each group becomes a table entry, and a chip group also gets a chip, a locked
 * bus in front of it and a list of cables. Starting the fabrics is a separate, later step that
 * reads those maps, sets the chips forwarding and opens the cables. Table requests and fabric
 * traffic meet at one mutex per chip, held in its bus. Teardown runs against the direction of
 * these references.
 */
#include "sim/smi/SmiBoardMii.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sstream>

#include "config/Options.h"
#include "runtime/NumberParse.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

const char kDefaultBoard[] = "[ixp1]\n"
                             "chip = 0x083\n"
                             "[ixp0]\n"
                             "phy = 1\n";

}  // namespace

bool SmiBoardMii::Bus::Read(int phy, int reg, uint16_t* value)
{
    // The fabric was given this same mutex, so a table request cannot interleave with its work on
    // the chip's registers. On failure *value is left as it was.
    std::lock_guard<std::mutex> hold(m_lock);
    uint32_t word = 0;
    if (!m_chip.Read(static_cast<uint8_t>(phy), static_cast<uint8_t>(reg), &word))
        return false;
    *value = static_cast<uint16_t>(word);
    return true;
}

bool SmiBoardMii::Bus::Write(int phy, int reg, uint16_t value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_chip.Write(static_cast<uint8_t>(phy), static_cast<uint8_t>(reg), value);
}

// An unknown number leaves *personality untouched. The low digit of the identifier comes from the
// personality here; InstallText may replace it afterwards.
bool SmiPersonalityOf(unsigned productNumber, SmiPersonality* personality)
{
    switch (productNumber) {
    case 0x048:
        *personality = SmiPersonality::Chip048(1);
        return true;
    case 0x04A:
        *personality = SmiPersonality::Chip04A();
        return true;
    case 0x065:
        *personality = SmiPersonality::Chip065();
        return true;
    case 0x083:
        *personality = SmiPersonality::Chip083();
        return true;
    default:
        return false;
    }
}

SmiBoardMii::~SmiBoardMii()
{
    Uninstall();
}

void SmiBoardMii::Uninstall()
{
    // The order matters: fabrics hold references to a chip and its bus lock, the table holds plain
    // bus pointers, and each bus refers to its chip. Each holder therefore goes before what it
    // points at.
    m_fabrics.clear();
    for (auto& bus : m_buses)
        m_table.RemoveInterface(bus.first.c_str());
    m_buses.clear();
    m_chips.clear();
}

bool SmiBoardMii::StartFabrics(std::string* error, const std::string& stateDir)
{
    bool ok = true;
    for (auto& cables : m_cables) {
        SmiChip* chip = Chip(cables.first);
        Bus* bus = m_buses[cables.first].get();
        // Skipping interfaces that already have a fabric makes a repeated call leave running ones
        // alone, without resetting their ports or PHYs.
        if (!chip || !bus || m_fabrics.count(cables.first))
            continue;
        {
            // The lock is held only while registers are prepared and is released before the fabric
            // is built on it, as std::mutex cannot be taken twice by one thread.
            std::lock_guard<std::mutex> hold(bus->Lock());
            for (uint8_t addr = 0; addr < 32; ++addr) {
                if (!chip->Phy(addr))
                    continue;
                chip->SetPhyReg(addr, 0, 0x3100);
                chip->SetPhyReg(addr, 4, 0x01E1);
            }
            // Out of reset an unmanaged chip forwards: every port Forwarding, each reaching
            // all the others.
            const uint16_t ports = chip->Personality().portVec;
            for (uint8_t port = 0; port < 16; ++port) {
                if (!(ports >> port & 1))
                    continue;
                chip->SetPort(port, 4, static_cast<uint16_t>(chip->Port(port, 4) | 3));
                // A port's own bit is left out, so it does not send back to itself: with ports
                // 0x3FF, port 3 gets 0x3F7.
                chip->SetPort(port, 6, static_cast<uint16_t>(ports & ~(1u << port)));
            }
            if (chip->Personality().phyPolling)
                chip->SetGlobal(4, static_cast<uint16_t>(chip->Global(4) | 0x4000));
        }
        {
            // Nothing is plugged into a port without a cable.
            std::lock_guard<std::mutex> hold(bus->Lock());
            // The cable's port number is compared directly with the PHY address, so both count as
            // the same number here.
            for (uint8_t addr = 0; addr < 32; ++addr)
                if (SmiPhy* phy = chip->Phy(addr); phy && !cables.second.count(addr))
                    phy->partner = false;
        }
        auto fabric = std::make_unique<SmiFabric>(*chip, bus->Lock());
        for (auto& cable : cables.second) {
            // A failure is appended to *error, after "; " if text is already there, and the loop
            // goes on to the next cable.
            if (!fabric->Cable(cable.first, cable.second)) {
                if (error)
                    *error += (error->empty() ? "" : "; ") + cables.first + ": port " +
                              std::to_string(cable.first) + " not cabled: " + cable.second + ": " +
                              strerror(errno);
                ok = false;
            }
        }
        if (!stateDir.empty()) {
            const std::string path = stateDir + "/smi-" + cables.first + ".sock";
            // A socket that cannot be opened makes the result false, but the fabric still starts
            // below.
            if (!fabric->Listen(path)) {
                if (error)
                    *error += (error->empty() ? "" : "; ") + path + ": " + strerror(errno);
                ok = false;
            }
        }
        fabric->Start();
        m_fabrics[cables.first] = std::move(fabric);
    }
    return ok;
}

SmiChip* SmiBoardMii::Chip(const std::string& interface)
{
    auto it = m_chips.find(interface);
    return it == m_chips.end() ? nullptr : it->second.get();
}

bool SmiBoardMii::Install(const char* path, std::string* error)
{
    std::string text = kDefaultBoard;
    std::ifstream file;
    if (path)
        file.open(path);
    // A file that opens replaces the default text as a whole; the two are not merged. One that
    // cannot be opened leaves the defaults in force.
    if (file.is_open()) {
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
    }
    return InstallText(text.c_str(), error);
}

// Groups take effect as they are met. A bad group ends the loop, and those before it stay in the
// table until Uninstall.
bool SmiBoardMii::InstallText(const char* text, std::string* error)
{
    Options options;
    if (!options.Parse(text, false)) {
        if (error)
            *error = options.GetError() ? options.GetError() : "unreadable board file";
        return false;
    }
    Dlist<Group*> groups;
    options.GetGroups(groups);
    for (auto* node = groups.First(); node; node = node->Next()) {
        Group* group = node->Value();
        const std::string name = group->GetName();
        const char* chipText = GetOptionString(group, "chip", nullptr);
        int phy = -1;
        GetOptionInt(group, "phy", &phy, -1);
        int revision = -1;
        GetOptionInt(group, "revision", &revision, -1);
        bool privateOnly = false;
        GetOptionBool(group, "private", &privateOnly, false);
        SmiPersonality personality;
        const char* end = nullptr;
        uint32_t product = chipText ? ScanUnsigned32(chipText, 16, &end) : 0;
        // The number must use up the whole value: text with no digits, or with anything after
        // them, is refused like an unknown product.
        if (chipText && (end == chipText || *end || !SmiPersonalityOf(product, &personality))) {
            if (error)
                *error = name + ": unknown chip " + chipText;
            return false;
        }
        if (chipText && revision > 15) {
            if (error)
                *error = name + ": revision above 15";
            return false;
        }
        // Only the low four bits change: identifier 0x0831 with revision 0 becomes 0x0830. A
        // negative revision counts as not given.
        if (chipText && revision >= 0)
            personality.identifier =
                static_cast<uint16_t>((personality.identifier & ~0xF) | revision);
        if (!chipText && (phy < 0 || phy > 31)) {
            if (error)
                *error = name + ": neither chip nor phy";
            return false;
        }
        // With a chip the group's phy value is ignored and address 0 is entered.
        m_table.AddInterface(name.c_str(), chipText ? 0 : phy);
        m_table.SetFamilies(name.c_str(), privateOnly ? MiiRegisterTable::kPrivateFamily
                                                      : MiiRegisterTable::kStandardFamily);
        if (chipText) {
            auto chip = std::make_unique<SmiChip>(personality);
            auto bus = std::make_unique<Bus>(*chip);
            // The table gets a plain pointer to a heap object, so moving the unique_ptr into the
            // map below does not invalidate it.
            m_table.AttachBus(name.c_str(), bus.get());
            m_chips[name] = std::move(chip);
            m_buses[name] = std::move(bus);
            // Cables are only noted here; interfaces are opened in StartFabrics.
            for (int port = 0; port < 32; ++port) {
                const char* cable =
                    GetOptionString(group, ("cable_" + std::to_string(port)).c_str(), nullptr);
                if (cable && *cable)
                    m_cables[name][static_cast<uint8_t>(port)] = cable;
            }
        } else {
            m_buses[name] = nullptr;  // remembered for Uninstall
        }
    }
    return true;
}

bool InstallSimulatedBoardMii()
{
    static bool installed = false;
    // Only success is remembered, so a call that failed may be tried again later.
    if (installed || !HasSystemRoot())
        return installed;
    const std::string path = SystemPath("/var/sim/mii.opt").c_str();
    struct stat status;
    // Checked here because Install would fall back to the default board when the file is absent.
    if (stat(path.c_str(), &status) != 0)
        return false;
    // Kept for the whole process: the program reaches its MII interfaces to the end.
    SmiBoardMii* board = new SmiBoardMii(SimulatedMii());
    std::string error;
    if (!board->Install(path.c_str(), &error)) {
        fprintf(stderr, "simulated board: %s: %s\n", path.c_str(), error.c_str());
        // The destructor also takes out groups installed before the bad one.
        delete board;
        return false;
    }
    // A port whose interface the board's namespace lacks stays without a cable.
    if (!board->StartFabrics(&error, SystemPath("/var/sim").c_str()))
        fprintf(stderr, "simulated board: %s\n", error.c_str());
    installed = true;
    return true;
}

}  // namespace Corvane
