// The codec against a real peer: the IGMP messages the Linux kernel sends when a socket
// joins and leaves a group (IGMPv3 reports, and with the interface forced to version 2 the
// IGMPv2 report and leave) decode, verify and encode back to the same bytes.
//
// Runs as root in a network namespace of its own, on a veth pair made there: the socket
// joins on one end and a packet socket reads the other. Skipped when not root, when
// namespaces or veth pairs cannot be made, and in the big-endian build under qemu-user
// (whose emulation of packet sockets this test does not rely on).
#include "net/core/IgmpCodec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Corvane;

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kJoinIf = "igmpv0";
const char* const kCaptureIf = "igmpv1";
const uint32_t kGroup = 0xEF010203u;  // 239.1.2.3

// Enters a new network namespace for the life of the object and goes back after.
class OwnNamespace {
public:
    OwnNamespace() : m_home(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        if (m_home < 0) {
            m_error = std::string("open /proc/self/ns/net: ") + strerror(errno);
            return;
        }
        if (unshare(CLONE_NEWNET) != 0) {
            m_error = std::string("unshare: ") + strerror(errno);
            close(m_home);
            m_home = -1;
        }
    }
    ~OwnNamespace()
    {
        if (m_home >= 0) {
            setns(m_home, CLONE_NEWNET);
            close(m_home);
        }
    }
    const std::string& Error() const { return m_error; }

private:
    int m_home;
    std::string m_error;
};

bool WriteFile(const std::string& path, const char* text)
{
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok = fputs(text, f) >= 0;
    return fclose(f) == 0 && ok;
}

bool IsRunning(int fd, const char* name)
{
    ifreq req;
    memset(&req, 0, sizeof req);
    snprintf(req.ifr_name, sizeof req.ifr_name, "%s", name);
    return ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_RUNNING);
}

// The IGMP messages in the IPv4 packets read from fd until one satisfies done, or ms have
// passed: each IP header stripped by its IHL (the kernel's carries the router-alert option)
// and the message cut at the IP total length.
std::vector<Bytes> Capture(int fd, int ms, const std::function<bool(const Bytes&)>& done)
{
    std::vector<Bytes> messages;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (messages.empty() || !done(messages.back())) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 20 || (buf[0] >> 4) != 4 || buf[9] != IPPROTO_IGMP)
            continue;
        size_t ihl = (buf[0] & 0x0F) * 4u;
        size_t total = (static_cast<size_t>(buf[2]) << 8) | buf[3];
        if (ihl < 20 || total > static_cast<size_t>(n) || total <= ihl)
            continue;
        messages.emplace_back(buf + ihl, buf + total);
    }
    return messages;
}

// Decodes, verifies and re-encodes one message; the type byte says which codec applies.
void CheckRoundTrip(const Bytes& message)
{
    SCOPED_TRACE(IgmpTypeName(message[0]).Text());
    string error;
    int length = static_cast<int>(message.size());
    ASSERT_TRUE(IgmpCheckChecksum(message.data(), length, error)) << error.Text();

    IgmpV2Header v2;
    ASSERT_TRUE(IgmpDecodeV2(v2, message.data(), length, error)) << error.Text();
    uint8_t out[512];
    int written = sizeof out;
    if (message[0] == kIgmpReportV3) {
        IgmpReportHeader report;
        ASSERT_TRUE(report.Decode(message.data(), length, error)) << error.Text();
        ASSERT_TRUE(report.Encode(out, written, error)) << error.Text();
    } else {
        ASSERT_EQ(length, IgmpV2Header::kSize);
        ASSERT_TRUE(IgmpEncodeV2(v2, out, written, error)) << error.Text();
    }
    ASSERT_EQ(Bytes(out, out + written), message);

    // Built afresh, with the checksum the codec computes.
    out[2] = out[3] = 0x55;
    ASSERT_TRUE(IgmpSetChecksum(out, written, error));
    EXPECT_EQ(Bytes(out, out + written), message);
}

