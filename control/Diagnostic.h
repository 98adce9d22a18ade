// Line-card diagnostics: a unit that runs as one card of a redundant pair reports its health
// to the NMS once per period and follows the NMS's role changes between the premier and the
// standby card.
//
// Diagnostic::Center ("diag-control", a periodic timer of its stack manager) sends a
// DiagnosticMsg every [NMS] diagnostic_sec seconds: (0, overall), (4, true), (5, true), the
// overall status ANDed from its watchdogs on a premier card (a standby card asks none). A gap
// between reports above [NMS] diagnostic_report_threshold ms is reported as an event. A role
// change that names this card as the standby DID wakes it up, one that names it as the failed
// DID puts it to standby; either switches the registered controls and records the role as
// [OPTIONS_FILE] is_standby (1 standby, 0 premier) in the running and file options and in
// the options file. The diagnostic reset (before a restart) sends (1, true) five times and
// stops the reports.
//
// The center owns its controls and watchdogs. Reports go through the process-wide NMS event
// sender. No stack manager of the terminal supplies a center. Event-loop thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "console/Command.h"
#include "runtime/Callback.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"
#include "runtime/Timer.h"

class CEncodableItem;
class DiagnosticMsg;
class RoleChangeReqMsg;
class RoleChangeRspMsg;

namespace Corvane {

class Options;
class SorvikStackMgr;

namespace Console {
class Session;
}

namespace RIP {
class Layer;
}

namespace Diagnostic {

// Something the role switches: Perform (on, flag); flag is set by PerformOn/PerformOff.
class Control {
public:
    explicit Control(const char* name) : m_name(name) {}
    virtual ~Control() = default;
    virtual void Perform(bool on, bool flag) = 0;
    const char* GetName() const { return m_name.Text(); }

private:
    string m_name;
};

// The three controls of the card's hardware that have nothing to do here.
class LinecardTxControl : public Control {
public:
    LinecardTxControl() : Control("LinecardTxControl") {}
    void Perform(bool, bool) override {}
};
class LinecardRxControl : public Control {
public:
    LinecardRxControl() : Control("LinecardRxControl") {}
    void Perform(bool, bool) override {}
};
class LinecardOduControl : public Control {
public:
    LinecardOduControl() : Control("LinecardOduControl") {}
    void Perform(bool, bool) override {}
};

// Sets the target's disable flag to NOT on.
class LinecardHeartbeatControl : public Control {
public:
    explicit LinecardHeartbeatControl(bool* disabled)
        : Control("LinecardHeartbeatControl"), m_disabled(disabled)
    {}
    void Perform(bool on, bool) override
    {
        if (m_disabled)
            *m_disabled = !on;
    }

private:
    bool* m_disabled;
};
class PeerHeartbeatControl : public Control {
public:
    explicit PeerHeartbeatControl(bool* disabled)
        : Control("PeerHeartbeatControl"), m_disabled(disabled)
    {}
    void Perform(bool on, bool) override
    {
        if (m_disabled)
            *m_disabled = !on;
    }

private:
    bool* m_disabled;
};

// RIP in standby while the card is off; nothing without a layer.
class RipControl : public Control {
public:
    explicit RipControl(RIP::Layer* rip) : Control("RipControl"), m_rip(rip) {}
    void Perform(bool on, bool) override;

private:
    RIP::Layer* m_rip;
};

// The target's switch operation with (NOT on, flag); the reference is counted.
class LinecardTunnelControl : public Control {
public:
    explicit LinecardTunnelControl(CallbackBuffer2<bool, bool>* target)
        : Control("LinecardTunnelControl"), m_target(target)
    {}
    void Perform(bool on, bool flag) override { m_target.Invoke(!on, flag); }

private:
    CallbackRef<CallbackBuffer2<bool, bool>> m_target;
};

// A health check of the periodic report; true when healthy (it may add to the message).
class WatchDog {
public:
    explicit WatchDog(const char* name) : m_name(name) {}
    virtual ~WatchDog() = default;
    virtual bool Check(DiagnosticMsg* message) = 0;
    const char* GetName() const { return m_name.Text(); }

private:
    string m_name;
};

class Center : public Timer::Periodic {
public:
    static constexpr int kResetRepeats = 5;
    static constexpr int32_t kDefaultThresholdMs = 5000;

    explicit Center(SorvikStackMgr* manager);
    // Deletes every control and watchdog.
    ~Center() override;

    Center(const Center&) = delete;
    Center& operator=(const Center&) = delete;

    // Type text, period and threshold from the options, then the timer (re)started; nothing
    // without options. True.
    virtual bool Reload(Options* options);
    // The periodic report.
    void OnTimeout(uint32_t now) override;

    // Appended once each (a pointer already listed is not added again); the center owns them.
    void AddControl(Control* control);
    void AddWatchDog(WatchDog* watchdog);

    bool IsStandby() const;
    void Wakeup();
    void Standby();
    void PerformOn();
    void PerformOff();
    void SetStandbyKey(bool standby);

    // The management handler's role change: the answer is made in *response (never null).
    void OnRoleChange(const RoleChangeReqMsg* request, RoleChangeRspMsg** response);
    void SendResetMessage();

    // "standby on|off" and "diagnostic level|fail", context the center.
    static int StandbyCommand(void* context, Console::Session* session, int argc, char** argv);
    static int DiagnosticCommand(void* context, Console::Session* session, int argc, char** argv);
    // Registers both; they are withdrawn with the center.
    void RegisterCommands();

    const string& GetTypeText() const { return m_type_text; }
    int32_t GetThreshold() const { return m_threshold; }
    MemberSet& GetTrace() { return m_trace; }

private:
    void Walk(const char* what, bool on, bool flag);
    // Sends the message through the NMS event sender.
    void Send(::CEncodableItem* message);

    SorvikStackMgr* m_manager;
    string m_type_text;
    MemberSet m_trace;
    std::vector<Control*> m_controls;
    std::vector<WatchDog*> m_watchdogs;
    uint32_t m_last_send = 0;
    int32_t m_threshold = kDefaultThresholdMs;
    Console::CommandList m_commands;  // "standby", "diagnostic"
};

}  // namespace Diagnostic
}  // namespace Corvane
