// Holding a UDP port: the port is bound while held, a second reservation of the same port
// keeps the socket, another port replaces it, and a failure leaves nothing open; a port the
// kernel draws is held so that no other socket can share it.
#include "net/UdpPortReservationSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane {
namespace {

// A free UDP port of the loopback, found by letting the kernel choose one.
uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Whether a plain socket (without SO_REUSEADDR) can bind the port now.
bool PortIsFree(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// The socket's inode: a new socket on the same descriptor number has another one.
ino_t SocketInode(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

bool IsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

TEST(UdpPortReservationSocketTest, HoldsOnePortAtATime)
{
    const uint16_t first = FreePort();
    uint16_t second = FreePort();
    while (second == first)
        second = FreePort();
    UdpPortReservationSocket reservation;
    EXPECT_FALSE(reservation.IsReserved());
    EXPECT_STREQ("", reservation.GetError().Text());

    ASSERT_TRUE(reservation.ReservePort(first));
    EXPECT_FALSE(PortIsFree(first));
    const int fd = reservation.GetDescriptor();
    const ino_t inode = SocketInode(fd);
    ASSERT_NE(0u, inode);
    // The same port again: the same socket.
    ASSERT_TRUE(reservation.ReservePort(first));
    EXPECT_EQ(fd, reservation.GetDescriptor());
    EXPECT_EQ(inode, SocketInode(reservation.GetDescriptor()));
    // Another port: the first is given back.
    ASSERT_TRUE(reservation.ReservePort(second));
    EXPECT_EQ(second, reservation.GetPort());
    EXPECT_TRUE(PortIsFree(first));
    EXPECT_FALSE(PortIsFree(second));
    reservation.ReleasePort();
    EXPECT_FALSE(reservation.IsReserved());
    EXPECT_TRUE(PortIsFree(second));
    reservation.ReleasePort();  // twice is harmless
}

// Started with its standard input closed, the program holds the port on descriptor 0, and
// gives it back all the same.
TEST(UdpPortReservationSocketTest, APortHeldOnDescriptorZeroIsGivenBack)
{
    const int saved = dup(0);  // -1 when it is closed already
    close(0);
    const uint16_t port = FreePort();
    UdpPortReservationSocket reservation;
    const bool reserved = reservation.ReservePort(port);
    const int fd = reservation.GetDescriptor();
    reservation.ReleasePort();
    const bool open = IsOpen(0);
    const bool free = PortIsFree(port);
    if (saved >= 0) {  // standard input back before any check can end the test
        dup2(saved, 0);
        close(saved);
    }
    ASSERT_TRUE(reserved);
    EXPECT_EQ(0, fd);
    EXPECT_FALSE(open);
    EXPECT_TRUE(free);
}

TEST(UdpPortReservationSocketTest, AFailedReservationHoldsNothing)
{
    const uint16_t taken = FreePort();
    const int other = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(taken);
    ASSERT_EQ(0, bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address));

    uint16_t held = FreePort();
    while (held == taken)
        held = FreePort();
    UdpPortReservationSocket reservation;
    ASSERT_TRUE(reservation.ReservePort(held));
    const int fd = reservation.GetDescriptor();
    EXPECT_FALSE(reservation.ReservePort(taken));
    EXPECT_FALSE(reservation.IsReserved());
    EXPECT_FALSE(IsOpen(fd) && fd != other);
    EXPECT_TRUE(PortIsFree(held));
    EXPECT_EQ("UdpPortReservationSocket::ReservePort(" + std::to_string(taken) +
                  ") failed to bind: " + strerror(EADDRINUSE),
              std::string(reservation.GetError().Text()));
    close(other);
    {
        UdpPortReservationSocket scoped;
        ASSERT_TRUE(scoped.ReservePort(taken));
    }
    EXPECT_TRUE(PortIsFree(taken));
}

// A drawn port: another socket cannot bind it, not even with SO_REUSEADDR; draws differ
// while held; released, the port is free again.
TEST(UdpPortReservationSocketTest, ADrawnPortIsHeldAlone)
{
    UdpPortReservationSocket first;
    UdpPortReservationSocket second;
    ASSERT_TRUE(first.ReserveAnyPort());
    ASSERT_TRUE(second.ReserveAnyPort());
    ASSERT_NE(0, first.GetPort());
    EXPECT_NE(first.GetPort(), second.GetPort());
    const int other = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ASSERT_EQ(0, setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(first.GetPort());
    EXPECT_NE(0, bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address));
    close(other);
    const uint16_t port = first.GetPort();
    first.ReleasePort();
    EXPECT_TRUE(PortIsFree(port));
}

}  // namespace
}  // namespace Corvane
