// The remote's transmit sizes: the timeplan table, the TRANSEC switch and the sizes cut from
// the burst payload.
#include "control/RemoteBurstSizes.h"

#include <gtest/gtest.h>

#include <string>

#include "config/Options.h"

namespace Corvane {
namespace {

Options Parse(const std::string& text)
{
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), true)) << options.GetError();
    return options;
}

TEST(RemoteBurstSizes, TimeplanBurstSizes)
{
    struct Case {
        uint32_t size;
        bool transec;
        uint32_t payload, total, trailer;
    };
    const Case cases[] = {
        {100, true, 78, 84, 0},    {100, false, 98, 100, 0},  {170, true, 142, 156, 6},
        {170, false, 168, 172, 0}, {438, true, 414, 424, 2},  {438, false, 436, 440, 0},
        {250, true, 98, 100, 0},   {250, false, 98, 100, 0},  {0, true, 98, 100, 0},
        {171, false, 98, 100, 0},
    };
    for (const Case& c : cases) {
        RemoteBurstValues v = TimeplanBurstValues(c.size, c.transec);
        EXPECT_EQ(v.payload, c.payload) << c.size << " " << c.transec;
        EXPECT_EQ(v.total, c.total) << c.size << " " << c.transec;
        EXPECT_EQ(v.trailer, c.trailer) << c.size << " " << c.transec;
        EXPECT_FALSE(v.turbo) << c.size << " " << c.transec << ": no timeplan size is turbo";
    }
}

TEST(RemoteBurstSizes, FirmwareTransecNeedsEncFlag)
{
    struct Case {
        const char* text;
        bool firmware;
    };
    const Case cases[] = {
        {"", false},
        {"[TRANSEC]\n", false},
        {"[TRANSEC]\nenc_flag = 1\n", true},
        {"[TRANSEC]\nenc_flag = 1\ninroute_firmware_transec = 0\n", false},
        {"[TRANSEC]\nenc_flag = 0\ninroute_firmware_transec = 1\n", false},
    };
    for (const Case& c : cases) {
        Options options = Parse(c.text);
        EXPECT_EQ(IsFirmwareTransec(&options), c.firmware) << c.text;
    }
    EXPECT_FALSE(IsFirmwareTransec(nullptr));
}

TEST(RemoteBurstSizes, SizesCutFromThePayload)
{
    EXPECT_EQ(SegmentPayload(98, false), 90u);
    EXPECT_EQ(SegmentPayload(98, true), 88u);
    EXPECT_EQ(PullLimit(98), 96u);
    EXPECT_EQ(InrouteReloadSize(98, false), 100u);
    EXPECT_EQ(InrouteReloadSize(98, true), 101u);
}

}  // namespace
}  // namespace Corvane
