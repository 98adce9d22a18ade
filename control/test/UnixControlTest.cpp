// UnixControl on a board of its own: the password files (what changes, what is kept, the
// backup, locks held by another process, refused values), the default route and service
// commands through the board's stand-in scripts, and the LAN interface in a network
// namespace the test makes (root only).
#include "control/UnixControl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/Options.h"
#include "control/test/TestLoop.h"
#include "runtime/test/TestFiles.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

Options Parsed(const std::string& text)
{
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), true)) << text;
    return options;
}

const char kShadow[] = "rootbeer:$cvn3$beer:18000:0:99999:7:::\n"
                       "root:$cvn3$old$hash:17000:0:99999:7:::\n"
                       "daemon:*:17000:0:99999:7:::\n"
                       "nocolon\n"
                       "last:x";  // no line end at the end of the file

class UnixControlTest : public ::testing::Test {
protected:
    UnixControlTest() : m_scope(m_root.Path())
    {
        for (const char* sub : {"/etc", "/etc/network", "/sbin", "/var", "/var/log"})
            mkdir((m_root.Path() + sub).c_str(), 0755);
        for (const char* script : {"route", "service"})
            InstallScript(script, ReadAll(SourceDir() + "/sim/board/sbin/" + script));
    }

    void InstallScript(const std::string& name, const std::string& text)
    {
        std::string path = m_root.Write("sbin/" + name, text);
        chmod(path.c_str(), 0755);
    }
    // The board's program answers with a failure.
    void FailingScript(const std::string& name)
    {
        InstallScript(name,
                      "#!/bin/sh\necho \"" + name +
                          " $*\" >> \"$(dirname \"$0\")/../var/log/sim-calls.log\"\nexit 1\n");
    }
    std::string Calls() const { return ReadAll(m_root / "var/log/sim-calls.log"); }
    std::string Path(const std::string& board) const { return m_root / board; }

