// The console servers: listening stream sockets whose connections become console sessions.
// A ConsoleServer is at once a StreamServer (accepting) and a Console::Server of the global
// manager (fanning broadcast output out to its logged-in sessions).
//
// TelnetConsoleServer listens on TCP: on 127.0.0.1 only in FIPS mode or when SECURITY
// sorvik_console_from_localhost_only is set, else on every IPv6 and IPv4 address. Its
// sessions speak telnet, log in with Console::TelnetLoginCheck and report "<name> started"
// and "<name> closed" to the server's status callback (m_status_callback) when one is set.
//
// InternalConsoleServer listens on a UNIX stream socket; its sessions use the same login
// without any telnet protocol.
//
// A server runs at most max_waiting sessions that have not logged in, and at most
// kMaxWaitingPerAddress of them from one IP address. A connection beyond either limit waits,
// parked (no prompt yet, its input kept), until it can run. Parked connections go by the
// standing of their address (Console::LoginGuard::Standing: a recent login, then fewest
// failures, then fewest of its network, then fewest connections), equal addresses in an
// order drawn at random at each round: every kPromoteMs each takes, in that order, a free
// slot or the slot of a running one that is not having its password hashed: one of its own
// address that has had a password refused (at once: a parked one has not, and guessers on an
// operator's own address must not keep it from its prompt); one whose password waits
// for its turn at the guard when the parked one's address ranks before it by its logins or
// failures (at once: it has had the use of its prompt),
// else one that has had its head start and whose address does not stand before the parked
// one's: the first of those with the most failures (then connections), a silent one first
// among equals; the head start is kSilentHeadStartMs for a silent one (room for a
// geostationary round trip and a loaded machine's wake-ups), else kHeadStartMs, and
// kEqualHeadStartMs for one of another address that the parked one does not stand before
// (a tie is no reason to drop a slow peer on a loaded machine), from the
// moment its latest prompt (the name's, then the password's, of its first try) left, not
// from a prompt still queued behind a busy loop (a peer that takes no output has it from
// the start of its conversation). The one that gives its slot waits parked
// again, its conversation and unread input kept: when it runs again it goes on where it was,
// with a new head start from then, so a slow peer that did nothing wrong is never reset. It
// is closed instead when it has had a password refused, has one waiting for its check, or
// was parked again before and its peer has said nothing since it last ran. One parked again
// takes the slot of one it does not stand before only once that one's head start has run
// while it waited itself, and the parked ones of an address go in the order they were
// parked, one parked again behind those that waited meanwhile. So whatever the
// holders of the slots do (stay silent, send a byte, type slowly, reconnect, guess), a new
// connection gets its prompt within a few head starts and keeps it for at least one, and
// guessers lose their slots to an address that has not failed.
// At most kMaxParked connections (kMaxParkedPerAddress of one address) wait; one beyond
// takes the place of a parked one of an address with more failed logins or connections (the
// login guard's counts), or of a network block (IPv4 /24, IPv6 /64) that holds at least two
// more of them than its own: the worst standing first, then the fullest block, among equals
// one drawn at random. When none stands worse, the newcomer and the parked ones of its
// standing are drawn between at random (the random early drop of sshd's MaxStartups): one
// of them gives way, a parked one closed or the newcomer given kRefusal and closed at once.
// So neither one block of addresses nor guessing addresses can keep the others out, and a
// new address keeps a fair share of a door that new addresses of guessers keep full. A session that has not logged in
// within the login time-out (parked time included) is closed. The console's listener has a
// backlog of kBacklog, and each time it is readable every connection waiting there is
// taken (up to kAcceptsPerWake): under a storm of reconnecting peers, one a turn of a loop
// busy with many sessions lets the backlog overflow, and a newcomer's dropped SYN costs it
// a second or more before it is even seen.
//
// Connection events ("<name> started", "<name> closed") go to the status callback only for
// sessions that logged in ("started" at the login), at most kEventBurst every
// kEventIntervalMs and then a count; those of connections that never logged in are logged
// at the debug level only.
//
// Every server has a LoginGuard (console/LoginGuard.h) over its sessions' logins, with one
// worker thread for their password hashes.
//
// Deleting a server closes (and so deletes) every session still open.
#pragma once

#include <cstdint>
#include <string>

#include "console/LoginGuard.h"
#include "console/Server.h"
#include "runtime/RateLimitedLog.h"
#include "runtime/String.h"
#include "runtime/stream/StreamServer.h"

