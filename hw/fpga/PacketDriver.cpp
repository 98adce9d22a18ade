// The LAN packet-socket driver.
#include "hw/fpga/PacketDriver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/ByteOrder.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const ParamDefinition kParams[PacketDriver::kParamCount] = {
    {"interface", ParamValue("ixp0")},
    {"read_limit", ParamValue::Integer(10)},
    {"write_limit", ParamValue::Integer(10)},
    {"read_method", ParamValue::Integer(0)},
    {"num_pasoc_rx_buffers", ParamValue::Integer(128)},
    {"mtu", ParamValue::Integer(1520)},
};
const ParamDefinition kStats[PacketDriver::kStatCount] = {
    {"rx_bytes", ParamValue::Unsigned(0)},         {"rx_packets", ParamValue::Integer(0)},
    {"rx_dropped", ParamValue::Integer(0)},        {"tx_bytes", ParamValue::Integer(0)},
    {"tx_packets", ParamValue::Integer(0)},        {"tx_dropped", ParamValue::Integer(0)},
    {"kernel_rx_packets", ParamValue::Integer(0)}, {"kernel_rx_drops", ParamValue::Integer(0)},
};

constexpr size_t kMaxInterfaceName = IFNAMSIZ - 1;  // 15
constexpr uint16_t kTpid8021Q = 0x8100;
constexpr uint32_t kMacPair = 12;  // destination and source
constexpr char kRmemMax[] = "/proc/sys/net/core/rmem_max";
constexpr char kRmemMaxValue[] = "131071";

// The process-wide socket filter: frames from the first opened interface's own MAC are
// dropped in the kernel.
struct ProcessFilter {
    bool made = false;
    sock_filter code[6];
};
ProcessFilter g_filter;

void MakeFilter(const uint8_t* mac)
{
    uint32_t high = LoadBe32(mac);
    uint32_t low = LoadBe16(mac + 4);
    g_filter.code[0] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 6);
    g_filter.code[1] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 2);
    g_filter.code[2] = BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 10);
    g_filter.code[3] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, low, 1, 0);
    g_filter.code[4] = BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu);
    g_filter.code[5] = BPF_STMT(BPF_RET | BPF_K, 0);
    g_filter.made = true;
}

// Puts a tag the kernel took out back in front of the ethertype of a frame of length
// bytes; the area must hold length + 4 bytes.
void RestoreTag(uint8_t* frame, uint32_t length, uint16_t tpid, uint16_t tci)
{
    memmove(frame + kMacPair + PacketDriver::kTagBytes, frame + kMacPair, length - kMacPair);
    StoreBe16(frame + kMacPair, tpid);
    StoreBe16(frame + kMacPair + 2, tci);
}

}  // namespace

PacketDriver::PacketDriver(EventLoop* loop)
    : FileDescriptorHandler(string("packet-driver", false), READ | EXCEP, loop),
      Timer::Oneshot("packet-driver"), m_params(kParamCount, m_param_values, kParams),
      m_stats(kStatCount, m_stat_values, kStats)
{
    m_params.Reset();
    m_stats.Reset();
}

PacketDriver::~PacketDriver()
{
    Close();
}

void PacketDriver::Add(Stat stat, unsigned long amount)
{
    if (stat == kRxBytes) {
        m_stat_values[stat] =
            ParamValue::Unsigned(uint32_t(m_stat_values[stat].GetUnsigned() + amount));
        return;
    }
    m_stat_values[stat] =
        ParamValue::Integer(long(int32_t(uint32_t(m_stat_values[stat].GetInteger()) + amount)));
}

void PacketDriver::ResetStatistics()
{
    // The kernel's counters start again at each read: what they hold now belongs to the
    // period being cleared.
    RefreshKernelStatistics();
    m_stats.Reset();
}

void PacketDriver::RefreshKernelStatistics()
{
    if (m_fd < 0)
        return;
    tpacket_stats kernel{};
    socklen_t size = sizeof kernel;
    if (getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &kernel, &size) == 0) {
        Add(kKernelRxPackets, kernel.tp_packets);
        Add(kKernelRxDrops, kernel.tp_drops);
    }
}

