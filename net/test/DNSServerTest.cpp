// The per-VLAN DNS proxy against scripted LAN clients and upstream servers: forwarding under
// fresh ids, relaying and caching, answers only from the server asked, the retry to the
// secondary, cache lifetimes on the tick, eviction, and the name and record decoder's bounds.
#include "net/DNSServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>

#include "console/test/MemorySession.h"
#include "net/core/test/PoolBooks.h"
#include "net/test/DnsFixtures.h"

namespace Corvane {
namespace {

const char kLan[] = "10.5.0.1";
const char kClient[] = "10.5.0.2";
const char kPrimary[] = "10.5.0.53";
const char kSecondary[] = "10.5.0.54";
constexpr uint16_t kVlan = 5;

// Forward ports handed out in order from 30000; remembers which are held.
class CountingPorts : public DnsPortSource {
public:
    bool TakePort(DNSServer*, uint16_t* port) override
    {
        if (on_take)
            on_take();
        if (exhausted || held.size() >= limit)
            return false;
        *port = next++;
        held.insert(*port);
        return true;
    }
    void GivePort(uint16_t port) override { EXPECT_EQ(1u, held.erase(port)) << port; }

    uint16_t next = 30000;
    bool exhausted = false;
    size_t limit = 1000000;  // ports held at once
    std::set<uint16_t> held;
    std::function<void()> on_take;  // runs at each take (time passing in a pass)
};

class DNSServerTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        rig.vlans.Set(kVlan, kLan, "255.255.255.0");
        server.reset(new DNSServer(kVlan, &rig.manager, &rig.vlans));
        server->SetUpper(&rig.upper);
        server->SetPortSource(&ports);
    }
    void TearDown() override
    {
        server.reset();
        rig.upper.Clear();
        PoolBooksTest::TearDown();
    }
    void Configure(const std::string& extra = "")
    {
        const std::string text = std::string("[DNS_5]\n\tdns_enable = 1\n") +
                                 "\tdns_primary_server_addr = " + kPrimary + "\n" +
                                 "\tdns_secondary_server_addr = " + kSecondary + "\n" + extra;
        ASSERT_TRUE(options.Parse(text.c_str(), true));
        server->Reload(options.GetGroup("DNS_5"));
    }
    bool Push(const std::vector<uint8_t>& packet)
    {
        MssgBuf* buf = ToBuffer(packet);
        const bool taken = server->PushDown(buf);
        if (!taken)
            MssgBuf::Release(buf, "test");
        return taken;
    }
    // One query (of the default kind) for each name.
    void Ask(std::initializer_list<const char*> names, const char* client = kClient)
    {
        for (const char* name : names) {
            DnsMessage query;
            query.name = name;
            ASSERT_TRUE(Query(query, client));
        }
    }
    bool Query(const DnsMessage& query, const char* client = kClient, uint16_t port = 40000)
    {
        return Push(UdpPacket(kVlan, client, port, kLan, 53, query.Build()));
    }
    // To the port of the latest forward unless told.
    bool Answer(const DnsMessage& response, const char* from = kPrimary, uint16_t port = 53,
                uint16_t to = 0)
    {
        return Push(UdpPacket(kVlan, from, port, kLan, to ? to : ports.next - 1, response.Build()));
    }
    std::vector<SentPacket> Sent()
    {
        std::vector<SentPacket> sent;
        for (MssgBuf* buf : rig.upper.up)
            sent.push_back(SentPacket{CaptureLayer::Bytes(buf)});
        rig.upper.Clear();
        return sent;
    }
    static DnsMessage ResponseTo(uint16_t id, uint32_t ttl = 600, uint8_t rcode = 0)
    {
        DnsMessage m;
        m.id = id;
        m.response = true;
        m.rcode = rcode;
        if (rcode == 0)
            m.answers.push_back({ttl, A("93.184.216.34").Value()});
        return m;
    }

    LanRig rig;
    Options options;
    CountingPorts ports;
    std::unique_ptr<DNSServer> server;
};