namespace Corvane {

class ConsoleSession;

class ConsoleServer : public Console::Server, public StreamServer {
public:
    static constexpr int kDefaultMaxWaiting = 16;
    static constexpr long kDefaultLoginTimeoutMs = 60000;
    static constexpr int kBacklog = 16;
    static constexpr int kAcceptsPerWake = 64;
    static constexpr int kMaxWaitingPerAddress = 4;
    static constexpr int kMaxParked = 256;
    static constexpr int kMaxParkedPerAddress = 32;
    static constexpr long kHeadStartMs = 1000;
    static constexpr long kSilentHeadStartMs = 750;
    static constexpr long kEqualHeadStartMs = 1500;
    static constexpr long kPromoteMs = 100;
    static constexpr int kEventBurst = 10;
    static constexpr long kEventIntervalMs = 10000;
    static constexpr int kDebugLevel = 5;
    static constexpr const char* kRefusal = "Too many sessions waiting to log in, try later\r\n";

    // On loop (null: the process-wide one), a server of the global manager.
    explicit ConsoleServer(EventLoop* loop = nullptr);
    // Leaves the manager, then closes (and so deletes) every session.
    ~ConsoleServer() override;

    // Readiness of the listening socket.
    void write() override { StreamServer::write(); }
    // The listener is readable: every connection waiting in its backlog, up to
    // kAcceptsPerWake, is taken now, each as the base server takes one.
    void read() override;
    // Broadcast output to the sessions.
    int write(const char* data, int len) override { return Console::Server::write(data, len); }

    // The text every new session receives as its suffix (empty at first).
    void SetSuffix(const char* text);
    const string& GetSuffix() const { return m_suffix; }

    Console::LoginGuard& GetLoginGuard() { return m_guard; }

    // Values below 1 keep the defaults.
    void SetLoginLimits(int max_waiting, long login_timeout_ms);
    int GetMaxWaiting() const { return m_max_waiting; }
    long GetLoginTimeoutMs() const { return m_login_timeout_ms; }
    // The sessions that have not logged in and are not closing (parked ones included).
    int WaitingCount() const;
    int ParkedCount() const;
    // Refuses the connection (kRefusal) when the parked limits are reached.
    bool Admit(int fd) override;
    // A new session asks to run: true when it may start now, else it is parked.
    bool Place(ConsoleSession* session);
    // Starts the parked sessions that can run, taking the slots of running ones as above.
    void Promote();
    // A connection event, under the event limit, to the status callback.
    void ReportConnection(const char* text);

private:
    class PromoteTimer : public BaseTimer {
    public:
        explicit PromoteTimer(ConsoleServer* server) : BaseTimer("ConsolePromote"), m_server(server)
        {}
        void OnExpiry(const timeval&) override { m_server->Promote(); }

    private:
        ConsoleServer* m_server;
    };

    // The running session whose slot the parked one may take (null: none yet).
    ConsoleSession* SlotFor(ConsoleSession* parked, bool address_full);
    // A running session gives its slot: parked again when it may be (ConsoleSession::
    // MayRepark), else closed.
    void Displace(ConsoleSession* session);
    void ArmPromote();
    static void SendEvent(void* server, const char* text);

    string m_suffix;
    int m_max_waiting;
    long m_login_timeout_ms;
    bool m_refusing;  // the last connection was refused (logged once until one is admitted)
    Console::ThreadPasswordVerifier m_verifier;
    Console::LoginGuard m_guard;
    PromoteTimer m_promote;
    RateLimitedLog m_events;
};

class TelnetConsoleServer : public ConsoleServer {
public:
    explicit TelnetConsoleServer(EventLoop* loop = nullptr);

    // Listens on port ("INET;127.0.0.1;<port>" or "INET6;::;<port>", see above). False when
    // the port cannot be bound or the server cannot join its loop.
    bool Init(uint16_t port);
    // The listen text Init uses for port.
    static string ListenText(uint16_t port);

    // A TelnetConsoleSession for the connection.
    StreamClient* new_client(int fd) override;
};

class InternalConsoleServer : public ConsoleServer {
public:
    explicit InternalConsoleServer(EventLoop* loop = nullptr);

    // Listens on the UNIX socket at path (a stale file there is removed first).
    bool init(const char* path) override;

    // An InternalConsoleSession for the connection.
    StreamClient* new_client(int fd) override;
};

}  // namespace Corvane
