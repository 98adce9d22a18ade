/*
 * Checks how a daemon is found by name in a tree laid out like /proc. ParseProcStat takes the name
 * and parent from a stat line; the finders go through the numeric entries and accept a process
 * whose name matches and whose parent is pid 1. FindOtherInstanceIn also skips the caller, rejects
 * zombies and, when given a root, compares it with SORVIK_SYSROOT in the environ file. Most tests
 * build a small tree and pass its path; the last one uses the host's /proc and a forked child.
 */
#include "runtime/ProcessFinder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

TEST(ProcessFinderTest, ParsesTheStatLineShape)
{
    struct Case {
        const char* line;
        int pid;
        bool ok;
        // The name and parent are compared only for lines that parse.
        const char* name;
        int ppid;
    } cases[] = {
        {"123 (sorvik) S 1 123 123 0 -1", 123, true, "sorvik", 1},
        {"123 (my prog) R 4567 1", 123, true, "my prog", 4567},
        {"123 () S 1 ", 123, true, "", 1},
        {"124 (sorvik) S 1 1", 123, false, "", 0},   // another pid
        {"1234 (sorvik) S 1 1", 123, false, "", 0},  // digits run on
        {"123 sorvik S 1", 123, false, "", 0},
        {"123 (sorvik S 1", 123, false, "", 0},  // no ')'
        {"123 (a)b) S 1", 123, false, "", 0},    // the name ends at the first ')'
        {"123 (sorvik) S", 123, false, "", 0},
        {"123 (sorvik) S x", 123, false, "", 0},
    };
    for (const Case& c : cases) {
        // The preset values show that a successful parse writes both results. For "123 () S 1 "
        // the name has to become empty, not stay "unchanged".
        char name[32] = "unchanged";
        int ppid = -7;
        EXPECT_EQ(ParseProcStat(c.line, strlen(c.line), c.pid, name, sizeof name, &ppid), c.ok)
            << c.line;
        if (c.ok) {
            EXPECT_STREQ(name, c.name) << c.line;
            EXPECT_EQ(ppid, c.ppid) << c.line;
        }
    }
    // Four bytes can't hold "sorvik" and its NUL, so the parse fails instead of returning a cut
    // name. The line is 14 characters long.
    char small[4];
    int ppid = 0;
    EXPECT_FALSE(ParseProcStat("5 (sorvik) S 1", 14, 5, small, sizeof small, &ppid));
}

// A tree laid out like /proc.
class FixtureProc {
public:
    // An empty stat makes the directory without a stat file. The entry need not be a number, nor
    // match the pid in the line.
    void Process(const std::string& entry, const std::string& stat)
    {
        mkdir((dir / entry).c_str(), 0755);
        if (!stat.empty())
            dir.Write(entry + "/stat", stat);
    }
    TempDir dir;
};

// The second-instance check: one sorvik a board. Each case is one candidate process (pid
// 100) beside the caller (pid 50, skipped); "-" is a missing environ file.
TEST(ProcessFinderTest, OtherInstanceCountsOnlyALiveDaemonOnTheSameBoard)
{
    // Roots are equal apart from trailing slashes, so "/a/board//" matches "/a/board". A longer or
    // shorter path, such as "/a/boardX" or "/a/boar", does not match.
    struct Case {
        const char* stat;
        const char* environ;  // entries separated by '|'
        const char* root;
        bool counts;
    } cases[] = {
        {"100 (sorvik) S 1 100", "HOME=/|SORVIK_SYSROOT=/a/board", "/a/board", true},
        {"100 (sorvik) Z 1 100", "HOME=/|SORVIK_SYSROOT=/a/board", "/a/board", false},
        {"100 (sorvik) S 1 100", "SORVIK_SYSROOT=/b/board", "/a/board", false},
        {"100 (sorvik) S 1 100", "SORVIK_SYSROOT=/a/board/", "/a/board", true},
        {"100 (sorvik) S 1 100", "SORVIK_SYSROOT=/a/board", "/a/board//", true},
        {"100 (sorvik) S 1 100", "SORVIK_SYSROOT=/a/boardX", "/a/board", false},
        {"100 (sorvik) S 1 100", "SORVIK_SYSROOT=/a/boar", "/a/board", false},
        {"100 (sorvik) S 1 100", "HOME=/", "/a/board", false},
        {"100 (sorvik) S 1 100", "-", "/a/board", false},
        {"100 (sorvik) S 1 100", "-", nullptr, true},  // on the board: any live daemon
        {"100 (sorvik) S 1 100", "-", "", true},
        {"100 (sorvik) Z 1 100", "-", nullptr, false},  // a zombie nowhere
        {"100 (sorvik) S 7 100", "SORVIK_SYSROOT=/a/board", "/a/board", false},
        {"100 (worker) S 1 100", "SORVIK_SYSROOT=/a/board", "/a/board", false},
    };
    for (const Case& c : cases) {
        FixtureProc proc;
        // The caller matches in name, parent and root, so it would be found if its pid were not
        // skipped.
        proc.Process("50", "50 (sorvik) S 1 50");
        // Each environ entry ends in a NUL. It is added as a character because a string built from
        // a literal stops before the terminator.
        proc.dir.Write("50/environ", std::string("SORVIK_SYSROOT=/a/board") + '\0');
        proc.Process("100", c.stat);
        if (strcmp(c.environ, "-") != 0) {
            // The table is made of C strings, which can't hold the NULs between entries, so '|'
            // takes their place until here.
            std::string env = c.environ;
            for (char& ch : env)
                if (ch == '|')
                    ch = '\0';
            proc.dir.Write("100/environ", env + '\0');
        }
        EXPECT_EQ(FindOtherInstanceIn(proc.dir.Path().c_str(), "sorvik", 50, c.root),
                  c.counts ? 100 : 0)
            << c.stat << " / " << c.environ << " / " << (c.root ? c.root : "(none)");
    }
}