TEST_F(DNSServerTest, ForwardsRelaysCachesAndAnswersFromTheCache)
{
    Configure();
    EXPECT_TRUE(server->TimerActive());
    DnsMessage query;
    query.id = 0x1111;
    ASSERT_TRUE(Query(query));
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kPrimary, sent[0].Destination());
    EXPECT_EQ(53, sent[0].DestinationPort());
    EXPECT_EQ(kLan, sent[0].Source());
    // From the forward's own port, held until the answer.
    EXPECT_EQ(30000, sent[0].SourcePort());
    EXPECT_EQ(std::set<uint16_t>{30000}, ports.held);
    EXPECT_EQ(kVlan, sent[0].Vlan());
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(&sent[0].bytes[4]));
    EXPECT_TRUE(VerifyUdpChecksum(&sent[0].bytes[4]));
    const uint16_t forward_id = sent[0].Id();
    ASSERT_EQ(1, server->ForwardCount());

    ASSERT_TRUE(Answer(ResponseTo(forward_id)));
    EXPECT_TRUE(ports.held.empty());
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kClient, sent[0].Destination());
    EXPECT_EQ(40000, sent[0].DestinationPort());
    EXPECT_EQ(53, sent[0].SourcePort());
    EXPECT_EQ(0x1111, sent[0].Id());
    EXPECT_EQ(0, server->ForwardCount());
    EXPECT_EQ(1, server->CacheCount());

    query.id = 0x2222;
    ASSERT_TRUE(Query(query, kClient, 40001));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kClient, sent[0].Destination());
    EXPECT_EQ(40001, sent[0].DestinationPort());
    EXPECT_EQ(0x2222, sent[0].Id());
    std::vector<uint8_t> expected = ResponseTo(0x2222).Build();
    EXPECT_EQ(expected, sent[0].Message());
    EXPECT_EQ(1, server->StatValue(DNSServer::kCacheHit));
    EXPECT_EQ(2, server->StatValue(DNSServer::kQuery));
    EXPECT_EQ(1, server->StatValue(DNSServer::kResponse));
    // The cache's and the forward queue's counters are kept at 0 whatever they hold.
    EXPECT_EQ(0, server->StatValue(DNSServer::kCacheCount));
    EXPECT_EQ(0, server->StatValue(DNSServer::kForwardQueueCount));
}

// Every answer from the cache counts once; a question the cache lacks (another name, another
// type) is forwarded and counts no hit.
TEST_F(DNSServerTest, CacheHitsCountEveryAnswerFromTheCache)
{
    Configure();
    ASSERT_TRUE(Query(DnsMessage()));
    ASSERT_TRUE(Answer(ResponseTo(Sent()[0].Id())));
    Sent();
    for (uint16_t id : {0x0101, 0x0202, 0x0303}) {
        DnsMessage again;
        again.id = id;
        ASSERT_TRUE(Query(again));
        std::vector<SentPacket> sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(kClient, sent[0].Destination());
        EXPECT_EQ(id, sent[0].Id());
    }
    EXPECT_EQ(3, server->StatValue(DNSServer::kCacheHit));
    DnsMessage other;
    other.name = "mail.example.com";
    ASSERT_TRUE(Query(other));
    DnsMessage aaaa;
    aaaa.type = 28;
    ASSERT_TRUE(Query(aaaa));
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(kPrimary, sent[0].Destination());
    EXPECT_EQ(kPrimary, sent[1].Destination());
    EXPECT_EQ(3, server->StatValue(DNSServer::kCacheHit));
    EXPECT_EQ(6, server->StatValue(DNSServer::kQuery));
}

// Forged answers with a false address: from the server's own address but to the wrong port,
// under the wrong id or for another question, and from anyone else. None is relayed or
// cached; the true answer is, and later forgeries leave it in the cache.
TEST_F(DNSServerTest, TakesAnswersOnlyFromTheServerAskedToItsPortUnderItsIdAndQuestion)
{
    Configure();
    ASSERT_TRUE(Query(DnsMessage()));
    // A second forward holds another port of the server's.
    DnsMessage other_query;
    other_query.name = "other.example.com";
    ASSERT_TRUE(Query(other_query));
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    const uint16_t id = sent[0].Id();
    const uint16_t port = sent[0].SourcePort();
    const uint16_t other_port = sent[1].SourcePort();
    ASSERT_NE(port, other_port);
    auto forged = [](uint16_t forged_id, const char* name = "www.example.com") {
        DnsMessage m = ResponseTo(forged_id);
        m.name = name;
        m.answers = {{600, A("6.6.6.6").Value()}};
        return m;
    };
    struct Case {
        const char* what;
        DnsMessage response;
        const char* from;
        uint16_t from_port;
        uint16_t to;
    } cases[] = {
        {"to port 53", forged(id), kPrimary, 53, 53},
        {"to the other forward's port", forged(id), kPrimary, 53, other_port},
        {"to a port no forward holds", forged(id), kPrimary, 53, static_cast<uint16_t>(port + 7)},
        {"another id", forged(static_cast<uint16_t>(id + 1)), kPrimary, 53, port},
        {"another question", forged(id, "evil.example.com"), kPrimary, 53, port},
        {"another host", forged(id), "10.5.0.99", 53, port},
        {"the secondary, not asked yet", forged(id), kSecondary, 53, port},
        {"the primary from another port", forged(id), kPrimary, 5353, port},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Answer(c.response, c.from, c.from_port, c.to)) << c.what;
        EXPECT_TRUE(Sent().empty()) << c.what;
        EXPECT_EQ(0, server->CacheCount()) << c.what;
        EXPECT_EQ(2, server->ForwardCount()) << c.what;
    }
    EXPECT_TRUE(Answer(ResponseTo(id), kPrimary, 53, port));
    EXPECT_EQ(1u, Sent().size());
    EXPECT_EQ(std::set<uint16_t>{other_port}, ports.held);
    // The forward is done: the same forgery, even to its old port, changes nothing.
    for (const Case& c : cases)
        EXPECT_TRUE(Answer(c.response, c.from, c.from_port, c.to)) << c.what;
    EXPECT_TRUE(Sent().empty());
    DnsMessage again;
    again.id = 0x4444;
    ASSERT_TRUE(Query(again));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(ResponseTo(0x4444).Build(), sent[0].Message());
}

