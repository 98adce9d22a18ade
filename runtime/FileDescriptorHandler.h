// FileDescriptorHandler: the base of everything the event loop watches (sockets, the packet
// socket and tunnel device, the FPGA character devices, serial ports, console sessions,
// child-process pipes). A handler owns its descriptor: once registered with
// EventLoop::AddHandler, the loop calls read () when the descriptor is readable and
// write () when it is writable and WRITE interest is set. The destructor takes the handler
// out of its loop before it closes the descriptor, so a loop never holds a dead handler.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

class EventLoop;

class FileDescriptorHandler {
public:
    // Interest flags. EXCEP is shown by EventLoop::Show but never watched.
    enum { READ = 1, WRITE = 2, EXCEP = 4 };

    // No descriptor yet (-1); loop null means the process-wide event loop.
    FileDescriptorHandler(const string& name, uint8_t flags, EventLoop* loop = nullptr);
    // Leaves the loop and closes the descriptor when it is open.
    virtual ~FileDescriptorHandler();

    FileDescriptorHandler(const FileDescriptorHandler&) = delete;
    FileDescriptorHandler& operator=(const FileDescriptorHandler&) = delete;

    virtual void read() = 0;
    virtual void write() = 0;

    // Replaces the interest flags and, when the handler is registered, its bits in the
    // loop's descriptor sets. False when the flags are unchanged.
    bool SetFlags(uint8_t flags);

    int m_fd;                 // -1 when closed
    string m_name;            // for log lines and EventLoop::Show
    int m_use_count;          // read and write calls made by the loop since the last add
    EventLoop* m_event_loop;  // cleared when the loop dies
    uint8_t m_flags;          // READ | WRITE | EXCEP
};

}  // namespace Corvane
