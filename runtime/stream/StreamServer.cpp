/*
 * Listens on a stream address and turns each accepted connection into a StreamClient registered
 * with the same event loop. read accepts one connection, asks Admit, builds the client through
 * new_client, lists it in m_clients, registers it and then calls its OnConnected. Clients take
 * themselves off the list through RemoveClient when they close. The server ends by deleting
 * itself: shutdown marks it, and the next event or a zero-delay timer calls destroy, whose
 * destructor closes the remaining clients. It must therefore be created with new if shutdown is
 * used.
 */
#include "runtime/stream/StreamServer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "runtime/EventLoop.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

unsigned long Address(const void* object)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object));
}

// Removes the socket file of a UNIX address; nothing for other families.
void RemoveUnixPath(const SocketAddr& address)
{
    if (address.GetFamily() != AF_UNIX)
        return;
    // An empty first byte means there is no file to remove, as with an unnamed or a Linux abstract
    // address.
    const sockaddr_un* un = reinterpret_cast<const sockaddr_un*>(address.GetSockAddr());
    if (un->sun_path[0])
        unlink(un->sun_path);
}

}  // namespace

StreamServer::StreamServer(EventLoop* loop)
    : FileDescriptorHandler(string("stream server", false), READ, loop), m_closing(false),
      m_destroy_timer(this)
{}

StreamServer::~StreamServer()
{
    // Runs in the destructor body, while m_clients still exists, because each close calls back
    // into RemoveClient.
    CloseClients();
    RemoveUnixPath(m_listen_addr);
}

void StreamServer::CloseClients()
{
    // close deletes an accepted client; it is taken off the list first.
    while (Dlist<StreamClient*>::Node* node = m_clients.First()) {
        StreamClient* client = node->Value();
        m_clients.Remove(node);
        client->close();
    }
}

bool StreamServer::init(const char* listen)
{
    return register_with(false, listen);
}

bool StreamServer::initHighPriority(const char* listen)
{
    return register_with(true, listen);
}

bool StreamServer::register_with(bool high_priority, const char* listen)
{
    if (!Listen(listen))
        return false;
    SetFlags(READ);
    if (!m_event_loop)
        return false;
    return high_priority ? m_event_loop->AddHandlerHighPriority(this)
                         : m_event_loop->AddHandler(this);
}

bool StreamServer::Listen(const char* listen)
{
    if (!listen)
        listen = "";
    if (!m_listen_addr.Parse(listen)) {
        Print("StreamServer::init Failed to parse address: %s\n", listen);
        return false;
    }
    // A socket file left from an earlier run would make bind fail with EADDRINUSE.
    RemoveUnixPath(m_listen_addr);
    m_closing = false;
    if (m_fd >= 0) {
        if (m_event_loop)
            m_event_loop->RemoveHandler(this);
        ::close(m_fd);
        m_fd = -1;
    }

    int fd = socket(m_listen_addr.GetFamily(), SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Stored before the remaining steps, so after a failure below the next Listen finds the
    // descriptor and closes it.
    m_fd = fd;
    if (fcntl(fd, F_SETFL, O_NONBLOCK) < 0)
        return false;
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        PrintLevel(0, "StreamServer: failed to set reuseaddr %s\n", strerror(errno));
        return false;
    }
    if (bind(fd, m_listen_addr.GetSockAddr(), m_listen_addr.GetLength()) < 0) {
        PrintLevel(0, "StreamServer: failed to bind socket to %s, %s\n", listen, strerror(errno));
        return false;
    }
    return ::listen(fd, m_backlog) == 0;
}

void StreamServer::AcceptWaiting(int most)
{
    if (m_closing || m_fd < 0) {
        StreamServer::read();
        return;
    }
    // Qualified calls keep a derived read that uses this method from recursing. The zero-timeout
    // poll stops the loop before accept would fail for lack of a connection: with most 4 and two
    // waiting, it accepts twice and returns.
    for (int i = 0; i < most; ++i) {
        StreamServer::read();
        pollfd waiting = {m_fd, POLLIN, 0};
        if (m_closing || m_fd < 0 || poll(&waiting, 1, 0) != 1 || !(waiting.revents & POLLIN))
            return;
    }
}

