#include "runtime/SocketAddr.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/un.h>
#include <unistd.h>

#include "runtime/ByteOrder.h"
#include "runtime/IpAddr.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const char kInetPrefix[] = "INET;";
const char kInet6Prefix[] = "INET6;";
const char kUnixPrefix[] = "UNIX;";

// The longest UNIX path: the path field less its terminating NUL.
const size_t kMaxUnixPath = sizeof(sockaddr_un::sun_path) - 1;

// Network-order fields, written and read byte by byte.
uint16_t LoadPort(const void* field)
{
    return LoadBe16(static_cast<const uint8_t*>(field));
}

void StorePort(void* field, uint16_t port)
{
    StoreBe16(static_cast<uint8_t*>(field), port);
}

uint32_t LoadInet(const in_addr& field)
{
    return IpAddr(reinterpret_cast<const uint8_t*>(&field)).Value();
}

void StoreInet(in_addr* field, uint32_t address)
{
    IpAddr(address).CopyTo(reinterpret_cast<uint8_t*>(field));
}

int FamilyOf(const sockaddr* address)
{
    sa_family_t family;
    memcpy(&family, &address->sa_family, sizeof family);
    return family;
}

// A decimal port of 0 to 65535 that fills the whole text.
bool ParseDecimalPort(const char* text, uint16_t* port)
{
    if (!*text)
        return false;
    uint32_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > 0xFFFF)
            return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

string Inet6Text(const in6_addr& address)
{
    char text[100];
    if (!inet_ntop(AF_INET6, &address, text, sizeof text))
        return string();
    return string(text);
}

string UnixPath(const sockaddr_un* address)
{
    return string(address->sun_path, strnlen(address->sun_path, sizeof address->sun_path));
}

// The text of a sockaddr of a known family; with_port selects the ";%u" part.
string Format(const sockaddr* address, bool with_port, uint16_t port)
{
    if (!address)
        return string();
    switch (FamilyOf(address)) {
    case AF_INET: {
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(address);
        uint32_t a = LoadInet(in->sin_addr);
        if (with_port)
            return string::Join(kInetPrefix, IpAddrPortToString(a, port).Text());
        return string::Join(kInetPrefix, IpAddr(a).ToString().Text());
    }
    case AF_INET6: {
        const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        string host = Inet6Text(in6->sin6_addr);
        if (with_port)
            return string::Format("INET6;%s;%u", host.Text(), static_cast<unsigned>(port));
        return string::Format("INET6;%s", host.Text());
    }
    case AF_UNIX:
        return string::Join(kUnixPrefix,
                            UnixPath(reinterpret_cast<const sockaddr_un*>(address)).Text());
    default:
        return string();
    }
}

