/*
 * Serves management peers over TLS: it admits connections, makes each peer answer a password
 * challenge before its frames are dispatched, and sends the clients a keep-alive on a timer. A new
 * descriptor goes through Admit, which lets it in, parks it or turns it away, and Promote later
 * makes parked ones into clients through Unpark. A login answer travels from CheckPassword through
 * QueueCheck and RunCheck to Answered, with frame reading held so that one answer is decided at a
 * time. The login guard is shared by the server's connections, so a check RunCheck has reserved
 * must end in Succeeded, Failed or Abandoned. Nothing here takes a lock, so the state must be
 * touched only on the event-loop thread.
 */
#include "mgmt/NmsTlsStreamClient.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>
#include <fcntl.h>
#include <sys/socket.h>

#include <openssl/crypto.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "config/GlobalParams.h"
#include "console/Command.h"
#include "crypto/core/PasswordHash.h"
#include "messages/PasswordChallengeReqMsg.h"
#include "messages/PasswordChallengeRspMsg.h"
#include "messages/SecureStatusMsg.h"
#include "messages/TCPConnectionKeepAliveMsg.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const char kKeepAliveEnvironment[] = "ENV_TCP_KEEPALIVE_TIMEOUT_MS";

unsigned long Address(const void* object)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object));
}

// The stored hash of a [SECURITY] key, or "" (which no password matches).
const char* StoredHash(const char* key)
{
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    const ParamValue* value = security ? security->GetValue(key) : nullptr;
    const char* text = value ? value->GetText() : nullptr;
    return text ? text : "";
}

// A level without a name never matches, and absent texts count as empty. The name is compared
// first, so the hash is computed only when the name fits.
bool Matches(const PasswordChallengeRspMsg& answer, uint32_t level, const char* key)
{
    const char* name = Console::NameOfLevel(level);
    const char* given = answer.GetUserName().Text();
    const char* password = answer.GetPassword().Text();
    return name && strcmp(given ? given : "", name) == 0 &&
           VerifyPasswordHash(password ? password : "", StoredHash(key));
}

int32_t KeepAlivePeriodFromEnvironment()
{
    const char* text = getenv(kKeepAliveEnvironment);
    if (!text)
        return NmsTlsStreamServer::kDefaultKeepAliveMs;
    // Text after the digits is ignored and text without digits gives 0: "5000ms" yields 5000,
    // while "off" yields 0, which SendKeepAlive takes as no keep-alives.
    return static_cast<int32_t>(strtol(text, nullptr, 10));
}

}  // namespace

void PeerAddressOf(int fd, char* text, size_t size)
{
    // Set first so that every early return, and an address family not handled below, leaves an
    // empty string. The buffer must hold at least one byte; the 64 bytes the callers pass are
    // enough for the longest IPv6 text.
    text[0] = '\0';
    sockaddr_storage peer;
    socklen_t length = sizeof peer;
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return;
    if (peer.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text,
                  static_cast<socklen_t>(size));
    else if (peer.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text,
                  static_cast<socklen_t>(size));
    else if (peer.ss_family == AF_UNIX)
        snprintf(text, size, "local");
}

// Decides an answer on the spot, hashing on the calling thread. CheckPassword takes this path when
// there is no guard with a verifier. The administrator is tried before the user, and a level of 0
// is what marks a refusal.
SecureTcpClientHandler::Outcome
SecureTcpClientHandler::ProcessData(const uint8_t* body, uint32_t length, uint32_t* level)
{
    *level = 0;
    uint16_t type = ::Message::PeekType(body, length);
    if (type != kAnswerType) {
        PrintLevel(4,
                   "SecureTcpClientHandler::ProcessData()-- expected message type %d, not %d. "
                   "Closing socket\n",
                   kAnswerType, type);
        return kWrongType;
    }
    // A body that does not decode leaves both texts empty, which no level matches.
    PasswordChallengeRspMsg decoded;
    const PasswordChallengeRspMsg empty;
    const PasswordChallengeRspMsg& answer = decoded.Decode(body, length) ? decoded : empty;
    if (Matches(answer, Console::kLevelAdmin, "admin_password"))
        *level = Console::kLevelAdmin;
    else if (Matches(answer, Console::kLevelUser, "password"))
        *level = Console::kLevelUser;
    return *level ? kAccepted : kRefused;
}