TEST_F(DNSServerTest, EveryEndOfAForwardGivesItsPortBack)
{
    Configure("\tdns_forward_queue_size = 2\n");
    // Dropped from a full queue: the oldest's port goes back.
    for (const char* name : {"a.example", "b.example", "c.example"}) {
        DnsMessage query;
        query.name = name;
        ASSERT_TRUE(Query(query));
        rig.tick.Advance(1);
    }
    Sent();
    EXPECT_EQ((std::set<uint16_t>{30001, 30002}), ports.held);
    EXPECT_EQ(1, server->StatValue(DNSServer::kForwardDropped));
    // Timed out at the primary: the port stays for the secondary, then goes.
    rig.tick.Advance(2000);
    server->RetryForwards();
    ASSERT_EQ(2u, Sent().size());
    EXPECT_EQ(2u, ports.held.size());
    rig.tick.Advance(2000);
    server->RetryForwards();
    EXPECT_TRUE(ports.held.empty());
    EXPECT_EQ(2, server->StatValue(DNSServer::kForwardTimedOut));
    // The server deleted with a forward pending (every reload does it).
    ASSERT_TRUE(Query(DnsMessage()));
    EXPECT_EQ(1u, Sent().size());
    EXPECT_EQ(1u, ports.held.size());
    server.reset();
    EXPECT_TRUE(ports.held.empty());
    // No port to be had: nothing goes upstream, the query waits for one.
    server.reset(new DNSServer(kVlan, &rig.manager, &rig.vlans));
    server->SetUpper(&rig.upper);
    server->SetPortSource(&ports);
    Configure();
    ports.exhausted = true;
    ASSERT_TRUE(Query(DnsMessage()));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(1, server->ForwardCount());
    EXPECT_EQ(0, server->StatValue(DNSServer::kForwardDropped));
}

// A query past the port limit waits in the queue and goes out, under its own id, as soon as
// a forward ends; its time-out runs from then.
TEST_F(DNSServerTest, AQueryPastThePortLimitGoesOutWhenAPortFrees)
{
    Configure();
    ports.limit = 2;
    Ask({"a.example", "b.example", "c.example"});
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(3, server->ForwardCount());
    rig.tick.Advance(1500);
    server->RetryForwards();
    EXPECT_TRUE(Sent().empty());

    DnsMessage answer = ResponseTo(sent[0].Id());
    answer.name = "a.example";
    ASSERT_TRUE(Answer(answer, kPrimary, 53, sent[0].SourcePort()));
    std::vector<SentPacket> out = Sent();
    ASSERT_EQ(2u, out.size()) << "the answer, then the waiting forward";
    EXPECT_EQ(kClient, out[0].Destination());
    EXPECT_EQ(kPrimary, out[1].Destination());
    const uint16_t third = out[1].SourcePort();
    EXPECT_EQ(2u, ports.held.size());

    // The first b.example forward times out 2 s after its send, c.example's 2 s after its own.
    rig.tick.Advance(500);
    server->RetryForwards();
    ASSERT_EQ(1u, Sent().size());  // b.example to the secondary
    DnsMessage c = ResponseTo(out[1].Id());
    c.name = "c.example";
    ASSERT_TRUE(Answer(c, kPrimary, 53, third));
    out = Sent();
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(0x1234, out[0].Id());
    EXPECT_EQ(0, server->StatValue(DNSServer::kForwardDropped));
}

