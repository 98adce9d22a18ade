/*
 * Edits one line in a caller's buffer and keeps the terminal's picture of it in step. HandleInput
 * takes one key, changes the buffer and cursor, and gathers the echo in m_out, which Flush sends
 * in one piece once m_batch is back to 0. The editing methods rely on 0 <= m_cursor <= m_length <
 * m_capacity and on a terminator at m_line[m_length]. Line end and cancel hand control to another
 * state through SetState, which may delete the prompt, so that call comes last on both paths.
 */
#include "console/Prompt.h"

#include <cstring>

#include "console/Command.h"
#include "console/Session.h"
#include "runtime/Mem.h"

namespace Corvane {
namespace Console {

namespace {

// Mostly ASCII control codes, where Ctrl with a letter sends the letter's place in the alphabet: 2
// is Ctrl-B, 16 is Ctrl-P.
enum Key : unsigned char {
    kKeyLeft = 2,
    kKeyCancel = 3,
    kKeyDelete = 4,
    kKeyRight = 6,
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyLineFeed = 10,
    kKeyReturn = 13,
    kKeyNext = 14,
    kKeyPrevious = 16,
    kKeyHome = 18,
    kKeyEnd = 19,
    kKeyDel = 127,
};

// Uses explicit_bzero because a compiler may drop a plain memset on memory about to be freed. The
// pointer is nulled through the reference, so a second call on the same slot does nothing.
void WipeAndFree(char*& text)
{
    if (!text)
        return;
    explicit_bzero(text, strlen(text));
    MemFree(text);
    text = nullptr;
}

}  // namespace

// A capacity below 1 counts as 1, which holds just the terminator, so Insert then accepts nothing.
// The history slots must start as null because the other methods test them before use.
Prompt::Prompt(Session* session, char* line, int capacity, bool history)
    : State(session), m_echo_mask(0), m_line(line), m_capacity(capacity < 1 ? 1 : capacity),
      m_length(0), m_cursor(0), m_history(), m_history_index(0), m_history_enabled(history),
      m_fresh(false), m_last_key(0), m_batch(0)
{
    m_prompt_text[0] = '\0';
    m_line[0] = '\0';
}

Prompt::~Prompt()
{
    for (char*& entry : m_history)
        WipeAndFree(entry);
}

bool Prompt::Enter()
{
    if (!State::Enter())
        return false;
    ClearLine();
    Write(m_prompt_text, static_cast<int>(strlen(m_prompt_text)));
    return true;
}

void Prompt::Reset()
{
    for (char*& entry : m_history)
        WipeAndFree(entry);
    m_history_index = 0;
    m_fresh = false;
    m_last_key = 0;
    ClearLine();
}

int Prompt::HandleInput(const char* data, int len)
{
    if (!data || len <= 0)
        return 0;
    unsigned char key = static_cast<unsigned char>(data[0]);
    // While the count is above 0, the Flush calls inside the editing methods do nothing.
    ++m_batch;
    switch (key) {
    case 0:
        break;
    case kKeyLeft:
        if (m_cursor > 0) {
            // A backspace character only moves the terminal's cursor; it erases nothing.
            EmitBackspaces(1);
            --m_cursor;
        }
        break;
    case kKeyCancel:
        ClearLine();
        m_history_index = 0;
        m_last_key = 0;
        Emit("\r\n");
        // The count must drop before Flush, or the line break would stay in m_out; after SetState
        // it is too late, as the prompt may be gone.
        --m_batch;
        Flush();
        // May delete this prompt (a dialogue that ends): nothing of it is touched after.
        m_session->SetState(m_fail);
        return 1;
    case kKeyDelete:
        DeleteUnderCursor();
        break;
    case kKeyRight:
        if (m_cursor < m_length) {
            // Writing the character again is what moves the terminal's cursor one place right.
            EmitVisible(m_cursor, m_cursor + 1);
            ++m_cursor;
        }
        break;
    case kKeyBackspace:
    case kKeyDel:
        Backspace();
        break;
    case kKeyTab:
        Complete();
        break;
    case kKeyLineFeed:
    case kKeyReturn:
        // Either ends the line; the session has already dropped the LF of a CR LF.
        --m_batch;
        LineEnd();
        return 1;
    case kKeyNext:
        NextEntry();
        break;
    case kKeyPrevious:
        PreviousEntry();
        break;
    case kKeyHome:
        EmitBackspaces(m_cursor);
        m_cursor = 0;
        break;
    case kKeyEnd:
        EmitVisible(m_cursor, m_length);
        m_cursor = m_length;
        break;
    default:
        Insert(static_cast<char>(key));
        break;
    }
    --m_batch;
    Flush();
    return 1;
}

const char* Prompt::GetPromptText() const
{
    return m_prompt_text;
}

void Prompt::SetPromptText(const char* text)
{
    if (!text)
        text = "";
    size_t n = strnlen(text, kPromptTextSize - 1);
    memcpy(m_prompt_text, text, n);
    m_prompt_text[n] = '\0';
}

char Prompt::GetEchoMask() const
{
    return m_echo_mask;
}

void Prompt::SetEchoMask(char mask)
{
    m_echo_mask = mask;
}

void Prompt::ClearLine()
{
    // The line may have held a password: wipe what was typed.
    memset(m_line, 0, static_cast<size_t>(m_length < m_capacity ? m_length + 1 : m_capacity));
    m_line[0] = '\0';
    m_length = 0;
    m_cursor = 0;
}

void Prompt::Backspace()
{
    if (m_cursor == 0)
        return;
    // The length includes the terminator. With "abcd" and the cursor at 2, the three bytes "cd"
    // and NUL move to index 1, and the output is one BS, "cd", a space over the stale "d", and
    // three BS back to the cursor.
    memmove(m_line + m_cursor - 1, m_line + m_cursor, static_cast<size_t>(m_length - m_cursor + 1));
    --m_length;
    --m_cursor;
    EmitBackspaces(1);
    EmitVisible(m_cursor, m_length);
    Emit(" ");
    EmitBackspaces(m_length - m_cursor + 1);
    Flush();
}

void Prompt::EraseLine()
{
    // Bring the terminal's cursor to the end first, so that the backspaces erase the whole
    // line on the screen too.
    EmitVisible(m_cursor, m_length);
    m_cursor = m_length;
    // A counter rather than a flag: under HandleInput it goes from 1 to 2 and back to 1, so output
    // stays held, while a direct call sends the whole erasure in one write.
    ++m_batch;
    while (m_length > 0)
        Backspace();
    --m_batch;
    Flush();
}

// Writes from wherever the terminal's cursor stands and does not erase the old text; ReplaceLine
// therefore calls EraseLine first.
void Prompt::SetLine(const char* text)
{
    if (!text)
        text = "";
    size_t n = strnlen(text, static_cast<size_t>(m_capacity - 1));
    memcpy(m_line, text, n);
    m_line[n] = '\0';
    m_length = static_cast<int>(n);
    m_cursor = m_length;
    EmitVisible(0, m_length);
    Flush();
}

void Prompt::AddHistory(const char* text)
{
    m_history_index = 0;
    if (!text || !*text)
        return;
    if (m_history[0] && strcmp(m_history[0], text) == 0)
        return;
    // The oldest entry is released first because the shift overwrites its slot, which would leak
    // the text.
    WipeAndFree(m_history[kHistorySize - 1]);
    memmove(&m_history[1], &m_history[0], sizeof(m_history[0]) * (kHistorySize - 1));
    m_history[0] = MemStrdup(text);
}

void Prompt::Write(const char* data, int len)
{
    if (m_session && data && len > 0)
        m_session->write(data, len);
}

void Prompt::Redraw(int from, int to, bool move_back)
{
    if (from < 0)
        from = 0;
    if (to > m_length)
        to = m_length;
    if (from >= to)
        return;
    EmitVisible(from, to);
    if (move_back)
        EmitBackspaces(to - from);
    Flush();
}

const char* Prompt::GetHistory(int i) const
{
    return (i >= 0 && i < kHistorySize) ? m_history[i] : nullptr;
}

void Prompt::EmitVisible(int from, int to)
{
    for (int i = from; i < to; ++i)
        m_out.AppendChar(m_echo_mask ? m_echo_mask : m_line[i]);
}

void Prompt::Emit(const char* text)
{
    m_out.Append(text);
}

void Prompt::EmitBackspaces(int n)
{
    for (int i = 0; i < n; ++i)
        m_out.AppendChar('\b');
}

void Prompt::Flush()
{
    // Output held back here stays in m_out and goes out with a later Flush.
    if (m_batch > 0 || m_out.Length() == 0)
        return;
    Write(m_out.Text(), m_out.Length());
    m_out.Clear();
}

void Prompt::PreviousEntry()
{
    int i = m_history_index;
    // At index 31 there is no older slot, and the test also keeps m_history[i + 1] inside the
    // array.
    if (i > kHistorySize - 2)
        return;
    // The first step back shows entry 0 without advancing; a repeated one moves on to 1, 2 and so
    // forth. After a step forward to a shown entry it also advances, but when that step emptied
    // the line (m_fresh), entry 0 comes back first.
    if ((m_history[i + 1] && m_last_key == kKeyPrevious) || (m_last_key == kKeyNext && !m_fresh))
        ++i;
    if (m_history[i]) {
        ReplaceLine(m_history[i]);
        m_fresh = false;
        m_history_index = i;
    }
    m_last_key = kKeyPrevious;
}

void Prompt::NextEntry()
{
    if (m_history_index > 0) {
        if (m_history[m_history_index - 1]) {
            ReplaceLine(m_history[m_history_index - 1]);
            --m_history_index;
        }
    } else {
        ReplaceLine("");
        m_fresh = true;
    }
    m_last_key = kKeyNext;
}

void Prompt::ReplaceLine(const char* text)
{
    EraseLine();
    SetLine(text);
}

void Prompt::Complete()
{
    // Never while the echo is masked, and never before login: the command names are not
    // shown to a peer that has not logged in.
    if (m_echo_mask || !m_session || !NameOfLevel(m_session->GetUserLevel()))
        return;
    string line(m_line);
    string possibilities;
    if (m_session->Complete(line, possibilities)) {
        // A completed line without room for its terminator is ignored instead of being cut by
        // SetLine.
        if (line.Length() < m_capacity)
            ReplaceLine(line.Text());
    } else if (possibilities.Length() > 0) {
        Emit("\r\n");
        Emit(possibilities.Text());
        Emit("\r\n");
        Emit("> ");
        // The list has pushed the old line up, so it is written again in full, which leaves the
        // cursor at the end.
        EmitVisible(0, m_length);
        m_cursor = m_length;
    }
}

void Prompt::Insert(char c)
{
    // One byte is reserved for the terminator: with capacity 4096, a key typed after 4095
    // characters is dropped without echo.
    if (m_length >= m_capacity - 1)
        return;
    memmove(m_line + m_cursor + 1, m_line + m_cursor, static_cast<size_t>(m_length - m_cursor + 1));
    m_line[m_cursor] = c;
    ++m_length;
    EmitVisible(m_cursor, m_cursor + 1);
    ++m_cursor;
    EmitVisible(m_cursor, m_length);
    // Returns over the redrawn tail: inserting "b" into "ac" at 1 writes "b", "c" and one BS.
    EmitBackspaces(m_length - m_cursor);
}

void Prompt::DeleteUnderCursor()
{
    if (m_cursor >= m_length)
        return;
    // Moves the text after the cursor with its terminator; the space written below covers the last
    // character's old place on the screen.
    memmove(m_line + m_cursor, m_line + m_cursor + 1, static_cast<size_t>(m_length - m_cursor));
    --m_length;
    EmitVisible(m_cursor, m_length);
    Emit(" ");
    EmitBackspaces(m_length - m_cursor + 1);
}

void Prompt::LineEnd()
{
    // Must precede SetState, since the next state may change the line or delete the prompt.
    if (m_history_enabled)
        AddHistory(m_line);
    Emit("\r\n");
    m_last_key = 0;
    Flush();
    // The next state reads the line; it may delete this prompt.
    m_session->SetState(m_next);
}

ShellPrompt::ShellPrompt(Session* session, char* line, State* owner)
    : Prompt(session, line, kLineSize, true)
{
    // The owner gets control back in both cases; after a cancel it finds the line empty, because
    // HandleInput clears it first.
    SetNext(owner);
    SetFail(owner);
}

}  // namespace Console
}  // namespace Corvane
