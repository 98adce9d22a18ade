// The management connection and its listening server.
//
// NmsTlsStreamClient_base is a TlsServer that knows whether its session passed the
// password check. The check runs on every body received before that: a type other than 14
// closes the connection ("expected message type 14, not %d"); a type 14 with the name and
// password of the administrator ("admin", [SECURITY] admin_password) or of the user
// ("user", [SECURITY] password) is answered with SecureStatusMsg 1, anything else with 0,
// and the connection stays for another attempt. Names compare exactly.
//
// NmsTlsStreamClient adds the frame reader (XdrMsgHandler "NmsTlsStreamClient" on the
// listening server's timer group): received bytes become frames, outgoing messages become
// frames on the send queue. The challenge (type 13, value 0) is queued at construction, so
// it is the first frame the peer receives once the handshake is done.
// NmsTlsStreamClient_Act is the same over an event-loop activity.
//
// A peer that does not take its output is cut off: a connection whose send queue already
// holds more than kMaxSendBacklog bytes when another message is to be queued is closed at
// once (both queues dropped), so that one peer keeps at most that much and one message
// in the unit, and the buffers go back to the pool when it goes.
//
// Closing is graceful: with received bytes still queued, reading stops and the queued
// frames are dispatched first; the TLS session ends and the stream shuts down once the
// reader runs dry. Dropping a connection (wrong first message, unusable frame) discards
// both queues and closes at once. A connection is never destroyed inside one of its own
// callbacks: the event loop's handling of the closing stream destroys it.
//
// NmsTlsStreamServer listens on every local address at its port (backlog kBacklog) and sends the keep-alive
// message (type 9999, "TCP KEEPALIVE") to every connection each period:
// ENV_TCP_KEEPALIVE_TIMEOUT_MS (decimal) when set, else 20000 ms; 0 or less sends none.
// init fails when the port is 0 or cannot be listened on.
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mgmt/NmsLoginGuard.h"
#include "mgmt/TlsServer.h"
#include "mgmt/XdrMsgHandler.h"
#include "runtime/TimeKeeper.h"

class Message;
class TCPConnectionKeepAliveMsg;

namespace Corvane {

class NmsTlsStreamServer;

// The password check of a connection that has not authenticated yet.
class SecureTcpClientHandler {
public:
    enum Outcome { kWrongType, kRefused, kAccepted };
    static constexpr int kAnswerType = 14;

    // The outcome for one body; *level becomes the user level the answer reached (0 when
    // refused).
    static Outcome ProcessData(const uint8_t* body, uint32_t length, uint32_t* level);
    // The level an answer's user name asks for and the stored hash its password must match
    // (0 and "" for a name that is neither); false for a body of another type.
    static bool Claim(const uint8_t* body, uint32_t length, uint32_t* level, string* password,
                      const char** hash);
};

// The peer of an accepted socket as text ("local" for a UNIX socket), "" when it has none.
void PeerAddressOf(int fd, char* text, size_t size);

class NmsTlsStreamClient_base : public TlsServer, public NmsGuardedConnection {
public:
    static constexpr uint32_t kMaxLoginBodyLength = 1024;
    static constexpr uint32_t kMaxLoginRxBuffers = 32;
    static constexpr long kLoginTimeoutMs = 20000;
    static constexpr int kFailuresPerConnection = Console::LoginGuard::kFailuresPerConnection;
    // Output a peer may leave untaken before the next message cuts it off.
    static constexpr uint32_t kMaxSendBacklog = 65536;

    // A server that is an NmsTlsStreamServer lends its login guard.
    NmsTlsStreamClient_base(int fd, TlsStreamServer* server, EventLoop* loop);
    ~NmsTlsStreamClient_base() override;