// A query that found no port while none of this server's forwards was pending (the ports
// shared with other servers all taken, or a draw that failed) goes out on the next tick once
// one is free, not only when one of its own forwards ends.
TEST_F(DNSServerTest, AQueryWaitingWithNoForwardOfItsOwnGoesOutOnTheNextTick)
{
    Configure();
    ports.exhausted = true;
    Ask({"a.example"});
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(1, server->ForwardCount());
    rig.tick.Advance(1000);
    server->RetryForwards();
    EXPECT_TRUE(Sent().empty()) << "still no port";

    ports.exhausted = false;
    rig.tick.Advance(1000);
    server->RetryForwards();
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kPrimary, sent[0].Destination());
    // Its time-out runs from this send: the secondary is asked 2 s later, not at once.
    rig.tick.Advance(1999);
    server->RetryForwards();
    EXPECT_TRUE(Sent().empty());
    DnsMessage answer = ResponseTo(sent[0].Id());
    answer.name = "a.example";
    ASSERT_TRUE(Answer(answer, kPrimary, 53, sent[0].SourcePort()));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kClient, sent[0].Destination());
    EXPECT_EQ(0x1234, sent[0].Id());
    EXPECT_TRUE(ports.held.empty());
}

// A query that takes a port freed by a time-out in the retry pass is sent later than the
// pass began (the pass takes time): it is not due at once, and stays with the primary,
// whose answer it takes.
TEST_F(DNSServerTest, AForwardSentDuringTheRetryPassIsNotDueAtOnce)
{
    Configure();
    ports.limit = 1;
    Ask({"a.example", "b.example"});
    ASSERT_EQ(1u, Sent().size());
    rig.tick.Advance(2000);
    server->RetryForwards();
    ASSERT_EQ(1u, Sent().size());  // a.example to the secondary
    ports.on_take = [this] { rig.tick.Advance(5); };
    rig.tick.Advance(2000);
    server->RetryForwards();  // a.example dropped, b.example sent on its port
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(1u, sent.size()) << "b.example to the primary only";
    EXPECT_EQ(kPrimary, sent[0].Destination());
    DnsMessage answer = ResponseTo(sent[0].Id());
    answer.name = "b.example";
    ASSERT_TRUE(Answer(answer, kPrimary, 53, sent[0].SourcePort()));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kClient, sent[0].Destination());
    EXPECT_EQ(1, server->StatValue(DNSServer::kForwardTimedOut));
}

// A freed port goes to the waiting query of the client holding the fewest ports, even when
// another client's waiting query is older.
TEST_F(DNSServerTest, AFreedPortGoesToTheClientHoldingFewest)
{
    Configure();
    ports.limit = 2;
    Ask({"a.example", "b.example", "c.example"}, "10.5.0.66");
    DnsMessage mine;
    mine.name = "mine.example";
    ASSERT_TRUE(Query(mine, "10.5.0.3"));
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    DnsMessage answer = ResponseTo(sent[0].Id());
    answer.name = "a.example";
    ASSERT_TRUE(Answer(answer, kPrimary, 53, sent[0].SourcePort()));
    sent = Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(kPrimary, sent[1].Destination());
    const std::vector<uint8_t> forwarded = sent[1].Message();
    EXPECT_NE(std::string::npos, std::string(forwarded.begin(), forwarded.end())
                                     .find("\x04"
                                           "mine"
                                           "\x07"
                                           "example"));
}

