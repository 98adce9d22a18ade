#include "control/Heartbeat.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/core/FipsMode.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"
#include "runtime/Tick.h"

namespace Corvane {

const char HeartbeatTimer::kFilenameKey[] = "heartbeat_filename";
const char HeartbeatTimer::kTimeoutKey[] = "heartbeat_timeout_sec";

namespace {

const char kProgramName[] = "sorvik";

// "%s.heartbeat" with the program's name, built once.
const char* DefaultFilename()
{
    static char name[64];
    if (!name[0])
        snprintf(name, sizeof name, "%s.heartbeat", kProgramName);
    return name;
}

const ParamDefinition kDefinitions[2] = {
    {HeartbeatTimer::kFilenameKey, ParamValue(DefaultFilename())},
    {HeartbeatTimer::kTimeoutKey, ParamValue::Integer(10)},
};

}  // namespace

HeartbeatTimer::HeartbeatTimer(EventLoop* loop)
    : Timer::Periodic("heartbeat"), FileDescriptorHandler("HeartbeatTimer", 0, loop),
      m_params(2, m_values, kDefinitions), m_enabled(false), m_write_failing(false)
{}

namespace {

// The folder and the name of a path ("." for a name without one).
void SplitPath(const std::string& path, std::string* folder, std::string* name)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
        return;
    }
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
}

// The folder of path, opened; -1 when it cannot be, or when it lies (through a link on the
// way) outside the system root.
int OpenFolderOf(const std::string& path, std::string* name)
{
    std::string folder;
    SplitPath(path, &folder, name);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || !HasSystemRoot())
        return fd;
    char real[PATH_MAX], root[PATH_MAX];
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(proc.c_str(), real, sizeof real - 1);
    bool inside = false;
    if (n > 0 && realpath(SystemRoot(), root)) {
        real[n] = '\0';
        size_t length = strlen(root);
        inside = strncmp(real, root, length) == 0 && (real[length] == '/' || real[length] == '\0');
    }
    if (!inside) {
        PrintLevel(0,
                   "HeartbeatTimer Init(): refusing the folder %s: it lies outside the system "
                   "root\n",
                   folder.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// Opens the heartbeat file for writing, made 0644 when new. Only a regular file with one
// link, in a folder that is not a link, is written: a symbolic link or another kind of file
// is refused; a file with more links (a hard link to a file elsewhere) loses this name, which
// a new file takes, and the file behind the other names stays as it is.
int OpenHeartbeatFile(const std::string& path)
{
    std::string name;
    int folder = OpenFolderOf(path, &name);
    if (folder < 0)
        return -1;
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                    0644);
        if (fd < 0) {
            if (errno == ELOOP)
                PrintLevel(0, "HeartbeatTimer Init(): refusing the symbolic link %s\n",
                           path.c_str());
            break;
        }
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            PrintLevel(0, "HeartbeatTimer Init(): %s is not a regular file\n", path.c_str());
            close(fd);
            fd = -1;
            break;
        }
        if (info.st_nlink > 1) {
            PrintLevel(0,
                       "HeartbeatTimer Init(): %s has %lu links: replaced by a file of its own\n",
                       path.c_str(), static_cast<unsigned long>(info.st_nlink));
            close(fd);
            fd = -1;
            if (unlinkat(folder, name.c_str(), 0) != 0)
                break;
            continue;
        }
        // The watchdog and the service script read it.
        if ((info.st_mode & 07777) != 0644 && fchmod(fd, 0644) != 0)
            PrintLevel(1, "HeartbeatTimer Init(): failed to make %s 0644: %s\n", path.c_str(),
                       strerror(errno));
    }
    close(folder);
    return fd;
}

// Removes the heartbeat's name, never through a folder that is a link.
void RemoveHeartbeatFile(const std::string& path)
{
    std::string name;
    int folder = OpenFolderOf(path, &name);
    if (folder < 0)
        return;
    unlinkat(folder, name.c_str(), 0);
    close(folder);
}

}  // namespace

