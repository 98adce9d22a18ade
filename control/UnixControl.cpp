#include "control/UnixControl.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "config/Options.h"
#include "console/Session.h"
#include "control/HostCommand.h"
#include "net/ConfigReaders.h"
#include "runtime/FileUtil.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

const char kInterfacesFile[] = "/etc/network/interfaces";
const char kShadowFile[] = "/etc/shadow";
const char kPasswdFile[] = "/etc/passwd";
const char kRouteProgram[] = "/sbin/route";
const char kServiceProgram[] = "/sbin/service";
const char kMtuText[] = "1504";
const char kTunnelInterface[] = "tun0";
const uint16_t kDefaultVlan = 1;
const uint16_t kDefaultRouteGroup = 1;

// ---- descriptors and files closed on every way out ----

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    void Reset(int fd)
    {
        Close();
        m_fd = fd;
    }
    int Close()
    {
        int result = m_fd >= 0 ? close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// A whole-file POSIX record lock, released when the object goes.
class FileLock {
public:
    FileLock(int fd, short type) : m_fd(fd)
    {
        struct flock lock = {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        m_locked = fcntl(fd, F_SETLK, &lock) == 0;
    }
    ~FileLock()
    {
        if (!m_locked)
            return;
        struct flock lock = {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        fcntl(m_fd, F_SETLK, &lock);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool IsLocked() const { return m_locked; }

private:
    int m_fd;
    bool m_locked;
};

// Sets the file-creation mask for as long as it lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

// ---- the password file ----

// The password file in use: its board path (for messages) and host path.
struct PasswordFile {
    std::string board;
    std::string host;
};

PasswordFile ChoosePasswordFile()
{
    std::string shadow = SystemPath(kShadowFile);
    if (access(shadow.c_str(), F_OK) == 0)
        return {kShadowFile, shadow};
    return {kPasswdFile, SystemPath(kPasswdFile)};
}

bool OpenPasswordFile(const PasswordFile& file, Fd& fd, struct stat* status, string& error)
{
    fd.Reset(open(file.host.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.IsOpen() || fstat(fd.Get(), status) != 0) {
        error =
            string::Format("Failed to open file \"%s\": %s", file.board.c_str(), strerror(errno));
        return false;
    }
    return true;
}

bool LockPasswordFile(const PasswordFile& file, const FileLock& lock, string& error)
{
    if (lock.IsLocked())
        return true;
    int err = errno;
    fprintf(stderr, "%s: %s\n", file.board.c_str(), strerror(err));
    error =
        string::Format("Failed to lock_ctrl file \"%s\": %s", file.board.c_str(), strerror(err));
    return false;
}

// The whole file from its start.
bool ReadWhole(int fd, std::string& text)
{
    text.clear();
    if (lseek(fd, 0, SEEK_SET) < 0)
        return false;
    char block[4096];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(block, static_cast<size_t>(n));
    }
}

bool ReadPasswordText(const PasswordFile& file, int fd, std::string& text, string& error)
{
    if (ReadWhole(fd, text))
        return true;
    error = string::Format("Failed to read file \"%s\": %s", file.board.c_str(), strerror(errno));
    return false;
}

// The user-name field of a line: the text before its first colon (the whole line without
// one).
bool LineIsUser(const std::string& line, const char* user)
{
    size_t colon = line.find(':');
    size_t length = colon == std::string::npos ? line.size() : colon;
    return length == strlen(user) && line.compare(0, length, user) == 0;
}

// The text between the first and the second colon (to the end without a second one; empty
// without a first one).
std::string PasswordFieldOf(const std::string& line)
{
    size_t first = line.find(':');
    if (first == std::string::npos)
        return std::string();
    size_t second = line.find(':', first + 1);
    return line.substr(first + 1,
                       second == std::string::npos ? std::string::npos : second - first - 1);
}

// Calls visit (line, has_end) for each line of text, the line end not included.
template <class Visit>
void ForEachLine(const std::string& text, Visit visit)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            visit(text.substr(start), false);
            return;
        }
        visit(text.substr(start, end - start), true);
        start = end + 1;
    }
}

// A field that could add fields or lines to the file.
bool IsSafePasswordField(const char* field)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(field); *p; ++p) {
        if (*p == ':' || *p < 0x20 || *p == 0x7f)
            return false;
    }
    return true;
}

