/*
 * Moves bytes between a non-blocking stream socket and two queues of buffers, driven by the event
 * loop's calls to read and write. Both calls first pass through SettleReadiness, which turns the
 * event into a close or the end of a connect when one is pending; otherwise read appends one
 * buffer to the receive queue and write sends from the head of the send queue. UpdateInterest
 * derives the poll flags from the closing, connecting and suspend flags and the send queue, so it
 * has to run after these change. The data, connected and send-empty callbacks run last in their
 * methods, because they may close the client, which can delete it.
 */
#include "runtime/stream/StreamClient.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/stream/StreamServer.h"

namespace Corvane {

namespace {

// Owner names passed with each buffer. A direct MssgBuf::Release here uses the name the buffer was
// allocated under, so keep the pairs matched when adding a release.
const char kRxOwner[] = "StreamClient_rx";
const char kTxOwner[] = "StreamClient_tx";

unsigned long Address(const void* object)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object));
}

// Data bytes a buffer can still take behind its data.
uint32_t Room(const MssgBuf* buf)
{
    // No buffer counts as no room, so a send on an empty queue goes entirely into new buffers.
    return buf ? buf->Tailroom() : 0;
}

}  // namespace

// m_connecting starts false, so a client built around an accepted descriptor treats its first
// readiness as plain I/O; only Connect sets the flag.
StreamClient::StreamClient(const string& name, int fd, StreamServer* server, EventLoop* loop)
    : FileDescriptorHandler(name, READ, loop), m_queue_limit(kDefaultQueueLimit),
      m_rx_limit(kDefaultRxLimit), m_blocking_connect(false), m_server(server), m_tx_queue("StreamClient::m_tx_queue"),
      m_rx_queue("StreamClient::m_rx_queue"), m_closing(false), m_read_shutdown(false),
      m_connecting(false), m_rx_starved(false), m_rx_full(false), m_rx_retry(this, m_event_loop)
{
    m_fd = fd;
}

StreamClient::StreamClient(int fd, StreamServer* server, EventLoop* loop, const string& name)
    : StreamClient(name, fd, server, loop)
{}

StreamClient::~StreamClient()
{
    // The timer holds a raw pointer to this client and must be off its keeper before the client
    // goes away.
    StopRxRetry();
    m_rx_queue.ReleaseAll();
    m_tx_queue.ReleaseAll();
    if (m_server)
        m_server->RemoveClient(this);
}

bool StreamClient::init(const char* remote, const char* local)
{
    return register_with(false, remote, local);
}

bool StreamClient::initHighPriority(const char* remote, const char* local)
{
    return register_with(true, remote, local);
}

// Connect comes first, so a false result can also mean that the socket is open and connecting but
// has not joined the loop.
bool StreamClient::register_with(bool high_priority, const char* remote, const char* local)
{
    if (!Connect(remote, local))
        return false;
    if (!m_event_loop) {
        Print("StreamClient::init -- m_event_loop is NULL\n");
        return false;
    }
    if (high_priority) {
        if (!m_event_loop->AddHandlerHighPriority(this)) {
            Print("StreamClient::init -- m_event_loop->AddHandlerHighPriority fail\n");
            return false;
        }
    } else if (!m_event_loop->AddHandler(this)) {
        Print("StreamClient::init -- m_event_loop->AddHandler fail\n");
        return false;
    }
    return true;
}

bool StreamClient::Connect(const char* remote, const char* local)
{
    // Dropping the old connection first makes init usable again on the same client; bytes still
    // queued for the old peer are released, not sent to the new one.
    CloseSocket();
    if (!remote)
        remote = "";
    if (!local)
        local = "";

    m_local_addr.Clear();
    if (*local && !m_local_addr.Parse(local)) {
        Print("StreamClient::init Failed to parse address: %s\n", local);
        return false;
    }
    if (!m_remote_addr.Parse(remote)) {
        Print("StreamClient::init Failed to parse address: %s\n", remote);
        return false;
    }
    // A client that was shut down earlier would otherwise be closed again at its first readiness
    // event.
    m_closing = false;

    // Every failure below leaves the descriptor open: the next init or close closes it.
    int fd = socket(m_remote_addr.GetFamily(), SOCK_STREAM, 0);
    if (fd < 0) {
        Print("StreamClient::init -- m_fd < 0\n");
        return false;
    }
    m_fd = fd;
    if (!m_blocking_connect && fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
        Print("StreamClient::init -- set O_NONBLOCK fail\n");
        return false;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        PrintLevel(0, "StreamClient: failed to set reuseaddr %s\n", strerror(errno));
        return false;
    }
    if (!m_local_addr.IsEmpty() &&
        bind(fd, m_local_addr.GetSockAddr(), m_local_addr.GetLength()) < 0) {
        PrintLevel(0, "StreamClient: failed to bind socket to %s, %s\n", local, strerror(errno));
        return false;
    }
    // An interrupted connect goes on in the background, like one in progress.
    if (connect(fd, m_remote_addr.GetSockAddr(), m_remote_addr.GetLength()) < 0 &&
        errno != EINPROGRESS && errno != EINTR) {
        int err = errno;
        PrintLevel(0, "StreamClient: failed to connect socket to %s, %s(%d)\n", remote,
                   strerror(err), err);
        return false;
    }
    // Set even when connect succeeded at once or was a blocking one: the outcome is then read in
    // one place, finish_connect, and OnConnected runs from the event loop rather than inside init.
    m_connecting = true;
    // Only the connect itself may block; read and write run on the event loop and would stall it
    // on a blocking socket.
    if (m_blocking_connect && fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
        Print("StreamClient::init -- set O_NONBLOCK fail\n");
        return false;
    }
    SetFlags(WRITE | EXCEP);
    return true;
}

