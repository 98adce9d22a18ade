/*
 * Drives the server side of a TLS connection from the event loop's read and write calls. Each call
 * first deals with a closing or connecting socket, then lets AdvanceSession use the event for an
 * unfinished handshake or shutdown, and only then moves data between the session and the queues.
 * Either kind of event can advance the handshake, since the library may wait for either direction.
 * Callbacks and failures can end the session in the middle of a call, so m_session and m_fd are
 * tested again where that matters. The listening server also manages the handshake timers of its
 * connections, so it must outlive them.
 */
#include "mgmt/TlsServer.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include "runtime/Print.h"

namespace Corvane {

namespace {

unsigned long Address(const void* object)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object));
}

// The texts of one handshake step: reading and writing word their reports differently.
struct HandshakeTexts {
    const char* finished;
    int finished_level;
    // Both failure texts are used as formats with one string argument, so each may hold at most
    // one %s; a text without any simply ignores the argument.
    const char* failure_zero;
    const char* failure_other;
    const char* auth_ok;
    int auth_failed_level;
    const char* auth_failed;
};

const HandshakeTexts kReadTexts = {
    "Tls Handshake finished successfully\n",
    5,
    "Tls Handshake Failure: %s\n",
    "Tls Handshake Failure4: %s\n",
    "TLS Client authenticated successfully\n",
    5,
    "TLS Client authenticate failed\n",
};
const HandshakeTexts kWriteTexts = {
    "Tls Handshake finsihed successfully\n",
    3,
    "Tls Handshake Failure1\n",
    "Tls Handshake failure2: %s\n",
    "TLS Server authenticated successfully\n",
    1,
    "TlsClient::write -- TLS Server authentication failed\n",
};

}  // namespace

TlsServer::TlsServer(int fd, TlsStreamServer* server, EventLoop* loop)
    : StreamClient(fd, server, loop, string("TLS Server", false))
{
    // The timer needs its manager before the first handshake step can start it. With a null
    // server, AttachWithManager can supply one later.
    m_handshake_timer.SetManager(server);
    if (Attach(fd))
        RequestClientCertificate();
    else
        shutdown();
    if (server)
        m_failure_observer = server->m_failure_observer;
}

TlsServer::~TlsServer()
{
    // Runs before the base destructors, while the stream part is still whole and the closing TLS
    // message can go out.
    EndSession();
}

void TlsServer::RequestClientCertificate()
{
    if (m_session && TlsServerAuthClient() > 0)
        SSL_set_verify(m_session, SSL_VERIFY_PEER, nullptr);
}

bool TlsServer::AttachWithManager(Timer::Manager* manager)
{
    m_handshake_timer.SetManager(manager);
    bool attached = Attach(m_fd);
    // The verify mode belongs to a session, so the new one made by Attach has to be given it
    // again.
    RequestClientCertificate();
    return attached;
}

