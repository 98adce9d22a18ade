// nat_tun_host: the NAT layer between two tun devices, for the integration test. Packets
// read from the LAN tun get the link prefix 00 01 08 00 and go down the layer; what leaves
// below is written, without the prefix, to the far tun; the far side's packets go up the
// same way. The configuration comes from an options file ([SAT0], [RULE] groups). Each line
// on standard input runs as a "nat" command; its output, then "--end--", goes to standard
// output. The sweep runs once a second.
//
//   nat_tun_host OPTIONS-FILE LAN-TUN FAR-TUN
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/ConfigReaders.h"
#include "net/NATLayer.h"
#include "runtime/ByteOrder.h"
#include "runtime/Tick.h"
#include "runtime/Timer.h"
#include "runtime/Writable.h"

using namespace Corvane;

namespace {

int OpenTun(const char* name)
{
    int fd = open("/dev/net/tun", O_RDWR);
    if (fd < 0)
        return -1;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
    if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes what reaches it to its tun, without the prefix.
class TunEdge : public ::Protocol {
public:
    explicit TunEdge(int fd) : Protocol(string("tun", false)), m_fd(fd) {}
    bool PushUp(MssgBuf* buf) override { return Write(buf); }
    bool PushDown(MssgBuf* buf) override { return Write(buf); }

private:
    bool Write(MssgBuf* buf)
    {
        if (buf->m_length > MssgBuf::kLinkPrefix && write(m_fd, buf->Data() + MssgBuf::kLinkPrefix,
                                                          buf->m_length - MssgBuf::kLinkPrefix) < 0)
            perror("write");
        MssgBuf::Release(buf, "tun");
        return true;
    }
    int m_fd;
};

class HostTimers : public Timer::Manager {
public:
    HostTimers() : Manager("host", 2) {}
    bool Reschedule() override { return true; }
};

class StdoutWriter : public Writable {
public:
    int write(const char* data, int len) override
    {
        return int(fwrite(data, 1, size_t(len), stdout));
    }
};

MssgBuf* Read(int fd)
{
    uint8_t packet[1600];
    ssize_t n = read(fd, packet, sizeof packet);
    if (n <= 0 || size_t(n) > MssgBuf::kDataSize - MssgBuf::kDefaultHeadroom - MssgBuf::kLinkPrefix)
        return nullptr;
    MssgBuf* buf = MssgBuf::Allocate("tun", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return nullptr;
    uint8_t* at = buf->AddTrailer(uint32_t(n) + MssgBuf::kLinkPrefix);
    StoreBe16(at, 0x0001);
    StoreBe16(at + 2, 0x0800);
    memcpy(at + MssgBuf::kLinkPrefix, packet, size_t(n));
    return buf;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: nat_tun_host OPTIONS-FILE LAN-TUN FAR-TUN\n");
        return 2;
    }
    InitTick(0);
    MssgBuf::grow(MssgBuf::kInitialBlock);
    std::ifstream file(argv[1]);
    std::stringstream text;
    text << file.rdbuf();
    Options options;
    Config::VLANInterface addresses;
    Config::NATInterface settings;
    Config::RuleList rules;
    if (!options.Parse(text.str().c_str(), false) || !addresses.Parse("sat0", &options) ||
        !settings.Parse("sat0", &options) || !rules.Parse("rule", &options)) {
        fprintf(stderr, "bad options\n");
        return 1;
    }
    int lan = OpenTun(argv[2]);
    int far = OpenTun(argv[3]);
    if (lan < 0 || far < 0) {
        perror("tun");
        return 1;
    }
    HostTimers timers;
    NAT::Layer nat(&addresses, &settings, &rules);
    TunEdge lan_edge(lan), far_edge(far);
    nat.SetUpper(&lan_edge);
    nat.SetLower(&far_edge);
    nat.SetManager(&timers);
    if (!nat.Reload(nullptr))
        return 1;
    printf("ready\n--end--\n");
    fflush(stdout);
    StdoutWriter out;
    uint32_t last_sweep = GetTick();
    std::string line;
    for (;;) {
        struct pollfd fds[3] = {{lan, POLLIN, 0}, {far, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 3, 200) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents & POLLIN)
            if (MssgBuf* buf = Read(lan))
                nat.PushDown(buf);
        if (fds[1].revents & POLLIN)
            if (MssgBuf* buf = Read(far))
                nat.PushUp(buf);
        if (fds[2].revents & (POLLIN | POLLHUP)) {
            if (!std::getline(std::cin, line))
                return 0;
            std::istringstream words(line);
            std::vector<std::string> kept;
            for (std::string w; words >> w;)
                kept.push_back(w);
            std::vector<const char*> argv_words;
            for (auto& w : kept)
                argv_words.push_back(w.c_str());
            nat.Command(&out, int(argv_words.size()), argv_words.data());
            printf("--end--\n");
            fflush(stdout);
        }
        if (GetTick() - last_sweep >= 1000) {
            last_sweep = GetTick();
            nat.OnTimeout(last_sweep);
        }
    }
}
