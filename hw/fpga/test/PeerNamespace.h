// A peer's network namespace for the LAN tests, with the processes started in it and a
// directory of their files, all gone at the end; and whether a program is installed.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/test/TestFiles.h"

namespace Corvane {

// The peer's namespace and the processes started in it, gone at the end.
class Peer {
public:
    explicit Peer(const std::string& prefix)
        : m_name(prefix + std::to_string(getpid() % 100000)), m_dir("/tmp/" + m_name)
    {
    }
    ~Peer()
    {
        for (const std::string& pid : m_pids)
            TestNamespace::Run("kill " + pid);
        TestNamespace::Run("ip netns del " + m_name);
        TestNamespace::Run("rm -rf " + m_dir);
    }
    bool Create()
    {
        return TestNamespace::Run("ip netns add " + m_name) == 0 &&
               TestNamespace::Run("mkdir -p " + m_dir) == 0;
    }
    int Run(const std::string& command) const
    {
        return TestNamespace::Run("ip netns exec " + m_name + " sh -c '" + command + "'");
    }
    std::string Output(const std::string& command) const
    {
        return TestNamespace::Output("ip netns exec " + m_name + " " + command + " 2>/dev/null");
    }
    // Starts command in the background there; it is killed at the end.
    void Start(const std::string& command, const std::string& tag)
    {
        std::string pidfile = m_dir + "/" + tag + ".pid";
        system(("ip netns exec " + m_name + " sh -c '" + command + " >" + m_dir + "/" + tag +
                ".out 2>&1 & echo $! >" + pidfile + "'")
                   .c_str());
        std::string pid = ReadAll(pidfile);
        while (!pid.empty() && (pid.back() == '\n'))
            pid.pop_back();
        if (!pid.empty())
            m_pids.push_back(pid);
    }
    // SIGINT by default (what tshark ends on); a program that a shell started in the
    // background ignores SIGINT, so it needs "TERM".
    void Stop(const std::string& tag, const std::string& signal = "INT")
    {
        TestNamespace::Run("kill -" + signal + " $(cat " + m_dir + "/" + tag + ".pid)");
    }
    bool IsRunning(const std::string& tag) const
    {
        return TestNamespace::Run("kill -0 $(cat " + m_dir + "/" + tag + ".pid)") == 0;
    }
    const std::string& Name() const { return m_name; }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_name;
    std::string m_dir;
    std::vector<std::string> m_pids;
};

inline bool Have(const char* program)
{
    return TestNamespace::Run(std::string("command -v ") + program) == 0;
}

}  // namespace Corvane
