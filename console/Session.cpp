/*
 * Carries one console conversation in both directions. Received bytes go from Input, or from the
 * hold buffer once HoldInput releases it, through InputByte to the current state as single keys.
 * Printed text goes from VPrintf to Puts and then straight to write, or line by line through the
 * filter. States can call back into the session while handling a key, so members are brought up to
 * date before such calls. In FIPS mode each byte also restarts the idle timer and checks the CSP
 * window.
 */
#include "console/Session.h"

#include <cstdio>
#include <cstring>

#include "console/Server.h"
#include "console/Shell.h"
#include "console/State.h"
#include "crypto/core/FipsMode.h"
#include "runtime/Clock.h"
#include "runtime/Mem.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace Console {

namespace {

constexpr char kEsc = 27;
constexpr char kCspValueName[] = "CSP_ENABLED";

// Incomplete sequences: the next byte may still complete them.
const char* const kEscapePrefixes[] = {
    "\33", "\33[", "\33O", "\33[1", "\33[3", "\33[4", "\33[7", "\33[8",
};

// Complete sequences and the editing key each stands for.
const struct {
    const char* sequence;
    // The state receives this one byte in place of the whole sequence, so ESC [ A arrives as 16.
    char key;
} kEscapeKeys[] = {
    {"\33[A", 16}, {"\33[B", 14},  {"\33[C", 6},   {"\33[D", 2},   {"\33[3~", 4},
    {"\33OH", 18}, {"\33[H", 18},  {"\33[7~", 18}, {"\33[1~", 18}, {"\33OF", 19},
    {"\33[K", 19}, {"\33[8~", 19}, {"\33[4~", 19},
};

const char kDebugWarning[] =
    "\n\n******** WARNING: YOU ARE NOW IN DEBUG MODE ********\n"
    "Debug Mode allows access to all ADMIN level commands plus debug mode commands.\n"
    "Debug mode commands are intended for internal Corvane use only\n"
    "and are not supported by Corvane in any way, nor does Corvane\n"
    "take any responsibility for the results of using debug mode commands.\n"
    "To exit debug mode enter cmd: stop_debug_mode\n\n";

}  // namespace

// A null name is stored as the empty name, the same mapping GetValue uses for its lookup.
Session::Value::Value(const char* name)
    : m_name(MemStrdup(name ? name : "")), m_value(0), m_node(this)
{}

Session::Value::~Value()
{
    MemFree(m_name);
}

Session::IdleTimer::IdleTimer(Session* session) : BaseTimer("ConsoleIdle"), m_session(session) {}

void Session::IdleTimer::OnExpiry(const timeval&)
{
    m_session->OnIdleTimeout();
}

// m_server starts null so that SetServer has no old server to leave. The name is set before
// SetServer, so the session already has it when it appears in the server's list.
Session::Session(Server* server)
    : m_server(nullptr), m_state(nullptr), m_user_level(kLevelNone), m_broadcast(false),
      m_mute(false), m_timestamp_mode(0), m_csp_activity_tick(0), m_csp_enable_tick(0), m_escape(),
      m_escape_length(0), m_node(this), m_periodic(this), m_debug_mode(false), m_debug_tick(0),
      m_idle_timer(this), m_after_cr(false), m_hold(false), m_held_start(0), m_held_length(0)
{
    m_description[0] = '\0';
    SetName("console");
    SetServer(server);
}

Session::~Session()
{
    // The current state may be one of the dialogues freed next, so the pointer is dropped first.
    m_state = nullptr;
    DropDialogues();
    // The timer holds a plain pointer to this session and must not expire after it is gone.
    StopIdleTimer();
    m_periodic.Clear();
    m_filter.Clear();
    m_pending_output.Release();
    ClearValues();
    SetServer(nullptr);
    // Held input may contain typed passwords. explicit_bzero is used because a plain memset just
    // before the object's end may be optimized away.
    explicit_bzero(m_held, sizeof m_held);
}

int Session::VPrintf(const char* fmt, va_list args)
{
    string text = string::VFormat(fmt, args);
    return Puts(text.Text());
}

