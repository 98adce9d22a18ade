#include "control/SorvikStackMgr.h"

#include <vector>

#include "config/BoardInfo.h"
#include "config/GlobalParams.h"
#include "config/InitReload.h"
#include "console/Command.h"
#include "console/PeriodicCommand.h"
#include "console/Session.h"
#include "control/ControlServices.h"
#include "control/CpuPerf.h"
#include "control/ErrorState.h"
#include "control/Heartbeat.h"
#include "control/Restart.h"
#include "control/RootTimer.h"
#include "control/TimeOfDay.h"
#include "mgmt/ReportConsole.h"
#include "mgmt/report/NmsReport.h"
#include "mgmt/TlsCommon.h"
#include "runtime/FileUtil.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char SorvikStackMgr::kOptionsFile[] = "/etc/corvane/sorvik/sorvik.opt";

namespace {

const char kBspVersionPattern[] = "/pkg/*bsp/version";

SorvikStackMgr* s_current = nullptr;

int EnterErrorStateCommand(void*, Console::Session* session, int, char**)
{
    session->Printf("Entering Error state\n");
    EnterErrorStateByCommand("Enter Error State by console command");
    return 0;
}

}  // namespace

SorvikStackMgr::SorvikStackMgr(TimeKeeper* keeper)
    : Manager("root", 0), m_mnc("mnc", 0), m_time_of_day(nullptr),
      m_heartbeat(new HeartbeatTimer()), m_root_timer(new RootTimer(this, keeper))
{
    m_mnc.SetManager(this);
    m_heartbeat->SetManager(&m_mnc);
    GetCpuPerf().SetManager(&m_mnc);
    m_time_of_day = new TimeOfDay(m_heartbeat, this);
}

SorvikStackMgr::~SorvikStackMgr()
{
    Shutdown();
}

bool SorvikStackMgr::Reschedule()
{
    return ScheduleRootTimer();
}

bool SorvikStackMgr::ScheduleRootTimer()
{
    if (!m_root_timer)
        return false;
    return m_root_timer->Reschedule(NextTimeout());
}

bool SorvikStackMgr::IsRootTimerArmed() const
{
    return m_root_timer && m_root_timer->IsActive();
}

bool SorvikStackMgr::Init(Options* options)
{
    GetGlobalParams().ResetAll();
    GetGlobalParams().Load(options);
    m_running.Assign(*options);

    RegisterCommands();

    if (!ReadBspVersion())
        return false;

    m_board_info = GetBoardInfo();
    m_board_info->upstream_type = static_cast<uint32_t>(GetUpstreamType());
    if (m_board_info->single_port_expansion)
        PrintLevel(0, "\tOne-port LAN expansion\n");

    if (!PrepareFpgas())
        return false;
    GetCpuPerf().Start();
    InitReload::InitAll(this);
    m_lan_on_ixp1 = UsesIxp1ForLan();
    return Services().InitStackCredentials(this);
}

void SorvikStackMgr::RegisterCommands()
{
    using namespace Console;
    AddCommand(kMaskAdmin, PasswdCommand, static_cast<PasswordContext*>(this), "passwd",
               "Change password", false);
    AddCommand(kMaskAdmin, PcmdCommand, static_cast<Timer::Manager*>(this), "pcmd",
               "Periodic Console Command", false);
    AddCommand(kMaskAdmin, EnterErrorStateCommand, this, "ENTER_ERROR_STATE", "enter Error state",
               true);

    m_options_control.m_owner = this;
    m_options_control.m_options = &m_running;
    m_options_control.m_flash = CallbackRef<OptionsCommandCallback>::Adopt(
        new MemberCallback2<SorvikStackMgr, OptionsCommandControlObj*, Session*>(
            this, &SorvikStackMgr::FlashOptions));
    m_options_control.m_reload = CallbackRef<OptionsCommandCallback>::Adopt(
        new MemberCallback2<SorvikStackMgr, OptionsCommandControlObj*, Session*>(
            this, &SorvikStackMgr::ReloadOptions));
    AddCommand(kOptionsCommandMask, OptionsConsoleCommand, &m_options_control, "options",
               kOptionsCommandHelp, false);
    AddCommand(kMaskAnyLevel, CpuPerf::Command, &GetCpuPerf(), "cpu",
               "Show CPU utilization percentage", false);
    AddCommand(kMaskAdmin, ServiceCommand, this, "service", "Service start/stop command", false);
    RegisterNmsReportCommand();
    AddCommand(kMaskAnyLevel, TlsConsoleCommand, nullptr, "tls", "tls control", false);
}

bool SorvikStackMgr::ReadBspVersion()
{
    std::vector<string> paths;
    GlobFiles(SystemPath(kBspVersionPattern).c_str(), paths);
    if (paths.empty()) {
        Print("Failed to locate bsp version file");
        return false;
    }
    string error;
    if (!ReadFileToString(paths.front(), m_bsp_version, error)) {
        Print("Failed to load bsp version:\n\t%s\n", error.Text());
        return false;
    }
    return true;
}

bool SorvikStackMgr::InitRecovery(Options*, bool, SorvikNmsTlsStreamServer*)
{
    return true;
}

