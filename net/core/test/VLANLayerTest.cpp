#include "net/core/VLANLayer.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

class VLANLayerTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        vlan.SetUpper(&above);
        vlan.SetLower(&below);
    }
    void Configure(const char* mode, const char* vid = nullptr)
    {
        Group group("VLAN");
        group.SetValue("mode", mode);
        if (vid)
            group.SetValue("vid", vid);
        vlan.Reload(&group);
    }
    VLAN::Layer vlan{nullptr};
    Recorder above, below;
};

TEST_F(VLANLayerTest, DownwardConversionByMode)
{
    struct Case {
        const char* what;
        const char* mode;
        Bytes in;
        Bytes out;
        uint16_t field;
        VLAN::Layer::Counter counted;
    } cases[] = {
        {"prefixed",
         "2",
         {0x00, 0x05, 0x08, 0x00, 0x45},
         {0x00, 0x05, 0x08, 0x00, 0x45},
         5,
         VLAN::Layer::kTxVlan},
        {"two-byte id",
         "1",
         {0xA0, 0x05, 0x08, 0x00, 0x45},
         {0x00, 0x05, 0x45},
         5,
         VLAN::Layer::kTxVlan},
        {"bare", "0", {0x00, 0x01, 0x08, 0x00, 0x45}, {0x45}, 1, VLAN::Layer::kTxNorm},
        {"buffer field", "3", {0x00, 0x07, 0x08, 0x00, 0x45}, {0x45}, 7, VLAN::Layer::kTxVlan},
        {"unknown mode",
         "9",
         {0x00, 0x05, 0x08, 0x00, 0x45},
         {0x00, 0x05, 0x08, 0x00, 0x45},
         5,
         VLAN::Layer::kTxVlan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.mode);
        vlan.GetCounters().Reset();
        below.seen.clear();
        EXPECT_TRUE(vlan.PushDown(BufferWith(c.in)));
        ASSERT_EQ(below.seen.size(), 1u);
        EXPECT_EQ(below.seen[0].data, c.out);
        EXPECT_EQ(below.seen[0].vlan, c.field);
        EXPECT_EQ(vlan.Count(c.counted), 1);
    }
}

TEST_F(VLANLayerTest, RefusedDownwardPushHandsTheBufferBackUntouched)
{
    below.accept = false;
    for (const char* mode : {"0", "1", "3"}) {
        SCOPED_TRACE(mode);
        Configure(mode);
        Bytes packet = {0x20, 0x01, 0x08, 0x00, 0x45, 0x00};
        MssgBuf* buf = BufferWith(packet);
        uint32_t offset = buf->m_offset;
        EXPECT_FALSE(vlan.PushDown(buf));
        EXPECT_EQ(buf->m_offset, offset);
        EXPECT_EQ(Bytes(buf->Data(), buf->Data() + buf->m_length), packet);
        MssgBuf::Release(buf, "test");
    }
    EXPECT_EQ(vlan.Count(VLAN::Layer::kTxNorm) + vlan.Count(VLAN::Layer::kTxVlan), 0);
}

