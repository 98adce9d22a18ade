#include "mgmt/NmsLoginGuard.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mgmt/NmsTlsStreamClient.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"

namespace Corvane {

namespace {

Console::ThreadPasswordVerifier* MakeVerifier(EventLoop* loop, Console::PasswordVerifier* given)
{
    return given ? nullptr : new Console::ThreadPasswordVerifier(loop);
}

}  // namespace

NmsLoginGuard::NmsLoginGuard(EventLoop* loop, Console::PasswordVerifier* verifier)
    : m_own_verifier(MakeVerifier(loop, verifier)),
      m_failures(verifier ? verifier : m_own_verifier.get()),
      m_refusals("NMS login refusals", 1, kLogBurst, kLogWindowMs, loop),
      m_reports("NMS guard", 2, kLogBurst, kLogWindowMs, loop)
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

NmsTlsStreamClient_base* NmsLoginGuard::OldestDroppable(const char* address) const
{
    for (NmsTlsStreamClient_base* connection : m_connections)
        if (IsPending(connection, address) && !connection->IsDeciding())
            return connection;
    return nullptr;
}

bool NmsLoginGuard::HasRoomFor(const char* address) const
{
    if (PendingCount(address) >= kMaxPendingPerAddress && !OldestDroppable(address))
        return false;
    return PendingCount() < kMaxPendingTotal || OldestDroppable(nullptr);
}

bool NmsLoginGuard::DropOldest(const char* address)
{
    // A connection whose answer is being decided stays: dropping it would throw the
    // shared rate's wait away and let a flood of new connections keep a login out.
    for (NmsTlsStreamClient_base* connection : m_connections) {
        if (IsPending(connection, address) && !connection->IsDeciding()) {
            Report("NMS connection from %s dropped: too many waiting for their login\n",
                   connection->PeerAddress());
            connection->CloseConnection();
            return !IsPending(connection, address);
        }
    }
    return false;
}

bool NmsLoginGuard::AdmitNew(const char* address)
{
    if (!HasRoomFor(address)) {
        Report("NMS connection from %s refused: every slot is deciding a login\n", address);
        return false;
    }
    const uint32_t full = kNewPerAddressBurst * 1000;
    const uint32_t now = GetTick();
    auto it = m_new.find(address);
    if (it == m_new.end()) {
        if (m_new.size() >= kMaxAddresses) {
            // The address that has been quiet longest goes.
            auto quietest = m_new.begin();
            for (auto each = m_new.begin(); each != m_new.end(); ++each)
                if (now - each->second.last > now - quietest->second.last)
                    quietest = each;
            m_new.erase(quietest);
        }
        it = m_new.emplace(address, Bucket{full, now}).first;
    }
    Bucket& bucket = it->second;
    uint64_t refilled =
        bucket.tokens_ms + static_cast<uint64_t>(now - bucket.last) * kNewPerAddressPerSecond;
    bucket.tokens_ms = refilled > full ? full : static_cast<uint32_t>(refilled);
    bucket.last = now;
    if (bucket.tokens_ms < 1000) {
        Report("NMS connection from %s refused: too many new connections\n", address);
        return false;
    }
    bucket.tokens_ms -= 1000;
    return true;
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
    m_refusals.Print("NMS login refused from %s (%d on this connection)\n", address, attempt);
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
    m_reports.VPrint(fmt, args);
}

}  // namespace Corvane