void TlsServer::SetVerifyPeer(bool on)
{
    // Changes the current session only, and matters only if set before the handshake has passed
    // the certificate request.
    if (m_session)
        SSL_set_verify(m_session, on ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
}

bool TlsServer::StrictClientAuth()
{
    // At level 1 a certificate is requested but a client may send none; from level 2 on,
    // HandshakeStep also demands one whose common name passes check_cert.
    return TlsServerAuthClient() > 1;
}

void TlsServer::close()
{
    // The session ends first because its closing message needs the descriptor still open.
    EndSession();
    StreamClient::close();
}

void TlsServer::FailSession()
{
    // The observer is told first, while the session still exists.
    NotifyFailure();
    EndSession();
    shutdown();
}

bool TlsServer::HandshakeStep(bool from_write)
{
    const HandshakeTexts& texts = from_write ? kWriteTexts : kReadTexts;
    // SSL_get_error also looks at the thread's error queue; a leftover entry would turn a plain
    // "want read" into a fatal error.
    ERR_clear_error();
    int result = SSL_accept(m_session);
    if (result == 1) {
        TracePrintf(&TlsTrace(), texts.finished_level, "%s", texts.finished);
        // Cleared before OnConnected, so later events go to the data path.
        m_handshake_pending = false;
        if (m_handshake_timer.IsActive()) {
            TracePrintf(&TlsTrace(), 5, "Deactivate Tls Handshake timer\n");
            m_handshake_timer.Deactivate();
        }
        CipherDescription();
        TracePrintf(&TlsTrace(), 6, "%s", m_cipher_description);
        int bits = PeerKeyBits();
        if (bits < 1)
            TracePrintf(&TlsTrace(), 5, "Client didn't provide a certificate\n");
        else
            TracePrintf(&TlsTrace(), 6, "Client Pub Key size=%d\n", bits);
        if (StrictClientAuth()) {
            // Checked before OnConnected, so the owner is not told of a connection that is then
            // refused. Here the shutdown comes before the notice, the reverse of FailSession.
            if (!check_cert()) {
                PrintLevel(from_write ? texts.auth_failed_level : 5, "%s", texts.auth_failed);
                TlsShutdown();
                NotifyFailure();
                return false;
            }
            PrintLevel(5, "%s", texts.auth_ok);
        }
        OnConnected();
        // Replaces the read and write flags that the handshake steps had set.
        UpdateInterest();
        return true;
    }
    string error;
    if (result < 0) {
        // Started at the first incomplete step and not restarted by later ones, so the 12000 ms
        // cover the whole handshake. If this step turns out to be fatal, FailSession stops the
        // timer again through EndSession.
        if (!m_handshake_timer.IsActive()) {
            TracePrintf(&TlsTrace(), 6, "Tls Handshake Timer started\n");
            m_handshake_timer.Start(static_cast<uint32_t>(m_handshake_timeout_ms));
        }
        int code = SSL_get_error(m_session, result);
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
            TracePrintf(&TlsTrace(), 6, "Tls Handshake in progress\n");
            // Write interest is added only when the library has to write; otherwise a writable
            // socket would wake the loop again and again for nothing.
            SetFlags(code == SSL_ERROR_WANT_READ ? READ : READ | WRITE);
            return false;
        }
        CollectErrors(error);
        TracePrintf(&TlsTrace(), 2, texts.failure_other, error.Text() ? error.Text() : "");
    } else {
        CollectErrors(error);
        TracePrintf(&TlsTrace(), 2, texts.failure_zero, error.Text() ? error.Text() : "");
    }
    FailSession();
    return false;
}

bool TlsServer::AdvanceSession(bool from_write)
{
    if (m_fd >= 0 && m_handshake_pending) {
        // A pending handshake without a session means that attaching failed or the session has
        // ended, so only the stream is left to shut down.
        if (m_session)
            HandshakeStep(from_write);
        else
            shutdown();
        return true;
    }
    // An earlier TlsShutdown could not finish; this event retries it.
    if (m_shutdown_pending) {
        TlsShutdown();
        return true;
    }
    return false;
}

void TlsServer::read()
{
    if (m_closing) {
        close();
        return;
    }
    if (IsConnecting()) {
        m_connecting = false;
        UpdateInterest();
        return;
    }
    if (AdvanceSession(false))
        return;
    if (m_fd < 0 || !m_session) {
        TracePrintf(&TlsTrace(), 3, "TlsServert(%lx)::read non established\n", Address(this));
        return;
    }
    for (;;) {
        MssgBuf* buf = MssgBuf::Allocate(kOwner, kRxHeadroom);
        if (!buf) {
            PrintLevel(5, "TlsServer: Failed to alloc MssgBuf(%lx)\n", Address(this));
            return;
        }
        ERR_clear_error();
        // Reads at most what fits between the buffer's data offset and its end, which keeps the
        // headroom in front free.
        int n = SSL_read(m_session, buf->Data(), static_cast<int>(kBufferEnd - buf->m_offset));
        if (n > 0) {
            buf->m_length = static_cast<uint32_t>(n);
            m_rx_queue.Append(buf);
            // The owner may empty the queue or close the connection in here, which is why the
            // session and descriptor are tested again below.
            m_data_callback.Invoke();
            // If a buffer had room for 2000 bytes, a 5000-byte record would take three passes:
            // 2000, 2000 and 1000.
            if (m_session && SSL_pending(m_session) > 0)
                continue;
            // The rest of a record is always taken (the socket would not wake us for it);
            // beyond that a full queue waits for its owner, the peer held back by TCP.
            if (m_fd >= 0 && !m_closing)
                SuspendReadIfFull();
            return;
        }
        MssgBuf::Release(buf, kOwner);
        int code = SSL_get_error(m_session, n);
        if (code == SSL_ERROR_WANT_READ) {
            TracePrintf(&TlsTrace(), 7, "SSL_ERROR_WANT_READ in TlsServer::read()\n");
            return;
        }
        // The peer closed the session properly, so the failure observer is not called, unlike on
        // the path below.
        if (code == SSL_ERROR_ZERO_RETURN) {
            TracePrintf(&TlsTrace(), 3, "Tls client shutdown\n");
            EndSession();
            shutdown();
            return;
        }
        FailSession();
        TracePrintf(&TlsTrace(), 3, "Tls session closed prematurely\n");
        return;
    }
}

