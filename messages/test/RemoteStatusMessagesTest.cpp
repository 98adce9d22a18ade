// The remote status report (type 110) in its three block layouts, and the DVB-S2 ACM
// statistics message (type 1100).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "messages/DVBS2_RemoteACMStatsMsg.h"
#include "messages/NmsNRDRemoteStatusMsg.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

namespace {

// A report with a distinct value in every member.
void Fill(NmsNRDRemoteStatusMsg* m, uint16_t version)
{
    m->SetVersion(version);
    m->SetDid(1111);
    m->SetTimeStamp(0x01020304);
    m->SetSnr(12.345f);
    m->SetRxCompositePower(-45.5f);
    m->SetTxPower(-0.5f);
    m->SetTemperature(41.25f);
    m->SetRxSignalPower(-60.75f);
    m->SetSpareWord(0x12345678);
    m->SetTdmLost(7);
    m->SetPlLost(8);
    m->SetLocalFoCorrection(-100);
    m->SetFastFadeCorrection(9);
    m->SetFllDac(0x800);
    m->SetOdu12VPowerGood(1);
    m->SetLanLinkUp(true);
    m->SetMncConnected(true);
    m->SetCarrierOffset(-3);
    m->SetSpareHalfWord(0xaaaa);
    m->SetClockDeltaCount(5);
    m->SetCrc8Errors(10);
    m->SetCrc32Errors(11);
    m->SetDigitalAgcGain(12);
    m->SetTunerAgcGain(13);
    m->SetMeshRxTdmaSnr(8.5f);
    m->SetMeshSymbolOffset(0x0102);
    m->SetMeshFrequencyOffset(-2);
    m->SetMeshCrcErrors(14);
    for (int i = 0; i < NmsNRDRemoteStatusMsg::kMeshCounters; ++i)
        m->SetMeshBytes(static_cast<NmsNRDRemoteStatusMsg::MeshCounter>(i), 20u + i);
    m->SetScpcTxBytes(0x0a0b0c0d);
    m->SetNetworkId(0x0102);
}

// Offsets 0 to 35 of every block.
Bytes CommonPart()
{
    return Concat({Word(0x01020304), Half(1234), Half(static_cast<uint16_t>(-4550)),
                   Half(static_cast<uint16_t>(-50)), Half(4125), Half(static_cast<uint16_t>(-6075)),
                   Half(0x5678), Word(7), Word(8), Word(static_cast<uint32_t>(-100)), Word(9),
                   Word(0x800)});
}

// The flags to the tuner gain.
Bytes StatusPart()
{
    return Concat({Word(0x1e1), Word(static_cast<uint32_t>(-3)), Half(0xaaaa), Half(5), Word(10),
                   Word(11), Word(12), Word(13)});
}

TEST(RemoteStatusMessagesTest, BlockLayoutOfEachVersion)
{
    const Bytes head = Word(1111);
    struct Case {
        uint16_t version;
        Bytes block;
    } cases[] = {
        {3, Concat({CommonPart(), Half(1), StatusPart(), Word(0x0a0b0c0d), Half(0x0102)})},
        {2, Concat({CommonPart(), StatusPart(), Half(850), Half(0x0102),
                    Word(static_cast<uint32_t>(-2)), Word(14), Word(20), Word(21), Word(22),
                    Word(23), Word(24), Word(25)})},
        {1, Concat({CommonPart(), StatusPart()})},
        {0, Concat({CommonPart(), StatusPart()})},
        {7, Concat({CommonPart(), StatusPart()})},
    };
    for (const Case& c : cases) {
        NmsNRDRemoteStatusMsg report;
        Fill(&report, c.version);
        Bytes wire = Encode(report);
        EXPECT_EQ(wire, Concat({{0, static_cast<uint8_t>(c.version), 0, 110}, head, c.block}))
            << c.version;
        EXPECT_EQ(c.block.size(), NmsNRDRemoteStatusMsg::BlockSize(c.version));

        NmsNRDRemoteStatusMsg back;
        ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size()))) << c.version;
        EXPECT_EQ(Encode(back), wire) << c.version;
        EXPECT_FLOAT_EQ(back.GetSnr(), 12.34f);
        EXPECT_FLOAT_EQ(back.GetTxPower(), -0.5f);
        EXPECT_EQ(back.GetSpareWord(), 0x5678u);
        EXPECT_EQ(back.GetStatusFlags(), 0x1e1u);
        EXPECT_EQ(back.GetNetworkId(), c.version == 3 ? 0x0102 : 0);
        EXPECT_EQ(back.GetMeshCrcErrors(), c.version == 2 ? 14u : 0u);
        for (size_t n = 0; n < wire.size(); ++n) {
            NmsNRDRemoteStatusMsg cut;
            EXPECT_FALSE(cut.Decode(wire.data(), static_cast<uint32_t>(n))) << n;
        }
    }
    // The sizes the report datagrams have.
    NmsNRDRemoteStatusMsg report;
    struct Size {
        uint16_t version;
        size_t bytes;
    } sizes[] = {{3, 80}, {2, 108}, {1, 72}, {0, 72}};
    for (const Size& s : sizes) {
        report.SetVersion(s.version);
        EXPECT_EQ(Encode(report).size(), s.bytes) << s.version;
    }
}

