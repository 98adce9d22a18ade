// The tunnel layer against the real kernel: run as root in a network namespace of the
// test's own (skipped otherwise). The unit's own host side is the kernel's tun interface.
#include "net/core/KTunIf.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/Options.h"
#include "runtime/test/TestFiles.h"
#include "net/core/VLANLayer.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

class KTunIfTest : public PoolBooksTest {};

TEST_F(KTunIfTest, TurnaroundReversesAndDropsMarkedBuffers)
{
    QenvorFilterTrampoline turn;
    Recorder above, below;
    turn.SetUpper(&above);
    turn.SetLower(&below);
    EXPECT_TRUE(turn.PushUp(BufferWith({1})));
    EXPECT_TRUE(turn.PushDown(BufferWith({2})));
    ASSERT_EQ(below.seen.size(), 1u);
    EXPECT_EQ(below.seen[0].data, Bytes{1});
    ASSERT_EQ(above.seen.size(), 1u);
    EXPECT_EQ(above.seen[0].data, Bytes{2});

    MssgBuf* marked = BufferWith({3});
    marked->m_flags |= MssgBuf::kFlagFilterMark;
    EXPECT_TRUE(turn.PushUp(marked));
    EXPECT_STREQ(marked->m_released_by, "QenvorFilterTrampolineUpDown");
    marked = BufferWith({4});
    marked->m_flags |= MssgBuf::kFlagFilterMark;
    EXPECT_TRUE(turn.PushDown(marked));
    EXPECT_STREQ(marked->m_released_by, "QenvorFilterTrampolineDownUp");
    EXPECT_EQ(above.seen.size() + below.seen.size(), 2u);

    QenvorFilterTrampoline alone;
    MssgBuf* buf = BufferWith({5});
    EXPECT_FALSE(alone.PushUp(buf));
    EXPECT_FALSE(alone.PushDown(buf));
    MssgBuf::Release(buf, "test");
}

TEST_F(KTunIfTest, QueueKeepsTheNewestAndDropsTheOldest)
{
    KTunIf tun;
    for (unsigned i = KTunIf::kRxBytes; i < KTunIf::kCounterCount; ++i)
        EXPECT_EQ(0, tun.Count(KTunIf::Counter(i))) << "counters start at 0: " << i;
    Group group("SAT0_1");
    group.SetValue("max_tx_queue", "2");
    tun.GetParams().Load(&group);
    MssgBuf* pushed[4];
    for (int i = 0; i < 4; ++i) {
        pushed[i] = BufferWith({uint8_t(i)});
        EXPECT_TRUE(tun.PushUp(pushed[i]));
    }
    EXPECT_EQ(tun.QueueLength(), 3u);
    EXPECT_EQ(tun.Count(KTunIf::kTxDropPackets), 1);
    EXPECT_STREQ(pushed[0]->m_released_by, "KTUN");
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(pushed[i]->m_released_by, nullptr) << i;

    LogCapture log;
    MssgBuf* down = BufferWith({9});
    EXPECT_TRUE(tun.PushDown(down));
    EXPECT_TRUE(log.Has("0:ktun doest take packets down\n"));
}

// A write the device refuses for the moment (EAGAIN) keeps the packet first in the queue for
// the next readiness; any other failure drops it. Both count tx_errors.
TEST_F(KTunIfTest, OnlyAPassingWriteErrorKeepsThePacket)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK), 0);
    const int reader = pipe_ends[0];
    fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
    const Bytes filler(4096, 0xEE);
    while (write(pipe_ends[1], filler.data(), filler.size()) > 0) {
    }
    {
        KTunIf tun;
        tun.m_fd = pipe_ends[1];  // full: EAGAIN
        MssgBuf* first = BufferWith({1, 2, 3});
        tun.PushUp(first);
        tun.PushUp(BufferWith({4}));
        tun.OnWrite();
        EXPECT_EQ(tun.Count(KTunIf::kTxErrors), 1);
        EXPECT_EQ(tun.QueueLength(), 2u);
        EXPECT_EQ(first->m_released_by, nullptr);
        char drain[4096];
        while (read(reader, drain, sizeof drain) > 0) {
        }
        tun.OnWrite();
        EXPECT_STREQ(first->m_released_by, "KTUN");
        EXPECT_EQ(tun.QueueLength(), 1u);
        EXPECT_EQ(tun.Count(KTunIf::kTxPackets), 1);
        EXPECT_EQ(tun.Count(KTunIf::kTxBytes), 3);
        EXPECT_EQ(read(reader, drain, sizeof drain), 3);
    }
    KTunIf tun;
    tun.m_fd = reader;  // not open for writing: EBADF
    MssgBuf* refused = BufferWith({5});
    tun.PushUp(refused);
    tun.OnWrite();
    EXPECT_EQ(tun.Count(KTunIf::kTxErrors), 1);
    EXPECT_EQ(tun.QueueLength(), 0u);
    EXPECT_STREQ(refused->m_released_by, "KTUN");
    EXPECT_EQ(tun.Count(KTunIf::kTxPackets), 0);
}

