// SorvikStackMgr: the stack manager, the timer manager at the top of the program's timer
// tree. Every timer of the program runs in it (or in a group below it): its RootTimer, an
// event-loop timer, is kept armed for the earliest of them and fires them when it expires.
//
// It holds the options the program was started with (the file as loaded, and the merged
// copy the components read), resets and loads the global parameter tables from them, and
// registers the console commands that work on them: "pcmd" (periodic commands run on its
// timers), "passwd" (the password change writes the options file through SaveOptions) and
// "options" (read only; "options flash" writes the options file, "options reload" reads it
// back). The protocol stack itself is built on top of this manager.
//
// Everything runs on the event-loop thread.
#pragma once

#include "config/FileOptions.h"
#include "config/Options.h"
#include "console/ChgPwdState.h"
#include "console/OptionsConsoleCommand.h"
#include "runtime/TimeKeeper.h"
#include "runtime/Timer.h"

namespace Corvane {

class SorvikStackMgr : public Timer::Manager, public Console::PasswordContext {
public:
    // The options file that SaveOptions and "options flash" write, on the board's file
    // system.
    static const char kOptionsFile[];  // "/etc/corvane/sorvik/sorvik.opt"

    // The root timer runs on keeper (null: the process-wide event loop).
    explicit SorvikStackMgr(TimeKeeper* keeper = nullptr);
    ~SorvikStackMgr() override;

    // Takes copies of the options as loaded from the file and of the merged options, resets
    // the global parameter tables and loads them from the merged options, and registers the
    // console commands.
    bool Init(const FileOptions& file_options, const Options& merged);
    // Stops the root timer; the timers stay with the manager.
    void Shutdown();

    // Arms the root timer for NextTimeout () ms from now (2147483647 ms when there is no
    // timer).
    bool Reschedule() override;
    bool ScheduleRootTimer();

    // flag false: the options that SaveOptions writes (the password change edits them);
    // flag true: the merged options.
    static Options* GetOptions(SorvikStackMgr* manager, bool flag);
    // Writes GetOptions (manager, false) to the options file; true when it was written.
    static bool SaveOptions(SorvikStackMgr* manager);

    // Console::PasswordContext.
    Options* GetPasswordOptions() override;
    bool SavePasswordOptions() override;
    // The operating system's root password is not managed here: nothing is done.
    void ReloadOsPassword(Options* options) override;

    OptionsCommandControlObj& GetOptionsControl() { return m_options_control; }
    bool IsRootTimerArmed() const { return m_root_timer.m_active; }

private:
    class RootTimer : public BaseTimer {
    public:
        RootTimer(SorvikStackMgr* manager, TimeKeeper* keeper);
        void OnExpiry(const timeval& now) override;

    private:
        SorvikStackMgr* m_manager;
    };

    // "options flash" and "options reload".
    void FlashOptions(OptionsCommandControlObj* control, Console::Session* session);
    void ReloadOptions(OptionsCommandControlObj* control, Console::Session* session);

    RootTimer m_root_timer;
    FileOptions m_file_options;
    Options m_merged;
    OptionsCommandControlObj m_options_control;
    bool m_shut_down;
};

}  // namespace Corvane
