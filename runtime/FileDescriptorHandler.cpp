#include "runtime/FileDescriptorHandler.h"

#include <unistd.h>

#include "runtime/EventLoop.h"

namespace Corvane {

FileDescriptorHandler::FileDescriptorHandler(const string& name, uint8_t flags, EventLoop* loop)
    : m_fd(-1), m_name(name), m_use_count(0), m_event_loop(loop ? loop : MainEventLoop()),
      m_flags(flags)
{}

FileDescriptorHandler::~FileDescriptorHandler()
{
    // Out of the loop before the descriptor closes, also when the descriptor was closed
    // (m_fd -1) while the handler stayed registered.
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    if (m_fd != -1) {
        close(m_fd);
        m_fd = -1;
    }
}

bool FileDescriptorHandler::SetFlags(uint8_t flags)
{
    if (flags == m_flags)
        return false;
    // Only a registered handler has bits in the sets: bits of an unregistered descriptor
    // would make the wait report it (or fail on it) with nobody to serve it.
    int key = m_event_loop ? m_event_loop->RegisteredKey(this) : -1;
    if (key >= 0)
        m_event_loop->ClearBits(key);
    m_flags = flags;
    if (key >= 0)
        m_event_loop->SetBits(key, flags);
    return true;
}

}  // namespace Corvane
