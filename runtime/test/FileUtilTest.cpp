#include "runtime/FileUtil.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    return names;
}

std::string Slurp(const std::string& path)
{
    string content, error;
    EXPECT_TRUE(ReadFileToString(path.c_str(), content, error)) << error.Text();
    return content.Text();
}

mode_t Mode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FileUtilTest, ReadsWholeFiles)
{
    TempDir dir;
    std::string text;
    for (int i = 0; text.size() < 1234; ++i)
        text += "line " + std::to_string(i) + "\n";
    std::string path = dir.Write("big", text);

    string content("old content"), error;
    EXPECT_TRUE(ReadFileToString(path.c_str(), content, error));
    EXPECT_EQ(content.Text(), text);

    content = string("kept");
    EXPECT_FALSE(ReadFileToString((dir / "missing").c_str(), content, error));
    EXPECT_EQ(error.Text(),
              "Failed to open \"" + (dir / "missing") + "\": No such file or directory");
    EXPECT_STREQ(content.Text(), "kept");

    EXPECT_FALSE(ReadFileToString(dir.Path().c_str(), content, error));
    EXPECT_EQ(error.Text(), "Failed to read \"" + dir.Path() + "\": Is a directory");
}

TEST(FileUtilTest, WritesWholeFilesByRenamingATemporaryCopy)
{
    TempDir dir;
    mode_t mask = umask(022);
    std::string path = dir / "interfaces";
    string error;
    ASSERT_TRUE(WriteStringToFile(path.c_str(), "auto lo\n", error)) << error.Text();
    EXPECT_EQ(Slurp(path), "auto lo\n");
    EXPECT_EQ(Mode(path), 0644u);

    // A secret keeps its mode; a stale temporary file from a crash does not get in the way.
    chmod(path.c_str(), 0600);
    dir.Write("interfaces.tmp." + std::to_string(getpid()), "stale");
    struct stat before;
    stat(path.c_str(), &before);
    ASSERT_TRUE(WriteStringToFile(path.c_str(), "shorter", error)) << error.Text();
    EXPECT_EQ(Slurp(path), "shorter");
    EXPECT_EQ(Mode(path), 0600u);
    struct stat after;
    stat(path.c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);  // replaced, not rewritten in place
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"interfaces"});

    ASSERT_TRUE(WriteStringToFile(path.c_str(), "", error));
    EXPECT_EQ(Slurp(path), "");
    umask(mask);
}

TEST(FileUtilTest, WritesThroughLinksAndIntoSpecialFilesInPlace)
{
    TempDir dir;
    string error;
    std::string target = dir.Write("target", "old");
    std::string link = dir / "link";
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    ASSERT_TRUE(WriteStringToFile(link.c_str(), "new", error)) << error.Text();
    struct stat st;
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(target), "new");

    // A FIFO stays a FIFO: its reader gets the text.
    std::string fifo = dir / "fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(WriteStringToFile(fifo.c_str(), "through", error)) << error.Text();
    char buf[16] = "";
    EXPECT_EQ(read(reader, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "through");
    close(reader);
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FileUtilTest, WriteFailureNamesThePath)
{
    TempDir dir;
    std::string path = dir / "no-dir/file";
    string error;
    EXPECT_FALSE(WriteStringToFile(path.c_str(), "x", error));
    EXPECT_EQ(error.Text(), "Failed to open \"" + path + "\": No such file or directory");
}

TEST(FileUtilTest, ModeSizeAndTypeChecks)
{
    TempDir dir;
    std::string file = dir.Write("file", "12345");
    std::string missing = dir / "missing";
    string error;

    EXPECT_TRUE(ChmodFile(file.c_str(), 0640, error));
    EXPECT_EQ(Mode(file), 0640u);
    EXPECT_FALSE(ChmodFile(missing.c_str(), 0640, error));
    EXPECT_EQ(error.Text(), "Failed to chmod \"" + missing + "\": No such file or directory");

    EXPECT_EQ(StatFile(file.c_str(), error), 5);
    EXPECT_EQ(StatFile(missing.c_str(), error), -1);
    EXPECT_STREQ(error.Text(), "Unable to stat");

    struct Case {
        std::string path;
        bool is_dir;
        bool is_file;
        std::string dir_error;
        std::string file_error;
    } cases[] = {
        {dir.Path(), true, false, "", "\"" + dir.Path() + "\" is not a normal file"},
        {file, false, true, "\"" + file + "\" is not a directory", ""},
        {missing, false, false, "Failed to stat \"" + missing + "\": No such file or directory",
         "Failed to stat \"" + missing + "\": No such file or directory"},
    };
    for (const Case& c : cases) {
        error = string();
        EXPECT_EQ(CheckDirectory(c.path.c_str(), error), c.is_dir) << c.path;
        EXPECT_EQ(error.Text(), c.dir_error) << c.path;
        error = string();
        EXPECT_EQ(CheckRegularFile(c.path.c_str(), error), c.is_file) << c.path;
        EXPECT_EQ(error.Text(), c.file_error) << c.path;
    }
}

TEST(FileUtilTest, RemoveTreeTakesThePathAsOneArgument)
{
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(0, chdir(dir.Path().c_str()));  // where an injected "touch" would leave its file

    const std::string odd = "it's a $(touch pwned) `touch pwned2` tree";
    ASSERT_EQ(0, mkdir((dir / odd).c_str(), 0755));
    dir.Write(odd + "/inner", "x");
    dir.Write("sibling", "x");
    EXPECT_EQ(RemoveTree((dir / odd).c_str()), 0);

    // A relative name that starts with '-' is a name, not an option.
    ASSERT_EQ(0, mkdir((dir / "-v").c_str(), 0755));
    EXPECT_EQ(RemoveTree("-v"), 0);

    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"sibling"});
}

}  // namespace