    // How every other component sends on a connection: true when the whole frame was
    // queued.
    bool write(Message* message, bool delete_after);
    // The socket took output: a connection closing after its refusal closes once the
    // refusal is out.
    void write() override;
    // StreamClient's message hook: write.
    bool send_object(::Message* message, bool delete_after) override;
    // Queues the bytes, or cuts the connection off (-1) when the peer has left more than
    // kMaxSendBacklog bytes untaken.
    int write_socket(const void* data, int length) override;
    // The bytes waiting in the send queue.
    uint32_t SendBacklog() const;
    // The stream's shutdown for management connections: the graceful close.
    void shutdown() override { close_socket(); }
    virtual void close_socket();
    // Called first when the connection is dropped; nothing here.
    virtual void BeforeClose();
    // Sends nothing here: true.
    virtual bool SendMessage(Message* message, bool delete_after);
    // Drops both queues and closes.
    void CloseConnection() override;
    // SecureStatusMsg with the authenticated flag.
    bool SendStatus();
    // Runs the password check on a body (the connection is not authenticated yet).
    void CheckPassword(const uint8_t* body, uint32_t length);

    bool IsAuthenticated() const override { return m_authenticated; }
    bool IsClosing() const override { return m_closing; }
    // Whether a connection of this process from address (text, as PeerAddress) is logged
    // in and not closing.
    static bool LoggedInFrom(const char* address);
    // The user level the password check reached (kLevelUser or kLevelAdmin), 0 before.
    uint32_t GetAuthenticatedLevel() const { return m_level; }
    // The peer's address as text ("" when unknown).
    const char* PeerAddress() const { return m_peer_address; }
    const char* PeerAddressText() const override { return m_peer_address; }
    // Registers with a guard (null: none); the guard may drop older connections.
    void SetLoginGuard(NmsLoginGuard* guard);
    void ForgetLoginGuard() override { m_guard = nullptr; }
    // True while an answer is being checked or the delay after a wrong one runs: no frame
    // is read meanwhile.
    bool IsHoldingFrames() const { return m_holding; }
    // An answer is waiting for its check, or being checked.
    bool IsDeciding() const override { return m_reserved || m_turn.Queued(); }
    // An answer is being checked (the hash runs): the guard keeps the connection.
    bool IsChecking() const override { return m_reserved; }
    // When the connection was made (the event-loop clock).
    const timeval& MadeAt() const override { return m_made_at; }
    int GetFailures() const override { return m_failures; }

protected:
    // Ends a close deferred by close_socket once the queued input is processed.
    void FinishDeferredClose();
    // The frame reader stops and resumes (the frame handler's Stop/StartProcessing).
    virtual void HoldFrames() {}
    virtual void ResumeFrames() {}
    // Received data while not logged in: false when the connection was dropped for holding
    // too much.
    bool CheckLoginBacklog();

    bool m_authenticated;
    uint32_t m_level;

private:
    class GuardTimer : public BaseTimer {
    public:
        GuardTimer(const char* name, NmsTlsStreamClient_base* owner,
                   void (NmsTlsStreamClient_base::*fn)(), TimeKeeper* keeper)
            : BaseTimer(name, keeper), m_owner(owner), m_fn(fn)
        {}
        ~GuardTimer() override;
        void Start(long ms);
        void Stop();
        void OnExpiry(const timeval&) override { (m_owner->*m_fn)(); }

    private:
        NmsTlsStreamClient_base* m_owner;
        void (NmsTlsStreamClient_base::*m_fn)();
    };