// Takes an answer apart without hashing anything, so that the check can run later. A body of the
// right type that does not decode still returns true, with level 0 and an empty hash: the caller
// then refuses it like a wrong password instead of closing the connection.
bool SecureTcpClientHandler::Claim(const uint8_t* body, uint32_t length, uint32_t* level,
                                   string* password, const char** hash)
{
    *level = 0;
    *hash = "";
    if (::Message::PeekType(body, length) != kAnswerType)
        return false;
    PasswordChallengeRspMsg answer;
    if (!answer.Decode(body, length))
        return true;
    const char* given = answer.GetUserName().Text();
    given = given ? given : "";
    const char* typed = answer.GetPassword().Text();
    *password = string(typed ? typed : "");
    // The password has been handed out before this search, so an unknown name still gives the
    // caller something to hash.
    for (uint32_t each : {Console::kLevelAdmin, Console::kLevelUser}) {
        const char* name = Console::NameOfLevel(each);
        if (name && strcmp(given, name) == 0) {
            *level = each;
            *hash = StoredHash(each == Console::kLevelAdmin ? "admin_password" : "password");
            break;
        }
    }
    return true;
}

// The keeper holds a pointer to a running timer, so the timer has to leave it before its memory
// goes.
NmsTlsStreamClient_base::GuardTimer::~GuardTimer()
{
    Stop();
}

void NmsTlsStreamClient_base::GuardTimer::Start(long ms)
{
    // A timer already running is taken out before its expiry changes, so starting again replaces
    // the earlier deadline instead of adding the same timer twice.
    Stop();
    SetExpiryAfter(ms);
    Keeper()->AddTimer(this);
}

void NmsTlsStreamClient_base::GuardTimer::Stop()
{
    if (m_active)
        Keeper()->RemoveTimer(this);
}

namespace {

// Every connection alive (event-loop thread only).
std::vector<NmsTlsStreamClient_base*>& LiveConnections()
{
    static std::vector<NmsTlsStreamClient_base*> connections;
    return connections;
}

}  // namespace

bool NmsTlsStreamClient_base::LoggedInFrom(const char* address)
{
    // Peers without a known address all carry an empty text, so without this test they would count
    // as one another.
    if (!address || address[0] == '\0')
        return false;
    for (const NmsTlsStreamClient_base* connection : LiveConnections())
        if (connection->m_authenticated && !connection->IsClosing() &&
            strcmp(connection->m_peer_address, address) == 0)
            return true;
    return false;
}

NmsTlsStreamClient_base::NmsTlsStreamClient_base(int fd, TlsStreamServer* server, EventLoop* loop)
    : TlsServer(fd, server, loop), m_authenticated(false), m_level(0),
      m_delay_timer("NmsLoginDelay", this, &NmsTlsStreamClient_base::DelayOver, loop),
      m_login_timer("NmsLoginTimeout", this, &NmsTlsStreamClient_base::LoginTimeout, loop),
      m_made_at(EventLoopTime())
{
    // The address must be filled in before the connection registers with the guard at the end,
    // because the guard reads it through PeerAddressText.
    PeerAddressOf(fd, m_peer_address, sizeof m_peer_address);
    LiveConnections().push_back(this);
    m_login_timer.Start(kLoginTimeoutMs);
    if (NmsTlsStreamServer* nms = dynamic_cast<NmsTlsStreamServer*>(server))
        SetLoginGuard(&nms->LoginGuard());
}

// Takes back whatever could still call or point to this object: the list entry, the queued turn,
// the submitted check and the guard's registration. The verifier's callback captures this, so a
// running check has to be cancelled here. A reserved check is reported as abandoned, since no
// result will follow.
NmsTlsStreamClient_base::~NmsTlsStreamClient_base()
{
    std::vector<NmsTlsStreamClient_base*>& live = LiveConnections();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    m_turn.Withdraw();
    WipeQueuedPassword();
    if (m_guard) {
        if (m_ticket)
            m_guard->Verifier()->Cancel(m_ticket);
        if (m_reserved)
            m_guard->Failures().Abandoned(m_peer_address);
        m_guard->Remove(this);
    }
}

