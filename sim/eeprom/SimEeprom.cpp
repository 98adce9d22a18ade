#include "sim/eeprom/SimEeprom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

CharDeviceOpener g_previous = nullptr;
bool g_installed = false;

class SimEeprom : public CharDevice {
public:
    explicit SimEeprom(int fd) : m_fd(fd) {}
    ~SimEeprom() override { ::close(m_fd); }

    int Fd() const override { return m_fd; }
    bool SetNonBlocking() override { return true; }
    int Ioctl(unsigned long request, void* argument) override
    {
        if (request == kSimEepromReadRequest)
            return ::pread(m_fd, argument, kSimEepromSize, 0) < 0 ? -1 : 0;
        if (request == kSimEepromWriteRequest)
            return ::pwrite(m_fd, argument, kSimEepromSize, 0) < 0 ? -1 : 0;
        errno = ENOTTY;
        return -1;
    }
    void* Map(size_t, off_t) override
    {
        errno = ENODEV;
        return nullptr;
    }
    int Unmap(void*, size_t) override
    {
        errno = EINVAL;
        return -1;
    }
    ssize_t Read(void* data, size_t length) override { return ::read(m_fd, data, length); }
    ssize_t Write(const void* data, size_t length) override
    {
        return ::write(m_fd, data, length);
    }
    ssize_t Writev(const struct iovec* entries, int count) override
    {
        return ::writev(m_fd, entries, count);
    }

private:
    int m_fd;
};

bool IsEepromPath(const char* path)
{
    return path && (strcmp(path, "/dev/eeprom1") == 0 || strcmp(path, "/dev/spi_eeprom") == 0);
}

std::unique_ptr<CharDevice> ChainedOpener(const char* path, int flags)
{
    if (IsEepromPath(path))
        return OpenSimulatedEeprom(path, flags);
    return g_previous ? g_previous(path, flags) : OpenLinuxCharDevice(path, flags);
}

}  // namespace

std::unique_ptr<CharDevice> OpenSimulatedEeprom(const char* path, int flags)
{
    if (!IsEepromPath(path)) {
        errno = ENOENT;
        return nullptr;
    }
    // The ioctl transfers read and write whatever the open mode: the file is opened for both.
    const int fd = ::open(SystemPath(path).c_str(), (flags == O_RDONLY ? O_RDONLY : O_RDWR) |
                                                        O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<CharDevice>(new SimEeprom(fd));
}

bool InstallSimulatedEeproms()
{
    if (!g_installed) {
        g_previous = SetCharDeviceOpener(ChainedOpener);
        g_installed = true;
    }
    return true;
}

void UninstallSimulatedEeproms()
{
    if (!g_installed)
        return;
    SetCharDeviceOpener(g_previous);
    g_previous = nullptr;
    g_installed = false;
}

}  // namespace Corvane