TEST_F(VLANLayerTest, UpwardConversionByMode)
{
    struct Case {
        const char* what;
        const char* mode;
        const char* vid;
        Bytes in;
        uint16_t field;
        Bytes out;
        VLAN::Layer::Counter counted;
    } cases[] = {
        {"two-byte id 5",
         "1",
         nullptr,
         {0x00, 0x05, 0x45},
         1,
         {0x00, 0x05, 0x08, 0x00, 0x45},
         VLAN::Layer::kRxVlan},
        {"two-byte id 1",
         "1",
         nullptr,
         {0x00, 0x01, 0x45},
         1,
         {0x00, 0x01, 0x08, 0x00, 0x45},
         VLAN::Layer::kRxNorm},
        {"bare vid 1", "0", "1", {0x45}, 1, {0x00, 0x01, 0x08, 0x00, 0x45}, VLAN::Layer::kRxNorm},
        {"buffer field 12",
         "3",
         nullptr,
         {0x45},
         12,
         {0x00, 0x0C, 0x08, 0x00, 0x45},
         VLAN::Layer::kRxNorm},
        {"prefixed",
         "2",
         nullptr,
         {0x00, 0x09, 0x08, 0x00, 0x45},
         1,
         {0x00, 0x09, 0x08, 0x00, 0x45},
         VLAN::Layer::kRxVlan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.mode, c.vid);
        vlan.GetCounters().Reset();
        above.seen.clear();
        MssgBuf* buf = BufferWith(c.in);
        buf->m_vlan = c.field;
        EXPECT_TRUE(vlan.PushUp(buf));
        ASSERT_EQ(above.seen.size(), 1u);
        EXPECT_EQ(above.seen[0].data, c.out);
        EXPECT_EQ(vlan.Count(c.counted), 1);
    }

    // Without headroom for the prefix: refused, nothing counted.
    Configure("0");
    vlan.GetCounters().Reset();
    MssgBuf* tight = BufferWith({0x45}, 2);
    EXPECT_FALSE(vlan.PushUp(tight));
    MssgBuf::Release(tight, "test");
    EXPECT_EQ(vlan.Count(VLAN::Layer::kRxNorm) + vlan.Count(VLAN::Layer::kRxVlan), 0);
}

TEST_F(VLANLayerTest, ReloadAndPushedOptions)
{
    Configure("0", "7");
    EXPECT_EQ(vlan.GetMode(), 1);
    Configure("0", "1");
    EXPECT_EQ(vlan.GetMode(), 0);

    Options options;
    vlan.OnOptions(options);  // no VLAN group: nothing changes
    EXPECT_EQ(vlan.GetMode(), 0);
    options.FindGroup("VLAN", true)->SetValue("mode", "3");
    vlan.OnOptions(options);
    EXPECT_EQ(vlan.GetMode(), 3);

    TextSink out;
    vlan.Command(&out, "vlan", 0, nullptr);
    EXPECT_EQ(out.text, "USAGE: vlan {stats|params}\r\n");
    // The words after "stats" go to the counters.
    const char* set[] = {"stats", "set", "rx_vlan", "5"};
    vlan.Command(&out, "vlan", 4, set);
    out.text.clear();
    const char* stats[] = {"stats"};
    vlan.Command(&out, "vlan", 1, stats);
    EXPECT_NE(std::string::npos, out.text.find("rx_vlan = 5")) << out.text;
    // And the words after "params" to the parameters.
    out.text.clear();
    const char* show[] = {"params", "show", "mode"};
    vlan.Command(&out, "vlan", 3, show);
    EXPECT_EQ(out.text, "mode = 3\n");
}

TEST_F(VLANLayerTest, StripperServesOnlyVlanOneOfTheOwnHost)
{
    VLAN::Stripper stripper("stripper");
    Recorder host, column;
    stripper.SetLower(&host);
    stripper.SetUpper(&column);
    EXPECT_TRUE(stripper.PushUp(BufferWith({0x45, 0x00})));
    ASSERT_EQ(column.seen.size(), 1u);
    EXPECT_EQ(column.seen[0].data, (Bytes{0x00, 0x01, 0x08, 0x00, 0x45, 0x00}));

    EXPECT_TRUE(stripper.PushDown(BufferWith({0x00, 0x01, 0x08, 0x00, 0x45})));
    MssgBuf* other = BufferWith({0x00, 0x03, 0x08, 0x00, 0x45});
    EXPECT_TRUE(stripper.PushDown(other));
    EXPECT_STREQ(other->m_released_by, "stripper");
    EXPECT_TRUE(stripper.PushDown(BufferWith({0x00, 0x01})));
    ASSERT_EQ(host.seen.size(), 1u);
    EXPECT_EQ(host.seen[0].data, Bytes{0x45});
}

}  // namespace
