/*
 * Checks a stream client against real sockets: connecting, sending, receiving, closing and running
 * short of buffers. TestClient binds the client's callbacks to counters and can ration its
 * buffers, while the fixture supplies the loop, the log capture and the far side's sockets. A test
 * gets a connected client from Connect, which runs an outgoing TCP connect, or from Pair, which
 * registers one end of a socket pair. write_socket only queues and the sockets move when m_loop
 * runs, so expectations about delivery follow a RunUntil.
 */
#include "runtime/stream/StreamClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "runtime/stream/test/StreamTestLoop.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;
using namespace Corvane::streamtest;

namespace {

// A client whose pool can be made to run dry, counting what it asks for.
class TestClient : public StreamClient {
public:
    // With the default fd of -1 the client has no socket until init gives it one; Pair passes an
    // open descriptor and does not call init.
    TestClient(EventLoop* loop, int fd = -1)
        : StreamClient(string("test client"), fd, nullptr, loop)
    {
        m_data_callback = MakeCallback(&data, &Counter::Hit);
        m_closed_callback = MakeCallback(&closed, &Counter::Hit);
        m_connected_callback = MakeCallback(&connected, &Counter::Hit);
        m_tx_empty_callback = MakeCallback(&tx_empty, &Counter::Hit);
    }

    // Empties the receive queue, oldest buffer first, releasing each popped buffer since it is now
    // the caller's. With nothing queued the result is an empty string.
    std::string Received()
    {
        std::string text;
        while (MssgBuf* buf = pop_rx()) {
            text.append(reinterpret_cast<const char*>(buf->Data()), buf->m_length);
            MssgBuf::Release(buf, "test");
        }
        return text;
    }
    std::vector<uint32_t> TxLengths() const
    {
        std::vector<uint32_t> lengths;
        for (MssgBuf* b = m_tx_queue.Oldest(); b; b = m_tx_queue.Newer(b))
            lengths.push_back(b->m_length);
        return lengths;
    }
    // Sets the suspension flag directly, with no empty pool or full queue behind it, then has
    // UpdateInterest bring m_flags into line.
    void SuspendReading(bool on)
    {
        m_read_shutdown = on;
        UpdateInterest();
    }

    Counter data, closed, connected, tx_empty;
    int buffers_left = -1;  // -1: the pool as it is; else how many more it gives
    int rx_attempts = 0;

protected:
    // The ration is shared by sends and receives. With buffers_left at 2, two requests are let
    // through and the third gives null, as do later ones until a test sets the field again; -1 is
    // never counted down. Receive attempts are counted before the refusal, so those that get no
    // buffer are included.
    MssgBuf* allocate_buffer(const char* owner, uint32_t headroom) override
    {
        if (strcmp(owner, "StreamClient_rx") == 0)
            ++rx_attempts;
        if (buffers_left == 0)
            return nullptr;
        if (buffers_left > 0)
            --buffers_left;
        return StreamClient::allocate_buffer(owner, headroom);
    }
};

// Owns the raw sockets of the far side. Clients belong to the test bodies, so they are destroyed
// before TearDown closes those sockets and before m_loop goes.
class StreamClientTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int fd : m_fds)
            close(fd);
    }
    int Keep(int fd)
    {
        m_fds.push_back(fd);
        return fd;
    }
    // Takes the descriptor off the list before closing it; left there, TearDown would close the
    // number again, by when it may belong to another socket.
    void CloseNow(int fd)
    {
        m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), fd), m_fds.end());
        close(fd);
    }
    // A connected outgoing client and the accepted peer socket.
    int Connect(TestClient& client)
    {
        uint16_t port;
        int listener = Keep(LoopbackListener(&port));
        std::string remote = "INET;127.0.0.1;" + std::to_string(port);
        EXPECT_TRUE(client.init(remote.c_str(), ""));
        EXPECT_TRUE(client.IsConnecting());
        // The kernel completes the handshake through the listener's backlog, so the client can
        // report connected before anyone accepts, and the blocking accept below finds the
        // connection waiting.
        EXPECT_TRUE(m_loop.RunUntil([&] { return client.connected.count > 0; }));
        return Keep(accept(listener, nullptr, nullptr));
    }
    // A client on one end of a UNIX stream pair, registered with the loop; the other end
    // is returned.
    int Pair(TestClient*& client)
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
        client = new TestClient(&m_loop, sv[0]);
        EXPECT_TRUE(m_loop.AddHandler(client));
        return Keep(sv[1]);
    }

    TestLoop m_loop;
    std::vector<int> m_fds;
    LogCapture m_log;  // last: it captures from after the members are made to before they go
};