int Session::Puts(const char* text)
{
    if (!text)
        return 0;
    int len = static_cast<int>(strlen(text));
    if (len == 0)
        return 0;
    // Without a filter the time stamp comes once per call, however many lines the text holds; with
    // one it comes once per line that passes.
    if (!m_filter.IsValid()) {
        if (m_timestamp_mode)
            PrintTimestamp(m_timestamp_mode);
        write(text, len);
        return len;
    }
    const char* piece = text;
    const char* end = text + len;
    // Each line feed completes the pending text. With "ab" pending, "c\nde" tests "abc" as a line
    // and leaves "de" pending.
    for (const char* lf = static_cast<const char*>(memchr(piece, '\n', end - piece)); lf;
         lf = static_cast<const char*>(memchr(piece, '\n', end - piece))) {
        m_pending_output.Append(string(piece, lf - piece).Text());
        EmitFilteredLine(m_pending_output.Text(), m_pending_output.Length());
        m_pending_output.Clear();
        piece = lf + 1;
    }
    if (piece < end) {
        m_pending_output.Append(piece);
        // Bounds the memory used by output that has no line feed. With 2000 characters pending, a
        // piece of 49 makes 2049, which is tested at once and, if it matches, written with a line
        // feed added.
        if (m_pending_output.Length() > kMaxPendingOutput) {
            EmitFilteredLine(m_pending_output.Text(), m_pending_output.Length());
            m_pending_output.Clear();
        }
    }
    // The full length is reported even when the filter suppressed the text or it is still pending.
    return len;
}

void Session::EmitFilteredLine(const char* text, int len)
{
    // The match comes before the stamp, so rejected lines leave no stamp behind and the pattern
    // never sees one.
    if (!m_filter.Match(text))
        return;
    if (m_timestamp_mode)
        PrintTimestamp(m_timestamp_mode);
    if (len > 0)
        write(text, len);
    write("\n", 1);
}

const char* Session::GetName() const
{
    return m_name;
}

void Session::SetName(const char* name)
{
    if (!name)
        name = "";
    // strnlen stops at 63, which leaves room for the NUL and cuts longer names.
    size_t n = strnlen(name, kNameSize - 1);
    memcpy(m_name, name, n);
    m_name[n] = '\0';
}

const char* Session::Describe()
{
    const char* level = NameOfLevel(m_user_level);
    snprintf(m_description, sizeof(m_description), "[%s] %s@%s",
             m_server ? m_server->GetName() : "session", level ? level : "unknown", m_name);
    // The result points into the session and is overwritten by the next call.
    return m_description;
}

Server* Session::GetServer() const
{
    return m_server;
}

void Session::SetServer(Server* server)
{
    if (m_server)
        m_server->RemoveSession(this);
    // The pointer is set before AddSession, so a listed session already knows its server.
    m_server = server;
    if (m_server)
        m_server->AddSession(this);
}

State* Session::GetState() const
{
    return m_state;
}

void Session::SetState(State* state)
{
    // Leave runs while the old state is still current and is told which state follows, null
    // included.
    if (m_state)
        m_state->Leave(state);
    m_state = state;
    // Entering may change the state again, or delete states made on demand: nothing is
    // touched after it.
    if (state)
        state->Enter();
}

uint32_t Session::GetUserLevel() const
{
    return m_user_level;
}

void Session::SetUserLevel(uint32_t level)
{
    m_user_level = level;
}

bool Session::GetBroadcast() const
{
    return m_broadcast;
}

void Session::SetBroadcast(bool flag)
{
    m_broadcast = flag;
}

void Session::SetMute(bool flag)
{
    m_mute = flag;
}

int Session::BroadcastWrite(const char* data, int len)
{
    // Muted output still counts as written. This path goes around Puts, so the session's filter
    // does not apply to broadcasts.
    if (m_mute)
        return len;
    if (m_timestamp_mode)
        PrintTimestamp(m_timestamp_mode);
    write(data, len);
    return len;
}

bool Session::Start()
{
    return true;
}

void Session::Logout() {}

bool Session::IsLocal() const
{
    return false;
}

int& Session::GetValue(const char* name)
{
    if (!name)
        name = "";
    for (Value* value : m_values)
        if (strcmp(value->m_name, name) == 0)
            return value->m_value;
    // Each value is its own allocation, so a returned reference stays valid while others are
    // added, until ClearValues deletes it.
    Value* value = new Value(name);
    m_values.LinkTail(&value->m_node);
    return value->m_value;
}

void Session::ClearValues()
{
    // Nothing here removes the node explicitly; the loop relies on the node leaving the list when
    // its Value is destroyed.
    while (!m_values.IsEmpty())
        delete m_values.First()->Value();
}

