#include "mgmt/packages/McastSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mgmt/packages/FlashHold.h"
#include "mgmt/packages/test/SessionMessages.h"
#include "runtime/ByteOrder.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"

namespace Corvane {
namespace {

using namespace MCAST;

constexpr uint32_t kSender = 0x0A000001;
constexpr uint16_t kPort = 9000;
constexpr uint32_t kCredential = kTestCredential;

struct Sent {
    Bytes bytes;
    uint32_t address;
    uint16_t port;
};

class FakeManager : public Manager {
public:
    void Send(StreamSegment* m, uint32_t address, uint16_t port) override
    {
        sent.push_back({Bytes(m->Data(), m->Data() + m->Length()), address, port});
    }
    uint32_t Credential() override { return kCredential; }
    void PushPackage(const std::string& name, SegmentList& data) override
    {
        std::string bytes;
        for (StreamSegment* s = data.First(); s; s = data.Next(s))
            bytes.append(reinterpret_cast<const char*>(s->Data()), s->Length());
        pushed.push_back(name + "=" + bytes);
    }
    void RequestReset() override { ++resets; }
    void Print(const char* text) override { log += text; }

    bool ReadTmpBlocks(uint64_t* blocks) override
    {
        *blocks = tmpBlocks;
        return true;
    }
    void Remount(long megabytes) override { remounts.push_back(megabytes); }

    std::vector<Sent> sent;
    std::vector<std::string> pushed;
    int resets = 0;
    std::string log;
    uint64_t tmpBlocks = 100000;
    std::vector<long> remounts;
};

const Bytes kResendAtZero = {0x23, 0x20, 0xDC, 0xDE, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
const Bytes kCompletion = {0x22, 0x10, 0xDD, 0xEE, 0x00, 0x01, 0x00, 0x00};

class McastSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int64_t now = 1000000;
        now += 100000;  // far from any earlier test's resend request
        clock.SetMilliseconds(now);
        previous = SetClock(&clock);
        while (FlashHold::End()) {
        }
        FlashHold::ReleaseHold();
        rx.Bind(&manager, ownAddress, ownId);
    }
    void TearDown() override { SetClock(previous); }

    void Deliver(const Bytes& m, uint32_t address = kSender, uint16_t port = kPort)
    {
        StreamSegment s;
        ASSERT_TRUE(s.Init(static_cast<uint32_t>(m.size()) + 1));
        if (!m.empty())
            memcpy(s.Data(), m.data(), m.size());
        s.SetLength(static_cast<uint32_t>(m.size()));
        rx.Receive(&s, address, port);
    }
    void StartAbc() { Deliver(Announce(kAnnounceAddresses, 1, 0x3B9D, 3, {0, 0}, "pkg")); }

