// A simulated board for the lock tests: a system root with the two lock EEPROMs (blank),
// the EEPROM status file, the hidden-file directories and, when asked, the lock key; the
// EEPROM opener installed; a fake tick and a timer manager for the dialogue's windows.
#pragma once

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "crypto/lock/RmtLockInt.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/TempDir.h"
#include "sim/eeprom/SimEeprom.h"

namespace Corvane {

// 64 hex digits of a test key.
constexpr char kTestLockKey[] =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

class LockTimers : public Timer::Manager {
public:
    LockTimers() : Manager("lock", 2) {}
    bool Reschedule() override { return true; }
};

class LockBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", root.Path().c_str(), 1);
        for (const char* dir : {"/dev", "/proc", "/proc/board_info", "/proc/board_info/eeprom1",
                                "/etc", "/etc/corvane", "/lib", "/lib/modules", "/bin"})
            mkdir((root.Path() + dir).c_str(), 0755);
        WriteFile("/dev/eeprom1", std::string(32, '\xFF'));
        WriteFile("/dev/spi_eeprom", std::string(32, '\0'));
        WriteFile("/proc/board_info/eeprom1/status", "unlocked\n");
        InstallSimulatedEeproms();
    }
    void TearDown() override
    {
        RmtLockInt::DestroyInstance();
        UninstallSimulatedEeproms();
        unsetenv("SORVIK_SYSROOT");
    }
    void WriteFile(const std::string& board_path, const std::string& bytes)
    {
        std::ofstream out(root.Path() + board_path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string ReadFile(const std::string& board_path)
    {
        std::ifstream in(root.Path() + board_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void InstallKey() { WriteFile("/etc/corvane/remote_lock_key", std::string(kTestLockKey) + "\n"); }

    TempDir root;
    FakeTick tick{1000};
    LockTimers timers;
};

}  // namespace Corvane