uint16_t PortOf(const sockaddr* address)
{
    if (!address)
        return 0;
    switch (FamilyOf(address)) {
    case AF_INET:
        return LoadPort(&reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    case AF_INET6:
        return LoadPort(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    default:
        return 0;
    }
}

}  // namespace

int SocketAddr::FamilySize(int family)
{
    switch (family) {
    case AF_UNIX:
        return sizeof(sockaddr_un);
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    default:
        return 0;
    }
}

SocketAddr::SocketAddr() : m_length(0), m_address(nullptr) {}

SocketAddr::SocketAddr(int family) : SocketAddr()
{
    SetFamily(family);
}

SocketAddr::SocketAddr(const SocketAddr& other) : SocketAddr()
{
    if (other.m_length)
        CopyFrom(other.GetFamily(), other.m_address);
}

SocketAddr::SocketAddr(const sockaddr* address) : SocketAddr()
{
    Set(address);
}

SocketAddr::SocketAddr(const sockaddr* address, uint16_t port) : SocketAddr()
{
    if (!Set(address, port))
        Clear();
}

SocketAddr::SocketAddr(const char* text) : SocketAddr()
{
    Parse(text);
}

SocketAddr::~SocketAddr()
{
    MemFree(m_address);
}

SocketAddr& SocketAddr::operator=(const SocketAddr& other)
{
    if (this != &other && other.m_length)
        CopyFrom(other.GetFamily(), other.m_address);
    return *this;
}

bool SocketAddr::Set(const SocketAddr& other)
{
    if (!other.m_length)
        return false;
    if (this == &other)
        return true;
    return CopyFrom(other.GetFamily(), other.m_address);
}

bool SocketAddr::Set(const sockaddr* address)
{
    if (!address)
        return false;
    return CopyFrom(FamilyOf(address), address);
}

bool SocketAddr::Set(const sockaddr* address, uint16_t port)
{
    return Set(address) && SetInetPort(port);
}

bool SocketAddr::Set(const SocketAddr& other, uint16_t port)
{
    return Set(other) && SetInetPort(port);
}

bool SocketAddr::SetInetPort(uint16_t port)
{
    int family = GetFamily();
    if (family != AF_INET && family != AF_INET6)
        return false;
    SetPort(port);
    return true;
}

void SocketAddr::Clear()
{
    MemFree(m_address);
    m_address = nullptr;
    m_length = 0;
}

bool SocketAddr::SetFamily(int family)
{
    if (m_length && family == GetFamily())
        return true;
    Clear();
    int size = FamilySize(family);
    if (!size)
        return false;
    m_address = static_cast<sockaddr*>(MemCalloc(1, static_cast<size_t>(size)));
    if (!m_address)
        return false;
    m_length = size;
    sa_family_t f = static_cast<sa_family_t>(family);
    memcpy(&m_address->sa_family, &f, sizeof f);
    return true;
}

bool SocketAddr::CopyFrom(int family, const void* bytes)
{
    if (!SetFamily(family))
        return false;
    memmove(m_address, bytes, static_cast<size_t>(m_length));
    return true;
}

int SocketAddr::ParseFamily(const char** text)
{
    if (!text || !*text)
        return 0;
    const char* t = *text;
    if (strncmp(t, kInetPrefix, sizeof kInetPrefix - 1) == 0) {
        *text = t + sizeof kInetPrefix - 1;
        return AF_INET;
    }
    if (strncmp(t, kInet6Prefix, sizeof kInet6Prefix - 1) == 0) {
        *text = t + sizeof kInet6Prefix - 1;
        return AF_INET6;
    }
    if (strncmp(t, kUnixPrefix, sizeof kUnixPrefix - 1) == 0) {
        *text = t + sizeof kUnixPrefix - 1;
        return AF_UNIX;
    }
    return 0;
}

bool SocketAddr::IsAddressText(const char* text)
{
    return ParseFamily(&text) != 0;
}

bool SocketAddr::Parse(const char* text)
{
    const char* rest = text;
    int family = ParseFamily(&rest);
    switch (family) {
    case AF_UNIX: {
        size_t n = strlen(rest);
        if (n == 0 || n > kMaxUnixPath || !SetFamily(AF_UNIX))
            break;
        sockaddr_un* un = reinterpret_cast<sockaddr_un*>(m_address);
        memset(un->sun_path, 0, sizeof un->sun_path);
        memcpy(un->sun_path, rest, n);
        return true;
    }
    case AF_INET: {
        uint32_t address;
        uint16_t port;
        if (!ParseIpPort(rest, &address, &port))
            break;
        return SetInet(address, port);
    }
    case AF_INET6: {
        const char* semicolon = strchr(rest, ';');
        if (!semicolon)
            break;
        char host[INET6_ADDRSTRLEN];
        size_t n = static_cast<size_t>(semicolon - rest);
        if (n >= sizeof host)
            break;
        memcpy(host, rest, n);
        host[n] = '\0';
        in6_addr address;
        uint16_t port;
        if (inet_pton(AF_INET6, host, &address) != 1 || !ParseDecimalPort(semicolon + 1, &port))
            break;
        if (!SetFamily(AF_INET6))
            break;
        sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(m_address);
        in6->sin6_addr = address;
        StorePort(&in6->sin6_port, port);
        return true;
    }
    default:
        break;
    }
    Clear();
    return false;
}

string SocketAddr::ToString() const
{
    return Format(m_address, true, PortOf(m_address));
}

string SocketAddr::ToString(uint16_t port) const
{
    return Format(m_address, true, port);
}

string SocketAddr::ToString(const sockaddr* address)
{
    return Format(address, true, PortOf(address));
}

string SocketAddr::ToString(const sockaddr* address, uint16_t port)
{
    return Format(address, true, port);
}

string SocketAddr::ToStringNoPort() const
{
    return Format(m_address, false, 0);
}

string SocketAddr::HostText() const
{
    switch (GetFamily()) {
    case AF_INET:
        return IpAddr(GetInetAddress()).ToString();
    case AF_INET6:
        return Inet6Text(reinterpret_cast<const sockaddr_in6*>(m_address)->sin6_addr);
    default:
        return string();
    }
}

bool SocketAddr::HostTextOf(const char* text, string* out)
{
    SocketAddr address;
    if (!out || !address.Parse(text))
        return false;
    if (address.GetFamily() == AF_UNIX)
        *out = UnixPath(reinterpret_cast<const sockaddr_un*>(address.m_address));
    else
        *out = address.HostText();
    return true;
}

string SocketAddr::MakeInet(uint32_t address, uint16_t port)
{
    return string::Join(kInetPrefix, IpAddrPortToString(address, port).Text());
}

string SocketAddr::FromNumericHost(const char* host, uint16_t port)
{
    if (!host)
        return string();
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result)
        return string();
    int family = result->ai_family;
    freeaddrinfo(result);
    if (family == AF_INET)
        return string::Format("INET;%s;%u", host, static_cast<unsigned>(port));
    if (family == AF_INET6)
        return string::Format("INET6;%s;%u", host, static_cast<unsigned>(port));
    return string();
}

