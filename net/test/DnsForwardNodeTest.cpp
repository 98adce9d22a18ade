// Forwarded-query records: deep copies of the query bytes, self-assignment, and equality by
// question only.
#include "net/DnsForwardNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Corvane {
namespace {

// Builds a filled-in record. The query vector ends with this call, so the returned node is usable
// only because it holds its own bytes. The original id is the id plus 100, for example 42 and 142,
// so a mix-up of the two would show.
DnsForwardNode Node(const char* name, uint16_t type, uint16_t klass, uint16_t id,
                    const char* client, std::vector<uint8_t> query)
{
    DnsForwardNode node;
    node.m_Name = string(name);
    node.QType = type;
    node.QClass = klass;
    node.m_ID = id;
    node.m_OrgID = static_cast<uint16_t>(id + 100);
    node.m_ClientAddr = SocketAddr(client);
    node.m_forwarded = {1700000000, 250000};
    EXPECT_TRUE(node.SetQuery(query.data(), static_cast<uint32_t>(query.size())));
    return node;
}

TEST(DnsForwardNodeTest, EqualWhenTheyAskTheSameQuestion)
{
    // The two nodes differ in id, client and query bytes and are still equal. Each comparison
    // after that changes one part of the question: type, class, letter case of the name, or its
    // last letter. Case counts as a difference.
    const DnsForwardNode a = Node("www.example.net", 1, 1, 7, "INET;192.168.1.20;5353", {1, 2});
    const DnsForwardNode b = Node("www.example.net", 1, 1, 8, "INET;192.168.1.21;6000", {3});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == Node("www.example.net", 28, 1, 7, "INET;192.168.1.20;5353", {1, 2}));
    EXPECT_FALSE(a == Node("www.example.net", 1, 3, 7, "INET;192.168.1.20;5353", {1, 2}));
    EXPECT_FALSE(a == Node("WWW.example.net", 1, 1, 7, "INET;192.168.1.20;5353", {1, 2}));
    EXPECT_FALSE(a == Node("www.example.ne", 1, 1, 7, "INET;192.168.1.20;5353", {1, 2}));
}

TEST(DnsForwardNodeTest, CopiesOwnTheirQuery)
{
    // Nodes keep only a pointer to the upstream address, and a copy must carry the same pointer.
    // Declared first, the address outlives the nodes that refer to it.
    SocketAddr upstream("INET;8.8.8.8;53");
    DnsForwardNode original = Node("a.lan", 1, 1, 42, "INET;192.168.1.20;5353", {9, 8, 7, 6});
    original.m_upstream = &upstream;
    DnsForwardNode copy(original);
    ASSERT_NE(nullptr, copy.GetQuery());
    EXPECT_NE(original.GetQuery(), copy.GetQuery());
    ASSERT_EQ(4u, copy.GetQueryLength());
    EXPECT_EQ(0, memcmp(original.GetQuery(), copy.GetQuery(), 4));
    EXPECT_EQ(42, copy.m_ID);
    EXPECT_EQ(142, copy.m_OrgID);
    EXPECT_EQ(original.m_ClientAddr, copy.m_ClientAddr);
    EXPECT_EQ(&upstream, copy.m_upstream);
    EXPECT_EQ(250000, copy.m_forwarded.tv_usec);
    // Changing the original leaves the copy alone.
    ASSERT_TRUE(original.SetQuery(reinterpret_cast<const uint8_t*>("xy"), 2));
    EXPECT_EQ(9, copy.GetQuery()[0]);

    // Assignment replaces the old query; to itself it changes nothing.
    DnsForwardNode other = Node("b.lan", 2, 1, 1, "INET;192.168.1.30;1", {1});
    other = copy;
    EXPECT_EQ(4u, other.GetQueryLength());
    EXPECT_STREQ("a.lan", other.m_Name.Text());
    DnsForwardNode& same = other;
    // Assigns the object to itself. An assignment that dropped the old query before copying the
    // new one would lose the four bytes checked here.
    other = same;
    EXPECT_EQ(4u, other.GetQueryLength());
    EXPECT_EQ(9, other.GetQuery()[0]);
    // A node without a query copies as one without.
    DnsForwardNode empty;
    // The query of four bytes has to go, leaving a null pointer and length 0 instead of stale
    // data.
    other = empty;
    EXPECT_EQ(nullptr, other.GetQuery());
    EXPECT_EQ(0u, other.GetQueryLength());
    EXPECT_STREQ("", other.m_Name.Text());
}

}  // namespace
}  // namespace Corvane
