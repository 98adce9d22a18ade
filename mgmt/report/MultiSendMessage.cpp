/*
 * Sends one encoded message to a list of UDP destinations over a single socket. Addresses arrive
 * as text and are parsed at once, so every lookup compares parsed values and not spellings.
 * SendData encodes into a static buffer shared by all instances, then offers the same bytes to the
 * socket once per list node. OpenSocket has to come before EnableBroadcast, which needs a live
 * descriptor.
 */
#include "mgmt/report/MultiSendMessage.h"

#include <cerrno>
#include <sys/socket.h>

#include "messages/CEncodableItem.h"
#include "runtime/Timer.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// A member sees these traces only when its own level is high enough: in the tests a level 5 member
// gets both kinds and a level 1 member gets neither.
const int kSendTraceLevel = 4;
const int kAddTraceLevel = 2;

// The one encoding buffer of every sender (event-loop thread only).
uint8_t s_encode_buffer[MultiSendMessage::kEncodeBufferSize];

string SocketName(const char* name)
{
    return string::Format("MultiSendMessage,%s", name ? name : "");
}

}  // namespace

MultiSendMessage::MultiSendMessage(const char* name, EventLoop* loop)
    : m_socket(SocketName(name), loop), m_name(name ? name : "")
{}

MultiSendMessage::~MultiSendMessage()
{
    m_clients.Clear();
}

// Linear scan that decides equality for adding, removing and lookup alike. The node still belongs
// to the list, so it must not be used after a removal or a clear.
Dlist<SocketAddr>::Node* MultiSendMessage::Find(const SocketAddr& address) const
{
    for (Dlist<SocketAddr>::Node* node = m_clients.First(); node; node = node->Next()) {
        if (node->Value() == address)
            return node;
    }
    return nullptr;
}

void MultiSendMessage::AddClient(const char* address_text)
{
    SocketAddr address;
    if (!address_text || !address.Parse(address_text)) {
        TracePrintfAll(&m_trace, "MultiSendMessage,%s::AddClient - Fail to parse address %s\n",
                       m_name.Text(), address_text ? address_text : "");
        return;
    }
    TracePrintf(&m_trace, kAddTraceLevel, "MultiSendMessage,%s::AddClient - %s\n", m_name.Text(),
                address_text);
    // The trace above is printed for a duplicate too, so an AddClient line does not prove that the
    // list grew.
    if (!Find(address))
        m_clients.AddTail(address);
}

void MultiSendMessage::RemoveClient(const char* address_text)
{
    // Null is replaced here because the text goes to Parse and also to the %s of each trace line.
    const char* text = address_text ? address_text : "";
    SocketAddr address;
    if (!address.Parse(text)) {
        TracePrintfAll(&m_trace, "MultiSendMessage.%s::RemoveClient, address %s is invalid\n",
                       m_name.Text(), text);
        return;
    }
    Dlist<SocketAddr>::Node* node = Find(address);
    if (!node) {
        TracePrintfAll(&m_trace, "MultiSendMessage.%s::RemoveClient, address %s not found\n",
                       m_name.Text(), text);
        return;
    }
    m_clients.Remove(node);
    TracePrintfAll(&m_trace, "MultiSendMessage.%s::RemoveClient, address %s removed\n",
                   m_name.Text(), text);
}

bool MultiSendMessage::HasClient(const char* address_text) const
{
    SocketAddr address;
    return address_text && address.Parse(address_text) && Find(address) != nullptr;
}

void MultiSendMessage::ClearClients()
{
    m_clients.Clear();
}

bool MultiSendMessage::SendData(CEncodableItem* message)
{
    // Tested before the message is looked at, so even a null or oversized message gives true while
    // the list is empty.
    if (m_clients.Count() == 0)
        return true;
    // Carries the capacity in and the encoded size out: a 3000-byte item comes back as 3000, while
    // one of 3001 makes Encode fail.
    uint32_t length = kEncodeBufferSize;
    if (!message || !message->Encode(s_encode_buffer, &length))
        return false;
    for (Dlist<SocketAddr>::Node* node = m_clients.First(); node; node = node->Next()) {
        const SocketAddr& destination = node->Value();
        int result = m_socket.write_socket(s_encode_buffer, static_cast<int>(length),
                                           destination.GetSockAddr());
        // Spares the ToString formatting of each destination when nobody is tracing.
        if (!m_trace.IsEmpty()) {
            TracePrintf(&m_trace, kSendTraceLevel,
                        "MultiSendMessage.%s::SendData to %s returns %d\n", m_name.Text(),
                        destination.ToString().Text(), result);
        }
        // A queued datagram gives its byte count, so 0 or less is a failure. If the third of four
        // destinations fails, the first two keep their datagrams and the fourth is not tried.
        if (result < 1) {
            TracePrintfAll(&m_trace,
                           "MultiSendMessage.%s::SendData -- m_socket_handler.write_socket_sendto "
                           "failed, result=%d\n",
                           m_name.Text(), result);
            break;
        }
    }
    return true;
}

void MultiSendMessage::Dump(Writable* out) const
{
    if (!out)
        return;
    for (const SocketAddr& address : m_clients)
        out->Printf("%s\n", address.ToString().Text());
}

void MultiSendMessage::SetTimerManager(Timer::Manager* manager)
{
    m_socket.SetTimerManager(manager);
}

bool MultiSendMessage::OpenSocket()
{
    if (!m_socket.init("", "", ""))
        return false;
    m_socket.SetFlags(m_socket.m_flags & ~FileDescriptorHandler::READ);
    return true;
}

void MultiSendMessage::CloseSocket()
{
    m_socket.close();
}

bool MultiSendMessage::EnableBroadcast()
{
    // No system call has run on this path, so errno is set by hand for callers that print it.
    if (m_socket.m_fd < 0) {
        errno = EBADF;
        return false;
    }
    int on = 1;
    return setsockopt(m_socket.m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

}  // namespace Corvane