// Unlike the destructor, this leaves a living object, so the ticket and the reservation are reset
// as they are given up. Otherwise the destructor would hand them to the new guard, which never
// issued them.
void NmsTlsStreamClient_base::SetLoginGuard(NmsLoginGuard* guard)
{
    if (m_guard) {
        if (m_ticket)
            m_guard->Verifier()->Cancel(m_ticket);
        m_ticket = 0;
        if (m_reserved)
            m_guard->Failures().Abandoned(m_peer_address);
        m_reserved = false;
        m_turn.Withdraw();
        WipeQueuedPassword();
        m_guard->Remove(this);
    }
    m_guard = guard;
    if (guard)
        guard->Add(this);
}

void NmsTlsStreamClient_base::ReportClose(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    if (m_guard)
        m_guard->VReport(fmt, args);
    else
        VPrintLevel(2, fmt, args);
    va_end(args);
}

uint32_t NmsTlsStreamClient_base::SendBacklog() const
{
    uint32_t bytes = 0;
    for (const MssgBuf* buf = m_tx_queue.Oldest(); buf; buf = m_tx_queue.Newer(buf))
        bytes += buf->m_length;
    return bytes;
}

// Measures what is already waiting, without the new bytes. With exactly 65536 bytes queued a
// message of 1000 is still taken, making 66536, and the next one closes the connection. Empty
// writes and writes on a closing connection skip the test.
int NmsTlsStreamClient_base::write_socket(const void* data, int length)
{
    if (!m_closing && length > 0) {
        const uint32_t backlog = SendBacklog();
        if (backlog > kMaxSendBacklog) {
            ReportClose("NMS connection from %s closed: %u bytes not taken\n", m_peer_address,
                        static_cast<unsigned>(backlog));
            CloseConnection();
            return -1;
        }
    }
    return TlsServer::write_socket(data, length);
}

void NmsTlsStreamClient_base::write()
{
    // Only a connection refused for good needs the special handling below; the others just flush.
    if (m_closing || !m_close_when_sent) {
        TlsServer::write();
        return;
    }
    if (!m_tx_queue.IsEmpty())
        TlsServer::write();
    // The flush may itself have closed the connection, so the flag is read again. If output
    // remains, the close waits for the next time the socket takes some.
    if (!m_closing && m_tx_queue.IsEmpty())
        CloseAfterRefusal();
}

void NmsTlsStreamClient_base::CloseAfterRefusal()
{
    // With the input gone, close_socket finds nothing pending and shuts down at once instead of
    // deferring.
    m_rx_queue.ReleaseAll();
    close_socket();
}

// The timer is stopped only by a guarded login, so it may fire on a connection that logged in
// without a guard or is closing already; both are left alone. For a refused peer that takes no
// output it is the last resort that ends the wait in write().
void NmsTlsStreamClient_base::LoginTimeout()
{
    if (m_authenticated || m_closing)
        return;
    if (m_close_when_sent) {  // the refusal's close, reported already
        CloseAfterRefusal();
        return;
    }
    ReportClose("NMS connection from %s closed: no login within %ld ms\n", m_peer_address,
                kLoginTimeoutMs);
    CloseConnection();
}

bool NmsTlsStreamClient_base::CheckLoginBacklog()
{
    // Counts buffers, not bytes: 32 queued buffers pass and the 33rd drops the connection. After a
    // false return the caller must not go on to read frames.
    if (m_rx_queue.Count() <= kMaxLoginRxBuffers)
        return true;
    ReportClose("NMS connection from %s dropped: too much input before its login\n",
                m_peer_address);
    CloseConnection();
    return false;
}

bool NmsTlsStreamClient_base::write(Message* message, bool delete_after)
{
    return SendMessage(message, delete_after);
}

