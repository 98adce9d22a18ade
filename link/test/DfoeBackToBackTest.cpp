// A remote's DFOE layer (on the process-wide slave controller) against a hub's (its own
// master, detached from the slave's feature tree) over a lossy, duplicating wire, on a
// fake clock. The slave controller lives for the process, so this file holds one scenario.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/GlobalParams.h"
#include "console/test/MemorySession.h"
#include "link/FeaturesControllerClient.h"
#include "link/FeaturesControllerMaster.h"
#include "link/FeaturesControllerRxOnly.h"
#include "link/test/DfoeFixtures.h"

using namespace Corvane;

namespace {

const uint32_t kDid = 291;

const char kRemoteOptions[] = "[DFOE]\n"
                              "dfoe_options_only = 0\n"
                              "[LL]\n"
                              "window = 32\n"
                              "retry = 7\n";

const char kHubOptions[] = "[DFOE]\n"
                           "dfoe_options_only = 0\n"
                           "dfoe_rxonly_multicast = 1\n"
                           "dfoe_multicast_timeout_sec = 10\n"
                           "[RMT_LL]\n"
                           "window = 64\n"
                           "[RMT_FASTPATH]\n"
                           "base = 256\n"
                           "bitmap = 240\n";

class CountingFeaturesRequester : public FeaturesRequester {
public:
    void OnFeatures() override { ++calls; }
    int calls = 0;
};

class DfoeBackToBackTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        admin.SetUserLevel(Console::kLevelAdmin);
        remote.reset(new DfoeLayer(false));
        hub.reset(new DfoeLayer(true, kDid));
        // One feature tree per unit, as on two machines.
        hub->GetController()->SetParent(nullptr);
        rx_only.reset(new DfoeRxOnly("DFOE Rx-Only", kDid));
        rx_only->SetFilter(&filter);
        wire.reset(new DfoeWire(20, remote.get(), hub.get(), rx_only.get()));
        remote->SetUpper(&remote_top);
        remote_top.SetLower(remote.get());
        hub->SetUpper(&hub_top);
        hub_top.SetLower(hub.get());
        remote->SetTimerGroup(&timers);
        hub->SetTimerGroup(&timers);
    }
    void TearDown() override
    {
        wire.reset();
        hub.reset();
        remote.reset();
        rx_only.reset();
        PoolBooksTest::TearDown();
    }

    // Moves the clock 1 ms at a time, delivering and firing, until done or ms passed.
    template <class F>
    bool RunUntil(F done, uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; ++t) {
            if (done())
                return true;
            tick.Advance(1);
            ++now;
            wire->Deliver(now);
            timers.FireExpired();
        }
        return done();
    }
    void Run(uint32_t ms)
    {
        RunUntil([] { return false; }, ms);
    }
    std::string Console(DfoeLayer& layer, const std::string& line)
    {
        std::vector<std::string> words;
        size_t at = 0;
        while (at < line.size()) {
            size_t end = line.find(' ', at);
            if (end == std::string::npos)
                end = line.size();
            words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        admin.Take();
        layer.Command(&admin, static_cast<int>(argv.size()), argv.data());
        return admin.Take();
    }
    static bool Holds(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }
    FeaturesControllerClient* Client()
    {
        return static_cast<FeaturesControllerClient*>(remote->GetController());
    }
    FeaturesControllerMaster* Master()
    {
        return static_cast<FeaturesControllerMaster*>(hub->GetController());
    }
    bool BothSynced()
    {
        return std::strcmp(Client()->CurrentStateName(), "reloaded_acked") == 0 &&
               std::strcmp(Master()->CurrentStateName(), "acked") == 0;
    }
    void Acquire()
    {
        wire->remote_in_network = true;
        remote->OnRemoteAcquired();
        hub->OnRemoteAcquired();
    }
    void Lose()
    {
        wire->remote_in_network = false;
        remote->OnRemoteOutOfNetwork();
        hub->OnRemoteOutOfNetwork();
    }

    FakeTick tick{1000};
    uint32_t now = 1000;
    DfoeTimers timers;
    Console::MemorySession admin;
    std::unique_ptr<DfoeLayer> remote;
    std::unique_ptr<DfoeLayer> hub;
    std::unique_ptr<DfoeRxOnly> rx_only;
    std::unique_ptr<DfoeWire> wire;
    RecordingFilter filter;
    UserTop remote_top;
    UserTop hub_top;
};