HeartbeatTimer::~HeartbeatTimer()
{
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    RemoveHeartbeatFile(SystemPath(GetFilename()));
    // The descriptor is closed by the handler base, the timer leaves its manager in the
    // timer base.
}

void HeartbeatTimer::Enable()
{
    m_enabled = true;
}

const char* HeartbeatTimer::GetFilename() const
{
    const ParamValue* value = m_params.GetValue(0u);
    const char* name = value ? value->GetText() : nullptr;
    return name && name[0] ? name : DefaultFilename();
}

long HeartbeatTimer::GetTimeoutSeconds() const
{
    return m_params.GetWord(1);
}

void HeartbeatTimer::Close()
{
    if (m_fd != -1) {
        close(m_fd);
        m_fd = -1;
    }
}

bool HeartbeatTimer::Reload(const Group* group)
{
    if (m_fd != -1) {
        if (!m_event_loop || !m_event_loop->RemoveHandler(this)) {
            Print("HeartbeatTimer Init(): Remove File Handler from eventloop fail\n");
            return false;
        }
        Close();
    }
    m_params.Reset();
    if (group)
        m_params.Load(group);
    return Init();
}

bool HeartbeatTimer::Init()
{
    if (m_enabled) {
        // No O_TRUNC: the watchdog may be reading the file; the byte goes in at once and the
        // file is cut to it afterwards, so it is never seen empty. Only a file of our own
        // is written (OpenHeartbeatFile).
        std::string path = SystemPath(GetFilename());
        m_fd = OpenHeartbeatFile(path);
        if (m_fd < 0) {
            m_fd = -1;
            Print("HeartBeatTimer Init(): Open file fail\n");
            return false;
        }
        if (!m_event_loop || !m_event_loop->AddHandler(this)) {
            Print("HeartbeatTimer Init(): Add File Handler to eventloop fail\n");
            return false;
        }
        bool written = WriteByte();
        SetFlags(0);  // a failed write is tried again at the next period
        if (written && ftruncate(m_fd, 1) != 0)
            PrintLevel(1, "HeartbeatTimer Init(): failed to truncate: %s\n", strerror(errno));
    }
    // Seconds to a 32-bit millisecond period, held at its limit; 0 or less is refused by
    // Start.
    long seconds = GetTimeoutSeconds();
    uint32_t period = 0;
    if (seconds >= static_cast<long>(UINT32_MAX / 1000))
        period = UINT32_MAX;
    else if (seconds > 0)
        period = static_cast<uint32_t>(seconds) * 1000u;
    return Start(period);
}

void HeartbeatTimer::OnTimeout(uint32_t)
{
    if (m_fd != -1)
        SetFlags(WRITE);
}

void HeartbeatTimer::read() {}

char HeartbeatTimer::CurrentByte()
{
    return IsFipsErrorState() ? '0' : '1';
}

bool HeartbeatTimer::WriteByte()
{
    if (lseek(m_fd, 0, SEEK_SET) < 0)
        PrintLevel(1, "HeartbeatTimer write(): failed to seek: %s\n", strerror(errno));
    char byte = CurrentByte();
    if (::write(m_fd, &byte, 1) == 1) {
        if (m_write_failing)
            PrintLevel(0, "HeartbeatTimer write(): Write to heartbeat file succeeded again\n");
        m_write_failing = false;
        return true;
    }
    int error = errno;
    if (!m_write_failing)
        PrintLevel(0, "HeartbeatTimer write(): Write to heartbeat file failed: %s\n",
                   strerror(error));
    m_write_failing = true;
    return false;
}

void HeartbeatTimer::write()
{
    if (m_fd == -1)
        return;
    // One attempt per period: a file that cannot be written (full storage) stays ready
    // for writing, and asking again at once would spin.
    WriteByte();
    SetFlags(0);
}

void TriggerTimeoutNow(Timer::Periodic* timer)
{
    if (timer)
        timer->OnTimeout(GetTick());
}

}  // namespace Corvane