bool NmsTlsStreamClient_base::send_object(::Message* message, bool delete_after)
{
    return write(message, delete_after);
}

bool NmsTlsStreamClient_base::SendMessage(Message*, bool)
{
    return true;
}

void NmsTlsStreamClient_base::BeforeClose() {}

// Closes in one of two ways. With input still queued it only marks reading as shut, and
// FinishDeferredClose ends the session when the frame reader has run dry; with none it ends the
// session and shuts down now.
void NmsTlsStreamClient_base::close_socket()
{
    // An answer still waiting for its turn is not checked.
    if (m_turn.Queued()) {
        m_turn.Withdraw();
        WipeQueuedPassword();
    }
    bool pending = !m_rx_queue.IsEmpty();
    PrintLevel(4, "NmsTlsStreamClient_base::close_socket(), m_rx_queue is %s\n",
               pending ? " NOT EMPTY" : "EMPTY");
    if (pending) {
        m_read_shutdown = true;
    } else {
        EndSession();
        StreamClient::shutdown();
    }
    // Unsent output is dropped in both cases. A caller that needs its last message delivered must
    // wait for the send queue to empty first, as write() does for a refusal.
    m_tx_queue.ReleaseAll();
    UpdateInterest();
}

void NmsTlsStreamClient_base::FinishDeferredClose()
{
    // The frame reader gets here each time its input runs out, so this returns unless close_socket
    // deferred a close that has not happened yet.
    if (!m_read_shutdown || m_closing)
        return;
    EndSession();
    StreamClient::shutdown();
    UpdateInterest();
}

// Emptying the receive queue before close_socket is what makes the close immediate; with input
// left in it the close would be deferred and the queued frames still handled.
void NmsTlsStreamClient_base::CloseConnection()
{
    BeforeClose();
    m_rx_queue.ReleaseAll();
    m_tx_queue.ReleaseAll();
    close_socket();
}

bool NmsTlsStreamClient_base::SendStatus()
{
    SecureStatusMsg status(m_authenticated);
    return SendMessage(&status, false);
}

void NmsTlsStreamClient_base::CheckPassword(const uint8_t* body, uint32_t length)
{
    if (m_guard && m_guard->Verifier()) {
        uint32_t level = 0;
        string password;
        const char* hash = "";
        // Only a body of another type ends the connection here. Any other answer, even an
        // undecodable one, goes on to be checked and refused in the normal way.
        if (!SecureTcpClientHandler::Claim(body, length, &level, &password, &hash)) {
            PrintLevel(4,
                       "SecureTcpClientHandler::ProcessData()-- expected message type %d, not "
                       "%d. Closing socket\n",
                       SecureTcpClientHandler::kAnswerType, ::Message::PeekType(body, length));
            CloseConnection();
            return;
        }
        // No further frame is read until the answer is decided (and its delay is over).
        m_holding = true;
        HoldFrames();
        // A password longer than the worker takes could only match through truncation. An
        // answer that cannot match is hashed against a dummy all the same, so that its
        // refusal takes as long as that of a known name.
        const char* typed = password.Text() ? password.Text() : "";
        // The limit leaves room for the terminator: for a size of N, N - 1 characters pass and N
        // do not. A password over the limit is queued as an empty text against the dummy hash.
        bool too_long =
            strlen(typed) >= static_cast<size_t>(Console::ThreadPasswordVerifier::kPasswordSize);
        bool can_match = level != 0 && hash[0] != '\0' && !too_long;
        // Level 0 marks an answer that has to be refused whatever the hash says; RunCheck and
        // Answered rely on it, so the dummy hash can never log anyone in. The hash is copied into
        // a member because the check may run after this call has returned.
        m_queued_level = can_match ? level : 0;
        m_queued_hash = can_match ? std::string(hash)
                                  : Console::DummyPasswordHash(StoredHash("admin_password"));
        WipeQueuedPassword();
        m_queued_password = too_long ? std::string() : std::string(typed);
        QueueCheck();
        return;
    }
    uint32_t level = 0;
    SecureTcpClientHandler::Outcome outcome =
        SecureTcpClientHandler::ProcessData(body, length, &level);
    if (outcome == SecureTcpClientHandler::kWrongType) {
        CloseConnection();
        return;
    }
    // Without a guard the result is final at once: no failure is counted, no delay runs and frames
    // are not held, so the peer may answer again straight away.
    m_authenticated = outcome == SecureTcpClientHandler::kAccepted;
    m_level = level;
    SecureStatusMsg status(m_authenticated);
    SendMessage(&status, false);
}

