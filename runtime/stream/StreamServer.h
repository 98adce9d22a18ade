// StreamServer: a listening stream socket (TCP or UNIX) on the event loop. Each accepted
// connection becomes a StreamClient made by the overridable factory new_client, kept in
// m_clients while it is open and given the server's data, connected and closed callbacks.
// One connection is accepted per readiness event (a derived server may take every waiting
// one with AcceptWaiting); the base server sets no limit, but a derived one may turn a
// connection away in Admit before any client is made.
//
// An accepted client takes itself off the list and deletes itself when it closes; the
// server's destructor closes (and so deletes) every client still open. Shutdown is
// deferred like a client's: the server is destroyed in the loop's next pass, by its next
// readiness event or, as a listening socket may stay quiet for ever, by a timer due at
// once. A UNIX listen
// path is removed before binding (a stale file from an earlier run) and when the server
// is destroyed.
#pragma once

#include "runtime/Callback.h"
#include "runtime/Dlist.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/SocketAddr.h"
#include "runtime/TimeKeeper.h"
#include "runtime/stream/StreamClient.h"

namespace Corvane {

class StreamServer : public FileDescriptorHandler {
public:
    // Name "stream server", no descriptor; a null loop means the process-wide one.
    explicit StreamServer(EventLoop* loop = nullptr);
    // Closes every client, removes a UNIX listen path, leaves the loop.
    ~StreamServer() override;

    // Accepts one connection (or, when closing, destroys the server).
    void read() override;
    void write() override;
    // Marks the server closing; the loop's next pass destroys it.
    virtual void shutdown();
    // Listens on the address text and joins the loop.
    virtual bool init(const char* listen);
    // A new accepted client for the descriptor, or null to refuse the connection.
    virtual StreamClient* new_client(int fd);
    // Whether an accepted connection may become a client; false closes it at once, without
    // a log line (the server has answered it as it sees fit). The base admits every one.
    virtual bool Admit(int fd);
    // Deletes the server.
    virtual void destroy();

    bool initHighPriority(const char* listen);
    // Parses the text, opens, binds and listens (backlog m_backlog); no registration.
    bool Listen(const char* listen);
    // READ, plus WRITE when closing.
    void UpdateInterest();
    void RemoveClient(StreamClient* client);
    StreamClient* FindClient(StreamClient* client);

    CallbackRef<CallbackBuffer> m_data_callback;
    CallbackRef<CallbackBuffer> m_connected_callback;
    CallbackRef<CallbackBuffer> m_closed_callback;
    CallbackRef<StreamStatusCallback> m_status_callback;  // for derived servers' sessions
    SocketAddr m_listen_addr;
    Dlist<StreamClient*> m_clients;
    int m_backlog = 1;  // the listen backlog; set before Listen

protected:
    bool register_with(bool high_priority, const char* listen);
    // Hands the server's data, connected and closed callbacks to a new client.
    void GiveCallbacks(StreamClient* client);
    // A readiness of the listener taken as every connection waiting in its backlog, up to
    // most, each as read() takes one (or, when closing, as read() destroys the server).
    void AcceptWaiting(int most);
    // Closes (and so deletes) every client still open. A derived server whose clients reach
    // its own parts while they close calls it first in its destructor, while those parts stand.
    void CloseClients();

    bool m_closing;

private:
    class DestroyTimer : public BaseTimer {
    public:
        explicit DestroyTimer(StreamServer* server)
            : BaseTimer("StreamServer shutdown"), m_server(server)
        {}
        void OnExpiry(const timeval& now) override;

    private:
        StreamServer* m_server;
    };

    DestroyTimer m_destroy_timer;
};

}  // namespace Corvane
