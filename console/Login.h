// Console::Login: the state every console session starts in. It asks "Username: " (echoed)
// and then "Password: " (echoed as '*') and hands both to its check function; a level other
// than 1 becomes the session's user level and the login's next state (the shell) becomes
// current, level 1 starts the login again. An empty user name asks for the name again
// without asking for a password. The check prints its own answer.
//
// Without a guard every attempt is checked at once and a refusal asks again at once. With a
// guard (the console servers, see console/LoginGuard.h) the session holds its input from the
// password's line end until the login has decided: the telnet check hashes on the guard's
// verifier once the guard lets a check from the peer's address run (it waits its turn in the
// guard's queue meanwhile), a refusal is logged through the guard's rate-limited log with the peer's
// address and waits for the guard's delay before "Username: " comes again, and the
// connection's third refusal logs it out.
//
// The password never stays in memory longer than the check: the prompt's line and the
// login's copy are wiped as soon as the check has run, and neither is ever logged.
//
// The first successful login of the process registers "start_debug_mode" and
// "stop_debug_mode"; every successful login leaves debug mode.
#pragma once

#include <cstdint>
#include <string>

#include "console/LoginGuard.h"
#include "console/Prompt.h"
#include "console/State.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {
namespace Console {

// A login check: (session, user name, password) -> user level; 1 refuses.
typedef uint32_t (*LoginCheck)(Session* session, const char* name, const char* password);

// The prompt of the login: 128 bytes, no history; its next and fail states are the login.
class LoginPrompt : public Prompt {
public:
    static constexpr int kLineSize = 128;
    LoginPrompt(Session* session, char* line, State* owner);
};

class Login : public State {
public:
    // Checking: the hash is on the verifier; waiting: the delay after a refusal runs; queued:
    // the password waits for the guard to let a check from the address run.
    enum Phase {
        kPhaseIdle = 0,
        kPhaseUserName = 1,
        kPhasePassword = 2,
        kPhaseChecking = 3,
        kPhaseWaiting = 4,
        kPhaseQueued = 5,
    };

    // A null check is DefaultLoginCheck.
    Login(Session* session, LoginCheck check = nullptr);
    // Wipes the name and password buffers.
    ~Login() override;

    // The dialogue: phase 0 asks the name, phase 1 takes it and asks the password, phase 2
    // takes the password and runs the check.
    bool Enter() override;
    // Leaving for another state (a logout, a time-out) drops a check or delay under way: its
    // answer can no longer open the shell.
    void Leave(State* next) override;
    // Resets the prompt, drops a check or delay under way, forgets the connection's
    // refusals and returns to phase 0.
    void Reset() override;

    // The guard of the console server (null: none). Set before the login starts.
    void SetGuard(LoginGuard* guard) { m_guard = guard; }

    LoginPrompt& GetPrompt() { return m_prompt; }
    int GetPhase() const { return m_phase; }
    const char* GetUserName() const { return m_user_name; }
    int GetFailures() const { return m_failures; }

private:
    class DelayTimer : public BaseTimer {
    public:
        explicit DelayTimer(Login* login);
        void OnExpiry(const timeval& now) override;

    private:
        Login* m_login;
    };

    void Ask(const char* text, char echo_mask);
    // The password has been read: check it, inline or on the guard's verifier, once the
    // guard lets it run (RunCheck).
    void Check();
    void RunCheck();
    // The verifier's answer for the telnet check.
    void OnVerified(bool match);
    // The level the check gave: the shell, or a refusal under the guard's rules.
    void Decide(uint32_t level);
    void OnDelayOver();
    void ArmDelay(long ms);
    void CancelCheck();

    LoginPrompt m_prompt;
    char m_line[LoginPrompt::kLineSize];
    LoginCheck m_check;
    int m_phase;
    char m_user_name[LoginPrompt::kLineSize];
    char m_password[LoginPrompt::kLineSize];
    LoginGuard* m_guard;
    LoginGuard::Turn m_turn;   // the password's place in the guard's queue
    uint64_t m_ticket;         // the verifier's job, 0 when none
    uint32_t m_pending_level;  // the level a matching password gives
    int m_failures;            // refusals on this connection
    bool m_reserved;           // the guard counts this session's check as under way
    std::string m_address;     // the peer's address, kept for the guard (the session may be
                               // half destroyed when the login goes)
    DelayTimer m_delay;
};

// The check of the telnet and internal consoles: "user" and "admin" with their passwords
// verified against SECURITY password and admin_password. "crypto" counts only in FIPS mode
// from a local peer and has no stored password, so it is refused like every other name.
// Prints "\n" on success, "\nAccess Denied\n" on refusal.
uint32_t TelnetLoginCheck(Session* session, const char* name, const char* password);

// TelnetLoginCheck in its two halves around the hash. ResolveTelnetLogin: the level the
// name gives on this session and its stored hash; for a name without one, level 1 and a
// fixed dummy hash of the administrator hash's form, so that the refusal takes as long. AnswerTelnetLogin: prints the answer for the level the
// check came to and returns it.
struct TelnetLoginTarget {
    uint32_t level;
    std::string hash;
};
TelnetLoginTarget ResolveTelnetLogin(Session* session, const char* name);
uint32_t AnswerTelnetLogin(Session* session, uint32_t level);

// "admin" with the console's default administrator password gives level 4 (printing
// "\r\n"); anything else prints "\r\nAccess Denied\r\n" and "\r\n" and gives 1. No console
// server of the program uses this check.
uint32_t DefaultLoginCheck(Session* session, const char* name, const char* password);

// The default administrator password of DefaultLoginCheck. Unless set, it is a word of
// seven letters drawn from the random generator on first use and never shown, so no known
// word opens a console that uses this check. Null restores that.
void SetDefaultAdminPassword(const char* password);

}  // namespace Console
}  // namespace Corvane
