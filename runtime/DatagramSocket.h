// Datagram sockets of the event loop: UDP or UNIX-datagram endpoints configured from
// address texts (runtime/SocketAddr.h).
//
// - Receiving: each readable event reads one datagram into the socket's receive buffer
//   (131072 bytes, allocated once) and calls m_rx_callback with it; the callback takes what
//   it needs before returning, since the next read overwrites the buffer.
// - Sending: write_socket copies a datagram into the current transmit buffer or, behind it,
//   onto a queue of at most m_queue_limit (2000) waiting datagrams; beyond that the new one
//   is dropped (result 0). Nothing is sent there: the loop's write readiness sends one
//   datagram per call. A full socket (EAGAIN) keeps the datagram and asks again after 20 ms
//   from the retry timer, or at once when the next datagram is queued. Any other send error
//   drops that datagram and goes on with the next. A datagram longer than 131072 bytes is
//   cut to that size; the write_socket result is the number of bytes queued.
//
// The retry timer runs in the Timer::Manager given with SetTimerManager, which the owner
// must set before the first send; without one a datagram held back by EAGAIN waits for the
// next write_socket. Operations are named in lower case like the other socket classes.
// Objects belong to the event-loop thread. None blocks, and none closes itself from inside
// a callback.
#pragma once

#include <cstdint>
#include <sys/socket.h>

#include "runtime/Callback.h"
#include "runtime/Dlist.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/MemberSet.h"
#include "runtime/SocketAddr.h"
#include "runtime/Timer.h"

namespace Corvane {

class EventLoop;

// One datagram and its peer: the sender of a received datagram, or the destination of one
// queued for sendto.
class TxRx_buf {
public:
    TxRx_buf();   // an INET address, no data
    ~TxRx_buf();  // frees the data
    TxRx_buf(const TxRx_buf&) = delete;
    TxRx_buf& operator=(const TxRx_buf&) = delete;

    // len = n, or max_size with a log line when n exceeds it.
    void SetDataLength(int n);
    // Makes the area at least n bytes (keeping nothing of its contents); false when memory
    // runs out, the old area kept.
    bool Reserve(int n);

    SocketAddr addr;
    bool m_use_sendto;  // send to addr with sendto, not on the connected socket
    uint8_t* buf;       // MemMalloc'ed; null until first needed
    int max_size;       // capacity of buf
    int len;            // valid bytes
};

class datagram_socket : public FileDescriptorHandler {
public:
    // The receive area and the transmit buffers are limited to this many bytes.
    static const int kMaxDatagram = 131072;
    static const int kDefaultQueueLimit = 2000;
    static const uint32_t kRetryMs = 20;

    // Descriptor -1, READ interest, the process-wide loop unless another is given.
    explicit datagram_socket(const string& name, EventLoop* loop = nullptr);
    // Frees every transmit buffer, removes the file of a UNIX listen address, then leaves
    // the loop and closes the descriptor.
    ~datagram_socket() override;

    // One recvfrom; a datagram is handed to m_rx_callback. Errors are ignored.
    void read() override;
    // Sends the current datagram, at most one per call.
    void write() override;

    // initSocket, then registration with the event loop. Texts may be null or empty: no
    // listen text leaves the socket unbound, no connect text unconnected; the interface
    // name chooses the multicast interface (empty: every interface for a join, the default
    // one for sending). Failures are logged with Print and give false.
    virtual bool init(const char* connect, const char* listen, const char* interface);
    // The same, registered as a high-priority handler.
    bool initHighPriority(const char* connect, const char* listen, const char* interface);
    // Creates, binds and connects the socket without registering it.
    bool initSocket(const char* connect, const char* listen, const char* interface);
    // Leaves the loop, stops the retry timer, closes the descriptor and drops every queued
    // datagram; the queue limit is 2000 again. The socket may be initialised again.
    void close();

    // Copies up to size bytes of the last received datagram and empties the receive buffer.
    virtual int get_data(void* destination, int size);
    // Queues a datagram on the connected socket (connecting first when needed): the number
    // of bytes queued, 0 when nothing was (not connected, length 0, queue full, no memory).
    // A null data pointer reserves the room without copying.
    virtual int write_socket(const void* data, int length);
    // Writes at once on the connected socket, bypassing the queue: write (2)'s result, or 0
    // when the socket cannot connect.
    virtual int write_socket_force(const void* data, int length);
    virtual void SetTimerManager(Timer::Manager* manager);

    // Datagrams not yet sent: the queue and the current one.
    int tx_pending() const;
    // The retry timer's expiry: asks for write readiness again.
    void OnTimeout(unsigned int now, void* user_data);
    // SO_BINDTODEVICE to the interface that owns the listen address; false with a reason.
    bool BindToInterface(string* error);

    CallbackRef<CallbackBuffer1<TxRx_buf*>> m_rx_callback;
    // Called when a send fails with ECONNREFUSED or ENOTCONN.
    CallbackRef<CallbackBuffer1<datagram_socket*>> m_refused_callback;
    MemberSet m_trace;
    TxRx_buf m_rx_buf;
    TxRx_buf* m_tx_buf;  // the datagram being sent; len 0 when none
    Timer::CallbackTimer m_retry_timer;
    Dlist<TxRx_buf*> m_tx_queue;  // waiting behind m_tx_buf, oldest first; owned
    int m_queue_limit;            // -1: no limit
    SocketAddr m_connect_addr;
    SocketAddr m_listen_addr;
    bool m_connected;

protected:
    // Connects to m_connect_addr when not connected; the resulting m_connected.
    bool EnsureConnected();
    // The queueing steps of both write_socket forms (a destination for sendto). The two
    // classes trace the same steps in texts of their own: sendto_texts chooses.
    int Queue(const void* data, int length, const sockaddr* destination, bool sendto_texts);
    // After a send or a drop: the oldest queued datagram becomes current, or the socket
    // becomes idle.
    void NextDatagram(bool sendto_texts);
    // EAGAIN: the datagram stays; WRITE off until the retry timer puts it back.
    void WaitForRoom(bool sendto_texts);

private:
    bool Register(bool high_priority);
    void FreeTransmitBuffers();
};

// A datagram socket whose queued datagrams each carry their own destination.
class datagram_sendto_socket : public datagram_socket {
public:
    explicit datagram_sendto_socket(const string& name, EventLoop* loop = nullptr);

    // A datagram with a destination (sent with sendto; no connect needed) or, through the
    // base form, one for the connected peer.
    void write() override;
    using datagram_socket::write_socket;
    // Queues a datagram for destination: the number of bytes queued (131072 for a longer
    // one), or 0 when nothing was (length 0, queue full, no memory, a destination of no
    // known family).
    int write_socket(const void* data, int length, const sockaddr* destination);
};

// A UNIX datagram socket configured from file-system paths.
class UnixSocket : public datagram_socket {
public:
    explicit UnixSocket(const string& name, EventLoop* loop = nullptr);

    using datagram_socket::init;
    // "UNIX;<path>" texts of the non-null paths; the file at the listen path is removed
    // first so that the bind can succeed.
    virtual bool init(const char* connect_path, const char* listen_path);
};

}  // namespace Corvane
