// The record of a forwarded DNS query.
#include "net/DnsForwardNode.h"

#include <cstring>

#include "runtime/Mem.h"
#include "runtime/Print.h"

namespace Corvane {

DnsForwardNode::DnsForwardNode()
    : m_Name(""), QType(0), QClass(0), m_ID(0), m_OrgID(0), m_upstream(nullptr), m_port(0),
      m_forwarded{0, 0},
      m_query_length(0), m_query(nullptr)
{}

DnsForwardNode::DnsForwardNode(const DnsForwardNode& other) : DnsForwardNode()
{
    CopyFrom(other);
}

DnsForwardNode& DnsForwardNode::operator=(const DnsForwardNode& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

DnsForwardNode::~DnsForwardNode()
{
    MemFree(m_query);
}

bool DnsForwardNode::SetQuery(const uint8_t* query, uint32_t length)
{
    MemFree(m_query);
    m_query = nullptr;
    m_query_length = 0;
    if (!query || length == 0)
        return true;
    m_query = static_cast<uint8_t*>(MemMalloc(length));
    if (!m_query)
        return false;
    memcpy(m_query, query, length);
    m_query_length = length;
    return true;
}

bool DnsForwardNode::CopyFrom(const DnsForwardNode& other)
{
    MemFree(m_query);
    m_query = nullptr;
    m_Name = other.m_Name;
    QType = other.QType;
    QClass = other.QClass;
    m_ID = other.m_ID;
    m_OrgID = other.m_OrgID;
    m_query_length = other.m_query_length;
    if (other.m_query) {
        m_query = static_cast<uint8_t*>(MemMalloc(other.m_query_length ? other.m_query_length : 1));
        if (!m_query) {
            // No copy: the node must not claim bytes it does not hold.
            m_query_length = 0;
            Print("%s Fail to malloc\n", "DnsForwardNode::CopyFrom --");
            return false;
        }
        memcpy(m_query, other.m_query, other.m_query_length);
    } else {
        m_query_length = 0;
    }
    m_ClientAddr = other.m_ClientAddr;
    m_upstream = other.m_upstream;
    m_port = other.m_port;
    m_forwarded = other.m_forwarded;
    m_asked_ms = other.m_asked_ms;
    m_waiters = other.m_waiters;
    return true;
}

bool DnsForwardNode::operator==(const DnsForwardNode& other) const
{
    return QType == other.QType && QClass == other.QClass &&
           strcmp(m_Name.Text(), other.m_Name.Text()) == 0;
}

}  // namespace Corvane
