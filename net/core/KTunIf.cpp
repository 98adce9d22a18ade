// The own-host tunnel layer and the turnaround layer.
#include "net/core/KTunIf.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/AddressText.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const ParamDefinition kParams[] = {
    {"address", ParamValue("169.254.0.1")},
    {"netmask", ParamValue("255.255.0.0")},
    {"max_tx_queue", ParamValue::Integer(100)},
};
const ParamDefinition kCounters[KTunIf::kCounterCount] = {
    {"interface", ParamValue("no interface")}, {"rx_bytes", ParamValue::Integer(0)},
    {"rx_packets", ParamValue::Integer(0)},    {"rx_errors", ParamValue::Integer(0)},
    {"tx_bytes", ParamValue::Integer(0)},      {"tx_packets", ParamValue::Integer(0)},
    {"tx_errors", ParamValue::Integer(0)},     {"tx_drop_packets", ParamValue::Integer(0)},
};

const char kOwner[] = "KTUN";
const char kReadOwner[] = "ktun";
constexpr char kTunDevice[] = "/dev/net/tun";

// A dotted quad and nothing after it.
bool ParseAddress(const char* text, uint32_t* address)
{
    const char* cursor = text;
    return text && ScanDottedQuad(address, &cursor) && *cursor == '\0';
}

void AddTo(ParamValue& value, long amount)
{
    value = ParamValue::Integer(long(int32_t(uint32_t(value.GetInteger()) + uint32_t(amount))));
}

}  // namespace

KTunIf::KTunIf(EventLoop* loop)
    : Protocol(string("KTunIf", false)),
      FileDescriptorHandler(string("ktun", false), READ | EXCEP, loop),
      m_params(3, m_param_values, kParams), m_counters(kCounterCount, m_counter_values, kCounters),
      m_queue("KTunIf")
{
    m_params.Reset();
    m_counters.Reset();
}

KTunIf::~KTunIf()
{
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (m_control >= 0)
        close(m_control);
    m_queue.ReleaseAll();
}

