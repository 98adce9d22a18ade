// Mobility::ProtocolClient: the engine shared by the antenna clients that drive their
// controller through one TCP connection with table-driven programs (Orbit, Schlumberger,
// SeaTel). A client derives from it, gives it a MachineTable and implements RunAction.
//
// Machine. The table gives, per state, its name and one action program per event. A
// program is a zero-terminated list of codes. A code at or above the table's state base
// sets the state to (code - base) at once and the program goes on. Any other code is the
// client's RunAction, which returns null to go on, or another program of the table to jump
// to (the rest of the running program is abandoned). An action may raise a nested event
// with HandleEvent; it runs to completion before the outer program continues. Events 0 to
// 3 are the same in every client: Connected, Data, Disconnected, Timeout.
//
// Connection. Connect makes a StreamClient named after the client on the client's event
// loop and starts it towards "INET;addr;port"; a stream that cannot be made or started
// leaves the state at 0 and the program goes on. The stream's connected callback raises
// Connected; its closed callback deletes it and raises Disconnected; Close shuts it down
// and deletes it with no event. A received chunk is worked through only while the stream
// it came from stands: an event that closes (or replaces) the stream ends the chunk.
//
// Framing, one per client:
// - Lines: a reply must begin with "$A" and ends with a line feed; each chunk is appended
//   (a NUL inside it ends the copy); when the gathered text and the chunk would exceed
//   1000 bytes the gathered text is dropped ("overrun!" trace), and a chunk longer than
//   1000 bytes is dropped whole. Every command sent empties the buffer.
// - Expected patterns: each command arms a start and an end pattern; bytes pass the
//   telnet filter (negotiation removed, NULs skipped); after the start pattern bytes are
//   captured (at most 1000), and each completion of the end pattern (an empty one
//   included) raises Data with the captured text. A byte that breaks a partial match is
//   not tried again as the first of the pattern. The telnet filter starts over at every
//   connect, so negotiation cut short by a lost connection cannot swallow the next
//   connection's bytes.
//
// Verdict. ApplyBlocked stores the controller's blocked value (0 or 1); a change calls the
// event callback and sets or clears the client's Tx-disable owner bit. Init sets the flag
// to 1 and the owner bit, so transmission stays disabled until the controller says the
// antenna is ready.
//
// Traces: the step trace at mobility level > 3, error lines at >= 0; every byte sent and
// received at layer-2 level > 6 (a secret command is traced as "sent:********").
//
// AntennaGPSDevice: a controller's position source; its own timer (bound at construction)
// asks the client for a fix. It withdraws itself from the GPS service when deleted.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mobility/AntennaClient.h"
#include "mobility/GPS.h"
#include "runtime/RateLimitedLog.h"
#include "runtime/Timer.h"

namespace Corvane {

class EventLoop;
class StreamClient;

namespace Mobility {

// What the telnet filter does with one byte: passes it or swallows it.
class TelnetFilter {
public:
    enum : uint8_t { kIAC = 255, kSB = 250, kSE = 240 };
    // True when the byte is data (passes), false when it is part of a negotiation.
    bool Pass(uint8_t byte);
    void Reset() { m_state = 0; }
    int State() const { return m_state; }

private:
    int m_state = 0;
};

// Text with every backslash or non-printable byte as "\xNN" (the traces).
std::string EscapeForTrace(const char* text, size_t length);

class ProtocolClient : public AntennaClient, public Timer::Oneshot {
public:
    enum CommonEvent { kConnected = 0, kData = 1, kDisconnected = 2, kTimeout = 3 };
    enum Framing { kLineFraming, kExpectFraming };
    static constexpr size_t kReplySize = 1000;

    struct StateRow {
        const char* name;
        const int* const* programs;  // one per event
    };
    struct MachineTable {
        const char* trace_name;  // "Orbit": the step trace "Orbit: s=%s,e=%s\n"
        const StateRow* states;
        int state_count;
        const char* const* event_names;
        int event_count;
        int state_base;               // codes from here up set the state
        const char* protocol_error;   // format with the state and the event
        const char* internal_error;   // format with the state and the event
        bool errors_by_name;          // the error formats take names (%s), else numbers
        bool escaped_traces;          // "sent:"/"snippet:" escaped, else plain / dotted
    };

    // Construction: the protocol timer (name) on no manager until Init; the stream named
    // stream_name ("Orbit TCP") on the process-wide loop unless SetEventLoop says.
    ProtocolClient(Timer::Manager* manager, const char* timer_name, const MachineTable& table,
                   Framing framing, const char* stream_name);
    // Closes the connection (no event).
    ~ProtocolClient() override;

    using Timer::Oneshot::Activate;

    // Runs the program of (state, event).
    void HandleEvent(int event);

    int GetState() const { return m_state; }
    const char* StateName(int state) const;
    const char* EventName(int event) const;
    int GetStatus() override { return m_status; }
    int ProtocolErrors() const { return m_protocol_errors; }
    int AntennaBlocked() const { return m_antenna_blocked; }
    bool HasConnection() const { return m_connection != nullptr; }
    StreamClient* Connection() const { return m_connection; }

