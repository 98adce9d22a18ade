#include "control/Heartbeat.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/FipsMode.h"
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

HeartbeatTimer::~HeartbeatTimer()
{
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    remove(SystemPath(GetFilename()).c_str());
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
        // file is cut to it afterwards, so it is never seen empty. No link is followed and
        // nothing but a regular file is written.
        std::string path = SystemPath(GetFilename());
        m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno == ELOOP)
            PrintLevel(0, "HeartbeatTimer Init(): refusing the symbolic link %s\n", path.c_str());
        struct stat info;
        if (m_fd >= 0 && (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            PrintLevel(0, "HeartbeatTimer Init(): %s is not a regular file\n", path.c_str());
            Close();
        }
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
