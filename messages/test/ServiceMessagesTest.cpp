// Service actions and the size-bounded service-level statistics report.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "messages/ServiceActionRequest.h"
#include "messages/ServiceLevelStatsMsg.h"
#include "runtime/Writable.h"
#include "runtime/test/TextSink.h"

using Corvane::NMSRemoteSLStats;
using Corvane::NMSSLStats;
using Corvane::ServiceActionRequest;
using Corvane::ServiceActionResponse;
using Corvane::ServiceLevelStatsMsg;
using Corvane::string;
using Bytes = std::vector<uint8_t>;

namespace {

// Encodes into a buffer of 3000 bytes, as the NRD sender does; empty on failure.
Bytes Encode(Message& m)
{
    uint8_t buffer[3000];
    uint32_t size = sizeof buffer;
    if (!m.Encode(buffer, &size))
        return Bytes();
    return Bytes(buffer, buffer + size);
}

TEST(ServiceMessagesTest, ServiceActionWireForms)
{
    ServiceActionResponse ok(true, string());
    EXPECT_EQ(Encode(ok), (Bytes{0, 0, 0, 0x9f, 0, 0, 0, 1, 0, 0, 0, 0}));

    ServiceActionRequest stop(string("sshd"), string("stop"));
    Bytes wire = Encode(stop);
    EXPECT_EQ(wire, (Bytes{0,   0,   0, 0x9e, 0, 0, 0,   4,   's', 's',
                           'h', 'd', 0, 0,    0, 4, 's', 't', 'o', 'p'}));
    ServiceActionRequest back;
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_STREQ(back.GetService().Text(), "sshd");
    EXPECT_STREQ(back.GetAction().Text(), "stop");

    // A request cut inside the action reports the failure; the service was read.
    ServiceActionRequest cut;
    EXPECT_FALSE(cut.Decode(wire.data(), 18));
    EXPECT_STREQ(cut.GetService().Text(), "sshd");

    ServiceActionResponse failed(false, string("Unsupported service: ftp"));
    wire = Encode(failed);
    ServiceActionResponse failed_back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_FALSE(failed_back.IsSuccess());
    EXPECT_STREQ(failed_back.GetError().Text(), "Unsupported service: ftp");
}

// A record of n entries whose counters tell the entry apart; the test owns everything.
struct Remote {
    Remote(uint32_t did, int n) : record(did)
    {
        for (int i = 0; i < n; ++i) {
            entries.emplace_back(new NMSSLStats(static_cast<uint32_t>(i)));
            entries.back()->SetVrid(did);
            entries.back()->SetTxBytes(1000u + static_cast<uint32_t>(i));
            record.Add(entries.back().get());
        }
    }
    ~Remote() { record.Clear(); }
    NMSRemoteSLStats record;
    std::vector<std::unique_ptr<NMSSLStats>> entries;
};

// The message's records as (DID, first service-level id, entry count) triples.
std::vector<std::vector<uint32_t>> Content(const ServiceLevelStatsMsg& m)
{
    std::vector<std::vector<uint32_t>> out;
    for (const NMSRemoteSLStats* r : m.Remotes()) {
        const auto* first = r->Entries().First();
        out.push_back({r->GetDid(), first ? first->Value()->GetSlId() : 0u,
                       static_cast<uint32_t>(r->Entries().Count())});
    }
    return out;
}

TEST(ServiceMessagesTest, OneRecordOfTwoEntries)
{
    Remote remote(0x01020304, 2);
    remote.entries[1]->SetTxPackets(5);
    remote.entries[1]->SetRejectedPackets(6);
    remote.entries[1]->SetDroppedPackets(7);
    ServiceLevelStatsMsg m;
    m.SetTimestamp(0x11223344);
    m.AddRemote(&remote.record);
    Bytes wire = Encode(m);
    const Bytes expected = {
        0, 0, 0,    0x7d, 0x11, 0x22, 0x33, 0x44, 0, 0, 0,    0,    0, 0, 0, 1,  // header .. count
        1, 2, 3,    4,    2,                                                     // DID, entry count
        0, 0, 0,    0,    1,    2,    3,    4,    0, 0, 0x03, 0xe8, 0, 0, 0, 0,
        0, 0, 0,    0,    0,    0,    0,    0,    0, 0, 0,    1,    1, 2, 3, 4,
        0, 0, 0x03, 0xe9, 0,    0,    0,    5,    0, 0, 0,    6,    0, 0, 0, 7};
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(wire.size(), 69u);
    // The record went whole: the message is empty and the record was emptied.
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_TRUE(remote.record.IsEmpty());

    ServiceLevelStatsMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_EQ(Content(back), (std::vector<std::vector<uint32_t>>{{0x01020304, 0, 2}}));
    const NMSSLStats* second = back.Remotes().First()->Value()->Entries().Last()->Value();
    // The decoder reads each entry's words in the encoder's order.
    EXPECT_EQ(second->GetSlId(), 1u);
    EXPECT_EQ(second->GetVrid(), 0x01020304u);
    EXPECT_EQ(second->GetTxBytes(), 0x3e9u);
    EXPECT_EQ(second->GetTxPackets(), 5u);
    EXPECT_EQ(second->GetRejectedPackets(), 6u);
    EXPECT_EQ(second->GetDroppedPackets(), 7u);
    EXPECT_EQ(back.GetTimestamp(), 0x11223344u);

    // A record without entries: its DID and a zero count byte.
    NMSRemoteSLStats bare(9);
    m.AddRemote(&bare);
    EXPECT_EQ(Encode(m), (Bytes{0, 0, 0, 0x7d, 0x11, 0x22, 0x33, 0x44, 0, 0, 0,
                                0, 0, 0, 0,    1,    0,    0,    0,    9, 0}));
    // Nothing left: an empty message does not encode.
    EXPECT_TRUE(Encode(m).empty());
}

TEST(ServiceMessagesTest, LargeRecordsAreSplitUnderTheSameDid)
{
    struct Case {
        std::vector<int> records;                   // entries per record
        std::vector<std::vector<size_t>> messages;  // entries per record of each message
        std::vector<size_t> sizes;                  // bytes of each message
    } cases[] = {
        {{100}, {{57}, {43}}, {1389, 1053}}, {{57}, {{57}}, {1389}},
        {{58}, {{57}, {1}}, {1389, 45}},     {{10, 80}, {{10, 47}, {33}}, {1394, 813}},
        {{0, 0, 3}, {{0, 0, 3}}, {103}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Remote>> remotes;
        ServiceLevelStatsMsg m;
        for (size_t i = 0; i < c.records.size(); ++i) {
            remotes.emplace_back(new Remote(static_cast<uint32_t>(100 + i), c.records[i]));
            m.AddRemote(&remotes.back()->record);
        }
        m.SetMaxSize(static_cast<uint32_t>(-1));
        std::vector<uint32_t> seen_ids;
        for (size_t k = 0; k < c.messages.size(); ++k) {
            Bytes wire = Encode(m);
            ASSERT_EQ(wire.size(), c.sizes[k]) << c.records.size() << " " << k;
            ServiceLevelStatsMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
            ASSERT_EQ(static_cast<size_t>(back.Remotes().Count()), c.messages[k].size());
            size_t j = 0;
            for (const NMSRemoteSLStats* r : back.Remotes()) {
                EXPECT_EQ(static_cast<size_t>(r->Entries().Count()), c.messages[k][j]);
                for (const NMSSLStats* e : r->Entries()) {
                    EXPECT_EQ(e->GetVrid(), r->GetDid());  // entries stay under their DID
                    seen_ids.push_back(r->GetDid() * 1000 + e->GetSlId());
                }
                ++j;
            }
        }
        EXPECT_TRUE(m.IsEmpty());
        // Every entry was sent once, in order.
        std::vector<uint32_t> all_ids;
        for (size_t i = 0; i < c.records.size(); ++i)
            for (int e = 0; e < c.records[i]; ++e)
                all_ids.push_back(static_cast<uint32_t>((100 + i) * 1000 + e));
        EXPECT_EQ(seen_ids, all_ids);
    }
}

TEST(ServiceMessagesTest, MaximumSize)
{
    ServiceLevelStatsMsg m;
    EXPECT_EQ(m.GetMaxSize(), 1400u);
    struct Case {
        uint32_t limit, result;
    } cases[] = {{100, 100}, {2000, 1400}, {static_cast<uint32_t>(-1), 1400}, {1400, 1400}};
    for (const Case& c : cases) {
        m.SetMaxSize(c.limit);
        EXPECT_EQ(m.GetMaxSize(), c.result) << c.limit;
    }
    EXPECT_FALSE(m.HasContext());
    EXPECT_TRUE(ServiceLevelStatsMsg(7).HasContext());
    EXPECT_EQ(m.HeaderSize(), 12u);

    // At 45 bytes not even one entry fits (16 + 5 + 24 = 45); at 46 one does.
    Remote remote(1, 2);
    m.AddRemote(&remote.record);
    m.SetMaxSize(45);
    EXPECT_TRUE(Encode(m).empty());
    EXPECT_EQ(remote.record.Entries().Count(), 2);  // nothing was taken out
    m.SetMaxSize(46);
    EXPECT_EQ(Encode(m).size(), 45u);
    EXPECT_EQ(remote.record.Entries().Count(), 1);
    m.Clear();
}

TEST(ServiceMessagesTest, DecodingKeepsTheRecordsCompletedBeforeAFailure)
{
    // Two records announced; the second promises three entries and carries one.
    Bytes wire = {0, 0, 0, 0x7d, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 6, 3};
    for (int i = 0; i < 6; ++i)
        wire.insert(wire.end(), {0, 0, 0, static_cast<uint8_t>(i)});
    ServiceLevelStatsMsg m;
    EXPECT_FALSE(m.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(Content(m), (std::vector<std::vector<uint32_t>>{{5, 0, 0}}));

    // A huge record count on a short body fails without making more than the body holds.
    const uint8_t huge[] = {0, 0,    0,    0x7d, 0,    0, 0, 0, 0, 0, 0,
                            0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 1, 0};
    ServiceLevelStatsMsg h;
    EXPECT_FALSE(h.Decode(huge, sizeof huge));
    EXPECT_EQ(h.Remotes().Count(), 1);
}

TEST(ServiceMessagesTest, DecodedRecordsAreDrainedLikeAnyOther)
{
    // A decoded message of 100 entries is re-encoded in two parts; the sanitizer build
    // checks that the decoded records and entries are freed on the way.
    Remote remote(3, 100);
    ServiceLevelStatsMsg sent;
    sent.AddRemote(&remote.record);
    // One message of all 100 entries is larger than the maximum: encode the two parts and
    // join them into one message of two records.
    Bytes first = Encode(sent), second = Encode(sent);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    Bytes joined(first.begin(), first.end());
    joined[15] = 2;  // two records
    joined.insert(joined.end(), second.begin() + 16, second.end());
    ServiceLevelStatsMsg decoded(joined.data(), static_cast<uint32_t>(joined.size()));
    ASSERT_EQ(Content(decoded), (std::vector<std::vector<uint32_t>>{{3, 0, 57}, {3, 57, 43}}));
    uint8_t big[4000];
    uint32_t size = sizeof big;
    // The first record goes whole; the second does not fit behind it.
    EXPECT_TRUE(decoded.Encode(big, &size));
    EXPECT_EQ(size, 1389u);
    EXPECT_EQ(Content(decoded), (std::vector<std::vector<uint32_t>>{{3, 57, 43}}));
    // Three entries of the second fit in 100 bytes.
    decoded.SetMaxSize(100);
    size = sizeof big;
    EXPECT_TRUE(decoded.Encode(big, &size));
    EXPECT_EQ(size, 93u);
    EXPECT_EQ(Content(decoded), (std::vector<std::vector<uint32_t>>{{3, 60, 40}}));
    decoded.Clear();
    EXPECT_TRUE(decoded.IsEmpty());
}

// Collects what is written to it.
TEST(ServiceMessagesTest, EntryPrint)
{
    NMSSLStats entry(3);
    entry.SetVrid(1);
    entry.SetTxBytes(4000000000u);
    entry.SetTxPackets(2);
    entry.SetRejectedPackets(0);
    entry.SetDroppedPackets(9);
    Corvane::TextSink sink;
    entry.Print(&sink);
    EXPECT_EQ(sink.text, "\tm_sl_id            = 3\n\tm_vrid             = 1\n"
                         "\tm_tx_bytes         = 4000000000\n\tm_tx_packets       = 2\n"
                         "\tm_rejected_packets = 0\n\tm_dropped_packets  = 9\n");
    entry.Print(nullptr);  // no sink: nothing to write to
}

}  // namespace
