// TlsServer: an accepted stream connection that runs the server side of a TLS handshake and
// then moves decrypted bytes between the socket and the stream's MssgBuf queues.
// TlsStreamServer: the listening server whose connections are TlsServers; it is also the
// timer group of their handshake timers.
//
// A TlsServer goes: handshake pending (from construction) -> established -> (shutdown
// pending) -> ended. Each readiness event runs one handshake step until the handshake is
// done; then reads take every decrypted record into buffers of at most 1628 bytes
// (headroom 128) and raise the data notification, and writes hand the oldest queued buffer
// to one TLS write. The connected notification is raised by the accept path and again when
// the handshake completes.
//
// What a connection promises:
// - A handshake failure, a handshake that does not end within 12000 ms of its first
//   incomplete step, the peer's close notification and a failed read end the session and
//   shut the stream down; so does a failed write (an error other than "want read" or "want
//   write"): a dead session is never polled again.
// - A write that the socket cannot take keeps its buffer: no queued byte is lost from a
//   live session.
// - When the TLS context is missing every connection is shut down at once.
//
// Everything runs on the event-loop thread.
#pragma once

#include "mgmt/TlsCommon.h"
#include "runtime/Timer.h"
#include "runtime/stream/StreamClient.h"
#include "runtime/stream/StreamServer.h"

namespace Corvane {

class TlsStreamServer;

class TlsServer : public StreamClient, public TlsCommon {
public:
    static constexpr const char* kOwner = "TlsServer";

    // The accepted descriptor, the listening server (its timer group becomes the
    // handshake timer's manager) or null, and the loop (null: the process-wide one).
    TlsServer(int fd, TlsStreamServer* server, EventLoop* loop);
    ~TlsServer() override;

    void read() override;
    void write() override;
    // EndSession, then the stream's close (which deletes an accepted connection).
    void close() override;

    // The manager for the handshake timer, a session for the socket, and the client
    // certificate request when tls_server_auth_client is above 0. The attach result.
    virtual bool AttachWithManager(Timer::Manager* manager);
    // One TLS shutdown; when the socket cannot complete it at once the next readiness
    // event repeats it.
    virtual void TlsShutdown();
    void HandshakeTimeout() override;
    // tls_server_auth_client is above 1.
    virtual bool StrictClientAuth();
    void SetVerifyPeer(bool on);

protected:
    // One handshake step from read (from_write false) or write. True when the handshake has
    // completed and the connection goes on; false when it is still running or failed.
    bool HandshakeStep(bool from_write);
    // The handshake step or the pending shutdown that a readiness event runs before any
    // data moves; true when it ran one.
    bool AdvanceSession(bool from_write);
    // Notify, end the session, shut the stream down.
    void FailSession();
    void RequestClientCertificate();
};

class TlsStreamServer : public StreamServer, public Timer::Group {
public:
    explicit TlsStreamServer(EventLoop* loop = nullptr);
    ~TlsStreamServer() override;

    // A TlsServer with the server's data, connected and closed callbacks.
    StreamClient* new_client(int fd) override;

    // The failure observer handed to the connections (none in this system).
    CallbackRef<CallbackBuffer> m_failure_observer;
};

}  // namespace Corvane