void Session::SetFilter(const char* pattern)
{
    m_pending_output.Release();
    if (!pattern) {
        m_filter.Clear();
        return;
    }
    // With the filter cleared, Puts writes directly again, so a bad pattern shows everything
    // instead of nothing.
    if (!m_filter.Compile(string(pattern)))
        m_filter.Clear();
}

bool Session::Complete(string& line, string& possibilities)
{
    possibilities.Release();
    const char* text = line.Text();
    while (*text == ' ')
        ++text;
    // "  sh ver" splits into the word "sh" and the rest " ver"; the leading blanks are dropped. An
    // empty word has length 0 and therefore fits every name.
    size_t word_length = strcspn(text, " ");
    string word(text, word_length);
    string rest(text + word_length);

    Dlist<string> names;
    ListCommands(names);
    int count = 0;
    const char* single = nullptr;
    string list;
    for (const string& name : names) {
        if (strncmp(name.Text(), word.Text(), word_length) != 0)
            continue;
        ++count;
        // Points into names, which outlives its use below.
        single = name.Text();
        list.Append(name.Text());
        list.AppendChar('\t');
    }
    if (count == 1) {
        line = string::Join(single, rest.Text());
        return true;
    }
    // Fifteen candidates are still listed; sixteen give the message.
    if (count > 15)
        possibilities = string("Too many possibilities");
    else if (count > 1)
        possibilities = list;
    return false;
}

void Session::ListCommands(Dlist<string>& names)
{
    // Completion offers only what this session may run, as "help" lists it: a user-level
    // session must not learn the names of administrator commands by pressing Tab.
    for (Command* child : RootCommand()->Children()) {
        if (!CheckAccess(child->GetAccessMask(), GetUserLevel()))
            continue;
        if (child->IsDebugOnly() && !IsDebugMode())
            continue;
        names.AddTail(string(child->GetName()));
    }
}

void Session::PrintTimestamp(int mode)
{
    char stamp[40];
    int n = 0;
    // The tick is in milliseconds and is reduced to one day, so the hours stay below 24. A
    // remainder of 3723004 prints as [01:02:03:004].
    if (mode == 1) {
        uint32_t t = GetTick() % 86400000u;
        n = snprintf(stamp, sizeof(stamp), "[%02d:%02d:%02d:%03d] ", static_cast<int>(t / 3600000),
                     static_cast<int>(t / 60000 % 60), static_cast<int>(t / 1000 % 60),
                     static_cast<int>(t % 1000));
    } else if (mode == 2) {
        struct timeval now = {0, 0};
        CurrentClock().Read(&now);
        long s = static_cast<long>(now.tv_sec % 86400);
        // The remainder of a time before the epoch is negative in C++: -1 becomes 86399, printed
        // as 23:59:59.
        if (s < 0)
            s += 86400;
        n = snprintf(stamp, sizeof(stamp), "[%02d:%02d:%02d:%06d] ", static_cast<int>(s / 3600),
                     static_cast<int>(s / 60 % 60), static_cast<int>(s % 60),
                     static_cast<int>(now.tv_usec));
    }
    // An unknown mode leaves n at 0 and prints nothing. The stamp uses write because Puts would
    // ask for another stamp and recurse.
    if (n > 0)
        write(stamp, n);
}

void Session::SetTimestampMode(int mode)
{
    m_timestamp_mode = mode;
}

void Session::Clear() {}

void Session::PushInteractive(Handler callback, void* context)
{
    if (!callback)
        return;
    BeginDialogue(std::make_unique<InteractiveState>(this, callback, context));
}

void Session::PopInteractive(State* state)
{
    if (!state)
        return;
    // The next state is made current first, so the old one can still run its Leave before
    // EndDialogue frees it. A state the session does not own is not found there and survives.
    SetState(state->GetNext());
    EndDialogue(state);
}

void Session::BeginDialogue(std::unique_ptr<State> dialogue)
{
    if (!dialogue)
        return;
    State* state = dialogue.get();
    // The dialogue is stored before it is entered, because Enter may end it at once and
    // EndDialogue finds only listed ones.
    m_dialogues.push_back(std::move(dialogue));
    SetState(state);
}