    ManualClock clock;
    Clock* previous = nullptr;
    FakeManager manager;
    uint32_t ownAddress = 0x0A010203;  // 10.1.2.3
    uint32_t ownId = 0x00C0FFEE;
    RxService rx;
};

TEST_F(McastSessionTest, ACompleteSessionIsConfirmedAndHandedOver)
{
    StartAbc();
    EXPECT_TRUE(rx.SessionRunning());
    EXPECT_TRUE(FlashHold::HoldRequested());
    Deliver(DataMsg(1, 0, "ab"));
    Deliver(DataMsg(1, 2, "c"));
    Deliver(EndMsg(1, kEndAndReset));
    ASSERT_EQ(manager.sent.size(), 1u);
    EXPECT_EQ(manager.sent[0].bytes, kCompletion);
    EXPECT_EQ(manager.sent[0].address, kSender);
    EXPECT_EQ(manager.sent[0].port, kPort);
    EXPECT_EQ(manager.pushed, (std::vector<std::string>{"pkg=abc"}));
    EXPECT_EQ(manager.resets, 1);
    EXPECT_FALSE(rx.SessionRunning());
    EXPECT_EQ(manager.log,
              "\r\nPKG: [3B9D] pkg (3) - Session Started\r\n[..]\r\n"
              "PKG: [3B9D] pkg (3) - Session Completed\r\n");
}

// An end holds the session id and nothing after it: behind a one-word header 6 bytes end
// the session, 5 do not.
TEST_F(McastSessionTest, TheShortestEndEndsTheSession)
{
    StartAbc();
    Deliver(DataMsg(1, 0, "abc"));
    Deliver(Sealed({0x21, kEnd, 0, 0, 0x00}, 1));
    EXPECT_TRUE(rx.SessionRunning());
    Deliver(Sealed({0x21, kEnd, 0, 0, 0x00, 0x01}, 1));
    EXPECT_FALSE(rx.SessionRunning());
    EXPECT_EQ(manager.pushed, (std::vector<std::string>{"pkg=abc"}));
}

TEST_F(McastSessionTest, ABadChecksumDropsThePackageAndReleasesTheHold)
{
    Deliver(Announce(kAnnounceAddresses, 1, 0x3B9E, 3, {0, 0}, "pkg"));
    Deliver(DataMsg(1, 0, "abc"));
    Deliver(EndMsg(1));
    EXPECT_TRUE(manager.pushed.empty());
    EXPECT_FALSE(FlashHold::HoldRequested());
    EXPECT_NE(manager.log.find("PKG: [3B9E] pkg (3) - Failed! (checksum)\r\n"), std::string::npos);
    EXPECT_EQ(manager.resets, 0);
}

// The earliest timer of the event loop, which must be the one named, taken out and fired as
// the loop would fire it.
void FireFirstTimer(const char* name)
{
    BaseTimer* timer = MainEventLoop()->FirstTimer();
    ASSERT_NE(timer, nullptr);
    ASSERT_STREQ(timer->m_name, name);
    MainEventLoop()->RemoveTimer(timer);
    timer->OnExpiry(timer->m_expiry);
}

TEST_F(McastSessionTest, ASilentSenderEndsItsSessionAndTheHold)
{
    StartAbc();
    Deliver(DataMsg(1, 0, "ab"));
    FireFirstTimer("MCAST session");
    EXPECT_FALSE(rx.SessionRunning());
    EXPECT_FALSE(FlashHold::HoldRequested());
    EXPECT_TRUE(manager.pushed.empty());
    EXPECT_NE(manager.log.find("PKG: [3B9D] pkg (3) - Failed! (timeout)\r\n"), std::string::npos);
    EXPECT_EQ(MainEventLoop()->FirstTimer(), nullptr);
    // A session that ended in time leaves no timer behind.
    StartAbc();
    Deliver(DataMsg(1, 0, "abc"));
    Deliver(EndMsg(1));
    EXPECT_EQ(MainEventLoop()->FirstTimer(), nullptr);
}

TEST_F(McastSessionTest, AReceiverGoneMidSessionReleasesTheHoldOnTheNextPass)
{
    for (bool other_running : {false, true}) {
        SCOPED_TRACE(other_running ? "another session runs" : "no other session");
        {
            RxService gone(&manager, ownAddress, ownId);
            StreamSegment s;
            const Bytes announce = Announce(kAnnounceAddresses, 2, 0x3B9D, 3, {0, 0}, "pkg");
            ASSERT_TRUE(s.Init(static_cast<uint32_t>(announce.size())));
            memcpy(s.Data(), announce.data(), announce.size());
            s.SetLength(static_cast<uint32_t>(announce.size()));
            gone.Receive(&s, kSender, kPort);
            ASSERT_TRUE(gone.SessionRunning());
            if (other_running)
                StartAbc();
        }
        EXPECT_TRUE(FlashHold::HoldRequested());  // not from inside the destruction
        FireFirstTimer("MCAST orphaned hold");
        EXPECT_EQ(FlashHold::HoldRequested(), other_running);
        if (other_running) {
            Deliver(DataMsg(1, 0, "abc"));
            Deliver(EndMsg(1));
            EXPECT_FALSE(rx.SessionRunning());
        }
    }
}

TEST_F(McastSessionTest, TargetsNameTheUnitByAddressOrIdentifier)
{
    const struct {
        uint8_t type;
        std::vector<uint32_t> targets;
        uint32_t ownId;
        uint32_t credential;
        const char* log;  // null: the session starts
    } cases[] = {
        {kAnnounceAddresses, {}, 1, kCredential, "\r\n[3B9D] pkg (3) - Ignored (target-list).\r\n"},
        {kAnnounceAddresses, {0x0A000000, 0xFF000000}, 1, kCredential, nullptr},
        {kAnnounceAddresses, {0x0B000000, 0xFF000000, 0x0A010203, 0xFFFFFFFF}, 1, kCredential, nullptr},
        {kAnnounceAddresses, {0x0B000000, 0xFF000000}, 1, kCredential,
         "\r\n[3B9D] pkg (3) - Ignored (target-list).\r\n"},
        {kAnnounceAddresses, {0, 0}, 1, kCredential + 1, "\r\n[3B9D] pkg (3) - Ignored (credentials).\r\n"},
        {kAnnounceDevices, {7, 0x00C0FFEE}, 0x00C0FFEE, kCredential, nullptr},
        {kAnnounceDevices, {7, 8}, 0x00C0FFEE, kCredential, "\r\n[3B9D] pkg (3) - Ignored (target-list).\r\n"},
        {kAnnounceDevices, {0}, 0, kCredential, ""},
        {kAnnounceDevices, {0xFFFFFFFF}, 0xFFFFFFFF, kCredential, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " case " << (&c - cases));
        FakeManager m;
        uint32_t id = c.ownId;
        RxService service(&m, ownAddress, id);
        Bytes bytes = Announce(c.type, 1, 0x3B9D, 3, c.targets, "pkg", c.credential);
        StreamSegment s;
        s.Init(static_cast<uint32_t>(bytes.size()));
        memcpy(s.Data(), bytes.data(), bytes.size());
        s.SetLength(static_cast<uint32_t>(bytes.size()));
        service.Receive(&s, kSender, kPort);
        EXPECT_EQ(service.SessionRunning(), c.log == nullptr);
        if (c.log) {
            EXPECT_EQ(m.log, c.log);
        }
    }
}

TEST_F(McastSessionTest, ARefusedAnnounceLeavesTheRunningSession)
{
    StartAbc();
    Deliver(DataMsg(1, 0, "ab"));
    Deliver(Announce(kAnnounceAddresses, 2, 0x1111, 9, {0, 0}, "other", kCredential + 1));
    Deliver(DataMsg(1, 2, "c"));
    Deliver(EndMsg(1));
    EXPECT_EQ(manager.pushed, (std::vector<std::string>{"pkg=abc"}));

    // A good announce replaces a running session without notice.
    StartAbc();
    Deliver(DataMsg(1, 0, "ab"));
    Deliver(Announce(kAnnounceAddresses, 2, 0x3B9D, 3, {0, 0}, "new"));
    EXPECT_EQ(rx.BytesReceived(), 0u);
    Deliver(DataMsg(2, 0, "abc"));
    Deliver(EndMsg(2));
    EXPECT_EQ(manager.pushed.back(), "new=abc");
}

TEST_F(McastSessionTest, ResendRequestsAreSpacedUnlessDataArrivedOrTheSenderEnded)
{
    StartAbc();
    Deliver(DataMsg(1, 1, "bc"));  // byte 0 is missing
    ASSERT_EQ(manager.sent.size(), 1u);
    EXPECT_EQ(manager.sent[0].bytes, kResendAtZero);
    clock.Advance(999);
    Deliver(DataMsg(1, 1, "bc"));
    EXPECT_EQ(manager.sent.size(), 1u);  // within a second of the last one
    clock.Advance(1);
    Deliver(DataMsg(1, 1, "bc"));
    EXPECT_EQ(manager.sent.size(), 2u);

    Deliver(DataMsg(1, 0, "ab"));  // progress clears the spacing
    Deliver(DataMsg(1, 3, "x"));
    ASSERT_EQ(manager.sent.size(), 3u);
    EXPECT_EQ(LoadBe32(&manager.sent[2].bytes[8]), 2u);  // asks from the bytes held

    // An early end asks twice at once; the session goes on.
    Deliver(EndMsg(1));
    EXPECT_EQ(manager.sent.size(), 5u);
    EXPECT_TRUE(rx.SessionRunning());
    EXPECT_EQ(std::count(manager.log.begin(), manager.log.end(), '!'), 5);

    // The last reply was a resend request and no data came since: no completion status.
    Deliver(DataMsg(1, 2, "c"));
    Deliver(DataMsg(1, 9, "x"));
    const size_t before = manager.sent.size();
    EXPECT_EQ(manager.sent.back().bytes[0], 0x23);
    Deliver(EndMsg(1));
    EXPECT_EQ(manager.sent.size(), before);
    EXPECT_EQ(manager.pushed, (std::vector<std::string>{"pkg=abc"}));
}

TEST_F(McastSessionTest, ForeignOrMalformedMessagesChangeNothing)
{
    StartAbc();
    Deliver(DataMsg(1, 0, "a"));
    Bytes badVersion = DataMsg(1, 1, "b");
    badVersion[0] = 0x33;
    Bytes badChecksum = DataMsg(1, 1, "b");
    badChecksum[3] ^= 1;
    Bytes noChecksum = DataMsg(1, 1, "b");
    noChecksum[2] = noChecksum[3] = 0;
    Bytes longHeader = DataMsg(1, 1, "b");
    longHeader[0] = 0x2F;
    const Bytes ignored[] = {badVersion, badChecksum, longHeader, DataMsg(2, 1, "b"),
                             DataMsg(1, 0, "a"), DataMsg(1, 1, "bcd"), Sealed({0x21, 99, 0, 0}, 1)};
    for (const Bytes& m : ignored)
        Deliver(m);
    Deliver(DataMsg(1, 1, "b"), kSender + 1);
    Deliver(DataMsg(1, 1, "b"), kSender, kPort + 1);
    EXPECT_EQ(rx.BytesReceived(), 1u);
    EXPECT_TRUE(manager.sent.empty());

    // Every cut of every message kind is ignored (the data header's own length included).
    for (const Bytes& m : {Announce(kAnnounceAddresses, 3, 0, 1, {0, 0}, "x"), DataMsg(1, 1, "b"),
                           EndMsg(1)}) {
        for (size_t n = 0; n < m.size(); ++n)
            Deliver(Bytes(m.begin(), m.begin() + n));
    }
    EXPECT_EQ(rx.BytesReceived(), 1u);
    EXPECT_TRUE(manager.sent.empty());
    Deliver(noChecksum);  // a checksum of 0 means none
    EXPECT_EQ(rx.BytesReceived(), 2u);
}

TEST_F(McastSessionTest, TmpIsRemountedWhenAtMostTheRequiredSize)
{
    EXPECT_EQ(manager.RequiredTmpKb(), 12000u);
    manager.tmpBlocks = 3001;
    StartAbc();
    EXPECT_TRUE(manager.remounts.empty());
    EXPECT_EQ(Manager::RecordedTmpMb(), 12);
    manager.tmpBlocks = 3000;
    StartAbc();
    EXPECT_EQ(manager.remounts, (std::vector<long>{12}));
    EXPECT_NE(manager.log.find("Not enough space, remounting /tmp filesystem to 12MB capacity\n"),
              std::string::npos);

    manager.log.clear();
    {
        RxService gone(&manager, ownAddress, ownId);
    }
    EXPECT_EQ(manager.log, "Remounting /tmp filesystem to original 12M capacity\n");
    EXPECT_EQ(manager.remounts.back(), 12);

    FlashHold::Begin();  // not while an installation runs
    {
        RxService gone(&manager, ownAddress, ownId);
    }
    EXPECT_EQ(manager.remounts.size(), 2u);
    FlashHold::End();

    const struct {
        unsigned model;
        uint32_t kb;
    } models[] = {{99, 12000}, {100, 20000}, {105, 20000}, {106, 12000}, {132, 20000},
                  {133, 12000}, {135, 20000}, {146, 64000}, {0, 12000}};
    for (const auto& m : models)
        EXPECT_EQ(Manager::RequiredTmpKbFor(m.model), m.kb) << m.model;
}

}  // namespace
}  // namespace Corvane