// A companion file (backup or temporary) opened for writing, created or emptied, while the
// file-creation mask is 077; the process's own mask is back afterwards.
int CreateCompanion(const std::string& path)
{
    ScopedUmask mask(077);
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

bool MakeBackup(const PasswordFile& file, int fd, string& error)
{
    struct stat status;
    if (fstat(fd, &status) != 0) {
        error = string::Format("Failed to stat backup file: %s", strerror(errno));
        return false;
    }
    std::string text;
    std::string backup = file.host + "-";
    std::string backup_board = file.board + "-";
    Fd out(CreateCompanion(backup));
    if (!out.IsOpen()) {
        error = string::Format("Failed to open backup file \"%s\": %s", backup_board.c_str(),
                               strerror(errno));
        return false;
    }
    if (!ReadWhole(fd, text) || !WriteAll(out.Get(), text.data(), text.size()) ||
        fsync(out.Get()) != 0) {
        error = string::Format("Failed to copy to backup: %s", strerror(errno));
        return false;
    }
    if (out.Close() != 0) {
        error = string::Format("Failed to close backup: %s", strerror(errno));
        return false;
    }
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    utimensat(AT_FDCWD, backup.c_str(), times, 0);
    return true;
}

// The file's lines with the user's password field replaced; *matched tells whether a line
// was the user's.
std::string ReplaceField(const std::string& text, const char* user, const char* field,
                         bool* matched)
{
    std::string out;
    out.reserve(text.size() + strlen(field));
    *matched = false;
    ForEachLine(text, [&](const std::string& line, bool has_end) {
        if (LineIsUser(line, user)) {
            *matched = true;
            out += user;
            out += ':';
            out += field;
            size_t first = line.find(':');
            size_t second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second != std::string::npos)
                out += line.substr(second);
        } else {
            out += line;
        }
        if (has_end)
            out += '\n';
    });
    return out;
}

