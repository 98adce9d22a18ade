// StreamClient: one stream connection (TCP or a UNIX stream socket) on the event loop,
// either opened by the client itself (init) or accepted by a StreamServer. It never
// blocks: received bytes are read into pooled MssgBufs and queued for the owner; bytes to
// send are copied into MssgBufs, queued, and written whenever the socket takes more.
//
// Buffers use their data area from m_offset to 1756: received ones are taken with
// headroom 128 (at most 1628 bytes per read), send buffers with headroom 0. On both queues
// the oldest buffer is taken first; both queues own their buffers.
//
// What the client promises:
// - A send is queued whole or not at all (write_socket gives the length or -1): a
//   length-prefixed stream never loses a piece of a frame. It is refused when it would
//   take the send queue past m_queue_limit buffers or when the pool cannot give every
//   buffer it needs.
// - A write error other than "try again" (EPIPE, ECONNRESET...) closes the connection;
//   EINTR is retried. Queued bytes are never dropped from a live stream.
// - When the pool has no buffer for a read, reading stops and is retried on a timer; the
//   data waits in the socket meanwhile.
// - At most m_rx_limit buffers wait on the receive queue: a peer faster than its owner
//   (or an owner that stops taking) is held back by the socket's own flow control, not
//   by the pool. Reading resumes as soon as the owner takes a buffer.
// - The connected callback runs only for a connection whose connect succeeded; a connect
//   that fails closes the client and runs the closed callback.
// - Closing is deferred: shutdown only marks the client, and its next readiness event
//   closes it from inside the event loop. close runs the closed callback as its last
//   step; an accepted client then deletes itself (after leaving its server's list), so
//   neither the client nor its owner may touch it afterwards. The owner of an outgoing
//   client may delete it from inside its closed callback.
//
// Only the event-loop thread uses a client.
#pragma once

#include <cstdint>

#include "messages/MssgBuf.h"
#include "runtime/Callback.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/MemberSet.h"
#include "runtime/SocketAddr.h"
#include "runtime/TimeKeeper.h"

class Message;

namespace Corvane {

class StreamServer;

typedef CallbackBuffer1<const char*> StreamStatusCallback;

class StreamClient : public FileDescriptorHandler {
public:
    static constexpr int kDefaultQueueLimit = 20000;
    static constexpr uint32_t kRxHeadroom = 128;
    static constexpr uint32_t kBufferEnd = MssgBuf::kDataSize;  // data ends at 1756
    // How long reading pauses when the pool has no buffer.
    static constexpr long kRxRetryMs = 100;
    // Received buffers that may wait for the owner (about 100 KiB).
    static constexpr int kDefaultRxLimit = 64;

    // Outgoing: fd is normally -1 and server null; a null loop means the process-wide one.
    explicit StreamClient(const string& name, int fd = -1, StreamServer* server = nullptr,
                          EventLoop* loop = nullptr);
    // Accepted: the descriptor from accept and the server that accepted it.
    StreamClient(int fd, StreamServer* server, EventLoop* loop, const string& name);
    // Releases both queues, takes the client off its server's list, leaves the loop and
    // closes the descriptor.
    ~StreamClient() override;

    // Event-loop readiness.
    void read() override;
    void write() override;

    // A hook for derived classes that send whole messages; true and nothing here.
    virtual bool send_object(::Message* message, bool delete_after);
    // The oldest received buffer, now the caller's (who releases it), or null.
    virtual MssgBuf* pop_rx();
    // Copies at most size bytes of the oldest received buffer (one buffer per call) and
    // releases it once empty. 0 while closing; -1 without a descriptor or data.
    virtual int read_data(void* destination, int size);
    // Queues length bytes: the length, or -1 (nothing queued) as described above.
    virtual int write_socket(const void* data, int length);
    // Whether the send queue can take length more bytes within m_queue_limit.
    virtual bool safe_to_write(int length);
    // Marks the client closing; with a descriptor, asks for READ and WRITE so that the
    // next pass of the loop closes it.
    virtual void shutdown();
    // Connect to the remote text (SocketAddr form), bound first to the local text when it
    // is not empty, and join the loop.
    virtual bool init(const char* remote, const char* local);
    // Closes at once (see the header comment).
    virtual void close();
    // Runs the connected callback; derived sessions start here.
    virtual void OnConnected();

    // init registering with the loop's high-priority map (nothing uses it).
    bool initHighPriority(const char* remote, const char* local);
    // Opens the socket and starts the connect (no registration).
    bool Connect(const char* remote, const char* local);
    // Recomputes the interest: while connecting WRITE only; otherwise READ unless reading
    // is suspended (m_read_shutdown, or no buffer) and the client is not closing, and
    // WRITE while the send queue holds data or the client is closing.
    void UpdateInterest();
    // Leaves the loop, closes the descriptor and releases both queues.
    void CloseSocket();

    const MssgQueue& TxQueue() const { return m_tx_queue; }
    const MssgQueue& RxQueue() const { return m_rx_queue; }
    bool IsClosing() const { return m_closing; }
    bool IsConnecting() const { return m_connecting; }
    bool IsReadSuspended() const { return m_rx_starved || m_rx_full; }

    CallbackRef<CallbackBuffer> m_data_callback;          // after each read that queued data
    CallbackRef<CallbackBuffer> m_closed_callback;        // when the connection is closed
    CallbackRef<CallbackBuffer> m_connected_callback;     // by OnConnected
    CallbackRef<CallbackBuffer> m_tx_empty_callback;      // when the send queue is (left) empty
    CallbackRef<StreamStatusCallback> m_status_callback;  // held for derived sessions
    int m_queue_limit;
    int m_rx_limit;
    SocketAddr m_local_addr;
    SocketAddr m_remote_addr;
    bool m_blocking_connect;
    MemberSet m_trace;
    StreamServer* m_server;

protected:
    // Where the client's buffers come from: the pool.
    virtual MssgBuf* allocate_buffer(const char* owner, uint32_t headroom);
    // Reads the connect's outcome: true when connected (OnConnected has run); otherwise
    // the client is closed (and may be gone).
    bool finish_connect();
    bool register_with(bool high_priority, const char* remote, const char* local);

    // A receive queue at its limit stops reading until the owner takes a buffer.
    void SuspendReadIfFull();

    MssgQueue m_tx_queue;
    MssgQueue m_rx_queue;
    bool m_closing;
    bool m_read_shutdown;
    bool m_connecting;

private:
    // Re-enables reading after a read found the pool empty.
    class RxRetryTimer : public BaseTimer {
    public:
        RxRetryTimer(StreamClient* client, TimeKeeper* keeper)
            : BaseTimer("StreamClient rx retry", keeper), m_client(client)
        {}
        void OnExpiry(const timeval& now) override;

    private:
        StreamClient* m_client;
    };

    void StopRxRetry();
    // After the owner took a buffer: reading goes on once the queue is below its limit.
    void ResumeIfRoom();
    // Readiness of a closing client closes it, and of a connecting one ends the connect:
    // true when it did either (the client may be gone), false when the readiness is I/O.
    bool SettleReadiness();

    bool m_rx_starved;
    bool m_rx_full;
    RxRetryTimer m_rx_retry;
};

}  // namespace Corvane