TEST_F(StreamClientTest, SendsIn1756ByteBuffersAndEveryByteArrives)
{
    TestClient client(&m_loop);
    int peer = Connect(client);
    EXPECT_EQ(client.connected.count, 1);
    EXPECT_FALSE(client.IsConnecting());
    EXPECT_EQ(client.m_flags, FileDescriptorHandler::READ);

    // 5000 bytes split as 1756 + 1756 + 1488, leaving 268 free in the newest buffer. The next 100
    // bytes fit there and make it 1588 instead of opening a fourth.
    std::string text = Pattern(5100);
    ASSERT_EQ(client.write_socket(text.data(), 5000), 5000);
    EXPECT_EQ(client.TxLengths(), (std::vector<uint32_t>{1756, 1756, 1488}));
    // A small send tops up the newest buffer.
    ASSERT_EQ(client.write_socket(text.data() + 5000, 100), 100);
    EXPECT_EQ(client.TxLengths(), (std::vector<uint32_t>{1756, 1756, 1588}));
    EXPECT_EQ(client.m_flags, FileDescriptorHandler::READ | FileDescriptorHandler::WRITE);

    std::string got;
    ASSERT_TRUE(m_loop.RunUntil([&] {
        got += Drain(peer);
        return got.size() >= text.size();
    }));
    EXPECT_EQ(got, text);
    EXPECT_TRUE(client.TxQueue().IsEmpty());
    EXPECT_GE(client.tx_empty.count, 1);
    // WRITE must go once the queue is empty; otherwise the writable socket would be ready on every
    // pass and the loop would spin.
    EXPECT_EQ(client.m_flags, FileDescriptorHandler::READ);
    EXPECT_EQ(client.closed.count, 0);
}

