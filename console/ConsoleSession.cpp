#include "console/ConsoleSession.h"

#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "console/ConsoleServer.h"
#include "console/Command.h"
#include "crypto/core/FipsMode.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

// Keep-alive on a console socket: the first probe after a minute of silence, then every
// 15 s; five unanswered ones end the connection (a vanished peer goes after about 2.5 min).
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 15;
constexpr int kKeepAliveProbes = 5;

void EnableKeepAlive(int fd)
{
    int on = 1, idle = kKeepAliveIdleS, interval = kKeepAliveIntervalS, probes = kKeepAliveProbes;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace

ConsoleSession::ConsoleSession(int fd, StreamServer* server, EventLoop* loop,
                               const char* handler_name, const char* owner)
    : StreamClient(fd, server, loop, string(handler_name, false)), m_owner(owner),
      m_conversation(nullptr), m_login_timeout_ms(0), m_login_timer(this), m_heard(false),
      m_heard_running(false), m_parked(false), m_conversing(false), m_reparked(false),
      m_parked_at(EventLoopTime()), m_started_at(m_parked_at), m_sent_phase(-1),
      m_sent_at(m_started_at)
{
    m_queue_limit = kQueueLimit;
    m_data_callback = MakeCallback(this, &ConsoleSession::OnData);
    m_tx_empty_callback = MakeCallback(this, &ConsoleSession::OnSent);
}

ConsoleSession::~ConsoleSession() = default;

int ConsoleSession::write_socket(const void* data, int length)
{
    if (m_fd < 0 || length < 1)
        return -1;

    const char* in = static_cast<const char*>(data);
    MssgBuf* buf = m_tx_queue.Newest();
    // A CR that ended the last write still pairs with an LF that starts this one.
    bool after_cr = buf && buf->m_length > 0 && buf->Data()[buf->m_length - 1] == '\r';
    int taken = 0;
    while (taken < length) {
        if (!buf || buf->Tailroom() == 0) {
            if (m_tx_queue.Count() >= static_cast<uint32_t>(m_queue_limit))
                break;
            buf = allocate_buffer(m_owner, 0);
            if (!buf)
                break;
            m_tx_queue.Append(buf);
        }
        uint8_t* out = buf->Data() + buf->m_length;
        uint32_t room = buf->Tailroom();
        uint32_t n = 0;
        while (taken < length && n < room) {
            char c = in[taken];
            if (c == '\n' && !after_cr) {
                // The CR goes first; the LF follows, in the next buffer if this one is full.
                out[n++] = '\r';
                after_cr = true;
                continue;
            }
            out[n++] = static_cast<uint8_t>(c);
            after_cr = c == '\r';
            ++taken;
        }
        buf->m_length += n;
    }
    UpdateInterest();
    return taken;
}

void ConsoleSession::ArmLoginTimer()
{
    if (m_login_timeout_ms <= 0 || m_login_timer.m_active)
        return;
    m_login_timer.m_keeper = m_event_loop;
    m_login_timer.SetExpiryAfter(m_login_timeout_ms);
    m_login_timer.Keeper()->AddTimer(&m_login_timer);
}

void ConsoleSession::FlushOutput()
{
    while (m_fd >= 0 && !m_tx_queue.IsEmpty()) {
        MssgBuf* buf = m_tx_queue.Oldest();
        if (buf->m_length > 0) {
            ssize_t n = send(m_fd, buf->Data(), buf->m_length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break;
            buf->m_offset += static_cast<uint32_t>(n);
            buf->m_length -= static_cast<uint32_t>(n);
            if (buf->m_length > 0)
                break;
        }
        m_tx_queue.Remove(buf);
        MssgBuf::Release(buf, m_owner);
    }
    UpdateInterest();
    if (m_tx_queue.IsEmpty())
        OnSent();
}

void ConsoleSession::OnSent()
{
    if (m_parked || !WaitingForLogin())
        return;
    // The name's prompt, then the password's, of the connection's first try: a peer that
    // has been refused has had its head start.
    const int phase = m_conversation->GetLogin().GetPhase();
    const bool prompt =
        phase == Console::Login::kPhaseUserName || phase == Console::Login::kPhasePassword;
    if (prompt && phase != m_sent_phase && Failures() == 0) {
        m_sent_phase = phase;
        m_sent_at = EventLoopTime();
    }
}

bool ConsoleSession::PromptSent(timeval* at) const
{
    if (!m_tx_queue.IsEmpty() || m_sent_phase < 0)
        return false;
    *at = TimevalBefore(m_sent_at, m_started_at) ? m_started_at : m_sent_at;
    return true;
}

void ConsoleSession::StartNow()
{
    m_conversing = true;
    StartConversation();
    FlushOutput();
}

bool ConsoleSession::WaitingForLogin() const
{
    return m_conversation->GetUserLevel() == Console::kLevelNone &&
           m_conversation->GetState() != &m_conversation->GetFinal();
}

void ConsoleSession::OnLoginTimeout()
{
    CloseWaiting();
}

void ConsoleSession::CloseWaiting()
{
    if (!WaitingForLogin())
        return;
    DiscardOutput();
    m_conversation->Logout();
}

namespace {

// The text form of an IP peer ("INET;<address>;<port>") without its family prefix; null for
// another family.
const char* WithoutFamily(const string& peer)
{
    const char* text = peer.Text();
    if (strncmp(text, "INET;", 5) == 0)
        return text + 5;
    if (strncmp(text, "INET6;", 6) == 0)
        return text + 6;
    return nullptr;
}

}  // namespace

string ConsoleSession::PeerAddressText(const SocketAddr& address)
{
    string peer = address.ToString();
    const char* text = WithoutFamily(peer);
    if (!text)
        return string("");
    const char* port = strrchr(text, ';');
    return port ? string(text, static_cast<int>(port - text)) : string(text);
}

void ConsoleSession::DiscardOutput()
{
    m_tx_queue.ReleaseAll();
    UpdateInterest();
}

void ConsoleSession::SetSuffix(const char* text)
{
    m_suffix = string(text ? text : "");
}

const char* ConsoleSession::DescribeAs(const char* base)
{
    bool error_state = IsFipsMode() && IsFipsErrorState();
    m_description =
        string::Format("%s %s%s", base, error_state ? "FIPS ERROR STATE " : "", m_suffix.Text());
    return m_description.Text();
}

bool ConsoleSession::MayStart()
{
    ConsoleServer* server = dynamic_cast<ConsoleServer*>(StreamClient::m_server);
    m_parked_at = EventLoopTime();
    m_parked = server && !server->Place(this);
    return !m_parked;
}

void ConsoleSession::Unpark()
{
    if (!m_parked)
        return;
    m_parked = false;
    m_started_at = EventLoopTime();
    m_heard_running = false;
    if (m_conversing)
        FlushOutput();
    else
        StartNow();
    OnData();
}

void ConsoleSession::Repark()
{
    if (m_parked || !WaitingForLogin())
        return;
    m_parked = true;
    m_reparked = true;
    m_parked_at = EventLoopTime();
}

bool ConsoleSession::MayRepark() const
{
    return WaitingForLogin() && Failures() == 0 && !Deciding() && (!m_reparked || m_heard_running);
}

bool ConsoleSession::Deciding() const
{
    int phase = m_conversation->GetLogin().GetPhase();
    return phase == Console::Login::kPhaseChecking || phase == Console::Login::kPhaseQueued;
}

bool ConsoleSession::Checking() const
{
    return m_conversation->GetLogin().GetPhase() == Console::Login::kPhaseChecking;
}

int ConsoleSession::Failures() const
{
    return m_conversation->GetLogin().GetFailures();
}

void ConsoleSession::OnData()
{
    if (m_parked)
        return;
    char chunk[kReadChunk];
    // Everything queued goes on now: bytes left behind would wait for the peer's next key.
    // A logout on the way marks the connection closing, and read_data then gives 0.
    for (;;) {
        int n = read_data(chunk, sizeof chunk);
        if (n <= 0)
            break;
        m_heard = true;
        m_heard_running = true;
        Deliver(chunk, n);
    }
    // The chunk may have held a password.
    explicit_bzero(chunk, sizeof chunk);
    // The login's next prompt leaves now.
    if (WaitingForLogin() && OutputPending())
        FlushOutput();
}

TelnetConsoleSession::TelnetConsoleSession(int fd, ConsoleServer* server, EventLoop* loop,
                                           Console::LoginCheck check)
    : ConsoleSession(fd, server, loop, "TelnetConsoleSession", "TelnetConsoleSession"),
      Console::Telnet(server, check), m_local_peer(false), m_reported(false)
{
    m_conversation = this;
}

TelnetConsoleSession::~TelnetConsoleSession()
{
    // Off the broadcast list first, so that no output reaches a session half torn down.
    SetServer(nullptr);
    string text = string::Format("%s closed", GetName());
    ConsoleServer* server = dynamic_cast<ConsoleServer*>(StreamClient::m_server);
    if (m_reported && server)
        server->ReportConnection(text.Text());
    else
        PrintLevel(ConsoleServer::kDebugLevel, "%s\n", text.Text());
    ClearValues();
}

void TelnetConsoleSession::SetState(Console::State* state)
{
    Console::Telnet::SetState(state);
    if (m_reported || state != &GetShell() || GetUserLevel() == Console::kLevelNone)
        return;
    m_reported = true;
    if (ConsoleServer* server = dynamic_cast<ConsoleServer*>(StreamClient::m_server)) {
        string text = string::Format("%s started", GetName());
        server->ReportConnection(text.Text());
    }
}

void TelnetConsoleSession::OnConnected()
{
    string peer = m_remote_addr.ToString();
    const char* address = WithoutFamily(peer) ? WithoutFamily(peer) : peer.Text();
    // The address without its port: the login guard counts failures per address.
    m_peer_address = PeerAddressText(m_remote_addr);
    SetName(string::Format("telnet:%s", address).Text());
    // Until it logs in, a connection is only a debug line (a flood of them floods nothing).
    PrintLevel(ConsoleServer::kDebugLevel, "%s started\n", GetName());
    m_local_peer = m_remote_addr.IsLoopback();
    EnableKeepAlive(m_fd);
    ArmLoginTimer();
    if (MayStart())
        StartNow();
}

const char* TelnetConsoleSession::Describe()
{
    return DescribeAs(Console::Session::Describe());
}

void TelnetConsoleSession::Logout()
{
    Console::Telnet::Logout();
    FlushOutput();
    shutdown();
}

InternalConsoleSession::InternalConsoleSession(int fd, ConsoleServer* server, EventLoop* loop,
                                               Console::LoginCheck check)
    : ConsoleSession(fd, server, loop, "Console Session", "InternalConsoleSession"),
      Console::Internal(server, check)
{
    m_conversation = this;
}

InternalConsoleSession::~InternalConsoleSession()
{
    SetServer(nullptr);
    ClearValues();
}

void InternalConsoleSession::OnConnected()
{
    SetName("Internal:");
    ArmLoginTimer();
    if (MayStart())
        StartNow();
}

const char* InternalConsoleSession::Describe()
{
    return DescribeAs(Console::Session::Describe());
}

void InternalConsoleSession::Logout()
{
    Console::Internal::Logout();
    FlushOutput();
    shutdown();
}

}  // namespace Corvane