    void Answered(bool match, uint32_t level);
    // The answer taken by CheckPassword goes to the verifier once the guard lets a check
    // from the address run (it waits its turn in the guard's queue until then).
    void QueueCheck();
    void RunCheck();
    void WipeQueuedPassword();
    // The end of a connection refused for good: its input discarded, its session ended.
    void CloseAfterRefusal();
    // A line about closing this connection: under the guard's log limit when there is one.
    void ReportClose(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void DelayOver();
    void LoginTimeout();

    NmsLoginGuard* m_guard = nullptr;
    uint64_t m_ticket = 0;
    int m_failures = 0;
    bool m_holding = false;
    // Refused for good: closes once the output queued up to the refusal has gone (or at
    // the login timeout, for a peer that takes nothing).
    bool m_close_when_sent = false;
    char m_peer_address[64];
    bool m_reserved = false;      // the guard counts this connection's check as under way
    uint32_t m_queued_level = 0;  // the level the queued answer gives when it matches
    std::string m_queued_password;
    std::string m_queued_hash;
    GuardTimer m_delay_timer;
    GuardTimer m_login_timer;
    Console::LoginGuard::Turn m_turn;  // the queued answer's place in the guard's queue
    timeval m_made_at;
};

// A management connection with its frame handler (XdrMsgHandler or XdrMsgHandler_Act):
// the handler's stream is the connection's, its dispatch routes bodies through the password
// check until the session is authenticated.
template <class Handler>
class NmsTlsStreamConnection : public NmsTlsStreamClient_base, public Handler {
public:
    // handler_args construct the frame handler.
    template <class... HandlerArgs>
    NmsTlsStreamConnection(int fd, TlsStreamServer* server, EventLoop* loop,
                           HandlerArgs... handler_args)
        : NmsTlsStreamClient_base(fd, server, loop), Handler(handler_args...)
    {
        m_data_callback = MakeCallback(this, &NmsTlsStreamConnection::OnData);
        this->m_close_callback = MakeCallback(this, &NmsTlsStreamClient_base::CloseConnection);
        SendChallenge();
    }
    ~NmsTlsStreamConnection() override
    {
        m_data_callback.Reset();
        this->m_close_callback.Reset();
    }

    using NmsTlsStreamClient_base::read;
    using NmsTlsStreamClient_base::write;

    bool SendMessage(Message* message, bool delete_after) override
    {
        return this->SendData(message, delete_after);
    }
    virtual int WriteBytes(const void* bytes, int count) { return write_socket(bytes, count); }
    virtual int ReadBytes(void* buffer, int count) { return read_data(buffer, count); }
    virtual void OnInputDrained()
    {
        FinishDeferredClose();
        this->StopProcessing();
    }
    // Authenticated: the registry; else the password check.
    virtual void OnMessage(const uint8_t* body, uint32_t length)
    {
        if (m_authenticated)
            Dispatch(body, length);
        else
            CheckPassword(body, length);
    }
    virtual void OnData()
    {
        if (!m_authenticated && !CheckLoginBacklog())
            return;
        if (!IsHoldingFrames())
            this->StartProcessing();
    }
    void HoldFrames() override { this->StopProcessing(); }
    void ResumeFrames() override { this->StartProcessing(); }
    // Before the login a frame can be no longer than a login answer needs.
    int32_t MaxBodyLength() const override
    {
        return m_authenticated ? Handler::kMaxBodyLength
                               : static_cast<int32_t>(kMaxLoginBodyLength);
    }

    // The frame handler's stream.
    int write(const void* bytes, int count) override { return WriteBytes(bytes, count); }
    int read(void* buffer, int count) override { return ReadBytes(buffer, count); }
    void InputDrained() override { OnInputDrained(); }
    void ProcessData(const uint8_t* body, uint32_t length) override { OnMessage(body, length); }