int KTunIf::OpenTunDevice()
{
    int fd = open(kTunDevice, O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return -1;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (ioctl(fd, TUNSETIFF, &request) < 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    memcpy(m_ifname, request.ifr_name, IFNAMSIZ - 1);
    m_ifname[IFNAMSIZ - 1] = '\0';
    return fd;
}

bool KTunIf::Fail()
{
    close(m_fd);
    m_fd = -1;
    return false;
}

bool KTunIf::Open()
{
    m_fd = OpenTunDevice();
    if (m_fd < 0) {
        PrintLevel(0, "Fatal Error - Could not create Ktun Interface: %s!\n", strerror(errno));
        return false;
    }
    int flags = fcntl(m_fd, F_GETFL);
    if (flags < 0 || fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        PrintLevel(0, "Fatal Error - Could not fnctl Ktun!\n");
        return Fail();
    }
    if (m_control < 0) {
        m_control = socket(AF_INET, SOCK_STREAM, 0);
        if (m_control < 0) {
            PrintLevel(0, "Ktun failed (%d) to create temp socket(%s): %s\n", m_control, m_ifname,
                       strerror(errno));
            return Fail();
        }
    }
    ifreq request{};
    memcpy(request.ifr_name, m_ifname, sizeof m_ifname);
    int result = ioctl(m_control, SIOCGIFINDEX, &request);
    if (result < 0) {
        PrintLevel(0, "Ktun failed (%d) to get interface %s index: %s\n", result, m_ifname,
                   strerror(errno));
        return Fail();
    }
    result = ioctl(m_control, SIOCGIFFLAGS, &request);
    if (result < 0) {
        PrintLevel(0, "Ktun failed (%d) to get interface %s flags: %s\n", result, m_ifname,
                   strerror(errno));
        return Fail();
    }
    if (!(request.ifr_flags & IFF_UP)) {
        request.ifr_flags |= IFF_UP;
        if (ioctl(m_control, SIOCSIFFLAGS, &request) < 0) {
            PrintLevel(0, "Ktun failed to set interface flags to UP: %s\n", strerror(errno));
            return Fail();
        }
    }
    if (!m_event_loop || !m_event_loop->AddHandler(this)) {
        PrintLevel(0, "Ktun failed to add self to event loop\n");
        return Fail();
    }
    return true;
}

bool KTunIf::SetAddress(unsigned long request_code, const char* text, const char* what)
{
    uint32_t address = 0;
    if (!ParseAddress(text, &address)) {
        Print("KTunIf invalid %s: %s\n", what, text ? text : "");
        return false;
    }
    ifreq request{};
    memcpy(request.ifr_name, m_ifname, sizeof m_ifname);
    sockaddr_in* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(address);
    int result = ioctl(m_control, request_code, &request);
    if (result < 0) {
        Print("Ktun failed (%d) to set interface %s %s to %s: %s\n", result, m_ifname, what, text,
              strerror(errno));
        return false;
    }
    return true;
}

bool KTunIf::Reload(const Group* group)
{
    m_params.Reset();
    m_params.Load(group);
    if (m_fd < 0 && !Open())
        return false;
    return SetAddress(SIOCSIFADDR, m_params.GetValue(0u)->GetText(), "address") &&
           SetAddress(SIOCSIFNETMASK, m_params.GetValue(1u)->GetText(), "netmask");
}

bool KTunIf::PushUp(MssgBuf* buf)
{
    long limit = m_params.GetWord(2);
    if (long(m_queue.Count()) > limit) {
        MssgBuf::Release(m_queue.Take(), kOwner);
        m_counters.Increment(kTxDropPackets);
    }
    m_queue.Append(buf);
    SetFlags(READ | WRITE | EXCEP);
    return true;
}

bool KTunIf::PushDown(MssgBuf* buf)
{
    PrintLevel(0, "ktun doest take packets down\n");
    MssgBuf::Release(buf, kOwner);
    return true;
}

void KTunIf::OnWrite()
{
    MssgBuf* buf = m_queue.Oldest();
    if (!buf)
        return;
    ssize_t written = ::write(m_fd, buf->Data(), buf->m_length);
    if (written == ssize_t(buf->m_length)) {
        m_queue.Remove(buf);
        AddTo(m_counter_values[kTxBytes], long(written));
        m_counters.Increment(kTxPackets);
        MssgBuf::Release(buf, kOwner);
    } else {
        int error = written < 0 ? errno : 0;
        PrintLevel(1, "Ktun- fail to send(), res=%d m_fd=%d %s\n", int(written), m_fd,
                   strerror(error));
        if (error != EAGAIN && error != ENOMEM && error != EBUSY) {
            m_queue.Remove(buf);
            MssgBuf::Release(buf, kOwner);
        }
        m_counters.Increment(kTxErrors);
    }
    if (m_queue.IsEmpty())
        SetFlags(READ | EXCEP);
}

void KTunIf::OnRead()
{
    MssgBuf* buf = MssgBuf::Allocate(kReadOwner, kReadHeadroom);
    if (!buf) {
        PrintLevel(0, "KTunIf::read failed to allocate buffer\n");
        return;
    }
    ssize_t got = ::read(m_fd, buf->Data(), MssgBuf::kDataSize - 1 - buf->m_offset);
    if (got <= 0) {
        PrintLevel(1, "KTunIf::read dropping mssg: failed to read\n");
        MssgBuf::Release(buf, kOwner);
        m_counters.Increment(kRxErrors);
        return;
    }
    buf->m_length = uint32_t(got);
    m_counters.Increment(kRxPackets);
    AddTo(m_counter_values[kRxBytes], long(got));
    if (!Protocol::PushDown(buf))
        MssgBuf::Release(buf, kOwner);
}

void KTunIf::RefreshInterfaceCounter()
{
    if (m_ifname[0])
        m_counter_values[kInterface] = ParamValue(m_ifname);
}

void KTunIf::Command(Writable* out, int argc, const char* const* argv)
{
    if (argc >= 1 && strcmp(argv[0], "stats") == 0) {
        RefreshInterfaceCounter();
        m_counters.Command(out, argc - 1, argv + 1);
    } else if (argc >= 1 && strcmp(argv[0], "params") == 0) {
        m_params.Command(out, argc - 1, argv + 1);
    } else {
        out->Printf("Usage: stats|params\n");
    }
}

QenvorFilterTrampoline::QenvorFilterTrampoline() : Protocol(string("QenvorFilterTrampoline", false))
{}

bool QenvorFilterTrampoline::PushUp(MssgBuf* buf)
{
    if (buf->m_flags & MssgBuf::kFlagFilterMark) {
        MssgBuf::Release(buf, "QenvorFilterTrampolineUpDown");
        return true;
    }
    return Protocol::PushDown(buf);
}

bool QenvorFilterTrampoline::PushDown(MssgBuf* buf)
{
    if (buf->m_flags & MssgBuf::kFlagFilterMark) {
        MssgBuf::Release(buf, "QenvorFilterTrampolineDownUp");
        return true;
    }
    return Protocol::PushUp(buf);
}

}  // namespace Corvane