void NmsTlsStreamClient_base::WipeQueuedPassword()
{
    // Clearing a string only resets its length and leaves the characters in memory.
    // OPENSSL_cleanse overwrites them in a way the compiler does not drop, and it has to run while
    // the size is still known.
    if (!m_queued_password.empty())
        OPENSSL_cleanse(&m_queued_password[0], m_queued_password.size());
    m_queued_password.clear();
}

// Wait returns true when the check may run now. Otherwise it keeps the callback and RunCheck is
// called later, when the turn comes. The callback captures this, which is why closing, changing
// the guard and destruction all withdraw the turn.
void NmsTlsStreamClient_base::QueueCheck()
{
    if (m_closing || !m_guard) {
        WipeQueuedPassword();
        return;
    }
    // The address's delay and the shared rate of checks come first.
    if (m_guard->Failures().Wait(m_turn, m_peer_address, [this] { RunCheck(); }, m_failures))
        RunCheck();
}

void NmsTlsStreamClient_base::RunCheck()
{
    // The turn may come after the connection began to close. The guard has already let this check
    // through, so it must be told that none will take place.
    if (m_closing || !m_guard) {
        if (m_guard)
            m_guard->Failures().Abandoned(m_peer_address);
        WipeQueuedPassword();
        return;
    }
    m_reserved = true;
    // The level travels with the callback by value, so the result is judged by the level that
    // belonged to this answer.
    const uint32_t level = m_queued_level;
    m_ticket = m_guard->Verifier()->Submit(m_queued_password.c_str(), m_queued_hash,
                                           [this, level](bool match) {
                                               // The ticket is cleared before the result is
                                               // handled, so nothing later tries to cancel a check
                                               // that has finished.
                                               m_ticket = 0;
                                               Answered(match && level != 0, level);
                                           });
    // A ticket of 0 means the verifier did not take the check, so it runs here and holds up the
    // event loop for as long as the hash takes.
    if (m_ticket == 0) {
        bool match = VerifyPasswordHash(m_queued_password.c_str(), m_queued_hash.c_str());
        WipeQueuedPassword();
        Answered(match && level != 0, level);
        return;
    }
    WipeQueuedPassword();
}

void NmsTlsStreamClient_base::Answered(bool match, uint32_t level)
{
    // The reservation is cleared before the guard hears the result, so a close or destruction
    // later on does not report the same check as abandoned too.
    bool reserved = m_reserved;
    m_reserved = false;
    if (m_closing) {
        if (reserved && m_guard)
            m_guard->Failures().Abandoned(m_peer_address);
        return;
    }
    if (match) {
        // The flag comes first because SendStatus reads it, and because the frames released by
        // ResumeFrames are dispatched or sent back to the password check according to it. The
        // status is queued before the frames resume, so the peer sees it ahead of replies to
        // requests it sent early.
        m_authenticated = true;
        m_level = level;
        m_login_timer.Stop();
        if (m_guard)
            m_guard->Failures().Succeeded(m_peer_address);
        SendStatus();
        m_holding = false;
        ResumeFrames();
        return;
    }
    ++m_failures;
    if (m_guard)
        m_guard->LogRefused(m_peer_address, m_failures);
    // The peer learns of the refusal at once; the delay only postpones the reading of its next
    // answer.
    SendStatus();
    long delay = m_guard ? m_guard->Failures().Failed(m_peer_address) : 0;
    if (m_failures >= kFailuresPerConnection) {
        ReportClose("NMS connection from %s closed after %d refused logins\n", m_peer_address,
                    m_failures);
        // The rest of the input is discarded; the refusal goes out before the close, also
        // when it waits behind output the socket has not taken yet.
        m_rx_queue.ReleaseAll();
        // Frames stay held and the login timer keeps running. If the queue cannot be flushed now,
        // the socket's next write event or the login timeout finishes the close.
        m_close_when_sent = true;
        write();
        return;
    }
    m_delay_timer.Start(delay);
}

