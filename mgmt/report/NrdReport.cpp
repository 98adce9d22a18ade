/*
 * Sends status messages to a single receiver through the inherited socket and list. init must
 * succeed on the process-wide instance, because the static Send always goes there, whichever
 * object the caller holds.
 */
#include "mgmt/report/NrdReport.h"

#include <cerrno>
#include <cstring>

#include "runtime/Print.h"

namespace Corvane {

const char NrdReport::kDefaultAddress[] = "255.255.255.255";

NrdReport::NrdReport(EventLoop* loop) : MultiSendMessage("NrdReport", loop), m_initialised(false) {}

NrdReport::~NrdReport() = default;

bool NrdReport::init(const char* address, int port)
{
    string text = string::Format("INET;%s;%d", address ? address : "", port);
    if (!m_destination.Parse(text.Text())) {
        Print("NrdReport::init: Failed to parse address\n");
        return false;
    }
    // Reached only once the text has parsed, so a bad address leaves the previous destination
    // listed.
    ClearClients();
    AddClient(text.Text());
    if (!OpenSocket()) {
        Print("NrdReport::init - m_socket_handler.init() fail\n");
        return false;
    }
    if (!EnableBroadcast()) {
        int error = errno;
        Print("NrdReport::init Failed to set SO_BROADCAST: %d %s\n", error, strerror(error));
        return false;
    }
    // Set last, after both the socket and broadcast are ready. SendData does not consult it.
    m_initialised = true;
    return true;
}

bool NrdReport::Send(CEncodableItem* message)
{
    return GetNrdReport().SendData(message);
}

NrdReport& GetNrdReport()
{
    static NrdReport report;
    return report;
}

}  // namespace Corvane
