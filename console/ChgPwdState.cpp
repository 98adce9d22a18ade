#include "console/ChgPwdState.h"

#include <cstring>
#include <memory>

#include "config/GlobalParams.h"
#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "crypto/core/PasswordHash.h"

namespace Corvane {
namespace Console {

namespace {

const char kCtrlC = 3;

// Overwrites the text of a string that held a secret, then drops it.
void Wipe(string& text)
{
    if (text.Length() > 0) {
        char* buffer = text.GetBuffer(true);
        if (buffer)
            explicit_bzero(buffer, strlen(buffer));
    }
    text.Release();
}

}  // namespace

PasswordContext::~PasswordContext() = default;

ChgPwdPrompt::ChgPwdPrompt(Session* session, char* line, State* owner)
    : Prompt(session, line, kLineSize, false), m_cancel(false)
{
    SetNext(owner);
    SetFail(owner);
}

int ChgPwdPrompt::HandleInput(const char* data, int len)
{
    if (!data || len <= 0 || data[0] != kCtrlC)
        return Prompt::HandleInput(data, len);
    ClearLine();
    m_cancel = true;
    // The dialogue ends and frees this prompt: nothing of it is touched afterwards.
    m_session->SetState(m_fail);
    return 1;
}

ChgPwdState::ChgPwdState(Session* session, ChgPwdDone done, uint32_t target,
                         PasswordContext* context)
    : State(session), m_cancelled(false), m_verify_current(target == session->GetUserLevel()),
      m_target(target), m_context(context), m_done(done ? done : CompletePasswordChange),
      m_prompt(session, m_line, this), m_step(m_verify_current ? 0 : 1)
{
    m_line[0] = '\0';
    SetNext(session->GetState());
}

ChgPwdState::~ChgPwdState()
{
    Wipe(m_current);
    Wipe(m_new);
    explicit_bzero(m_line, sizeof m_line);
}

void ChgPwdState::Ask(const char* text)
{
    m_prompt.SetPromptText(text);
    m_prompt.SetEchoMask('*');
    m_session->SetState(&m_prompt);
}

void ChgPwdState::TakeLine(string& text)
{
    Wipe(text);
    text = string(m_line);
    explicit_bzero(m_line, sizeof m_line);
}

bool ChgPwdState::Enter()
{
    if (!State::Enter())
        return false;
    if (m_prompt.IsCancelled()) {
        m_prompt.ClearCancel();
        m_cancelled = true;
        m_step = 3;
    }

    switch (m_step) {
    case 0:
        m_step = 1;
        Ask("Current password: ");
        return true;
    case 1:
        TakeLine(m_current);
        m_step = 2;
        Ask("New password: ");
        return true;
    case 2:
        TakeLine(m_new);
        m_step = 3;
        Ask("Retype new password: ");
        return true;
    default:
        m_step = 0;
        if (!m_cancelled) {
            string retyped;
            TakeLine(retyped);
            if (strcmp(retyped.Text(), m_new.Text()) != 0) {
                m_session->Printf("Sorry, passwords do not match\n");
                m_cancelled = true;
            }
            Wipe(retyped);
        }
        explicit_bzero(m_line, sizeof m_line);
        // The completion takes it from here; the session frees the dialogue.
        m_done(this);
        return true;
    }
}

int PasswdCommand(void* context, Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    uint32_t own = session->GetUserLevel();
    uint32_t target = argc > 1 ? LevelByName(argv[1]) : own;
    if (target == kLevelNone) {
        session->Printf("invalid user\n");
        return 0;
    }
    if (target != own && (own & PasswordAdminMask()) == 0) {
        session->Printf("\nnot authorized to change other user's password.\n");
        return 0;
    }
    // Only "user" and "admin" have a stored password.
    if (target != kLevelUser && target != kLevelAdmin) {
        session->Printf("invalid user\n");
        return 0;
    }
    session->BeginDialogue(std::make_unique<ChgPwdState>(session, CompletePasswordChange, target,
                                                         static_cast<PasswordContext*>(context)));
    return 0;
}

void ChangePassword(Session* session, ChgPwdState* dialogue)
{
    if (dialogue->VerifyCurrent()) {
        session->Printf("can not verify current password.\n");
        return;
    }
    uint32_t target = dialogue->GetTarget();
    const char* key;
    if (target == kLevelUser)
        key = "password";
    else if (target == kLevelAdmin)
        key = "admin_password";
    else
        return;  // no stored password (PasswdCommand refuses these)

    PasswordContext* context = dialogue->GetContext();
    Options* options = context ? context->GetPasswordOptions() : nullptr;
    if (!options) {
        session->Printf("Cannot change password: options not loaded\n");
        return;
    }
    const char* password = dialogue->GetNewPassword().Text();
    string hash = MakePasswordHash(password, true);
    string md5;
    if (target == kLevelAdmin)
        md5 = MakeMd5CryptHash(password);
    if (hash.Length() == 0 || (target == kLevelAdmin && md5.Length() == 0)) {
        session->Printf("password change failed.\n");
        return;
    }

    bool stored = options->SetValue("SECURITY", key, hash.Text());
    if (target == kLevelAdmin)
        stored = options->SetValue("SECURITY", "os_password", md5.Text()) && stored;
    if (!stored || !context->SavePasswordOptions()) {
        session->Printf("password change failed.\n");
        return;
    }

    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    if (security) {
        security->SetValue(key, ParamValue(hash.Text()));
        if (target == kLevelAdmin)
            security->SetValue("os_password", ParamValue(md5.Text()));
    }
    if (target == kLevelAdmin)
        context->ReloadOsPassword(options);
    session->Printf("password change successful.\n");
}

void CompletePasswordChange(ChgPwdState* dialogue)
{
    Session* session = dialogue->GetSession();
    State* back = dialogue->GetNext();
    if (!dialogue->IsCancelled())
        ChangePassword(session, dialogue);
    session->SetState(back);
    session->EndDialogue(dialogue);
}

}  // namespace Console
}  // namespace Corvane