// One client asking names nobody answers holds a few ports at most: another client's query
// goes out at once. A full queue drops that client's oldest entries, counted, not the others'.
TEST_F(DNSServerTest, OneClientCannotTakeEveryPortNorTheQueue)
{
    Configure("\tdns_forward_queue_size = 100\n");
    ports.limit = DNSServer::kMaxPortsPerClient + 8;
    for (int i = 0; i < 150; ++i) {
        DnsMessage query;
        query.name = "flood-" + std::to_string(i) + ".example";
        ASSERT_TRUE(Query(query, "10.5.0.66"));
    }
    // The full queue sheds the client's waiting entries, not its forwards: no query past
    // its socket's share went upstream.
    EXPECT_EQ(static_cast<size_t>(DNSServer::kMaxPortsPerSocket), Sent().size());
    EXPECT_EQ(static_cast<size_t>(DNSServer::kMaxPortsPerSocket), ports.held.size());
    EXPECT_EQ(100, server->ForwardCount());
    EXPECT_EQ(50, server->StatValue(DNSServer::kForwardDropped));

    // The newcomer's query goes out at once.
    DnsMessage query;
    query.id = 0x0777;
    ASSERT_TRUE(Query(query, "10.5.0.3"));
    std::vector<SentPacket> sent = Sent();
    ASSERT_FALSE(sent.empty());
    const SentPacket mine = sent.back();
    EXPECT_EQ(static_cast<size_t>(DNSServer::kMaxPortsPerSocket) + 1, ports.held.size());
    ASSERT_TRUE(Answer(ResponseTo(mine.Id()), kPrimary, 53, mine.SourcePort()));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("10.5.0.3", sent[0].Destination());
    EXPECT_EQ(0x0777, sent[0].Id());
    EXPECT_EQ(51, server->StatValue(DNSServer::kForwardDropped));

    // Full again: the next flood query costs the flooder its own oldest entry, not the
    // newcomer's.
    DnsMessage other;
    other.name = "other.example";
    ASSERT_TRUE(Query(other, "10.5.0.3"));
    DnsMessage more;
    more.name = "flood-more.example";
    ASSERT_TRUE(Query(more, "10.5.0.66"));
    EXPECT_EQ(52, server->StatValue(DNSServer::kForwardDropped));
    int of_other = 0;
    for (const DnsForwardNode& f : server->Forwards())
        of_other += strcmp(f.m_Name.Text(), "other.example.") == 0;
    EXPECT_EQ(1, of_other);
}

// One socket floods names nobody answers. The address's other sockets keep the ports the
// flooding socket may not take, and their queries go out at once; when a port of the flood
// frees, the flooding socket's newest query goes, not its oldest; a full queue costs the
// flooding socket, not the other socket of its address; and its backlog is dropped once it
// has waited kMaxWaitForwardTimeouts forward time-outs, so that its next query goes out as
// the first forwards end.
TEST_F(DNSServerTest, AFloodingSocketLeavesItsAddressAShareAndItsBacklogEnds)
{
    Configure("\tdns_forward_queue_size = 300\n");
    const char kHost[] = "10.5.0.66";
    auto ask = [&](const std::string& name, uint16_t port) {
        DnsMessage query;
        query.name = name;
        ASSERT_TRUE(Query(query, kHost, port));
    };
    for (int i = 0; i < 300; ++i)
        ask("flood-" + std::to_string(i) + ".example", 40000);
    EXPECT_EQ(static_cast<size_t>(DNSServer::kMaxPortsPerSocket), Sent().size());
    const int other_share = DNSServer::kMaxPortsPerClient - DNSServer::kMaxPortsPerSocket;
    for (int i = 0; i < other_share; ++i) {
        ask("mine-" + std::to_string(i) + ".example", 40001);
        std::vector<SentPacket> sent = Sent();
        ASSERT_EQ(1u, sent.size()) << "the other socket's query " << i << " goes out at once";
    }
    EXPECT_EQ(300, server->ForwardCount()) << "the flood paid for the full queue";
    for (const DnsForwardNode& f : server->Forwards())
        EXPECT_TRUE(f.m_port != 0 || f.m_ClientAddr.ToString().Text() !=
                                          std::string("INET;10.5.0.66;40001"));
    // A port of the flood frees: the flood's newest waiting query takes it.
    rig.tick.Advance(2000);
    server->RetryForwards();  // to the secondary
    std::vector<SentPacket> retried = Sent();
    ASSERT_FALSE(retried.empty());
    rig.tick.Advance(2000);
    server->RetryForwards();  // the first forwards time out; their ports go to the newest
    std::vector<SentPacket> sent = Sent();
    ASSERT_FALSE(sent.empty());
    const std::vector<uint8_t> first = sent.front().Message();
    EXPECT_NE(std::string::npos, std::string(first.begin(), first.end()).find("flood-299"))
        << "the newest of the flood's waiting queries";
    // The rest of the backlog goes once it has waited four time-outs.
    const long dropped = server->StatValue(DNSServer::kForwardDropped);
    rig.tick.Advance(4 * 2000);
    server->RetryForwards();
    EXPECT_GT(server->StatValue(DNSServer::kForwardDropped), dropped + 200);
    int waiting = 0;
    for (const DnsForwardNode& f : server->Forwards())
        waiting += f.m_port == 0;
    EXPECT_EQ(0, waiting);
    // The flood stopped: its socket's next query takes the next port that frees for it.
    Sent();
    ask("after.example", 40000);
    EXPECT_TRUE(Sent().empty()) << "the socket's ports are still held";
    rig.tick.Advance(2000);
    server->RetryForwards();
    sent = Sent();
    ASSERT_FALSE(sent.empty());
    const std::vector<uint8_t> next = sent.front().Message();
    EXPECT_NE(std::string::npos, std::string(next.begin(), next.end()).find("after"));
}

