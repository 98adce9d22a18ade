#include "control/TimeOfDay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/Options.h"
#include "config/xml/TreeOptions.h"
#include "control/Heartbeat.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"
#include "runtime/Tick.h"
#include "runtime/Timer.h"

namespace Corvane {

const char TimeOfDay::kStateFile[] = "/etc/corvane/sorvik/sorvik_state.xml";

namespace {

const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";
const mode_t kStateFileMode = 0744;
constexpr int64_t kSaveInterval = 86399;  // a saved time is renewed once a day at most
constexpr int64_t kBigDifference = 3600;

int64_t s_last_saved = -1;

std::string TempPath(const std::string& path)
{
    return path + ".tmp";
}

// Opens the temporary file of path with the state file's mode (whatever the umask).
int OpenTemp(const std::string& temp, int extra_flags)
{
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | extra_flags, kStateFileMode);
    if (fd >= 0)
        fchmod(fd, kStateFileMode);
    return fd;
}

// The seconds of the clock; false when it cannot be read.
bool ReadClockSeconds(int64_t* seconds)
{
    timeval now;
    if (CurrentClock().Read(&now) != 0)
        return false;
    *seconds = now.tv_sec;
    return true;
}

// ctime of seconds (with its line feed), or "" when it cannot be formed.
const char* CtimeText(int64_t seconds, char* buffer)
{
    time_t t = static_cast<time_t>(seconds);
    if (!ctime_r(&t, buffer))
        buffer[0] = '\0';
    return buffer;
}

}  // namespace

// ---- StatusFileIO ----

TimeOfDay::StatusFileIO::StatusFileIO(const char* path, const string& text, Completion done,
                                      void* arg, EventLoop* loop)
    : FileDescriptorHandler("SorvikStatusIO", WRITE, loop), m_done(false), m_done_callback(done),
      m_arg(arg), m_text(text), m_path(path), m_temp_path(TempPath(path).c_str()), m_written(0),
      m_length(text.Length())
{}

TimeOfDay::StatusFileIO::~StatusFileIO()
{
    if (!m_done && m_fd != -1)
        unlink(m_temp_path.Text());
}

bool TimeOfDay::StatusFileIO::Init()
{
    m_fd = OpenTemp(m_temp_path.Text(), O_NONBLOCK);
    if (m_fd < 0) {
        m_fd = -1;
        m_status = string::Format("SorvikStackMgr::StatusFileIO: Fail to open file %s, %s\n",
                                  m_path.Text(), strerror(errno));
        return false;
    }
    if (!m_event_loop || !m_event_loop->AddHandler(this)) {
        m_status = string::Format(
            "SorvikStackMgr::SorvikStatusIO(%p)::Init() --  Add File Handler to eventloop fail\n",
            static_cast<void*>(this));
        return false;
    }
    return true;
}

void TimeOfDay::StatusFileIO::read() {}

bool TimeOfDay::StatusFileIO::Finish()
{
    if (fsync(m_fd) != 0 || rename(m_temp_path.Text(), m_path.Text()) != 0) {
        m_status = string::Format(
            "SorvikStackMgr::SorvikStatusIO(%p)::Write() --  Rename file to %s fail, errno = %d\n",
            static_cast<void*>(this), m_path.Text(), errno);
        return false;
    }
    return true;
}

void TimeOfDay::StatusFileIO::write()
{
    ssize_t n = ::write(m_fd, m_text.Text() + m_written, m_length - m_written);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return;  // the loop calls again when the file is writable
        m_status = string::Format(
            "SorvikStackMgr::SorvikStatusIO(%p)::Write() --  Write file to disk fail, errno = %d\n",
            static_cast<void*>(this), errno);
        SetFlags(0);
        m_done_callback(this, m_arg);
        return;
    }
    m_written += static_cast<int>(n);
    if (m_written < m_length) {
        m_status = string::Format(
            "SorvikStackMgr::SorvikStatusIO((%p)::Write() --  Partially Write %d (%d) bytes\n",
            static_cast<void*>(this), m_written, m_length);
        return;
    }
    SetFlags(0);
    if (Finish()) {
        m_status = string::Format(
            "SorvikStackMgr::SorvikStatusIO(%p)::Write() --  Write complete %d (%d) bytes\n",
            static_cast<void*>(this), m_written, m_length);
        m_done = true;
    }
    m_done_callback(this, m_arg);  // may delete this writer
}

// ---- TimeOfDay ----

TimeOfDay::TimeOfDay(HeartbeatTimer* heartbeat, Timer::Manager* manager, EventLoop* loop)
    : m_heartbeat(heartbeat), m_manager(manager), m_loop(loop), m_pending(nullptr),
      m_previous_saved(-1), m_last_received(0), m_option(1), m_force_heartbeat(true)
{}

TimeOfDay::~TimeOfDay()
{
    delete m_pending;
}

void TimeOfDay::Reload(Options* options)
{
    const Group* group = options ? options->GetGroup("NET_TIME_SERVICE") : nullptr;
    GetOptionUInt(group, "option", &m_option, 1);
    int force = 1;
    GetOptionInt(group, "net_time_force_heartbeat", &force, 1);
    m_force_heartbeat = force > 0;
}

