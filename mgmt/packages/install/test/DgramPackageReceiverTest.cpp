// The datagram package receiver on loopback: a session from a plain UDP socket, the replies
// it gets back, the size limit, the reload's failures and the status table.
#include "mgmt/packages/install/DgramPackageReceiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/Options.h"
#include "mgmt/packages/install/test/InstallFixture.h"
#include "mgmt/packages/test/SessionMessages.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

using MCAST::Bytes;

class DgramPackageReceiverTest : public InstallBoard {
protected:
    void SetUp() override
    {
        InstallBoard::SetUp();
        peer = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(peer, reinterpret_cast<sockaddr*>(&local), sizeof local));
        ASSERT_TRUE(options.Parse("[PACKAGE_RXER]\n\tlisten_address = INET;127.0.0.1;0\n"
                                  "\tdownload_group = INET;0.0.0.0;9000\n",
                                  true));
    }
    void TearDown() override
    {
        close(peer);
        InstallBoard::TearDown();
    }
    bool Reload(const char* filter = "INET;127.0.0.1;9000")
    {
        return receiver.Reload(options.GetGroup("PACKAGE_RXER"), filter, MCAST::kTestCredential,
                               nullptr, static_cast<int32_t>(did), true);
    }
    uint16_t ReceiverPort()
    {
        sockaddr_in bound = {};
        socklen_t length = sizeof bound;
        getsockname(receiver.Socket().m_fd, reinterpret_cast<sockaddr*>(&bound), &length);
        return ntohs(bound.sin_port);
    }
    // Sends one datagram to the receiver and lets it handle it and send its replies.
    void Deliver(const Bytes& bytes)
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(ReceiverPort());
        ASSERT_EQ(ssize_t(bytes.size()), sendto(peer, bytes.data(), bytes.size(), 0,
                                                reinterpret_cast<sockaddr*>(&to), sizeof to));
        pollfd watch = {receiver.Socket().m_fd, POLLIN, 0};
        ASSERT_EQ(1, poll(&watch, 1, 2000));
        receiver.Socket().read();
        for (int i = 0; i < 10 && receiver.Socket().tx_pending() > 0; ++i)
            receiver.Socket().write();
    }
    // The replies that reached the peer so far.
    std::vector<Bytes> Replies()
    {
        std::vector<Bytes> replies;
        uint8_t bytes[2048];
        ssize_t n;
        while ((n = recv(peer, bytes, sizeof bytes, MSG_DONTWAIT)) > 0)
            replies.emplace_back(bytes, bytes + n);
        return replies;
    }
    long Stat(const char* name) { return receiver.Stats().GetInteger(name); }

    int peer = -1;
    Options options;
    DgramPackageReceiver receiver;
};

TEST_F(DgramPackageReceiverTest, ASessionIsConfirmedToItsSenderAndInstalled)
{
    ASSERT_TRUE(Reload());
    LogCapture log;
    SegmentList container;
    ContainerSegments(SignedObjects(signer, {{"readme", "text"}}), container);
    std::string bytes;
    for (StreamSegment* s = container.First(); s; s = container.Next(s))
        bytes.append(reinterpret_cast<const char*>(s->Data()), s->Length());
    const uint16_t seed = PackageChecksumSeed(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<uint32_t>(bytes.size()));
    Deliver(MCAST::Announce(MCAST::kAnnounceAddresses, 1, seed,
                            static_cast<uint32_t>(bytes.size()), {0, 0}, "pkg"));
    Deliver(MCAST::DataMsg(1, 0, bytes));
    Deliver(MCAST::EndMsg(1));
    const std::vector<Bytes> replies = Replies();
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ((Bytes{0x22, 0x10, 0xDD, 0xEE, 0x00, 0x01, 0x00, 0x00}), replies[0]);
    EXPECT_TRUE(log.Has("0:PKG: Flash Completed (options only)\n"));
    EXPECT_EQ(3, Stat("RxPackets"));
}

TEST_F(DgramPackageReceiverTest, OnlyDatagramsThatFitTheBufferAreHandedOn)
{
    ASSERT_TRUE(Reload());
    Deliver(Bytes(16000, 0));
    EXPECT_EQ(1, Stat("RxPackets"));
    EXPECT_EQ(0, Stat("rx_buf_to_small"));
    Deliver(Bytes(16001, 0));
    EXPECT_EQ(1, Stat("RxPackets"));
    EXPECT_EQ(1, Stat("rx_buf_to_small"));
    ASSERT_TRUE(Reload());
    EXPECT_EQ(1, Stat("rx_buf_to_small"));  // counters survive reloads
    receiver.Stats().Reset();
    EXPECT_EQ(0, Stat("rx_buf_to_small"));
    EXPECT_STREQ("INET;127.0.0.1;9000", receiver.Stats().GetValue("filter_address")->GetText());
}

TEST_F(DgramPackageReceiverTest, TheReloadFailsOnlyForAFilterOrSocketItCannotUse)
{
    LogCapture log;
    EXPECT_FALSE(Reload("INET6;::1;9000"));
    EXPECT_TRUE(log.Has("0:DgramPackageReceiver::Reload: sadly, only ipv4 is supported at this "
                        "time\n"));
    EXPECT_FALSE(Reload("nonsense"));
    EXPECT_TRUE(log.Has("0:DgramPackageReceiver::Reload: failed to parse filter address\n"));
    ASSERT_TRUE(options.Parse("[PACKAGE_RXER]\n\tlisten_address = INET;192.0.2.1;9000\n", true));
    EXPECT_FALSE(Reload());
    EXPECT_TRUE(log.Has("0:DgramPackageReceiver::Reload: failed to initialize multicast listener "
                        "socket\n"));
    EXPECT_EQ(-1, receiver.Socket().m_fd);

    ASSERT_TRUE(options.Parse("[PACKAGE_RXER]\n\tlisten_address = INET;127.0.0.1;0\n"
                              "\tdownload_group = INET;239.192.0.0;0\n"
                              "\tlisten_interface = t39nosuch0\n",
                              true));
    EXPECT_TRUE(Reload());
    ASSERT_TRUE(receiver.SetFilterAddress("INET;10.1.2.3;9000", 77));
    EXPECT_STREQ("INET;10.1.2.3;9000", receiver.Stats().GetValue("filter_address")->GetText());
    EXPECT_EQ(77, Stat("my_DID"));
    EXPECT_EQ(long(MCAST::kTestCredential),
              long(receiver.Stats().GetValue("credential")->GetWord()));
}

TEST_F(DgramPackageReceiverTest, TheConsoleShowsBothTables)
{
    ASSERT_TRUE(Reload());
    TextSink out;
    char stats[] = "stats";
    char params[] = "params";
    char other[] = "other";
    char* words[] = {stats};
    receiver.Command(&out, 1, words);
    EXPECT_NE(std::string::npos, out.text.find("rx_buf_to_small"));
    words[0] = params;
    receiver.Command(&out, 1, words);
    EXPECT_NE(std::string::npos, out.Take().find("listen_address"));
    words[0] = other;
    receiver.Command(&out, 1, words);
    EXPECT_EQ("Usage: stats|params\n", out.Take());
    receiver.Command(&out, 0, words);
    EXPECT_EQ("Usage: stats|params\n", out.Take());
}

}  // namespace
}  // namespace Corvane
