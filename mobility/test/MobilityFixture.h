// The fixture of the mobility suites: a simulated board root (model 103 unless a test
// chooses), a fake tick, a timer manager fired by hand, the process-wide mobility objects
// and registries back to their start, and a console session of a chosen level.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config/BoardIdentity.h"
#include "config/ExtrasOptions.h"
#include "config/InitReload.h"
#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "hw/MdmCtrl.h"
#include "hw/RxOnlyMode.h"
#include "hw/TxDisableOwners.h"
#include "mobility/AntennaClientManager.h"
#include "mobility/BeamSelector.h"
#include "mobility/GPS.h"
#include "mobility/GPSDeviceManual.h"
#include "mobility/GPSdeviceNMEA.h"
#include "mobility/MapClient.h"
#include "mobility/MapHandler.h"
#include "mobility/MobilityHooks.h"
#include "mobility/MobilityManager.h"
#include "mobility/core/BeamMap.h"
#include "oob/RemoteAcquisitionState.h"
#include "runtime/EventReport.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TempDir.h"
#include "runtime/test/TestFiles.h"

namespace Corvane {

// The local time zone set to UTC while the object lives, so that the clients' local-time
// conversions of reply dates give known seconds.
class UtcZone {
public:
    UtcZone()
    {
        const char* zone = getenv("TZ");
        m_had = zone != nullptr;
        if (zone)
            m_zone = zone;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone()
    {
        if (m_had)
            setenv("TZ", m_zone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_zone;
};

// A top-level manager whose due timers the test fires with Fire.
class HandManager : public Timer::Manager {
public:
    HandManager() : Manager("stack", 0) {}
    bool Reschedule() override { return true; }
};

// Counts the calls of a GPS listener and what it read.
struct GpsListener : CallbackBuffer {
    void Invoke() override
    {
        seen.push_back({GetGPS().GetLatitude(), GetGPS().GetLongitude(), GetGPS().IsValid()});
    }
    struct Seen {
        int lat, lng;
        bool valid;
        bool operator==(const Seen& o) const
        {
            return lat == o.lat && lng == o.lng && valid == o.valid;
        }
    };
    std::vector<Seen> seen;
};

class MobilityTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root.Path().empty());
        setenv("SORVIK_SYSROOT", root.Path().c_str(), 1);
        MakeDirs("/var/run/corvane/");
        MakeDirs("/var/log/");
        Model(103);
        RegisterMobilityHooks();
        ResetAll();
        previous_sink = SetReportEventSink(RecordEvent);
        Events().clear();
        session.SetUserLevel(Console::kLevelAdmin);
    }
    void TearDown() override
    {
        SetReportEventSink(previous_sink);
        ResetAll();
        if (MdmCtrl* control = MdmCtrl::Instance())
            control->Release();
        Console::ResetCommandTree();
        unsetenv("SORVIK_SYSROOT");
    }
    static void ResetAll()
    {
        GetBeamSelector().ResetForTest();
        Mobility::GetAntennaClientManager().ResetForTest();
        GetGPSdeviceNMEA().ResetForTest();
        GetGPSDeviceManual().ResetForTest();
        GetGPS().ResetForTest();
        GetMapClient().ResetForTest();
        GetMapHandler().ResetForTest();
        Mobility::GetManager().Deactivate();
        Mobility::GetManager().Timer::Group::SetManager(nullptr);
        ResetTxDisableOwners();
        RxOnlyMode::Instance().ResetForTest();
        SetRemoteAcquisitionState(kAcquisitionNone);
        ExtrasOptions().Clear();
    }

    void MakeDirs(const std::string& path)
    {
        for (size_t at = 1; at < path.size(); ++at)
            if (path[at] == '/')
                mkdir((root.Path() + path.substr(0, at)).c_str(), 0755);
    }
    void WriteFile(const std::string& path, const std::string& text)
    {
        MakeDirs(path);
        root.Write(path.substr(1), text);
    }
    void Model(int model)
    {
        MakeDirs("/proc/board_info/");
        WriteFile("/proc/board_info/assembly_part_number", "ASSY-0039-01");
        WriteFile("/proc/board_info/board_revision", "3");
        WriteFile("/proc/board_info/cpu_type", "ixp425");
        WriteFile("/proc/board_info/model_number", std::to_string(model));
        WriteFile("/proc/board_info/serial_number", "41234");
        WriteFile("/proc/board_info/sub_functional_id", "1");  // read on model 146
        ASSERT_TRUE(LoadBoardIdentity());
    }
    Options* MakeOptions(const std::string& text)
    {
        options.emplace_back(new Options());
        EXPECT_TRUE(options.back()->Parse(text.c_str(), true)) << text;
        return options.back().get();
    }
    // The modem control as a remote, so that the GPS commands register.
    void RemoteModem(const char* type = "Remote")
    {
        if (!MdmCtrl::Instance())
            MdmCtrl::Acquire();
        MdmCtrl::Instance()->SetModemType(type);
    }
    // The registry as the stack manager runs it: InitAll with the stack manager, then a
    // reload with the options.
    void InitAndReload(const std::string& text)
    {
        ASSERT_TRUE(InitReload::InitAll(&stack));
        ASSERT_TRUE(InitReload::ReloadAll(MakeOptions(text), false));
    }
    // Moves the fake time on and fires what is due in the stack manager's tree.
    void Advance(uint32_t ms)
    {
        tick.Advance(ms);
        stack.FireExpired();
    }
    // A console line through the command tree at the session's level.
    std::string Run(const std::string& line)
    {
        session.Take();
        std::string text = line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
        return session.Take();
    }

    static std::vector<std::string>& Events()
    {
        static std::vector<std::string> events;
        return events;
    }
    static void RecordEvent(int level, int code, const char* fmt, va_list args)
    {
        char text[kConsoleEventTextSize];
        FormatEventText(text, sizeof text, fmt, args);
        Events().push_back(std::to_string(level) + "/" + std::to_string(code) + ":" + text);
    }

    LogCapture quiet;  // the components' log lines, out of the test's output
    TempDir root;
    FakeTick tick{100000};
    HandManager stack;
    Console::MemorySession session;
    std::vector<std::unique_ptr<Options>> options;
    ReportEventSink previous_sink = nullptr;
};

// The beams of a position in the current map as "beam:gain,quality ...", "-" when a maplet
// must come first, "no map" without one.
inline std::string CurrentMapBeams(int lat, int lng)
{
    BeamMap* map = MapHandler::s_CurrentMap;
    if (!map)
        return "no map";
    map->latitude = lat;
    map->longitude = lng;
    if (!map->Locate())
        return "-";
    std::string out;
    for (int i = 0; i < map->entry_count; ++i)
        out += (i ? " " : "") + std::to_string(map->entries[i].beam) + ":" +
               std::to_string(map->entries[i].gain) + "," + std::to_string(map->entries[i].quality);
    return out;
}

}  // namespace Corvane
