// Small file helpers of the control tests: a whole file as a string, the source tree (for
// the simulated board's stand-in scripts), and a network namespace of the test's own.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace Corvane {

// The file's bytes ("" when it cannot be read).
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The root of the source tree: SORVIK_SOURCE_DIR (CTest sets it), else from this file.
inline std::string SourceDir()
{
    const char* dir = getenv("SORVIK_SOURCE_DIR");
    if (dir && dir[0])
        return dir;
    std::string file = __FILE__;
    return file.substr(0, file.rfind("/control/test/"));
}

// A network namespace named prefix + the process id, with its loopback up, that the test's
// thread enters (children it starts run there too); left and deleted at the end. Needs root.
class TestNamespace {
public:
    explicit TestNamespace(const std::string& prefix)
        : m_name(prefix + std::to_string(getpid() % 100000)),
          m_home(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC))
    {}
    ~TestNamespace()
    {
        if (m_home >= 0) {
            setns(m_home, CLONE_NEWNET);
            close(m_home);
        }
        if (m_created)
            Run("ip netns del " + m_name);
    }
    TestNamespace(const TestNamespace&) = delete;
    TestNamespace& operator=(const TestNamespace&) = delete;

    // "" once inside, else why not. setup: commands run in the namespace before it is
    // entered ("ip -n <name> " is put in front of each).
    std::string Enter(const std::string& setup = std::string())
    {
        if (m_home < 0)
            return "cannot open /proc/self/ns/net";
        m_created = Run("ip netns add " + m_name) == 0;
        if (!m_created)
            return "ip netns add failed";
        if (Run("ip -n " + m_name + " link set lo up") != 0)
            return "cannot bring lo up";
        if (!setup.empty() && Run("ip -n " + m_name + " " + setup) != 0)
            return "failed: " + setup;
        int fd = open(("/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            std::string why = std::string("setns: ") + strerror(errno);
            if (fd >= 0)
                close(fd);
            return why;
        }
        close(fd);
        return std::string();
    }
    // The standard output of a shell line (run inside the namespace once entered).
    static std::string Output(const std::string& command)
    {
        std::string text;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return text;
        char block[512];
        size_t n;
        while ((n = fread(block, 1, sizeof block, pipe)) > 0)
            text.append(block, n);
        pclose(pipe);
        return text;
    }
    static int Run(const std::string& command)
    {
        return system((command + " >/dev/null 2>&1").c_str());
    }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    int m_home;
    bool m_created = false;
};

}  // namespace Corvane