void NmsTlsStreamClient_base::DelayOver()
{
    if (m_closing)
        return;
    m_holding = false;
    ResumeFrames();
}

// Defined here rather than in the header, so it exists only for the two handlers instantiated
// below; another handler type needs its own line there and a matching extern declaration in the
// header.
template <class Handler>
void NmsTlsStreamConnection<Handler>::SendChallenge()
{
    PasswordChallengeReqMsg challenge(0);
    this->SendData(&challenge, false);
}

template class NmsTlsStreamConnection<XdrMsgHandler>;
template class NmsTlsStreamConnection<XdrMsgHandler_Act>;

// The one object is shared by every keep-alive round, so senders must pass false for deletion.
TCPConnectionKeepAliveMsg* KeepAliveMessage()
{
    static TCPConnectionKeepAliveMsg* message = new TCPConnectionKeepAliveMsg();
    return message;
}

// The environment is read once, here; changing the variable later does not affect a server that
// exists. The backlog must be set before init starts to listen.
NmsTlsStreamServer::NmsTlsStreamServer(int port)
    : TlsStreamServer(MainEventLoop()), BaseTimer("NmsTlsStreamServer"),
      m_keepalive_ms(KeepAlivePeriodFromEnvironment()), m_port(port), m_login_guard(MainEventLoop()),
      m_promote(this)
{
    m_backlog = kBacklog;
    PrintLevel(4, "NmsTlsStreamServer(%lx) Constructor \n", Address(this));
}

NmsTlsStreamServer::~NmsTlsStreamServer()
{
    PrintLevel(4, "NmsTlsStreamServer(%lx) Destructor \n", Address(this));
    // The sessions go while the login guard and the server's timers they use still stand.
    CloseClients();
    m_client_gone.Reset();
    // This timer calls Promote on the server, so it must leave the keeper before the members it
    // uses are destroyed. The parked descriptors are the server's own copies, and no client exists
    // yet to close them.
    if (m_promote.m_active)
        m_promote.Keeper()->RemoveTimer(&m_promote);
    for (const Parked& parked : m_parked)
        ::close(parked.fd);
}

void NmsTlsStreamServer::read()
{
    AcceptWaiting(kAcceptsPerWake);
}

bool NmsTlsStreamServer::Admit(int fd)
{
    char address[64];
    PeerAddressOf(fd, address, sizeof address);
    switch (m_login_guard.Consider(address)) {
    case NmsLoginGuard::kAdmit: {
        // Those parked of as good a standing go first.
        Console::LoginGuard& guard = m_login_guard.Failures();
        // A newcomer goes straight in only when its standing is strictly better than that of every
        // parked connection. On equal standing it queues behind them, so reconnecting does not let
        // anyone jump the line.
        const Console::LoginGuard::Standing own = guard.StandingOf(address);
        bool parked_ahead = false;
        for (const Parked& parked : m_parked)
            parked_ahead = parked_ahead || !own.Before(guard.StandingOf(parked.address.c_str()));
        if (!parked_ahead)
            return true;
        Park(fd, address);
        return false;
    }
    case NmsLoginGuard::kPark:
        Park(fd, address);
        return false;  // the listener closes its descriptor; the parked copy stays
    default:
        return false;
    }
}