TEST_F(DfoeBackToBackTest, ExchangeOverALossyWireOpensAndReopensTheDataPath)
{
    RecordingOptionsRequester options_requester;
    CountingFeaturesRequester features_requester;
    ASSERT_TRUE(remote->AddOptionsRequester(&options_requester));
    ASSERT_TRUE(remote->AddFeaturesRequester(&features_requester));
    // (1,2,3) on both sides; (7,1,1) only on the remote, (5,0,0) only on the hub.
    ASSERT_TRUE(DfoeAddFeature(1, 2, 3, kFeatureEnabled, "both"));
    ASSERT_TRUE(DfoeAddFeature(7, 1, 1, kFeatureEnabled, "remote only"));
    ASSERT_TRUE(Master()->AddFeature(Feature(1, 2, 3, kFeatureEnabled, "both")));
    ASSERT_TRUE(Master()->AddFeature(Feature(5, 0, 0, kFeatureEnabled, "hub only")));
    EXPECT_EQ(kFeatureOff, DfoeGetFeatureState(1, 2, 3)) << "a new feature starts off";

    Options remote_options;
    ASSERT_TRUE(remote_options.Parse(kRemoteOptions, true));
    Options hub_options;
    ASSERT_TRUE(hub_options.Parse(kHubOptions, true));
    ASSERT_TRUE(remote->Reload(&remote_options));
    ASSERT_TRUE(hub->Reload(&hub_options));

    // Out of the network: user data is refused both ways; the hub announces the
    // remote's multicast filter.
    EXPECT_FALSE(remote_top.Send(1));
    EXPECT_EQ(1, remote->Count(DfoeLayer::kPushDownRejected));
    ASSERT_TRUE(RunUntil([this] { return !filter.pairs.empty(); }, 21000));
    EXPECT_EQ(256u, filter.pairs[0].first);
    EXPECT_EQ(240u, filter.pairs[0].second);
    EXPECT_TRUE(hub->GetRxOnlyController()->IsAnnouncing());

    // In the network, with a fifth of all frames lost and some doubled.
    wire->loss_ppm = 200000;
    wire->dup_ppm = 50000;
    wire->jitter = 3;
    Acquire();
    EXPECT_FALSE(hub->GetRxOnlyController()->IsAnnouncing());
    ASSERT_TRUE(RunUntil([this] { return BothSynced(); }, 300000))
        << Client()->CurrentStateName() << " / " << Master()->CurrentStateName();

    EXPECT_TRUE(Holds(Console(*remote, "state status"), "current_state = \"reloaded_acked\""));
    EXPECT_TRUE(Holds(Console(*hub, "state status"), "current_state = \"acked\""));
    const std::string status = Console(*remote, "status");
    EXPECT_TRUE(Holds(status, "data_transfer = 1\n")) << status;
    EXPECT_TRUE(Holds(status, "rx_enabled = 0\n")) << status;

    // The requester has the static [LL] with the hub's [RMT_LL] merged over it.
    ASSERT_GE(options_requester.calls, 1);
    EXPECT_STREQ("64", options_requester.last.GetValue("LL", "window"));
    EXPECT_STREQ("7", options_requester.last.GetValue("LL", "retry"));
    EXPECT_TRUE(Holds(Console(*remote, "options dynamic"), "window = 64"));

    // The features both know are on; the one-sided ones off, on both sides.
    EXPECT_EQ(kFeatureEnabled, DfoeGetFeatureState(1, 2, 3));
    EXPECT_EQ(kFeatureOff, DfoeGetFeatureState(7, 1, 1));
    EXPECT_EQ(kFeatureEnabled, Master()->GetState(FeatureKey(1, 2, 3)));
    EXPECT_EQ(kFeatureOff, Master()->GetState(FeatureKey(5, 0, 0)));
    EXPECT_GE(features_requester.calls, 1);

    // User data passes both ways now.
    wire->loss_ppm = 0;
    wire->dup_ppm = 0;
    EXPECT_TRUE(remote_top.Send(10));
    EXPECT_TRUE(hub_top.Send(20));
    Run(5);
    EXPECT_EQ(std::vector<uint32_t>{10}, hub_top.received);
    EXPECT_EQ(std::vector<uint32_t>{20}, remote_top.received);

    // Leaving the network closes the path; coming back opens it again.
    Lose();
    EXPECT_FALSE(remote->IsDataTransfer());
    EXPECT_FALSE(remote_top.Send(11));
    wire->loss_ppm = 200000;
    Acquire();
    ASSERT_TRUE(RunUntil([this] { return BothSynced() && remote->IsDataTransfer(); }, 300000))
        << Client()->CurrentStateName() << " / " << Master()->CurrentStateName();

    // A reload of the remote in reloaded_acked closes the path; the hub's answer to the
    // SOLICIT_ACK it sends reopens it.
    ASSERT_TRUE(remote->Reload(&remote_options));
    EXPECT_FALSE(remote->IsDataTransfer());
    ASSERT_TRUE(RunUntil([this] { return remote->IsDataTransfer(); }, 300000))
        << Client()->CurrentStateName() << " / " << Master()->CurrentStateName();
    EXPECT_STREQ("reloaded_acked", Client()->CurrentStateName());

    // New options at the hub move it to pushing and reach the remote's requester.
    const int calls = options_requester.calls;
    hub_options.SetValue("RMT_LL", "window", "96");
    ASSERT_TRUE(hub->Reload(&hub_options));
    ASSERT_TRUE(RunUntil(
        [&] { return options_requester.calls > calls && BothSynced() && remote->IsDataTransfer(); },
        300000));
    EXPECT_STREQ("96", options_requester.last.GetValue("LL", "window"));

    // Every frame that was lost or delivered went back to the pool (checked at tear-down).
    EXPECT_GT(wire->lost, 0);
    remote->OnRemoteOutOfNetwork();
    hub->OnRemoteOutOfNetwork();
}

}  // namespace
