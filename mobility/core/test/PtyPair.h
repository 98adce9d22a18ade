// A pseudo-terminal pair for the serial tests: the slave appears as /dev/<name> under a
// system root (a link), and the test writes what a receiver would send to the master.
#pragma once

#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane {

class PtyPair {
public:
    // root: the system root directory; its dev/ is made when missing.
    PtyPair(const std::string& root, const std::string& name)
    {
        char slave_name[128];
        if (openpty(&m_master, &m_slave, slave_name, nullptr, nullptr) != 0)
            return;
        mkdir((root + "/dev").c_str(), 0755);
        m_linked = symlink(slave_name, (root + "/dev/" + name).c_str()) == 0;
    }
    ~PtyPair()
    {
        CloseMaster();
        if (m_slave >= 0)
            close(m_slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsReady() const { return m_master >= 0 && m_linked; }
    // Writes the whole text to the master; false when it did not all go.
    bool Send(const std::string& text)
    {
        return ::write(m_master, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void CloseMaster()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    bool m_linked = false;
};

}  // namespace Corvane
