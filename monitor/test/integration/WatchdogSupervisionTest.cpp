// sorvik_monitor supervising real processes. Each test runs as process 1 of a pid namespace
// of its own, in a mount namespace with /proc mounted afresh and a small /dev of its own whose
// /dev/log socket the test reads. The watchdog gets stand-in service, kill and reboot scripts
// (-S, -K, -D): the service script starts a test program named "sorvik" (or an "sshd") in the
// background, so that it is re-parented to process 1 like a daemon; the kill script kills by
// command name among the processes of the namespace only; the reboot script records the call.
// Every script appends its argv as one line to var/log/sim-calls.log of the test's board.
#include <gtest/gtest.h>

#include "sorvik/BuildVersion.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/ProcessFinder.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

const int kNoNamespace = 77;     // exit status of the namespace process when it cannot be made
const int kWarning = 3 * 8 + 4;  // daemon.warning
const int kError = 3 * 8 + 3;    // daemon.err
const int kUserWarning = 1 * 8 + 4;

const char kRestart[] = "service corvane_sorvik start sorvik -cfg /etc/corvane/sorvik/sorvik.opt";

// The stand-ins, with @CALLS@ (the calls log), @DIR@ (the test's directory), @BIN@ (where the
// scripts are) and @HB@ (the heartbeat file) in place of their paths.
const char kLedScript[] = R"(echo "led_ctl.sh $*" >> @CALLS@
)";
const char kServiceScript[] = R"(echo "service $*" >> @CALLS@
case "$1 $2" in
"corvane_sorvik start")
    [ -e @DIR@/nostart ] || @BIN@/"$3" "$4" "$5" </dev/null >/dev/null 2>&1 &
    ;;
"sshd start")
    @BIN@/sshd </dev/null >/dev/null 2>&1 &
    ;;
esac
exit 0
)";
// Kills by command name, among the processes of the namespace's own /proc.
const char kKillScript[] = R"(echo "killall $*" >> @CALLS@
for d in /proc/[0-9]*; do
    read -r comm 2>/dev/null < "$d/comm" || continue
    [ "$comm" = "$2" ] && kill "$1" "${d#/proc/}" 2>/dev/null
done
exit 0
)";
// Fails once while the flag file reboot-fails exists.
const char kRebootScript[] = R"(echo "reboot $*" >> @CALLS@
if [ -e @DIR@/reboot-fails ]; then
    rm -f @DIR@/reboot-fails
    exit 1
fi
exit 0
)";
// The test program: writes its heartbeat byte in place as the mode file says.
const char kProgramScript[] = R"(echo "$$ $*" >> @DIR@/started
while :; do
    read -r mode < @DIR@/mode
    case "$mode" in
    beat1) printf 1 1<>@HB@ ;;
    beat0) printf 0 1<>@HB@ ;;
    esac
    sleep 0.2
done
)";
const char kSshdScript[] = R"(while :; do sleep 1; done
)";

