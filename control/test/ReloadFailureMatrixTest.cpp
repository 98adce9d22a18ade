// Reloads that fail on the running stack: for the boot, TDMA remote and SCPC remote stacks, a
// valid options set with one group the reload reads made invalid (a required key removed, a
// value out of range) is reloaded on the running stack; the reload fails or prints and skips
// the value, as each stack does, and then a few frames of traffic and every command of the
// live console tree run on what it left. The remotes still carry a packet of the default
// virtual remote to the transmit shim, and a failed reload keeps their virtual remotes.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ScpcRemoteSorvikStackMgr.h"
#include "control/SorvikStackMgr.h"
#include "control/TdmaRemoteSorvikStackMgr.h"
#include "control/test/ConsoleWalk.h"
#include "control/test/RemotePackets.h"
#include "control/test/StackFixture.h"
#include "oob/AcqTrace.h"

namespace Corvane {
namespace {

using testing_support::RemoteStackTest;

// A packet of VR 0 with the marker, unreliable (the link sends it as UD).
MssgBuf* MarkedPacket()
{
    MssgBuf* buf = testing_support::MarkedPacketBuffer();
    buf->m_flags |= MssgBuf::kFlagUnreliable;
    return buf;
}

enum class Stack { Boot, Tdma, Scpc };

// One key of a group set to the value, or removed when the value is null.
struct Setting {
    const char* group;
    const char* key;
    const char* value;
};

// One invalid group and the stacks whose reload refuses it (the others print and skip it).
// Where carried is false the packet is not checked: the layer takes its group before it
// fails and refuses packets until a reload succeeds.
struct Fault {
    const char* what;
    std::vector<Setting> settings;
    std::vector<Stack> fails;
    bool carried;
};

class ReloadFailureMatrixTest : public RemoteStackTest {
protected:
    void SetUp() override
    {
        RemoteStackTest::SetUp();
        OOB::ResetAcqTraces();
        // The running configuration: VR 0 and a second virtual remote, a service level each.
        m_options.SetValue("UPSTREAM_VR_0", "virtual_remote_id", "0");
        m_options.SetValue("UPSTREAM_VR_1", "virtual_remote_id", "1");
        m_options.SetValue("SERVICE_LEVEL_0", "virtual_remote_id", "0");
        m_options.SetValue("SERVICE_LEVEL_0", "service_level_id", "0");
        m_options.SetValue("SERVICE_LEVEL_1", "virtual_remote_id", "1");
        m_options.SetValue("SERVICE_LEVEL_1", "service_level_id", "1");
    }
    void TearDown() override
    {
        if (m_manager)
            m_manager->Shutdown();
        m_manager.reset();
        OOB::ResetAcqTraces();
        RemoteStackTest::TearDown();
    }

    // The stack, started on the running configuration (remotes in the network).
    void Start(Stack stack)
    {
        switch (stack) {
        case Stack::Boot:
            m_manager = std::make_unique<BootSorvikStackMgr>(&m_keeper);
            break;
        case Stack::Tdma:
            m_manager = std::make_unique<TdmaRemoteSorvikStackMgr>(&m_keeper);
            break;
        case Stack::Scpc:
            m_manager = std::make_unique<ScpcRemoteSorvikStackMgr>(&m_keeper);
            break;
        }
        m_remote = dynamic_cast<RemoteSorvikStackMgr*>(m_manager.get());
        ASSERT_TRUE(m_manager->Init(&m_options)) << TakePrinted();
        ASSERT_TRUE(m_manager->ChangeStack(&m_options, &m_options)) << TakePrinted();
    }

    // A packet of VR 0 down the satellite column of the remote in the network, then frames
    // pulled at the transmit shim until it comes out; true when it did.
    bool CarriesAPacket()
    {
        m_remote->GetOobLayer()->SetRemoteState(OOB::kStateInNetwork);
        m_remote->GetTxShim().SetNetworkState(TDMAShim::kInNetwork);
        m_remote->GetDfoe().SetDataTransfer(true);
        Column::Satellite& sat = m_remote->GetSatelliteColumn();
        if (!sat.m_vlan.PushDown(MarkedPacket()))
            return false;
        return testing_support::PullsMarker(*m_remote, 8);
    }

