// Fuzzes the "qos" console command's words against a satellite column with a default and two
// per-virtual-remote distributors: any line (a virtual remote id or none, then the words a
// distributor takes) runs without reading outside its words or the distributors (ASan) and
// leaves the distributors mapped as they were.
#include <cstdint>
#include <cstring>
#include <string>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "control/SATSorvikStackMgr.h"
#include "control/SatelliteColumn.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "net/ConfigReaders.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

class NullSession : public Console::Session {
public:
    NullSession() : Session(nullptr) {}
    ~NullSession() override { ClearValues(); }
    int write(const char*, int len) override { return len; }
};

class NoTimers : public Timer::Manager {
public:
    NoTimers() : Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

struct Rig {
    Rig() : column(&vlans, "sat0", true, true)
    {
        column.SetManager(&timers);
        Options options;
        options.Parse("[UPSTREAM_VR_A]\nvirtual_remote_id = 3\n"
                      "[UPSTREAM_VR_B]\nvirtual_remote_id = 200\n"
                      "[SERVICE_LEVEL_1]\nvirtual_remote_id = 3\nservice_level_id = 1\n",
                      true);
        column.ReloadQoS(&options);
        session.SetUserLevel(Console::kLevelAdmin);
    }
    NoTimers timers;
    Config::VLANInterface vlans;
    Column::Satellite column;
    NullSession session;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = [] {
        SilenceLogs();
        return new Rig;
    }();
    std::string line(reinterpret_cast<const char*>(data), size > 512 ? 512 : size);
    for (char& ch : line)
        if (ch == '\0' || ch == '\n' || ch == '\r')
            ch = ' ';
    char* argv[Console::kMaxArgs + 1] = {};
    int argc = Console::SplitLine(&line[0], argv, Console::kMaxArgs);
    // SplitLine leaves argv[0] empty: the command word goes there.
    char word[] = "qos";
    argv[0] = word;
    SATSorvikStackMgr::QosCommand(&rig->column, &rig->session, argc, argv);
    Check(rig->column.FindDistributor(0) == &rig->column.m_distributor);
    Check(rig->column.FindDistributor(3) != nullptr);
    Check(rig->column.FindDistributor(200) != nullptr);
    return 0;
}
