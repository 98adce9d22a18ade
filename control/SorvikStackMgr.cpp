#include "control/SorvikStackMgr.h"

#include "config/GlobalParams.h"
#include "console/Command.h"
#include "console/PeriodicCommand.h"
#include "console/Session.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char SorvikStackMgr::kOptionsFile[] = "/etc/corvane/sorvik/sorvik.opt";

namespace {

// A root timer is never armed further out than this.
constexpr long kNoTimerMs = 2147483647;

}  // namespace

SorvikStackMgr::RootTimer::RootTimer(SorvikStackMgr* manager, TimeKeeper* keeper)
    : BaseTimer("SorvikStackMgr RootTimer", keeper), m_manager(manager)
{
}

void SorvikStackMgr::RootTimer::OnExpiry(const timeval&)
{
    m_manager->FireExpired();
}

SorvikStackMgr::SorvikStackMgr(TimeKeeper* keeper)
    : Manager("SorvikStackMgr", 2), m_root_timer(this, keeper), m_shut_down(false)
{
}

SorvikStackMgr::~SorvikStackMgr()
{
    Shutdown();
}

bool SorvikStackMgr::Init(const FileOptions& file_options, const Options& merged)
{
    m_file_options = file_options;
    m_merged = merged;
    GetGlobalParams().ResetAll();
    GetGlobalParams().Load(&m_merged);

    m_options_control.m_owner = this;
    m_options_control.m_options = &m_file_options;
    m_options_control.m_flash = CallbackRef<OptionsCommandCallback>::Adopt(
        new MemberCallback2<SorvikStackMgr, OptionsCommandControlObj*, Console::Session*>(
            this, &SorvikStackMgr::FlashOptions));
    m_options_control.m_reload = CallbackRef<OptionsCommandCallback>::Adopt(
        new MemberCallback2<SorvikStackMgr, OptionsCommandControlObj*, Console::Session*>(
            this, &SorvikStackMgr::ReloadOptions));

    Console::AddCommand(Console::kMaskAdmin, Console::PasswdCommand,
                        static_cast<Console::PasswordContext*>(this), "passwd", "Change password",
                        false);
    Console::AddCommand(Console::kMaskAdmin, Console::PcmdCommand,
                        static_cast<Timer::Manager*>(this), "pcmd", "Periodic Console Command",
                        false);
    Console::AddCommand(kOptionsCommandMask, OptionsConsoleCommand, &m_options_control, "options",
                        kOptionsCommandHelp, false);
    return true;
}

void SorvikStackMgr::Shutdown()
{
    m_shut_down = true;
    if (m_root_timer.m_active)
        m_root_timer.Keeper()->RemoveTimer(&m_root_timer);
}

bool SorvikStackMgr::Reschedule()
{
    return ScheduleRootTimer();
}

bool SorvikStackMgr::ScheduleRootTimer()
{
    if (m_shut_down)
        return false;
    TimeKeeper* keeper = m_root_timer.Keeper();
    if (m_root_timer.m_active)
        keeper->RemoveTimer(&m_root_timer);
    int next = NextTimeout();
    m_root_timer.SetExpiryAfter(next < 0 ? kNoTimerMs : next);
    return keeper->AddTimer(&m_root_timer);
}

Options* SorvikStackMgr::GetOptions(SorvikStackMgr* manager, bool flag)
{
    if (!manager)
        return nullptr;
    return flag ? &manager->m_merged : &manager->m_file_options;
}

bool SorvikStackMgr::SaveOptions(SorvikStackMgr* manager)
{
    if (!manager)
        return false;
    return manager->m_file_options.Write(SystemPath(kOptionsFile).c_str());
}

Options* SorvikStackMgr::GetPasswordOptions()
{
    return GetOptions(this, false);
}

bool SorvikStackMgr::SavePasswordOptions()
{
    return SaveOptions(this);
}

void SorvikStackMgr::ReloadOsPassword(Options*)
{
}

void SorvikStackMgr::FlashOptions(OptionsCommandControlObj*, Console::Session* session)
{
    if (SaveOptions(this))
        session->Printf(
            "SorvikStackMgr: options written to disk successfully\n"
            "You must reset for the changes to take effect\n");
    else
        session->Printf("SorvikStackMgr: FAILED to write options to disk\n");
}

void SorvikStackMgr::ReloadOptions(OptionsCommandControlObj*, Console::Session* session)
{
    if (m_file_options.Load(SystemPath(kOptionsFile).c_str(), true)) {
        session->Printf("SorvikStackMgr: options read from disk successfully\n");
    } else {
        const char* error = m_file_options.GetError();
        session->Printf("SorvikStackMgr: FAILED to write read options from disk: %s\n",
                        error ? error : "unknown error");
    }
}

}  // namespace Corvane
