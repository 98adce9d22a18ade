// The hub side as a hub process hosts it, against a remote's DFOE layer in this process
// (its master detached from this process's feature tree, as in a process of its own).
#include "sim/dfoehub/DfoeHub.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "config/GlobalParams.h"
#include "link/FeaturesControllerClient.h"
#include "link/FeaturesControllerMaster.h"
#include "link/test/DfoeFixtures.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

class DfoeHubTest : public PoolBooksTest {
protected:
    void TearDown() override
    {
        wire.reset();  // after the hub built on it; its frames go back to the pool
        if (ParamSet* global = GetGlobalParams().FindSet("GLOBAL"))
            global->Reset();
        PoolBooksTest::TearDown();
    }
    void Write(const std::string& text) { std::ofstream(path) << text; }
    template <class F>
    bool RunUntil(F done, uint32_t ms)
    {
        for (uint32_t t = 0; t < ms && !done(); ++t) {
            tick.Advance(1);
            ++now;
            wire->Deliver(now);
            timers.FireExpired();
        }
        return done();
    }

    TempDir dir;
    std::string path = dir.Path() + "/hub.opt";
    FakeTick tick{0};
    uint32_t now = 0;
    DfoeTimers timers;
    std::unique_ptr<DfoeWire> wire;
};

TEST_F(DfoeHubTest, TheRemoteGetsTheHubsGroups)
{
    Write("[GLOBAL]\nremote_distributor_flush_timeout = 50\n"
          "[DFOE]\ndfoe_options_only = 0\n"
          "[RMT_LL]\nwindow = 64\n"
          "[RMT_UPSTREAM_VR_1]\nrate = 9\n");
    DfoeLayer remote(false);
    RecordingOptionsRequester requester;
    remote.AddOptionsRequester(&requester);
    remote.SetTimerGroup(&timers);
    DfoeRxOnly rx_only("DFOE Rx-Only", 291);
    wire.reset(new DfoeWire(7));
    DfoeHub hub(&wire->hub_end, &timers, path, 291);
    hub.Layer().GetController()->SetParent(nullptr);
    wire->Attach(&remote, &hub.Layer(), &rx_only);
    wire->loss_ppm = 100000;

    Options remote_options;
    ASSERT_TRUE(remote_options.Parse("[DFOE]\ndfoe_options_only = 0\n[LL]\nretry = 7\n", true));
    ASSERT_TRUE(remote.Reload(&remote_options));
    ASSERT_TRUE(hub.Start()) << hub.GetError();
    remote.OnRemoteAcquired();
    FeaturesControllerClient* client =
        static_cast<FeaturesControllerClient*>(remote.GetController());
    ASSERT_TRUE(RunUntil([&] { return remote.IsDataTransfer(); }, 200000))
        << client->CurrentStateName();
    EXPECT_STREQ("reloaded_acked", client->CurrentStateName());
    EXPECT_STREQ("64", requester.last.GetValue("LL", "window"));
    EXPECT_STREQ("7", requester.last.GetValue("LL", "retry"));
    EXPECT_STREQ("50", requester.last.GetValue("UPSTREAM_VR_1", "flush_timeout"));

    // A changed file reaches the remote at the next reload.
    Write("[DFOE]\ndfoe_options_only = 0\n[RMT_LL]\nwindow = 80\n");
    const int calls = requester.calls;
    ASSERT_TRUE(hub.Reload());
    ASSERT_TRUE(
        RunUntil([&] { return requester.calls > calls && remote.IsDataTransfer(); }, 200000));
    EXPECT_STREQ("80", requester.last.GetValue("LL", "window"));

    // A missing file is an error, the options in force stay.
    std::remove(path.c_str());
    EXPECT_FALSE(hub.Reload());
    EXPECT_NE(std::string::npos, hub.GetError().find("hub.opt"));
    remote.OnRemoteOutOfNetwork();
    hub.Layer().OnRemoteOutOfNetwork();
}

}  // namespace