string SocketAddr::LoopbackText(uint16_t port)
{
    return string::Format("INET;127.0.0.1;%u", static_cast<unsigned>(port));
}

string SocketAddr::AnyInet6Text(uint16_t port)
{
    return string::Format("INET6;::;%u", static_cast<unsigned>(port));
}

int SocketAddr::GetFamily() const
{
    return m_length ? FamilyOf(m_address) : 0;
}

bool SocketAddr::SetInet(uint32_t address, uint16_t port)
{
    if (!SetFamily(AF_INET))
        return false;
    sockaddr_in* in = reinterpret_cast<sockaddr_in*>(m_address);
    memset(in, 0, sizeof *in);
    in->sin_family = AF_INET;
    StoreInet(&in->sin_addr, address);
    StorePort(&in->sin_port, port);
    return true;
}

bool SocketAddr::GetInet(uint32_t* address, uint16_t* port) const
{
    if (GetFamily() != AF_INET)
        return false;
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(m_address);
    if (address)
        *address = LoadInet(in->sin_addr);
    if (port)
        *port = LoadPort(&in->sin_port);
    return true;
}

uint32_t SocketAddr::GetInetAddress() const
{
    uint32_t address = 0xFFFFFFFFu;
    GetInet(&address, nullptr);
    return address;
}

uint16_t SocketAddr::GetPort() const
{
    return m_length ? PortOf(m_address) : 0;
}

void SocketAddr::SetPort(uint16_t port)
{
    switch (GetFamily()) {
    case AF_INET:
        StorePort(&reinterpret_cast<sockaddr_in*>(m_address)->sin_port, port);
        break;
    case AF_INET6:
        StorePort(&reinterpret_cast<sockaddr_in6*>(m_address)->sin6_port, port);
        break;
    default:
        break;
    }
}

bool SocketAddr::operator==(const SocketAddr& other) const
{
    if (m_length != other.m_length)
        return false;
    return m_length == 0 || memcmp(m_address, other.m_address, static_cast<size_t>(m_length)) == 0;
}

bool SocketAddr::IsMulticast() const
{
    switch (GetFamily()) {
    case AF_INET:
        return (GetInetAddress() >> 28) == 0xE;
    case AF_INET6:
        return reinterpret_cast<const sockaddr_in6*>(m_address)->sin6_addr.s6_addr[0] == 0xFF;
    default:
        return false;
    }
}

