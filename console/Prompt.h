// Console::Prompt: the line editor. A prompt is a state that writes its prompt text when
// entered, edits one line with echo (or an echo mask such as '*'), cursor movement, delete,
// a 32-entry history and tab completion of the first word, and on a line end passes control
// to its next state, which reads the line. The line buffer belongs to the object that
// contains the prompt (login, shell, dialogue); the prompt never writes beyond its capacity
// (a line holds at most capacity-1 characters).
//
// Keys (after the session's escape-sequence translation and line-end folding): 2 left, 3
// cancel (to the fail state), 4 delete under the cursor, 6 right, 8/127 backspace, 9
// completion, 10/13 line end (each one), 14 next and 16 previous history entry, 18 start and 19 end of line; 0 is ignored and
// every other byte is inserted.
//
// While the echo mask is set nothing of the line is ever written in clear (insertion,
// redraws, history recall and completion all write the mask), and tab completion is off
// while the mask is set or the session has no user level (before login), so the command
// names are not shown to an unauthenticated peer.
//
// Everything a key writes goes out in one Write, to the session's raw write: prompt output
// is never filtered or time-stamped. History texts are overwritten with zeros before they
// are freed.
#pragma once

#include "console/State.h"
#include "runtime/String.h"

namespace Corvane {
namespace Console {

class Prompt : public State {
public:
    static constexpr int kHistorySize = 32;
    static constexpr int kPromptTextSize = 128;

    // line: a buffer of capacity bytes (at least 1) owned by the caller.
    Prompt(Session* session, char* line, int capacity, bool history);
    // Wipes and frees the history.
    ~Prompt() override;

    // Writes the prompt text and empties the line.
    bool Enter() override;
    // Frees every history entry and empties the line.
    void Reset() override;
    // The editor: the first byte of data is one key. Consumes 1 (0 for no data).
    int HandleInput(const char* data, int len) override;

    virtual const char* GetPromptText() const;
    // Keeps at most 127 characters.
    virtual void SetPromptText(const char* text);
    virtual char GetEchoMask() const;
    virtual void SetEchoMask(char mask);
    // Empties the line without output.
    virtual void ClearLine();
    // Removes the character left of the cursor and redraws the tail.
    virtual void Backspace();
    // Backspaces from the end until the line is empty.
    virtual void EraseLine();
    // Copies the text (cut to the capacity), puts the cursor at its end and writes it.
    virtual void SetLine(const char* text);
    // Adds a copy as entry 0 unless it is empty or equals entry 0; the index becomes 0.
    virtual void AddHistory(const char* text);
    // To the session's raw write.
    virtual void Write(const char* data, int len);
    // Writes line[from..to) (or the mask), then one BS per character when move_back.
    virtual void Redraw(int from, int to, bool move_back);

    const char* GetLine() const { return m_line; }
    int GetLength() const { return m_length; }
    int GetCursor() const { return m_cursor; }
    int GetCapacity() const { return m_capacity; }
    bool GetHistoryEnabled() const { return m_history_enabled; }
    // History entry i (0 the newest), or null.
    const char* GetHistory(int i) const;

protected:
    // Emits line[from..to), each character or the mask.
    void EmitVisible(int from, int to);
    void PreviousEntry();
    void NextEntry();
    void ReplaceLine(const char* text);
    void Complete();
    void Insert(char c);
    void DeleteUnderCursor();
    void LineEnd();
    // Output of the editing operations is gathered while a key is handled and written in
    // one piece; outside HandleInput every operation writes at once.
    void Emit(const char* text);
    void EmitBackspaces(int n);
    void Flush();

    char m_prompt_text[kPromptTextSize];
    char m_echo_mask;
    char* m_line;
    int m_capacity;
    int m_length;
    int m_cursor;
    char* m_history[kHistorySize];
    int m_history_index;
    bool m_history_enabled;
    bool m_fresh;     // the line was emptied by stepping down past entry 0
    char m_last_key;  // 14 or 16 after a history step, else 0
    string m_out;     // output gathered for one write
    int m_batch;      // HandleInput is running
};

// The prompt of the shell and of interactive dialogues: 4096 bytes, with history; its next
// and fail states are the owning state.
class ShellPrompt : public Prompt {
public:
    static constexpr int kLineSize = 4096;
    ShellPrompt(Session* session, char* line, State* owner);
};

}  // namespace Console
}  // namespace Corvane
