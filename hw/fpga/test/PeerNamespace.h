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
    {}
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

// The LAN of the namespace tests, between the current namespace (the unit) and a peer: the
// veth pair <p>u (here, with the unit's MAC) and <p>v (the peer's, 10.1.0.2/24), IPv6 off
// on both sides, and the VLAN relay's tap <p>tap in the peer (VLAN 5, 10.5.0.2/24, MAC
// tap_mac). "" when it stands, else what failed.
inline std::string ConnectVlanPeer(Peer& peer, const std::string& p, const char* relay,
                                   const char* unit_mac, const char* tap_mac)
{
    const std::string no_ipv6 =
        "sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1";
    if (TestNamespace::Run(no_ipv6) != 0 || peer.Run(no_ipv6) != 0)
        return "cannot turn IPv6 off";
    if (TestNamespace::Run("ip link add " + p + "u type veth peer name " + p + "v netns " +
                           peer.Name() + " && ip link set " + p + "u address " + unit_mac +
                           " up") != 0 ||
        peer.Run("ip link set " + p + "v up && ip addr add 10.1.0.2/24 dev " + p + "v") != 0)
        return "cannot make the veth pair";
    peer.Start(std::string(relay) + " " + p + "tap " + p + "v 5", "relay");
    bool tap = false;
    for (int i = 0; i < 100 && !tap; ++i) {
        tap = peer.Run("ip link show " + p + "tap") == 0;
        if (!tap)
            usleep(20000);
    }
    if (!tap)
        return "no tap: " + ReadAll(peer.Dir() + "/relay.out");
    if (peer.Run("ip link set " + p + "tap address " + tap_mac +
                 " up && ip addr add 10.5.0.2/24 dev " + p + "tap") != 0)
        return "cannot set the tap up";
    return std::string();
}

inline bool Have(const char* program)
{
    return TestNamespace::Run(std::string("command -v ") + program) == 0;
}

}  // namespace Corvane
