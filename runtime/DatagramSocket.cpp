#include "runtime/DatagramSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <net/if.h>
#include <sys/un.h>
#include <unistd.h>

#include "runtime/EventLoop.h"
#include "runtime/Mem.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const char* TextOrEmpty(const char* text)
{
    return text ? text : "";
}

void UnlinkUnixPath(const SocketAddr& address)
{
    if (address.GetFamily() != AF_UNIX)
        return;
    const sockaddr_un* un = reinterpret_cast<const sockaddr_un*>(address.GetSockAddr());
    char path[sizeof un->sun_path + 1];
    memcpy(path, un->sun_path, sizeof un->sun_path);
    path[sizeof un->sun_path] = '\0';
    if (path[0])
        unlink(path);
}

}  // namespace

// ---- TxRx_buf ----

TxRx_buf::TxRx_buf() : addr(AF_INET), m_use_sendto(false), buf(nullptr), max_size(0), len(0) {}

TxRx_buf::~TxRx_buf()
{
    MemFree(buf);
}

void TxRx_buf::SetDataLength(int n)
{
    if (n > max_size) {
        Print("%s attempt to set size to (%i), > max size %i",
              "void Corvane::TxRx_buf::SetDataLength(int)", n, max_size);
        len = max_size;
    } else {
        len = n;
    }
}

bool TxRx_buf::Reserve(int n)
{
    if (max_size >= n)
        return true;
    uint8_t* area = static_cast<uint8_t*>(MemMalloc(static_cast<size_t>(n)));
    if (!area)
        return false;
    MemFree(buf);
    buf = area;
    max_size = n;
    return true;
}

// ---- datagram_socket ----

datagram_socket::datagram_socket(const string& name, EventLoop* loop)
    : FileDescriptorHandler(name, READ, loop), m_tx_buf(nullptr), m_retry_timer(name.Text()),
      m_queue_limit(kDefaultQueueLimit), m_connected(false)
{
    m_rx_buf.Reserve(kMaxDatagram);
    m_retry_timer.m_callback = MakeCallback(this, &datagram_socket::OnTimeout);
}

datagram_socket::~datagram_socket()
{
    FreeTransmitBuffers();
    UnlinkUnixPath(m_listen_addr);
    m_rx_callback.Reset();
    m_refused_callback.Reset();
    m_retry_timer.m_callback.Reset();
}

void datagram_socket::FreeTransmitBuffers()
{
    delete m_tx_buf;
    m_tx_buf = nullptr;
    while (Dlist<TxRx_buf*>::Node* node = m_tx_queue.First()) {
        delete node->Value();
        m_tx_queue.Remove(node);
    }
}

bool datagram_socket::init(const char* connect, const char* listen, const char* interface)
{
    return initSocket(connect, listen, interface) && Register(false);
}

bool datagram_socket::initHighPriority(const char* connect, const char* listen,
                                       const char* interface)
{
    return initSocket(connect, listen, interface) && Register(true);
}

bool datagram_socket::Register(bool high_priority)
{
    if (!m_event_loop) {
        Print("datagram_socket(%s)::init - m_event_loop is NULL\n", m_name.Text());
        return false;
    }
    if (high_priority) {
        if (!m_event_loop->AddHandlerHighPriority(this)) {
            Print("datagram_socket(%s)::init - m_event_loop->AddHandlerHighPriority fail\n",
                  m_name.Text());
            return false;
        }
    } else if (!m_event_loop->AddHandler(this)) {
        Print("datagram_socket(%s)::init - m_event_loop->AddHandler fail\n", m_name.Text());
        return false;
    }
    return true;
}