int64_t TimeOfDay::GetLastSavedTime()
{
    return s_last_saved;
}

void TimeOfDay::SetLastSavedTime(int64_t time)
{
    s_last_saved = time;
}

int64_t TimeOfDay::ReadTimeOfDay()
{
    TreeOptions root;
    string error;
    if (!ParseXmlFile(&root, SystemPath(kStateFile).c_str(), error))
        return 0;
    const TreeOptions* child = root.FindChildConst("utc_time");
    if (!child)
        return 0;
    struct tm fields;
    memset(&fields, 0, sizeof fields);
    if (!strptime(child->GetText().Text(), kTimeFormat, &fields))
        return 0;
    // Written as UTC, so read as UTC whatever the local time zone.
    return static_cast<int64_t>(timegm(&fields));
}

string TimeOfDay::BuildTimeOfDayXml(int64_t time)
{
    // The board's time is 32 bits: the low 32 bits hold the seconds.
    time_t seconds = static_cast<time_t>(static_cast<int32_t>(static_cast<uint32_t>(time)));
    struct tm fields;
    char text[64];
    if (!gmtime_r(&seconds, &fields) || strftime(text, sizeof text, kTimeFormat, &fields) == 0)
        return string();
    TreeOptions root("time-of-day");
    root.AddChildText("utc_time", text);
    return root.Print(0);
}

bool TimeOfDay::SaveTimeOfDay(int64_t seconds)
{
    string text = BuildTimeOfDayXml(seconds);
    if (text.Length() == 0)
        return false;
    std::string path = SystemPath(kStateFile);
    std::string temp = TempPath(path);
    int fd = OpenTemp(temp, 0);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.Text(), text.Length()) == text.Length();
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    Print("Time saved\n");
    return true;
}

bool TimeOfDay::RestoreSystemClock()
{
    int64_t saved = ReadTimeOfDay();
    if (saved <= 0 || saved == 2147483647)
        return false;
    int64_t now = 0;
    if (!ReadClockSeconds(&now))
        now = 0;
    if (now >= saved)
        return false;
    char text[64];
    CtimeText(saved, text);
    if (SetSystemTime(static_cast<time_t>(saved)) != 0) {
        PrintLevel(0, "Failed to set time to %s", text);
        return false;
    }
    Print("initialize system clock to %s", text);
    return true;
}

bool TimeOfDay::SaveTimeOfDayAsync(int64_t time)
{
    if (time < 0 || time > kMaxTime)
        return false;
    if (m_pending)
        return true;
    std::string path = SystemPath(kStateFile);
    m_pending =
        new StatusFileIO(path.c_str(), BuildTimeOfDayXml(time), OnTimeOfDayWritten, this, m_loop);
    if (!m_pending->Init()) {
        PrintLevel(0, "m_status_file_writer.Init() failed\n");
        delete m_pending;
        m_pending = nullptr;
        return false;
    }
    return true;
}

void TimeOfDay::OnTimeOfDayWritten(StatusFileIO* writer, void* arg)
{
    TimeOfDay* self = static_cast<TimeOfDay*>(arg);
    if (!writer->IsDone()) {
        PrintLevel(0, "Failed to save time_of_day\n");
        // Nothing was saved: the next network time tries again.
        s_last_saved = self->m_previous_saved;
    }
    delete writer;
    if (self->m_pending == writer)
        self->m_pending = nullptr;
}

bool TimeOfDay::CheckSystemTime(int64_t received, int64_t local)
{
    if (m_option == 0)
        return true;
    if (received < 0 || received > kMaxTime)
        return false;
    m_last_received = received;
    int64_t difference = received > local ? received - local : local - received;

    bool slewed = false;
    if (m_option != 1) {
        if (SlewSystemTime(static_cast<time_t>(received)) == 0)
            slewed = true;
        else if (errno != EINVAL)
            return false;
    }
    if (!slewed) {
        if (received + kBigDifference < local)
            Print("System Time Moves Backwards from %ld to %ld!!!\n", static_cast<long>(local),
                  static_cast<long>(received));
        if (SetSystemTime(static_cast<time_t>(received)) != 0) {
            Print("Failed to adjust system time [%s]\n", strerror(errno));
            return false;
        }
        if (m_heartbeat && m_force_heartbeat)
            TriggerTimeoutNow(m_heartbeat);
        if (m_manager)
            m_manager->Reschedule();
    }

    int64_t now = 0;
    if (difference > kBigDifference && ReadClockSeconds(&now)) {
        char before[64];
        char after[64];
        PrintLevel(0, "System clock adjusted from %ld: %s to \n %ld: %s\n",
                   static_cast<long>(local), CtimeText(local, before), static_cast<long>(now),
                   CtimeText(now, after));
    }

    int64_t since_saved = received - s_last_saved;
    if (since_saved < 0)
        since_saved = -since_saved;
    if (since_saved <= kSaveInterval)
        return true;
    bool starts_write = m_pending == nullptr;
    if (!SaveTimeOfDayAsync(received)) {
        Print("Failed to save time\n");
        return false;
    }
    if (starts_write)
        m_previous_saved = s_last_saved;
    s_last_saved = received;
    return true;
}

}  // namespace Corvane
