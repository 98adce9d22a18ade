// The fixture of the tests that run a satellite-side or recovery stack manager: the control
// tests' board, a fake event-loop clock and tick, the board's var/run as working directory
// and the simulated FPGA as the character devices (its receive and transmit nodes named in
// the options).
#pragma once

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "config/GlobalParams.h"
#include "control/test/ControlFixture.h"
#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"
#include "runtime/test/FakeTick.h"
#include "sim/fpga/SimulatedFpgaBoard.h"

namespace Corvane {
namespace testing_support {

inline timeval StackTestClock()
{
    return {5000, 0};
}

class SimulatedStackTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        m_old_clock = SetEventLoopClock(StackTestClock);
        ASSERT_NE(nullptr, getcwd(m_cwd, sizeof m_cwd));
        ASSERT_EQ(0, chdir(BoardPath("var/run").c_str()));
        ASSERT_TRUE(InstallSimulatedFpgaBoard());
        m_options.SetValue("TX", "device_name", "tx");
        m_options.SetValue("RX1", "device_name", "rx1");
    }
    void TearDown() override
    {
        ResetSimulatedFpgaBoard();
        ASSERT_EQ(0, chdir(m_cwd));
        GetGlobalParams().ResetAll();
        SetEventLoopClock(m_old_clock);
        MainEventLoop()->m_stop = 0;
        ControlTest::TearDown();
    }

    FakeTick m_tick{1000};
    TimeKeeper m_keeper;
    Options m_options;
    EventLoopClockFn m_old_clock = nullptr;
    char m_cwd[PATH_MAX];
};

}  // namespace testing_support
}  // namespace Corvane