// A question already pending upstream is not sent again: the second client waits on the
// same forward and gets the answer under its own id.
TEST_F(DNSServerTest, TwoClientsAskingAlikeShareOneForwardAndGetTheirOwnAnswers)
{
    Configure();
    DnsMessage query;
    query.id = 7;
    ASSERT_TRUE(Query(query, kClient, 1000));
    query.id = 9;
    ASSERT_TRUE(Query(query, "10.5.0.3", 2000));
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(1, server->ForwardCount());
    ASSERT_TRUE(Answer(ResponseTo(sent[0].Id()), kPrimary, 53, sent[0].SourcePort()));
    std::vector<SentPacket> answers = Sent();
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(kClient, answers[0].Destination());
    EXPECT_EQ(1000, answers[0].DestinationPort());
    EXPECT_EQ(7, answers[0].Id());
    EXPECT_EQ("10.5.0.3", answers[1].Destination());
    EXPECT_EQ(2000, answers[1].DestinationPort());
    EXPECT_EQ(9, answers[1].Id());
    EXPECT_TRUE(ports.held.empty());
}

TEST_F(DNSServerTest, SilentPrimaryHandsOverToTheSecondaryThenTheQueryIsDropped)
{
    Configure();
    ASSERT_TRUE(Query(DnsMessage()));
    const std::vector<uint8_t> forwarded = Sent()[0].Message();
    rig.tick.Advance(1999);
    server->RetryForwards();
    EXPECT_TRUE(Sent().empty());
    rig.tick.Advance(1);
    server->RetryForwards();
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kSecondary, sent[0].Destination());
    EXPECT_EQ(forwarded, sent[0].Message());
    // Now only the secondary's answer counts.
    EXPECT_TRUE(Answer(ResponseTo(sent[0].Id()), kPrimary));
    EXPECT_TRUE(Sent().empty());
    rig.tick.Advance(2000);
    server->RetryForwards();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(0, server->ForwardCount());
}

TEST_F(DNSServerTest, ForwardTimeOutsIgnoreTheClockBeingSetBack)
{
    Configure();
    ASSERT_TRUE(Query(DnsMessage()));
    Sent();
    ASSERT_EQ(0, SetSystemTime(1000));  // the hub sets the clock back years
    rig.tick.Advance(2000);
    server->RetryForwards();
    std::vector<SentPacket> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kSecondary, sent[0].Destination());
}

TEST_F(DNSServerTest, CacheLifetimesFollowTheAnswerWithinTheBounds)
{
    Configure();
    struct Case {
        const char* name;
        uint32_t ttl;
        uint8_t rcode;
        uint32_t kept;
    } cases[] = {
        {"short.example", 10, 0, 300},     {"long.example", 200000, 0, 86400},
        {"medium.example", 4000, 0, 4000}, {"missing.example", 0, 3, 60000},
        {"failing.example", 0, 2, 300},
    };
    for (const Case& c : cases) {
        DnsMessage query;
        query.name = c.name;
        ASSERT_TRUE(Query(query));
        DnsMessage response = ResponseTo(Sent()[0].Id(), c.ttl, c.rcode);
        response.name = c.name;
        ASSERT_TRUE(Answer(response));
        Sent();
        const DnsCacheNode* node = server->FindCache((std::string(c.name) + ".").c_str(), 1, 1);
        ASSERT_NE(nullptr, node) << c.name;
        EXPECT_EQ(c.kept, node->m_ttl) << c.name;
    }
    // Expiry on the tick: at 300 s the two short ones go, the rest stay.
    rig.tick.Advance(299999);
    server->ExpireCache();
    EXPECT_EQ(5, server->CacheCount());
    rig.tick.Advance(1);
    server->ExpireCache();
    EXPECT_EQ(3, server->CacheCount());
    EXPECT_EQ(nullptr, server->FindCache("short.example.", 1, 1));
    EXPECT_NE(nullptr, server->FindCache("medium.example.", 1, 1));
}

TEST_F(DNSServerTest, FullCacheEvictsTheOldestEntry)
{
    Configure("\tdns_cache_size = 2\n");
    const char* names[] = {"a.example", "b.example", "c.example"};
    for (const char* name : names) {
        DnsMessage query;
        query.name = name;
        ASSERT_TRUE(Query(query));
        DnsMessage response = ResponseTo(Sent()[0].Id());
        response.name = name;
        ASSERT_TRUE(Answer(response));
        Sent();
        rig.tick.Advance(10);
    }
    EXPECT_EQ(2, server->CacheCount());
    EXPECT_EQ(1, server->StatValue(DNSServer::kCacheFull));
    EXPECT_EQ(nullptr, server->FindCache("a.example.", 1, 1));
    EXPECT_NE(nullptr, server->FindCache("b.example.", 1, 1));
    EXPECT_NE(nullptr, server->FindCache("c.example.", 1, 1));
}

