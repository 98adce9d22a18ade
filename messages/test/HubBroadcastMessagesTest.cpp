// The hub's broadcast messages: network information and positions, the reset, power and
// receive-IFL commands, power offset synchronisation and the satellite ARP update.
#include <gtest/gtest.h>

#include <vector>

#include "messages/ArpUpdateMsg.h"
#include "messages/HubBroadcastMsgs.h"
#include "messages/OOB_InfoMsg.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

using Corvane::ArpUpdateMsg;
using Corvane::GeoPosition;
using Corvane::GeoPositionPair;
using Corvane::SatArpEntry;

namespace {

TEST(HubBroadcastMessagesTest, RemoteCommands)
{
    PanicMsg panic;
    EXPECT_EQ(Encode(panic), (Bytes{0, 0, 0xff, 0xff, 0, 0, 0, 0}));
    EXPECT_TRUE(panic.Addresses(0x12345678));  // target 0: every remote
    PanicMsg panic_one(7);
    EXPECT_TRUE(panic_one.Addresses(7));
    EXPECT_FALSE(panic_one.Addresses(8));

    ResetMsg reset;
    EXPECT_EQ(Encode(reset), (Bytes{0, 0, 0x01, 0x35, 0, 0, 0, 0}));
    EXPECT_FALSE(reset.Addresses(5));  // target 0 resets only a remote whose DID is 0
    ResetMsg reset_back;
    ASSERT_TRUE(DecodeInto(reset_back, {0, 0, 0x01, 0x35, 0xff, 0xff, 0xff, 0xfe}));
    EXPECT_EQ(reset_back.GetTarget(), -2);

    PowerMgmtMsg power;
    EXPECT_EQ(Encode(power), (Bytes{0, 0, 0x01, 0x67, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
    PowerMgmtMsg wake(9, PowerMgmtMsg::kWakeUp);
    Bytes wire = Encode(wake);
    EXPECT_EQ(wire, (Bytes{0, 0, 0x01, 0x67, 0, 0, 0, 9, 0, 0, 0, 1}));
    PowerMgmtMsg wake_back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(wake_back == wake);

    RxODUMsg odu(5, RxODUMsg::kReference10MHz, true);
    wire = Encode(odu);
    EXPECT_EQ(wire, (Bytes{0, 0, 0x01, 0x38, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 1}));
    RxODUMsg odu_back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(odu_back == odu);
    EXPECT_EQ(RxODUMsg().GetItem(), -1);
    EXPECT_FALSE(RxODUMsg(wire.data(), 15).IsOn());  // a short body decodes nothing more
}

TEST(HubBroadcastMessagesTest, PowerOffsetSyncKeepsNoListAfterAFailure)
{
    const Bytes head = {0, 0, 0, 0xb7, 0, 0, 0, 5, 0xff, 0xff, 0xff, 0xff};
    const Bytes entry = {0, 0, 0, 1, 0xff, 0xff, 0xff, 0xfe};  // A 1, B -2

    PowerOffsetSyncMsg empty;
    ASSERT_TRUE(DecodeInto(empty, Concat({head, {0, 0, 0, 0}})));
    ASSERT_NE(empty.GetEntries(), nullptr);
    EXPECT_EQ(empty.GetEntries()->Count(), 0);
    EXPECT_EQ(empty.GetTarget(), 5u);
    EXPECT_EQ(empty.GetNetworkId(), -1);

    PowerOffsetSyncMsg negative;
    ASSERT_TRUE(DecodeInto(negative, Concat({head, {0xff, 0xff, 0xff, 0xff}})));
    EXPECT_EQ(negative.GetEntries()->Count(), 0);

    PowerOffsetSyncMsg short_list;
    ASSERT_TRUE(short_list.AddEntry(PowerOffsetEntry()));
    EXPECT_FALSE(DecodeInto(short_list, Concat({head, {0, 0, 0, 2}, entry})));
    EXPECT_EQ(short_list.GetEntries(), nullptr);

    PowerOffsetSyncMsg two;
    Bytes wire = Concat({head, {0, 0, 0, 2}, entry, entry});
    ASSERT_TRUE(DecodeInto(two, wire));
    ASSERT_EQ(two.GetEntries()->Count(), 2);
    EXPECT_EQ(two.GetEntries()->First()->Value()->value_b, -2);
    EXPECT_EQ(Encode(two), wire);

    PowerOffsetSyncMsg built(5, -1, nullptr);
    EXPECT_EQ(Encode(built), Concat({head, {0, 0, 0, 0}}));
    EXPECT_TRUE(built == empty);
}

TEST(HubBroadcastMessagesTest, PositionsAndNetworkInformation)
{
    GeoPositionPair positions(GeoPosition(1.0f, -2.0f, 0.5f), GeoPosition(42164.0f, 0, 0));
    Corvane::OOB_GeoLocationMsg geo(positions);
    const Bytes geo_wire = Encode(geo);
    Bytes wire = geo_wire;
    EXPECT_EQ(wire, (Bytes{0, 0, 0,    0x45, 0x3f, 0x80, 0, 0, 0xc0, 0, 0, 0, 0x3f, 0,
                           0, 0, 0x47, 0x24, 0xb4, 0,    0, 0, 0,    0, 0, 0, 0,    0}));
    Corvane::OOB_GeoLocationMsg geo_back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(geo_back == geo);
    GeoPosition hub;
    geo_back.GetPosition(&hub);
    EXPECT_EQ(hub.X(), 42164.0f);
    Corvane::OOB_GeoLocationMsg geo_cut;
    EXPECT_FALSE(DecodeInto(geo_cut, geo_wire, geo_wire.size() - 1)) << "the last float cut";

    // A new information message codes every field as 0.
    OOB_InfoMsg fresh;
    const Bytes fresh_wire = Encode(fresh);
    EXPECT_EQ(Bytes(fresh_wire.begin() + 4, fresh_wire.end()), Bytes(fresh_wire.size() - 4, 0));

    OOB_InfoMsg info;
    info.SetNetworkId(3);
    info.SetWordB(0xdeadbeef);
    info.SetReferenceInroute(-1);
    info.SetHalfWordC(-2);
    InrouteEntry inroute;
    inroute.inroute_index = 4;
    inroute.values[3] = 5;
    inroute.wide_value = -1;
    inroute.signed_value = 6;
    inroute.local[0] = 99;  // not coded
    ASSERT_TRUE(info.GetInroutes().Upsert(inroute));
    info.GetInroutes().SetKey(0x11);
    info.SetPositions(positions);
    wire = Encode(info);
    const Bytes expected = Concat({
        {0,    0,    0,    0x40, 0,    0,    0,    3,    0xde, 0xad,
         0xbe, 0xef, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe},
        {0, 0, 0, 0x11, 0, 0, 0, 1},
        {0, 0, 0, 4, 0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,
         0, 0, 0, 5, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 6},
        Bytes(geo_wire.begin() + 4, geo_wire.end()),  // the same two positions
    });
    EXPECT_EQ(wire, expected);

    // Decoding replaces the list, so a reused object holds only what the body carried.
    OOB_InfoMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == info);
    EXPECT_EQ(back.GetInroutes().Count(), 1);
    EXPECT_EQ(back.GetInroutes().First()->Value().local[0], 0u);

    // More than 32 inroutes are refused.
    Bytes too_many = Concat({Bytes(wire.begin(), wire.begin() + 20), {0, 0, 0, 0, 0, 0, 0, 33}});
    EXPECT_FALSE(DecodeInto(back, too_many));
}

SatArpEntry Entry(uint32_t n)
{
    SatArpEntry e;
    e.ip_address = 0x0a000000 | n;
    e.mac[0] = 0x0011;
    e.mac[1] = 0x2233;
    e.mac[2] = static_cast<uint16_t>(n);
    e.word_d = 0x80000000u | n;
    return e;
}

TEST(HubBroadcastMessagesTest, ArpUpdatePacksEntriesAtAFourteenByteStride)
{
    ArpUpdateMsg m;
    m.SetNetworkId(0x102);
    ASSERT_TRUE(m.AddEntry(Entry(1)));
    ASSERT_TRUE(m.AddEntry(Entry(2)));
    Bytes wire = Encode(m);
    EXPECT_EQ(wire, Concat({
                        {0, 0, 0x03, 0xe8, 0, 0, 1, 2, 0, 0, 0, 2},
                        {10, 0, 0, 1, 0, 0x11, 0x22, 0x33, 0, 1, 0x80, 0, 0, 1},
                        {10, 0, 0, 2, 0, 0x11, 0x22, 0x33, 0, 2, 0x80, 0, 0, 2},
                        Bytes(4, 0),
                    }));
    EXPECT_EQ(wire.size(), 44u);
    EXPECT_EQ(ArpUpdateMsg::PeekNetworkId(wire.data(), static_cast<uint32_t>(wire.size())), 0x102);
    EXPECT_EQ(ArpUpdateMsg::PeekNetworkId(wire.data(), 7), 0);

    ArpUpdateMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == m);
    EXPECT_EQ(back.GetEntries().Last()->Value(), Entry(2));
}

TEST(HubBroadcastMessagesTest, ArpUpdateLimits)
{
    ArpUpdateMsg built;
    for (uint32_t n = 0; n < 87; ++n)
        ASSERT_TRUE(built.AddEntry(Entry(n))) << n;
    EXPECT_FALSE(built.AddEntry(Entry(87)));
    EXPECT_EQ(built.GetEntryCount(), 87u);

    // 93 entries travel (a 1488-byte block); 94 do not.
    auto body = [](uint32_t count) {
        Bytes wire = {0, 0, 0x03, 0xe8, 0, 0, 0, 1, 0, 0, 0, static_cast<uint8_t>(count)};
        Bytes block(16 * count, 0);
        for (uint32_t n = 0; n < count; ++n) {
            block[14 * n + 3] = static_cast<uint8_t>(n);
            block[14 * n + 13] = 0xaa;
        }
        wire.insert(wire.end(), block.begin(), block.end());
        return wire;
    };
    Bytes wire93 = body(93);
    ArpUpdateMsg m93;
    ASSERT_TRUE(DecodeInto(m93, wire93));
    EXPECT_EQ(m93.GetEntries().Count(), 93);
    EXPECT_EQ(m93.GetEntries().Last()->Value().ip_address, 92u);
    EXPECT_EQ(Encode(m93), wire93);

    ArpUpdateMsg m94;
    EXPECT_FALSE(DecodeInto(m94, body(94)));
    EXPECT_EQ(m94.GetEntries().Count(), 0);

    // Decoding appends to the entries held; the count that travels stays the decoded one
    // and the encoder sends that many from the front of the list.
    ASSERT_TRUE(DecodeInto(m93, wire93));
    EXPECT_EQ(m93.GetEntries().Count(), 186);
    EXPECT_EQ(Encode(m93), wire93);

    Bytes truncated(wire93.begin(), wire93.end() - 1);
    ArpUpdateMsg cut;
    EXPECT_FALSE(DecodeInto(cut, truncated));
}

}  // namespace
