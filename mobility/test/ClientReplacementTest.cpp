// The manager over the real table of client types with the SeaTel and Skarvel clients:
// the names make the right client, and a client that is replaced or dropped leaves no
// connection, lock listener, GPS device or listener, "skew" command or owner bit behind.
#include "mobility/AntennaClientManager.h"
#include "mobility/SeaTel.h"
#include "mobility/Skarvel.h"
#include "mobility/test/MobilityFixture.h"
#include "mobility/test/ScriptedPeer.h"
#include "rx/rxctrl/LockNotifier.h"

namespace Corvane {
namespace {

using Mobility::AntennaClient;
using Mobility::GetAntennaClientManager;

class ClientReplacementTest : public MobilityTest {
protected:
    void SetUp() override
    {
        MobilityTest::SetUp();
        DemodLockNotifier().ResetForTest();
        ModemLockNotifier().ResetForTest();
    }
    void TearDown() override
    {
        MobilityTest::TearDown();
        DemodLockNotifier().ResetForTest();
        ModemLockNotifier().ResetForTest();
    }
    // A reload of GPS and the manager, as the registry runs them.
    void Reload(int is_mobile, const std::string& manufacturer, const std::string& model)
    {
        Options* options = MakeOptions("[MOBILE]\nis_mobile = " + std::to_string(is_mobile) +
                                       "\ngps_input = 2\n[ANTENNA]\nmanufacturer = " +
                                       manufacturer + "\nmodel = " + model + "\n" +
                                       peer.Options());
        ASSERT_TRUE(GetGPS().Reload(options));
        ASSERT_TRUE(GetAntennaClientManager().Reload(options));
    }
    AntennaClient* Current() { return GetAntennaClientManager().GetCurrentClient(); }
    std::vector<std::string> Owners()
    {
        char names[32][kTxDisableNameSize];
        const int count = ListTxDisableOwners(names);
        return std::vector<std::string>(names, names + count);
    }
    bool HasSkewCommand() { return Console::RootCommand()->FindChild("skew") != nullptr; }
    // Points the current client (on the test's loop) and waits for the peer's connection.
    void Connect()
    {
        if (auto* seatel = dynamic_cast<Mobility::SeaTel::SeaTel*>(Current()))
            seatel->SetEventLoop(&loop);
        if (auto* skarvel = dynamic_cast<Mobility::Skarvel::Skarvel*>(Current()))
            skarvel->SetEventLoop(&loop);
        Current()->PointToSat(false);
        const int before = peer.accepted;
        EXPECT_TRUE(RunUntil(loop, peer, [&] { return peer.accepted > before && !peer.received.empty(); }));
    }

    ScriptedPeer peer;
    RealTimeLoop loop{5, 400};
};

TEST_F(ClientReplacementTest, TheNamesMakeTheirClients)
{
    Reload(1, "SeaTel", "DAC-97");
    EXPECT_NE(nullptr, dynamic_cast<Mobility::SeaTel::SeaTel*>(Current()));
    EXPECT_STREQ("SeaTel", AntennaClient::DefaultManufacturer());
    EXPECT_EQ(std::vector<std::string>({"SeaTelAntennaClient"}), Owners());
    EXPECT_EQ(1, GetGPS().GetDeviceCount());
    Reload(1, "Skarvel", "Skarvel");
    EXPECT_NE(nullptr, dynamic_cast<Mobility::Skarvel::Skarvel*>(Current()));
    EXPECT_STREQ("Skarvel", GetAntennaClientManager().GetCurrentType()->model);
    Reload(1, "SeaTel", "DAC-98");
    EXPECT_NE(nullptr, dynamic_cast<Mobility::Skarvel::Skarvel*>(Current())) << "kept";
}

TEST_F(ClientReplacementTest, AReplacedClientLeavesNothingBehind)
{
    Reload(1, "SeaTel", "DAC-97");
    Connect();
    EXPECT_EQ("\033S", peer.Take());
    const uint32_t seatel_owner = Current()->GetTxOwner();
    EXPECT_EQ(seatel_owner, GetTxDisableMask());

    // SeaTel to Skarvel: the SeaTel connection closes, its device and owner bit go.
    Reload(1, "Skarvel", "Skarvel");
    EXPECT_TRUE(RunUntil(loop, peer, [&] { return peer.closed; })) << "the old connection";
    EXPECT_EQ(std::vector<std::string>({"SkarvelAntennaClient"}), Owners());
    ASSERT_EQ(1, GetGPS().GetDeviceCount());
    EXPECT_STREQ("Skarvel", GetGPS().GetActiveDevice()->GetDeviceName());
    EXPECT_TRUE(HasSkewCommand());
    peer.Drop();
    Connect();
    EXPECT_NE(std::string::npos, peer.Take().find("F \n"));

    // Skarvel to SeaTel: the same, and its lock listener, GPS listener and "skew" go.
    Reload(1, "SeaTel", "DAC-97");
    EXPECT_TRUE(RunUntil(loop, peer, [&] { return peer.closed; }));
    EXPECT_FALSE(HasSkewCommand());
    EXPECT_EQ(std::vector<std::string>({"SeaTelAntennaClient"}), Owners());
    ASSERT_EQ(1, GetGPS().GetDeviceCount());
    EXPECT_STREQ("SeaTelAntenna", GetGPS().GetActiveDevice()->GetDeviceName());
    // None of these may reach the deleted Skarvel client (ASan watches).
    DemodLockNotifier().Set(true);
    GetGPS().SetGPS(1000000, 2000000, 0, 0, true);
    Mobility::GeoLocationRecord record = {{0x3f800000u, 0, 0}};
    GetAntennaClientManager().SetGeoLocation(record, false);
    GetAntennaClientManager().OnOutOfNetwork();
    EXPECT_EQ(0, Current()->UpdateCN());

    // Not mobile: nothing at all.
    Reload(0, "SeaTel", "DAC-97");
    EXPECT_EQ(nullptr, Current());
    EXPECT_TRUE(Owners().empty());
    EXPECT_EQ(0u, GetTxDisableMask());
    EXPECT_EQ(0, GetGPS().GetDeviceCount());
    EXPECT_FALSE(HasSkewCommand());
}

}  // namespace
}  // namespace Corvane