    // The registry's dispatch (keep-alives ignored, registered callbacks called).
    void Dispatch(const uint8_t* body, uint32_t length)
    {
        XdrMsgHandler_base::ProcessData(body, length);
    }

private:
    // The challenge (type 13, value 0) waits in the send queue for the handshake.
    void SendChallenge();
};

class NmsTlsStreamClient : public NmsTlsStreamConnection<XdrMsgHandler> {
public:
    // The frame timer runs in the listening server's timer group.
    NmsTlsStreamClient(int fd, TlsStreamServer* server, EventLoop* loop)
        : NmsTlsStreamConnection(fd, server, loop, static_cast<Timer::Manager*>(server),
                                 "NmsTlsStreamClient")
    {}
};

class NmsTlsStreamClient_Act : public NmsTlsStreamConnection<XdrMsgHandler_Act> {
public:
    NmsTlsStreamClient_Act(int fd, TlsStreamServer* server, EventLoop* loop)
        : NmsTlsStreamConnection(fd, server, loop, "NmsTlsStreamClient_Act")
    {}
};

extern template class NmsTlsStreamConnection<XdrMsgHandler>;
extern template class NmsTlsStreamConnection<XdrMsgHandler_Act>;

// A new connection for which the login guard finds no room (NmsLoginGuard::Consider), or
// that finds parked ones of as good a standing, is parked rather than refused or let past
// them: its descriptor is kept, nothing is read from it and no TLS
// work is done, until the guard has room for it. Every kPromoteMs the parked ones go by the
// standing of their address (addresses of equal standing in an order drawn at random, the
// connections of one address in arrival order) and each that finds room becomes a
// connection. So guessers with many connections from new addresses cannot keep a newcomer
// out by reconnecting as fast as they can: the newcomer waits its draw among them. At most
// kMaxParked wait (kMaxParkedPerAddress of one address); one beyond takes the place of a
// parked one of worse standing (drawn among the worst) or is closed. A parked one whose
// peer closed, or that has waited the login time-out, is closed.
class NmsTlsStreamServer : public TlsStreamServer, public BaseTimer {
public:
    static constexpr int32_t kDefaultKeepAliveMs = 20000;
    // The listener's backlog: as the console's.
    static constexpr int kBacklog = 16;
    static constexpr int kAcceptsPerWake = 64;
    static constexpr int kMaxParked = 256;
    static constexpr int kMaxParkedPerAddress = 32;
    static constexpr long kPromoteMs = 100;

    // Listening is started by init; the keep-alive period is read from the environment.
    explicit NmsTlsStreamServer(int port);
    ~NmsTlsStreamServer() override;

    // An NmsTlsStreamClient owned by this server.
    StreamClient* new_client(int fd) override;
    // The login guard's limit on new connections per peer address.
    bool Admit(int fd) override;
    // The listener is readable: every connection waiting in its backlog, up to
    // kAcceptsPerWake, is taken now (as the console's listener does).
    void read() override;
    // Listens on "INET;0.0.0.0;<port>" (a handler the loop serves at every pass, after the
    // connections) and starts the keep-alives; false for port 0 or a listen that fails.
    virtual bool init();
    using StreamServer::init;
    // The keep-alive to every connection, and the timer armed again.
    virtual void SendKeepAlive(const timeval& now);
    NmsLoginGuard& LoginGuard() { return m_login_guard; }
    void OnExpiry(const timeval& now) override { SendKeepAlive(now); }
    // Forwards a response to the connection of that id.
    virtual void SendData(Message* message, int connect_id) = 0;

    // The message, not deleted, to one connection or (null) to every one.
    void SendToClients(Message* message, StreamClient* client);
    int GetClientCount() const { return m_clients.Count(); }
    int ParkedCount() const { return static_cast<int>(m_parked.size()); }
    // Starts the parked connections that find room (see above).
    void Promote();
    int GetPort() const { return m_port; }
    int32_t GetKeepAlivePeriod() const { return m_keepalive_ms; }

    CallbackRef<CallbackBuffer1<StreamClient*>> m_client_gone;

protected:
    int32_t m_keepalive_ms;
    int m_port;
    NmsLoginGuard m_login_guard;

private:
    struct Parked {
        int fd;  // a copy of the accepted descriptor
        std::string address;
        timeval at;
    };
    class PromoteTimer : public BaseTimer {
    public:
        explicit PromoteTimer(NmsTlsStreamServer* server)
            : BaseTimer("NmsTlsStreamServer parked"), m_server(server)
        {}
        void OnExpiry(const timeval&) override { m_server->Promote(); }

    private:
        NmsTlsStreamServer* m_server;
    };
    // Keeps a copy of fd parked (or closes a parked one of worse standing for it); false
    // when it cannot wait.
    bool Park(int fd, const char* address);
    // The parked descriptor becomes a connection, as the listener makes one.
    void Unpark(int fd);
    void ArmPromote();

    std::vector<Parked> m_parked;  // arrival order
    PromoteTimer m_promote;
};

// The keep-alive message the servers send (made on first use, kept to the end).
TCPConnectionKeepAliveMsg* KeepAliveMessage();

}  // namespace Corvane
