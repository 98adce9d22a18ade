// Console::Session: one operator conversation on a console. The transport (telnet or the
// internal console) feeds it every received byte through Input; the session folds line
// ends (CR LF, CR NUL, a lone CR and a lone LF each end one line: the LF or NUL right after
// a CR is dropped, whichever state reads the next byte), turns escape sequences into
// editing keys and hands them, one at a time, to its current state (login,
// shell, prompts, dialogues). The session is also the Writable that command handlers print
// to: its output can be filtered line by line through a regular expression (the shell's
// "| grep"), prefixed with time stamps, and it takes part in the broadcast of log output to
// every console (muted by "xoff"). The raw write belongs to the transport.
//
// It keeps named integer values ("CSP_ENABLED"), the debug-mode flag and, in FIPS mode, the
// inactivity and CSP windows: a FIPS-mode session that stays silent for the idle limit is
// logged out by a timer on the event loop, and the CSP window closes at the first byte
// after it has run out.
//
// Sessions belong to the event-loop thread; only broadcast output may come from another
// thread (through the manager's and the server's locks).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/Command.h"
#include "console/PeriodicCommand.h"
#include "runtime/Dlist.h"
#include "runtime/Regex.h"
#include "runtime/String.h"
#include "runtime/TimeKeeper.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace Console {

class Server;
class State;

class Session : public Writable {
public:
    static constexpr int kNameSize = 64;
    static constexpr int kDescriptionSize = 128;
    // A FIPS-mode session silent for more than this is logged out; a CSP window lasts as long.
    static constexpr uint32_t kFipsIdleLimitMs = 899999;
    static constexpr uint32_t kCspWindowMs = 900000;
    // Debug mode ends when a debug-only command runs more than this after the last one.
    static constexpr uint32_t kDebugModeLimitMs = 600000;
    // Filtered output without a line end is tested as a line once it exceeds this.
    static constexpr int kMaxPendingOutput = 2048;
    // Bytes kept while the input is held; more are dropped.
    static constexpr int kHeldInputLimit = 512;

    // A named integer (GetValue).
    struct Value {
        Value(const char* name);
        ~Value();
        Value(const Value&) = delete;
        Value& operator=(const Value&) = delete;

        char* m_name;  // MemStrdup'ed
        int m_value;
        Dlist<Value*>::Node m_node;
    };

    // Name "console", level 1, no state; joins the server's session list (when given).
    explicit Session(Server* server);
    // Deletes the periodic commands, releases the filter and pending output and leaves the
    // server's list. Transports clear the values first.
    ~Session() override;

    // Handlers' output: formats, then Puts.
    __attribute__((format(printf, 2, 0))) int VPrintf(const char* fmt, va_list args) override;
    // The output path: the filter (when set) and time stamps, then write. Returns the
    // text's length.
    int Puts(const char* text) override;

    virtual const char* GetName() const;
    // Keeps at most 63 characters.
    virtual void SetName(const char* name);
    // "[%s] %s@%s": the server's name ("session" without one), the level's name ("unknown"),
    // the session's name. Transports add to it.
    virtual const char* Describe();
    virtual Server* GetServer() const;
    // Leaves the old server's list and joins the new one's.
    virtual void SetServer(Server* server);
    virtual State* GetState() const;
    // The old state's Leave (state), then the state becomes current and is entered. Null
    // leaves the session without a state (input is then ignored).
    virtual void SetState(State* state);
    virtual uint32_t GetUserLevel() const;
    virtual void SetUserLevel(uint32_t level);
    virtual bool GetBroadcast() const;
    virtual void SetBroadcast(bool flag);
    virtual void SetMute(bool flag);
    // Broadcast output: nothing while muted; else the time stamp (when a mode is set) and
    // write. Returns len.
    virtual int BroadcastWrite(const char* data, int len);
    // The transport's start; the base answers true.
    virtual bool Start();
    // The transport's logout (final state, close); the base does nothing.
    virtual void Logout();
    // The peer is on a loopback address; the base answers false.
    virtual bool IsLocal() const;
    // The peer's address as text, for log lines; the base answers "".
    virtual const char* GetPeerAddress() const;
    // While held, typed bytes (after the transport's decoding) are kept, up to
    // kHeldInputLimit, instead of reaching the state; releasing hands them on in order,
    // stopping when a state holds the input again. Kept bytes are wiped once handed on.
    void HoldInput(bool hold);
    bool IsInputHeld() const { return m_hold; }
    // The first value of that name, created as 0 (and appended) when missing.
    virtual int& GetValue(const char* name);
    virtual void ClearValues();
    // Null releases the filter; otherwise compiles it (a pattern that does not compile
    // leaves no filter). Pending filtered output is dropped either way.
    virtual void SetFilter(const char* pattern);
    // Completes the first word of line against the top-level command names. True with line
    // completed when exactly one name fits; false otherwise, with the candidates (each
    // followed by a tab), "Too many possibilities" (more than 15) or nothing in
    // possibilities.
    virtual bool Complete(string& line, string& possibilities);
    // CollectCommandNames.
    virtual void ListCommands(Dlist<string>& names);
    // Mode 1 "[hh:mm:ss:mmm] " of the tick, mode 2 "[hh:mm:ss:uuuuuu] " of the wall clock
    // (UTC); written raw.
    virtual void PrintTimestamp(int mode);
    // 0 none, 1 tick, 2 wall clock.
    virtual void SetTimestampMode(int mode);
    // Does nothing.
    virtual void Clear();
    // Makes a new InteractiveState current (nothing for a null callback); the session owns it.
    virtual void PushInteractive(Handler callback, void* context);
    // Makes the state's next state current and frees the state (when the session owns it).
    virtual void PopInteractive(State* state);
    // Dialogues made on demand ("passwd", key entry) belong to the session: BeginDialogue
    // keeps the dialogue and makes it current; EndDialogue frees it once the dialogue has
    // made another state current; DropDialogues frees every one still open (logout, the
    // session's end), so a dialogue left in the middle does not outlive the conversation
    // with what was typed into it.
    void BeginDialogue(std::unique_ptr<State> dialogue);
    void EndDialogue(State* dialogue);
    void DropDialogues();
    // Every byte: the FIPS idle and CSP rules, escape translation, then the current state.
    // Returns len.
    virtual int Input(const char* data, int len);
    // The CSP activity tick becomes now (and, in FIPS mode, the idle timer restarts).
    virtual void TouchCSP();