bool SocketAddr::IsLoopback() const
{
    switch (GetFamily()) {
    case AF_INET:
        return GetInetAddress() == 0x7F000001u;
    case AF_INET6: {
        static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static const uint8_t kMapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
        const uint8_t* a = reinterpret_cast<const sockaddr_in6*>(m_address)->sin6_addr.s6_addr;
        return memcmp(a, kLoopback, 16) == 0 || memcmp(a, kMapped, 16) == 0;
    }
    default:
        return false;
    }
}

string SocketAddr::InterfaceName() const
{
    if (GetFamily() != AF_INET)
        return string();
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)  // descriptor 0 is a valid socket when standard input was closed
        return string();
    string name;
    uint32_t wanted = GetInetAddress();
    if (struct if_nameindex* list = if_nameindex()) {
        for (struct if_nameindex* i = list; i->if_index != 0 && i->if_name; ++i) {
            ifreq request;
            memset(&request, 0, sizeof request);
            strncpy(request.ifr_name, i->if_name, IFNAMSIZ - 1);
            if (ioctl(fd, SIOCGIFADDR, &request) != 0)
                continue;
            const sockaddr* found = &request.ifr_addr;
            if (FamilyOf(found) == AF_INET &&
                LoadInet(reinterpret_cast<const sockaddr_in*>(found)->sin_addr) == wanted) {
                name = string(i->if_name);
                break;
            }
        }
        if_freenameindex(list);
    }
    ::close(fd);
    return name;
}

namespace {

ip_mreqn MembershipRequest(uint32_t group, int index)
{
    ip_mreqn request;
    memset(&request, 0, sizeof request);
    StoreInet(&request.imr_multiaddr, group);
    request.imr_ifindex = index;
    return request;
}

}  // namespace

bool SocketAddr::JoinMulticastGroup(int descriptor, const string& interface) const
{
    if (GetFamily() != AF_INET)
        return false;
    uint32_t group = GetInetAddress();
    if (interface.Length() > 0) {
        int index = static_cast<int>(if_nametoindex(interface.Text()));
        if (index == 0)
            Print("SocketAddr::JoinMulticastGroup - failed to join, no such interface: \"%s\"\n",
                  interface.Text());
        ip_mreqn request = MembershipRequest(group, index);
        if (setsockopt(descriptor, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
            int err = errno;
            Print("SocketAddr::JoinMulticastGroup - failed to join on interface %d \"%s\": %s\n",
                  index, interface.Text(), strerror(err));
            errno = err;
            return false;
        }
        return setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) == 0;
    }

    struct if_nameindex* list = if_nameindex();
    if (!list) {
        Print("SocketAddr::JoinMulticastGroup - no interfaces!\n");
        return false;
    }
    bool joined = false;
    int failure = 0;
    for (int position = 0; list[position].if_index != 0; ++position) {
        ip_mreqn request = MembershipRequest(group, static_cast<int>(list[position].if_index));
        if (setsockopt(descriptor, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) {
            joined = true;
            continue;
        }
        failure = errno;
        Print("SocketAddr::JoinMulticastGroup - failed to join on interface %d \"%s\": %s\n",
              position, list[position].if_name, strerror(failure));
    }
    if_freenameindex(list);
    if (!joined && failure)
        errno = failure;
    return joined;
}

bool SocketAddr::SetMulticastTransmitInterface(int descriptor, const string& interface) const
{
    if (GetFamily() != AF_INET)
        return false;
    int index = 0;
    if (interface.Length() > 0) {
        index = static_cast<int>(if_nametoindex(interface.Text()));
        if (index == 0) {
            Print("SocketAddr::SetMulticastTransmitInterface - no such interface %s!\n",
                  interface.Text());
            return false;
        }
    }
    ip_mreqn request = MembershipRequest(GetInetAddress(), index);
    return setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) == 0;
}

}  // namespace Corvane