    // The gathered (line framing) or captured (expect framing) text, NUL-terminated.
    const char* ReplyText() const { return m_reply; }
    size_t ReplyLength() const { return m_reply_length; }

    // Expect framing, also for tests: arms the patterns (capturing when start is empty)
    // and empties the buffer; FeedBytes runs bytes through the filter and the patterns as
    // if received (each completed end pattern raises Data).
    void ArmExpect(const char* start, const char* end);
    void FeedBytes(const uint8_t* bytes, size_t length);
    // Line framing, also for tests: one received chunk.
    void FeedLineChunk(const uint8_t* bytes, size_t length);
    const TelnetFilter& Filter() const { return m_filter; }

    // The loop the client's streams join (null: the process-wide one).
    void SetEventLoop(EventLoop* loop) { m_loop = loop; }

protected:
    // The client's own action codes: null to go on, or a program to jump to.
    virtual const int* RunAction(int code, int event) = 0;

    // Init's common part: the protocol timer on the manager, blocked flag 1, state 0, the
    // owner bit taken and set.
    void InitEngine(Timer::Manager* manager, const char* owner_name);

    // Shared actions.
    // status 0; expect framing emptied (both patterns empty, capturing as given, telnet
    // filter reset); then the stream to "INET;addr;port" (state 0 when that fails).
    void Connect(const char* addr, long port, bool capture_until_first_command);
    // The protocol timer for seconds (saturating) or for ms.
    void StartTimerSeconds(long seconds);
    void StartTimerMs(uint32_t ms);
    void StopTimer() { Timer::Oneshot::Deactivate(); }
    // status 0; the stream shut down and deleted (no event).
    void Close();
    void ProtocolError(int event);
    [[noreturn]] void InternalError(int event);
    // The pointing-done callback (the program closes afterwards).
    void PointingDone() { SignalPointingDone(); }
    // Writes the command (line framing: empties the buffer first).
    void Send(const char* text, bool secret = false);
    // Writes the command and arms the patterns for its reply.
    void SendExpect(const char* text, const char* start, const char* end, bool secret = false);
    // The controller's verdict, 0 ready or 1 blocked.
    void ApplyBlocked(int blocked);
    void ResetTelnetFilter() { m_filter.Reset(); }

    void OnTimeout(uint32_t) override { HandleEvent(kTimeout); }

    int m_state = 0;
    bool m_exit_when_done = false;
    int m_protocol_errors = 0;

private:
    void OnStreamConnected();
    void OnStreamClosed();
    void OnStreamData();
    void ForgetConnection();
    void TraceSent(const char* text, bool secret);
    void TraceSnippet(const uint8_t* bytes, size_t length);
    void ClearReply();
    // One byte through the patterns; true when it completed the end pattern.
    bool ExpectByte(uint8_t byte);

    const MachineTable& m_table;
    Framing m_framing;
    std::string m_stream_name;
    EventLoop* m_loop = nullptr;
    StreamClient* m_connection = nullptr;
    uint32_t m_connection_serial = 0;  // changes whenever the stream is made or forgotten
    int m_antenna_blocked = 1;

    char m_reply[kReplySize + 1];
    // Replies that do not begin as the controller's do: a controller sending garbage sends it
    // with every chunk, so a few lines per interval.
    RateLimitedLog m_bad_replies{"antenna controller replies", 0};
    size_t m_reply_length = 0;
    std::string m_start;
    std::string m_end;
    size_t m_match = 0;  // in m_end while capturing, else in m_start
    bool m_capturing = false;
    TelnetFilter m_filter;
};

// The position source of a controller: GPSDevice with its own timer. What the timer's
// expiry and an activation do beyond the common part is the client's (the hooks).
class AntennaGPSDevice : public GPSDevice, public Timer::Oneshot {
public:
    static constexpr int kInitialReportMs = 300000;

    AntennaGPSDevice(const char* device_name, const char* timer_name, Timer::Manager* manager);
    // Leaves the GPS service.
    ~AntennaGPSDevice() override;

    using Timer::Oneshot::Activate;
    // active := on, interval := ms, the timer started for ms when on; then on_activate.
    void Activate(bool on, int interval_ms) override;

    // Registers with the GPS service; active and poll-due take the answer.
    bool Register();
    // SetGPS with the fix; its answer is the next interval, the device active while > 0.
    void ReportFix(int latitude, int longitude, int time_stamp, bool valid);
    // SetGPS with no fix; active while an interval is stored, the timer restarted for it.
    void ReportNoFix(int time_stamp);

    bool active = false;
    bool poll_due = false;
    int report_interval_ms = kInitialReportMs;
    std::function<void()> on_expiry;
    std::function<void(bool on)> on_activate;

protected:
    void OnTimeout(uint32_t) override;
};

// One setting of a client's parameter set by its index: "" or 0 when the set has no such
// entry or it holds another type.
const char* SettingText(const ParamSet& set, int index);
double SettingReal(const ParamSet& set, int index);
long SettingInteger(const ParamSet& set, int index);

// Saturating conversions of numbers read from a controller.
// (seconds + 1) * 1000 for a delay field: negative counts as 0, saturates at 2^31 - 1.
uint32_t DelaySecondsToMs(long long seconds);

}  // namespace Mobility
}  // namespace Corvane