    // The password file with a fixed mode, group and times.
    void WritePasswordFile(const char* name, const std::string& text)
    {
        std::string path = m_root.Write(std::string("etc/") + name, text);
        ASSERT_EQ(0, chmod(path.c_str(), 0640));
        ASSERT_EQ(0, chown(path.c_str(), 0, 42));
        struct timespec times[2] = {{1500000000, 0}, {1500000100, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    }

    TempDir m_root;
    SystemRootScope m_scope;
    LogCapture m_log;
    UnixControl m_control;
};

TEST_F(UnixControlTest, NewPasswordChangesOnlyRootsField)
{
    WritePasswordFile("shadow", kShadow);
    mode_t mask_before = umask(022);
    umask(mask_before);
    Options options = Parsed("[SECURITY]\nos_password = $cvn3$new$hash\n");

    ASSERT_TRUE(m_control.Reload(&options)) << m_log.Text();
    EXPECT_TRUE(m_log.Has("print:UnixControl::Reload, updated root password\n")) << m_log.Text();
    EXPECT_EQ("rootbeer:$cvn3$beer:18000:0:99999:7:::\n"
              "root:$cvn3$new$hash:17000:0:99999:7:::\n"
              "daemon:*:17000:0:99999:7:::\n"
              "nocolon\n"
              "last:x",
              ReadAll(Path("etc/shadow")));

    // the backup holds the old file with its times; the new file keeps mode and owner
    EXPECT_EQ(kShadow, ReadAll(Path("etc/shadow-")));
    struct stat backup, file;
    ASSERT_EQ(0, stat(Path("etc/shadow-").c_str(), &backup));
    EXPECT_EQ(1500000100, backup.st_mtim.tv_sec);
    EXPECT_EQ(0600u, backup.st_mode & 07777);
    ASSERT_EQ(0, stat(Path("etc/shadow").c_str(), &file));
    EXPECT_EQ(0640u, file.st_mode & 07777);
    EXPECT_EQ(42u, file.st_gid);
    EXPECT_FALSE(Exists(Path("etc/shadow+")));
    // the creation mask is the process's own again
    mode_t mask_after = umask(022);
    umask(mask_after);
    EXPECT_EQ(mask_before, mask_after);

    string field, error;
    ASSERT_TRUE(QueryOSPasswd("root", field, error)) << error.Text();
    EXPECT_STREQ("$cvn3$new$hash", field.Text());
    ASSERT_TRUE(QueryOSPasswd("rootbeer", field, error)) << error.Text();
    EXPECT_STREQ("$cvn3$beer", field.Text());
}

TEST_F(UnixControlTest, NothingToChangeWritesNothing)
{
    WritePasswordFile("shadow", kShadow);
    struct stat before;
    ASSERT_EQ(0, stat(Path("etc/shadow").c_str(), &before));
    for (const char* text : {"[SECURITY]\nos_password = $cvn3$old$hash\n", "[SECURITY]\n",
                             "[ETH0]\naddress = 1.2.3.4\n"}) {
        Options options = Parsed(text);
        EXPECT_TRUE(m_control.Reload(&options)) << text;
    }
    struct stat after;
    ASSERT_EQ(0, stat(Path("etc/shadow").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_FALSE(Exists(Path("etc/shadow-")));
    EXPECT_TRUE(m_log.lines.empty()) << m_log.Text();
}

TEST_F(UnixControlTest, WithoutShadowThePasswdFileIsUsed)
{
    WritePasswordFile("passwd", "root:x:0:0:root:/root:/bin/sh\nbin:x:1:1::/:/bin/false\n");
    Options options = Parsed("[SECURITY]\nos_password = $cvn2$abc\n");
    ASSERT_TRUE(m_control.Reload(&options)) << m_log.Text();
    EXPECT_EQ("root:$cvn2$abc:0:0:root:/root:/bin/sh\nbin:x:1:1::/:/bin/false\n",
              ReadAll(Path("etc/passwd")));
    EXPECT_EQ("root:x:0:0:root:/root:/bin/sh\nbin:x:1:1::/:/bin/false\n",
              ReadAll(Path("etc/passwd-")));
    EXPECT_FALSE(Exists(Path("etc/shadow")));
}

TEST_F(UnixControlTest, FieldsThatWouldAddFieldsOrAccountsAreRefused)
{
    WritePasswordFile("shadow", kShadow);
    const char* refused[] = {"abc:0:0", "abc\nevil::0:0:::::", "abc\rdef", "ab\tc", "ab\x7f"};
    for (const char* value : refused) {
        Options options;
        options.SetValue("SECURITY", "os_password", value);
        m_log.lines.clear();
        EXPECT_FALSE(m_control.Reload(&options)) << value;
        EXPECT_TRUE(m_log.HasPart("print:UnixControl::Reload, failed to UpdateOSPasswd:"))
            << m_log.Text();
    }
    EXPECT_EQ(kShadow, ReadAll(Path("etc/shadow")));
    EXPECT_FALSE(Exists(Path("etc/shadow-")));
    EXPECT_FALSE(Exists(Path("etc/shadow+")));
}

TEST_F(UnixControlTest, MissingFilesAndUsers)
{
    string field, error;
    EXPECT_FALSE(QueryOSPasswd("root", field, error));
    EXPECT_STREQ("Failed to open file \"/etc/passwd\": No such file or directory", error.Text());

    WritePasswordFile("shadow", "rootbeer:x:1:::\nadmin:y:2:::\n");
    EXPECT_FALSE(QueryOSPasswd("root", field, error));
    EXPECT_STREQ("No such username \"root\"", error.Text());
    Options options = Parsed("[SECURITY]\nos_password = z\n");
    EXPECT_FALSE(m_control.Reload(&options));
    EXPECT_TRUE(m_log.Has("print:UnixControl::Reload, failed to QueryOSPasswd:No such username "
                          "\"root\"\n"))
        << m_log.Text();

    // an update of a missing user still replaces the file, unchanged, and fails
    EXPECT_FALSE(UpdateOSPasswd("nobody", "q", error));
    EXPECT_STREQ("No such username \"nobody\"", error.Text());
    EXPECT_EQ("rootbeer:x:1:::\nadmin:y:2:::\n", ReadAll(Path("etc/shadow")));

    // the last of several matching lines gives the field; a line without a second colon
    WritePasswordFile("shadow", "root:first:1\nroot:second\n");
    ASSERT_TRUE(QueryOSPasswd("root", field, error));
    EXPECT_STREQ("second", field.Text());
    ASSERT_TRUE(UpdateOSPasswd("root", "new", error)) << error.Text();
    EXPECT_EQ("root:new:1\nroot:new\n", ReadAll(Path("etc/shadow")));
}

// Another process holding a lock on the password file.
class LockHolder {
public:
    LockHolder(const std::string& path, short type)
    {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            int fd = open(path.c_str(), O_RDWR);
            struct flock lock = {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            char c = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char c = 'n';
        m_locked = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~LockHolder()
    {
        if (m_release >= 0)
            close(m_release);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    bool IsLocked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

TEST_F(UnixControlTest, AnotherProcesssLockFailsAtOnce)
{
    WritePasswordFile("shadow", kShadow);
    string field, error;
    {
        LockHolder writer(Path("etc/shadow"), F_WRLCK);
        ASSERT_TRUE(writer.IsLocked());
        EXPECT_FALSE(QueryOSPasswd("root", field, error));
        EXPECT_EQ(std::string("Failed to lock_ctrl file \"/etc/shadow\": ") + strerror(EAGAIN),
                  error.Text());
        Options options = Parsed("[SECURITY]\nos_password = other\n");
        EXPECT_FALSE(m_control.Reload(&options));
        EXPECT_TRUE(m_log.HasPart("print:UnixControl::Reload, failed to QueryOSPasswd:Failed to "
                                  "lock_ctrl file \"/etc/shadow\""))
            << m_log.Text();
    }
    {
        // a reader's shared lock allows reading but not rewriting
        LockHolder reader(Path("etc/shadow"), F_RDLCK);
        ASSERT_TRUE(reader.IsLocked());
        EXPECT_TRUE(QueryOSPasswd("root", field, error)) << error.Text();
        EXPECT_FALSE(UpdateOSPasswd("root", "other", error));
        EXPECT_NE(nullptr, strstr(error.Text(), "Failed to lock_ctrl file \"/etc/shadow\""));
    }
    EXPECT_EQ(kShadow, ReadAll(Path("etc/shadow")));
    EXPECT_FALSE(Exists(Path("etc/shadow-")));
}

TEST_F(UnixControlTest, DefaultRouteFollowsTheSatelliteAddressOrTheRoutes)
{
    const std::string routes =
        "[ROUTE]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = 10.0.0.1\n"
        "metric = 1\n"
        "[ROUTE:1]\ninterface = eth0\nnetwork = 192.168.5.0\nnetmask = 255.255.255.0\n"
        "gateway = 192.168.0.9\nmetric = 1\n"
        "[ROUTE_1]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\n"
        "gateway = 192.168.0.254\nmetric = 2\n"
        "[ROUTE_2]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\n"
        "gateway = 10.0.0.2\nmetric = 1\n";
    struct Case {
        std::string options;
        bool sat_route;  // SyncSatRoute instead of SyncDefaultRoute
        std::string calls;
        std::string printed;
    } cases[] = {
        {"[SAT0]\naddress = 10.9.9.9\n[SAT0_1]\naddress = 10.9.9.1\n" + routes, false,
         "route del -net 0.0.0.0\nroute add -net 0.0.0.0 netmask 0.0.0.0 gw 10.9.9.1 tun0\n",
         "print:UnixControl::Reload: /sbin/route add -net 0.0.0.0 netmask 0.0.0.0 gw 10.9.9.1 "
         "tun0\n"},
        {routes, false,
         "route del -net 0.0.0.0\n"
         "route add -net 0.0.0.0 netmask 0.0.0.0 gw 10.0.0.1 tun0\n"
         "route add -net 0.0.0.0 netmask 0.0.0.0 gw 192.168.0.254 eth0\n",
         "print:UnixControl::Reload: /sbin/route add -net 0.0.0.0 netmask 0.0.0.0 gw 10.0.0.1 "
         "tun0\n"
         "print:UnixControl::Reload: /sbin/route add -net 0.0.0.0 netmask 0.0.0.0 gw "
         "192.168.0.254 eth0\n"},
        {routes, true,
         "route del -net 0.0.0.0\nroute add -net 0.0.0.0 netmask 0.0.0.0 gw 10.0.0.1 tun0\n",
         "print:UnixControl::Reload: /sbin/route add -net 0.0.0.0 netmask 0.0.0.0 gw 10.0.0.1 "
         "tun0\n"},
        // a first default route without a gateway: the plain synchronisation instead
        {"[ROUTE]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = 0.0.0.0\n"
         "metric = 1\n",
         true, "route del -net 0.0.0.0\nroute add -net 0.0.0.0 netmask 0.0.0.0 gw 0.0.0.0 tun0\n",
         "print:UnixControl::Reload: /sbin/route add -net 0.0.0.0 netmask 0.0.0.0 gw 0.0.0.0 "
         "tun0\n"},
        {"[ROUTE_2]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = 1.1.1.1\n"
         "metric = 1\n[ETH0]\n",
         false, "", "print:Warning: no routes were sync'd to the O/S\n"},
        {"", true, "", "print:Warning: no routes were sync'd to the O/S\n"},
    };
    for (const Case& c : cases) {
        unlink(Path("var/log/sim-calls.log").c_str());
        m_log.lines.clear();
        Options options = Parsed(c.options);
        EXPECT_TRUE(c.sat_route ? m_control.SyncSatRoute(&options)
                                : m_control.SyncDefaultRoute(&options))
            << c.options;
        EXPECT_EQ(c.calls, Calls()) << c.options;
        EXPECT_EQ(c.printed, m_log.Text()) << c.options;
    }
}

TEST_F(UnixControlTest, AFailedRouteCommandStopsTheSynchronisation)
{
    FailingScript("route");
    Options options = Parsed(
        "[ROUTE]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = 1.1.1.1\n"
        "metric = 1\n"
        "[ROUTE_1]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = 2.2.2.2\n"
        "metric = 1\n");
    EXPECT_FALSE(m_control.SyncDefaultRoute(&options));
    EXPECT_EQ("route del -net 0.0.0.0\nroute add -net 0.0.0.0 netmask 0.0.0.0 gw 1.1.1.1 eth0\n",
              Calls());
    EXPECT_EQ("print:UnixControl::Reload, Failed to syncronize routes with command: /sbin/route "
              "add -net 0.0.0.0 netmask 0.0.0.0 gw 1.1.1.1 eth0\n",
              m_log.Text());
}

TEST_F(UnixControlTest, ServicesRunOnlyForKnownNamesAndActions)
{
    struct Case {
        const char* service;
        const char* action;
        bool result;
        const char* error;
        const char* call;
    } cases[] = {
        {"sshd", "start", true, "", "service sshd start\n"},
        {"inet", "stop", true, "", "service inet stop\n"},
        {"ssh", "start", false, "Unsupported service: ssh", ""},
        {"SSHD", "start", false, "Unsupported service: SSHD", ""},
        {"sshd", "restart", false, "Unsupported action: restart", ""},
    };
    for (const Case& c : cases) {
        unlink(Path("var/log/sim-calls.log").c_str());
        string error;
        EXPECT_EQ(c.result, ControlService(c.service, c.action, error)) << c.service;
        EXPECT_STREQ(c.error, error.Text() ? error.Text() : "") << c.service;
        EXPECT_EQ(c.call, Calls()) << c.service;
    }
    FailingScript("service");
    string error;
    EXPECT_FALSE(ControlService("sshd", "stop", error));
    EXPECT_STREQ("Failed to execute command /sbin/service sshd stop", error.Text());
}

TEST_F(UnixControlTest, LanSynchronisationWithoutInterfaceGoesOnToThePassword)
{
    WritePasswordFile("shadow", kShadow);
    Options none = Parsed("[ETH0]\naddress = 192.168.0.1\n[SECURITY]\nos_password = p2\n");
    EXPECT_TRUE(m_control.SyncEth0(&none)) << m_log.Text();
    EXPECT_FALSE(Exists(Path("etc/network/interfaces")));
    string field, error;
    ASSERT_TRUE(QueryOSPasswd("root", field, error));
    EXPECT_STREQ("p2", field.Text());

    // a failed interface step leaves the password alone
    struct Case {
        const char* name;
        const char* printed;
    } cases[] = {
        {"t15nosuchif",
         "0:SyncEth0 failed (-1) to get interface t15nosuchif flags: No such device\n"},
        {"t15abcdefghijklm",
         "0:SyncEth0 failed: interface name t15abcdefghijklm is longer than 15 characters\n"},
    };
    for (const Case& c : cases) {
        m_log.lines.clear();
        Options options = Parsed(std::string("[ETH0]\ninterface = ") + c.name +
                                 "\naddress = 192.168.0.1\n[SECURITY]\nos_password = p3\n");
        EXPECT_FALSE(m_control.SyncEth0(&options)) << c.name;
        EXPECT_EQ(c.printed, m_log.Text());
        ASSERT_TRUE(QueryOSPasswd("root", field, error));
        EXPECT_STREQ("p2", field.Text());
    }
}

TEST_F(UnixControlTest, LanInterfaceGetsTheAddressAndTheSystemFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a network namespace";
    TestNamespace ns("t15uc");
    std::string suffix = std::to_string(getpid() % 100000);
    std::string interface = "t15a" + suffix;
    std::string why = ns.Enter("link add " + interface + " type veth peer name t15b" + suffix);
    if (!why.empty())
        GTEST_SKIP() << "network namespaces not available here: " << why;

    WritePasswordFile("shadow", kShadow);
    Options options = Parsed("[ETH0]\ninterface = " + interface +
                             "\naddress = 192.168.0.1\nnetmask = 255.255.255.0\n"
                             "[ETH0_5]\naddress = 10.5.0.1\n[SECURITY]\nos_password = p9\n");
    ASSERT_TRUE(m_control.SyncEth0(&options)) << m_log.Text();

    std::string shown = TestNamespace::Output("ip -o -4 addr show dev " + interface);
    EXPECT_NE(std::string::npos, shown.find("inet 192.168.0.1/24 brd 192.168.0.255")) << shown;
    std::string link = TestNamespace::Output("ip -o link show dev " + interface);
    EXPECT_NE(std::string::npos, link.find(",UP")) << link;
    EXPECT_EQ("#/etc/network/interfaces generated by sorvik:\n\nauto lo\n\tiface lo inet "
              "loopback\n\nauto " +
                  interface + "\n\tiface " + interface +
                  " inet static\n\taddress 192.168.0.1\n\tnetmask 255.255.255.0\n\tbroadcast "
                  "192.168.0.255\n\tmtu 1504\n\n",
              ReadAll(Path("etc/network/interfaces")));
    EXPECT_TRUE(m_log.Has("0:SyncEth0: updated system config file \"/etc/network/interfaces\"\n"))
        << m_log.Text();
    string field, error;
    ASSERT_TRUE(QueryOSPasswd("root", field, error));
    EXPECT_STREQ("p9", field.Text());

    // applied again whatever the system holds: a second netmask replaces the first
    Options wider = Parsed("[ETH0]\ninterface = " + interface +
                           "\naddress = 172.16.1.2\nnetmask = 255.255.0.0\n");
    ASSERT_TRUE(m_control.SyncEth0(&wider)) << m_log.Text();
    shown = TestNamespace::Output("ip -o -4 addr show dev " + interface);
    EXPECT_NE(std::string::npos, shown.find("inet 172.16.1.2/16 brd 172.16.255.255")) << shown;
}

}  // namespace