TEST_F(DNSServerTest, PacketsThatAreNoQueriesOrAnswers)
{
    Configure();
    // Another port, or TCP: released and reported taken.
    EXPECT_TRUE(Push(UdpPacket(kVlan, kClient, 1, kLan, 54, DnsMessage().Build())));
    EXPECT_TRUE(Push(UdpPacket(kVlan, kClient, 1, kLan, 53, DnsMessage().Build(), 6)));
    // Under a DNS header: refused, left with the caller, counted.
    EXPECT_FALSE(Push(UdpPacket(kVlan, kClient, 1, kLan, 53, std::vector<uint8_t>(11, 0))));
    EXPECT_EQ(1, server->StatValue(DNSServer::kBadFrame));
    DnsMessage no_question;
    no_question.with_question = false;
    EXPECT_TRUE(Query(no_question));
    EXPECT_EQ(1, server->StatValue(DNSServer::kBadQuery));
    no_question.response = true;
    EXPECT_TRUE(Answer(no_question, kPrimary, 53, 53));
    EXPECT_EQ(1, server->StatValue(DNSServer::kBadResponse));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DNSServerTest, DisabledAtReloadHasNoUpstreamAndNoTimer)
{
    ASSERT_TRUE(options.Parse("[DNS_5]\n\tdns_primary_server_addr = 10.5.0.53\n", true));
    server->Reload(options.GetGroup("DNS_5"));
    EXPECT_FALSE(server->IsEnabled());
    EXPECT_FALSE(server->TimerActive());
    EXPECT_EQ(0, server->Upstreams().Count());
}

