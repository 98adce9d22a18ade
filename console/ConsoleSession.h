// The console sessions of the console servers: each accepted connection is at once a
// StreamClient (the connection) and a Console::Session (the conversation).
//
// ConsoleSession is the connection side. Its send path turns every LF that does not follow
// a CR into CR LF (a CR that ended the previous write counts), keeps at most 1000 buffers
// queued and drops output beyond that or when the pool is empty: a console never blocks
// the program. Received bytes are handed to the conversation 128 at a time until the
// receive queue is empty.
//
// TelnetConsoleSession speaks telnet (Console::Telnet); InternalConsoleSession is the plain
// conversation of the internal console (Console::Internal). Both describe themselves to
// the shell prompt as "<session description> <FIPS ERROR STATE >?<suffix>", and a logout
// shuts the connection down, so the next pass of the event loop closes it and the session
// deletes itself; the output queued by then is sent first as far as the socket takes it
// without waiting. The telnet session reports "<name> started" (at its login) and "<name>
// closed" through the server (ConsoleServer::ReportConnection) once it has logged in; a
// connection that never logs in logs both at the debug level only.
//
// A session that has not logged in when its login time-out (set by the server, none by
// default) runs out is closed; one that has sent nothing yet counts as silent, and the server
// may close it to make room for a new connection. Until its login, what the conversation
// answers is sent at once (not at the loop's next pass), and the session notes when each
// step's prompt has left: a head start runs from there, not from a prompt still queued
// behind a busy loop. A session the server parks (see
// console/ConsoleServer.h) starts its conversation only when the server lets it run; its
// input waits meanwhile. One the server parks again after it ran keeps its conversation as
// it was, and its input waits likewise until it runs again. A telnet session's socket sends
// TCP keep-alive probes, so a peer that vanished ends its session within a few minutes.
#pragma once

#include "console/Internal.h"
#include "console/Login.h"
#include "console/Telnet.h"
#include "runtime/String.h"
#include "runtime/stream/StreamClient.h"

namespace Corvane {

class ConsoleServer;

class ConsoleSession : public StreamClient {
public:
    static constexpr int kQueueLimit = 1000;
    // Received bytes handed on per step.
    static constexpr int kReadChunk = 128;

    // An accepted connection; owner is the name under which it takes send buffers.
    ConsoleSession(int fd, StreamServer* server, EventLoop* loop, const char* handler_name,
                   const char* owner);
    ~ConsoleSession() override;

    // Queues the bytes with CR LF line ends: the number of input bytes taken (fewer when
    // the queue limit is reached or the pool runs out), -1 without a descriptor or for a
    // length below 1.
    int write_socket(const void* data, int length) override;
    // Releases every queued send buffer.
    virtual void DiscardOutput();
    // Sends what the socket takes now of the queued output (never waits): a session about
    // to close says its last words (the refusal that ends a login) first.
    void FlushOutput();
    virtual void SetSuffix(const char* text);
    const string& GetSuffix() const { return m_suffix; }
    // The time from the connection to the end of the login; 0 or less: none. Armed when the
    // conversation starts (OnConnected).
    void SetLoginTimeout(long ms) { m_login_timeout_ms = ms; }
    // Not logged in and not closing.
    bool WaitingForLogin() const;
    // Waiting for its login and nothing received from the peer yet.
    bool Silent() const { return !m_heard && WaitingForLogin(); }
    // Accepted, but its conversation has not started yet.
    bool Parked() const { return m_parked; }
    // Starts (or resumes) the conversation of a parked session and hands it the input that
    // waited.
    void Unpark();
    // Parks a running session again, its conversation and unread input kept as they are.
    void Repark();
    // Whether a session that must give its slot may wait parked again rather than close: it
    // has had no password refused and none waits for its check, and it is not parked a second
    // time without a word from its peer since it last ran.
    bool MayRepark() const;
    // When it was last parked.
    const timeval& ParkedAt() const { return m_parked_at; }
    // Its conversation has started (it has run).
    bool Conversing() const { return m_conversing; }
    // A password of its login is being checked or waits for the guard.
    bool Deciding() const;
    // A password of its login is being checked (the hash runs).
    bool Checking() const;
    // The refused passwords of its login so far.
    int Failures() const;
    // Output waits for the socket (the peer has not had all of it yet).
    bool OutputPending() const { return !m_tx_queue.IsEmpty(); }
    // When the conversation started (the connection, or the end of its parking).
    const timeval& StartedAt() const { return m_started_at; }
    // Whether the peer has had all its output and a prompt of its first try (the name's,
    // then the password's); *at becomes when the latest of those prompts left, or when the
    // session last resumed if that is later.
    bool PromptSent(timeval* at) const;
    Console::LoginSession* Conversation() const { return m_conversation; }
    // Closes a session still waiting for its login, without a word.
    void CloseWaiting();
    // The peer's address as the login guard counts it: without the family's prefix and the
    // port ("192.0.2.7", "2001:db8::1"); empty for a peer of no address family of IP.
    static string PeerAddressText(const SocketAddr& address);

protected:
    // The login time-out ran out: closes a session still waiting for its login.
    void OnLoginTimeout();
    void ArmLoginTimer();
    // The conversation's share of received bytes.
    virtual void Deliver(const char* data, int len) = 0;
    // "%s %s%s": base, "FIPS ERROR STATE " in the FIPS error state of FIPS mode, the suffix.
    const char* DescribeAs(const char* base);