bool StreamClient::finish_connect()
{
    int err = 0;
    socklen_t length = sizeof err;
    // SO_ERROR holds the result of a connect that ended in the background: 0 for success,
    // otherwise the errno value. If the query itself fails, its errno is treated as the connect's
    // error.
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &length) < 0)
        err = errno;
    if (err == 0) {
        // Cleared before UpdateInterest, which would otherwise keep asking for the connect flags
        // and never for READ.
        m_connecting = false;
        UpdateInterest();
        OnConnected();
        return true;
    }
    PrintLevel(5, "StreamClient: failed to connect socket to %s, %s\n",
               m_remote_addr.ToString().Text(), strerror(err));
    // May delete this client, so the message that uses m_remote_addr is printed before it and no
    // member is touched after it.
    close();
    return false;
}

bool StreamClient::SettleReadiness()
{
    // Closing is tested before connecting, so a client shut down during its connect is closed and
    // never reports itself connected. After a true result the callers return without touching a
    // member.
    if (m_closing) {
        close();
        return true;
    }
    // Readiness while connecting means the connect ended, not necessarily well.
    if (m_connecting) {
        finish_connect();
        return true;
    }
    return false;
}

void StreamClient::read()
{
    if (SettleReadiness())
        return;
    if (m_fd < 0) {
        PrintLevel(5, "StreamClient(%lx)::read non established\n", Address(this));
        return;
    }

    MssgBuf* buf = allocate_buffer(kRxOwner, kRxHeadroom);
    if (!buf) {
        // The data waits in the socket; polling it again at once would only spin.
        PrintLevel(5, "StreamClient: Failed to alloc MssgBuf(%lx)\n", Address(this));
        // Takes READ out of the interest until the timer clears the flag. The m_active test keeps
        // a timer that is already running from being added a second time.
        m_rx_starved = true;
        if (m_event_loop && !m_rx_retry.m_active) {
            m_rx_retry.m_keeper = m_event_loop;
            m_rx_retry.SetExpiryAfter(kRxRetryMs);
            m_event_loop->AddTimer(&m_rx_retry);
        }
        UpdateInterest();
        return;
    }

    ssize_t n;
    do {
        // Reads behind the headroom up to the end of the data area: with m_offset 128 that is 1756
        // - 128 = 1628 bytes. Anything beyond that stays in the socket for the next readiness
        // event.
        n = ::read(m_fd, buf->Data(), kBufferEnd - buf->m_offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        PrintLevel(5, "StreamClient(%lx) Error in read:%s\n", Address(this), strerror(errno));
        MssgBuf::Release(buf, kRxOwner);
        return;
    }
    // Zero bytes means the peer has ended its side. The client is only marked here, and a later
    // readiness event closes it.
    if (n == 0) {
        MssgBuf::Release(buf, kRxOwner);
        shutdown();
        return;
    }
    buf->m_length = static_cast<uint32_t>(n);
    m_rx_queue.Append(buf);
    // Done before the callback: an owner that takes the buffer inside it then finds m_rx_full set
    // and turns reading back on, and an owner that closes the client leaves nothing to run
    // afterwards.
    SuspendReadIfFull();
    m_data_callback.Invoke();
}

void StreamClient::SuspendReadIfFull()
{
    // With the default limit of 64, the 64th waiting buffer stops reading.
    if (int(m_rx_queue.Count()) >= m_rx_limit) {
        m_rx_full = true;
        UpdateInterest();
    }
}

void StreamClient::write()
{
    if (SettleReadiness())
        return;
    if (m_fd < 0) {
        PrintLevel(1, "StreamClient::write() no FD??\n");
        return;
    }
    if (m_tx_queue.IsEmpty()) {
        PrintLevel(5, "StreamClient::write() nothing to write??\n");
        // Takes WRITE out of the interest, since there is nothing to send.
        UpdateInterest();
        m_tx_empty_callback.Invoke();
        return;
    }

    MssgBuf* buf = m_tx_queue.Oldest();
    if (buf->m_length > 0) {
        ssize_t n;
        do {
            // One send per readiness event, from the oldest buffer only. MSG_NOSIGNAL makes a
            // vanished peer show up as EPIPE instead of a SIGPIPE that could end the process.
            n = send(m_fd, buf->Data(), buf->m_length, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            TracePrintf(&m_trace, 5, "StreamClient(%s)::write - successful, (%d bytes)\n",
                        m_name.Text(), static_cast<int>(buf->m_length));
            // A partial send keeps the rest at the head of the queue. If 1000 of 1756 bytes at
            // offset 0 go out, the buffer is left with offset 1000 and length 756. The end of the
            // data does not move, so write_socket can still append behind it.
            buf->m_offset += static_cast<uint32_t>(n);
            buf->m_length -= static_cast<uint32_t>(n);
        } else {
            int err = n < 0 ? errno : 0;
            PrintLevel(5, "StreamClient::write() Failed: %s\n", strerror(err));
            // Dropping a buffer would corrupt the stream for the peer: an error that is
            // not "try again" ends the connection instead.
            if (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EBUSY) {
                close();
                return;
            }
        }
    }
    if (buf->m_length == 0) {
        m_tx_queue.Remove(buf);
        MssgBuf::Release(buf, kTxOwner);
    }
    UpdateInterest();
    if (m_tx_queue.IsEmpty())
        m_tx_empty_callback.Invoke();
}

bool StreamClient::send_object(::Message*, bool)
{
    return true;
}

MssgBuf* StreamClient::pop_rx()
{
    // Taken before ResumeIfRoom, which has to count the queue without this buffer.
    MssgBuf* buf = m_rx_queue.Take();
    ResumeIfRoom();
    return buf;
}

void StreamClient::ResumeIfRoom()
{
    // Reading resumes one buffer below the limit, at 63 with the default; m_rx_full keeps the
    // flags from being recomputed on every take.
    if (m_rx_full && int(m_rx_queue.Count()) < m_rx_limit) {
        m_rx_full = false;
        UpdateInterest();
    }
}

int StreamClient::read_data(void* destination, int size)
{
    if (m_closing)
        return 0;
    if (m_fd < 0)
        return -1;
    MssgBuf* buf = m_rx_queue.Oldest();
    if (!buf)
        return -1;
    if (!destination || size <= 0)
        return 0;
    // The smaller of what the buffer holds and what the caller can take. A 100-byte buffer read
    // with size 40 gives 40, 40 and 20, and the third call releases it.
    uint32_t n =
        buf->m_length < static_cast<uint32_t>(size) ? buf->m_length : static_cast<uint32_t>(size);
    memcpy(destination, buf->Data(), n);
    buf->m_offset += n;
    buf->m_length -= n;
    if (buf->m_length == 0) {
        m_rx_queue.Remove(buf);
        MssgBuf::Release(buf, kRxOwner);
        ResumeIfRoom();
    }
    return static_cast<int>(n);
}

bool StreamClient::safe_to_write(int length)
{
    if (length <= 0)
        return true;
    // Only the newest buffer may be topped up; filling an older one would put bytes out of order.
    uint32_t room = Room(m_tx_queue.Newest());
    if (static_cast<uint32_t>(length) <= room)
        return true;
    uint32_t excess = static_cast<uint32_t>(length) - room;
    // Rounds the excess up to whole buffers. With 10 queued, 256 bytes of room and length 4000,
    // the excess is 3744, which needs 3 more buffers, so needed is 13.
    long needed = static_cast<long>(m_tx_queue.Count()) + (excess + kBufferEnd - 1) / kBufferEnd;
    if (needed > m_queue_limit) {
        PrintLevel(0, "StreamClient::write_socket, queue_limit hit, drop message len %d\n", length);
        return false;
    }
    return true;
}

int StreamClient::write_socket(const void* data, int length)
{
    if (length < 0)
        return -1;
    if (!safe_to_write(length)) {
        TracePrintf(
            &m_trace, 5,
            "StreamClient(%s)::write_socket - not safe to write - take current buf, (%d bytes)\n",
            m_name.Text(), length);
        return -1;
    }
    if (m_fd < 0)
        return -1;
    if (length == 0 || !data)
        return 0;

    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t left = static_cast<uint32_t>(length);
    MssgBuf* newest = m_tx_queue.Newest();
    uint32_t into_newest = Room(newest) < left ? Room(newest) : left;

    // Every buffer the rest needs is taken before a byte is queued: the send goes in
    // whole or not at all.
    MssgQueue reserve(kTxOwner);
    // Counts kBufferEnd bytes per buffer, which holds only with headroom 0; with more headroom the
    // reserve would run out in the copy loop below. An excess of 3744 reserves three buffers, for
    // 1756, 1756 and 232 bytes.
    for (uint32_t rest = left - into_newest; rest > 0;
         rest -= rest < kBufferEnd ? rest : kBufferEnd) {
        MssgBuf* buf = allocate_buffer(kTxOwner, 0);
        if (!buf) {
            PrintLevel(0, "StreamClient(%s)::write_socket - no buffer, drop message len %d\n",
                       m_name.Text(), length);
            reserve.ReleaseAll();
            return -1;
        }
        reserve.Append(buf);
    }

    if (into_newest > 0) {
        TracePrintf(&m_trace, 5,
                    "StreamClient(%s)::write_socket - tail not filled, queue-count: %i   to write: "
                    "(%d bytes)\n",
                    m_name.Text(), static_cast<int>(m_tx_queue.Count()), static_cast<int>(left));
        memcpy(newest->Data() + newest->m_length, bytes, into_newest);
        newest->m_length += into_newest;
        bytes += into_newest;
        left -= into_newest;
    }
    while (left > 0) {
        TracePrintf(&m_trace, 5,
                    "StreamClient(%s)::write_socket - allocate tcp socket, queue-count: %i   to "
                    "write: (%d bytes)\n",
                    m_name.Text(), static_cast<int>(m_tx_queue.Count()), static_cast<int>(left));
        MssgBuf* buf = reserve.Take();
        TracePrintf(&m_trace, 5,
                    "StreamClient(%s)::write_socket - append needed,  queue-count: %i   to write: "
                    "(%d bytes)\n",
                    m_name.Text(), static_cast<int>(m_tx_queue.Count()), static_cast<int>(left));
        uint32_t n = left < kBufferEnd - buf->m_offset ? left : kBufferEnd - buf->m_offset;
        memcpy(buf->Data(), bytes, n);
        buf->m_length = n;
        m_tx_queue.Append(buf);
        bytes += n;
        left -= n;
    }
    // Asks for WRITE now that data is queued. During a connect the flags stay as they are, and
    // finish_connect turns to the queue later.
    UpdateInterest();
    return length;
}

void StreamClient::shutdown()
{
    // Set even without a descriptor, where there is no readiness to ask for and only an explicit
    // close finishes the job.
    m_closing = true;
    if (m_fd >= 0)
        SetFlags(READ | WRITE);
}

void StreamClient::close()
{
    // A copy, because the owner may delete the client from inside the callback, and the member
    // would vanish while it runs.
    CallbackRef<CallbackBuffer> closed = m_closed_callback;
    if (m_server) {
        // Off the list before the callback, so the server no longer finds this client while the
        // owner is being told. The callback must not delete an accepted client, since the delete
        // below does.
        m_server->RemoveClient(this);
        closed.Invoke();
        delete this;
        return;
    }
    CloseSocket();
    closed.Invoke();
}

void StreamClient::OnConnected()
{
    m_connected_callback.Invoke();
}

void StreamClient::UpdateInterest()
{
    if (m_fd < 0)
        return;
    uint8_t flags = 0;
    if (m_connecting && !m_closing) {
        flags = WRITE | EXCEP;
    } else {
        bool suspended = m_read_shutdown || m_rx_starved || m_rx_full;
        // Closing overrides every reason to pause reading, so that a suspended client still gets
        // the event that closes it.
        if (!suspended || m_closing)
            flags |= READ;
        if (!m_tx_queue.IsEmpty() || m_closing)
            flags |= WRITE;
    }
    SetFlags(flags);
}

void StreamClient::CloseSocket()
{
    StopRxRetry();
    // Leaves the loop while m_fd is still valid; once closed, the number may be given to another
    // descriptor.
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_connecting = false;
    m_rx_full = false;
    m_rx_queue.ReleaseAll();
    m_tx_queue.ReleaseAll();
}

MssgBuf* StreamClient::allocate_buffer(const char* owner, uint32_t headroom)
{
    return MssgBuf::Allocate(owner, headroom);
}

void StreamClient::StopRxRetry()
{
    m_rx_starved = false;
    if (m_rx_retry.m_active && m_rx_retry.m_keeper)
        m_rx_retry.m_keeper->RemoveTimer(&m_rx_retry);
}

void StreamClient::RxRetryTimer::OnExpiry(const timeval&)
{
    // READ comes back only if UpdateInterest finds no other reason to pause. If the pool is still
    // empty, the next read starts the timer again.
    m_client->m_rx_starved = false;
    m_client->UpdateInterest();
}

}  // namespace Corvane