bool datagram_socket::initSocket(const char* connect, const char* listen, const char* interface)
{
    const char* name = m_name.Text();
    connect = TextOrEmpty(connect);
    listen = TextOrEmpty(listen);
    string ifname(TextOrEmpty(interface));
    close();

    int family = AF_INET;
    m_listen_addr.Clear();
    if (*listen) {
        if (!m_listen_addr.Parse(listen)) {
            Print("datagram_socket(%s)::init - Failed to parse listen address: %s\n", name, listen);
            return false;
        }
        family = m_listen_addr.GetFamily();
        UnlinkUnixPath(m_listen_addr);
    }
    m_connect_addr.Clear();
    if (*connect) {
        if (!m_connect_addr.Parse(connect)) {
            Print("datagram_socket(%s)::init - Failed to parse connect address: %s\n", name,
                  connect);
            return false;
        }
        if (*listen && m_connect_addr.GetFamily() != family) {
            Print("datagram_socket(%s)::init - Can't connect and listen on different socket "
                  "types: %s %s\n",
                  name, connect, listen);
            return false;
        }
        family = m_connect_addr.GetFamily();
    }
    if (family == 0) {
        Print("datagram_socket(%s)::init - Unknown socket type\n", name);
        return false;
    }

    m_fd = socket(family, SOCK_DGRAM, 0);
    if (m_fd < 0) {
        m_fd = -1;
        Print("datagram_socket(%s)::init - Get socket (type %d) fail\n", name, family);
        return false;
    }
    int flags = fcntl(m_fd, F_GETFL);
    if (flags < 0) {
        Print("datagram_socket(%s)::init - Get socket flags fail\n", name);
        return false;
    }
    if (fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        Print("datagram_socket(%s)::init - Fail to set socket non-blocking\n", name);
        return false;
    }
    int on = 1;
    if (setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        Print("datagram_socket(%s)::init - Set Socket REUSEADDR fail\n", name);
        return false;
    }

    if (*listen) {
        if (bind(m_fd, m_listen_addr.GetSockAddr(), m_listen_addr.GetLength()) != 0) {
            int err = errno;
            Print("datagram_socket(%s)::init - Fail to bind socket, ip address=%s errno: %d "
                  "(%s) \n",
                  name, m_listen_addr.ToString().Text(), err, strerror(err));
            return false;
        }
        if (m_listen_addr.IsMulticast() && !m_listen_addr.JoinMulticastGroup(m_fd, ifname)) {
            Print("datagram_socket(%s)::init - Fail to join multicast group %s on interface "
                  "'%s': %s\n",
                  name, listen, ifname.Text(), strerror(errno));
            return false;
        }
        SetFlags(m_flags | READ);
    }

    if (*connect) {
        m_connected =
            ::connect(m_fd, m_connect_addr.GetSockAddr(), m_connect_addr.GetLength()) == 0;
        if (m_connect_addr.IsMulticast() &&
            !m_connect_addr.SetMulticastTransmitInterface(m_fd, ifname)) {
            Print("datagram_socket(%s)::init - Fail to set multicast transmit interface to "
                  "'%s': %s\n",
                  name, ifname.Text(), strerror(errno));
            return false;
        }
    }
    return true;
}

void datagram_socket::close()
{
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    m_retry_timer.Deactivate();
    if (m_fd != -1) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_queue_limit = kDefaultQueueLimit;
    m_rx_buf.len = 0;
    m_connected = false;
    FreeTransmitBuffers();
    SetFlags(m_flags & ~WRITE);
}

bool datagram_socket::EnsureConnected()
{
    if (!m_connected && m_fd >= 0 && !m_connect_addr.IsEmpty())
        m_connected =
            ::connect(m_fd, m_connect_addr.GetSockAddr(), m_connect_addr.GetLength()) == 0;
    return m_connected;
}

void datagram_socket::read()
{
    if (!m_rx_buf.buf)
        return;
    sockaddr_storage sender;
    memset(&sender, 0, sizeof sender);
    socklen_t sender_length = sizeof sender;
    ssize_t n = recvfrom(m_fd, m_rx_buf.buf, static_cast<size_t>(m_rx_buf.max_size), 0,
                         reinterpret_cast<sockaddr*>(&sender), &sender_length);
    if (n <= 0)
        return;
    TracePrintf(&m_trace, 5, "datagram_socket(%s)::read - (%d) bytes\n", m_name.Text(),
                static_cast<int>(n));
    m_rx_buf.SetDataLength(static_cast<int>(n));
    // The sender is kept in its own family's size (an unnamed UNIX sender has none).
    m_rx_buf.addr.Set(reinterpret_cast<const sockaddr*>(&sender));
    m_rx_callback.Invoke(&m_rx_buf);
}

