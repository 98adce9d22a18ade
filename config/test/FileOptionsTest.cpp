#include "config/FileOptions.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <glob.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "config/ExtrasOptions.h"

using namespace Corvane;

namespace {

class FileOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/fileoptions-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        unsetenv("SORVIK_SYSROOT");
        std::string command = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    static void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644)
    {
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), mode);
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static mode_t ModeOf(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }
    // Every entry of a directory but "." and "..".
    static std::set<std::string> Entries(const std::string& dir)
    {
        std::set<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (d) {
            struct dirent* entry = readdir(d);
            if (!entry)
                break;
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        if (d)
            closedir(d);
        return names;
    }

    std::string m_dir;
};

}  // namespace

TEST_F(FileOptionsTest, UnchangedFileIsSavedByteForByte)
{
    const std::string text = "# written by the NMS\n[B]\nk = 1   # note\n\n[A]\nx=2\n";
    WriteFile(Path("sorvik.opt"), text);
    FileOptions options(Path("sorvik.opt").c_str(), true);
    ASSERT_EQ(options.GetError(), nullptr);
    EXPECT_STREQ(options.GetPath(), Path("sorvik.opt").c_str());
    EXPECT_STREQ(options.GetValue("b", "k"), "1");

    ASSERT_TRUE(options.Save());
    EXPECT_EQ(ReadFile(Path("sorvik.opt")), text);
    // Replaced by a new file: mode 0600, and no temporary file is left behind.
    EXPECT_EQ(ModeOf(Path("sorvik.opt")), 0600u);
    EXPECT_EQ(Entries(m_dir), std::set<std::string>{"sorvik.opt"});

    options.SetInt("A", "x", 3);
    ASSERT_TRUE(options.Write(Path("copy.opt").c_str()));
    EXPECT_EQ(ReadFile(Path("copy.opt")), "[A]\n\tx = 3\n\n[B]\n\tk = 1\n\n");
    EXPECT_EQ(ModeOf(Path("copy.opt")), 0600u);
}

TEST_F(FileOptionsTest, EmptyFileLoadsAsEmptyTree)
{
    WriteFile(Path("empty.opt"), "");
    FileOptions options;
    EXPECT_TRUE(options.Load(Path("empty.opt").c_str(), true));
    EXPECT_EQ(options.GetGroupCount(), 0);
    EXPECT_TRUE(options.Save());
    EXPECT_EQ(ReadFile(Path("empty.opt")), "");
}

TEST_F(FileOptionsTest, FailedLoadsAreNeverWrittenBack)
{
    WriteFile(Path("good.opt"), "[G]\nk=1\n");
    FileOptions options(Path("good.opt").c_str(), true);
    ASSERT_EQ(options.GetError(), nullptr);

    // A missing file: the tree keeps what it held, and nothing is saved until a load
    // succeeds.
    EXPECT_FALSE(options.Load(Path("missing.opt").c_str(), true));
    EXPECT_STREQ(options.GetError(), "Unable to open file.");
    EXPECT_STREQ(options.GetValue("G", "k"), "1");
    EXPECT_STREQ(options.GetPath(), Path("missing.opt").c_str());
    EXPECT_FALSE(options.Save());
    EXPECT_FALSE(options.Write(Path("other.opt").c_str()));
    EXPECT_EQ(Entries(m_dir), std::set<std::string>{"good.opt"});

    // A text that fails to parse: an empty tree holding the parse message.
    WriteFile(Path("bad.opt"), "[G]\nk=1\nnonsense\n");
    EXPECT_FALSE(options.Load(Path("bad.opt").c_str(), true));
    EXPECT_STREQ(options.GetError(), "Line 3: Malformed assignment");
    EXPECT_EQ(options.GetGroupCount(), 0);
    EXPECT_FALSE(options.Save());
    EXPECT_EQ(ReadFile(Path("bad.opt")), "[G]\nk=1\nnonsense\n");

    // A directory opens but cannot be read.
    EXPECT_FALSE(options.Load(m_dir.c_str(), true));
    EXPECT_STREQ(options.GetError(), "Unable to read from file");

    EXPECT_TRUE(options.Load(Path("good.opt").c_str(), true));
    EXPECT_TRUE(options.Save());
}

