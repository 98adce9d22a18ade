// A scripted system for watchdog tests: a clock that moves only when the watchdog sleeps, a
// process table by name, one heartbeat file and a shell that records every command. Syslog
// and standard error are captured while the fake exists.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "monitor/WatchdogHost.h"
#include "runtime/Print.h"
#include "runtime/Syslog.h"

namespace Corvane {

class FakeWatchdogHost : public WatchdogHost {
public:
    struct LogLine {
        int priority;
        std::string text;

        friend bool operator==(const LogLine& a, const LogLine& b)
        {
            return a.priority == b.priority && a.text == b.text;
        }
        friend void PrintTo(const LogLine& line, std::ostream* out)
        {
            *out << "{" << line.priority << ", \"" << line.text << "\"}";
        }
    };

    FakeWatchdogHost()
    {
        s_current = this;
        m_old_backend = SetSyslogBackend(&m_syslog);
        m_old_print = SetPrintHook(CapturePrint);
    }
    ~FakeWatchdogHost() override
    {
        SetPrintHook(m_old_print);
        SetSyslogBackend(m_old_backend);
        s_current = nullptr;
    }
    FakeWatchdogHost(const FakeWatchdogHost&) = delete;
    FakeWatchdogHost& operator=(const FakeWatchdogHost&) = delete;

    // The world.
    time_t now = 1700000000;
    std::map<std::string, int> processes;  // command name -> pid of a daemon (absent: none)
    bool heartbeat_exists = true;
    time_t heartbeat_mtime = 1700000000;
    std::string heartbeat_content = "1";
    bool heartbeat_opens = true;
    bool options_file_exists = true;
    // Gives each command's status (0 when unset); may change the world.
    std::function<int(const std::string&)> on_command;

    // What the watchdog did.
    std::vector<int> sleeps;
    std::vector<std::string> commands;
    std::vector<LogLine> log;
    std::string stderr_text;
    std::vector<std::string> examined;  // paths given to FileExists

    // A heartbeat written just now with that first byte.
    void Beat(const std::string& content = "1")
    {
        heartbeat_exists = true;
        heartbeat_mtime = now;
        heartbeat_content = content;
    }
    void Clear()
    {
        commands.clear();
        log.clear();
        stderr_text.clear();
        sleeps.clear();
    }

    void Sleep(int seconds) override
    {
        sleeps.push_back(seconds);
        now += seconds;
    }
    time_t Now() override { return now; }
    bool ModificationTime(const char*, time_t* mtime, int* error) override
    {
        if (!heartbeat_exists) {
            *error = ENOENT;
            return false;
        }
        *mtime = heartbeat_mtime;
        return true;
    }
    ByteResult ReadFirstByte(const char*, char* byte, int* error) override
    {
        if (!heartbeat_exists || !heartbeat_opens) {
            *error = heartbeat_exists ? EACCES : ENOENT;
            return ByteResult::OpenFailed;
        }
        if (heartbeat_content.empty()) {
            *error = 0;
            return ByteResult::ReadFailed;
        }
        *byte = heartbeat_content[0];
        return ByteResult::Read;
    }
    bool FileExists(const char* path) override
    {
        examined.push_back(path);
        return options_file_exists;
    }
    int FindDaemon(const char* name) override
    {
        auto it = processes.find(name);
        return it == processes.end() ? 0 : it->second;
    }
    bool IsDaemon(const char* name, int pid) override
    {
        return pid != 0 && FindDaemon(name) == pid;
    }
    int RunCommand(const char* command) override
    {
        commands.push_back(command);
        return on_command ? on_command(command) : 0;
    }

private:
    class CaptureSyslog : public SyslogBackend {
    public:
        explicit CaptureSyslog(FakeWatchdogHost& host) : m_host(host) {}
        void Open(const char*, int, int) override {}
        void Write(int priority, const char* fmt, va_list args) override
        {
            char text[1024];
            vsnprintf(text, sizeof text, fmt, args);
            m_host.log.push_back({priority, text});
        }
        void Close() override {}

    private:
        FakeWatchdogHost& m_host;
    };

    static int CapturePrint(const char* fmt, va_list args)
    {
        char text[1024];
        int n = vsnprintf(text, sizeof text, fmt, args);
        if (s_current)
            s_current->stderr_text += text;
        return n;
    }

    static inline FakeWatchdogHost* s_current = nullptr;
    CaptureSyslog m_syslog{*this};
    SyslogBackend* m_old_backend;
    PrintHook m_old_print;
};

}  // namespace Corvane
