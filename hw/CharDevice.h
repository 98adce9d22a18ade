// The character-device seam: the FPGA drivers reach their devices (packet queues, descriptor
// rings, signal devices, the fast-path device) only through CharDevice, so the same driver
// code runs on the board and on the simulated board.
//
// OpenCharDevice opens a path of the board's file system. The Linux back end puts the system
// root in front (runtime/SystemRoot.h) and makes the system calls; the simulated board
// installs its own opener at start-up (SetCharDeviceOpener) and emulates the devices. No
// driver knows which one it has.
//
// Every operation answers as the system call would: -1 with errno set on failure (EAGAIN
// when the device would block). Ioctl takes the full request word (hw/fpga/FpgaIoctl.h) and
// returns the call's result (some requests answer with it). Map answers null on failure.
// Fd is the descriptor the event loop watches for the device's readiness; it stays owned by
// the CharDevice, which closes it when destroyed.
//
// Event-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <sys/uio.h>

namespace Corvane {

class CharDevice {
public:
    CharDevice() = default;
    virtual ~CharDevice() = default;
    CharDevice(const CharDevice&) = delete;
    CharDevice& operator=(const CharDevice&) = delete;

    virtual int Fd() const = 0;
    // Sets or clears O_NONBLOCK on the descriptor; false (errno set) on failure.
    virtual bool SetNonBlocking() = 0;
    virtual int Ioctl(unsigned long request, void* argument) = 0;
    virtual void* Map(size_t length, off_t offset) = 0;
    virtual int Unmap(void* address, size_t length) = 0;
    virtual ssize_t Read(void* data, size_t length) = 0;
    virtual ssize_t Write(const void* data, size_t length) = 0;
    virtual ssize_t Writev(const struct iovec* entries, int count) = 0;
};

// flags: O_RDONLY, O_WRONLY or O_RDWR. Null with errno set when the device cannot be opened.
using CharDeviceOpener = std::unique_ptr<CharDevice> (*)(const char* path, int flags);

std::unique_ptr<CharDevice> OpenCharDevice(const char* path, int flags);

// Installs the opener (null restores the Linux back end) and returns the previous one.
CharDeviceOpener SetCharDeviceOpener(CharDeviceOpener opener);

// The Linux back end itself (the default opener).
std::unique_ptr<CharDevice> OpenLinuxCharDevice(const char* path, int flags);

}  // namespace Corvane
