// A loaded driver record on a simulated chip, with semaphore callbacks that catch a take of
// a held semaphore and an operation that returns while holding one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/smi/SmiBus.h"
#include "sim/smi/SmiChip.h"
#include "sim/smi/SmiSemaphores.h"
#include "switch/driver/SwitchDevice.h"
#include "switch/driver/SwitchLoad.h"

namespace Corvane {

using SmiWrite = std::pair<std::pair<uint8_t, uint8_t>, uint16_t>;

inline SmiWrite W(uint8_t addr, uint8_t reg, uint16_t value)
{
    return {{addr, reg}, value};
}

// A chip without a ready-made personality: its identifier, layout and ports.
inline SmiPersonality ChipWith(uint16_t identifier, bool newLayout, uint16_t portVec,
                               uint8_t base = 0)
{
    SmiPersonality p;
    p.identifier = identifier;
    p.newLayout = newLayout;
    p.base = base;
    p.portVec = portVec;
    p.resetReg = newLayout ? 4 : 10;
    return p;
}

struct SwitchBench {
    explicit SwitchBench(const SmiPersonality& personality)
        : chip(personality), binding(&device, &chip)
    {
        SmiFillConfig(config);
        sems.FillConfig(config);
        config.smiMode = kSmiModeFixed;
        config.smiAddr = personality.newLayout ? 0 : personality.base;
    }

    // Loads with the chip set-up skipped unless asked for, then forgets the load's accesses.
    int Load(uint8_t cpuPort, bool setUp = false)
    {
        config.cpuPort = cpuPort;
        config.skipInit = setUp ? 0 : kSwSkipInit;
        int status = SwDrvLoad(&config, &device);
        chip.ClearLog();
        return status;
    }

    // No semaphore is held and none was misused.
    void ExpectClean(const char* where = "") const
    {
        EXPECT_EQ(0, sems.Held()) << where;
        for (const std::string& v : sems.Violations())
            ADD_FAILURE() << where << ": " << v;
    }

    SmiChip chip;
    SmiSemaphores sems;
    SwitchDevice device{};
    SwitchDriverConfig config{};
    SmiBinding binding;
};

}  // namespace Corvane