void TlsServer::write()
{
    if (m_closing) {
        close();
        return;
    }
    if (IsConnecting()) {
        int err = 0;
        socklen_t length = sizeof err;
        // SO_ERROR holds the outcome of the pending connect; if the query itself fails, its errno
        // is used instead.
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &length) < 0)
            err = errno;
        if (err == 0) {
            m_connecting = false;
            UpdateInterest();
            return;
        }
        TracePrintf(&TlsTrace(), 2, "TlsServer: failed to connect socket to %s, %s\n",
                    m_remote_addr.ToString().Text(), strerror(err));
        TlsShutdown();
        return;
    }
    if (AdvanceSession(true))
        return;
    if (m_fd < 0) {
        PrintLevel(1, "TlsServer::write() no FD??\n");
        return;
    }
    if (m_tx_queue.IsEmpty()) {
        // The owner may queue new data in this callback, so the interest is updated after it.
        m_tx_empty_callback.Invoke();
        PrintLevel(2, "TlsClient::write() nothing to write??\n");
        UpdateInterest();
        return;
    }
    if (!m_session) {
        shutdown();
        return;
    }

    // The buffer stays in the queue until it is fully written, because after a "want" result the
    // library expects the same data to be offered again.
    MssgBuf* buf = m_tx_queue.Oldest();
    ERR_clear_error();
    // An empty buffer is not given to SSL_write; it falls through to the removal below.
    int n =
        buf->m_length > 0 ? SSL_write(m_session, buf->Data(), static_cast<int>(buf->m_length)) : 0;
    if (n > 0) {
        // After a partial write the rest stays at the head: of 1000 bytes with 400 taken, the
        // offset grows by 400 and 600 remain for the next event.
        buf->m_offset += static_cast<uint32_t>(n);
        buf->m_length -= static_cast<uint32_t>(n);
    } else if (buf->m_length > 0) {
        int code = SSL_get_error(m_session, n);
        if (code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_WANT_READ) {
            PrintLevel(2, "SSL_ERROR_WANT_WRITE is NOT an error!\n");
        } else {
            // The session is dead: keeping the buffer and the write interest would only
            // make the loop call here again at once.
            NotifyFailure();
            PrintLevel(2, "Tls write error\n");
            EndSession();
            shutdown();
            return;
        }
    }
    if (buf->m_length == 0) {
        m_tx_queue.Remove(buf);
        MssgBuf::Release(buf, kOwner);
    }
    if (m_tx_queue.IsEmpty())
        m_tx_empty_callback.Invoke();
    UpdateInterest();
}

void TlsServer::TlsShutdown()
{
    if (!m_session) {
        TracePrintf(&TlsTrace(), 4, "SSL try to shutdown after clean up\n");
        return;
    }
    ERR_clear_error();
    // 0 means our close_notify is out but the peer's has not arrived; that counts as success here,
    // as 1 does.
    int result = SSL_shutdown(m_session);
    if (result < 0) {
        int code = SSL_get_error(m_session, result);
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
            // The session is kept, and AdvanceSession calls this method again on the next event in
            // either direction.
            SetFlags(READ | WRITE);
            m_shutdown_pending = true;
            return;
        }
    }
    m_shutdown_pending = false;
    EndSession();
    shutdown();
    SetFlags(READ | WRITE);
    TracePrintf(&TlsTrace(), 3,
                result < 0 ? "Tls session shutdown failure, close socket anyway\n"
                           : "Tls session shutdown successfully\n");
}

void TlsServer::HandshakeTimeout()
{
    TracePrintf(&TlsTrace(), 2, "Tls Handshake Timeout\n");
    NotifyFailure();
    TlsShutdown();
}

TlsStreamServer::TlsStreamServer(EventLoop* loop)
    : StreamServer(loop), Timer::Group("TlsStreamServer", 0)
{}

TlsStreamServer::~TlsStreamServer()
{
    // The connections (and their handshake timers) go while the timer group still stands.
    CloseClients();
}

StreamClient* TlsStreamServer::new_client(int fd)
{
    // With nothrow a lack of memory yields a null client instead of an exception.
    TlsServer* client = new (std::nothrow) TlsServer(fd, this, m_event_loop);
    if (!client)
        return nullptr;
    GiveCallbacks(client);
    return client;
}

}  // namespace Corvane
