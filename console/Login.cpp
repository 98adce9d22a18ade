/*
 * Runs the console's name and password dialogue as a session state and turns the outcome into a
 * user level or a refusal. The prompt returns to Enter after a line, and m_phase tells Enter what
 * that line was; after the password, control passes through Check and RunCheck to Decide. With a
 * guard these steps can be spread over the event loop, since a queue turn, a verifier job or a
 * delay timer calls back later. CancelCheck takes back whatever is outstanding, so destroying,
 * resetting or leaving the login in the middle of a check goes through it.
 */
#include "console/Login.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "config/GlobalParams.h"
#include "console/Command.h"
#include "console/LoginGuard.h"
#include "console/Session.h"
#include "crypto/core/FipsMode.h"
#include "crypto/core/PasswordHash.h"
#include "runtime/Print.h"

namespace Corvane {
namespace Console {

namespace {

const int kDefaultAdminPasswordLength = 7;

char s_default_admin_password[LoginPrompt::kLineSize];
// True once the word is settled, even when the draw failed and the word is empty.
bool s_default_admin_password_set = false;
bool s_debug_commands_registered = false;

int StartDebugModeCommand(void*, Session* session, int, char**)
{
    session->StartDebugMode();
    return 0;
}

int StopDebugModeCommand(void*, Session* session, int, char**)
{
    session->StopDebugMode();
    return 0;
}

void RegisterDebugCommands()
{
    // The flag belongs to the process, not to a session, so a later login on another session does
    // not register the names again.
    if (s_debug_commands_registered)
        return;
    s_debug_commands_registered = true;
    RegisterCommand(nullptr, "start_debug_mode", StartDebugModeCommand, "start debug mode",
                    kMaskAdmin, false);
    RegisterCommand(nullptr, "stop_debug_mode", StopDebugModeCommand, "stop debug mode", kMaskAdmin,
                    false);
}

// Copies text into a buffer of LoginPrompt::kLineSize bytes.
void CopyLine(char* to, const char* text)
{
    // Text that does not fit is cut: 200 characters give n = 127, and the terminator lands in the
    // last byte, to[127].
    size_t n = strnlen(text, LoginPrompt::kLineSize - 1);
    memcpy(to, text, n);
    to[n] = '\0';
}

// Seven random letters, unless a password was set.
const char* DefaultAdminPassword()
{
    if (!s_default_admin_password_set) {
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
        unsigned char bytes[kDefaultAdminPasswordLength];
        // Without random bytes the word stays empty, and an empty word opens nothing.
        s_default_admin_password[0] = '\0';
        if (RAND_bytes(bytes, sizeof bytes) == 1) {
            // A byte is reduced to a letter index, so 27 gives 27 % 26 = 1, the letter 'b'.
            for (int i = 0; i < kDefaultAdminPasswordLength; ++i)
                s_default_admin_password[i] = kLetters[bytes[i] % 26];
            s_default_admin_password[kDefaultAdminPasswordLength] = '\0';
        }
        OPENSSL_cleanse(bytes, sizeof bytes);
        // Set after a failed draw too: the empty word then stays until SetDefaultAdminPassword
        // clears the flag or sets a word.
        s_default_admin_password_set = true;
    }
    return s_default_admin_password;
}

// The stored hash of a SECURITY entry, or null.
const char* StoredHash(const char* key)
{
    // A missing section and a missing entry both give null. ResolveTelnetLogin copies the text
    // into a std::string, so no pointer into the parameters is held while a check runs on another
    // thread.
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    const ParamValue* value = security ? security->GetValue(key) : nullptr;
    return value ? value->GetText() : nullptr;
}

}  // namespace

LoginPrompt::LoginPrompt(Session* session, char* line, State* owner)
    : Prompt(session, line, kLineSize, false)
{
    SetNext(owner);
    SetFail(owner);
}

Login::Login(Session* session, LoginCheck check)
    : State(session), m_prompt(session, m_line, this), m_check(check ? check : DefaultLoginCheck),
      m_phase(kPhaseIdle), m_guard(nullptr), m_ticket(0), m_pending_level(kLevelNone),
      m_failures(0), m_reserved(false), m_delay(this)
{
    m_user_name[0] = '\0';
    m_password[0] = '\0';
}

Login::DelayTimer::DelayTimer(Login* login) : BaseTimer("ConsoleLoginDelay"), m_login(login) {}

void Login::DelayTimer::OnExpiry(const timeval&)
{
    m_login->OnDelayOver();
}

Login::~Login()
{
    // Comes first because the queued turn, the verifier's callback and the delay timer all hold a
    // pointer to this login.
    CancelCheck();
    OPENSSL_cleanse(m_line, sizeof m_line);
    OPENSSL_cleanse(m_user_name, sizeof m_user_name);
    OPENSSL_cleanse(m_password, sizeof m_password);
}

void Login::Reset()
{
    CancelCheck();
    m_prompt.Reset();
    OPENSSL_cleanse(m_line, sizeof m_line);
    m_phase = kPhaseIdle;
    m_failures = 0;
}

void Login::Leave(State* next)
{
    State::Leave(next);
    // Moving to the prompt or back to the login is part of the dialogue, and so is leaving with
    // nothing outstanding; m_phase must survive those moves. Anything else ends the attempt.
    if (next == this || next == &m_prompt ||
        (m_ticket == 0 && !m_delay.m_active && !m_turn.Queued()))
        return;
    CancelCheck();
    m_phase = kPhaseIdle;
}

void Login::CancelCheck()
{
    // Each step tests for its own piece of work, so this may run at any phase and more than once.
    m_turn.Withdraw();
    if (m_ticket != 0 && m_guard && m_guard->Verifier())
        m_guard->Verifier()->Cancel(m_ticket);
    m_ticket = 0;
    // Gives the granted check back to the guard; otherwise the address would go on counting as
    // busy. Decide clears m_reserved before it reports a verdict, so one check is not given back
    // twice.
    if (m_reserved && m_guard)
        m_guard->Abandoned(m_address.c_str());
    m_reserved = false;
    if (m_delay.m_active)
        m_delay.Keeper()->RemoveTimer(&m_delay);
    OPENSSL_cleanse(m_password, sizeof m_password);
}

void Login::Ask(const char* text, char echo_mask)
{
    m_prompt.SetPromptText(text);
    m_prompt.SetEchoMask(echo_mask);
    // Only makes the prompt current; the typed line arrives with the next call of Enter.
    m_session->SetState(&m_prompt);
}

bool Login::Enter()
{
    if (!State::Enter())
        return false;

    switch (m_phase) {
    case kPhaseUserName:
        // m_phase stays at kPhaseUserName, so the next line is again taken as a name.
        if (m_line[0] == '\0') {
            Ask("Username: ", 0);
            return true;
        }
        CopyLine(m_user_name, m_line);
        m_phase = kPhasePassword;
        Ask("Password: ", '*');
        return true;

    case kPhasePassword:
        // Goes back to idle before the check, which may decide and change state within this call;
        // a login entered again then starts with the name instead of taking the wiped line as a
        // password.
        m_phase = kPhaseIdle;
        CopyLine(m_password, m_line);
        OPENSSL_cleanse(m_line, sizeof m_line);
        Check();
        return true;

    case kPhaseChecking:
    case kPhaseWaiting:
    case kPhaseQueued:
        // Entered again while deciding (input is held meanwhile): nothing to do yet.
        return true;

    default:
        m_phase = kPhaseUserName;
        Ask("Username: ", 0);
        return true;
    }
}

void Login::Check()
{
    if (!m_guard) {
        uint32_t level = m_check(m_session, m_user_name, m_password);
        OPENSSL_cleanse(m_password, sizeof m_password);
        Decide(level);
        return;
    }
    // From here until the login has decided, typed bytes wait in the session.
    m_session->HoldInput(true);
    m_address = m_session->GetPeerAddress();
    // True means the guard has already counted the check as running. False means the turn is
    // queued and the guard calls RunCheck later; CancelCheck withdraws the turn, so the captured
    // pointer does not outlive the login.
    if (!m_guard->Wait(m_turn, m_address.c_str(), [this] { RunCheck(); }, m_failures)) {
        // The address is still paying for its last failure, or the shared rate is taken
        // by others of better standing: the password waits its turn.
        m_phase = kPhaseQueued;
        return;
    }
    RunCheck();
}

void Login::RunCheck()
{
    m_phase = kPhaseIdle;
    m_reserved = true;
    // Only the telnet check exists in two halves around the hash. Any other check function runs
    // whole, on this thread.
    if (m_check != TelnetLoginCheck) {
        uint32_t level = m_check(m_session, m_user_name, m_password);
        OPENSSL_cleanse(m_password, sizeof m_password);
        Decide(level);
        return;
    }
    TelnetLoginTarget target = ResolveTelnetLogin(m_session, m_user_name);
    m_pending_level = target.level;
    m_phase = kPhaseChecking;
    PasswordVerifier* verifier = m_guard->Verifier();
    m_ticket = verifier ? verifier->Submit(m_password, target.hash,
                                           [this](bool match) { OnVerified(match); })
                        : 0;
    // Ticket 0 says that no job was taken, for want of a verifier or because it could not start.
    // The hash is then computed here, and the event loop stands still meanwhile.
    if (m_ticket == 0) {
        bool match = VerifyPasswordHash(m_password, target.hash.c_str());
        OPENSSL_cleanse(m_password, sizeof m_password);
        OnVerified(match);
        return;
    }
    OPENSSL_cleanse(m_password, sizeof m_password);
}

void Login::OnVerified(bool match)
{
    // The job is over, so its ticket is dropped before Decide changes state; Leave would otherwise
    // cancel an answered job and return to the guard a check that was already judged.
    m_ticket = 0;
    m_phase = kPhaseIdle;
    Decide(AnswerTelnetLogin(m_session, match ? m_pending_level : kLevelNone));
}

void Login::Decide(uint32_t level)
{
    m_reserved = false;  // the guard hears the verdict below
    if (level != kLevelNone) {
        if (m_guard)
            m_guard->Succeeded(m_session->GetPeerAddress());
        m_session->SetUserLevel(level);
        m_session->StopDebugMode();
        RegisterDebugCommands();
        // The next state becomes current before the input is released, so that bytes typed during
        // the check go to it and not to the login.
        m_session->SetState(m_next);
        if (m_guard)
            m_session->HoldInput(false);
        return;
    }
    if (!m_guard) {
        m_session->SetState(m_fail);
        return;
    }
    ++m_failures;
    const char* address = m_session->GetPeerAddress();
    m_guard->RefusalLog().Print("Console login refused for %s from %s (%d on this connection)\n",
                                m_session->GetName(), address, m_failures);
    // The guard counts the refusal before the connection's own limit is tested, so the address
    // still owes its delay when it connects again after the logout.
    long delay = m_guard->Failed(address);
    if (m_failures >= LoginGuard::kFailuresPerConnection) {
        m_session->Logout();
        return;
    }
    m_phase = kPhaseWaiting;
    ArmDelay(delay);
}

void Login::ArmDelay(long ms)
{
    m_delay.m_keeper = m_guard->Keeper();
    m_delay.SetExpiryAfter(ms);
    m_delay.Keeper()->AddTimer(&m_delay);
}

void Login::OnDelayOver()
{
    // The phase must be idle before the state changes, so that the login asks for the name again;
    // held input is released last, once the new state can take it.
    m_phase = kPhaseIdle;
    m_session->SetState(m_fail);
    m_session->HoldInput(false);
}

TelnetLoginTarget ResolveTelnetLogin(Session* session, const char* name)
{
    uint32_t level = LevelByName(name);
    if (level == kLevelCrypto && !(IsFipsMode() && session->IsLocal()))
        level = kLevelNone;

    const char* hash = nullptr;
    if (level == kLevelUser)
        hash = StoredHash("password");
    else if (level == kLevelAdmin)
        hash = StoredHash("admin_password");
    // The level is dropped together with the hash, so even a password that matched the dummy would
    // give kLevelNone.
    if (!hash || hash[0] == '\0') {
        // The dummy takes the form of the administrator's hash, the one an attacker times.
        return TelnetLoginTarget{kLevelNone, DummyPasswordHash(StoredHash("admin_password"))};
    }
    return TelnetLoginTarget{level, std::string(hash)};
}

uint32_t AnswerTelnetLogin(Session* session, uint32_t level)
{
    if (level != kLevelNone) {
        session->Printf("\n");
        return level;
    }
    session->Printf("\nAccess Denied\n");
    return kLevelNone;
}

uint32_t TelnetLoginCheck(Session* session, const char* name, const char* password)
{
    TelnetLoginTarget target = ResolveTelnetLogin(session, name);
    // The hash is computed for unknown names as well, against the dummy; the level is looked at
    // only afterwards.
    bool match = VerifyPasswordHash(password, target.hash.c_str());
    return AnswerTelnetLogin(session, match ? target.level : kLevelNone);
}

uint32_t DefaultLoginCheck(Session* session, const char* name, const char* password)
{
    const char* expected = DefaultAdminPassword();
    size_t length = strlen(expected);
    // An empty expected word refuses every password. The lengths are compared before
    // CRYPTO_memcmp, which reads length bytes from both sides and whose time does not depend on
    // where they differ.
    bool ok = name && strcmp(name, "admin") == 0 && password && length > 0 &&
              strlen(password) == length && CRYPTO_memcmp(password, expected, length) == 0;
    if (ok) {
        session->Printf("\r\n");
        return kLevelAdmin;
    }
    session->Printf("\r\nAccess Denied\r\n");
    session->Printf("\r\n");
    return kLevelNone;
}

void SetDefaultAdminPassword(const char* password)
{
    OPENSSL_cleanse(s_default_admin_password, sizeof s_default_admin_password);
    // Null leaves the flag false, so the next DefaultAdminPassword draws a new word.
    s_default_admin_password_set = password != nullptr;
    if (password)
        CopyLine(s_default_admin_password, password);
}

}  // namespace Console
}  // namespace Corvane
