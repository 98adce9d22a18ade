// Packets of random sizes, destinations and service levels go down a chopping distributor
// (a remote, and a PP distributor set to chop), are pulled until nothing is left, and are
// pushed up into a distributor that reassembles every source: each packet must arrive
// byte for byte, in order per destination and level, except those the sender drops (too
// many segments for the payload size), which it must count; the pool must balance.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "qos/core/test/DistributorFixture.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;
using namespace Corvane::test;

namespace {

constexpr int kLevels = 4;
const uint16_t kDestinations[] = {0, 1, 7, 300};

std::string SenderOptions(uint32_t type, uint32_t payload)
{
    std::string text;
    if (type == Core::kPpDistributor)
        text +=
            "[DISTRIBUTOR_CHOPPER]\ntx_passthru = 0\npayload_size = " + std::to_string(payload) +
            "\n[DOWNSTREAM_VR_1]\nvirtual_remote_id = 1\n";
    else
        text += "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n";
    for (int i = 0; i < kLevels; ++i)
        text += "[SERVICE_LEVEL_" + std::to_string(i) +
                "]\nvirtual_remote_id = 1\nservice_level_id = " + std::to_string(i) +
                "\nmax_depth_bytes = -1\n";
    return text;
}

struct Sent {
    Bytes bytes;
    bool must_arrive;
};

void RunRoundTrip(uint32_t type, uint32_t seed)
{
    PoolBalance balance;
    std::mt19937 rng(seed);
    const uint32_t payload = std::uniform_int_distribution<uint32_t>(5, 1600)(rng);
    SCOPED_TRACE("type " + std::to_string(type) + " seed " + std::to_string(seed) + " payload " +
                 std::to_string(payload));

    TestManager timers;
    PacketIdMgr ids;
    Core sender(&ids, type, 1, false);
    sender.SetTimerManager(&timers);
    Options options = ParseOptions(SenderOptions(type, payload).c_str());
    ASSERT_TRUE(sender.Reload(&options));
    if (type == Core::kRemoteDistributor)
        sender.SetPayloadSize(payload);

    PacketIdMgr receiver_ids;
    Core receiver(&receiver_ids, Core::kPpDistributor, 2, false);
    RecordingLayer upper;
    receiver.SetUpper(&upper);
    Options none = ParseOptions("[DOWNSTREAM_VR_1]\nvirtual_remote_id = 2\n");
    ASSERT_TRUE(receiver.Reload(&none));
    ASSERT_FALSE(receiver.IsRxPassthru());

    std::map<int, std::vector<Sent>> sent;  // by destination * kLevels + level
    uint32_t now = 1000;
    sender.Tick(now);
    receiver.Tick(now);
    auto pull = [&](int times) {
        for (int i = 0; i < times; ++i) {
            MssgBuf* buf = sender.PullDown(nullptr);
            if (!buf)
                continue;
            ASSERT_LE(buf->m_length, payload);
            receiver.PushUp(buf);
        }
    };
    int pushed = 0;
    for (int round = 0; round < 60; ++round) {
        const int burst = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int i = 0; i < burst; ++i) {
            const uint16_t dest = kDestinations[rng() % 4];
            const int level = static_cast<int>(rng() % kLevels);
            const uint32_t length = std::uniform_int_distribution<uint32_t>(4, 1600)(rng);
            Bytes bytes = Pattern(length, static_cast<uint8_t>(rng()));
            bytes[0] = static_cast<uint8_t>(level);
            bytes[1] = static_cast<uint8_t>(pushed >> 8);
            bytes[2] = static_cast<uint8_t>(pushed);
            ++pushed;
            MssgBuf* packet = MakePacket(bytes, dest, static_cast<uint32_t>(level));
            ASSERT_TRUE(sender.PushDown(packet));
            // Far from 64 segments, a packet can only be lost to a fault.
            sent[dest * kLevels + level].push_back({bytes, length <= 60 * (payload - 2)});
        }
        pull(std::uniform_int_distribution<int>(0, 8)(rng));
        if (rng() % 3 == 0) {
            now += 100;
            sender.Tick(now);
            receiver.Tick(now);
        }
    }
    // Drain: pull, and tick so that held partial buffers and refilled loops go out.
    for (int i = 0; i < 20000; ++i) {
        bool empty = true;
        for (ServiceLevel* level : sender.GetActiveServiceLevels())
            if (!level->IsEmpty())
                empty = false;
        if (empty)
            break;
        pull(4);
        now += 100;
        sender.Tick(now);
        receiver.Tick(now);
    }

    // What arrived, by destination and level, in arrival order.
    std::map<int, std::vector<Bytes>> got;
    for (MssgBuf* buf : upper.packets) {
        Bytes bytes = Contents(buf);
        ASSERT_GE(bytes.size(), 3u);
        got[static_cast<int>(buf->m_dist_key) * kLevels + bytes[0]].push_back(bytes);
    }
    long dropped = 0;
    for (ServiceLevel* level : sender.GetActiveServiceLevels()) {
        dropped += level->GetStat(ServiceLevel::kDroppedPackets);
        EXPECT_TRUE(level->IsEmpty());
    }
    long missing = 0;
    for (auto& entry : sent) {
        const std::vector<Bytes>& arrived = got[entry.first];
        size_t at = 0;
        for (const Sent& s : entry.second) {
            if (at < arrived.size() && arrived[at] == s.bytes) {
                ++at;
                continue;
            }
            EXPECT_FALSE(s.must_arrive) << "lost a packet of " << s.bytes.size() << " bytes";
            ++missing;
        }
        EXPECT_EQ(at, arrived.size()) << "arrived out of order or altered";
    }
    EXPECT_EQ(missing, dropped);
    Assembler* assembler = receiver.GetAssembler(0);
    EXPECT_EQ(assembler->GetStat(Assembler::kNumSegmentLengthInvalid), 0);
    upper.Clear();
    sender.SetTimerManager(nullptr);
}

TEST(DistributorRoundTripTest, EveryPacketArrivesOrIsCounted)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        RunRoundTrip(Core::kRemoteDistributor, seed);
        RunRoundTrip(Core::kPpDistributor, seed);
    }
}

}  // namespace
