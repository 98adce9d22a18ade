// The options, package, version and hub-side option messages.
#include <gtest/gtest.h>

#include "sorvik/BuildVersion.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "config/PVDID.h"
#include "messages/DownloadPackageMsg.h"
#include "messages/HPBOptionsMsgs.h"
#include "messages/LegacyDownloadMsgs.h"
#include "messages/OptionsDataMsg.h"
#include "messages/SorvikVersionsMsgs.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

using Corvane::string;

namespace {

void PutWord(Bytes& b, uint32_t v)
{
    b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

TEST(SoftwareMessagesTest, OptionsTextWithUnpaddedSoftwareVersion)
{
    OptionsDataMsg options;
    ASSERT_TRUE(options.SetText("a"));
    options.SetSoftwareVersion(string("1.2"));
    const Bytes wire{0, 1, 0, 0x19, 0, 0, 0, 1, 0x61, 0, 0, 0, 0, 0, 0, 3, 0x31, 0x2e, 0x32};
    EXPECT_EQ(Encode(options), wire);

    OptionsDataMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_STREQ(back.GetText(), "a");
    EXPECT_STREQ(back.GetSoftwareVersion(), "1.2");
    EXPECT_TRUE(back == options);

    // Version 0 carries no software version, and decoding one clears it.
    options.SetVersion(0);
    const Bytes v0{0, 0, 0, 0x19, 0, 0, 0, 1, 0x61, 0, 0, 0};
    EXPECT_EQ(Encode(options), v0);
    ASSERT_TRUE(DecodeInto(back, v0));
    EXPECT_STREQ(back.GetSoftwareVersion(), "");
    EXPECT_STREQ(back.GetText(), "a");

    // A sending message without text codes "", and equals one decoded from that.
    OptionsDataMsg empty, decoded;
    ASSERT_TRUE(DecodeInto(decoded, Encode(empty)));
    EXPECT_TRUE(decoded == empty);
}

TEST(SoftwareMessagesTest, OptionsTextLimitOnBothSides)
{
    const std::string longest(OptionsDataMsg::kMaxTextLength, 'x');
    OptionsDataMsg options;
    options.SetVersion(0);
    ASSERT_TRUE(options.SetText(longest.c_str()));
    Bytes wire = Encode(options);
    EXPECT_EQ(wire.size(), 8u + longest.size());
    OptionsDataMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_EQ(std::string(back.GetText()), longest);

    ASSERT_TRUE(options.SetText((longest + "x").c_str()));
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(options.EncodeAlloc(&buffer, &length, false));
    Corvane::MemFree(buffer);

    Bytes over{0, 0, 0, 0x19};
    PutWord(over, OptionsDataMsg::kMaxTextLength + 1);
    over.resize(over.size() + OptionsDataMsg::kMaxTextLength + 4, 'x');
    EXPECT_FALSE(DecodeInto(back, over));
    // A length that the bytes cannot hold fails before anything is allocated.
    Bytes liar{0, 0, 0, 0x19, 0, 1, 0, 0, 'a', 0, 0, 0};
    EXPECT_FALSE(DecodeInto(back, liar));
}

TEST(SoftwareMessagesTest, DownloadAnswersAndRequests)
{
    OptionsDownloadRspMsg written(OptionsDownloadRspMsg::kWritten);
    EXPECT_EQ(Encode(written), (Bytes{0, 0, 0, 0x1a, 0, 0, 0, 3}));
    OptionsUploadReqMsg upload;
    EXPECT_EQ(Encode(upload), (Bytes{0, 0, 0, 0x1b}));
    SorvikVersionsRequest versions;
    EXPECT_EQ(Encode(versions), (Bytes{0, 0, 0, 0xa0}));
    VersionReqMsg old_versions;
    EXPECT_EQ(Encode(old_versions), (Bytes{0, 0, 0, 0x17}));
    NmsOptionsReqMsg request;
    EXPECT_EQ(Encode(request), (Bytes{0, 0, 0, 0x65, 0, 0, 0, 0, 0, 0, 0, 0}));
    request.Set(-1, 2);
    EXPECT_EQ(Encode(request), (Bytes{0, 0, 0, 0x65, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 2}));
}

Bytes PackageBody(uint32_t length_word, size_t data_bytes)
{
    Bytes wire{0, 0, 0, 0x1c};
    PutWord(wire, length_word);
    for (size_t i = 0; i < data_bytes; ++i)
        wire.push_back(uint8_t(i));
    while (wire.size() % 4)
        wire.push_back(0);
    return wire;
}

TEST(SoftwareMessagesTest, PackageSegmentOfAtMostItsCapacity)
{
    DownloadPackageMsg full;
    ASSERT_TRUE(DecodeInto(full, PackageBody(1024, 1024)));
    ASSERT_NE(full.GetSegment(), nullptr);
    EXPECT_EQ(full.GetSegment()->Capacity(), 1024u);
    EXPECT_EQ(full.GetSegment()->Length(), 1024u);
    EXPECT_EQ(full.GetSegment()->Data()[1023], uint8_t(1023));
    EXPECT_EQ(Encode(full), PackageBody(1024, 1024));

    struct Case {
        uint32_t length_word;
        size_t data_bytes;
    } failing[] = {{1025, 1025}, {0xffffffff, 8}, {8, 4}};
    for (const Case& c : failing) {
        DownloadPackageMsg m;
        EXPECT_FALSE(DecodeInto(m, PackageBody(c.length_word, c.data_bytes))) << c.length_word;
        EXPECT_EQ(m.GetSegment(), nullptr) << c.length_word;  // nothing made for a bad length
    }

    // A segment the sender attached keeps its own capacity on decode.
    DownloadPackageMsg small;
    Corvane::StreamSegment* segment = new Corvane::StreamSegment;
    ASSERT_TRUE(segment->Init(5));
    small.SetSegment(segment);
    EXPECT_FALSE(DecodeInto(small, PackageBody(6, 6)));
    ASSERT_TRUE(DecodeInto(small, PackageBody(5, 5)));
    EXPECT_EQ(small.GetSegment(), segment);
    EXPECT_EQ(Encode(small), PackageBody(5, 5));

    // The receiver takes the segment; a message without one codes an empty segment.
    Corvane::StreamSegment* taken = small.TakeSegment();
    EXPECT_EQ(taken, segment);
    EXPECT_EQ(small.GetSegment(), nullptr);
    EXPECT_EQ(Encode(small), PackageBody(0, 0));
    delete taken;
}

TEST(SoftwareMessagesTest, StreamSegmentLengthAndList)
{
    Corvane::StreamSegment segment;
    EXPECT_EQ(segment.Data(), nullptr);
    ASSERT_TRUE(segment.Init(16));
    EXPECT_TRUE(segment.SetLength(16));
    EXPECT_FALSE(segment.SetLength(17));
    EXPECT_EQ(segment.Length(), 16u);
    EXPECT_EQ(segment.Data(16), segment.Data() + 16);
    EXPECT_EQ(segment.Data(17), nullptr);

    Corvane::Dlist<Corvane::StreamSegment*> list;
    list.LinkTail(&segment.Link());
    EXPECT_EQ(list.First()->Value(), &segment);
    segment.Free();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(segment.Capacity(), 0u);
}

TEST(SoftwareMessagesTest, VersionsResponseSevenStrings)
{
    SorvikVersionsResponse response;
    EXPECT_EQ(Encode(response).size(), 4u + 7 * 4);
    response.Set(SorvikVersionsResponse::kProgram, string("sorvik"));
    response.Set(SorvikVersionsResponse::kReleaseLabel,
                 string(SorvikVersionsResponse::kReleaseLabelText));
    response.Set(SorvikVersionsResponse::kFpgaVersions, string("tx:1.2, rx:3.4"));
    Bytes wire = Encode(response);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 16),
              (Bytes{0, 0, 0, 0xa1, 0, 0, 0, 6, 's', 'o', 'r', 'v', 'i', 'k', 0, 0}));
    SorvikVersionsResponse back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == response);
    EXPECT_STREQ(back.Get(SorvikVersionsResponse::kPackageFile).Text(), "");
    EXPECT_STREQ(back.Get(SorvikVersionsResponse::kReleaseLabel).Text(), SORVIK_RELEASE_LABEL);
    EXPECT_STREQ(SorvikVersionsResponse::kBuildKindText, "Final_Build");
}