bool NmsTlsStreamServer::Park(int fd, const char* address)
{
    // The limit counts connections already parked from this address, so the 32nd is accepted and
    // the 33rd refused, before any other address could lose its place to it.
    int from_address = 0;
    for (const Parked& parked : m_parked)
        from_address += parked.address == address;
    if (from_address >= kMaxParkedPerAddress) {
        m_login_guard.Report("NMS connection from %s refused: too many parked\n", address);
        return false;
    }
    if (ParkedCount() >= kMaxParked) {
        // The place of a parked one of worse standing, drawn among the worst.
        Console::LoginGuard& guard = m_login_guard.Failures();
        const Console::LoginGuard::Standing own = guard.StandingOf(address);
        // A victim index equal to the size means none found. Only those of strictly worse standing
        // than the newcomer qualify, so equals never push each other out.
        size_t victim = m_parked.size(), ties = 0;
        Console::LoginGuard::Standing worst;
        for (size_t i = 0; i < m_parked.size(); ++i) {
            const Console::LoginGuard::Standing standing =
                guard.StandingOf(m_parked[i].address.c_str());
            if (!own.Before(standing))
                continue;
            if (victim == m_parked.size() || worst.Before(standing)) {
                victim = i;
                worst = standing;
                // Chooses evenly among the worst in one pass. The second tied entry replaces the
                // choice when Draw(2) gives 0, the third when Draw(3) does: given even draws, each
                // of three ends up chosen one time in three.
                ties = 1;
            } else if (!standing.Before(worst) && guard.Draw(++ties) == 0) {
                victim = i;
            }
        }
        if (victim == m_parked.size()) {
            m_login_guard.Report("NMS connection from %s refused: no room among those waiting "
                                 "for their login\n", address);
            return false;
        }
        ::close(m_parked[victim].fd);
        m_parked.erase(m_parked.begin() + static_cast<long>(victim));
    }
    // The copy is needed because the listener closes the original once Admit returns false. It is
    // marked close-on-exec so that child programs do not inherit it.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    m_parked.push_back(Parked{copy, address, EventLoopTime()});
    ArmPromote();
    return true;
}

void NmsTlsStreamServer::ArmPromote()
{
    if (m_promote.m_active)
        return;
    // The keeper is chosen at each arming, with the main loop standing in when the server has no
    // loop of its own. The timer fires once, and Promote arms it again while anyone is left.
    m_promote.m_keeper = m_event_loop ? m_event_loop : MainEventLoop();
    m_promote.SetExpiryAfter(kPromoteMs);
    m_promote.Keeper()->AddTimer(&m_promote);
}