TEST_F(StreamClientTest, ReceivesIntoPooledBuffersOneReadEach)
{
    TestClient client(&m_loop);
    int peer = Connect(client);
    std::string text = Pattern(4000, 3);
    ASSERT_EQ(send(peer, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ASSERT_TRUE(m_loop.RunUntil([&] {
        uint32_t n = 0;
        for (MssgBuf* b = client.RxQueue().Oldest(); b; b = client.RxQueue().Newer(b))
            n += b->m_length;
        return n == text.size();
    }));
    // A buffer takes at most 1628 bytes here, 1756 less the offset of 128, so 4000 bytes need
    // three or more: two hold just 3256.
    ASSERT_GE(client.RxQueue().Count(), 3u);
    EXPECT_EQ(client.data.count, static_cast<int>(client.RxQueue().Count()));
    for (MssgBuf* b = client.RxQueue().Oldest(); b; b = client.RxQueue().Newer(b)) {
        EXPECT_EQ(b->m_offset, 128u);
        EXPECT_LE(b->m_length, 1628u);
    }

    // read_data takes from the oldest buffer only.
    const uint32_t first = client.RxQueue().Oldest()->m_length;
    std::vector<char> out(5000);
    EXPECT_EQ(client.read_data(out.data(), 10), 10);
    // Asks for 5000 but gets only what is left of the oldest buffer, so a caller must loop to
    // empty the queue. An empty queue gives -1, not 0, as the last line checks.
    EXPECT_EQ(client.read_data(out.data() + 10, 5000), static_cast<int>(first - 10));
    std::string got(out.data(), first);
    got += client.Received();
    EXPECT_EQ(got, text);
    EXPECT_EQ(client.read_data(out.data(), 10), -1);
}

TEST_F(StreamClientTest, PeerCloseClosesOnceOnTheNextPass)
{
    TestClient client(&m_loop);
    int peer = Connect(client);
    ASSERT_EQ(send(peer, "bye", 3, 0), 3);
    // Only the peer's write side shuts; its socket stays open for reading, so PeerClosed can later
    // see the client's own close as end of file.
    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(m_loop.RunUntil([&] { return client.closed.count > 0; }));
    EXPECT_EQ(client.m_fd, -1);
    EXPECT_EQ(client.data.count, 1);
    EXPECT_EQ(client.Received(), "");  // closing released what was queued
    m_loop.RunFor(3000);
    EXPECT_EQ(client.closed.count, 1);
    EXPECT_TRUE(PeerClosed(peer));
    EXPECT_EQ(m_loop.HandlerCount(), 0);
}

TEST_F(StreamClientTest, RefusedConnectClosesWithoutConnecting)
{
    // With and without data queued while the connect is pending: the connect's outcome
    // decides, whichever readiness comes first.
    for (bool queue_data : {false, true}) {
        SCOPED_TRACE(queue_data ? "data queued" : "nothing queued");
        uint16_t port;
        int bound = Keep(LoopbackListener(&port, false));
        (void)bound;
        TestClient client(&m_loop);
        std::string remote = "INET;127.0.0.1;" + std::to_string(port);
        ASSERT_TRUE(client.init(remote.c_str(), ""));
        EXPECT_EQ(client.m_flags, FileDescriptorHandler::WRITE | FileDescriptorHandler::EXCEP);
        if (queue_data) {
            // Queued data leaves the interest as it was: while connecting, WRITE already waits for
            // the connect's outcome.
            ASSERT_EQ(client.write_socket("hello", 5), 5);
            EXPECT_EQ(client.m_flags, FileDescriptorHandler::WRITE | FileDescriptorHandler::EXCEP);
        }
        ASSERT_TRUE(m_loop.RunUntil([&] { return client.closed.count > 0; }));
        m_loop.RunFor(1000);
        EXPECT_EQ(client.closed.count, 1);
        EXPECT_EQ(client.connected.count, 0);
        EXPECT_EQ(client.m_fd, -1);
        EXPECT_TRUE(client.TxQueue().IsEmpty());
    }
    EXPECT_TRUE(m_log.Has("5:StreamClient: failed to connect socket to INET;127.0.0.1;" +
                          std::to_string(LocalPort(m_fds.back())) + ", Connection refused\n"));
}

TEST_F(StreamClientTest, SetUpFailuresAreReported)
{
    TestClient client(&m_loop);
    EXPECT_FALSE(client.init("INET;127.0.0.1", "INET;1.2.3"));
    EXPECT_TRUE(m_log.Has("print:StreamClient::init Failed to parse address: INET;1.2.3\n"));
    EXPECT_FALSE(client.init("nonsense", ""));
    EXPECT_TRUE(m_log.Has("print:StreamClient::init Failed to parse address: nonsense\n"));
    // 192.0.2.1 is not an address of this host.
    EXPECT_FALSE(client.init("INET;127.0.0.1;9", "INET;192.0.2.1;0"));
    EXPECT_TRUE(
        m_log.Has("0:StreamClient: failed to bind socket to INET;192.0.2.1;0, Cannot assign "
                  "requested address\n"));
    client.close();
    EXPECT_EQ(client.m_fd, -1);

    // shutdown without a descriptor only marks the client.
    TestClient idle(&m_loop);
    idle.shutdown();
    EXPECT_TRUE(idle.IsClosing());
    EXPECT_EQ(idle.m_flags, FileDescriptorHandler::READ);
    EXPECT_EQ(idle.write_socket("x", 1), -1);
}

TEST_F(StreamClientTest, WriteErrorClosesInsteadOfDroppingBuffers)
{
    // Either way the socket refuses the send: EPIPE after the client's own write side was
    // shut (the peer stays open and quiet), ECONNRESET or EPIPE after a reset.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "peer reset" : "own write side shut");
        TestClient client(&m_loop);
        int peer = Connect(client);
        if (reset) {
            // Linger switched on with a time of zero makes close send a reset instead of an
            // orderly end of stream.
            linger l = {1, 0};
            setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            CloseNow(peer);
        } else {
            ::shutdown(client.m_fd, SHUT_WR);
        }
        std::string text = Pattern(3 * 1756);
        // The full count comes back although the socket can no longer send: write_socket only
        // queues, and the error is met when the loop writes. It must then end in one close.
        ASSERT_EQ(client.write_socket(text.data(), static_cast<int>(text.size())),
                  static_cast<int>(text.size()));
        ASSERT_TRUE(m_loop.RunUntil([&] { return client.closed.count > 0; }));
        m_loop.RunFor(1000);
        EXPECT_EQ(client.closed.count, 1);
        EXPECT_EQ(client.m_fd, -1);
        if (!reset) {
            EXPECT_EQ(Drain(peer), "");
        }
    }
}

TEST_F(StreamClientTest, SendsAreQueuedWholeOrNotAtAll)
{
    TestClient* client;
    int peer = Pair(client);
    std::unique_ptr<TestClient> owner(client);
    std::string text = Pattern(3 * 1756);

    // The queue limit counts buffers; what fits in the newest buffer's room is accepted.
    client->m_queue_limit = 3;
    // 5258 bytes fill two buffers and 1746 of the third, leaving room for 10 under the limit of 3.
    // So 11 bytes are refused whole, 10 are accepted, and after that even 1 is refused.
    ASSERT_EQ(client->write_socket(text.data(), 3 * 1756 - 10), 3 * 1756 - 10);
    EXPECT_EQ(client->write_socket(text.data(), 11), -1);
    EXPECT_TRUE(m_log.Has("0:StreamClient::write_socket, queue_limit hit, drop message len 11\n"));
    EXPECT_EQ(client->write_socket(text.data() + 3 * 1756 - 10, 10), 10);
    EXPECT_EQ(client->write_socket(text.data(), 1), -1);
    EXPECT_EQ(client->TxLengths(), (std::vector<uint32_t>{1756, 1756, 1756}));
    EXPECT_EQ(client->write_socket(text.data(), -1), -1);

    // A pool that cannot give every buffer a send needs gives none of them.
    client->m_queue_limit = 20000;
    // The newest buffer is full, so 4000 bytes need three new ones (1756 + 1756 + 488) and the
    // pool gives two. Both must go back, which the equal free count shows.
    uint32_t free_before = MssgBuf::FreeCount();
    client->buffers_left = 2;
    EXPECT_EQ(client->write_socket(text.data(), 4000), -1);
    EXPECT_EQ(client->TxLengths(), (std::vector<uint32_t>{1756, 1756, 1756}));
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
    client->buffers_left = -1;

    std::string got;
    ASSERT_TRUE(m_loop.RunUntil([&] {
        got += Drain(peer);
        return got.size() >= text.size();
    }));
    // An exact match also shows that no byte of the refused sends got into the stream.
    EXPECT_EQ(got, text);
}

TEST_F(StreamClientTest, PartialWritesKeepTheRestInOrder)
{
    TestClient* client;
    int peer = Pair(client);
    std::unique_ptr<TestClient> owner(client);
    int small = 4096;
    setsockopt(client->m_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    std::string text = Pattern(300000, 5);
    ASSERT_EQ(client->write_socket(text.data(), static_cast<int>(text.size())),
              static_cast<int>(text.size()));
    // Nobody reads yet: the socket takes part of the data and the rest stays queued, the
    // oldest buffer possibly cut short at its front.
    m_loop.RunFor(200);
    ASSERT_FALSE(client->TxQueue().IsEmpty());
    // Reads of 1000 bytes do not line up with the 1756-byte buffers; a remainder resent from the
    // wrong place would show in the comparison.
    PeerReader reader(peer, &m_loop, 1000);
    ASSERT_TRUE(m_loop.RunUntil([&] { return reader.data.size() >= text.size(); }));
    EXPECT_TRUE(reader.data == text);
    EXPECT_TRUE(client->TxQueue().IsEmpty());
}

TEST_F(StreamClientTest, EmptyPoolPausesReadingAndRetriesOnATimer)
{
    TestClient* client;
    int peer = Pair(client);
    std::unique_ptr<TestClient> owner(client);
    client->buffers_left = 0;
    ASSERT_EQ(send(peer, "waiting", 7, 0), 7);
    ASSERT_TRUE(m_loop.RunUntil([&] { return client->IsReadSuspended(); }));
    char line[80];
    snprintf(line, sizeof line, "5:StreamClient: Failed to alloc MssgBuf(%lx)\n",
             reinterpret_cast<unsigned long>(client));
    EXPECT_TRUE(m_log.Has(line));
    EXPECT_EQ(client->m_flags & FileDescriptorHandler::READ, 0);

    // One attempt per retry period, not one per pass.
    int passes = m_loop.passes;
    m_loop.RunFor(1000);
    EXPECT_LE(client->rx_attempts, 12);
    EXPECT_GE(client->rx_attempts, 5);
    EXPECT_LE(m_loop.passes - passes, 60);

    client->buffers_left = -1;
    ASSERT_TRUE(m_loop.RunUntil([&] { return client->data.count > 0; }));
    EXPECT_FALSE(client->IsReadSuspended());
    EXPECT_EQ(client->Received(), "waiting");
    EXPECT_EQ(client->closed.count, 0);

    // A suspended reader still sees its close.
    client->SuspendReading(true);
    EXPECT_EQ(client->m_flags & FileDescriptorHandler::READ, 0);
    client->shutdown();
    ASSERT_TRUE(m_loop.RunUntil([&] { return client->closed.count > 0; }));
}

TEST_F(StreamClientTest, AFullReceiveQueueHoldsThePeerBackUntilTheOwnerTakes)
{
    TestClient* client;
    int peer = Pair(client);
    std::unique_ptr<TestClient> owner(client);
    client->m_rx_limit = 8;
    const std::string text = Pattern(4 << 20, 7);
    size_t sent = 0;
    uint32_t most = 0;
    // Fills the socket without blocking, which matters as the reader runs on the same thread, then
    // samples the queue length. Being called from the RunUntil conditions, it looks at the peak
    // before every pass.
    auto push = [&] {
        while (sent < text.size()) {
            ssize_t n = send(peer, text.data() + sent, text.size() - sent, MSG_DONTWAIT);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        most = std::max(most, client->RxQueue().Count());
    };

    // The owner takes nothing: reading stops at the limit, the rest waits in the sockets.
    ASSERT_TRUE(m_loop.RunUntil([&] {
        push();
        return client->IsReadSuspended();
    }));
    EXPECT_EQ(client->m_flags & FileDescriptorHandler::READ, 0);
    // Eight buffers are queued and more data waits in the socket. Further time and further sends
    // must bring neither a ninth buffer nor another data callback.
    const int calls = client->data.count;
    m_loop.RunFor(50);
    push();
    EXPECT_EQ(client->RxQueue().Count(), 8u);
    EXPECT_EQ(client->data.count, calls);
    EXPECT_LT(sent, text.size());

    // Taking by read_data, then by pop_rx, each time the queue is full, lets every byte
    // through in order.
    std::string got;
    char chunk[700];
    // Bytes received but not yet taken. The last stretch may not fill eight buffers and so never
    // suspend reading; got plus this sum reaching the whole length ends the wait then.
    auto queued = [&] {
        size_t n = 0;
        for (MssgBuf* b = client->RxQueue().Oldest(); b; b = client->RxQueue().Newer(b))
            n += b->m_length;
        return n;
    };
    while (got.size() < text.size()) {
        ASSERT_TRUE(m_loop.RunUntil([&] {
            push();
            return client->IsReadSuspended() || got.size() + queued() == text.size();
        })) << got.size() << " of " << text.size();
        // The first half goes through read_data, in chunks of up to 700 bytes until it returns -1
        // for an empty queue, the second half through pop_rx.
        if (got.size() < text.size() / 2) {
            for (int n; (n = client->read_data(chunk, sizeof chunk)) > 0;)
                got.append(chunk, size_t(n));
        } else {
            got += client->Received();
        }
        // No pass has run since the queue was emptied, so taking the data must itself lift the
        // suspension, not leave it to the loop.
        ASSERT_FALSE(client->IsReadSuspended());
    }
    EXPECT_TRUE(got == text);
    EXPECT_LE(most, 8u);
    EXPECT_FALSE(client->IsReadSuspended());
    EXPECT_EQ(client->closed.count, 0);
}

}  // namespace