    // The data callback: every queued byte to Deliver (none while parked).
    void OnData();
    // The send queue is empty: the login's present step has reached the peer.
    void OnSent();
    // The conversation starts now (StartConversation), its prompt sent at once.
    void StartNow();
    // Asks the server whether the conversation may start now (else the session is parked).
    bool MayStart();
    // The conversation's own start (the prompt).
    virtual void StartConversation() = 0;

    const char* m_owner;
    string m_suffix;
    string m_description;
    Console::LoginSession* m_conversation;  // the derived session's conversation side

private:
    class LoginTimer : public BaseTimer {
    public:
        explicit LoginTimer(ConsoleSession* session)
            : BaseTimer("ConsoleLoginTimeout"), m_session(session)
        {}
        void OnExpiry(const timeval&) override { m_session->OnLoginTimeout(); }

    private:
        ConsoleSession* m_session;
    };

    long m_login_timeout_ms;
    LoginTimer m_login_timer;
    bool m_heard;          // a byte came from the peer
    bool m_heard_running;  // a byte came since the session last started or resumed
    bool m_parked;
    bool m_conversing;  // the conversation has started
    bool m_reparked;    // parked again at least once
    timeval m_parked_at;
    timeval m_started_at;
    int m_sent_phase;  // the login step whose prompt last left in full (-1: none yet)
    timeval m_sent_at;
};

class TelnetConsoleSession : public ConsoleSession, public Console::Telnet {
public:
    TelnetConsoleSession(int fd, ConsoleServer* server, EventLoop* loop, Console::LoginCheck check);
    // Reports "<name> closed", clears the values and leaves the server's list.
    ~TelnetConsoleSession() override;

    // Write readiness of the connection (both bases have a write).
    void write() override { StreamClient::write(); }
    // The conversation's raw output: queued on the connection.
    int write(const char* data, int len) override { return write_socket(data, len); }

    // Names the session "telnet:<peer address>", reports it started, notes a loopback peer,
    // then starts the telnet conversation.
    void OnConnected() override;
    const char* Describe() override;
    // The final state, then the connection is shut down.
    void Logout() override;
    bool IsLocal() const override { return m_local_peer; }
    const char* GetPeerAddress() const override { return m_peer_address.Text(); }

    // The shell's first entry reports the session started.
    void SetState(Console::State* state) override;

protected:
    void Deliver(const char* data, int len) override { Console::Telnet::Input(data, len); }
    void StartConversation() override { Console::Telnet::Start(); }

private:
    bool m_local_peer;
    bool m_reported;  // "started" went to the server
    string m_peer_address;
};

class InternalConsoleSession : public ConsoleSession, public Console::Internal {
public:
    InternalConsoleSession(int fd, ConsoleServer* server, EventLoop* loop,
                           Console::LoginCheck check);
    ~InternalConsoleSession() override;

    void write() override { StreamClient::write(); }
    int write(const char* data, int len) override { return write_socket(data, len); }

    // Names the session "Internal:" and starts the conversation (no telnet commands).
    void OnConnected() override;
    const char* Describe() override;
    void Logout() override;
    const char* GetPeerAddress() const override { return "internal"; }

protected:
    void Deliver(const char* data, int len) override { Console::Session::Input(data, len); }
    void StartConversation() override { Console::Internal::Start(); }
};

}  // namespace Corvane