// Runs in two steps: it first clears out parked connections that ended or waited too long, then
// starts the rest one by one for as long as the guard has room.
void NmsTlsStreamServer::Promote()
{
    const timeval now = EventLoopTime();
    // Those that gave up, or waited the login time-out, go.
    for (size_t i = 0; i < m_parked.size();) {
        char byte;
        // Peeking leaves waiting bytes in the socket, so the TLS handshake still finds them later.
        // A result of 0 means the peer closed, and EAGAIN means it is connected but silent. One
        // parked for the full 20000 ms goes whatever its state.
        const ssize_t got = recv(m_parked[i].fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        const bool closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        if (closed || !TimevalBefore(now, TimevalAddMs(m_parked[i].at,
                                                       NmsTlsStreamClient_base::kLoginTimeoutMs))) {
            ::close(m_parked[i].fd);
            m_parked.erase(m_parked.begin() + static_cast<long>(i));
            continue;
        }
        ++i;
    }
    Console::LoginGuard& guard = m_login_guard.Failures();
    // Starting one connection shifts the indexes and changes how much room there is, so the order
    // is built afresh after each. Each further round has one fewer parked, so the loop ends.
    for (bool again = true; again && !m_parked.empty();) {
        again = false;
        // By standing; addresses of equal standing in an order drawn at random, one
        // address's connections in arrival order.
        struct Waiting {
            Console::LoginGuard::Standing standing;
            size_t draw;
            size_t index;
        };
        std::vector<Waiting> order;
        std::map<std::string, size_t> draws;
        for (size_t i = 0; i < m_parked.size(); ++i) {
            // Each address draws once per round, however many connections it has, so opening more
            // does not improve its chances. With A, B, A parked at equal standing and draws of 7
            // for A and 3 for B, the order is B, then both of A's as they arrived; the stable sort
            // keeps that last part.
            auto drawn = draws.emplace(m_parked[i].address, 0);
            if (drawn.second)
                drawn.first->second = guard.Draw(SIZE_MAX);
            order.push_back(
                Waiting{guard.StandingOf(m_parked[i].address.c_str()), drawn.first->second, i});
        }
        std::stable_sort(order.begin(), order.end(), [](const Waiting& a, const Waiting& b) {
            if (a.standing.Before(b.standing) || b.standing.Before(a.standing))
                return a.standing.Before(b.standing);
            return a.draw < b.draw;
        });
        for (const Waiting& each : order) {
            // An address without room is passed over rather than ending the search, so it does not
            // block those behind it.
            if (!m_login_guard.HasRoomFor(m_parked[each.index].address.c_str()))
                continue;
            const int fd = m_parked[each.index].fd;
            // The entry goes before the descriptor is handed on, so the parked list never holds
            // one that a client is using.
            m_parked.erase(m_parked.begin() + static_cast<long>(each.index));
            Unpark(fd);
            again = true;
            break;
        }
    }
    if (!m_parked.empty())
        ArmPromote();
}

// Does by hand what accepting a connection requires: the client joins the list, gets its
// addresses, is added to the event loop and is then told it is connected. When the loop refuses
// it, it leaves the list before it is deleted, so no dangling pointer stays behind.
void NmsTlsStreamServer::Unpark(int fd)
{
    StreamClient* client = new_client(fd);
    if (!client) {
        ::close(fd);
        return;
    }
    if (!m_clients.AddTail(client)) {
        delete client;
        return;
    }
    client->m_local_addr = m_listen_addr;
    sockaddr_storage peer;
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        client->m_remote_addr.Set(reinterpret_cast<const sockaddr*>(&peer));
    EventLoop* loop = m_event_loop ? m_event_loop : MainEventLoop();
    if (!loop->AddHandler(client)) {
        RemoveClient(client);
        delete client;
        return;
    }
    client->OnConnected();
}

StreamClient* NmsTlsStreamServer::new_client(int fd)
{
    return new (std::nothrow) NmsTlsStreamClient(fd, this, m_event_loop);
}

bool NmsTlsStreamServer::init()
{
    PrintLevel(4, "NmsTlsStreamServer(%lx):init() \n", Address(this));
    if (m_port == 0) {
        PrintLevel(1, "NmsTlsStreamServer:init(), port=0\n");
        return false;
    }
    string address = string::Format("INET;0.0.0.0;%d", m_port);
    // The listener is served at every pass, after the connections: taking the waiting
    // connections is cheap, and a backlog left full while the connections' handshakes run
    // costs a newcomer the kernel's SYN retries (1, 3, 7 s).
    if (!StreamServer::initHighPriority(address.Text())) {
        PrintLevel(0, "NmsTlsStreamServer:init(), cannot listen on port %d\n", m_port);
        return false;
    }
    // Sent only once listening has succeeded; this first call is what starts the repeating timer.
    SendKeepAlive(EventLoopTime());
    return true;
}

void NmsTlsStreamServer::SendKeepAlive(const timeval&)
{
    TCPConnectionKeepAliveMsg* message = KeepAliveMessage();
    // Returning before the timer is armed switches keep-alives off for good, not just for this
    // round.
    if (m_keepalive_ms <= 0)
        return;
    SendToClients(message, nullptr);
    TimeKeeper* keeper = Keeper();
    if (BaseTimer::m_active)
        keeper->RemoveTimer(this);
    SetExpiryAfter(m_keepalive_ms);
    keeper->AddTimer(this);
}

void NmsTlsStreamServer::SendToClients(Message* message, StreamClient* client)
{
    // The next node is read after the send, so a send must not remove or delete the client. A peer
    // cut off in write_socket is closed, and its removal has to wait until this loop is done.
    for (Dlist<StreamClient*>::Node* node = m_clients.First(); node; node = m_clients.Next(node)) {
        StreamClient* each = node->Value();
        if (client && each != client)
            continue;
        each->send_object(message, false);
    }
}

}  // namespace Corvane
