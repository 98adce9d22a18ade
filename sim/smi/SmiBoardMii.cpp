#include "sim/smi/SmiBoardMii.h"

#include <fstream>
#include <sstream>

#include "config/Options.h"
#include "runtime/NumberParse.h"

namespace Corvane {

namespace {

const char kDefaultBoard[] = "[ixp1]\n"
                             "chip = 0x083\n"
                             "[ixp0]\n"
                             "phy = 1\n";

}  // namespace

bool SmiBoardMii::Bus::Read(int phy, int reg, uint16_t* value)
{
    uint32_t word = 0;
    if (!m_chip.Read(static_cast<uint8_t>(phy), static_cast<uint8_t>(reg), &word))
        return false;
    *value = static_cast<uint16_t>(word);
    return true;
}

bool SmiBoardMii::Bus::Write(int phy, int reg, uint16_t value)
{
    return m_chip.Write(static_cast<uint8_t>(phy), static_cast<uint8_t>(reg), value);
}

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
    for (auto& bus : m_buses)
        m_table.RemoveInterface(bus.first.c_str());
    m_buses.clear();
    m_chips.clear();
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
    if (file.is_open()) {
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
    }
    return InstallText(text.c_str(), error);
}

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
        bool privateOnly = false;
        GetOptionBool(group, "private", &privateOnly, false);
        SmiPersonality personality;
        const char* end = nullptr;
        uint32_t product = chipText ? ScanUnsigned32(chipText, 16, &end) : 0;
        if (chipText && (end == chipText || *end || !SmiPersonalityOf(product, &personality))) {
            if (error)
                *error = name + ": unknown chip " + chipText;
            return false;
        }
        if (!chipText && (phy < 0 || phy > 31)) {
            if (error)
                *error = name + ": neither chip nor phy";
            return false;
        }
        m_table.AddInterface(name.c_str(), chipText ? 0 : phy);
        m_table.SetFamilies(name.c_str(), privateOnly ? MiiRegisterTable::kPrivateFamily
                                                      : MiiRegisterTable::kStandardFamily);
        if (chipText) {
            auto chip = std::make_unique<SmiChip>(personality);
            auto bus = std::make_unique<Bus>(*chip);
            m_table.AttachBus(name.c_str(), bus.get());
            m_chips[name] = std::move(chip);
            m_buses[name] = std::move(bus);
        } else {
            m_buses[name] = nullptr;  // remembered for Uninstall
        }
    }
    return true;
}

}  // namespace Corvane
