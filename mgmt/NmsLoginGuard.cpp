#include "mgmt/NmsLoginGuard.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {

namespace {

Console::ThreadPasswordVerifier* MakeVerifier(EventLoop* loop, Console::PasswordVerifier* given)
{
    return given ? nullptr : new Console::ThreadPasswordVerifier(loop);
}

}  // namespace

NmsLoginGuard::NmsLoginGuard(EventLoop* loop, Console::PasswordVerifier* verifier)
    : m_own_verifier(MakeVerifier(loop, verifier)),
      m_failures(verifier ? verifier : m_own_verifier.get(), loop),
      m_refusals("NMS login refusals", 1, kLogBurst, kLogWindowMs, loop),
      m_reports("NMS guard", 2, kLogBurst, kLogWindowMs, loop),
      m_new_overflow(kOverflowBuckets, Bucket{kNewPerAddressBurst * 1000, GetTick()})
{}

NmsLoginGuard::~NmsLoginGuard()
{
    for (NmsGuardedConnection* connection : m_connections)
        connection->ForgetLoginGuard();
}

bool NmsLoginGuard::IsPending(const NmsGuardedConnection* connection, const char* address) const
{
    return !connection->IsAuthenticated() && !connection->IsClosing() &&
           (!address || strcmp(connection->PeerAddressText(), address) == 0);
}

int NmsLoginGuard::PendingCount(const char* address) const
{
    return static_cast<int>(
        std::count_if(m_connections.begin(), m_connections.end(),
                      [&](const NmsGuardedConnection* c) { return IsPending(c, address); }));
}

NmsGuardedConnection* NmsLoginGuard::OldestDroppable(const char* address) const
{
    for (NmsGuardedConnection* connection : m_connections)
        if (IsPending(connection, address) && !connection->IsDeciding())
            return connection;
    // Else the oldest that has had an answer refused and whose answer is not being checked:
    // a newcomer has not failed, and guessers on its address must not keep it out.
    for (NmsGuardedConnection* connection : m_connections)
        if (IsPending(connection, address) && !connection->IsChecking() &&
            connection->GetFailures() > 0)
            return connection;
    return nullptr;
}

NmsGuardedConnection* NmsLoginGuard::VictimFor(const char* address, bool* full)
{
    *full = false;
    if (PendingCount(address) >= kMaxPendingPerAddress) {
        // The address's own oldest, unless every one of them is being decided.
        NmsGuardedConnection* oldest = OldestDroppable(address);
        *full = !oldest;
        return oldest;
    }
    if (PendingCount() < kMaxPendingTotal)
        return nullptr;
    const Console::LoginGuard::Standing own = m_failures.StandingOf(address);
    const timeval now = EventLoopTime();
    NmsGuardedConnection* worst = nullptr;
    Console::LoginGuard::Standing worst_standing;
    size_t ties = 0;
    for (NmsGuardedConnection* connection : m_connections) {
        if (!IsPending(connection, nullptr) || connection->IsChecking())
            continue;
        const Console::LoginGuard::Standing standing =
            m_failures.StandingOf(connection->PeerAddressText());
        bool head_start = TimevalBefore(now, TimevalAddMs(connection->MadeAt(), kHeadStartMs));
        if (connection->IsDeciding() || head_start) {
            if (!own.ClearlyBefore(standing))
                continue;
        } else if (standing.ClearlyBefore(own)) {
            continue;  // idle past its head start, but of better standing than the newcomer
        }
        // The worst standing; among equals one drawn at random (a guesser cannot make an
        // equal of its own go before the others by coming earlier or later).
        if (!worst || worst_standing.Before(standing)) {
            worst = connection;
            worst_standing = standing;
            ties = 1;
        } else if (!standing.Before(worst_standing) && m_failures.Draw(++ties) == 0) {
            worst = connection;
        }
    }
    *full = !worst;
    return worst;
}

void NmsLoginGuard::Drop(NmsGuardedConnection* connection)
{
    Report("NMS connection from %s dropped: too many waiting for their login\n",
           connection->PeerAddressText());
    connection->CloseConnection();
}

size_t NmsLoginGuard::OverflowOf(const std::string& address)
{
    return std::hash<std::string>()(address) % kOverflowBuckets;
}

void NmsLoginGuard::Refill(Bucket& bucket, uint32_t now)
{
    const uint32_t allowance = kNewPerAddressBurst * 1000;
    uint64_t refilled =
        bucket.tokens_ms + static_cast<uint64_t>(now - bucket.last) * kNewPerAddressPerSecond;
    bucket.tokens_ms = refilled > allowance ? allowance : static_cast<uint32_t>(refilled);
    bucket.last = now;
}

bool NmsLoginGuard::HasRoomFor(const char* address)
{
    bool full = false;
    VictimFor(address, &full);
    return !full;
}

NmsLoginGuard::Admission NmsLoginGuard::Consider(const char* address)
{
    m_failures.Seen(address);
    if (!TakeNew(address))
        return kRefuse;
    return HasRoomFor(address) ? kAdmit : kPark;
}

bool NmsLoginGuard::AdmitNew(const char* address)
{
    m_failures.Seen(address);
    bool no_room = false;
    VictimFor(address, &no_room);
    if (no_room) {
        Report("NMS connection from %s refused: no room among those waiting for their login\n",
               address);
        return false;
    }
    return TakeNew(address);
}

bool NmsLoginGuard::TakeNew(const char* address)
{
    const uint32_t now = GetTick();
    auto it = m_new.find(address);
    if (it == m_new.end()) {
        if (m_new.size() >= kMaxAddresses) {
            // The address that has been quiet longest goes; what it has used stays in its
            // shared bucket.
            auto quietest = m_new.begin();
            for (auto each = m_new.begin(); each != m_new.end(); ++each)
                if (now - each->second.last > now - quietest->second.last)
                    quietest = each;
            Bucket& shared = m_new_overflow[OverflowOf(quietest->first)];
            Refill(shared, now);
            Refill(quietest->second, now);
            if (quietest->second.tokens_ms < shared.tokens_ms)
                shared.tokens_ms = quietest->second.tokens_ms;
            m_new.erase(quietest);
        }
        // A new address starts from its shared bucket (full unless addresses of the bucket
        // that left the table had used it).
        Bucket start = m_new_overflow[OverflowOf(address)];
        Refill(start, now);
        it = m_new.emplace(address, start).first;
    }
    Bucket& bucket = it->second;
    Refill(bucket, now);
    if (bucket.tokens_ms < 1000) {
        Report("NMS connection from %s refused: too many new connections\n", address);
        return false;
    }
    bucket.tokens_ms -= 1000;
    return true;
}

void NmsLoginGuard::Add(NmsGuardedConnection* connection)
{
    // AdmitNew has counted the connection: counting it again here would judge it by a worse
    // standing than it was admitted by, find nothing to drop, and keep it past the cap.
    const char* address = connection->PeerAddressText();
    bool full = false;
    while (NmsGuardedConnection* victim = VictimFor(address, &full)) {
        Drop(victim);
        if (IsPending(victim, nullptr))
            break;  // it could not go
    }
    m_connections.push_back(connection);
}

void NmsLoginGuard::Remove(NmsGuardedConnection* connection)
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