TEST_F(FileOptionsTest, BadPathsAreRefused)
{
    FileOptions options;
    EXPECT_FALSE(options.Load(nullptr, true));
    EXPECT_STREQ(options.GetError(), "Invalid parameters");
    EXPECT_STREQ(options.GetPath(), "");
    EXPECT_FALSE(options.Save());

    // A path that does not fit the path field is refused rather than cut.
    std::string longer = "/" + std::string(FileOptions::kPathSize, 'x');
    EXPECT_FALSE(options.Load(longer.c_str(), true));
    EXPECT_STREQ(options.GetError(), "Invalid parameters");
    EXPECT_STREQ(options.GetPath(), "");

    // A tree never parsed nor changed has no text to write.
    FileOptions blank;
    EXPECT_FALSE(blank.Write(Path("blank.opt").c_str()));
    EXPECT_TRUE(Entries(m_dir).empty());

    FileOptions nowhere;
    nowhere.SetInt("G", "k", 1);
    EXPECT_FALSE(nowhere.Write(Path("no/such/dir.opt").c_str()));
    EXPECT_STREQ(nowhere.GetError(), "Unable to open");
}

TEST_F(FileOptionsTest, FailedWriteLeavesTheOldFile)
{
    const std::string old_text = "[OLD]\nkeep = this\n";
    WriteFile(Path("sorvik.opt"), old_text);
    FileOptions options;
    for (int i = 0; i < 100; ++i)
        options.SetInt("G", ("key_" + std::to_string(i)).c_str(), i);

    // The file-size limit plays a full flash: the write stops after 64 bytes.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = options.Write(Path("sorvik.opt").c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_STREQ(options.GetError(), "Unable to write to file");
    EXPECT_EQ(ReadFile(Path("sorvik.opt")), old_text);
    EXPECT_EQ(Entries(m_dir), std::set<std::string>{"sorvik.opt"});
}

TEST_F(FileOptionsTest, OptionsDirectoryFunctions)
{
    std::string dir = m_dir + "/etc/corvane/sorvik";
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    setenv("SORVIK_SYSROOT", m_dir.c_str(), 1);
    WriteFile(dir + "/long.opt", "[LONG]\nkey = a much longer value\n", 0644);
    WriteFile(dir + "/short.opt", "[S]\nk=1\n");
    WriteFile(m_dir + "/etc/corvane/sorvikstray.opt", "[STRAY]\n");

    string listing;
    EXPECT_TRUE(ListOptionsDirectory(dir.c_str(), listing));
    std::set<std::string> listed;
    std::stringstream lines(listing.Text());
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{".", "..", "long.opt", "short.opt"}));
    EXPECT_FALSE(ListOptionsDirectory((m_dir + "/none").c_str(), listing));

    string text("before:");
    EXPECT_TRUE(ReadOptionsFileText("/short.opt", text));
    EXPECT_STREQ(text.Text(), "before:[S]\nk=1\n");
    // Names come with their leading '/' and stay inside the directory.
    for (const char* name : {"short.opt", "stray.opt", "/missing.opt", "/../sorvikstray.opt",
                             "/../../corvane/sorvik/short.opt"}) {
        string out("x");
        EXPECT_FALSE(ReadOptionsFileText(name, out)) << name;
        EXPECT_STREQ(out.Text(), "x");
    }
    EXPECT_FALSE(ReadOptionsFileText(nullptr, text));

    // A short file copied over a longer one leaves exactly the short file's bytes.
    EXPECT_TRUE(CopyOptionsFile("/short.opt", "/long.opt"));
    EXPECT_EQ(ReadFile(dir + "/long.opt"), "[S]\nk=1\n");
    EXPECT_EQ(ModeOf(dir + "/long.opt"), 0600u);
    EXPECT_TRUE(CopyOptionsFile("/short.opt", "/sorvik.opt.bak"));
    EXPECT_EQ(ReadFile(dir + "/sorvik.opt.bak"), "[S]\nk=1\n");

    EXPECT_FALSE(CopyOptionsFile("/missing.opt", "/long.opt"));
    EXPECT_FALSE(CopyOptionsFile("/short.opt", "/../escaped.opt"));
    EXPECT_FALSE(CopyOptionsFile(nullptr, "/long.opt"));
    EXPECT_FALSE(CopyOptionsFile("/short.opt", nullptr));
    EXPECT_EQ(ReadFile(dir + "/long.opt"), "[S]\nk=1\n");
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"long.opt", "short.opt", "sorvik.opt.bak"}));
}