// The group records of a v3 report as (record type, group) pairs.
std::vector<std::pair<int, uint32_t>> RecordsOf(const Bytes& message)
{
    std::vector<std::pair<int, uint32_t>> records;
    IgmpReportHeader report;
    string error;
    if (report.Decode(message.data(), static_cast<int>(message.size()), error))
        for (const IgmpReportHeader::GroupRecord* r : report.m_records)
            records.emplace_back(r->m_record_type, r->m_group.Value());
    return records;
}

TEST(IgmpKernelReports, DecodeVerifyAndEncodeToTheSameBytes)
{
#if defined(__s390x__)
    GTEST_SKIP() << "not run under qemu-user (big-endian build)";
#endif
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a network namespace and a veth pair";
    OwnNamespace ns;
    if (!ns.Error().empty())
        GTEST_SKIP() << "no network namespace: " << ns.Error();
    std::string setup = std::string("ip link add ") + kJoinIf + " type veth peer name " +
                        kCaptureIf + " && ip addr add 10.88.0.1/24 dev " + kJoinIf +
                        " && ip link set " + kJoinIf + " up && ip link set " + kCaptureIf + " up";
    if (system(setup.c_str()) != 0)
        GTEST_SKIP() << "cannot make a veth pair: " << setup;

    int capture = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    ASSERT_GE(capture, 0) << strerror(errno);
    sockaddr_ll where;
    memset(&where, 0, sizeof where);
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_IP);
    where.sll_ifindex = static_cast<int>(if_nametoindex(kCaptureIf));
    ASSERT_EQ(bind(capture, reinterpret_cast<sockaddr*>(&where), sizeof where), 0)
        << strerror(errno);

    int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(probe, 0);
    for (int i = 0; i < 300 && !(IsRunning(probe, kJoinIf) && IsRunning(probe, kCaptureIf)); ++i)
        poll(nullptr, 0, 10);
    ASSERT_TRUE(IsRunning(probe, kJoinIf));
    close(probe);

    ip_mreqn join;
    memset(&join, 0, sizeof join);
    join.imr_multiaddr.s_addr = htonl(kGroup);
    join.imr_ifindex = static_cast<int>(if_nametoindex(kJoinIf));

    for (int version : {3, 2}) {
        SCOPED_TRACE("IGMPv" + std::to_string(version));
        std::string knob =
            std::string("/proc/sys/net/ipv4/conf/") + kJoinIf + "/force_igmp_version";
        ASSERT_TRUE(WriteFile(knob, version == 3 ? "3" : "2")) << knob;

        using Records = std::vector<std::pair<int, uint32_t>>;
        // Joining is a v3 change to EXCLUDE {} (record type 4), leaving a change to
        // INCLUDE {} (3); in v2 a report and a leave for the group.
        auto is_join = [version](const Bytes& m) {
            if (version == 3)
                return m[0] == kIgmpReportV3 && RecordsOf(m) == Records{{4, kGroup}};
            return m.size() == 8 && m[0] == kIgmpReportV2 &&
                   Bytes(m.begin() + 4, m.end()) == Bytes{239, 1, 2, 3};
        };
        auto is_leave = [version](const Bytes& m) {
            if (version == 3)
                return m[0] == kIgmpReportV3 && RecordsOf(m) == Records{{3, kGroup}};
            return m.size() == 8 && m[0] == kIgmpLeave &&
                   Bytes(m.begin() + 4, m.end()) == Bytes{239, 1, 2, 3};
        };

        int member = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(member, 0);
        ASSERT_EQ(setsockopt(member, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0)
            << strerror(errno);
        std::vector<Bytes> joined = Capture(capture, 5000, is_join);
        ASSERT_FALSE(joined.empty() || !is_join(joined.back())) << "no report after the join";
        ASSERT_EQ(setsockopt(member, IPPROTO_IP, IP_DROP_MEMBERSHIP, &join, sizeof join), 0)
            << strerror(errno);
        close(member);
        // v3 may repeat the join report before the leave.
        std::vector<Bytes> left = Capture(capture, 5000, is_leave);
        ASSERT_FALSE(left.empty() || !is_leave(left.back())) << "no leave after the leave";

        for (const Bytes& m : joined)
            CheckRoundTrip(m);
        for (const Bytes& m : left)
            CheckRoundTrip(m);
    }
    close(capture);
}

}  // namespace