    // The CSP gate of commands that show or edit critical security parameters: outside FIPS
    // mode always true; in FIPS mode only for an admin session with its CSP window open.
    // Prints its own refusal.
    bool RequireCSP();
    // Opens (records the tick) or closes the CSP window and says so.
    void SetCSP(bool flag);
    // "CSP not enabled\n" or "CSP enabled [mm:ss left]\n".
    void ShowCSP();

    void StartDebugMode();
    void StopDebugMode();
    // The debug tick plus limit lies before now.
    bool DebugExpired(uint32_t limit) const;
    // The debug tick becomes now.
    void TouchDebug();
    bool IsDebugMode() const { return m_debug_mode; }

    bool GetMute() const { return m_mute; }
    int GetTimestampMode() const { return m_timestamp_mode; }
    bool HasFilter() const { return m_filter.IsValid(); }
    uint32_t GetCspActivityTick() const { return m_csp_activity_tick; }
    uint32_t GetCspEnableTick() const { return m_csp_enable_tick; }
    void SetCspEnableTick(uint32_t tick) { m_csp_enable_tick = tick; }
    PeriodicMgr& GetPeriodicMgr() { return m_periodic; }
    // The event loop (time keeper) of the FIPS idle timer; null is the process-wide loop.
    void SetTimeKeeper(TimeKeeper* keeper);

protected:
    // The FIPS idle limit has passed without input: log out.
    virtual void OnIdleTimeout();

private:
    friend class Server;

    class IdleTimer : public BaseTimer {
    public:
        explicit IdleTimer(Session* session);
        void OnExpiry(const timeval& now) override;

    private:
        Session* m_session;
    };

    // One byte through the escape translation to the current state.
    void InputByte(char c);
    // Filtered output: one complete line (pending output plus piece).
    void EmitFilteredLine(const char* text, int len);
    void ArmIdleTimer();
    void StopIdleTimer();

    char m_name[kNameSize];
    char m_description[kDescriptionSize];
    Server* m_server;
    State* m_state;
    uint32_t m_user_level;
    bool m_broadcast;
    bool m_mute;
    int m_timestamp_mode;
    uint32_t m_csp_activity_tick;
    uint32_t m_csp_enable_tick;
    char m_escape[5];  // the escape sequence so far (4 bytes at most) and a NUL
    int m_escape_length;
    Dlist<Value*> m_values;
    Dlist<Session*>::Node m_node;  // this session in its server's list
    Regex m_filter;
    string m_pending_output;
    PeriodicMgr m_periodic;
    bool m_debug_mode;
    uint32_t m_debug_tick;
    IdleTimer m_idle_timer;
    bool m_after_cr;  // the last byte handed on was a CR
    bool m_hold;
    int m_held_start;  // the first kept byte not yet handed on
    int m_held_length;
    char m_held[kHeldInputLimit];
    std::vector<std::unique_ptr<State>> m_dialogues;
};

}  // namespace Console
}  // namespace Corvane
