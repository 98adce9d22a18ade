// The openssl command-line tool as an independent peer for the key and cipher tests: runs a
// command line in a scratch directory and hands back its standard output.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/test/TempDir.h"

namespace Corvane {
namespace testing_support {

class OpenSslTool {
public:
    // Runs "openssl <arguments>" in the scratch directory; false when it exits non-zero.
    bool Run(const std::string& arguments, std::string* output = nullptr) const
    {
        std::string line = "cd '" + m_dir.Path() + "' && openssl " + arguments + " 2>/dev/null";
        FILE* pipe = popen(line.c_str(), "r");
        if (!pipe)
            return false;
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            text.append(chunk, n);
        int status = pclose(pipe);
        if (output)
            *output = text;
        return status == 0;
    }
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(m_dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> ReadFile(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    std::string Path(const std::string& name) const { return m_dir / name; }

private:
    TempDir m_dir;
};

// The whole file as text ("" when it cannot be read).
inline std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Hex(const uint8_t* data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

}  // namespace testing_support
}  // namespace Corvane
