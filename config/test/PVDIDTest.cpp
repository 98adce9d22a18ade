#include "config/PVDID.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace {

TEST(PVDIDTest, EncodesBothForms)
{
    struct Case {
        int model;
        int serial;
        uint32_t did;
    } cases[] = {
        {146, 1234, 0x140004D2},      // wide
        {105, 70000, 0x01A51170},     // narrow: 105 << 18 | 70000
        {1024, 5, 0x10000005},        // protocol processor: narrow despite its size
        {1025, 0, 0x00040000},        // unknown: model 1 for serial 0 ...
        {1025, 2000, 0x000007D0},     // ... model 0 up to 3000 ...
        {1025, 3000, 0x00000BB8},     // ... 3000 itself ...
        {1025, 3001, 0x00040BB9},     // ... model 1 above
        {1025, 4000, 0x00040FA0},     // ... and further
        {105, 0x40001, 0x01A40001},   // narrow serial keeps its low 18 bits
        {128, 0xABCDEF, 0x02ABCDEF},  // wide serial keeps 24 bits
        {127, 7, (127u << 18) | 7},   // last narrow model
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " serial " << c.serial);
        EXPECT_EQ(c.did, PVDID::toDID(c.model, c.serial));
    }
    EXPECT_EQ(PVDID::toDID(105, 0x40001), PVDID::toDID(105, 1));
}

TEST(PVDIDTest, DecodesBothForms)
{
    struct Case {
        uint32_t did;
        int model;
        int serial;
    } cases[] = {
        {0x140004D2, 146, 1234},     {0x01A51170, 105, 70000},  {0x10000005, 1024, 5},
        {0x00040000, 1, 0},          {0x1FFFFFF, 127, 0x3ffff},  // below 0x2000000: narrow
        {0x02000001, 128, 1},                                    // from 0x2000000 on: wide
        {0x10400001, 142, 0x400001},  // top byte 16 without 1024 in bits 31-18
        {0xFF000001, 125, 1},         // top byte read as a signed 8-bit number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "did 0x" << c.did);
        int model = -1, serial = -1;
        PVDID::fromDID(c.did, model, serial);
        EXPECT_EQ(c.model, model);
        EXPECT_EQ(c.serial, serial);
        EXPECT_EQ(c.model, PVDID::modelFromDID(c.did));
    }
}

TEST(PVDIDTest, ConstructorsKeepTheDidEqualToModelAndSerial)
{
    PVDID unknown;
    EXPECT_EQ(PVVerUnknown, unknown.getModel());
    EXPECT_EQ(0, unknown.getSerial());
    EXPECT_EQ(0u, unknown.getDID());

    PVDID built(0, 1025);  // (serial, model): the unknown model is stored as encoded
    EXPECT_EQ(1, built.getModel());
    EXPECT_EQ(0x00040000u, built.getDID());
    EXPECT_EQ(0, PVDID(2000, 1025).getModel());

    PVDID board(1234, 146);
    EXPECT_EQ(146, board.getModel());
    EXPECT_EQ(1234, board.getSerial());
    EXPECT_EQ(0x140004D2u, board.getDID());
    EXPECT_EQ(0x140004D2u, static_cast<unsigned>(board));
    EXPECT_EQ(0x140004D2, static_cast<int>(board));

    // Decodable DIDs survive decoding and encoding again.
    for (uint32_t did : {0x140004D2u, 0x01A51170u, 0x10000005u, 0x02ABCDEFu}) {
        PVDID from(did);
        EXPECT_EQ(did, from.getDID());
    }

    // setDID re-encodes, assignDID keeps the DID as received.
    PVDID set, assigned;
    set.setDID(0xFF000001);
    assigned.assignDID(0xFF000001);
    EXPECT_EQ(125, set.getModel());
    EXPECT_EQ(PVDID::toDID(125, 1), set.getDID());
    EXPECT_EQ(125, assigned.getModel());
    EXPECT_EQ(0xFF000001u, assigned.getDID());

    // Model 142 has no encoding of its own; encoding it must still work.
    PVDID reserved(3, PVVerRESERVED);
    EXPECT_EQ(0x10000003u, reserved.getDID());
}

TEST(PVDIDTest, ComparesDidsOnly)
{
    PVDID assigned;
    assigned.assignDID(0xFF000001);
    PVDID reencoded(0xFF000001u);
    EXPECT_NE(assigned, reencoded);

    // Different models, same DID: model 142 encodes onto the protocol processor's range.
    PVDID reserved(5, PVVerRESERVED);
    PVDID processor(5, PVVerProtocolProcessor);
    EXPECT_NE(reserved.getModel(), processor.getModel());
    EXPECT_EQ(reserved, processor);

    PVDID board(1234, 146);
    EXPECT_TRUE(board == 0x140004D2u);
    EXPECT_TRUE(0x140004D2 == board);
    EXPECT_TRUE(board != 0);
}

TEST(PVDIDTest, FamilyNameAndText)
{
    struct Case {
        int model;
        int family;
    } cases[] = {
        {100, 2}, {102, 2}, {134, 2}, {135, 2}, {103, 1}, {105, 1}, {129, 1},
        {132, 1}, {128, 4}, {133, 4}, {146, 6}, {139, 0}, {106, 0}, {1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(c.family, PVDID(1, c.model).getFamily());
    }
    // The family of a received DID number.
    EXPECT_EQ(6, PVDID(0x140004D2u).getFamily());

    string text;
    PVDID(41234, 103).toString(text);
    EXPECT_STREQ("M103.41234", text.Text());
    EXPECT_STREQ("M103", PVDID(41234, 103).getModelName().Text());

    PVDID(7, 106).toString(text);  // a model without a name
    EXPECT_STREQ(".7", text.Text());
    EXPECT_STREQ("", PVDID(7, 106).getModelName().Text());
}

TEST(PVDIDTest, UnitIdentifier)
{
    EXPECT_EQ(PVVerUnknown, GetDeviceDID().getModel());
    EXPECT_EQ(0u, GetDeviceDIDNumber());

    SetDeviceDID(PVDID(41234, 103));
    EXPECT_EQ(PVDID::toDID(103, 41234), GetDeviceDIDNumber());
    EXPECT_EQ(103, GetDeviceDID().getModel());
    EXPECT_EQ(41234, GetDeviceDID().getSerial());
    SetDeviceDID(PVDID());
}

}  // namespace
