#include "config/BoardIdentity.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/FileUtil.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

const int kModel129 = 129;
const int kModel146 = 146;

struct Identity {
    char assembly_part_number[64];
    int board_revision;
    char cpu_type[16];
    int model_number;
    int hardware_serial_number;
    int serial_number;
    int sub_functional_id;
    int platform_family;
};

Identity s_identity;

// Reads at most limit bytes of an item file into out (NUL-terminated, so out holds
// limit + 1 bytes). Items whose name contains "opt" are the program's own files under
// /etc/corvane/sorvik, the others the board's under /proc/board_info. False when the file
// cannot be opened or read.
bool ReadItem(const char* name, char* out, size_t limit)
{
    char item[128];
    snprintf(item, sizeof item,
             strstr(name, "opt") ? "/etc/corvane/sorvik/%s" : "/proc/board_info/%s", name);
    char path[512];
    out[0] = '\0';
    if (!SystemPath(item, path, sizeof path))
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t got = 0;
    bool ok = ReadUpTo(fd, out, limit, &got);
    close(fd);
    out[ok ? got : 0] = '\0';
    return ok;
}

// A text item: the file's first bytes up to the limit (out holds limit + 1 bytes), without
// the line end that the board's files close with. out changes only when the file was read.
bool ReadText(const char* name, char* out, size_t limit)
{
    char text[128];
    if (limit >= sizeof text || !ReadItem(name, text, limit))
        return false;
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[--n] = '\0';
    memcpy(out, text, n + 1);
    return true;
}

// A number item: the first 15 bytes as a decimal integer. Leading blanks and a sign are
// allowed; parsing stops at the first other character (text without digits reads as 0).
// Values beyond 32 bits saturate. *out changes only when the file was read.
bool ReadNumber(const char* name, int* out)
{
    char text[16];
    if (!ReadItem(name, text, 15))
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        value = 2147483647LL;
    *out = static_cast<int>(value);
    return true;
}

// Steps 1-6 of the load, in order, stopping at the first required item that cannot be
// read. An item that is read replaces its value; the others keep theirs (0 or "" before
// the first load), so a failed reload does not wipe what an earlier load found.
bool LoadItems(Identity& id)
{
    if (!ReadText("assembly_part_number", id.assembly_part_number, 63))
        return false;
    if (!ReadNumber("board_revision", &id.board_revision))
        return false;
    if (!ReadText("cpu_type", id.cpu_type, 15))
        return false;
    if (!ReadNumber("model_number", &id.model_number))
        return false;

    if (id.model_number == kModel129) {
        // The board's own serial number, which the unit may replace with an external one.
        bool have_hardware = ReadNumber("serial_number", &id.hardware_serial_number);
        int external = 0;
        if (!ReadNumber("external_serial_enable", &external))
            external = 0;
        if (external == 0) {
            if (have_hardware)
                id.serial_number = id.hardware_serial_number;
        } else if (have_hardware) {
            if (!ReadNumber("serial_number.opt", &id.serial_number))
                return false;
        }
        if (!have_hardware)
            return false;
    } else if (!ReadNumber("serial_number", &id.serial_number)) {
        return false;
    }

    if (id.model_number == kModel146 && !ReadNumber("sub_functional_id", &id.sub_functional_id))
        return false;
    return true;
}

// A datagram socket to put interface requests to; -1 when none can be opened.
int RequestSocket()
{
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

bool RequestInterface(int fd, unsigned long request, const char* ifname, struct ifreq* ifr)
{
    memset(ifr, 0, sizeof *ifr);
    if (!ifname || strlen(ifname) >= sizeof ifr->ifr_name) {
        errno = ENODEV;
        return false;
    }
    strncpy(ifr->ifr_name, ifname, sizeof ifr->ifr_name - 1);
    return ioctl(fd, request, ifr) == 0;
}

uint32_t AddressOf(const struct sockaddr& sa)
{
    struct sockaddr_in sin;
    memcpy(&sin, &sa, sizeof sin);
    return ntohl(sin.sin_addr.s_addr);
}

}  // namespace

int PlatformFamilyOfModel(int model)
{
    switch (model) {
    case 103:
    case 104:
    case 105:
    case 129:
    case 132:
        return 1;
    case 100:
    case 101:
    case 102:
    case 134:
    case 135:
        return 2;
    case 128:
    case 133:
        return 4;
    case 139:
    case 146:
        return 6;
    default:
        return 0;
    }
}

bool LoadBoardIdentity()
{
    bool ok = LoadItems(s_identity);
    s_identity.platform_family = PlatformFamilyOfModel(s_identity.model_number);
    return ok;
}

const char* GetAssemblyPartNumber()
{
    return s_identity.assembly_part_number;
}

int GetBoardRevision()
{
    return s_identity.board_revision;
}

const char* GetCpuType()
{
    return s_identity.cpu_type;
}

int GetModelNumber()
{
    return s_identity.model_number;
}

int GetSerialNumber()
{
    return s_identity.serial_number;
}

int GetHardwareSerialNumber()
{
    return s_identity.model_number == kModel129 ? s_identity.hardware_serial_number : 0;
}

int GetPlatformFamily()
{
    return s_identity.platform_family;
}

int GetSubFunctionalId()
{
    return s_identity.model_number == kModel146 ? s_identity.sub_functional_id : 0;
}

bool IsModel129Cached()
{
    return s_identity.model_number == kModel129;
}

bool ProbeHardware(const char* ifname, uint8_t mac[6])
{
    int fd = RequestSocket();
    if (fd < 0)
        return false;
    struct ifreq ifr;
    bool ok = RequestInterface(fd, SIOCGIFHWADDR, ifname, &ifr);
    if (ok)
        memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    else
        PrintLevel(0, "ProbeHardware: failed to ioctl %s\n", strerror(errno));
    close(fd);
    return ok;
}

bool GetInterfaceAddress(const char* ifname, uint32_t* address, uint32_t* netmask)
{
    *address = 0;
    *netmask = 0;
    int fd = RequestSocket();
    if (fd < 0)
        return false;
    struct ifreq ifr;
    bool ok = RequestInterface(fd, SIOCGIFADDR, ifname, &ifr);
    if (ok) {
        *address = AddressOf(ifr.ifr_addr);
        ok = RequestInterface(fd, SIOCGIFNETMASK, ifname, &ifr);
        if (ok)
            *netmask = AddressOf(ifr.ifr_netmask);
    }
    close(fd);
    return ok;
}

}  // namespace Corvane
