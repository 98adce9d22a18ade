/*
 * Drives the mesh and multicast layers through their push and pull calls, between small neighbours
 * that keep or refuse buffers. Mesh puts an 8-byte prefix in front of frames going down and strips
 * 8 bytes from those going up; multicast strips a 6-byte header and passes up UD frames only. Both
 * return true even for a frame they drop, so the tests tell delivery from dropping by the
 * neighbour's list or by the name recorded at release.
 */
#include "link/core/LinkMesh.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/core/test/LinkFixtures.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

// Keeps what is pushed to it either way (or refuses it).
class Sink : public ::Protocol {
public:
    Sink() : Protocol("sink") {}
    ~Sink() override
    {
        for (MssgBuf* buf : taken)
            MssgBuf::Release(buf, "sink");
    }
    bool PushUp(MssgBuf* buf) override { return Take(buf); }
    bool PushDown(MssgBuf* buf) override { return Take(buf); }
    // True means the sink now owns the buffer and releases it on destruction. False leaves it with
    // the caller, so the refusal check must come before storing, or the buffer would be released
    // twice.
    bool Take(MssgBuf* buf)
    {
        if (refuse)
            return false;
        taken.push_back(buf);
        return true;
    }
    bool refuse = false;
    std::vector<MssgBuf*> taken;
};

using LinkMeshTest = PoolBooksTest;

TEST_F(LinkMeshTest, MeshPrefixGoingDownAndUp)
{
    Link::Mesh mesh;
    Sink below;
    Sink above;
    FakeUpper source;
    mesh.SetLower(&below);
    mesh.SetUpper(&above);

    MssgBuf* buf = FrameOf(std::vector<uint8_t>(100, 0x5A));
    EXPECT_TRUE(mesh.PushDown(buf));
    ASSERT_EQ(1u, below.taken.size());
    // 100 payload bytes plus the 8-byte prefix, added to the same buffer; it can still be read
    // because the sink holds it.
    EXPECT_EQ(108u, buf->m_length);
    EXPECT_EQ("7F FF 80 00 C1 00 00 00 5A",
              Hex(std::vector<uint8_t>(buf->Data(), buf->Data() + 9)));

    // Pulled frames get the same prefix; the request goes up unchanged.
    mesh.SetUpper(&source);
    // Size 4 leaves just the big-endian number as payload, so the pulled frame is 8 + 4 = 12
    // bytes.
    source.QueueUnreliable(0x01020304, 4);
    PullRequest request = PullRequest::ForVr(9);
    EXPECT_EQ("7F FF 80 00 C1 00 00 00 01 02 03 04", Hex(TakeBytes(mesh.PullDown(&request))));
    EXPECT_EQ("01 01 00 00 09 00 00 00 00", Hex(source.last_request));
    // The one queued packet is gone, so the pull yields nullptr and not a bare prefix.
    EXPECT_EQ(nullptr, mesh.PullDown(&request));
    mesh.SetUpper(&above);

    // Going up the prefix is removed unread; the buffer is marked unreliable.
    struct Case {
        uint32_t length;
        bool delivered;
        uint32_t left;
    } cases[] = {
        {7, false, 0},
        {8, true, 0},
        {20, true, 12},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps a message logged for one length from satisfying the
        // check of another.
        LogCapture log;
        MssgBuf* up = FrameOf(std::vector<uint8_t>(c.length, 0x11));
        EXPECT_TRUE(mesh.PushUp(up));
        if (c.delivered) {
            // The very same buffer is handed on, not a copy. A frame of exactly 8 bytes still
            // arrives, with length 0.
            ASSERT_EQ(up, above.taken.back());
            EXPECT_EQ(c.left, up->m_length);
            EXPECT_TRUE(up->m_flags & MssgBuf::kFlagUnreliable);
        } else {
            EXPECT_STREQ("LL-Mesh", up->m_released_by);
            EXPECT_TRUE(log.HasPart("LL: Mesh: packet too small!\n"));
        }
    }

    // Without headroom, or when the neighbour refuses, the layer releases the buffer.
    LogCapture log;
    MssgBuf* tight = NewBuffer();
    // An offset of 7 leaves one byte too few for the 8-byte prefix.
    tight->m_offset = 7;
    tight->AddTrailer(10);
    EXPECT_TRUE(mesh.PushDown(tight));
    EXPECT_STREQ("LL-Mesh", tight->m_released_by);
    EXPECT_TRUE(log.HasPart("LL: Mesh: out of room!\n"));
    below.refuse = true;
    MssgBuf* refused = FrameOf({1, 2, 3});
    EXPECT_TRUE(mesh.PushDown(refused));
    EXPECT_STREQ("LL-Mesh", refused->m_released_by);
    above.refuse = true;
    // Nine bytes are enough to pass the length check, so this release comes from the refusal.
    MssgBuf* refused_up = FrameOf(std::vector<uint8_t>(9, 0));
    EXPECT_TRUE(mesh.PushUp(refused_up));
    EXPECT_STREQ("LL-Mesh", refused_up->m_released_by);
    EXPECT_TRUE(mesh.Reload(nullptr));
}

TEST_F(LinkMeshTest, MulticastHandsUpUnnumberedDataOnly)
{
    Link::Multicast multicast;
    Sink above;
    multicast.SetUpper(&above);
    struct Case {
        std::vector<uint8_t> bytes;
        bool delivered;
    } cases[] = {
        {{0xFF, 0xFD, 0xC1, 0, 0, 0, 0xAB}, true},
        {{0xFF, 0xFD, 0xC9, 0, 0, 0, 0xAB, 0xCD}, true},  // UD with poll/final
        {{0xFF, 0xFD, 0xC0, 0, 0, 0, 0xAB}, false},       // UI
        {{0xFF, 0xFD, 0x00, 0, 0, 0, 0xAB}, false},
        {{0xFF, 0xFD, 0xC1, 0, 0}, false},  // shorter than a header
    };
    for (const Case& c : cases) {
        MssgBuf* buf = FrameOf(c.bytes);
        EXPECT_TRUE(multicast.PushUp(buf));
        if (c.delivered) {
            ASSERT_EQ(buf, above.taken.back()) << Hex(c.bytes);
            EXPECT_EQ(0xAB, buf->Data()[0]);
            // For the second case 8 - 6 = 2 bytes remain, AB CD.
            EXPECT_EQ(c.bytes.size() - 6, buf->m_length);
        } else {
            EXPECT_STREQ("LL-Multicast", buf->m_released_by) << Hex(c.bytes);
        }
    }
    above.refuse = true;
    MssgBuf* refused = FrameOf({0xFF, 0xFD, 0xC1, 0, 0, 0});
    EXPECT_TRUE(multicast.PushUp(refused));
    EXPECT_STREQ("LL-Multicast", refused->m_released_by);
    // With no upper layer there is nobody to take the buffer, so the layer must release it itself
    // or it would leak.
    multicast.SetUpper(nullptr);
    MssgBuf* orphan = FrameOf({0xFF, 0xFD, 0xC1, 0, 0, 0});
    EXPECT_TRUE(multicast.PushUp(orphan));
    EXPECT_STREQ("LL-Multicast", orphan->m_released_by);
}

}  // namespace