TEST_F(KTunIfTest, CarriesPacketsBetweenTheColumnAndTheHost)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TestNamespace ns("t16k");
    std::string why = ns.Enter();
    if (!why.empty())
        GTEST_SKIP() << why;

    RealTimeLoop loop(20, 100);
    KTunIf tun(&loop);
    QenvorFilterTrampoline turn_a;
    VLAN::Stripper stripper("stripper");
    Recorder column;
    tun.SetLower(&turn_a);
    turn_a.SetUpper(&stripper);
    stripper.SetUpper(&column);

    {
        LogCapture log;
        Group bad("SAT0_1");
        bad.SetValue("address", "300.1.1.1");
        EXPECT_FALSE(tun.Reload(&bad));
        EXPECT_TRUE(log.Has("print:KTunIf invalid address: 300.1.1.1\n")) << log.Text();
    }
    Group group("SAT0_1");
    group.SetValue("address", "10.16.0.1");
    group.SetValue("netmask", "255.255.255.0");
    ASSERT_TRUE(tun.Reload(&group));
    ASSERT_NE(tun.InterfaceName(), nullptr);

    // From the host: a datagram to a neighbour on the tun's network is read and comes up
    // the internal column with the prefix of VLAN 1.
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4000);
    to.sin_addr.s_addr = htonl(0x0A100002);
    ASSERT_EQ(sendto(sender, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
    // The kernel may send its own IPv6 packets first: look for the datagram.
    auto datagram = [&]() -> const Bytes* {
        for (const Recorder::Seen& s : column.seen)
            if (s.data.size() >= 4 + 28 && (s.data[4] >> 4) == 4 && s.data[4 + 9] == 17)
                return &s.data;
        return nullptr;
    };
    loop.RunUntil([&] { return datagram() != nullptr; });
    ASSERT_NE(datagram(), nullptr);
    const Bytes& got = *datagram();
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x00, 0x01, 0x08, 0x00}));
    EXPECT_EQ(Bytes(got.end() - 5, got.end()), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_GE(tun.Count(KTunIf::kRxPackets), 1);

    // To the host: a UDP packet for the unit's address reaches a socket bound there.
    int listener = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(4001);
    local.sin_addr.s_addr = htonl(0x0A100001);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    Bytes packet = Ipv4Packet(17, 3, 5000, 4001);
    StoreBe32(&packet[4 + 12], 0x0A100002);
    StoreBe32(&packet[4 + 16], 0x0A100001);
    SetUdpChecksum(&packet[4]);
    SetIpv4HeaderChecksum(&packet[4]);
    MssgBuf* buf = BufferWith(Bytes(packet.begin() + 4, packet.end()));
    EXPECT_TRUE(tun.PushUp(buf));
    char text[16];
    ssize_t n = -1;
    loop.RunUntil([&] {
        n = recv(listener, text, sizeof text, MSG_DONTWAIT);
        return n >= 0;
    });
    EXPECT_EQ(n, 3);
    EXPECT_EQ(tun.Count(KTunIf::kTxPackets), 1);
    EXPECT_EQ(tun.QueueLength(), 0u);

    TextSink out;
    const char* stats[] = {"stats"};
    tun.Command(&out, 1, stats);
    EXPECT_NE(out.text.find(std::string("interface = \"") + tun.InterfaceName() + "\""),
              std::string::npos)
        << out.text;
    close(sender);
    close(listener);
}

// A start that fails after its control socket was made (here the loop refuses the tun's
// descriptor) is made again at the next reload, with the socket it kept.
TEST_F(KTunIfTest, AStartThatFailedHalfWayIsMadeAgainAtTheNextReload)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TestNamespace ns("t17k");
    std::string why = ns.Enter();
    if (!why.empty())
        GTEST_SKIP() << why;

    struct Holder : FileDescriptorHandler {
        explicit Holder(EventLoop* loop) : FileDescriptorHandler(string("holder"), READ, loop) {}
        void read() override {}
        void write() override {}
    };
    RealTimeLoop loop(20, 100);
    // The descriptor the tun is going to get, already taken in the loop.
    int probe = open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    close(probe);
    Holder holder(&loop);
    holder.m_fd = probe;
    ASSERT_TRUE(loop.AddHandler(&holder));

    KTunIf tun(&loop);
    Group group("SAT0_1");
    group.SetValue("address", "10.17.0.1");
    group.SetValue("netmask", "255.255.255.0");
    {
        LogCapture log;
        EXPECT_FALSE(tun.Reload(&group));
        EXPECT_TRUE(log.HasPart("Ktun failed to add self to event loop\n")) << log.Text();
    }
    loop.RemoveHandler(&holder);
    holder.m_fd = -1;
    LogCapture log;
    EXPECT_TRUE(tun.Reload(&group)) << log.Text();
    ASSERT_NE(tun.InterfaceName(), nullptr);
}

}  // namespace