bool PacketDriver::Accepts(const uint8_t* frame, const uint8_t* own)
{
    static const uint8_t kBroadcast[kMacBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool for_us = memcmp(frame, kBroadcast, kMacBytes) == 0 || (frame[0] & 1) ||
                  memcmp(frame, own, kMacBytes) == 0;
    return for_us && memcmp(frame + kMacBytes, own, kMacBytes) != 0;
}

int PacketDriver::EnableWrite(int value)
{
    if (m_fd >= 0)
        SetFlags(READ | WRITE | EXCEP);
    return value;
}

void PacketDriver::Close()
{
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    if (m_ring) {
        munmap(m_ring, m_ring_bytes);
        m_ring = nullptr;
    }
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_open_interface[0] = '\0';
}

bool PacketDriver::Fail()
{
    Close();
    return false;
}

bool PacketDriver::Configure(const Group* group, const uint8_t* mac)
{
    m_params.Reset();
    m_params.Load(group);
    const char* wanted = m_params.GetValue(unsigned(kInterface))->GetText();
    if (m_fd >= 0 && strcmp(wanted ? wanted : "", m_open_interface) != 0) {
        Close();
        if (m_pending) {
            FreeRxBuffer(m_pending);
            m_pending = nullptr;
        }
    }
    if (mac)
        memcpy(m_mac, mac, kMacBytes);
    if (m_fd < 0)
        return Open();
    return true;
}

bool PacketDriver::SetUpRing()
{
    int version = TPACKET_V2;
    long frames = m_params.GetWord(kRxBuffers);
    if (frames < 2)
        frames = 2;
    tpacket_req request{};
    request.tp_block_size = kRingBlockSize;
    request.tp_block_nr = unsigned(frames / 2);
    request.tp_frame_size = kRingFrameSize;
    request.tp_frame_nr = request.tp_block_nr * (kRingBlockSize / kRingFrameSize);
    if (setsockopt(m_fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0 ||
        setsockopt(m_fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0) {
        PrintLevel(0, "Fatal Error - Could not setsockopt for PS!\n");
        return false;
    }
    m_ring_bytes = request.tp_block_size * request.tp_block_nr;
    void* area = mmap(nullptr, m_ring_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (area == MAP_FAILED) {
        PrintLevel(0, "Fatal Error - Could not create mmap area for PS!\n");
        return false;
    }
    m_ring = static_cast<uint8_t*>(area);
    m_ring_frames = request.tp_frame_nr;
    m_ring_index = 0;
    return true;
}

void PacketDriver::AttachFilter()
{
    ifreq request{};
    memcpy(request.ifr_name, m_open_interface, sizeof m_open_interface);
    if (ioctl(m_fd, SIOCGIFHWADDR, &request) != 0) {
        PrintLevel(0, "Socket Error - ioctl interface hw address failed for fastpath\n");
        return;
    }
    memcpy(m_if_mac, request.ifr_hwaddr.sa_data, kMacBytes);
    PrintLevel(0, "Ifname: %s Ifindex: %u MAC: %02x:%02x:%02x:%02x:%02x:%02x\n", m_open_interface,
               unsigned(m_ifindex), m_if_mac[0], m_if_mac[1], m_if_mac[2], m_if_mac[3], m_if_mac[4],
               m_if_mac[5]);
    if (!g_filter.made)
        MakeFilter(m_if_mac);
    sock_fprog program{6, g_filter.code};
    if (setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
        PrintLevel(0, "Socket Error - setsockopt filter option failed for fastpath [%d][%s]\n",
                   errno, strerror(errno));
}

void PacketDriver::RaiseReceiveLimit()
{
    // Written directly: no shell is involved in raising the limit.
    std::string path = SystemPath(kRmemMax);
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool written = fd >= 0 && ::write(fd, kRmemMaxValue, sizeof kRmemMaxValue - 1) ==
                                  ssize_t(sizeof kRmemMaxValue - 1);
    if (fd >= 0)
        close(fd);
    if (!written)
        PrintLevel(0, "Packet Socket- FAILED TO SET /proc/sys/net/core/rmem_max to 131071\n");
}

bool PacketDriver::Open()
{
    const char* name = m_params.GetValue(unsigned(kInterface))->GetText();
    if (!name || strlen(name) > kMaxInterfaceName) {
        PrintLevel(0, "Fatal Error - Could not ioctl net device %s!\n", name ? name : "");
        return false;
    }
    bool mapped = m_params.GetWord(kReadMethod) != 0;
    m_fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (m_fd < 0)
        return false;
    PrintLevel(0, "Using %s reads\n", mapped ? "mmapped" : "conventional");
    memcpy(m_open_interface, name, strlen(name) + 1);

    if (mapped && !SetUpRing())
        return Fail();
    int flags = fcntl(m_fd, F_GETFL);
    if (flags < 0 || fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        PrintLevel(0, "Fatal Error - Could not fnctl PS!\n");
        return Fail();
    }
    ifreq request{};
    memcpy(request.ifr_name, m_open_interface, sizeof m_open_interface);
    if (ioctl(m_fd, SIOCGIFINDEX, &request) != 0) {
        PrintLevel(0, "Fatal Error - Could not ioctl net device %s!\n", m_open_interface);
        return Fail();
    }
    m_ifindex = request.ifr_ifindex;
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_ALL);
    local.sll_ifindex = m_ifindex;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        PrintLevel(0, "PacketSocket: failed to bind to ethernet interface!\n");
        return Fail();
    }
    packet_mreq membership{};
    membership.mr_ifindex = m_ifindex;
    membership.mr_type = PACKET_MR_ALLMULTI;
    membership.mr_alen = kMacBytes;
    const uint8_t kMulticastBase[kMacBytes] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x00};
    memcpy(membership.mr_address, kMulticastBase, kMacBytes);
    if (setsockopt(m_fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        PrintLevel(0, "Fatal Error - setup multicast membership for PS\n");
        return Fail();
    }
    // The kernel gives an 802.1Q tag only beside the frame.
    int on = 1;
    setsockopt(m_fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on);
    AttachFilter();
    RaiseReceiveLimit();
    int size = kReceiveBuffer;
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
        PrintLevel(0, "Packet Socket- FAILED TO SET RCVBUF to 128k\n");
        return Fail();
    }
    if (!m_event_loop || !m_event_loop->AddHandler(this)) {
        PrintLevel(0, "PS failed to add self to event loop\n");
        return Fail();
    }
    return true;
}

void PacketDriver::Resume()
{
    SetFlags(READ | WRITE | EXCEP);
}

void PacketDriver::Deliver(uint8_t* area, uint32_t length)
{
    if (!Accepts(area, m_mac)) {
        FreeRxBuffer(area);
        return;
    }
    Add(kRxBytes, length);
    Add(kRxPackets, 1);
    ReceivePacket(area, length);
}

// One recvmsg() attempt; false ends the notification.
bool PacketDriver::ReadOne()
{
    uint32_t mtu = uint32_t(m_params.GetWord(kMtu));
    uint8_t* area = AllocateRxBuffer(mtu, kAlignment, kReserve);
    if (!area)
        return false;
    iovec vector{area, mtu};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(tpacket_auxdata))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = recvmsg(m_fd, &message, MSG_TRUNC);
    if (got <= ssize_t(kHeaderBytes)) {
        int error = got < 0 ? errno : 0;
        FreeRxBuffer(area);
        if (error == ENETDOWN) {
            SetFlags(0);
            Start(kResumeMs);
        }
        if (error != EAGAIN && error != EWOULDBLOCK)
            Add(kRxDropped, 1);
        return false;
    }
    uint16_t tpid = 0, tci = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA)
            continue;
        tpacket_auxdata aux;
        memcpy(&aux, CMSG_DATA(c), sizeof aux);
        if (aux.tp_status & TP_STATUS_VLAN_VALID) {
            tci = aux.tp_vlan_tci;
            tpid = (aux.tp_status & TP_STATUS_VLAN_TPID_VALID) ? aux.tp_vlan_tpid : kTpid8021Q;
        }
    }
    uint32_t length = uint32_t(got) + (tpid ? kTagBytes : 0);
    if (length > mtu || (message.msg_flags & MSG_TRUNC && uint32_t(got) > mtu)) {
        FreeRxBuffer(area);
        Add(kRxDropped, 1);
        return true;
    }
    if (tpid)
        RestoreTag(area, uint32_t(got), tpid, tci);
    Deliver(area, length);
    return true;
}

