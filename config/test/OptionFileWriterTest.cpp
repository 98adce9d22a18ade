/*
 * Runs the queued option file writes, the writer object behind them and the plain asynchronous
 * write against a real event loop and a fresh temporary directory. A test queues work, then turns
 * the loop until a callback has recorded enough results and sets the loop's m_stop; a guard timer
 * sets the same flag if that does not happen. Printed messages are caught in a global list, so a
 * test can check failures that are not handed to a callback. The pipe tests swap the writer's
 * descriptor after construction and before Init, which lets them force partial and failing writes.
 */
#include "config/OptionFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/TimeKeeper.h"

using namespace Corvane;

namespace {

// Global because the print hook is a free function with no way to reach the fixture. SetUp empties
// it, so a test can count its own messages from index 0.
std::vector<std::string> g_printed;
// Formats into a fixed buffer: text beyond 1023 characters is cut, which matters if a test
// compares a message holding a very long path.
int CapturePrint(const char* fmt, va_list args)
{
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt, args);
    g_printed.push_back(buf);
    return 0;
}

// Stops the main loop when a test hangs.
class Guard : public BaseTimer {
public:
    Guard() : BaseTimer("test guard")
    {
        SetExpiryAfter(5000);
        Keeper()->AddTimer(this);
    }
    // fired is what tells a timeout from a normal finish, since both end the loop through m_stop.
    // RunMainLoop reads it once Run has returned.
    void OnExpiry(const timeval&) override
    {
        fired = true;
        MainEventLoop()->m_stop = 1;
    }
    bool fired = false;
};

// m_stop belongs to the shared main loop, so it is cleared before the run, in case an earlier
// callback set it, and again afterwards for whoever runs the loop next.
void RunMainLoop()
{
    Guard guard;
    MainEventLoop()->m_stop = 0;
    MainEventLoop()->Run();
    MainEventLoop()->m_stop = 0;
    EXPECT_FALSE(guard.fired) << "the loop never finished";
}

// A file that cannot be opened reads as an empty string, so this alone cannot tell a missing file
// from an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the whole listing rather than testing for one name, so a temporary file left beside the
// target makes the comparison fail. A directory that cannot be opened gives an empty set.
std::set<std::string> DirEntries(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class OptionFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/optionwriter-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        g_printed.clear();
        m_old_print = SetPrintHook(CapturePrint);
    }
    void TearDown() override
    {
        // The hook is restored before the assertion below, which would leave TearDown early and
        // keep CapturePrint installed.
        SetPrintHook(m_old_print);
        std::string command = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // What each result callback saw, in order, and the target file's content at that time.
    struct Seen {
        EvtLoop_WriteFile2_result result;
        std::string content;
        std::set<std::string> entries;
    };
    // The snapshot is taken inside the callback because a later queued write may already have
    // replaced the file when the test looks. The count includes results reported before the loop
    // runs. With m_expected left at 0 the loop is not stopped here, as the size is at least 1
    // after the push.
    void OnResult(EvtLoop_WriteFile2_result result)
    {
        m_seen.push_back({result, ReadFile(result.m_path.Text()), DirEntries(m_dir)});
        if (static_cast<int>(m_seen.size()) == m_expected)
            MainEventLoop()->m_stop = 1;
    }
    CallbackRef<EvtLoopWriteFileCallback> ResultCallback()
    {
        return MakeCallback(this, &OptionFileWriterTest::OnResult);
    }

    std::string m_dir;
    PrintHook m_old_print = nullptr;
    std::vector<Seen> m_seen;
    int m_expected = 0;
};

TEST_F(OptionFileWriterTest, QueuedWritesLandInOrderAndReplaceTheFile)
{
    std::string path = Path("secure.dat");
    std::ofstream(path) << "old content\n";
    m_expected = 2;
    EvtLoop_WriteFile2Text(string("first text\n"), string(path.c_str()), ResultCallback(), 11);
    EvtLoop_WriteFile2Text(string("second, longer text\n"), string(path.c_str()), ResultCallback(),
                           22);
    // Nothing is written before the loop runs: the old file is still whole.
    EXPECT_EQ(ReadFile(path), "old content\n");

    RunMainLoop();
    ASSERT_EQ(m_seen.size(), 2u);
    EXPECT_TRUE(m_seen[0].result.m_success);
    EXPECT_EQ(m_seen[0].result.m_arg, 11u);
    EXPECT_EQ(m_seen[0].content, "first text\n");
    // The message counts bytes: "first text" is 10 characters plus the newline. The argument 11
    // passed with the request is a separate value, checked through m_arg.
    EXPECT_NE(strstr(m_seen[0].result.m_message.Text(), "Write complete 11 (11) bytes"), nullptr)
        << m_seen[0].result.m_message.Text();
    // The second writer did not exist yet while the first result was reported.
    EXPECT_EQ(m_seen[0].entries, std::set<std::string>{"secure.dat"});

    EXPECT_TRUE(m_seen[1].result.m_success);
    EXPECT_EQ(m_seen[1].result.m_arg, 22u);
    EXPECT_STREQ(m_seen[1].result.m_path.Text(), path.c_str());
    EXPECT_EQ(ReadFile(path), "second, longer text\n");

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. The stream above created the file with the usual wider
    // mode, so 0600 shows that the mode comes from the replacement and not from the old file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(DirEntries(m_dir), std::set<std::string>{"secure.dat"});
}