void SorvikStackMgr::Shutdown()
{
    // The process's CPU monitor outlives this manager: it leaves the management group here.
    CpuPerf& monitor = GetCpuPerf();
    if (monitor.GetManager() == &m_mnc) {
        monitor.Deactivate();
        monitor.SetManager(nullptr);
    }
    delete m_root_timer;
    m_root_timer = nullptr;
    // The time-of-day state refreshes the heartbeat on a clock step: it goes with it.
    delete m_time_of_day;
    m_time_of_day = nullptr;
    delete m_heartbeat;
    m_heartbeat = nullptr;
}

bool SorvikStackMgr::ChangeStack(Options* options, Options* file_options)
{
    GetGlobalParams().ResetAll();
    GetGlobalParams().Load(options);
    if (options != &m_running)
        m_running.Assign(*options);
    if (file_options != &m_file_options)
        m_file_options.Assign(*file_options);
    if (!Reload(options)) {
        Print("SorvikStackMgr::ChangeStack: this->Reload(options) FAILED!\n");
        return false;
    }
    if (!SetupRoutes()) {
        Print("SorvikStackMgr::ChangeStack: this->SetupRoutes() FAILED!\n");
        return false;
    }
    return true;
}

bool SorvikStackMgr::RegisterMncCallbacks(SorvikNmsTlsStreamServer* server)
{
    return Services().RegisterMncCallbacks(server, this);
}

SorvikNmsTlsStreamServer* SorvikStackMgr::GetMncServer()
{
    return m_mnc_server;
}

void SorvikStackMgr::SetMncServer(SorvikNmsTlsStreamServer* server)
{
    m_mnc_server = server;
}

bool SorvikStackMgr::InitTransec(string&)
{
    return true;
}

bool SorvikStackMgr::PrepareScdUpstream()
{
    return true;
}

int SorvikStackMgr::GetUpstreamType()
{
    return -1;
}

int SorvikStackMgr::GetSatelliteStatus()
{
    return 0;
}

bool SorvikStackMgr::Reload(Options* options)
{
    if (m_heartbeat) {
        m_heartbeat->Enable();
        m_heartbeat->Reload(nullptr);
    }
    if (!GetNmsReport().Reload(options))
        PrintLevel(0, "SorvikStackMgr::Reload: Failed to init nms report object\n");
    TlsCommon::LoadParams(options);
    InitReload::ReloadAll(options, false);
    if (m_time_of_day)
        m_time_of_day->Reload(options);
    return true;
}

bool SorvikStackMgr::SetupRoutes()
{
    return true;
}

bool SorvikStackMgr::PrepareFpgas()
{
    return true;
}

void SorvikStackMgr::Start() {}

Options* SorvikStackMgr::GetOptions(SorvikStackMgr* manager, bool flag)
{
    if (!manager)
        return nullptr;
    return flag ? &manager->m_file_options : &manager->m_running;
}

bool SorvikStackMgr::SaveOptions(SorvikStackMgr* manager)
{
    if (!manager)
        return false;
    return manager->m_running.Write(SystemPath(kOptionsFile).c_str());
}

bool SorvikStackMgr::RestartWithBeam()
{
    FileOptions file_options;
    Options merged;
    if (!LoadRestartOptions(&file_options, &merged))
        return false;
    if (!ChangeStack(&merged, &file_options)) {
        Print("failed to reload stack config!!\n");
        return false;
    }
    return true;
}

void SorvikStackMgr::SetTransecCtrls(TransecCtrl* tx, TransecCtrl* rx1, TransecCtrl* rx2)
{
    m_transec_tx = tx;
    m_transec_rx1 = rx1;
    m_transec_rx2 = rx2;
}

int64_t SorvikStackMgr::GetLastReceivedTime() const
{
    return m_time_of_day ? m_time_of_day->GetLastReceivedTime() : 0;
}

Options* SorvikStackMgr::GetPasswordOptions()
{
    return GetOptions(this, false);
}

bool SorvikStackMgr::SavePasswordOptions()
{
    return SaveOptions(this);
}

void SorvikStackMgr::ReloadOsPassword(Options* options)
{
    if (options)
        m_unix_control.Reload(options);
}

bool SorvikStackMgr::CheckSystemTime(int64_t received, int64_t local)
{
    return m_time_of_day && m_time_of_day->CheckSystemTime(received, local);
}

void SorvikStackMgr::FlashOptions(OptionsCommandControlObj*, Console::Session* session)
{
    if (SaveOptions(this))
        session->Printf("SorvikStackMgr: options written to disk successfully\n"
                        "You must reset for the changes to take effect\n");
    else
        session->Printf("SorvikStackMgr: FAILED to write options to disk\n");
}

void SorvikStackMgr::ReloadOptions(OptionsCommandControlObj*, Console::Session* session)
{
    if (m_running.Load(SystemPath(kOptionsFile).c_str(), true)) {
        session->Printf("SorvikStackMgr: options read from disk successfully\n");
    } else {
        const char* error = m_running.GetError();
        session->Printf("SorvikStackMgr: FAILED to write read options from disk: %s\n",
                        error ? error : "unknown error");
    }
}

bool BootSorvikStackMgr::Init(Options* options)
{
    return SorvikStackMgr::Init(options);
}

bool BootSorvikStackMgr::Reload(Options* options)
{
    return SorvikStackMgr::Reload(options);
}

bool BootSorvikStackMgr::SetupRoutes()
{
    return SorvikStackMgr::SetupRoutes();
}

SorvikStackMgr* GetCurrentStackMgr()
{
    return s_current;
}

void SetCurrentStackMgr(SorvikStackMgr* manager)
{
    s_current = manager;
}

}  // namespace Corvane