    std::unique_ptr<SorvikStackMgr> m_manager;
    RemoteSorvikStackMgr* m_remote = nullptr;
};

TEST_F(ReloadFailureMatrixTest, AFailedReloadLeavesTheRunningStackCarryingTraffic)
{
    const std::vector<Stack> kRemotes = {Stack::Tdma, Stack::Scpc};
    const Fault faults[] = {
        {"a virtual remote after VR 0's without its id",
         {{"UPSTREAM_VR_2", "is_mesh", "0"}},
         kRemotes,
         true},
        {"a virtual remote's id out of range",
         {{"UPSTREAM_VR_1", "virtual_remote_id", "300"}},
         {},
         true},
        {"a service level without its id",
         {{"SERVICE_LEVEL_1", "service_level_id", nullptr}},
         kRemotes,
         true},
        {"a service level's id out of range",
         {{"SERVICE_LEVEL_1", "service_level_id", "99999"}},
         kRemotes,
         true},
        {"a service level without its virtual remote",
         {{"SERVICE_LEVEL_1", "virtual_remote_id", nullptr}},
         {},
         true},
        {"the link encryption's cipher unknown",
         {{"ENC", "enc_layer_enabled", "1"}, {"ENC", "enc_algorithm", "no-such-cipher"}},
         kRemotes,
         false},
        {"the chopper's payload out of range",
         {{"DISTRIBUTOR_CHOPPER", "tx_passthru", "0"},
          {"DISTRIBUTOR_CHOPPER", "payload_size", "-1"}},
         {},
         true},
        {"the NAT group's values out of range",
         {{"NAT", "enabled", "7"}, {"NAT", "tcp_timeout", "-1"}},
         {},
         true},
        {"the VLAN mode out of range", {{"VLAN", "mode", "99"}}, {}, true},
        {"the frame length out of range", {{"TIMEPLAN", "frame_length", "-5"}}, {}, true},
        {"a route without its interface",
         {{"ROUTE", "network", "10.77.0.0"},
          {"ROUTE", "netmask", "255.255.0.0"},
          {"ROUTE", "gateway", "192.168.0.2"}},
         {},
         true},
        // Both routes' prefixes end at the same node of the route trie (the walk stops at
        // the mask's first zero bit), so the router takes the first and refuses the second;
        // the routes come after the columns' reload, which has made the new distributors.
        {"a route the router refuses",
         {{"ROUTE", "interface", "eth0"},
          {"ROUTE", "network", "10.77.0.0"},
          {"ROUTE", "netmask", "255.255.0.0"},
          {"ROUTE", "gateway", "192.168.0.2"},
          {"ROUTE", "metric", "1"},
          {"ROUTE_1_b", "interface", "eth0"},
          {"ROUTE_1_b", "network", "10.77.0.0"},
          {"ROUTE_1_b", "netmask", "255.255.0.255"},
          {"ROUTE_1_b", "gateway", "192.168.0.3"},
          {"ROUTE_1_b", "metric", "1"}},
         {Stack::Boot, Stack::Tdma, Stack::Scpc},
         false},
        {"a LAN interface name too long",
         {{"ETH0", "interface", "lan0123456789abcdef"}},
         {Stack::Boot, Stack::Tdma, Stack::Scpc},
         true},
        {"a LAN address out of range", {{"ETH0", "address", "192.168.0.300"}}, {}, true},
        {"the LAN netmask removed", {{"ETH0", "netmask", nullptr}}, {}, true},
    };
    for (Stack stack : {Stack::Boot, Stack::Tdma, Stack::Scpc})
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(fault.what) + " on stack " +
                         std::to_string(static_cast<int>(stack)));
            Start(stack);
            QoS::Distributor::Core* one = nullptr;
            if (m_remote) {
                ASSERT_TRUE(CarriesAPacket()) << "before the reload";
                one = m_remote->GetSatelliteColumn().FindDistributor(1);
                ASSERT_NE(nullptr, one);
            }
            Options broken;
            broken.Assign(m_options);
            for (const Setting& setting : fault.settings)
                if (setting.value)
                    broken.SetValue(setting.group, setting.key, setting.value);
                else
                    broken.DeleteKey(setting.group, setting.key);
            TakePrinted();
            const bool fails =
                std::find(fault.fails.begin(), fault.fails.end(), stack) != fault.fails.end();
            EXPECT_EQ(!fails, m_manager->ChangeStack(&broken, &broken)) << TakePrinted();
            if (m_remote && fails) {
                // VR 1 stays, bound to the demand scheduler: the one in use when the column's
                // reload failed, a new one when a later step did.
                QoS::Distributor::Core* now = m_remote->GetSatelliteColumn().FindDistributor(1);
                EXPECT_NE(nullptr, now);
                if (fault.carried) {
                    EXPECT_EQ(one, now);
                }
                EXPECT_EQ(3, m_remote->GetDemandScheduler().GetSourceCount());
            }
            if (m_remote && fault.carried) {
                EXPECT_TRUE(CarriesAPacket()) << TakePrinted();
            }
            EXPECT_GT(testing_support::WalkConsole(), 20);
            m_manager->Shutdown();
            m_manager.reset();
            m_remote = nullptr;
        }
}

}  // namespace
}  // namespace Corvane