TEST_F(OptionFileWriterTest, EntriesThatCannotBeginFailAtOnceAndTheNextStarts)
{
    std::string missing = Path("no/such/dir/file");
    std::string kept = Path("kept.dat");
    std::ofstream(kept) << "keep me";
    std::string good = Path("good.dat");
    // Three includes the two immediate failures, so the loop is stopped by the third result alone.
    m_expected = 3;

    EvtLoop_WriteFile2Text(string("text"), string(missing.c_str()), ResultCallback(), 1);
    // Both failures are reported before the loop runs.
    ASSERT_EQ(m_seen.size(), 1u);
    EvtLoop_WriteFile2Text(string(""), string(kept.c_str()), ResultCallback(), 2);
    ASSERT_EQ(m_seen.size(), 2u);
    EvtLoop_WriteFile2Text(string("good"), string(good.c_str()), ResultCallback(), 3);
    RunMainLoop();
    ASSERT_EQ(m_seen.size(), 3u);

    const char* begin = "opfr2_start_work: Failed to begin write of options file \"";
    EXPECT_FALSE(m_seen[0].result.m_success);
    EXPECT_EQ(std::string(m_seen[0].result.m_message.Text()), begin + missing + "\"\n");
    ASSERT_FALSE(g_printed.empty());
    EXPECT_NE(g_printed[0].find("::OptionFileWriter() -- Open file fail with errno = 2\n"),
              std::string::npos)
        << g_printed[0];

    EXPECT_FALSE(m_seen[1].result.m_success);
    EXPECT_EQ(std::string(m_seen[1].result.m_message.Text()), begin + kept + "\"\n");
    // The empty text was refused without truncating the existing file.
    EXPECT_EQ(ReadFile(kept), "keep me");

    EXPECT_TRUE(m_seen[2].result.m_success);
    EXPECT_EQ(m_seen[2].result.m_arg, 3u);
    EXPECT_EQ(ReadFile(good), "good");
}

TEST_F(OptionFileWriterTest, FailureWithoutCallbackIsPrinted)
{
    EvtLoop_WriteFile2Text(string("x"), string(Path("none/x").c_str()),
                           CallbackRef<EvtLoopWriteFileCallback>(), 0);
    // Two messages: the open failure, then at index 1 the text a callback would have received. The
    // loop is not needed, since the failure is reported within the call.
    ASSERT_EQ(g_printed.size(), 2u);
    EXPECT_EQ(g_printed[1], "opfr2_start_work: Failed to begin write of options file \"" +
                                Path("none/x") + "\"\n");
}

// The writer itself, with its descriptor swapped for a pipe: a pipe takes the text in
// pieces, and a pipe without a reader fails the write.
class PipeWriterTest : public OptionFileWriterTest {
protected:
    void SetUp() override
    {
        OptionFileWriterTest::SetUp();
        ASSERT_EQ(pipe(m_pipe), 0);
        // Both ends must not block: writer and reader share one thread, so a blocking write to a
        // full pipe would stop the reader that has to empty it. The flag belongs to the open pipe,
        // so it also holds for the copy dup2 makes.
        fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
        fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
        // A capacity of one 4096-byte page forces a 10000-byte text through in at least three
        // pieces.
        fcntl(m_pipe[1], F_SETPIPE_SZ, 4096);
        // By default SIGPIPE would end the test process; ignored, the write returns an error the
        // writer can report.
        m_old_sigpipe = signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        signal(SIGPIPE, m_old_sigpipe);
        if (m_pipe[0] >= 0)
            close(m_pipe[0]);
        close(m_pipe[1]);
        OptionFileWriterTest::TearDown();
    }