int datagram_socket::get_data(void* destination, int size)
{
    int n = m_rx_buf.len < size ? m_rx_buf.len : size;
    if (n < 0)
        n = 0;
    if (n > 0)
        memcpy(destination, m_rx_buf.buf, static_cast<size_t>(n));
    m_rx_buf.len = 0;
    return n;
}

int datagram_socket::write_socket(const void* data, int length)
{
    if (!EnsureConnected())
        return 0;
    return Queue(data, length, nullptr, false);
}

int datagram_socket::Queue(const void* data, int length, const sockaddr* destination,
                           bool sendto_texts)
{
    if (length <= 0)
        return 0;
    const char* name = m_name.Text();
    if (!m_tx_buf) {
        m_tx_buf = new (std::nothrow) TxRx_buf;
        if (!m_tx_buf)
            return 0;
    }

    TxRx_buf* chosen;
    Dlist<TxRx_buf*>::Node* appended = nullptr;
    if (m_tx_buf->len == 0) {
        chosen = m_tx_buf;
        if (sendto_texts)
            TracePrintf(&m_trace, 5,
                        "datagram_sendto_socket::write_socket - take current buf, (%d bytes)\n",
                        length);
        else
            TracePrintf(&m_trace, 5,
                        "datagram_socket(%s)::write_socket - take current buf, (%d bytes)\n", name,
                        length);
    } else if (m_queue_limit != -1 && m_tx_queue.Count() >= m_queue_limit) {
        if (sendto_texts)
            TracePrintf(&m_trace, 5,
                        "datagram_sendto_socket::write_socket - dropped because queue is full\n");
        else
            TracePrintf(&m_trace, 5,
                        "datagram_socket(%s)::write_socket - dropped because queue is full\n",
                        name);
        return 0;
    } else {
        chosen = new (std::nothrow) TxRx_buf;
        appended = chosen ? m_tx_queue.AddTail(chosen) : nullptr;
        if (!appended) {
            delete chosen;
            return 0;
        }
        if (sendto_texts)
            TracePrintf(&m_trace, 5,
                        "datagram_sendto_socket::write_socket - append (%d bytes), queue depth "
                        "= %d\n",
                        length, tx_pending());
        else
            TracePrintf(&m_trace, 5,
                        "datagram_socket(%s)::write_socket - append (%d bytes), queue depth = "
                        "%d\n",
                        name, length, tx_pending());
    }

    int stored = length < kMaxDatagram ? length : kMaxDatagram;
    if (!chosen->Reserve(stored)) {
        if (appended) {
            m_tx_queue.Remove(appended);
            delete chosen;
        }
        return 0;
    }
    chosen->len = stored;
    if (data)
        memcpy(chosen->buf, data, static_cast<size_t>(stored));
    chosen->m_use_sendto = destination != nullptr;
    if (destination)
        chosen->addr.Set(destination);

    if (m_retry_timer.IsActive()) {
        if (sendto_texts)
            TracePrintf(&m_trace, 5,
                        "datagram_sendto_socket::write_socket - Timer is active, deactive it\n");
        else
            TracePrintf(&m_trace, 5,
                        "datagram_socket(%s)::write_socket - Timer is active, deactive it\n", name);
        m_retry_timer.Deactivate();
    }
    SetFlags(m_flags | WRITE);
    return stored;
}

int datagram_socket::write_socket_force(const void* data, int length)
{
    if (!EnsureConnected()) {
        TracePrintf(&m_trace, 5, "datagram_socket(%s)::write_socket_force - reconnect fail\n",
                    m_name.Text());
        return 0;
    }
    int sent = static_cast<int>(::write(m_fd, data, static_cast<size_t>(length > 0 ? length : 0)));
    TracePrintf(&m_trace, 5, "datagram_socket(%s)::write_socket_force - Request(%d) Send(%d)\n",
                m_name.Text(), length, sent);
    return sent;
}

