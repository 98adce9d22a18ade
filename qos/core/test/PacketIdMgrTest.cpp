/*
 * Checks how packet ids are handed out per destination: the manager finds or creates one entry for
 * a destination, and that entry gives ids 1 to 127 to requesters in a cyclic search. Freeing an id
 * makes it available but does not move the search position. The console test reads and resets the
 * same entries through their text commands.
 */
#include "qos/core/PacketIdMgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;

namespace {

// The pointer serves as an identity to store, compare and print and must not be dereferenced.
// Callers pass n from 1 up, since a null holder stands for a free id.
Chopper* FakeChopper(uintptr_t n)
{
    return reinterpret_cast<Chopper*>(n * 16);
}

std::string Address(const void* p)
{
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

std::string Say(PacketIdMgr& mgr, std::vector<const char*> words)
{
    TextSink sink;
    mgr.Command(&sink, static_cast<int>(words.size()), words.data());
    return sink.text;
}

// The first id is 1, as 0 is never given out. After 127 the position wraps to 0, and with every id
// held the next request returns -1.
TEST(PacketIdMgrTest, IdsGoOutInRisingOrderAndRunOutAfter127)
{
    PacketIdMgr mgr;
    DestPacketIdMgr* dest = mgr.GetOrCreate(9);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(mgr.GetOrCreate(9), dest);
    EXPECT_EQ(mgr.Count(), 1);
    std::vector<int> ids;
    for (int i = 0; i < 127; ++i)
        ids.push_back(dest->Allocate(FakeChopper(i + 1)));
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[126], 127);
    EXPECT_EQ(dest->Holder(127), FakeChopper(127));
    EXPECT_EQ(dest->Allocate(FakeChopper(500)), -1);
    EXPECT_EQ(dest->GetNextIndex(), 0u);  // one past 127, unchanged by the failed search
}

TEST(PacketIdMgrTest, AFreedIdWaitsForTheSearchToComeRound)
{
    PacketIdMgr mgr;
    DestPacketIdMgr* dest = mgr.GetOrCreate(1);
    for (int i = 0; i < 127; ++i)
        dest->Allocate(FakeChopper(1));
    // With all ids held and the position at 0, the search passes 1 to 4 and stops at 5, leaving
    // the position at 6.
    dest->Free(5);
    EXPECT_EQ(dest->Allocate(FakeChopper(2)), 5);
    EXPECT_EQ(dest->GetNextIndex(), 6u);

    // Not full: a freed id is passed over until the cycle reaches it.
    DestPacketIdMgr* other = mgr.GetOrCreate(2);
    EXPECT_EQ(other->Allocate(FakeChopper(1)), 1);
    EXPECT_EQ(other->Allocate(FakeChopper(1)), 2);
    other->Free(1);
    EXPECT_EQ(other->Allocate(FakeChopper(1)), 3);

    // Ids outside 1..127 are ignored.
    dest->Free(0);
    dest->Free(128);
    dest->Free(-1);
    // The table is full again after 5 was reused, so -1 here proves that the three calls above
    // released nothing.
    EXPECT_EQ(dest->Allocate(FakeChopper(3)), -1);
    dest->Clear();
    EXPECT_EQ(dest->GetNextIndex(), 0u);
    EXPECT_EQ(dest->Allocate(FakeChopper(3)), 1);
}

// 260 = 257 + 3 and 517 = 2 * 257 + 3 share a bucket with 3, so a lookup has to compare the
// destination itself. Find returns null for 517 and creates no entry, and each entry counts its
// ids separately.
TEST(PacketIdMgrTest, EntriesShareBucketsModulo257)
{
    PacketIdMgr mgr;
    DestPacketIdMgr* low = mgr.GetOrCreate(3);
    DestPacketIdMgr* high = mgr.GetOrCreate(260);
    EXPECT_NE(low, high);
    EXPECT_EQ(mgr.Find(3), low);
    EXPECT_EQ(mgr.Find(260), high);
    EXPECT_EQ(mgr.Find(517), nullptr);
    EXPECT_EQ(high->GetDestination(), 260);
    low->Allocate(FakeChopper(1));
    EXPECT_EQ(high->Allocate(FakeChopper(1)), 1);
}

TEST(PacketIdMgrTest, ConsoleWords)
{
    PacketIdMgr mgr;
    DestPacketIdMgr* d5 = mgr.GetOrCreate(5);
    DestPacketIdMgr* d300 = mgr.GetOrCreate(300);
    mgr.GetOrCreate(128);
    d5->Allocate(FakeChopper(1));
    d5->Allocate(FakeChopper(2));
    d300->Allocate(FakeChopper(3));

    // Destinations 128 and 300 have entries too, yet status lists 5 alone.
    EXPECT_EQ(Say(mgr, {"status"}), "Valid PacketIDMgr [Dest, Mgr]: [0x5, " + Address(d5) + "] ");
    EXPECT_EQ(Say(mgr, {"dest", "5"}),
              "\nPACKET_ID_MGR [" + Address(d5) + "]: Destination [0x5], m_next [0x3]" +
                  "\n0x1[PKT_ID]\t" + Address(FakeChopper(1)) + "[REQUESTER]" + "\n0x2[PKT_ID]\t" +
                  Address(FakeChopper(2)) + "[REQUESTER]");
    // An unknown third word gives the usage text and must leave the ids held, which the next check
    // confirms before reset clears them.
    EXPECT_EQ(Say(mgr, {"dest", "300", "show"}), "Usage: status|dest #");
    EXPECT_EQ(d300->Holder(1), FakeChopper(3));
    EXPECT_EQ(Say(mgr, {"dest", "300", "reset"}), "");
    EXPECT_EQ(d300->Holder(1), nullptr);
    EXPECT_EQ(d300->GetNextIndex(), 0u);

    // Destination 5 exists, so "-5", "0x5" and "5a" would succeed if parsing were lax; 7 is a
    // proper number without an entry. Leading zeros are accepted, as "00005" shows.
    const char* invalid[] = {"7", "65536", "70000", "-5", "0x5", "5a", ""};
    for (const char* word : invalid)
        EXPECT_EQ(Say(mgr, {"dest", word}), "Invalid destination\n") << word;
    EXPECT_EQ(Say(mgr, {"dest", "00005", "reset"}), "");
    EXPECT_EQ(d5->Holder(1), nullptr);

    const char* usage = "Usage: status|dest #";
    EXPECT_EQ(Say(mgr, {}), usage);
    EXPECT_EQ(Say(mgr, {"dest"}), usage);
    EXPECT_EQ(Say(mgr, {"stat"}), usage);
}

}  // namespace
