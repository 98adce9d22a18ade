// SorvikStackMgr: the stack manager of one operating mode, and the timer manager ("root",
// head mode) at the top of the program's timer tree. Every timer of its stack runs in it or
// in one of its groups; its RootTimer, an event-loop timer, is kept armed for the earliest
// of them and fires them when it expires. The "mnc" group keeps the management timers, the
// heartbeat writer among them.
//
// It holds the options it runs on (the running options: the options file merged with the
// selected beam's groups) and the file options (the file as loaded, before the merge), the
// time-of-day state, the management server link, and the console contexts of its commands.
// Derived managers add the satellite side; BootSorvikStackMgr, the manager of the Boot
// modem type, is the base itself.
//
// Life cycle: constructed (root timer inactive) -> Init (once; parameters, commands,
// credentials) -> ChangeStack (options applied; again on every restart of the stack) ->
// Start -> running -> Shutdown -> destroyed by its owner (main).
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "config/FileOptions.h"
#include "config/Options.h"
#include "console/ChgPwdState.h"
#include "console/OptionsConsoleCommand.h"
#include "control/UnixControl.h"
#include "runtime/String.h"
#include "runtime/TimeKeeper.h"
#include "runtime/Timer.h"

namespace Corvane {

class HeartbeatTimer;
class RmtMeshArp;
class RootTimer;
class SorvikNmsTlsStreamServer;
class TimeOfDay;
class TransecCtrl;
struct BoardInfo;

class SorvikStackMgr : public Timer::Manager, public Console::PasswordContext {
public:
    // The options file that SaveOptions and "options flash" write, on the board's file
    // system.
    static const char kOptionsFile[];  // "/etc/corvane/sorvik/sorvik.opt"

    // The root timer runs on keeper (null: the process-wide event loop).
    explicit SorvikStackMgr(TimeKeeper* keeper = nullptr);
    // Shutdown, then the members.
    ~SorvikStackMgr() override;

    // Timer::Manager: ScheduleRootTimer.
    bool Reschedule() override;

    // Re-arms the root timer for NextTimeout (); nothing once the root timer is gone.
    virtual bool ScheduleRootTimer();
    // Once after construction: resets and loads the parameter tables from the options and
    // takes a copy of them as the running options, registers the stack's console commands,
    // reads the BSP version text, prepares the FPGAs, initialises the reload registry and
    // the credentials. False after one message.
    virtual bool Init(Options* options);
    // The recovery state's initialisation; the base has nothing to do (true).
    virtual bool InitRecovery(Options* options, bool load_fpga, SorvikNmsTlsStreamServer* server);
    // Stops the CPU monitor and takes it out of the management group, deletes the root
    // timer, the heartbeat writer and the time-of-day state; timers stay with the manager
    // but no longer fire.
    virtual void Shutdown();
    // Applies options: parameter tables, running and file options, Reload, SetupRoutes.
    virtual bool ChangeStack(Options* options, Options* file_options);
    // Registers the manager's management message handlers with the server.
    virtual bool RegisterMncCallbacks(SorvikNmsTlsStreamServer* server);
    virtual SorvikNmsTlsStreamServer* GetMncServer();
    // Stores the server (null clears it).
    virtual void SetMncServer(SorvikNmsTlsStreamServer* server);
    // TRANSEC of the stack in FIPS mode; the base has none (true).
    virtual bool InitTransec(string& error);
    virtual bool PrepareScdUpstream();
    // -1 for the base; 2 TDMA remote, 32 SCPC remote.
    virtual int GetUpstreamType();
    virtual int GetSatelliteStatus();
    // Reloads the stack's components from the options, the NMS event sender among them
    // (a failure there is logged and the reload goes on).
    virtual bool Reload(Options* options);
    virtual bool SetupRoutes();
    // True; Init fails when it returns false.
    virtual bool PrepareFpgas();
    // Runs the stack; the base has nothing to start.
    virtual void Start();

    // flag true: the file options; false: the running options (the ones SaveOptions
    // writes and the password change edits). Null for a null manager.
    static Options* GetOptions(SorvikStackMgr* manager, bool flag);
    // Writes the running options to the options file; true when it was written.
    static bool SaveOptions(SorvikStackMgr* manager);

    // Reloads the whole stack from the options file with the selected beam's groups merged
    // in (reset kind 0). False when the file cannot be loaded (the stack is unchanged) or
    // ChangeStack fails ("failed to reload stack config!!\n").
    bool RestartWithBeam();

    // The three TRANSEC controllers (any may be null), handed over by main in FIPS mode.
    void SetTransecCtrls(TransecCtrl* tx, TransecCtrl* rx1, TransecCtrl* rx2);
    // The mesh ARP table of a remote (may be null).
    void SetMeshArp(RmtMeshArp* arp) { m_mesh_arp = arp; }
    RmtMeshArp* GetMeshArp() const { return m_mesh_arp; }

    // The clock check of a received network time against the local time (seconds): the
    // time-of-day state applies [NET_TIME_SERVICE] and may set the clock. False without a
    // time-of-day state or when the time is refused.
    virtual bool CheckSystemTime(int64_t received, int64_t local);

    // The most recently received network time (0 until one arrives or after Shutdown).
    int64_t GetLastReceivedTime() const;
    // The time-of-day state (null after Shutdown).
    TimeOfDay* GetTimeOfDay() { return m_time_of_day; }
    HeartbeatTimer* GetHeartbeat() { return m_heartbeat; }
    Timer::Group& GetMncGroup() { return m_mnc; }
    const string& GetBspVersion() const { return m_bsp_version; }
    bool IsRootTimerArmed() const;

    // Console::PasswordContext.
    Options* GetPasswordOptions() override;
    bool SavePasswordOptions() override;
    // UnixControl::Reload: root's password from SECURITY os_password.
    void ReloadOsPassword(Options* options) override;

    OptionsCommandControlObj& GetOptionsControl() { return m_options_control; }

private:
    // "options flash" and "options reload".
    void FlashOptions(OptionsCommandControlObj* control, Console::Session* session);
    void ReloadOptions(OptionsCommandControlObj* control, Console::Session* session);
    void RegisterCommands();
    bool ReadBspVersion();

    Timer::Group m_mnc;
    UnixControl m_unix_control;
    TransecCtrl* m_transec_tx = nullptr;   // not owned
    TransecCtrl* m_transec_rx1 = nullptr;  // not owned
    TransecCtrl* m_transec_rx2 = nullptr;  // not owned
    RmtMeshArp* m_mesh_arp = nullptr;      // not owned
    string m_bsp_version;
    TimeOfDay* m_time_of_day;
    HeartbeatTimer* m_heartbeat;
    RootTimer* m_root_timer;
    OptionsCommandControlObj m_options_control;
    Options m_file_options;
    FileOptions m_running;
    SorvikNmsTlsStreamServer* m_mnc_server = nullptr;  // not owned
    bool m_lan_on_ixp1 = false;
    BoardInfo* m_board_info = nullptr;
};

// The manager of the Boot modem type: the base stack manager as it is.
class BootSorvikStackMgr : public SorvikStackMgr {
public:
    using SorvikStackMgr::SorvikStackMgr;
    bool Init(Options* options) override;
    bool Reload(Options* options) override;
    bool SetupRoutes() override;
};

// The process-wide current stack manager (null when there is none), read by the reset
// dispatcher and the console commands.
SorvikStackMgr* GetCurrentStackMgr();
void SetCurrentStackMgr(SorvikStackMgr* manager);

}  // namespace Corvane