TEST(SoftwareMessagesTest, OlderDownloadProtocol)
{
    VersionRspMsg versions;
    versions.SetText(0, "0123456789abcdefXYZ");  // cut to 16 characters
    versions.SetText(10, "last");
    versions.SetFurtherText("further");
    Bytes wire = Encode(versions);
    ASSERT_EQ(wire.size(), 4u + 11 * 16 + 4 + 8);
    EXPECT_EQ(std::string(wire.begin() + 4, wire.begin() + 20), "0123456789abcdef");
    VersionRspMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_STREQ(back.GetText(0), "0123456789abcdef");
    EXPECT_STREQ(back.GetText(10), "last");
    EXPECT_STREQ(back.GetText(11), "");
    EXPECT_STREQ(back.GetFurtherText(), "further");
    // Past the last text there is none, whatever the memory behind the texts holds.
    alignas(VersionRspMsg) unsigned char raw[sizeof(VersionRspMsg)];
    memset(raw, 0xA5, sizeof raw);
    VersionRspMsg* placed = new (raw) VersionRspMsg;
    for (int index : {-1, 11})
        EXPECT_STREQ(placed->GetText(index), "") << index;
    placed->~VersionRspMsg();

    DownloadReqMsg request;
    request.SetFlag1(true);
    wire = Encode(request);
    ASSERT_EQ(wire.size(), 56u);  // eight words, the 16-byte and two 4-byte fields
    EXPECT_EQ(wire[35], 2);       // the flags word after the 16-byte field
    EXPECT_FALSE(request.GetFlag0());
    // Every field distinct, in the table's order.
    DownloadReqMsg full;
    for (uint32_t i = 0; i < 5; ++i)
        full.m_words[i] = 0x11 * (i + 1);
    full.m_kind = static_cast<DownloadReqMsg::Kind>(0x66);
    for (uint8_t i = 0; i < 16; ++i)
        full.m_field16[i] = uint8_t(0xa0 + i);
    full.m_flags = 3;
    const uint8_t field4a[4] = {0xb0, 0xb1, 0xb2, 0xb3};
    const uint8_t field4b[4] = {0xc0, 0xc1, 0xc2, 0xc3};
    memcpy(full.m_field4a, field4a, 4);
    memcpy(full.m_field4b, field4b, 4);
    Bytes field16;
    for (uint8_t i = 0; i < 16; ++i)
        field16.push_back(uint8_t(0xa0 + i));
    const Bytes full_wire = Concat({Word(0x14), Word(0x11), Word(0x22), Word(0x66), field16,
                                    Word(3), Word(0x33), Bytes(field4a, field4a + 4), Word(0x44),
                                    Word(0x55), Bytes(field4b, field4b + 4)});
    EXPECT_EQ(Encode(full), full_wire);
    DownloadReqMsg full_back;
    ASSERT_TRUE(DecodeInto(full_back, full_wire));
    EXPECT_TRUE(full_back == full);

    DownloadDataMsg data;
    Bytes block(DownloadDataMsg::kCapacity + 1, 7);
    EXPECT_FALSE(data.SetData(block.data(), DownloadDataMsg::kCapacity + 1));
    ASSERT_TRUE(data.SetData(block.data(), 3));
    wire = Encode(data);
    EXPECT_EQ(wire, (Bytes{0, 0, 0, 0x16, 0, 0, 0, 0, 0, 0, 0, 3, 7, 7, 7, 0}));
    Bytes over{0, 0, 0, 0x16, 0, 0, 0, 0};
    PutWord(over, DownloadDataMsg::kCapacity + 1);
    over.resize(over.size() + DownloadDataMsg::kCapacity + 4);
    EXPECT_FALSE(DecodeInto(data, over));
    EXPECT_EQ(data.GetLength(), 3u);

    DownloadRspMsg answer(static_cast<DownloadRspMsg::Result>(2));
    EXPECT_EQ(Encode(answer), (Bytes{0, 0, 0, 0x15, 0, 0, 0, 2}));
}