TEST(RemoteStatusMessagesTest, LevelsTravelAsTruncatedHundredths)
{
    struct Case {
        float value;
        int16_t hundredths;
    } cases[] = {{12.345f, 1234},  {-0.5f, -50},       {0.29f, 29},       {-0.29f, -29},
                 {327.67f, 32767}, {-327.68f, -32768}, {327.68f, -32768}, {1000.0f, -31072},
                 {0.004f, 0},      {-0.009f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(NmsNRDRemoteStatusMsg::ToHundredths(c.value), c.hundredths) << c.value;
    // Values no integer holds do not reach an undefined conversion.
    EXPECT_EQ(NmsNRDRemoteStatusMsg::ToHundredths(NAN), 0);
    EXPECT_EQ(NmsNRDRemoteStatusMsg::ToHundredths(INFINITY), -1);  // low 16 bits of INT32_MAX
    EXPECT_EQ(NmsNRDRemoteStatusMsg::ToHundredths(-INFINITY), 0);  // low 16 bits of INT32_MIN

    // Every received value encodes to the hundredths it came from.
    for (int h = -32768; h <= 32767; ++h) {
        int16_t hundredths = static_cast<int16_t>(h);
        float value = NmsNRDRemoteStatusMsg::FromHundredths(hundredths);
        ASSERT_EQ(NmsNRDRemoteStatusMsg::ToHundredths(value), hundredths) << h;
        ASSERT_NEAR(value, h / 100.0, 1e-5 + 1e-6 * (h < 0 ? -h : h)) << h;
    }
}

TEST(RemoteStatusMessagesTest, FanBitsOfAVersionZeroBlock)
{
    NmsNRDRemoteStatusMsg zero_flags;
    zero_flags.SetStatusFlag(0x3ff, false);
    EXPECT_EQ(zero_flags.GetStatusFlags(), 0u);
    Bytes wire = Encode(zero_flags);
    ASSERT_EQ(wire.size(), 72u);
    EXPECT_EQ(Bytes(wire.begin() + 44, wire.begin() + 48), Word(0));

    NmsNRDRemoteStatusMsg v0;
    ASSERT_TRUE(v0.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(v0.GetStatusFlags(), 0x1c0u);
    EXPECT_TRUE(v0.IsFan1Ok() && v0.IsFan2Ok() && v0.IsFan3Ok());

    wire[1] = 1;  // the same block as version 1
    NmsNRDRemoteStatusMsg v1;
    ASSERT_TRUE(v1.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(v1.GetStatusFlags(), 0u);

    NmsNRDRemoteStatusMsg fresh;
    EXPECT_EQ(fresh.GetVersion(), 0);
    EXPECT_EQ(fresh.GetStatusFlags(), NmsNRDRemoteStatusMsg::kDefaultFlags);
    fresh.SetInMesh(true);
    fresh.SetFan2Ok(false);
    EXPECT_EQ(fresh.GetStatusFlags(), 0x340u);
    EXPECT_TRUE(fresh.IsInMesh());
    EXPECT_FALSE(fresh.IsFan2Ok());

    // Copies carry every member.
    NmsNRDRemoteStatusMsg filled;
    Fill(&filled, 2);
    NmsNRDRemoteStatusMsg copy(filled);
    EXPECT_TRUE(copy == filled);
    fresh = filled;
    EXPECT_TRUE(fresh == filled);
}

TEST(RemoteStatusMessagesTest, AcmStatisticsWireOrder)
{
    DVBS2_RemoteACMStatsMsg acm;
    acm.SetWordA(1);
    acm.SetWordB(0xfffe);
    acm.SetWordC(3);
    acm.SetWordD(4);
    acm.SetWordE(5);
    acm.SetWordF(6);
    acm.SetWordG(-7);
    for (int n = 1; n <= 14; ++n)
        acm.SetWordH(n, 100u + n);
    for (int i = 0; i < 28; ++i)
        acm.SetModcodCount(i, 200u + i);
    Bytes expected = Concat(
        {Word(1100), Word(1), Word(0xfffe), Word(3), Word(4), Word(6), Word(5), Word(0xfffffff9)});
    for (int n = 1; n <= 14; ++n)
        expected = Concat({expected, Word(100u + n)});
    for (int i = 0; i < 28; ++i)
        expected = Concat({expected, Word(200u + i)});
    Bytes wire = Encode(acm);
    EXPECT_EQ(wire.size(), 200u);
    EXPECT_EQ(wire, expected);

    DVBS2_RemoteACMStatsMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == acm);
    EXPECT_EQ(back.GetWordE(), 5u);
    EXPECT_EQ(back.GetModcodCount(27), 227u);
    ExpectEveryCutRefused<DVBS2_RemoteACMStatsMsg>(wire);
}

}  // namespace