// The temporary beside the file: created under the mask 077, given the file's mode, owner
// and group, filled, forced to disk and renamed over the file. The temporary is removed
// when a step fails.
bool ReplaceFile(const PasswordFile& file, const struct stat& status, const std::string& text,
                 string& error)
{
    std::string temporary = file.host + "+";
    std::string temporary_board = file.board + "+";
    Fd out(CreateCompanion(temporary));
    if (!out.IsOpen()) {
        error = string::Format("Failed to open file \"%s\": %s", temporary_board.c_str(),
                               strerror(errno));
        return false;
    }
    if (fchmod(out.Get(), status.st_mode & 07777) != 0 ||
        fchown(out.Get(), status.st_uid, status.st_gid) != 0) {
        error = string::Format("Failed to chmod/chown file \"%s\": %s", temporary_board.c_str(),
                               strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    if (!WriteAll(out.Get(), text.data(), text.size()) || fsync(out.Get()) != 0) {
        error = string::Format("Failed to flush update: %s", strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    if (out.Close() != 0 || rename(temporary.c_str(), file.host.c_str()) != 0) {
        error = string::Format("Failed to replace: %s", strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// ---- the LAN interface ----

int SetInterfaceAddress(int sock, unsigned long request, const char* name, IpAddr address)
{
    struct ifreq ifr = {};
    strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = 0;
    memcpy(&sin.sin_addr, address.Bytes(), 4);
    memcpy(&ifr.ifr_addr, &sin, sizeof sin);
    return ioctl(sock, request, &ifr);
}

// Steps 3 to 9 of the LAN synchronisation on an open socket.
bool ApplyEth0(int sock, const char* name, Options* options)
{
    if (strlen(name) >= IFNAMSIZ) {
        PrintLevel(0, "SyncEth0 failed: interface name %s is longer than %d characters\n", name,
                   IFNAMSIZ - 1);
        return false;
    }
    Config::VLANInterface table;
    table.Parse("ETH0", options);
    IpAddr address = table.GetAddress(kDefaultVlan);
    IpAddr netmask = table.GetNetmask(kDefaultVlan);
    IpAddr broadcast(address.Value() | ~netmask.Value());
    string address_text = address.ToString();
    string netmask_text = netmask.ToString();
    string broadcast_text = broadcast.ToString();

    struct ifreq ifr = {};
    strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    int result = ioctl(sock, SIOCGIFFLAGS, &ifr);
    if (result != 0) {
        PrintLevel(0, "SyncEth0 failed (%d) to get interface %s flags: %s\n", result, name,
                   strerror(errno));
        return false;
    }
    short flags = ifr.ifr_flags;

    result = SetInterfaceAddress(sock, SIOCSIFADDR, name, address);
    if (result != 0) {
        PrintLevel(0, "SyncEth0 failed (%d) to set interface %s address to %s: %s\n", result, name,
                   address_text.Text(), strerror(errno));
        return false;
    }
    result = SetInterfaceAddress(sock, SIOCSIFNETMASK, name, netmask);
    if (result != 0) {
        PrintLevel(0, "SyncEth0 failed (%d) to set interface %s netmask to %s: %s\n", result, name,
                   netmask_text.Text(), strerror(errno));
        return false;
    }
    result = SetInterfaceAddress(sock, SIOCSIFBRDADDR, name, broadcast);
    if (result != 0) {
        PrintLevel(0,
                   "SyncEth0 failed (%d) to set interface %s netmask to %s: %s at setting "
                   "broadcast\n",
                   result, name, netmask_text.Text(), strerror(errno));
        return false;
    }
    if (!(flags & IFF_UP)) {
        struct ifreq up = {};
        strncpy(up.ifr_name, name, IFNAMSIZ - 1);
        up.ifr_flags = static_cast<short>(flags | IFF_UP);
        result = ioctl(sock, SIOCSIFFLAGS, &up);
        if (result != 0) {
            PrintLevel(0, "SyncEth0 failed (%d) to turn interface %s ON: %s\n", result, name,
                       strerror(errno));
            return false;
        }
    }

    string error;
    string text = UnixControl::InterfacesText(name, address_text.Text(), netmask_text.Text(),
                                              broadcast_text.Text());
    if (!WriteStringToFile(SystemPath(kInterfacesFile).c_str(), text, error)) {
        PrintLevel(0, "SyncEth0, failed to save \"%s\": %s", kInterfacesFile, error.Text());
        return false;
    }
    PrintLevel(0, "SyncEth0: updated system config file \"%s\"\n", kInterfacesFile);
    return true;
}

// ---- routes ----

// The route's interface, "sat..." becoming "tun...".
std::string RouteInterface(const char* name)
{
    std::string result = name ? name : "";
    if (result.compare(0, 3, "sat") == 0)
        result.replace(0, 3, "tun");
    return result;
}

void DeleteDefaultRoute()
{
    const char* const argv[] = {kRouteProgram, "del", "-net", "0.0.0.0", nullptr};
    RunBoardProgram(argv);
}

bool AddDefaultRoute(IpAddr gateway, const std::string& interface)
{
    string gateway_text = gateway.ToString();
    const char* const argv[] = {kRouteProgram,     "add",     "-net", "0.0.0.0",
                                "netmask",         "0.0.0.0", "gw",   gateway_text.Text(),
                                interface.c_str(), nullptr};
    string line = BoardCommandLine(argv);
    if (!RunBoardProgram(argv)) {
        Print("UnixControl::Reload, Failed to syncronize routes with command: %s\n", line.Text());
        return false;
    }
    Print("UnixControl::Reload: %s\n", line.Text());
    return true;
}

bool IsDefaultRouteOfGroup1(Config::RouteList& routes, uint16_t position)
{
    return routes.GetIndex(position) == kDefaultRouteGroup &&
           routes.GetNetwork(position) == kIpAddrAny;
}

}  // namespace

string UnixControl::InterfacesText(const char* name, const char* address, const char* netmask,
                                   const char* broadcast)
{
    return string::Format(
        "#/etc/network/interfaces generated by sorvik:\n\nauto lo\n\tiface lo inet loopback\n\n"
        "auto %s\n\tiface %s inet static\n\taddress %s\n\tnetmask %s\n\tbroadcast %s\n"
        "\tmtu %s\n\n",
        name, name, address, netmask, broadcast, kMtuText);
}

bool UnixControl::SyncEth0(Options* options)
{
    Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.IsOpen()) {
        PrintLevel(0, "SyncEth0 Failed (%d) to create temp socket: %s\n", sock.Get(),
                   strerror(errno));
        return false;
    }
    const char* name = options->GetValue("ETH0", "interface");
    bool ok = !name || ApplyEth0(sock.Get(), name, options);
    sock.Close();
    return ok && Reload(options);
}

bool UnixControl::Reload(Options* options)
{
    const char* wanted = options->GetValue("SECURITY", "os_password");
    if (!wanted)
        return true;
    string current;
    string error;
    if (!QueryOSPasswd("root", current, error)) {
        Print("UnixControl::Reload, failed to QueryOSPasswd:%s\n", error.Text());
        return false;
    }
    if (strcmp(current.Text() ? current.Text() : "", wanted) == 0)
        return true;
    if (!UpdateOSPasswd("root", wanted, error)) {
        Print("UnixControl::Reload, failed to UpdateOSPasswd:%s\n", error.Text());
        return false;
    }
    Print("UnixControl::Reload, updated root password\n");
    return true;
}

bool UnixControl::SyncDefaultRoute(Options* options)
{
    if (options->FindGroup("SAT0_1", false)) {
        Config::VLANInterface sat;
        if (sat.Parse("SAT0", options)) {
            DeleteDefaultRoute();
            return AddDefaultRoute(sat.GetAddress(kDefaultVlan), kTunnelInterface);
        }
    }

    Config::RouteList routes;
    routes.Parse("ROUTE", options);
    bool added = false;
    for (uint16_t position = 0; position < routes.Count(); ++position) {
        if (!IsDefaultRouteOfGroup1(routes, position))
            continue;
        if (!added)
            DeleteDefaultRoute();
        if (!AddDefaultRoute(routes.GetGateway(position),
                             RouteInterface(routes.GetInterface(position))))
            return false;
        added = true;
    }
    if (!added)
        Print("Warning: no routes were sync'd to the O/S\n");
    return true;
}

bool UnixControl::SyncSatRoute(Options* options)
{
    Config::RouteList routes;
    routes.Parse("ROUTE", options);
    for (uint16_t position = 0; position < routes.Count(); ++position) {
        if (!IsDefaultRouteOfGroup1(routes, position))
            continue;
        if (routes.GetGateway(position) == kIpAddrAny)
            break;
        DeleteDefaultRoute();
        return AddDefaultRoute(routes.GetGateway(position),
                               RouteInterface(routes.GetInterface(position)));
    }
    return SyncDefaultRoute(options);
}

bool QueryOSPasswd(const char* user, string& field, string& error)
{
    PasswordFile file = ChoosePasswordFile();
    Fd fd;
    struct stat status;
    if (!OpenPasswordFile(file, fd, &status, error))
        return false;
    FileLock lock(fd.Get(), F_RDLCK);
    if (!LockPasswordFile(file, lock, error))
        return false;
    std::string text;
    if (!ReadPasswordText(file, fd.Get(), text, error))
        return false;
    bool found = false;
    ForEachLine(text, [&](const std::string& line, bool) {
        if (!LineIsUser(line, user))
            return;
        found = true;
        field = string(PasswordFieldOf(line).c_str());
    });
    if (!found) {
        error = string::Format("No such username \"%s\"", user);
        return false;
    }
    return true;
}

bool UpdateOSPasswd(const char* user, const char* field, string& error)
{
    if (!IsSafePasswordField(field)) {
        error = string::Format("Refused password field for \"%s\": it holds ':' or a control "
                               "character",
                               user);
        return false;
    }
    PasswordFile file = ChoosePasswordFile();
    Fd fd;
    struct stat status;
    if (!OpenPasswordFile(file, fd, &status, error))
        return false;
    FileLock lock(fd.Get(), F_WRLCK);
    if (!LockPasswordFile(file, lock, error))
        return false;
    if (!MakeBackup(file, fd.Get(), error))
        return false;
    std::string text;
    if (!ReadPasswordText(file, fd.Get(), text, error))
        return false;
    bool matched = false;
    std::string updated = ReplaceField(text, user, field, &matched);
    if (!ReplaceFile(file, status, updated, error))
        return false;
    if (!matched) {
        error = string::Format("No such username \"%s\"", user);
        return false;
    }
    return true;
}

bool ControlService(const char* service, const char* action, string& error)
{
    if (!service || (strcmp(service, "sshd") != 0 && strcmp(service, "inet") != 0)) {
        error = string::Format("Unsupported service: %s", service ? service : "");
        return false;
    }
    if (!action || (strcmp(action, "start") != 0 && strcmp(action, "stop") != 0)) {
        error = string::Format("Unsupported action: %s", action ? action : "");
        return false;
    }
    const char* const argv[] = {kServiceProgram, service, action, nullptr};
    if (!RunBoardProgram(argv)) {
        error = string::Format("Failed to execute command %s", BoardCommandLine(argv).Text());
        return false;
    }
    return true;
}

int ServiceCommand(void*, Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    if (argc != 3) {
        session->Printf("usage: service name action\n");
        return 0;
    }
    string error;
    if (ControlService(argv[1], argv[2], error))
        session->Printf("Ok.\n");
    else
        session->Printf("Service action failed: %s\n", error.Text());
    return 0;
}

}  // namespace Corvane