TEST_F(FileOptionsTest, GlobFilesExpandsInOrder)
{
    ASSERT_EQ(system(("mkdir -p '" + m_dir + "/pkg/b_bsp' '" + m_dir + "/pkg/a_bsp' '" + m_dir +
                      "/pkg/other'")
                         .c_str()),
              0);
    WriteFile(m_dir + "/pkg/b_bsp/version", "2");
    WriteFile(m_dir + "/pkg/a_bsp/version", "1");
    WriteFile(m_dir + "/pkg/other/version", "0");

    std::vector<string> found;
    EXPECT_EQ(GlobFiles((m_dir + "/pkg/*bsp/version").c_str(), found), 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(std::string(found[0].Text()), m_dir + "/pkg/a_bsp/version");
    EXPECT_EQ(std::string(found[1].Text()), m_dir + "/pkg/b_bsp/version");

    EXPECT_EQ(GlobFiles((m_dir + "/pkg/*none/version").c_str(), found), GLOB_NOMATCH);
    EXPECT_EQ(found.size(), 2u);
}

namespace {

// Start-up removes what an interrupted write left beside the options file: only regular
// files named exactly ".<name>.XXXXXX", never a link, a directory or another name.
TEST_F(FileOptionsTest, RemovesOnlyTheWritersOwnTemporaries)
{
    const std::string file = m_dir + "/sorvik.opt";
    WriteFile(file, "[A]\n");
    for (const char* name :
         {".sorvik.opt.a1B2c3", ".sorvik.opt.ZZZZZZ", ".sorvik.opt.abc", ".sorvik.opt.abcdefg",
          ".other.opt.a1B2c3", "sorvik.opt.a1B2c3", ".sorvik.opt.a-B2c3"})
        WriteFile(m_dir + "/" + name, "x");
    ASSERT_EQ(0, mkdir((m_dir + "/.sorvik.opt.dir123").c_str(), 0700));
    ASSERT_EQ(0, symlink(file.c_str(), (m_dir + "/.sorvik.opt.link12").c_str()));

    EXPECT_EQ(RemoveWriterTemporaries(file.c_str()), 2);
    EXPECT_EQ(Entries(m_dir),
              (std::set<std::string>{"sorvik.opt", ".sorvik.opt.abc", ".sorvik.opt.abcdefg",
                                     ".other.opt.a1B2c3", "sorvik.opt.a1B2c3", ".sorvik.opt.a-B2c3",
                                     ".sorvik.opt.dir123", ".sorvik.opt.link12"}));
    EXPECT_EQ(ReadFile(file), "[A]\n");
}

// A FIFO in the options file's place is refused at once, without blocking.
TEST_F(FileOptionsTest, OnlyARegularFileLoads)
{
    const std::string fifo = m_dir + "/fifo.opt";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int error = 0;
    EXPECT_FALSE(IsReadableRegularFile(fifo.c_str(), &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(IsReadableRegularFile((m_dir + "/missing.opt").c_str(), &error));
    EXPECT_EQ(error, ENOENT);
    WriteFile(m_dir + "/good.opt", "[A]\n");
    EXPECT_TRUE(IsReadableRegularFile((m_dir + "/good.opt").c_str(), &error));

    FileOptions options;
    EXPECT_FALSE(options.Load(fifo.c_str(), true));  // returns: it does not wait for a writer
    EXPECT_STREQ(options.GetError(), "Unable to read from file");
}

}  // namespace

// The extras file is read from the board's fixed directory in strip mode; a missing or
// unreadable one leaves an empty tree with no error, so that nothing acts on stale flags.
TEST_F(FileOptionsTest, ExtrasLoadFromTheFixedDirectoryOrLeaveAnEmptyTree)
{
    setenv("SORVIK_SYSROOT", m_dir.c_str(), 1);
    const std::string dir = m_dir + "/etc/corvane/sorvik";
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    EXPECT_EQ(ExtrasOptionsPath(), dir + "/sorvik_extras.opt");

    WriteFile(ExtrasOptionsPath(), "[OPTIONS_FILE]\ngo_error_stack_SI_invalid = 1 # set by hand\n");
    ASSERT_TRUE(LoadExtrasOptions());
    EXPECT_STREQ(ExtrasOptions().GetValue("OPTIONS_FILE", "go_error_stack_SI_invalid"), "1");

    struct Case {
        const char* what;
        const char* text;  // null: no file
    } cases[] = {{"missing", nullptr}, {"broken", "[OPTIONS_FILE\nx = 1\n"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadExtrasOptions());  // the tree holds a value before each case
        unlink(ExtrasOptionsPath().c_str());
        if (c.text)
            WriteFile(ExtrasOptionsPath(), c.text);
        EXPECT_FALSE(LoadExtrasOptions()) << c.what;
        EXPECT_EQ(ExtrasOptions().GetValue("OPTIONS_FILE", "go_error_stack_SI_invalid"), nullptr)
            << c.what;
        const char* error = ExtrasOptions().GetError();
        EXPECT_TRUE(!error || !*error) << c.what << ": " << error;
        WriteFile(ExtrasOptionsPath(), "[OPTIONS_FILE]\ngo_error_stack_SI_invalid = 1\n");
    }
}