TEST(SoftwareMessagesTest, HubOptionTexts)
{
    Corvane::PVDID remote(1234, 102);
    string remote_text;
    remote.toString(remote_text);
    const int32_t id = static_cast<int32_t>(remote.getDID());
    struct Case {
        int32_t operation;
        std::string text;
    } cases[] = {
        {0, "MOD_GLOBAL"},
        {1, "ADD_NETWORK net 2"},
        {3, "DEL_NETWORK net 2"},
        {4, std::string("ADD_REMOTE net 2 remote ") + remote_text.Text()},
        {6, std::string("DEL_REMOTE net 2 remote ") + remote_text.Text()},
        {12, "TYPE_DOESNT_MATTER"},
        {13, "ADD_VLAN vlan 2"},
        {15, "DEL_VLAN vlan 2"},
        {18, "CONFIRM_CONFIG"},
        {19, "UNKNOWN type 19"},
        {-1, "UNKNOWN type -1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(Corvane::HPBOptionTypeText(c.operation, 2, id).Text()), c.text);
    }
    EXPECT_STREQ(Corvane::HPBOptionStatusText(0).Text(), "OK");
    EXPECT_STREQ(Corvane::HPBOptionStatusText(12).Text(), "VLAN_ALREADY_EXIST");
    EXPECT_STREQ(Corvane::HPBOptionStatusText(13).Text(), "UNKNOWN status");

    HPBOptionsDataMsg data(4, 2, id, string("key = 1"));
    data.SetTimeStamp(9);
    data.SetSecondText(string("held only"));
    Bytes wire = Encode(data);
    ASSERT_EQ(wire.size(), 4u + 4 * 4 + 4 + 8);
    // Header, timestamp, operation, number, remote, the text padded to 8 bytes.
    EXPECT_EQ(wire, Concat({Word(0x6f), Word(9), Word(4), Word(2), Word(uint32_t(id)), Word(7),
                            Bytes{'k', 'e', 'y', ' ', '=', ' ', '1', 0}}));
    HPBOptionsDataMsg fresh;
    EXPECT_EQ(Encode(fresh), Concat({Word(0x6f), Word(0), Word(0), Word(0), Word(0), Word(0)}));
    HPBOptionsDataMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == data);
    EXPECT_STREQ(back.GetSecondText().Text(), "");
    HPBOptionsRspMsg status(5);
    EXPECT_EQ(Encode(status), (Bytes{0, 0, 0, 0x70, 0, 0, 0, 5}));
}

}  // namespace
