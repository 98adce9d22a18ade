// NmsLoginGuard: what keeps peers that have not logged in on the management port from
// holding the program. One per listening server; its connections register with it.
//
// - The password hash runs on a worker thread (Console::ThreadPasswordVerifier), never on
//   the event loop; a connection has at most one answer being checked at a time.
// - Wrong answers are counted per peer address (Console::LoginGuard): after each one the
//   connection reads no further frame for a delay that doubles per failure from that
//   address; a connection is closed at its third wrong answer.
// - At most kMaxPendingPerAddress connections of one address and kMaxPendingTotal in all
//   may be waiting for their login. A new connection beyond the cap of its address drops the
//   oldest waiting one of the address whose answer is not being decided, else the oldest
//   that has had an answer refused and whose answer is not being checked (the newcomer has
//   not failed: guessers on an address do not keep its other peers out). One beyond the
//   total drops the waiting connection of worst standing (Console::LoginGuard::Standing:
//   not logged in recently, then most failures of its address, then of its network, then
//   most connections; among equals one drawn at random) among those it may drop: one whose answer
//   waits for its check, or that is still within kHeadStartMs of its making, only for a
//   newcomer of better standing (a recent login, fewer failures, its network's, or fewer
//   connections); one
//   past its head start without an answer for any newcomer not of more failures or
//   connections (so idle peers cannot keep anyone out); one whose answer is being checked
//   never. Without such a one the newcomer is refused
//   (AdmitNew). So guessers from any number of addresses lose their places to an address
//   that has not failed, new addresses of their networks to a new address of a network
//   without failures, and one that comes new goes before those that have knocked for a
//   while.
// - A peer address may open kNewPerAddressBurst connections at once and kNewPerAddressPerSecond
//   a second after that (AdmitNew, before any TLS work); one beyond is closed at once, so
//   that a flood of handshakes from one address cannot keep the loop busy. At most
//   kMaxAddresses addresses are kept; the one quiet longest leaves a full table, and what it
//   had used stays in one of kOverflowBuckets shared buckets (by a hash of the address),
//   from which an address new to the table starts.
// - Refused logins, and connections closed by the guard, are logged with the peer's
//   address (never what was typed), at most kLogBurst lines of each kind per kLogWindowMs;
//   the count of lines held back is reported when the window ends (RateLimitedLog).
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <sys/time.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/LoginGuard.h"
#include "runtime/RateLimitedLog.h"

namespace Corvane {

class EventLoop;

// What the guard asks of a connection waiting for its login (NmsTlsStreamClient_base is one).
class NmsGuardedConnection {
public:
    virtual ~NmsGuardedConnection() {}
    // The peer's address as text.
    virtual const char* PeerAddressText() const = 0;
    virtual bool IsAuthenticated() const = 0;
    virtual bool IsClosing() const = 0;
    // An answer is waiting for its check, or being checked.
    virtual bool IsDeciding() const = 0;
    // An answer is being checked (the hash runs).
    virtual bool IsChecking() const = 0;
    // The answers this connection has had refused.
    virtual int GetFailures() const = 0;
    // When the connection was made (the event-loop clock).
    virtual const timeval& MadeAt() const = 0;
    // Drops the connection (both queues) and closes it.
    virtual void CloseConnection() = 0;
    // The guard goes first: the connection no longer reports to it.
    virtual void ForgetLoginGuard() = 0;
};

class NmsLoginGuard {
public:
    static constexpr int kMaxPendingTotal = 64;
    static constexpr int kMaxPendingPerAddress = 8;
    static constexpr long kHeadStartMs = 2000;
    static constexpr uint32_t kNewPerAddressBurst = 8;
    static constexpr uint32_t kNewPerAddressPerSecond = 4;
    static constexpr size_t kMaxAddresses = 4096;
    static constexpr size_t kOverflowBuckets = 256;
    static constexpr int kLogBurst = 10;
    static constexpr long kLogWindowMs = 10000;

    // verifier null: a worker thread whose answers are read on loop (null: the main loop).
    explicit NmsLoginGuard(EventLoop* loop = nullptr,
                           Console::PasswordVerifier* verifier = nullptr);
    // The connections still registered forget their guard.
    ~NmsLoginGuard();

    NmsLoginGuard(const NmsLoginGuard&) = delete;
    NmsLoginGuard& operator=(const NmsLoginGuard&) = delete;

    // Whether a new connection from address may be made (counts it when so): false beyond
    // the new-connection rate, or when the caps are reached and no waiting connection may
    // be dropped.
    bool AdmitNew(const char* address);
    // The same for a listening server that parks connections: beyond the new-connection rate
    // kRefuse; else (counted) kAdmit when there is room, kPark when the caps are reached and
    // no waiting connection may be dropped for it.
    enum Admission { kAdmit, kPark, kRefuse };
    Admission Consider(const char* address);
    // Whether a parked connection from address would find room now (dropping one of worse
    // standing as Add does).
    bool HasRoomFor(const char* address);
    // A new connection; drops the oldest waiting connections over the caps first.
    void Add(NmsGuardedConnection* connection);
    void Remove(NmsGuardedConnection* connection);
    // Connections not logged in and not closing, in all or of one address.
    int PendingCount(const char* address = nullptr) const;

    Console::LoginGuard& Failures() { return m_failures; }
    Console::PasswordVerifier* Verifier() { return m_failures.Verifier(); }
    // The log line of a refused login, rate-limited.
    void LogRefused(const char* address, int attempt);
    // Any other line about a connection the guard closed, under the same limit.
    void Report(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void VReport(const char* fmt, va_list args);

private:
    bool IsPending(const NmsGuardedConnection* connection, const char* address) const;
    // Takes a new connection from the address's rate (false, with a report, beyond it).
    bool TakeNew(const char* address);
    NmsGuardedConnection* OldestDroppable(const char* address) const;
    // The connection a newcomer from address drops to make room (null: there is room, or
    // none may go, as *full then tells).
    NmsGuardedConnection* VictimFor(const char* address, bool* full);
    void Drop(NmsGuardedConnection* connection);

    std::unique_ptr<Console::ThreadPasswordVerifier> m_own_verifier;
    Console::LoginGuard m_failures;
    RateLimitedLog m_refusals;                         // refused logins
    RateLimitedLog m_reports;                          // connections the guard closed
    std::vector<NmsGuardedConnection*> m_connections;  // arrival order
    struct Bucket {
        uint32_t tokens_ms;  // kNewPerAddressBurst * 1000 when full; one connection costs 1000
        uint32_t last;       // tick of the last refill
    };
    static size_t OverflowOf(const std::string& address);
    // Tops the bucket up for the time since its last refill.
    static void Refill(Bucket& bucket, uint32_t now);
    std::map<std::string, Bucket> m_new;
    std::vector<Bucket> m_new_overflow;  // what addresses that left the table had used
};

}  // namespace Corvane
