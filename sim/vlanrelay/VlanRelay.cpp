// sim_vlan_relay <tap> <interface> <vlan id>
//
// A test tool. Makes the tap <tap> and relays between it and <interface>: every frame the
// kernel sends out of the tap leaves <interface> tagged with the VLAN id (priority 0);
// every frame arriving on <interface> with that VLAN id goes into the tap without its tag.
// Untagged frames and other VLANs on <interface> are left to the kernel. The kernel hands a
// packet socket the tag beside the frame (PACKET_AUXDATA), never inside it. Runs until it
// is killed; prints "ready" once both ends are open.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMacPair = 12;
constexpr size_t kTag = 4;

int OpenTap(const char* name)
{
    int fd = open("/dev/net/tun", O_RDWR);
    if (fd < 0)
        return -1;
    ifreq request{};
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenPacketSocket(const char* name, int* index)
{
    int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    *index = int(if_nametoindex(name));
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_ALL);
    local.sll_ifindex = *index;
    int on = 1;
    if (fd < 0 || *index == 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) != 0)
        return -1;
    return fd;
}

// Tap to interface: the tag goes in front of the ethertype.
void FromTap(int tap, int sock, int index, unsigned vlan)
{
    unsigned char frame[2048];
    ssize_t n = read(tap, frame, sizeof frame - kTag);
    if (n < ssize_t(kMacPair + 2))
        return;
    memmove(frame + kMacPair + kTag, frame + kMacPair, size_t(n) - kMacPair);
    frame[12] = 0x81;
    frame[13] = 0x00;
    frame[14] = (vlan >> 8) & 0x0F;
    frame[15] = vlan & 0xFF;
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = index;
    to.sll_halen = 6;
    memcpy(to.sll_addr, frame, 6);
    sendto(sock, frame, size_t(n) + kTag, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Interface to tap: frames of the VLAN, whose tag the kernel already took out.
void FromInterface(int sock, int tap, unsigned vlan)
{
    unsigned char frame[2048];
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
    sockaddr_ll from{};
    iovec vector{frame, sizeof frame};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(sock, &message, 0);
    if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING)
        return;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA)
            continue;
        tpacket_auxdata aux;
        memcpy(&aux, CMSG_DATA(c), sizeof aux);
        if ((aux.tp_status & TP_STATUS_VLAN_VALID) && (aux.tp_vlan_tci & 0x0FFF) == vlan)
            (void)!write(tap, frame, size_t(n));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s <tap> <interface> <vlan id>\n", argv[0]);
        return 2;
    }
    unsigned vlan = unsigned(strtoul(argv[3], nullptr, 10)) & 0x0FFF;
    int index = 0;
    int tap = OpenTap(argv[1]);
    int sock = OpenPacketSocket(argv[2], &index);
    if (tap < 0 || sock < 0) {
        perror("sim_vlan_relay");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    pollfd fds[2] = {{tap, POLLIN, 0}, {sock, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents & POLLIN)
            FromTap(tap, sock, index, vlan);
        if (fds[1].revents & POLLIN)
            FromInterface(sock, tap, vlan);
    }
}