TEST(ProcessFinderTest, FindsOnlyDaemonsByName)
{
    FixtureProc proc;
    proc.Process("1", "1 (init) S 0 1 1");
    proc.Process("100", "100 (sorvik) S 1 100 100");
    proc.Process("200", "200 (sorvik) S 55 200 200");  // started from a shell
    proc.Process("300", "300 (worker) S 1 300 300");
    proc.Process("self", "7 (ghost) S 1 7 7");  // not a process entry
    proc.Process("0", "0 (ghost) S 1 0 0");
    proc.Process("400", "");                     // no stat file
    proc.Process("500", "999 (ghost) S 1 1 1");  // another pid's line
    const char* dir = proc.dir.Path().c_str();

    // The last argument is a pid to skip; 0 skips none.
    EXPECT_EQ(FindProcessIn(dir, "sorvik", 0), 100);
    EXPECT_EQ(FindProcessIn(dir, "sorvik", 100), 0);  // the other one's parent is a shell
    EXPECT_EQ(FindProcessIn(dir, "worker", 0), 300);
    // None of the ghosts counts: "self" is no number, 0 is no valid pid, and the line in 500
    // belongs to 999.
    EXPECT_EQ(FindProcessIn(dir, "ghost", 0), 0);
    EXPECT_EQ(FindProcessIn("/nonexistent", "sorvik", 0), 0);

    EXPECT_TRUE(IsDaemonProcessIn(dir, "sorvik", 100));
    EXPECT_FALSE(IsDaemonProcessIn(dir, "sorvik", 200));
    EXPECT_FALSE(IsDaemonProcessIn(dir, "worker", 100));
    EXPECT_FALSE(IsDaemonProcessIn(dir, "sorvik", 0));
    EXPECT_FALSE(IsDaemonProcessIn(dir, "sorvik", 12345));
}

TEST(ProcessFinderTest, TheHostProcIgnoresChildrenOfOrdinaryParents)
{
    // Reads the program's name as the kernel keeps it, which may be shorter than the file name.
    // The newline has to go before it can match.
    char comm[64] = "";
    FILE* f = fopen("/proc/self/comm", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(fgets(comm, sizeof comm, f), nullptr);
    fclose(f);
    comm[strcspn(comm, "\n")] = '\0';

    // A second instance of this very program whose parent is this process.
    int gate[2];
    // Keeps the child alive during the checks: it blocks in read until the parent closes the write
    // end.
    ASSERT_EQ(0, pipe(gate));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With its own copy of the write end open, the child would never see end of file, and
        // waitpid below would hang.
        close(gate[1]);
        char c;
        ssize_t n = read(gate[0], &c, 1);
        _exit(n < 0 ? 1 : 0);
    }
    close(gate[0]);

    int found = FindOtherInstance(comm, nullptr);
    // Only the two known pids are ruled out, since the host may run an unrelated daemon of the
    // same name.
    EXPECT_NE(found, child);
    EXPECT_NE(found, static_cast<int>(getpid()));
    EXPECT_FALSE(IsDaemonProcess(comm, child));
    // The test program itself counts as a daemon exactly when its parent is pid 1, as can happen
    // in a container.
    EXPECT_EQ(IsDaemonProcess(comm, getpid()), getppid() == 1);
    EXPECT_FALSE(IsDaemonProcess(comm, 0));
    EXPECT_EQ(FindProcessByName("no-such-program-here"), 0);

    // Releases the child, which waitpid then reaps.
    close(gate[1]);
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace
