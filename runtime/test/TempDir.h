// A scratch directory for file tests: made under $TMPDIR (or /tmp) and removed with
// everything in it when the object goes out of scope.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace Corvane {

class TempDir {
public:
    TempDir()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorvik-test-XXXXXX";
        char* made = mkdtemp(&pattern[0]);
        m_path = made ? made : "";
    }
    ~TempDir()
    {
        if (!m_path.empty())
            nftw(m_path.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Writes text to the file name (relative to the directory); returns its path.
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::string path = *this / name;
        FILE* f = fopen(path.c_str(), "w");
        if (f) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return path;
    }

private:
    static int Remove(const char* path, const struct stat*, int, struct FTW*)
    {
        ::remove(path);
        return 0;
    }

    std::string m_path;
};

}  // namespace Corvane
