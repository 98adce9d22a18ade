// HeartbeatTimer: proves to the watchdog (sorvik_monitor) that the program is alive. It is
// a periodic timer and at the same time the event-loop handler of the open heartbeat file,
// a one-byte file that the watchdog judges by its modification time:
//
//   offset 0, 1 byte: '1' (0x31) running normally, '0' (0x30) in the FIPS error state
//                     (IsFipsErrorState ()), in which the watchdog stops the SSH daemon.
//
// Every period (heartbeat_timeout_sec, 10 s) the timer asks the loop for write readiness and
// the write puts the byte at offset 0 again. The file is rewritten in place and never
// replaced: it is opened without truncation, and every (re)open writes the byte at once and
// cuts the file to that one byte, so the watchdog never finds it empty. The default name,
// "sorvik.heartbeat", is relative and lands in the working directory, /var/run/corvane.
//
// Only a regular file with one link, in a folder that is not a symbolic link, is ever written:
// a symbolic link or any other kind of file in its place, or a folder that is a link, is
// refused (logged) and left as it is; a file with more than one link (a hard link to a file
// elsewhere) gives up this name to a new file and is itself left as it is. The file is 0644
// (the watchdog and the service script read it). A write that fails
// (full storage) is tried again at the next period, not at once; the failure is logged
// once when it starts and once when writes succeed again.
//
// Each stack manager and the error-state manager own one. The owner sets the timer's
// manager (Timer::Base::SetManager), then calls Enable and Reload (no group) on every
// reload. Destroying the writer deletes the file. Everything runs on the event-loop thread.
#pragma once

#include "config/ParamSet.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;

class HeartbeatTimer : public Timer::Periodic, public FileDescriptorHandler {
public:
    // Option keys of the parameter table.
    static const char kFilenameKey[];  // "heartbeat_filename", default "sorvik.heartbeat"
    static const char kTimeoutKey[];   // "heartbeat_timeout_sec", default 10

    // Timer "heartbeat", handler "HeartbeatTimer" with no interest on loop (null: the
    // process-wide event loop); disabled; neither opens the file nor starts the timer.
    explicit HeartbeatTimer(EventLoop* loop = nullptr);
    // Leaves the loop, deletes the heartbeat file, closes it; the timer leaves its manager.
    ~HeartbeatTimer() override;

    // From now on Init opens the file (never cleared).
    void Enable();
    bool IsEnabled() const { return m_enabled; }

    // Closes the file (after taking the handler out of the loop), resets the parameters to
    // their defaults, loads those the group holds (null: none) and runs Init. False, with
    // nothing changed, when the open file's handler cannot be taken out of the loop.
    bool Reload(const Group* group);
    // When enabled: opens the file, registers the handler and writes the byte at once; then
    // starts the periodic timer. False when the open or the registration fails (the timer
    // is then not started) or the timer refuses the period.
    bool Init();

    // Each period: asks the loop for write readiness (nothing is written here).
    void OnTimeout(uint32_t now) override;
    // Nothing to read.
    void read() override;
    // Writes the byte at offset 0; on success drops the write interest, on failure keeps it
    // so that the loop retries (the first failure of the process is logged at level 0,
    // later ones at level 1).
    void write() override;

    // The byte that a write stores now.
    static char CurrentByte();
    // The path in force (board path) and the period in seconds.
    const char* GetFilename() const;
    long GetTimeoutSeconds() const;
    ParamSet& GetParams() { return m_params; }

private:
    bool WriteByte();
    void Close();

    ParamSet m_params;
    bool m_enabled;
    bool m_write_failing;  // the last write failed (logged once)
    ParamValue m_values[2];
};

// Runs a periodic timer's OnTimeout at once with the current tick, outside its schedule
// (the clock check calls it on the heartbeat right after it stepped the system clock).
void TriggerTimeoutNow(Timer::Periodic* timer);

}  // namespace Corvane