void datagram_socket::WaitForRoom(bool sendto_texts)
{
    if (sendto_texts)
        TracePrintf(&m_trace, 5, "datagram_sendto_socket::write (%d byte) - EAGAIN\n",
                    m_tx_buf->len);
    else
        TracePrintf(&m_trace, 5, "datagram_socket(%s)::write (%d byte) - EAGAIN\n", m_name.Text(),
                    m_tx_buf->len);
    SetFlags(m_flags & ~WRITE);
    m_retry_timer.Start(kRetryMs);
}

void datagram_socket::NextDatagram(bool sendto_texts)
{
    if (Dlist<TxRx_buf*>::Node* node = m_tx_queue.First()) {
        TxRx_buf* next = node->Value();
        m_tx_queue.Remove(node);
        delete m_tx_buf;
        m_tx_buf = next;
        if (sendto_texts)
            TracePrintf(&m_trace, 5,
                        "datagram_sendto_socket::write - move next buf (%d bytes) to current, "
                        "queue depth = %d\n",
                        m_tx_buf->len, tx_pending());
        else
            TracePrintf(&m_trace, 5,
                        "datagram_socket(%s)::write - move next buf (%d bytes) to current, queue "
                        "depth = %d\n",
                        m_name.Text(), m_tx_buf->len, tx_pending());
        return;
    }
    m_tx_buf->len = 0;
    SetFlags(m_flags & ~WRITE);
    if (sendto_texts)
        TracePrintf(&m_trace, 5, "datagram_sendto_socket::write - empty\n");
    else
        TracePrintf(&m_trace, 5, "datagram_socket(%s)::write - empty\n", m_name.Text());
}

void datagram_socket::write()
{
    if (!m_tx_buf || m_tx_buf->len == 0) {
        SetFlags(m_flags & ~WRITE);
        return;
    }
    const char* name = m_name.Text();
    if (!EnsureConnected()) {
        TracePrintfAll(&m_trace,
                       "datagram_socket(%s)::write - reconnect fail when trying to send %d bytes\n",
                       name, m_tx_buf->len);
        NextDatagram(false);
        return;
    }
    ssize_t sent = ::write(m_fd, m_tx_buf->buf, static_cast<size_t>(m_tx_buf->len));
    if (sent < 0) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            WaitForRoom(false);
            return;
        }
        if (err == ECONNREFUSED || err == ENOTCONN) {
            TracePrintfAll(&m_trace, "datagram_socket(%s)::write - ENOTCONN\n", name);
            m_refused_callback.Invoke(this);
            m_connected = false;
        } else {
            TracePrintfAll(&m_trace, "datagram_socket(%p, \"%s\")::write - errno = %d\n",
                           static_cast<void*>(this), name, err);
            TracePrintfAll(&m_trace, "err=\"%s\" m_fd=%d \n", strerror(err), m_fd);
            TracePrintfAll(&m_trace, "m_tx_buf->buf=%p, m_tx_buf->len=%d\n",
                           static_cast<void*>(m_tx_buf->buf), m_tx_buf->len);
            if (m_connected)
                TracePrintfAll(&m_trace, "connected to:%s\n", m_connect_addr.ToString().Text());
        }
    } else if (sent > 0) {
        TracePrintf(&m_trace, 7, "datagram_socket(%s)::write - Send %d bytes\n", name,
                    static_cast<int>(sent));
    }
    NextDatagram(false);
}

void datagram_socket::SetTimerManager(Timer::Manager* manager)
{
    m_retry_timer.SetManager(manager);
}

int datagram_socket::tx_pending() const
{
    if (!m_tx_buf || m_tx_buf->len == 0)
        return 0;
    return m_tx_queue.Count() + 1;
}

