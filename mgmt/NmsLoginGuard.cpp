#include "mgmt/NmsLoginGuard.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mgmt/NmsTlsStreamClient.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

Console::ThreadPasswordVerifier* MakeVerifier(EventLoop* loop, Console::PasswordVerifier* given)
{
    return given ? nullptr : new Console::ThreadPasswordVerifier(loop);
}

}  // namespace

NmsLoginGuard::NmsLoginGuard(EventLoop* loop, Console::PasswordVerifier* verifier)
    : m_own_verifier(MakeVerifier(loop, verifier)),
      m_failures(verifier ? verifier : m_own_verifier.get()), m_log(kLogBurst, kLogWindowMs)
{}

NmsLoginGuard::~NmsLoginGuard()
{
    for (NmsTlsStreamClient_base* connection : m_connections)
        connection->ForgetLoginGuard();
}

bool NmsLoginGuard::IsPending(const NmsTlsStreamClient_base* connection, const char* address) const
{
    return !connection->IsAuthenticated() && !connection->IsClosing() &&
           (!address || strcmp(connection->PeerAddress(), address) == 0);
}

int NmsLoginGuard::PendingCount(const char* address) const
{
    return static_cast<int>(
        std::count_if(m_connections.begin(), m_connections.end(),
                      [&](const NmsTlsStreamClient_base* c) { return IsPending(c, address); }));
}

bool NmsLoginGuard::DropOldest(const char* address)
{
    for (NmsTlsStreamClient_base* connection : m_connections) {
        if (IsPending(connection, address)) {
            Report("NMS connection from %s dropped: too many waiting for their login\n",
                   connection->PeerAddress());
            connection->CloseConnection();
            return !IsPending(connection, address);
        }
    }
    return false;
}

void NmsLoginGuard::Add(NmsTlsStreamClient_base* connection)
{
    const char* address = connection->PeerAddress();
    while (PendingCount(address) >= kMaxPendingPerAddress && DropOldest(address)) {
    }
    while (PendingCount() >= kMaxPendingTotal && DropOldest(nullptr)) {
    }
    m_connections.push_back(connection);
}

void NmsLoginGuard::Remove(NmsTlsStreamClient_base* connection)
{
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection),
                        m_connections.end());
}

void NmsLoginGuard::LogRefused(const char* address, int attempt)
{
    uint32_t held_back = 0;
    if (!m_log.Allow(&held_back))
        return;
    if (held_back)
        PrintLevel(1, "NMS login refused from %s (%d on this connection; %u more not shown)\n",
                   address, attempt, held_back);
    else
        PrintLevel(1, "NMS login refused from %s (%d on this connection)\n", address, attempt);
}

void NmsLoginGuard::Report(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    VReport(fmt, args);
    va_end(args);
}

void NmsLoginGuard::VReport(const char* fmt, va_list args)
{
    uint32_t held_back = 0;
    if (!m_log.Allow(&held_back))
        return;
    if (held_back)
        PrintLevel(2, "(%u NMS guard lines not shown)\n", held_back);
    VPrintLevel(2, fmt, args);
}

}  // namespace Corvane
