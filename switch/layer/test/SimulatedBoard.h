// The simulated board's MII interfaces for the switch layer's tests: a system root in force
// (so the MII seam answers from the simulated table) and the interfaces of a board file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/MiiRegisterTable.h"
#include "sim/smi/SmiBoardMii.h"
#include "switch/layer/SwitchChip.h"
#include "switch/layer/SwitchMii.h"

namespace Corvane {

class SimulatedBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", "/nonexistent-t34-board", 1);
        SimulatedMii().Clear();
        board = std::make_unique<SmiBoardMii>(SimulatedMii());
    }
    void TearDown() override
    {
        // Nothing of one test may reach the next: socket, handle and semaphores are
        // process-wide.
        EXPECT_FALSE(SwMiiIsOpen());
        EXPECT_EQ(0, Marvell::SwitchChip::References());
        EXPECT_EQ(0, SwSemLive());
        SwMiiClose();
        board.reset();
        SimulatedMii().Clear();
        SwStoreChipType(kSwChip083);
        unsetenv("SORVIK_SYSROOT");
    }
    // Installs the board text (empty: the default board).
    void Install(const char* text = nullptr)
    {
        std::string error;
        bool ok = text ? board->InstallText(text, &error) : board->Install(nullptr, &error);
        ASSERT_TRUE(ok) << error;
    }
    SmiChip& Chip(const char* interface = "ixp1") { return *board->Chip(interface); }

    std::unique_ptr<SmiBoardMii> board;
};

}  // namespace Corvane
