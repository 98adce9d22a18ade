// The command-line states of a session.
//
// Console::Shell runs each line typed at its prompt through the command tree with the
// session's user level. A line of the form "command | grep pattern" (or "grep <pattern with
// blanks>") runs the command with the session's output filtered to the lines that match the
// pattern; the filter stays in force until the next line is run. After the command the shell
// shows its prompt again - "\r\n", the session's description, "\r\n> " - unless the command
// made another state current (logout, a dialogue, an interactive command).
//
// Console::InteractiveState hands every line of its own prompt, split into words, to a
// callback of the handler shape; it asks for another line while the callback answers true,
// and otherwise gives control back to the state that was current when it was pushed and is
// freed (Session::PushInteractive, Session::PopInteractive); the session owns it until then.
#pragma once

#include "console/Command.h"
#include "console/Prompt.h"
#include "console/State.h"

namespace Corvane {
namespace Console {

class Shell : public State {
public:
    explicit Shell(Session* session);

    // Runs the pending line (when there is one), then shows the prompt.
    bool Enter() override;
    // Wipes the prompt's history and forgets a pending line.
    void Reset() override;

    ShellPrompt& GetPrompt() { return m_prompt; }
    bool IsPending() const { return m_pending; }

    // The filter pattern of a shell line, or null: the line is cut at its first '|'; after
    // it, the text after "grep" gives the pattern - the text between '<' and a later '>',
    // else its first blank-separated word. *has_pattern tells whether one was found.
    static string CutFilter(char* line, bool* has_pattern);

private:
    char m_line[ShellPrompt::kLineSize];
    ShellPrompt m_prompt;
    bool m_pending;  // the prompt is shown and its line is expected back
};

class InteractiveState : public State {
public:
    // The next state is the session's current state at creation.
    InteractiveState(Session* session, Handler callback, void* context);

    // Calls the callback with the prompt's line split into words (argc 1 the first time);
    // true: the prompt reads another line; false: Session::PopInteractive (this).
    bool Enter() override;

    ShellPrompt& GetPrompt() { return m_prompt; }

private:
    Handler m_callback;
    void* m_context;
    char m_line[ShellPrompt::kLineSize];
    ShellPrompt m_prompt;
};

}  // namespace Console
}  // namespace Corvane