void datagram_socket::OnTimeout(unsigned int /*now*/, void* /*user_data*/)
{
    TracePrintf(&m_trace, 5, "datagram_socket(%s)::OnTimeout\n", m_name.Text());
    SetFlags(m_flags | WRITE);
}

bool datagram_socket::BindToInterface(string* error)
{
    if (m_fd < 0) {
        if (error)
            *error = string("Invalid socket handler");
        return false;
    }
    string interface = m_listen_addr.InterfaceName();
    if (interface.Length() == 0) {
        if (error)
            *error = string("Listen address is empty");
        return false;
    }
    char device[IFNAMSIZ];
    memset(device, 0, sizeof device);
    strncpy(device, interface.Text(), sizeof device - 1);
    if (setsockopt(m_fd, SOL_SOCKET, SO_BINDTODEVICE, device, sizeof device) != 0) {
        int err = errno;
        if (error)
            *error = string::Format("Fail to bind: %s(%d)", strerror(err), err);
        return false;
    }
    return true;
}

// ---- datagram_sendto_socket ----

datagram_sendto_socket::datagram_sendto_socket(const string& name, EventLoop* loop)
    : datagram_socket(name, loop)
{}

int datagram_sendto_socket::write_socket(const void* data, int length, const sockaddr* destination)
{
    sa_family_t family = 0;
    if (destination)
        memcpy(&family, &destination->sa_family, sizeof family);
    if (SocketAddr::FamilySize(family) == 0)
        return 0;
    return Queue(data, length, destination, true);
}

void datagram_sendto_socket::write()
{
    if (!m_tx_buf || m_tx_buf->len == 0) {
        SetFlags(m_flags & ~WRITE);
        return;
    }
    const bool addressed = m_tx_buf->m_use_sendto;
    if (!addressed && !EnsureConnected()) {
        Print("datagram_sendto_socket::write - reconnect fail when trying to send %d bytes\n",
              m_tx_buf->len);
        NextDatagram(true);
        return;
    }
    ssize_t sent;
    if (addressed)
        sent = sendto(m_fd, m_tx_buf->buf, static_cast<size_t>(m_tx_buf->len), 0,
                      m_tx_buf->addr.GetSockAddr(), m_tx_buf->addr.GetLength());
    else
        sent = ::write(m_fd, m_tx_buf->buf, static_cast<size_t>(m_tx_buf->len));
    if (sent < 0) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            WaitForRoom(true);
            return;
        }
        if (err == ECONNREFUSED || err == ENOTCONN) {
            Print("datagram_sendto_socket::write - ENOTCONN\n");
            m_refused_callback.Invoke(this);
            m_connected = false;
        } else {
            Print("datagram_sendto_socket(%p, \"%s\")::write - errno = %d\n",
                  static_cast<void*>(this), m_name.Text(), err);
            Print("err=\"%s\" m_fd=%d m_tx_buf->m_use_sendto=%s\n", strerror(err), m_fd,
                  addressed ? "true" : "false");
            Print("m_tx_buf->buf=%p, m_tx_buf->len=%d\n", static_cast<void*>(m_tx_buf->buf),
                  m_tx_buf->len);
            if (m_connected)
                Print("connected to:%s\n", m_connect_addr.ToString().Text());
            if (addressed)
                Print("Send to %s", m_tx_buf->addr.ToString().Text());
        }
    } else if (sent > 0) {
        TracePrintf(&m_trace, 7, "datagram_sendto_socket::write - Send %d bytes\n",
                    static_cast<int>(sent));
    }
    NextDatagram(true);
}

// ---- UnixSocket ----

UnixSocket::UnixSocket(const string& name, EventLoop* loop) : datagram_socket(name, loop) {}

bool UnixSocket::init(const char* connect_path, const char* listen_path)
{
    string connect = connect_path ? string::Join("UNIX;", connect_path) : string();
    string listen = listen_path ? string::Join("UNIX;", listen_path) : string();
    if (listen_path && *listen_path)
        unlink(listen_path);
    return datagram_socket::init(connect.Text(), listen.Text(), "");
}

}  // namespace Corvane
