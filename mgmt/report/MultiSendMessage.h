// MultiSendMessage: one UDP socket and a list of destinations. SendData encodes a message
// once (the XDR form of one Message, header word first, no length prefix) and queues it as
// one datagram to every destination in list order. The event, remote-status and LAN tray
// senders are built on it.
//
// - Destinations are socket addresses given in their text form ("INET;<address>;<port>"),
//   kept in insertion order, never two equal ones.
// - Every sender shares one process-wide encoding buffer of kEncodeBufferSize bytes: a
//   message whose encoding does not fit is not sent (SendData false). The buffer is not
//   locked: senders run on the event-loop thread only.
// - A destination whose datagram cannot be queued stops the sending of that message; the
//   result is still true.
// - The trace set receives the sender's traces (level 4: each datagram queued) and its
//   failure lines (every member, whatever its level); the console command adds sessions.
//
// The socket belongs to the owner: it is opened by the deriving sender's init or reload
// (an unbound UDP socket on the event loop) and closed with Close.
#pragma once

#include <cstdint>

#include "runtime/DatagramSocket.h"
#include "runtime/Dlist.h"
#include "runtime/MemberSet.h"
#include "runtime/SocketAddr.h"
#include "runtime/String.h"

class CEncodableItem;

namespace Corvane {

class EventLoop;
class Writable;

namespace Timer {
class Manager;
}

class MultiSendMessage {
public:
    static constexpr uint32_t kEncodeBufferSize = 3000;

    // The socket is named "MultiSendMessage," followed by the name; it joins the given loop
    // (the process-wide one when null) once it is opened.
    explicit MultiSendMessage(const char* name, EventLoop* loop = nullptr);
    ~MultiSendMessage();
    MultiSendMessage(const MultiSendMessage&) = delete;
    MultiSendMessage& operator=(const MultiSendMessage&) = delete;

    // Appends the parsed address unless an equal one is listed. A text that does not
    // parse is printed to the trace set and changes nothing.
    void AddClient(const char* address_text);
    // Removes the equal address; each outcome (invalid, removed, not found) is printed to
    // the trace set.
    void RemoveClient(const char* address_text);
    // False when the text does not parse.
    bool HasClient(const char* address_text) const;
    void ClearClients();
    int ClientCount() const { return m_clients.Count(); }

    // True at once without destinations; false when the message cannot be encoded into
    // the shared buffer; else queues it to each destination (see above) and gives true.
    bool SendData(CEncodableItem* message);

    // Each destination's text and "\n".
    void Dump(Writable* out) const;
    // Hands the socket's retry timer to the manager.
    void SetTimerManager(Timer::Manager* manager);

    // Opens the socket: unbound, unconnected, on the event loop, without read interest
    // (a sender never reads). False when the socket cannot be made.
    bool OpenSocket();
    // Closes the socket, dropping whatever it still queues.
    void CloseSocket();
    // Sets SO_BROADCAST on the open socket; false with errno set when that fails.
    bool EnableBroadcast();

    const char* GetName() const { return m_name.Text(); }
    MemberSet& Trace() { return m_trace; }
    datagram_sendto_socket& Socket() { return m_socket; }

protected:
    datagram_sendto_socket m_socket;
    MemberSet m_trace;
    Dlist<SocketAddr> m_clients;
    string m_name;

private:
    Dlist<SocketAddr>::Node* Find(const SocketAddr& address) const;
};

}  // namespace Corvane
