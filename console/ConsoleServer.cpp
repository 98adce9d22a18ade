#include "console/ConsoleServer.h"

#include <cstring>
#include <new>
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <sys/socket.h>

#include "runtime/SocketAddr.h"

#include "config/GlobalParams.h"
#include "console/ConsoleSession.h"
#include "console/Login.h"
#include "console/Manager.h"
#include "crypto/core/FipsMode.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"

namespace Corvane {

ConsoleServer::ConsoleServer(EventLoop* loop)
    : Console::Server(Console::GetManager()), StreamServer(loop), m_max_waiting(kDefaultMaxWaiting),
      m_login_timeout_ms(kDefaultLoginTimeoutMs), m_refusing(false), m_verifier(loop),
      m_guard(&m_verifier, loop), m_promote(this),
      m_events("Console connection events", 0, kEventBurst, kEventIntervalMs, loop)
{
    m_backlog = kBacklog;
    m_events.SetSink(&ConsoleServer::SendEvent, this);
}

void ConsoleServer::SetLoginLimits(int max_waiting, long login_timeout_ms)
{
    m_max_waiting = max_waiting > 0 ? max_waiting : kDefaultMaxWaiting;
    m_login_timeout_ms = login_timeout_ms > 0 ? login_timeout_ms : kDefaultLoginTimeoutMs;
}

int ConsoleServer::WaitingCount() const
{
    int count = 0;
    for (StreamClient* client : m_clients)
        count += static_cast<ConsoleSession*>(client)->WaitingForLogin();
    return count;
}

int ConsoleServer::ParkedCount() const
{
    int count = 0;
    for (StreamClient* client : m_clients)
        count += static_cast<ConsoleSession*>(client)->Parked();
    return count;
}

bool ConsoleServer::Admit(int fd)
{
    sockaddr_storage peer;
    socklen_t length = sizeof peer;
    string address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        address = ConsoleSession::PeerAddressText(SocketAddr(reinterpret_cast<sockaddr*>(&peer)));
    if (address.Length() > 0)
        m_guard.Seen(address.Text());

    int parked = 0, from_address = 0;
    for (StreamClient* client : m_clients) {
        ConsoleSession* session = static_cast<ConsoleSession*>(client);
        if (!session->Parked())
            continue;
        ++parked;
        from_address += address.Length() > 0 &&
                        strcmp(session->Conversation()->GetPeerAddress(), address.Text()) == 0;
    }
    if (parked < kMaxParked && from_address < kMaxParkedPerAddress) {
        m_refusing = false;
        return true;
    }
    // Full: the connection takes the place of a parked one of an address with more failed
    // logins, or of a network block holding more of them: most failures first, then the
    // fullest block, then the oldest.
    if (from_address < kMaxParkedPerAddress) {
        std::map<std::string, int> blocks;
        for (StreamClient* client : m_clients) {
            ConsoleSession* session = static_cast<ConsoleSession*>(client);
            if (session->Parked())
                ++blocks[Console::LoginGuard::NetworkOf(session->Conversation()->GetPeerAddress())];
        }
        const int own_block = blocks[Console::LoginGuard::NetworkOf(address.Text())];
        const Console::LoginGuard::Standing own = m_guard.StandingOf(address.Text());
        ConsoleSession* victim = nullptr;
        Console::LoginGuard::Standing victim_standing;
        int victim_block = 0;
        size_t ties = 0;
        // Parked ones that stand as the newcomer does: the random early drop among them.
        std::vector<ConsoleSession*> equals;
        for (StreamClient* client : m_clients) {
            ConsoleSession* session = static_cast<ConsoleSession*>(client);
            if (!session->Parked())
                continue;
            const char* peer = session->Conversation()->GetPeerAddress();
            int block = blocks[Console::LoginGuard::NetworkOf(peer)];
            const Console::LoginGuard::Standing standing = m_guard.StandingOf(peer);
            if (block <= own_block + 1 && !own.ClearlyBefore(standing)) {
                if (!standing.ClearlyBefore(own))
                    equals.push_back(session);
                continue;
            }
            // The worst standing, then the fullest block; among equals one drawn at random.
            const bool equal = !victim_standing.Before(standing) &&
                               !standing.Before(victim_standing) && block == victim_block;
            if (!victim || victim_standing.Before(standing) ||
                (!standing.Before(victim_standing) && block > victim_block)) {
                victim = session;
                victim_standing = standing;
                victim_block = block;
                ties = 1;
            } else if (equal && m_guard.Draw(++ties) == 0) {
                victim = session;
            }
        }
        // None stands worse: the newcomer and the parked ones as good as it are told apart
        // by nothing but their turn of arrival, which a guesser controls. One of them drawn
        // at random gives way (the newcomer too), so that a new address keeps a fair share
        // of a door that equal ones keep full.
        if (!victim && !equals.empty()) {
            const size_t drawn = m_guard.Draw(equals.size() + 1);
            if (drawn < equals.size())
                victim = equals[drawn];
        }
        if (victim) {
            victim->CloseWaiting();
            m_refusing = false;
            return true;
        }
    }
    if (!m_refusing)
        PrintLevel(4, "Console: sessions waiting to log in hold every slot, new connections "
                      "refused\n");
    m_refusing = true;
    ssize_t sent = send(fd, kRefusal, strlen(kRefusal), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)sent;
    return false;
}

void ConsoleServer::read()
{
    AcceptWaiting(kAcceptsPerWake);
}

ConsoleSession* ConsoleServer::SlotFor(ConsoleSession* parked, bool address_full)
{
    const timeval now = EventLoopTime();
    const char* address = parked->Conversation()->GetPeerAddress();
    const Console::LoginGuard::Standing own = m_guard.StandingOf(address);
    ConsoleSession* best = nullptr;
    Console::LoginGuard::Standing best_standing;
    bool best_failed = false;  // best is of the parked one's address and has failed
    for (StreamClient* client : m_clients) {
        ConsoleSession* session = static_cast<ConsoleSession*>(client);
        if (session->Parked() || !session->WaitingForLogin() || session->Checking())
            continue;
        const char* peer = session->Conversation()->GetPeerAddress();
        if (address_full && strcmp(peer, address) != 0)
            continue;
        const Console::LoginGuard::Standing standing = m_guard.StandingOf(peer);
        const bool failed = session->Failures() > 0 && strcmp(peer, address) == 0;
        if (failed) {
            // A parked one has not failed yet: it takes the slot of a connection of its own
            // address that has, whatever that one does, before any other, so that guessers
            // on an address cannot keep its other connections from their prompt.
            if (!best_failed) {
                best = session;
                best_standing = standing;
                best_failed = true;
            }
            continue;
        }
        if (best_failed)
            continue;
        if (session->Deciding()) {
            // Its password waits for its turn: it has had the use of its prompt, and goes
            // for a parked one of fewer failures only. A password typed from a clean address
            // is never dropped for a newcomer that merely connected less often.
            if (!own.FewerFailures(standing))
                continue;
        } else {
            // A session goes only for a parked one of as many failures (its address's, then
            // its network's): a guesser never takes the slot of a cleaner address, however
            // slow its peer. Connections alone do not count here (silent holders of new
            // addresses must not keep out an address that has come before).
            Console::LoginGuard::Standing by_failures = standing;
            by_failures.connections = own.connections;
            if (by_failures.ClearlyBefore(own))
                continue;
            // The head start runs from the moment the prompt of the login's present step
            // (the name, then the password, of its first try) left: a peer cannot answer a
            // prompt still queued behind a busy loop. One that has not taken its output
            // has the head start from the start of its conversation.
            // One of another address as good as the parked one's has the longer head start
            // of equals: neither stands for anything the other does not, and a slow peer on a
            // loaded machine is not dropped for a newcomer it ties with.
            // One parked again after it ran, if it does not stand before this one, waits for
            // this one's head start to run while it waits itself: a session that gave its
            // slot does not at once push out the next one.
            timeval since = session->StartedAt();
            long head_start = kHeadStartMs;
            if (session->PromptSent(&since) && session->Silent())
                head_start = kSilentHeadStartMs;
            if (!own.ClearlyBefore(standing)) {
                if (parked->Conversing() && TimevalBefore(since, parked->ParkedAt()))
                    since = parked->ParkedAt();
                if (strcmp(peer, address) != 0)
                    head_start = kEqualHeadStartMs;
            }
            if (TimevalBefore(now, TimevalAddMs(since, head_start)))
                continue;  // its head start runs
        }
        // The list is in arrival order: the first of the worst standing (most failures,
        // then connections), a silent one first among those.
        if (!best || best_standing.ClearlyBefore(standing) ||
            (!standing.ClearlyBefore(best_standing) && session->Silent() && !best->Silent())) {
            best = session;
            best_standing = standing;
        }
    }
    return best;
}

bool ConsoleServer::Place(ConsoleSession* session)
{
    const char* address = session->Conversation()->GetPeerAddress();
    const Console::LoginGuard::Standing own = m_guard.StandingOf(address);
    int running = 0, from_address = 0;
    bool parked_ahead = false;
    for (StreamClient* client : m_clients) {
        ConsoleSession* other = static_cast<ConsoleSession*>(client);
        if (other == session)
            continue;
        if (other->Parked()) {
            // Those parked of as good a standing go first.
            parked_ahead = parked_ahead ||
                           !own.Before(m_guard.StandingOf(other->Conversation()->GetPeerAddress()));
            continue;
        }
        if (!other->WaitingForLogin())
            continue;
        ++running;
        from_address +=
            address[0] != '\0' && strcmp(other->Conversation()->GetPeerAddress(), address) == 0;
    }
    if (!parked_ahead && running < m_max_waiting && from_address < kMaxWaitingPerAddress)
        return true;
    ArmPromote();
    return false;
}

void ConsoleServer::ArmPromote()
{
    if (m_promote.m_active)
        return;
    m_promote.m_keeper = m_event_loop ? m_event_loop : MainEventLoop();
    m_promote.SetExpiryAfter(kPromoteMs);
    m_promote.Keeper()->AddTimer(&m_promote);
}

void ConsoleServer::Promote()
{
    bool still_parked = false;
    // Every pass walks the list afresh: starting or closing a session may change it.
    for (bool again = true; again;) {
        again = false;
        still_parked = false;
        int running = 0;
        // The parked ones by the standing of their address; addresses of equal standing in
        // an order drawn at random, the connections of one address in arrival order.
        struct Waiting {
            Console::LoginGuard::Standing standing;
            size_t draw;
            ConsoleSession* session;
        };
        std::vector<Waiting> parked;
        std::map<std::string, size_t> draws;
        for (StreamClient* client : m_clients) {
            ConsoleSession* session = static_cast<ConsoleSession*>(client);
            running += !session->Parked() && session->WaitingForLogin();
            if (!session->Parked() || !session->WaitingForLogin())
                continue;
            const char* peer = session->Conversation()->GetPeerAddress();
            auto drawn = draws.emplace(peer, 0);
            if (drawn.second)
                drawn.first->second = m_guard.Draw(SIZE_MAX);
            parked.push_back(Waiting{m_guard.StandingOf(peer), drawn.first->second, session});
        }
        std::stable_sort(parked.begin(), parked.end(), [](const Waiting& a, const Waiting& b) {
            if (a.standing.Before(b.standing) || b.standing.Before(a.standing))
                return a.standing.Before(b.standing);
            if (a.draw != b.draw)
                return a.draw < b.draw;
            // One address's in the order they were parked: one parked again goes behind
            // those that waited meanwhile.
            return TimevalBefore(a.session->ParkedAt(), b.session->ParkedAt());
        });
        for (const Waiting& each : parked) {
            ConsoleSession* session = each.session;
            const char* address = session->Conversation()->GetPeerAddress();
            int from_address = 0;
            for (StreamClient* client : m_clients) {
                ConsoleSession* other = static_cast<ConsoleSession*>(client);
                from_address += !other->Parked() && other->WaitingForLogin() &&
                                address[0] != '\0' &&
                                strcmp(other->Conversation()->GetPeerAddress(), address) == 0;
            }
            bool address_full = from_address >= kMaxWaitingPerAddress;
            if (address_full || running >= m_max_waiting) {
                ConsoleSession* slot = SlotFor(session, address_full);
                if (!slot) {
                    still_parked = true;
                    continue;
                }
                Displace(slot);
            }
            session->Unpark();
            again = true;
            break;
        }
    }
    if (still_parked)
        ArmPromote();
}

void ConsoleServer::Displace(ConsoleSession* session)
{
    if (session->MayRepark())
        session->Repark();
    else
        session->CloseWaiting();
}

void ConsoleServer::SendEvent(void* server, const char* text)
{
    ConsoleServer* self = static_cast<ConsoleServer*>(server);
    if (self->m_status_callback)
        self->m_status_callback.Invoke(text);
}

void ConsoleServer::ReportConnection(const char* text)
{
    if (m_status_callback)
        m_events.Print("%s", text);
}

ConsoleServer::~ConsoleServer()
{
    // No more broadcast output, then the sessions go while both halves of the server exist
    // (each session leaves this server's list as it is deleted).
    SetParent(nullptr);
    if (m_promote.m_active)
        m_promote.Keeper()->RemoveTimer(&m_promote);
    while (!m_clients.IsEmpty())
        m_clients.First()->Value()->close();
}

void ConsoleServer::SetSuffix(const char* text)
{
    m_suffix = string(text ? text : "");
}

TelnetConsoleServer::TelnetConsoleServer(EventLoop* loop) : ConsoleServer(loop)
{
    FileDescriptorHandler::m_name = string("TelnetConsoleServer", false);
    SetKind(kKindTelnet);
}

string TelnetConsoleServer::ListenText(uint16_t port)
{
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    bool localhost_only =
        security && security->GetInteger("sorvik_console_from_localhost_only") != 0;
    if (IsFipsMode() || localhost_only)
        return string::Format("INET;127.0.0.1;%u", static_cast<unsigned>(port));
    return string::Format("INET6;::;%u", static_cast<unsigned>(port));
}

bool TelnetConsoleServer::Init(uint16_t port)
{
    return StreamServer::init(ListenText(port).Text());
}

StreamClient* TelnetConsoleServer::new_client(int fd)
{
    TelnetConsoleSession* session =
        new (std::nothrow) TelnetConsoleSession(fd, this, m_event_loop, Console::TelnetLoginCheck);
    if (!session)
        return nullptr;
    session->SetSuffix(GetSuffix().Text());
    session->GetLogin().SetGuard(&GetLoginGuard());
    session->SetLoginTimeout(GetLoginTimeoutMs());
    return session;
}

InternalConsoleServer::InternalConsoleServer(EventLoop* loop) : ConsoleServer(loop)
{
    SetKind(kKindInternal);
}

bool InternalConsoleServer::init(const char* path)
{
    return StreamServer::init(string::Format("UNIX;%s", path ? path : "").Text());
}

StreamClient* InternalConsoleServer::new_client(int fd)
{
    InternalConsoleSession* session = new (std::nothrow)
        InternalConsoleSession(fd, this, m_event_loop, Console::TelnetLoginCheck);
    if (!session)
        return nullptr;
    session->SetSuffix(GetSuffix().Text());
    session->GetLogin().SetGuard(&GetLoginGuard());
    session->SetLoginTimeout(GetLoginTimeoutMs());
    return session;
}

}  // namespace Corvane
