#include "tx/calibration/CalibrationData.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {
namespace {

constexpr size_t kMaxCalibrationFile = 4 * 1024 * 1024;

bool HasHexPrefix(const char* text)
{
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

int64_t Parse(const char* text, int base)
{
    char* end = nullptr;
    errno = 0;
    long long value = strtoll(text, &end, base);
    return end == text ? 0 : value;
}

int64_t ParseUnsignedHex(const char* text)
{
    char* end = nullptr;
    unsigned long long value = strtoull(text, &end, 16);
    if (end == text)
        return 0;
    return static_cast<int64_t>(value & 0xFFFFFFFFull);  // a 32-bit word; a minus wraps
}

}  // namespace

const char* NodeText(const TreeOptions* node)
{
    return node ? node->GetText().Text() : "";
}

int64_t ReadHexOrDecimal(const TreeOptions* node)
{
    const char* text = NodeText(node);
    return HasHexPrefix(text) ? ParseUnsignedHex(text + 2) : Parse(text, 10);
}

int64_t ReadHex(const TreeOptions* node)
{
    const char* text = NodeText(node);
    return ParseUnsignedHex(HasHexPrefix(text) ? text + 2 : text);
}

int64_t ReadCInteger(const TreeOptions* node)
{
    return Parse(NodeText(node), 0);
}

int64_t ReadDecimal(const TreeOptions* node)
{
    return Parse(NodeText(node), 10);
}

double ReadReal(const TreeOptions* node)
{
    const char* text = NodeText(node);
    char* end = nullptr;
    double value = strtod(text, &end);
    return end == text ? 0.0 : value;
}

int InterpolateLinear(int x1, int y1, int x2, int y2, int x)
{
    if (x2 == x1)
        return y1;
    int64_t dx = static_cast<int64_t>(x) - x1;
    int64_t dy = static_cast<int64_t>(y2) - y1;
    int64_t product = 0;
    if (__builtin_mul_overflow(dx, dy, &product)) {
        // Only extreme file values get here (both differences beyond 2^31): the line's
        // value in long double, which is beyond the int range anyway.
        long double y = y1 + static_cast<long double>(dx) * dy / (static_cast<int64_t>(x2) - x1);
        return y > INT32_MAX ? INT32_MAX : y < INT32_MIN ? INT32_MIN : static_cast<int>(y);
    }
    return ClampInt(y1 + product / (static_cast<int64_t>(x2) - x1));
}

bool ParseCalibrationFile(const char* board_path, TreeOptions& tree, string& error, bool quiet)
{
    std::string path = SystemPath(board_path);
    bool ok = ParseXmlFile(&tree, path.c_str(), error);
    if (!ok && !quiet)
        PrintLevel(0, "Failed to load calibration file: %s\n", error.Text());
    return ok;
}

bool ParseOwnCalibrationFile(const char* board_path, TreeOptions& tree, string& error)
{
    std::string path = SystemPath(board_path);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)  // a symbolic link, or a file we may not read
            PrintLevel(0, "Calibration file %s ignored: %s\n", board_path, strerror(errno));
        error = string::Format("cannot open %s: %s", board_path, strerror(errno));
        return false;
    }
    struct stat st;
    bool own = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
               (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
               static_cast<size_t>(st.st_size) <= kMaxCalibrationFile;
    if (!own) {
        close(fd);
        PrintLevel(0, "Calibration file %s ignored: not a private file of this program\n",
                   board_path);
        error = string::Format("%s ignored", board_path);
        return false;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t have = 0;
    while (have < text.size()) {
        ssize_t n = read(fd, &text[have], text.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(have);
    return ParseXmlText(&tree, string(text.c_str()), error);
}

}  // namespace Corvane
