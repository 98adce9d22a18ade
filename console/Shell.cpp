#include "console/Shell.h"

#include <cstring>

#include "console/Session.h"

namespace Corvane {
namespace Console {

Shell::Shell(Session* session)
    : State(session), m_line(), m_prompt(session, m_line, this), m_pending(false)
{}

string Shell::CutFilter(char* line, bool* has_pattern)
{
    if (has_pattern)
        *has_pattern = false;
    char* bar = strchr(line, '|');
    if (!bar)
        return string();
    *bar = '\0';
    const char* grep = strstr(bar + 1, "grep");
    if (!grep)
        return string();
    const char* text = grep + 4;
    string pattern;
    const char* open = strchr(text, '<');
    const char* close = open ? strchr(open + 1, '>') : nullptr;
    if (open && close) {
        pattern = string(open + 1, close - open - 1);
    } else {
        while (*text == ' ' || *text == '\t')
            ++text;
        size_t n = strcspn(text, " \t");
        if (n == 0)
            return string();
        pattern = string(text, n);
    }
    if (has_pattern)
        *has_pattern = true;
    return pattern;
}

bool Shell::Enter()
{
    if (!State::Enter())
        return false;
    if (m_pending && m_line[0]) {
        bool has_pattern = false;
        string pattern = CutFilter(m_line, &has_pattern);
        m_session->SetFilter(has_pattern ? pattern.Text() : nullptr);
        RootCommand()->Execute(m_session->GetUserLevel(), m_session, m_line);
    }
    if (m_session->GetState() != this) {
        m_pending = false;
        return true;
    }
    m_pending = true;
    string text = string::JoinList("\r\n", m_session->Describe(), "\r\n> ", nullptr);
    m_prompt.SetPromptText(text.Text());
    m_prompt.SetEchoMask(0);
    m_session->SetState(&m_prompt);
    return true;
}

void Shell::Reset()
{
    m_prompt.Reset();
    m_pending = false;
}

InteractiveState::InteractiveState(Session* session, Handler callback, void* context)
    : State(session), m_callback(callback), m_context(context), m_line(),
      m_prompt(session, m_line, this)
{
    SetNext(session ? session->GetState() : nullptr);
    SetFail(nullptr);
}

bool InteractiveState::Enter()
{
    if (!State::Enter())
        return false;
    char* argv[kMaxArgs + 1];
    int argc = SplitLine(m_line, argv, kMaxArgs);
    argv[argc] = nullptr;
    if (m_callback && m_callback(m_context, m_session, argc, argv)) {
        m_session->SetState(&m_prompt);
    } else {
        // Deletes this state: nothing of it is touched after.
        m_session->PopInteractive(this);
    }
    return true;
}

}  // namespace Console
}  // namespace Corvane