void Session::EndDialogue(State* dialogue)
{
    for (auto it = m_dialogues.begin(); it != m_dialogues.end(); ++it) {
        if (it->get() == dialogue) {
            // Taken out of the list first: its destructor may end other dialogues.
            std::unique_ptr<State> gone = std::move(*it);
            m_dialogues.erase(it);
            return;
        }
    }
}

void Session::DropDialogues()
{
    // Newest first, with the list looked at afresh each round since a destructor may end other
    // dialogues. m_state is not changed here, so it must not be left pointing at one of them.
    while (!m_dialogues.empty()) {
        std::unique_ptr<State> gone = std::move(m_dialogues.back());
        m_dialogues.pop_back();
    }
}

const char* Session::GetPeerAddress() const
{
    return "";
}

int Session::Input(const char* data, int len)
{
    if (!data || len <= 0)
        return 0;
    for (int i = 0; i < len; ++i) {
        // Tested for every byte, since a byte may make the state hold the input: the rest of the
        // same block is then kept.
        if (!m_hold) {
            InputByte(data[i]);
        } else if (m_held_length < kHeldInputLimit) {
            m_held[m_held_length++] = data[i];
        }
    }
    return len;
}

void Session::HoldInput(bool hold)
{
    m_hold = hold;
    if (hold) {
        // Room for what comes next: the bytes already handed on leave the buffer.
        int kept = m_held_length - m_held_start;
        // With 10 bytes stored and 3 handed on, the remaining 7 move to the front and the 3 places
        // behind them are wiped.
        memmove(m_held, m_held + m_held_start, static_cast<size_t>(kept));
        explicit_bzero(m_held + kept, static_cast<size_t>(m_held_length - kept));
        m_held_length = kept;
        m_held_start = 0;
        return;
    }
    // A byte may hold the input again, or even release it from inside (a login decided at
    // once): the indices are the members, so a nested release goes on where this one is.
    while (!m_hold && m_held_start < m_held_length) {
        char c = m_held[m_held_start];
        // The slot is wiped and the index advanced before the byte is handled, so a nested call
        // never sees the same byte again.
        m_held[m_held_start++] = '\0';
        InputByte(c);
    }
    if (m_held_start == m_held_length)
        m_held_start = m_held_length = 0;
}

void Session::InputByte(char c)
{
    if (IsFipsMode()) {
        uint32_t now = GetTick();
        // The previous tick is saved before it is overwritten; the silence check below needs it.
        // Zero means there was no earlier activity to measure from.
        uint32_t last = m_csp_activity_tick;
        m_csp_activity_tick = now;
        ArmIdleTimer();
        int& csp = GetValue(kCspValueName);
        // The window counts from the enabling, not from the last byte. Unsigned subtraction keeps
        // the difference right when the tick wraps.
        if (csp == 1 && now - m_csp_enable_tick > kFipsIdleLimitMs) {
            csp = 0;
            m_csp_enable_tick = 0;
        }
        // The idle timer normally logs out first; this catches a loop that could not fire it.
        if (last != 0 && now - last > kFipsIdleLimitMs) {
            // Zero tells OnIdleTimeout and the next byte that this silence has been dealt with.
            // The byte that revealed it is not passed on.
            m_csp_activity_tick = 0;
            StopIdleTimer();
            Logout();
            return;
        }
    }
    if (!m_state)
        return;

    // The second byte of CR LF or CR NUL belongs to the line end the CR made.
    bool after_cr = m_after_cr;
    // Updated for every byte, the dropped one included: CR LF LF is two line ends, and so is CR
    // CR.
    m_after_cr = c == '\r';
    if (after_cr && (c == '\n' || c == '\0'))
        return;

    // Keeps the next byte and its NUL inside the five-byte buffer.
    if (m_escape_length >= static_cast<int>(sizeof(m_escape)) - 1)
        m_escape_length = 0;
    m_escape[m_escape_length++] = c;
    m_escape[m_escape_length] = '\0';
    // Prefixes return and wait, so ESC alone reaches no state until more arrives. ESC [ 3 waits as
    // well, and the following ~ completes the sequence and delivers key 4.
    if (m_escape[0] == kEsc) {
        for (const char* prefix : kEscapePrefixes)
            if (strcmp(m_escape, prefix) == 0)
                return;
        for (const auto& entry : kEscapeKeys) {
            if (strcmp(m_escape, entry.sequence) == 0) {
                // Reset before the call, because the state may release held input, which enters
                // InputByte again.
                m_escape_length = 0;
                m_state->HandleInput(&entry.key, 1);
                return;
            }
        }
    }
    // More than one byte here means an unknown sequence, which is swallowed whole: ESC x delivers
    // nothing. An ordinary character has length 1 and passes.
    bool dropped = m_escape_length > 1;
    m_escape_length = 0;
    if (!dropped)
        m_state->HandleInput(&c, 1);
}

