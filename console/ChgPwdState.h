// "passwd": changing a stored console password from the console.
//
// PasswdCommand checks the CSP gate and the caller's right, then starts a ChgPwdState
// dialogue: "Current password: " (only for the caller's own level), "New password: " and
// "Retype new password: ", every answer echoed as '*'. Ctrl-C at any of them cancels the
// dialogue silently. ChangePassword then applies it: the new "$cvn3$" hash goes into the
// SECURITY group of the options (for admin also the MD5-crypt os_password, the operating
// system's root password), the options file is saved, and only when that succeeds the
// SECURITY parameter set takes the new values, so the next login uses them.
//
// A session's own password cannot be changed from the console: the current password is
// asked but not verified, and the change is refused ("can not verify current password.").
// "crypto" and "diagnostic" have no stored password; "passwd" refuses them like an
// unknown name.
//
// The typed passwords live only in the dialogue, which the session owns, and are wiped when
// it goes: at its end, at a logout in the middle or with the session. Nothing of them or of
// the new hashes is printed or logged.
#pragma once

#include <cstdint>

#include "console/Prompt.h"
#include "console/State.h"
#include "runtime/String.h"

namespace Corvane {

class Options;

namespace Console {

// What "passwd" needs of its owner (the stack manager, which registers the command with
// itself as context).
class PasswordContext {
public:
    virtual ~PasswordContext();
    // The options loaded at start, or null when there are none.
    virtual Options* GetPasswordOptions() = 0;
    // Writes the options to the options file; false when that fails.
    virtual bool SavePasswordOptions() = 0;
    // Sets the operating system's root password from SECURITY os_password of options.
    virtual void ReloadOsPassword(Options* options) = 0;
};

// The prompt of the dialogue: 128 bytes, no history; Ctrl-C empties the line, sets the
// cancel flag and returns to the dialogue.
class ChgPwdPrompt : public Prompt {
public:
    static constexpr int kLineSize = 128;
    ChgPwdPrompt(Session* session, char* line, State* owner);

    int HandleInput(const char* data, int len) override;

    bool IsCancelled() const { return m_cancel; }
    void ClearCancel() { m_cancel = false; }

private:
    bool m_cancel;
};

class ChgPwdState;
// Called when the dialogue has ended (cancelled or not); the dialogue belongs to the session
// (Session::BeginDialogue), which frees it at Session::EndDialogue or when the session ends.
typedef void (*ChgPwdDone)(ChgPwdState* dialogue);

class ChgPwdState : public State {
public:
    // Step 0 (current password first) when target is the session's own level, else step 1.
    // Its next state is the session's current state. A null done is CompletePasswordChange.
    ChgPwdState(Session* session, ChgPwdDone done, uint32_t target, PasswordContext* context);
    // Wipes both passwords and the line.
    ~ChgPwdState() override;

    bool Enter() override;

    ChgPwdPrompt& GetPrompt() { return m_prompt; }
    const string& GetCurrentPassword() const { return m_current; }
    const string& GetNewPassword() const { return m_new; }
    bool IsCancelled() const { return m_cancelled; }
    bool VerifyCurrent() const { return m_verify_current; }
    uint32_t GetTarget() const { return m_target; }
    PasswordContext* GetContext() const { return m_context; }
    int GetStep() const { return m_step; }

private:
    void Ask(const char* text);
    // Keeps the prompt's line in text and wipes the line.
    void TakeLine(string& text);

    string m_current;
    string m_new;
    bool m_cancelled;
    bool m_verify_current;
    uint32_t m_target;
    PasswordContext* m_context;
    ChgPwdDone m_done;
    ChgPwdPrompt m_prompt;
    char m_line[ChgPwdPrompt::kLineSize];
    int m_step;
};

// The handler of "passwd" (context: the PasswordContext; mask 4, help "Change password").
// "passwd" changes the caller's own password, "passwd <level name>" another level's.
int PasswdCommand(void* context, Session* session, int argc, char** argv);

// Applies a finished dialogue (see the header comment).
void ChangePassword(Session* session, ChgPwdState* dialogue);

// The dialogue's default end: unless cancelled ChangePassword; back to the state that was
// current before the dialogue; the session frees the dialogue.
void CompletePasswordChange(ChgPwdState* dialogue);

}  // namespace Console
}  // namespace Corvane