// The decoder over hand-made messages: a 12-byte header, then what each case places there.
class ExtractRRTest : public DNSServerTest {
protected:
    int Extract(std::vector<uint8_t> body, bool question, DNSServer::Record* out, uint32_t at = 12)
    {
        message.assign(12, 0);
        message.insert(message.end(), body.begin(), body.end());
        return server->ExtractRR(message.data() + at, static_cast<uint32_t>(message.size() - at),
                                 message.data(), static_cast<uint32_t>(message.size()), question,
                                 out);
    }
    std::vector<uint8_t> message;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A question whose name is reached through `pointers` compression pointers: a chain of
// pointers from offset 12, each to the next, the last to the name "a." behind them; the
// question itself is a pointer to the chain's head, then type and class. Returns the
// body and the question's offset.
std::pair<std::vector<uint8_t>, uint32_t> PointerChain(int pointers)
{
    std::vector<uint8_t> body;
    const int chain = pointers - 1;
    const int name_at = 12 + 2 * chain;
    for (int i = 0; i < chain; ++i) {
        const int target = i + 1 < chain ? 12 + 2 * (i + 1) : name_at;
        body.push_back(static_cast<uint8_t>(0xC0 | (target >> 8)));
        body.push_back(static_cast<uint8_t>(target));
    }
    body = Concat(body, Bytes({1, 'a', 0}));
    const uint32_t question_at = static_cast<uint32_t>(12 + body.size());
    const int head = chain > 0 ? 12 : name_at;
    body.push_back(static_cast<uint8_t>(0xC0 | (head >> 8)));
    body.push_back(static_cast<uint8_t>(head));
    return {Concat(body, Bytes({0, 1, 0, 1})), question_at};
}

TEST_F(ExtractRRTest, AtMost64PointersAreFollowed)
{
    for (int pointers : {1, 2, 63, 64}) {
        DNSServer::Record record;
        const auto chain = PointerChain(pointers);
        EXPECT_EQ(6, Extract(chain.first, true, &record, chain.second)) << pointers;
        EXPECT_STREQ("a.", record.name) << pointers;
    }
    DNSServer::Record record;
    const auto chain = PointerChain(65);
    EXPECT_EQ(-1, Extract(chain.first, true, &record, chain.second));
}

TEST_F(ExtractRRTest, QuestionsAndTheirBounds)
{
    const std::vector<uint8_t> type_class = Bytes({0, 1, 0, 1});
    std::string long_label(63, 'x');
    std::vector<uint8_t> too_long;  // five labels of 63: 320 characters
    for (int i = 0; i < 5; ++i) {
        too_long.push_back(63);
        too_long.insert(too_long.end(), long_label.begin(), long_label.end());
    }
    too_long.push_back(0);
    std::vector<uint8_t> longest;  // three of 63 and one of 62: 255 characters with dots
    for (int i = 0; i < 4; ++i) {
        const int n = i < 3 ? 63 : 62;
        longest.push_back(static_cast<uint8_t>(n));
        longest.insert(longest.end(), n, 'y');
    }
    longest.push_back(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        int result;
        const char* name;
    } cases[] = {
        {"plain", Concat(Bytes({3, 'w', 'w', 'w', 2, 'e', 'x', 0}), type_class), 12, "www.ex."},
        {"root", Concat(Bytes({0}), type_class), 5, "."},
        {"type any", Bytes({0, 0, 252, 0, 1}), -1, nullptr},
        {"class chaos", Bytes({0, 0, 1, 0, 3}), -1, nullptr},
        {"no type and class", Bytes({1, 'a', 0, 0, 1}), -1, nullptr},
        {"label past the end", Bytes({5, 'a', 'b'}), -1, nullptr},
        {"no end of name", Bytes({1, 'a'}), -1, nullptr},
        {"reserved label bits 01", Concat(Bytes({0x40, 0}), type_class), -1, nullptr},
        {"reserved label bits 10", Concat(Bytes({0x80, 0}), type_class), -1, nullptr},
        {"pointer into the header", Concat(Bytes({0xC0, 11}), type_class), -1, nullptr},
        {"pointer past the end", Concat(Bytes({0xC0, 200}), type_class), -1, nullptr},
        {"half a pointer", Bytes({0xC0}), -1, nullptr},
        {"name of 255 characters", Concat(longest, type_class), 256 + 4, nullptr},
        {"name over 255 characters", Concat(too_long, type_class), -1, nullptr},
    };
    for (const Case& c : cases) {
        DNSServer::Record record;
        EXPECT_EQ(c.result, Extract(c.body, true, &record)) << c.what;
        if (c.name && c.result >= 0) {
            EXPECT_STREQ(c.name, record.name) << c.what;
        }
    }
}

TEST_F(ExtractRRTest, RecordsMustHoldTheirFieldsAndData)
{
    // Name "a.", type A, class IN, TTL 0x01020304, length 4, 10.0.0.7.
    const std::vector<uint8_t> record =
        Bytes({1, 'a', 0, 0, 1, 0, 1, 1, 2, 3, 4, 0, 4, 10, 0, 0, 7});
    DNSServer::Record out;
    ASSERT_EQ(17, Extract(record, false, &out));
    EXPECT_EQ(0x01020304u, out.ttl);
    EXPECT_EQ(A("10.0.0.7"), out.address);
    // Every truncation of it is refused.
    for (size_t n = 0; n < record.size(); ++n) {
        std::vector<uint8_t> cut(record.begin(), record.begin() + n);
        EXPECT_EQ(-1, Extract(cut, false, &out)) << n;
    }
    // A PTR's text: letters and digits kept, the rest turned to dots, cut at 255.
    std::vector<uint8_t> ptr = Bytes({0, 0, 12, 0, 1, 0, 0, 0, 9, 1, 44});
    std::vector<uint8_t> data = Bytes({3, 'h', 'o', '-', 2, 'x', '1', 0});
    data.resize(300, 'z');
    data[8] = 'q';
    ptr[9] = static_cast<uint8_t>(data.size() >> 8);
    ptr[10] = static_cast<uint8_t>(data.size());
    ASSERT_EQ(11 + 300, Extract(Concat(ptr, data), false, &out));
    EXPECT_STREQ(".ho..x1", out.text);
    EXPECT_EQ(IpAddr(), out.address);  // only an A record's data is an address
    data[7] = 'k';
    ASSERT_EQ(11 + 300, Extract(Concat(ptr, data), false, &out));
    EXPECT_EQ(255u, strlen(out.text));
}

TEST_F(DNSServerTest, CacheListingShowsNamesLifetimesAndAddresses)
{
    Configure();
    ASSERT_TRUE(Query(DnsMessage()));
    ASSERT_TRUE(Answer(ResponseTo(Sent()[0].Id(), 1000)));
    Sent();
    rig.tick.Advance(4000);
    Console::MemorySession session;
    server->PrintCache(&session);
    EXPECT_EQ("DNS Cache List\n\nName:\twww.example.com.\nTTL:\t996\nAnswer: 93.184.216.34 \n",
              session.Take());
    server->FlushCache();
    EXPECT_EQ(0, server->CacheCount());
}

}  // namespace
}  // namespace Corvane