void StreamServer::read()
{
    if (m_closing) {
        destroy();
        return;
    }
    if (m_fd < 0) {
        PrintLevel(0, "StreamServer(%lx)::read and non established server\n", Address(this));
        return;
    }

    sockaddr_storage peer;
    // accept may fill in only part of the address, for example for an unnamed UNIX peer; the rest
    // must read as zeros.
    memset(&peer, 0, sizeof peer);
    socklen_t length = sizeof peer;
    int fd;
    do {
        fd = accept(m_fd, reinterpret_cast<sockaddr*>(&peer), &length);
    } while (fd < 0 && errno == EINTR);
    // Descriptor 0 is a connection like any other.
    if (fd < 0) {
        PrintLevel(0, "StreamServer(%lx)::read Error in accept:%d,%s\n", Address(this), errno,
                   strerror(errno));
        return;
    }
    if (fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
        PrintLevel(0, "StreamServer(%lx)::read fail to set socket opts for new server: %s\n",
                   Address(this), strerror(errno));
        ::close(fd);
        return;
    }

    // Asked before a client is built. A refused descriptor is closed here, so an override of Admit
    // must not close it itself.
    if (!Admit(fd)) {
        ::close(fd);
        return;
    }
    StreamClient* client = new_client(fd);
    if (!client) {
        PrintLevel(0, "StreamServer(%lx)::read fail to alloc new server\n", Address(this));
        ::close(fd);
        return;
    }
    if (!m_clients.AddTail(client)) {
        PrintLevel(0, "StreamServer(%lx)::read fail to insert new client\n", Address(this));
        delete client;
        return;
    }
    client->m_local_addr = m_listen_addr;
    client->m_remote_addr.Set(reinterpret_cast<const sockaddr*>(&peer));

    // Registered before OnConnected, so a session that sends from there can have its WRITE
    // interest served.
    if (!m_event_loop || !m_event_loop->AddHandler(client)) {
        PrintLevel(0, "StreamServer(%lx)::read fail to register new server\n", Address(this));
        RemoveClient(client);
        delete client;
        return;
    }
    // Last, because the connected callback may close the client, which deletes it.
    client->OnConnected();
}

void StreamServer::write()
{
    if (m_closing) {
        destroy();
        return;
    }
    PrintLevel(0, "StreamServer(%lx)::read write and not closing, wth?\n", Address(this));
    UpdateInterest();
}

void StreamServer::shutdown()
{
    m_closing = true;
    SetFlags(READ | WRITE);
    // An idle listening socket may never report readiness, so the timer guarantees the end.
    // Deferring it lets a callback running inside read call shutdown without the server vanishing
    // under it. The m_active test makes a second call harmless.
    if (m_event_loop && !m_destroy_timer.m_active) {
        m_destroy_timer.m_keeper = m_event_loop;
        m_destroy_timer.SetExpiryAfter(0);
        m_event_loop->AddTimer(&m_destroy_timer);
    }
}

void StreamServer::DestroyTimer::OnExpiry(const timeval&)
{
    // Deletes the server and with it this timer, which is its member, so nothing may follow.
    m_server->destroy();
}

bool StreamServer::Admit(int)
{
    return true;
}

StreamClient* StreamServer::new_client(int fd)
{
    StreamClient* client = new (std::nothrow)
        StreamClient(fd, this, m_event_loop, string("Stream Server's client", false));
    if (!client)
        return nullptr;
    // Copied before the client is registered, so its first event finds them in place. Later
    // changes to the server's callbacks do not reach existing clients.
    GiveCallbacks(client);
    return client;
}

void StreamServer::GiveCallbacks(StreamClient* client)
{
    client->m_data_callback = m_data_callback;
    client->m_connected_callback = m_connected_callback;
    client->m_closed_callback = m_closed_callback;
}

void StreamServer::destroy()
{
    delete this;
}

void StreamServer::UpdateInterest()
{
    SetFlags(m_closing ? READ | WRITE : READ);
}

void StreamServer::RemoveClient(StreamClient* client)
{
    // An accepted client gets here twice, from close and from its destructor; the second time
    // nothing is found. The client itself is not deleted.
    if (Dlist<StreamClient*>::Node* node = m_clients.Find(client))
        m_clients.Remove(node);
}

StreamClient* StreamServer::FindClient(StreamClient* client)
{
    // Compares pointers without following them, so a caller can check whether a pointer it kept is
    // still on the list.
    return m_clients.Find(client) ? client : nullptr;
}

}  // namespace Corvane
