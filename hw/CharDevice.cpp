#include "hw/CharDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

class LinuxCharDevice : public CharDevice {
public:
    explicit LinuxCharDevice(int fd) : m_fd(fd) {}
    ~LinuxCharDevice() override { ::close(m_fd); }

    int Fd() const override { return m_fd; }
    bool SetNonBlocking() override
    {
        int flags = ::fcntl(m_fd, F_GETFL);
        return flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    int Ioctl(unsigned long request, void* argument) override
    {
        return ::ioctl(m_fd, request, argument);
    }
    void* Map(size_t length, off_t offset) override
    {
        void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, offset);
        return address == MAP_FAILED ? nullptr : address;
    }
    int Unmap(void* address, size_t length) override { return ::munmap(address, length); }
    ssize_t Read(void* data, size_t length) override { return ::read(m_fd, data, length); }
    ssize_t Write(const void* data, size_t length) override { return ::write(m_fd, data, length); }
    ssize_t Writev(const struct iovec* entries, int count) override
    {
        return ::writev(m_fd, entries, count);
    }

private:
    int m_fd;
};

CharDeviceOpener g_opener = nullptr;

}  // namespace

std::unique_ptr<CharDevice> OpenLinuxCharDevice(const char* path, int flags)
{
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    std::string full = SystemPath(path);
    int fd = ::open(full.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<CharDevice>(new LinuxCharDevice(fd));
}

std::unique_ptr<CharDevice> OpenCharDevice(const char* path, int flags)
{
    return g_opener ? g_opener(path, flags) : OpenLinuxCharDevice(path, flags);
}

CharDeviceOpener SetCharDeviceOpener(CharDeviceOpener opener)
{
    CharDeviceOpener previous = g_opener;
    g_opener = opener;
    return previous;
}

}  // namespace Corvane