void Session::TouchCSP()
{
    m_csp_activity_tick = GetTick();
    if (IsFipsMode())
        ArmIdleTimer();
}

void Session::SetTimeKeeper(TimeKeeper* keeper)
{
    bool active = m_idle_timer.m_active;
    // The timer must leave the old keeper before m_keeper changes, as Keeper() is what finds the
    // loop it is queued in.
    if (active)
        m_idle_timer.Keeper()->RemoveTimer(&m_idle_timer);
    m_idle_timer.m_keeper = keeper;
    if (active)
        m_idle_timer.Keeper()->AddTimer(&m_idle_timer);
}

void Session::ArmIdleTimer()
{
    // Taking the timer out first restarts the period and avoids queueing it twice.
    StopIdleTimer();
    // One millisecond past the limit, 900000, since only a silence longer than the limit counts.
    m_idle_timer.SetExpiryAfter(static_cast<long>(kFipsIdleLimitMs) + 1);
    m_idle_timer.Keeper()->AddTimer(&m_idle_timer);
}

void Session::StopIdleTimer()
{
    if (m_idle_timer.m_active)
        m_idle_timer.Keeper()->RemoveTimer(&m_idle_timer);
}

void Session::OnIdleTimeout()
{
    // FIPS mode may have ended since the timer was armed, and a zero tick means there is no
    // silence left to act on.
    if (!IsFipsMode() || m_csp_activity_tick == 0)
        return;
    m_csp_activity_tick = 0;
    Logout();
}

bool Session::RequireCSP()
{
    if (!IsFipsMode())
        return true;
    // The level is checked first, so only an admin is pointed to "csp enable".
    if (m_user_level != kLevelAdmin) {
        Printf("Only admin user can enter in CSP mode\n");
        return false;
    }
    // Only the flag is read; InputByte clears it when a byte arrives after the window has run out.
    if (GetValue(kCspValueName) == 1)
        return true;
    Printf("CSP not enabled\nPlease run the command \"csp enable\" if you wish to allow the "
           "display and editing of critical security parameters\n");
    return false;
}

void Session::SetCSP(bool flag)
{
    GetValue(kCspValueName) = flag ? 1 : 0;
    Printf("CSP %s\n", flag ? "enabled" : "disabled");
    if (flag)
        m_csp_enable_tick = GetTick();
}

void Session::ShowCSP()
{
    if (GetValue(kCspValueName) != 1) {
        Printf("CSP not enabled\n");
        return;
    }
    Printf("CSP enabled [");
    // The signed cast turns a passed deadline into a negative number, shown as 00:00. Enabled at
    // tick 1000 and asked at 61000, 840000 ms remain and 14:00 is printed.
    int32_t r = static_cast<int32_t>(m_csp_enable_tick + kCspWindowMs - GetTick());
    if (r < 0)
        r = 0;
    Printf("%02d:%02d left]\n", static_cast<int>(r / 60000), static_cast<int>(r / 1000 % 60));
}

void Session::StartDebugMode()
{
    uint32_t now = GetTick();
    // A second start within the limit only renews the time; after the limit it counts as a new
    // start and prints the full warning.
    if (m_debug_mode && !DebugExpired(kDebugModeLimitMs)) {
        Printf("\nDebug Mode already set. To exit debug mode enter cmd: stop_debug_mode\n");
        m_debug_tick = now;
        return;
    }
    m_debug_mode = true;
    m_debug_tick = now;
    Printf("%s", kDebugWarning);
}

void Session::StopDebugMode()
{
    m_debug_mode = false;
}

bool Session::DebugExpired(uint32_t limit) const
{
    // Exactly the limit is not yet expired: 600000 ms passes, 600001 does not. The unsigned
    // difference also holds across a tick wrap.
    return GetTick() - m_debug_tick > limit;
}

void Session::TouchDebug()
{
    m_debug_tick = GetTick();
}

}  // namespace Console
}  // namespace Corvane