// One ring frame; false ends the notification.
bool PacketDriver::ReadRingFrame()
{
    uint8_t* slot = m_ring + size_t(m_ring_index) * kRingFrameSize;
    tpacket2_hdr* header = reinterpret_cast<tpacket2_hdr*>(slot);
    if (!(__atomic_load_n(&header->tp_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER))
        return false;
    uint32_t mtu = uint32_t(m_params.GetWord(kMtu));
    uint8_t* area = AllocateRxBuffer(mtu, kAlignment, kReserve);
    if (!area)
        return false;

    uint32_t status = header->tp_status;
    uint32_t wire = header->tp_len;
    uint32_t captured = header->tp_snaplen;
    uint16_t tpid = 0, tci = 0;
    if (status & TP_STATUS_VLAN_VALID) {
        tci = header->tp_vlan_tci;
        tpid = (status & TP_STATUS_VLAN_TPID_VALID) ? header->tp_vlan_tpid : kTpid8021Q;
    }
    uint32_t length = wire + (tpid ? kTagBytes : 0);
    bool more = true;
    if (wire <= kHeaderBytes) {
        FreeRxBuffer(area);
        Add(kRxDropped, 1);
        more = false;
    } else if (length > mtu || captured < wire ||
               header->tp_mac + size_t(captured) > kRingFrameSize) {
        FreeRxBuffer(area);
        Add(kRxDropped, 1);
    } else {
        memcpy(area, slot + header->tp_mac, wire);
        if (tpid)
            RestoreTag(area, wire, tpid, tci);
        Deliver(area, length);
    }
    __atomic_store_n(&header->tp_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
    m_ring_index = (m_ring_index + 1) % m_ring_frames;
    return more;
}

void PacketDriver::OnReadable()
{
    long limit = m_params.GetWord(kReadLimit);
    for (long i = 0; i < limit && m_fd >= 0; ++i) {
        if (!(m_ring ? ReadRingFrame() : ReadOne()))
            break;
    }
}

void PacketDriver::OnWritable()
{
    long limit = m_params.GetWord(kWriteLimit);
    for (long i = 0; i < limit; ++i) {
        uint8_t* frame = m_pending;
        uint32_t length = m_pending_length;
        m_pending = nullptr;
        if (!frame)
            frame = DequeueTxPacket(nullptr, &length);
        if (!frame) {
            SetFlags(READ | EXCEP);
            return;
        }
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ETH_P_ALL);
        to.sll_ifindex = m_ifindex;
        to.sll_halen = kMacBytes;
        memcpy(to.sll_addr, frame, kMacBytes);
        ssize_t sent = sendto(m_fd, frame, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (sent == ssize_t(length)) {
            Add(kTxBytes, length);
            Add(kTxPackets, 1);
            FreeRxBuffer(frame);
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_pending = frame;
            m_pending_length = length;
            return;
        }
        Add(kTxDropped, 1);
        FreeRxBuffer(frame);
        return;
    }
}

void PacketDriver::ConsoleCommand(Writable* out, int argc, const char* const* argv)
{
    if (argc >= 1 && strcmp(argv[0], "stats") == 0) {
        RefreshKernelStatistics();
        m_stats.Command(out, argc - 1, argv + 1);
    } else if (argc >= 1 && strcmp(argv[0], "params") == 0) {
        m_params.Command(out, argc - 1, argv + 1);
    } else {
        out->Printf("Usage: stats|params");
    }
}

}  // namespace Corvane