std::string ReadText(const std::string& path)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return text;
    char block[512];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        text.append(block, n);
    fclose(f);
    return text;
}

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
    chmod(path.c_str(), mode);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The board tree (the watchdog's system root) and the stand-in scripts.
class Scene {
public:
    Scene()
        : root(dir / "board"), bin(dir / "bin"), calls(root + "/var/log/sim-calls.log"),
          heartbeat(root + "/var/run/corvane/sorvik.heartbeat")
    {
        for (const char* sub :
             {"/board", "/board/etc", "/board/etc/corvane", "/board/etc/corvane/sorvik",
              "/board/var", "/board/var/run", "/board/var/run/corvane", "/board/var/log",
              "/board/usr", "/board/usr/sbin", "/bin"})
            mkdir((dir.Path() + sub).c_str(), 0755);
        WriteText(root + "/etc/corvane/sorvik/sorvik.opt", "");
        WriteText(calls, "");
        Mode("beat1");
        Script(root + "/usr/sbin/led_ctl.sh", kLedScript);
        Script(bin + "/service", kServiceScript);
        Script(bin + "/killall", kKillScript);
        Script(bin + "/reboot", kRebootScript);
        Script(bin + "/sorvik", kProgramScript);
        Script(bin + "/sshd", kSshdScript);
    }

    // beat1, beat0: the program writes that byte every 0.2 s; anything else: it writes nothing.
    void Mode(const std::string& mode) { WriteText(dir / "mode", mode + "\n"); }
    void Flag(const char* name) { WriteText(dir / name, ""); }
    std::vector<std::string> Calls() const { return Lines(ReadText(calls)); }
    std::vector<std::string> Started() const { return Lines(ReadText(dir / "started")); }

    // The watchdog's command line with the stand-ins and small intervals.
    std::vector<std::string> Watchdog(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> words = {SORVIK_MONITOR_PATH, "-s", "1", "-h", "2"};
        for (const char* script : {"-S", "service", "-K", "killall", "-D", "reboot"})
            words.push_back(script[0] == '-' ? script : bin + "/" + script);
        words.insert(words.end(), more.begin(), more.end());
        return words;
    }

    TempDir dir;
    const std::string root, bin, calls, heartbeat;

private:
    // Writes a shell script with the paths put in.
    void Script(const std::string& path, std::string body) const
    {
        const std::pair<const char*, std::string> names[] = {
            {"@CALLS@", calls}, {"@DIR@", dir.Path()}, {"@BIN@", bin}, {"@HB@", heartbeat}};
        for (const auto& name : names)
            for (size_t at; (at = body.find(name.first)) != std::string::npos;)
                body.replace(at, strlen(name.first), name.second);
        WriteText(path, "#!/bin/sh\n" + body, 0755);
    }
};

struct LogLine {
    int priority;
    std::string text;  // from "Sorvik Monitor:" on, without the line end
    bool operator==(const LogLine& other) const
    {
        return priority == other.priority && text == other.text;
    }
};

void PrintTo(const LogLine& line, std::ostream* out)
{
    *out << "<" << line.priority << "> " << line.text;
}

// The duties of process 1 while a test runs: children are reaped (a killed daemon must not
// linger as a zombie that the process scan would still find) and /dev/log is read.
class Init {
public:
    Init()
    {
        m_log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        struct sockaddr_un address;
        memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, "/dev/log");
        EXPECT_EQ(bind(m_log, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0)
            << strerror(errno);
    }
    ~Init() { close(m_log); }

    // Runs the housekeeping until done () holds or timeout_ms have passed; returns done ().
    bool WaitFor(const std::function<bool()>& done, int timeout_ms)
    {
        const long long deadline = NowMs() + timeout_ms;
        for (;;) {
            Housekeeping();
            if (done())
                return true;
            if (NowMs() >= deadline)
                return false;
            struct pollfd p = {m_log, POLLIN, 0};
            poll(&p, 1, 20);
        }
    }
    void Pause(int ms)
    {
        WaitFor([] { return false; }, ms);
    }

    // Starts a program with the environment variables given added; its standard output and
    // error go to the file out (the null device when empty).
    pid_t Spawn(const std::vector<std::string>& words, const std::vector<std::string>& env,
                const std::string& out = "")
    {
        pid_t pid = fork();
        if (pid == 0) {
            for (const std::string& e : env)
                putenv(strdup(e.c_str()));
            int fd =
                open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> argv;
            for (const std::string& w : words)
                argv.push_back(strdup(w.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    // Runs a program to its end; its wait status, or -1 when it is still running after 10 s.
    int Run(const std::vector<std::string>& words, const std::vector<std::string>& env,
            const std::string& out = "")
    {
        pid_t pid = Spawn(words, env, out);
        if (!WaitFor([&] { return m_exits.count(pid) != 0; }, 10000))
            return -1;
        return m_exits[pid];
    }
    // Starts the watchdog and returns the pid of its daemon (0 when none appeared).
    int StartWatchdog(const std::vector<std::string>& words, const std::vector<std::string>& env)
    {
        EXPECT_EQ(Run(words, env), 0);
        int pid = 0;
        WaitFor([&] { return (pid = FindProcessByName("sorvik_monitor")) != 0; }, 5000);
        EXPECT_NE(pid, 0) << "no watchdog daemon";
        return pid;
    }
    bool Exited(int pid) const { return m_exits.count(pid) != 0; }
    int ExitStatus(int pid) const { return m_exits.at(pid); }

    const std::vector<LogLine>& Log() const { return m_lines; }
    bool Logged(int priority, const std::string& text) const { return Count(priority, text) > 0; }
    int Count(int priority, const std::string& text) const
    {
        int n = 0;
        for (const LogLine& line : m_lines)
            n += line.priority == priority && line.text == text;
        return n;
    }

private:
    static long long NowMs()
    {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    }

    void Housekeeping()
    {
        int status;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
            m_exits[pid] = status;
        char message[2048];
        ssize_t n;
        while ((n = recv(m_log, message, sizeof message - 1, 0)) > 0) {
            message[n] = '\0';
            int priority = -1;
            sscanf(message, "<%d>", &priority);
            const char* text = strstr(message, "Sorvik Monitor:");
            if (!text)
                continue;
            std::string line(text);
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            m_lines.push_back({priority, line});
        }
    }

    int m_log;
    std::map<int, int> m_exits;
    std::vector<LogLine> m_lines;
};

// Runs body as process 1 of a new pid namespace, in a new mount namespace (and a new network
// namespace with its loopback up) whose /proc is mounted afresh and whose /dev is a tmpfs with
// the few nodes programs need. Returns body's process exit status: 0 when no expectation
// failed, kNoNamespace when the namespaces could not be made.
int RunAsInit(const std::function<void(Init&)>& body)
{
    fflush(stdout);
    pid_t outer = fork();
    if (outer == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET) != 0)
            _exit(kNoNamespace);
        pid_t init = fork();
        if (init == 0) {
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
                mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0)
                _exit(kNoNamespace);
            struct Node {
                const char* path;
                int major, minor;
            } nodes[] = {{"/dev/null", 1, 3},    {"/dev/zero", 1, 5}, {"/dev/random", 1, 8},
                         {"/dev/urandom", 1, 9}, {"/dev/tty", 5, 0},  {"/dev/net/tun", 10, 200}};
            mkdir("/dev/net", 0755);
            for (const Node& node : nodes) {
                if (mknod(node.path, S_IFCHR | 0666, makedev(node.major, node.minor)) != 0)
                    _exit(kNoNamespace);
                chmod(node.path, 0666);
            }
            symlink("/proc/self/fd", "/dev/fd");
            symlink("/proc/self/fd/0", "/dev/stdin");
            symlink("/proc/self/fd/1", "/dev/stdout");
            symlink("/proc/self/fd/2", "/dev/stderr");
            int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            struct ifreq ifr;
            memset(&ifr, 0, sizeof ifr);
            strcpy(ifr.ifr_name, "lo");
            ifr.ifr_flags = IFF_UP | IFF_RUNNING;
            ioctl(s, SIOCSIFFLAGS, &ifr);
            close(s);
            {
                Init init_duties;
                body(init_duties);
            }
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);  // the namespace ends with us
        }
        int status = 0;
        waitpid(init, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    int status = 0;
    waitpid(outer, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

#define RUN_AS_INIT(...)                                                                           \
    do {                                                                                           \
        if (geteuid() != 0)                                                                        \
            GTEST_SKIP() << "needs root to make pid and mount namespaces";                         \
        int status_ = RunAsInit(__VA_ARGS__);                                                      \
        if (status_ == kNoNamespace)                                                               \
            GTEST_SKIP() << "pid and mount namespaces cannot be made here";                        \
        EXPECT_EQ(status_, 0) << "failures inside the namespace are reported above";               \
    } while (0)

TEST(WatchdogSupervisionTest, LeavesAFreshProgramAloneAndDrivesSshdByTheHeartbeatByte)
{
    Scene scene;
    RUN_AS_INIT([&](Init& init) {
        std::vector<std::string> env = {"SORVIK_SYSROOT=" + scene.root};
        ASSERT_EQ(init.Run({scene.bin + "/service", "corvane_sorvik", "start", "sorvik", "-cfg",
                            "/etc/corvane/sorvik/sorvik.opt"},
                           env),
                  0);
        int program = 0;
        ASSERT_TRUE(
            init.WaitFor([&] { return (program = FindProcessByName("sorvik")) != 0; }, 5000));
        WriteText(scene.calls, "");

        int watchdog = init.StartWatchdog(scene.Watchdog(), env);
        // A second instance, even one asked for its version, is refused.
        std::string out = scene.dir / "second.out";
        EXPECT_EQ(init.Run(scene.Watchdog(), env, out), 1 << 8);
        EXPECT_EQ(ReadText(out),
                  "Sorvik_monitor declining to start while another sorvik_monitor is running...\n");
        EXPECT_EQ(init.Run({SORVIK_MONITOR_PATH, "-v"}, env), 1 << 8);

        // Fresh heartbeat, byte '1': sshd is started and the program left alone.
        EXPECT_TRUE(init.WaitFor([&] { return FindProcessByName("sshd") != 0; }, 5000));
        EXPECT_TRUE(init.Logged(kWarning, "Sorvik Monitor: sshd not detected, starting"));
        init.Pause(3000);
        EXPECT_EQ(FindProcessByName("sorvik"), program);
        EXPECT_EQ(scene.Calls(), std::vector<std::string>{"service sshd start"});
        EXPECT_EQ(init.Log(), (std::vector<LogLine>{
                                  {kWarning, "Sorvik Monitor: sshd not detected, starting"}}));

        // Byte '0': sshd is stopped and killed.
        scene.Mode("beat0");
        EXPECT_TRUE(init.WaitFor([&] { return FindProcessByName("sshd") == 0; }, 5000));
        EXPECT_TRUE(init.Logged(
            kWarning,
            "Sorvik Monitor: sshd should not be running (sorvik in error state), killing"));
        EXPECT_EQ(scene.Calls(),
                  (std::vector<std::string>{"service sshd start", "service sshd stop",
                                            "killall -9 sshd"}));

        // Byte '1' again: sshd comes back.
        scene.Mode("beat1");
        EXPECT_TRUE(init.WaitFor([&] { return FindProcessByName("sshd") != 0; }, 5000));
        EXPECT_EQ(init.Count(kWarning, "Sorvik Monitor: sshd not detected, starting"), 2);

        // A frozen heartbeat: the program is killed and started with the backup options.
        scene.Mode("frozen");
        int restarted = 0;
        EXPECT_TRUE(init.WaitFor(
            [&] {
                restarted = FindProcessByName("sorvik");
                return restarted != 0 && restarted != program;
            },
            8000));
        scene.Mode("beat1");
        EXPECT_TRUE(
            init.Logged(kError, "Sorvik Monitor: sorvik heartbeat failure strike 1, restarting"));
        EXPECT_TRUE(init.Logged(
            kWarning, "Sorvik Monitor: sshd should not be running (sorvik not running), killing"));
        std::vector<std::string> calls = scene.Calls();
        std::vector<std::string> expected = {"led_ctl.sh all error", "killall -9 sorvik",
                                             std::string(kRestart) + ".bak"};
        auto first = std::find(calls.begin(), calls.end(), expected[0]);
        ASSERT_LE(expected.size(), static_cast<size_t>(calls.end() - first));
        EXPECT_EQ(std::vector<std::string>(first, first + 3), expected);
        // The new program's first line may not have run yet.
        const std::string line =
            std::to_string(restarted) + " -cfg /etc/corvane/sorvik/sorvik.opt.bak";
        EXPECT_TRUE(init.WaitFor([&] { return scene.Started().back() == line; }, 3000))
            << scene.Started().back();
        EXPECT_FALSE(init.Exited(watchdog));
    });
}

TEST(WatchdogSupervisionTest, AProgramThatNeverStartsIsRestartedThenFallsBackThenTheBoardReboots)
{
    Scene scene;
    scene.Flag("nostart");
    scene.Flag("reboot-fails");  // the first reboot command fails
    RUN_AS_INIT([&](Init& init) {
        std::vector<std::string> env = {"SORVIK_SYSROOT=" + scene.root};
        int watchdog = init.StartWatchdog(scene.Watchdog(), env);
        ASSERT_TRUE(init.WaitFor([&] { return init.Exited(watchdog); }, 12000));
        EXPECT_EQ(init.ExitStatus(watchdog), 0);

        const std::string started =
            "Sorvik Monitor: sorvik is started as :" + scene.bin +
            "/service corvane_sorvik sorvik -cfg /etc/corvane/sorvik/sorvik.opt";
        const std::string reboot =
            "Sorvik Monitor: Maximum consecutive failure threshold exceeded. Reboot system";
        EXPECT_EQ(
            init.Log(),
            (std::vector<LogLine>{
                {kWarning,
                 "Sorvik Monitor: sorvik not detected, current strikes: 1, total strikes: 1 "},
                {kWarning, started},
                {kWarning,
                 "Sorvik Monitor: sorvik not detected, current strikes: 2, total strikes: 2 "},
                {kWarning, started + ".bak"},
                {kWarning,
                 "Sorvik Monitor: sorvik not detected, current strikes: 2, total strikes: 3 "},
                {kError, reboot},
                {kError, "Sorvik Monitor: reboot command failed, status: 256"},
                {kWarning,
                 "Sorvik Monitor: sorvik not detected, current strikes: 3, total strikes: 4 "},
                {kError, reboot},
            }));
        EXPECT_EQ(scene.Calls(), (std::vector<std::string>{
                                     "led_ctl.sh all error", kRestart, "led_ctl.sh all error",
                                     std::string(kRestart) + ".bak", "led_ctl.sh all error",
                                     "reboot ", "led_ctl.sh all error", "reboot "}));

        // With no other instance left: the version block, and the usage for a wrong option.
        std::string out = scene.dir / "version.out";
        EXPECT_EQ(init.Run({SORVIK_MONITOR_PATH, "-v", "-q"}, env, out), 0);
        std::string version = ReadText(out);
        EXPECT_EQ(version.rfind("Code Version: " SORVIK_VERSION_TEXT "\nBuild Comment: ", 0), 0u)
            << version;
        EXPECT_NE(version.find("\nBuild Label: "), std::string::npos) << version;
        EXPECT_NE(version.find("\n~~~~~~~~\n"), std::string::npos) << version;
        EXPECT_EQ(version.back(), '\n');
        EXPECT_EQ(init.Run({SORVIK_MONITOR_PATH, "-q"}, env, out), 1 << 8);
        EXPECT_EQ(ReadText(out).rfind("usage: sorvik_monitor", 0), 0u);
    });
}

TEST(WatchdogSupervisionTest, AMissingHeartbeatFileIsLoggedAndCountsAsStaleAtTheNextPass)
{
    Scene scene;
    scene.Mode("none");
    RUN_AS_INIT([&](Init& init) {
        std::vector<std::string> env = {"SORVIK_SYSROOT=" + scene.root};
        ASSERT_EQ(init.Run({scene.bin + "/service", "corvane_sorvik", "start", "sorvik"}, env), 0);
        ASSERT_TRUE(init.WaitFor([] { return FindProcessByName("sorvik") != 0; }, 5000));
        WriteText(scene.calls, "");

        int watchdog = init.StartWatchdog(scene.Watchdog(), env);
        const std::string stat_failed = "Sorvik Monitor: failed to stat file " + scene.heartbeat +
                                        ": No such file or directory";
        const LogLine strike = {kError,
                                "Sorvik Monitor: sorvik heartbeat failure strike 1, restarting"};
        ASSERT_TRUE(init.WaitFor([&] { return init.Logged(strike.priority, strike.text); }, 6000));
        ASSERT_GE(init.Log().size(), 3u);
        EXPECT_EQ(std::vector<LogLine>(init.Log().begin(), init.Log().begin() + 3),
                  (std::vector<LogLine>{
                      {kUserWarning, stat_failed}, {kUserWarning, stat_failed}, strike}));
        EXPECT_TRUE(init.WaitFor([&] { return scene.Calls().size() >= 3; }, 3000));
        EXPECT_EQ(scene.Calls(),
                  (std::vector<std::string>{"led_ctl.sh all error", "killall -9 sorvik",
                                            std::string(kRestart) + ".bak"}));
        EXPECT_FALSE(init.Exited(watchdog));
    });
}

TEST(WatchdogSupervisionTest, RestartsTheRealProgramKilledOnTheSimulatedBoard)
{
    const std::string program = SORVIK_PROGRAM_PATH;
    if (access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "sorvik is not built";
    Scene scene;
    std::string lay = std::string(SORVIK_SOURCE_PATH) + "/tools/lay-board " + scene.root;
    ASSERT_EQ(system(lay.c_str()), 0);
    // The board's error stack: its options without the boot stack's groups (tools/lay-board
    // lays them for make run), so that the program calls nothing but what is checked here.
    std::string options_path = scene.root + "/etc/corvane/sorvik/sorvik.opt";
    std::string options = ReadText(options_path);
    size_t boot = options.find("\n# The boot stack on the board's LAN port");
    ASSERT_NE(boot, std::string::npos);
    WriteText(options_path, options.substr(0, boot + 1));
    WriteText(scene.calls, "");
    mkdir((scene.root + "/usr").c_str(), 0755);
    mkdir((scene.root + "/usr/sbin").c_str(), 0755);
    WriteText(scene.root + "/usr/sbin/led_ctl.sh",
              "#!/bin/sh\necho \"led_ctl.sh $*\" >> " + scene.calls + "\n", 0755);
    ASSERT_EQ(remove((scene.bin + "/sorvik").c_str()), 0);
    ASSERT_EQ(symlink(program.c_str(), (scene.bin + "/sorvik").c_str()), 0);
    RUN_AS_INIT([&](Init& init) {
        std::vector<std::string> env = {"SORVIK_SYSROOT=" + scene.root};
        ASSERT_EQ(init.Run({scene.bin + "/service", "corvane_sorvik", "start", "sorvik", "-cfg",
                            "/etc/corvane/sorvik/sorvik.opt"},
                           env),
                  0);
        // The daemon that sorvik becomes, once it has stayed the same for a second.
        int first = 0;
        int same = 0;
        ASSERT_TRUE(init.WaitFor(
            [&] {
                int now = FindProcessByName("sorvik");
                same = now != 0 && now == first ? same + 1 : 0;
                first = now;
                return same >= 50;
            },
            15000))
            << "sorvik did not start on the simulated board";
        WriteText(scene.calls, "");

        // The heartbeat does not matter here: the program is gone before the first pass.
        int watchdog = init.StartWatchdog(scene.Watchdog({"-s", "3", "-h", "3600"}), env);
        ASSERT_EQ(kill(first, SIGKILL), 0);
        EXPECT_TRUE(init.WaitFor(
            [&] {
                int now = FindProcessByName("sorvik");
                return now != 0 && now != first;
            },
            10000));
        init.Pause(1500);
        int second = FindProcessByName("sorvik");
        EXPECT_NE(second, 0) << "the restarted sorvik did not stay up";
        EXPECT_NE(second, first);
        ASSERT_FALSE(init.Log().empty());
        EXPECT_EQ(
            init.Log().front(),
            (LogLine{
                kWarning,
                "Sorvik Monitor: sorvik not detected, current strikes: 1, total strikes: 1 "}));
        EXPECT_EQ(scene.Calls(), (std::vector<std::string>{"led_ctl.sh all error", kRestart}));
        EXPECT_FALSE(init.Exited(watchdog));
    });
}

}  // namespace
