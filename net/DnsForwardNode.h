// DnsForwardNode: one DNS query that a per-VLAN DNS server has forwarded upstream and whose
// answer it still awaits: the question (name, type, class), the id under which it went
// upstream and the client's own id, the client's address, a copy of the query as sent, the
// upstream server it went to (borrowed), the source port it went out from and when it was
// sent.
//
// Further clients that asked the same question while it was pending wait on the same node
// (m_waiters, each with its own id). A node whose port is 0 has not been sent yet: it waits
// for a forward port.
//
// Value semantics: copying makes a deep copy of the query bytes (CopyFrom reports an
// allocation failure). Two nodes are equal when they ask the same question (type, class and
// the name's text), whoever asked it and under whatever id.
#pragma once

#include <cstdint>
#include <sys/time.h>
#include <vector>

#include "runtime/SocketAddr.h"
#include "runtime/String.h"

namespace Corvane {

class DnsForwardNode {
public:
    DnsForwardNode();
    DnsForwardNode(const DnsForwardNode& other);
    DnsForwardNode& operator=(const DnsForwardNode& other);
    virtual ~DnsForwardNode();

    // Frees this node's query copy, then copies the other's fields and a copy of its query.
    // When the copy cannot be allocated: "%s Fail to malloc\n" through Print and false, with
    // the client address, upstream server and time left as they were.
    bool CopyFrom(const DnsForwardNode& other);
    // Replaces the query copy with length bytes of query (none for null or 0); false when
    // the copy cannot be allocated (the node then holds none).
    bool SetQuery(const uint8_t* query, uint32_t length);
    const uint8_t* GetQuery() const { return m_query; }
    uint32_t GetQueryLength() const { return m_query_length; }

    // Same QType, QClass and name text.
    bool operator==(const DnsForwardNode& other) const;

    string m_Name;
    uint16_t QType;
    uint16_t QClass;
    uint16_t m_ID;
    uint16_t m_OrgID;
    SocketAddr m_ClientAddr;
    const SocketAddr* m_upstream;  // borrowed
    uint16_t m_port;               // the UDP port the query went out from; 0 while none
    struct timeval m_forwarded;
    uint64_t m_asked_ms = 0;  // when the query came (the server's milliseconds)
    struct Waiter {
        SocketAddr client;
        uint16_t id;
    };
    std::vector<Waiter> m_waiters;

private:
    uint32_t m_query_length;
    uint8_t* m_query;  // MemMalloc'ed, or null
};

}  // namespace Corvane
