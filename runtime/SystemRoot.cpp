#include "runtime/SystemRoot.h"

#include <cstdlib>
#include <cstring>

namespace Corvane {

const char* SystemRoot()
{
    const char* root = getenv("SORVIK_SYSROOT");
    return root ? root : "";
}

bool HasSystemRoot()
{
    return SystemRoot()[0] != '\0';
}

static size_t RootLength(const char* root)
{
    size_t n = strlen(root);
    while (n > 0 && root[n - 1] == '/')  // "/tmp/board/" + "/etc" must not give "//etc"
        --n;
    return n;
}

bool SystemPath(const char* path, char* out, size_t size)
{
    if (size == 0)
        return false;
    out[0] = '\0';
    if (!path)
        return false;
    const char* root = SystemRoot();
    size_t rlen = path[0] == '/' ? RootLength(root) : 0;
    size_t plen = strlen(path);
    if (rlen + plen + 1 > size)
        return false;
    memcpy(out, root, rlen);
    memcpy(out + rlen, path, plen + 1);
    return true;
}

std::string SystemPath(const char* path)
{
    if (!path)
        return std::string();
    if (path[0] != '/')
        return path;
    const char* root = SystemRoot();
    return std::string(root, RootLength(root)) + path;
}

}  // namespace Corvane
