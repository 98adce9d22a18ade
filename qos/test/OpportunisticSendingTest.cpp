// Opportunistic sending: requesters move between the lists, a filling asks each once, full
// queues and oversized messages are refused, large messages go to the override, demand, and
// the NMS proxy's link header.
#include "qos/OpportunisticSending.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace OpportunisticSending {
namespace {

// Builds messages of a fixed size with its tag in the first byte, as often as asked.
class Source : public Requester {
public:
    Source(const char* name, Manager* manager, uint32_t size = 100, uint8_t tag = 0)
        : Requester(name, manager), size(size), tag(tag)
    {}
    MssgBuf* CreateMessage(int32_t room) override
    {
        rooms.push_back(room);
        if (!size)
            return nullptr;
        MssgBuf* buf = MssgBuf::Allocate("source", 32);
        uint8_t* at = buf ? buf->AddTrailer(size) : nullptr;
        EXPECT_TRUE(at);
        if (at)
            memset(at, tag, size);
        return buf;
    }
    int GetDemand(int32_t) override { return demand; }

    uint32_t size;
    uint8_t tag;
    int demand = 1;
    std::vector<int32_t> rooms;
};

// Cuts large messages into room-sized parts queued through Enqueue while the filling runs.
class Segmenting : public Manager {
public:
    Segmenting() : Manager("seg") {}
    bool AcceptLargeMessage(MssgBuf* buf) override
    {
        uint32_t parts = (buf->m_length + uint32_t(GetRoom()) - 1) / uint32_t(GetRoom());
        if (int(parts) > GetFreeDepth())
            return false;
        for (uint32_t i = 0; i < parts; ++i) {
            MssgBuf* part = MssgBuf::Allocate("seg", 0);
            part->AddTrailer(1)[0] = uint8_t(i);
            EXPECT_TRUE(Enqueue(part));
        }
        MssgBuf::Release(buf, "seg");
        return true;
    }
};

void ReleaseAll(Manager& m)
{
    while (MssgBuf* b = m.GetActiveMessage())
        MssgBuf::Release(b, "test");
}

TEST(Opportunistic, AFillingAsksEachActiveRequesterOnceInOrder)
{
    Manager m("mgr");
    Source a("a", &m, 10, 1), b("b", &m, 10, 2), c("c", &m, 10, 3);
    EXPECT_FALSE(a.RequestActive());  // not registered yet
    for (Source* s : {&a, &b, &c}) {
        EXPECT_TRUE(m.AddRequester(s));
        EXPECT_TRUE(s->RequestActive());
    }
    EXPECT_EQ(m.GetFreeDepth(), 0);
    EXPECT_EQ(m.GetActiveDemand(), 3);
    for (uint8_t tag : {1, 2, 3}) {
        MssgBuf* buf = m.GetActiveMessage();
        ASSERT_TRUE(buf);
        EXPECT_EQ(buf->Data()[0], tag);
        MssgBuf::Release(buf, "test");
    }
    EXPECT_EQ(m.GetActiveMessage(), nullptr);  // nobody asked again
    EXPECT_EQ(a.rooms, (std::vector<int32_t>{1600}));
    EXPECT_EQ(m.Count(Manager::kTxActive), 3);
    m.GetStats();
    EXPECT_EQ(m.Count(Manager::kNumInactive), 3);
    EXPECT_EQ(m.Count(Manager::kNumActive), 0);

    // Demand: queued messages plus active requesters' wishes.
    a.RequestActive();
    b.RequestActive();
    m.GetActiveMessage();  // fills 2, returns 1
    c.RequestActive();
    EXPECT_EQ(m.GetActiveDemand(), 2);
    ReleaseAll(m);
}

// A requester that asks again while it builds (a report sent in pieces) is asked once per
// filling: it waits behind the others for the next filling instead of filling the queue
// with pieces that the depth limit would refuse and lose.
TEST(Opportunistic, ARequesterAskingAgainWhileBuildingGivesOneMessagePerFilling)
{
    struct Again : Source {
        using Source::Source;
        MssgBuf* CreateMessage(int32_t room) override
        {
            ++asked;
            MssgBuf* buf = Source::CreateMessage(room);
            if (opportunistic)
                RequestOpportunistic();
            else
                RequestActive();
            return buf;
        }
        int asked = 0;
        bool opportunistic = false;
    };
    for (bool opportunistic : {false, true}) {
        SCOPED_TRACE(opportunistic ? "opportunistic" : "active");
        Manager m("mgr");
        Again again("again", &m, 10, 7);
        again.opportunistic = opportunistic;
        Source other("other", &m, 10, 8);
        m.AddRequester(&again);
        m.AddRequester(&other);
        auto ask = [&](Requester& r) {
            return opportunistic ? r.RequestOpportunistic() : r.RequestActive();
        };
        auto take = [&] {
            return opportunistic ? m.GetOpportunisticMessage() : m.GetActiveMessage();
        };
        ask(again);
        ask(other);
        for (int filling = 1; filling <= 3; ++filling) {
            for (int i = 0; i < (filling == 1 ? 2 : 1); ++i) {
                MssgBuf* buf = take();
                ASSERT_TRUE(buf);
                MssgBuf::Release(buf, "test");
            }
            EXPECT_EQ(again.asked, filling);
        }
        EXPECT_EQ(again.GetOpStats().GetWord(Requester::kRejectedPackets), 0);
        EXPECT_EQ(m.Count(Manager::kRejected), 0);
        again.Deactivate();
        while (MssgBuf* b = take())
            MssgBuf::Release(b, "test");
    }
}

// The requesters of a stack may be destroyed after their manager.
TEST(Opportunistic, RequestersOutlivingTheirManagerAreDetached)
{
    auto manager = std::make_unique<Manager>("mgr");
    Source s("s", manager.get());
    manager->AddRequester(&s);
    s.RequestActive();
    manager.reset();
    EXPECT_FALSE(s.IsRegistered());
    EXPECT_FALSE(s.RequestActive());
    EXPECT_FALSE(s.RequestOpportunistic());
    s.Deactivate();
}

TEST(Opportunistic, DisabledListsFullQueuesAndOversizedMessagesAreRefused)
{
    Manager m("mgr");
    Options options;
    ASSERT_TRUE(options.Parse("[OP]\nactive_sending_enabled=0\nmax_depth_packets=2\n", false));
    m.Reload(options.FindGroup("OP", false));
    m.SetRoom(500);
    Source a("a", &m), b("b", &m), c("c", &m), big("big", &m, 600);
    for (Source* s : {&a, &b, &c, &big})
        m.AddRequester(s);
    EXPECT_FALSE(a.RequestActive());
    // Outside a filling there is no queue: the message stays the caller's to release.
    MssgBuf* early = MssgBuf::Allocate("test", 0);
    ASSERT_TRUE(early);
    EXPECT_FALSE(m.Enqueue(early));
    EXPECT_FALSE(m.Enqueue(nullptr));
    MssgBuf::Release(early, "test");
    m.GetStats();
    EXPECT_EQ(m.Count(Manager::kNumInactive), 4);

    for (Source* s : {&a, &b, &c, &big})
        EXPECT_TRUE(s->RequestOpportunistic());
    TextSink trace;
    m.Trace().AddMember(1, &trace);
    MssgBuf* first = m.GetOpportunisticMessage();
    ASSERT_TRUE(first);
    MssgBuf::Release(first, "test");
    EXPECT_EQ(c.GetOpStats().GetWord(Requester::kRejectedPackets), 1);    // queue full at 2
    EXPECT_EQ(big.GetOpStats().GetWord(Requester::kRejectedPackets), 1);  // over the room
    EXPECT_EQ(m.Count(Manager::kRejected), 2);
    EXPECT_NE(trace.text.find("mgr reject 100 bytes [Mssg 0x"), std::string::npos);
    EXPECT_NE(trace.text.find("] because queue is full\n"), std::string::npos);
    EXPECT_NE(trace.text.find("big create 600 bytes"), std::string::npos);
    m.Trace().RemoveMember(&trace);
    EXPECT_EQ(m.GetFreeDepth(), 1);
    MssgBuf* second = m.GetOpportunisticMessage();
    MssgBuf::Release(second, "test");
    EXPECT_EQ(m.GetOpportunisticMessage(), nullptr);
}

// A pull finding its queue empty and nobody listed asks nobody, yet the queue it would have
// filled is the one whose free depth is reported afterwards.
TEST(Opportunistic, AnEmptyFillingStillNamesTheQueueItWouldFill)
{
    Manager m("mgr");
    Options options;
    ASSERT_TRUE(options.Parse("[OP]\nmax_depth_packets=3\n", false));
    m.Reload(options.FindGroup("OP", false));
    Source a("a", &m), b("b", &m);
    m.AddRequester(&a);
    m.AddRequester(&b);
    ASSERT_TRUE(a.RequestOpportunistic());
    ASSERT_TRUE(b.RequestOpportunistic());
    MssgBuf* first = m.GetOpportunisticMessage();  // fills two, returns one
    ASSERT_TRUE(first);
    MssgBuf::Release(first, "test");
    EXPECT_EQ(m.GetFreeDepth(), 2);  // the opportunistic queue holds one of three
    EXPECT_EQ(m.GetActiveMessage(), nullptr);
    EXPECT_EQ(m.GetFreeDepth(), 3);  // the empty active queue
    EXPECT_EQ(a.rooms.size() + b.rooms.size(), 2u);  // nobody asked by the empty pull
    MssgBuf* second = m.GetOpportunisticMessage();  // queued already: no filling
    ASSERT_TRUE(second);
    MssgBuf::Release(second, "test");
    EXPECT_EQ(m.GetFreeDepth(), 3);
    EXPECT_EQ(m.Count(Manager::kTxOpportunistic), 2);
    EXPECT_EQ(m.Count(Manager::kTxActive), 0);
}

TEST(Opportunistic, LargeMessagesAreOfferedUnlimitedRoomAndSegmentedIntoTheQueue)
{
    Segmenting m;
    Options options;
    ASSERT_TRUE(options.Parse("[OP]\nlarge_message_supported=1\nmax_depth_packets=4\n", false));
    m.Reload(options.FindGroup("OP", false));
    m.SetRoom(100);
    Source s("s", &m, 350), t("t", &m, 350);
    m.AddRequester(&s);
    m.AddRequester(&t);
    s.RequestActive();
    t.RequestActive();
    MssgBuf* buf = m.GetActiveMessage();
    ASSERT_TRUE(buf);
    EXPECT_EQ(s.rooms, (std::vector<int32_t>{-1}));
    EXPECT_EQ(s.GetOpStats().GetWord(Requester::kAccepted), 1);
    EXPECT_EQ(t.GetOpStats().GetWord(Requester::kRejectedPackets), 1);  // 4 parts, 0 free
    EXPECT_EQ(m.ActiveQueue().Count(), 3u);
    MssgBuf::Release(buf, "test");
    ReleaseAll(m);
}

TEST(Opportunistic, RequestersLeaveTheListsWhenDestroyedAndTheConsoleListsThem)
{
    Manager m("mgr");
    Source keep("keep", &m);
    m.AddRequester(&keep);
    {
        Source gone("gone", &m);
        m.AddRequester(&gone);
        gone.RequestActive();
    }
    EXPECT_EQ(m.GetActiveMessage(), nullptr);
    TextSink out;
    auto run = [&](std::vector<const char*> words) {
        m.Command(&out, int(words.size()), words.data());
        return out.Take();
    };
    EXPECT_EQ(run({"requester", "list"}),
              "Inactive Requester(s)\n      keep\t   0[Accepted]\t   0[Rejected]\n");
    EXPECT_EQ(run({"requester", "none"}), "No requester none\n");
    EXPECT_EQ(run({"requester", "keep"}), "Usage:\tparams|stats|op_stats");
    EXPECT_EQ(run({"requester", "keep", "params"}), "");  // a table, empty for this source
    EXPECT_EQ(run({"stats", "show", "num_inactive_requesters"}), "num_inactive_requesters = 1\n");
    EXPECT_EQ(run({}), "Usage:\tparams|stats|trace|requester");
    EXPECT_EQ(run({"requester"}), "Usage:\trequester list|name {subcmd}");
}

TEST(Opportunistic, ProxyWritesTheLinkHeaderOrCountsWhyNot)
{
    Manager m("mgr");
    struct Proxy : NmsProxy {
        Proxy(Manager* m) : NmsProxy("nms", m) {}
        MssgBuf* CreateMessage(int32_t) override { return nullptr; }
        int GetDemand(int32_t) override { return 0; }
    } proxy(&m);
    EXPECT_EQ(0, m.GetStats().GetInteger("latest_active_demand"));  // none asked yet
    MssgBuf* buf = MssgBuf::Allocate("test", 6);
    buf->AddTrailer(2)[0] = 0xAA;
    EXPECT_FALSE(proxy.Send(buf));
    EXPECT_EQ(proxy.Count(NmsProxy::kFailInvalidHdlc), 1);
    EXPECT_EQ(buf->m_length, 2u);
    proxy.SetHDLCAddress(0x0123);
    ASSERT_TRUE(proxy.Send(buf));
    EXPECT_EQ(proxy.Count(NmsProxy::kSucceed), 1);
    ASSERT_EQ(buf->m_length, 8u);
    const uint8_t expected[] = {0x81, 0x23, 0x7F, 0xE8, 0x00, 0x00, 0xAA};
    EXPECT_EQ(memcmp(buf->Data(), expected, sizeof expected), 0);
    EXPECT_FALSE(proxy.Send(buf));  // no headroom left
    EXPECT_EQ(proxy.Count(NmsProxy::kFailInsertHeader), 1);
    MssgBuf::Release(buf, "test");
    EXPECT_STREQ(proxy.GetUsage(), "params|stats|op_stats|proxy_stats");
    TextSink out;
    proxy.SetTransecUp(true);
    const char* words[] = {"proxy_stats"};
    proxy.Command(&out, 1, words);
    EXPECT_NE(out.text.find("291"), std::string::npos);  // hdlc 0x0123
    EXPECT_NE(out.text.find("Transec Up\n"), std::string::npos);
}

}  // namespace
}  // namespace OpportunisticSending
}  // namespace Corvane