    // Makes a writer for path whose descriptor is the pipe's write end.
    OptionFileWriter* MakeWriter(const std::string& text, const std::string& path)
    {
        // The constructor opens its own file first. The writer is on the heap because OnDone
        // deletes it.
        auto* writer = new OptionFileWriter(MakeCallback(this, &PipeWriterTest::OnDone),
                                            string(text.c_str()), string(path.c_str()));
        EXPECT_GE(writer->m_fd, 0);
        // Keeps the descriptor number the writer already holds but points it at the pipe, so this
        // has to come before Init starts the writing.
        dup2(m_pipe[1], writer->m_fd);
        return writer;
    }
    // Everything the test checks is copied out before the delete; the test must not use its writer
    // pointer after the loop has run.
    void OnDone(OptionFileWriter* writer)
    {
        m_success = writer->Succeeded();
        m_status = writer->StatusText().Text();
        m_written = writer->BytesWritten();
        delete writer;
        MainEventLoop()->m_stop = 1;
    }

    int m_pipe[2] = {-1, -1};
    void (*m_old_sigpipe)(int) = nullptr;
    bool m_success = false;
    std::string m_status;
    // Starts at -1 so that a callback that never ran differs from a write that reported 0 bytes.
    int m_written = -1;
};

// Drains the pipe a page at a time, one read per pass.
class PipeReader : public FileDescriptorHandler {
public:
    explicit PipeReader(int fd) : FileDescriptorHandler(string("pipe reader"), READ) { m_fd = fd; }
    // The descriptor belongs to the fixture, which closes it in TearDown, so the handler lets go
    // of it before its base is destroyed.
    ~PipeReader() override { m_fd = -1; }
    // End of file (0) and an empty pipe (-1) add nothing and are not counted, so an extra call is
    // harmless.
    void read() override
    {
        char buf[4096];
        ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<size_t>(n));
            ++reads;
        }
    }
    void write() override {}
    std::string data;
    int reads = 0;
};

TEST_F(PipeWriterTest, TextTakenInPiecesCompletesWithTheTotal)
{
    std::string text;
    // Running numbers make each stretch of text different, so a lost, repeated or swapped piece
    // shows in the final comparison.
    for (int i = 0; text.size() < 10000; ++i)
        text += std::to_string(i) + ",";
    text.resize(10000);
    PipeReader reader(m_pipe[0]);
    ASSERT_TRUE(MainEventLoop()->AddHandler(&reader));
    OptionFileWriter* writer = MakeWriter(text, Path("piped"));
    ASSERT_TRUE(writer->Init());
    RunMainLoop();
    // The last piece may still be in the pipe.
    reader.read();
    // The reader lives on the stack, so the loop must forget it before the test returns.
    MainEventLoop()->RemoveHandler(&reader);

    EXPECT_TRUE(m_success);
    EXPECT_NE(m_status.find("::Write() --  Write complete 10000 (10000) bytes\n"),
              std::string::npos)
        << m_status;
    // Two reads carry at most 8192 of the 10000 bytes.
    EXPECT_GE(reader.reads, 3);
    EXPECT_EQ(reader.data, text);
}

TEST_F(PipeWriterTest, FailedWriteLeavesTheOldFile)
{
    std::string path = Path("target");
    std::ofstream(path) << "previous";
    // Closing the only read end makes the first write fail with EPIPE, the errno 32 expected
    // below. The -1 keeps TearDown from closing the number again.
    close(m_pipe[0]);
    m_pipe[0] = -1;
    OptionFileWriter* writer = MakeWriter("replacement", path);
    ASSERT_TRUE(writer->Init());
    RunMainLoop();

    EXPECT_FALSE(m_success);
    EXPECT_EQ(m_written, 0);
    EXPECT_NE(m_status.find("::Write() --  Write file to disk fail, errno = 32\n"),
              std::string::npos)
        << m_status;
    EXPECT_EQ(ReadFile(path), "previous");
    EXPECT_EQ(DirEntries(m_dir), std::set<std::string>{"target"});
}

// Refusal is told by the return value alone: the callback stays uncalled, so a caller that gets
// false must do its own reporting and cleanup.
TEST(WriteTextFileAsyncTest, RefusesAnEmptyText)
{
    bool called = false;
    struct Flag {
        bool* called;
        void On(OptionFileWriter*) { *called = true; }
    } flag{&called};
    EXPECT_FALSE(
        WriteTextFileAsync(string(), string("/tmp/never"), MakeCallback(&flag, &Flag::On)));
    EXPECT_FALSE(
        WriteTextFileAsync(string(""), string("/tmp/never"), MakeCallback(&flag, &Flag::On)));
    EXPECT_FALSE(called);
}

}  // namespace
