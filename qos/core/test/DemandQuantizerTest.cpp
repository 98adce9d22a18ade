#include "qos/core/DemandQuantizer.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace Corvane;
using namespace Corvane::Demand;

namespace {

TEST(DemandQuantizerTest, DefaultRangeReproducesTheTable)
{
    Quantizer quantizer;
    quantizer.SetDefaultRange();
    struct Case {
        int32_t value;
        int code;
    } encode[] = {{0, 0},      {127, 127},  {128, 127},  {129, 128},    {130, 128},
                  {131, 129},  {256, 191},  {259, 191},  {260, 192},    {512, 223},
                  {527, 223},  {528, 224},  {1024, 239}, {1055, 239},   {1056, 240},
                  {2047, 255}, {2048, 255}, {2049, 255}, {100000, 255}, {INT32_MAX, 255}};
    for (const Case& c : encode)
        EXPECT_EQ(quantizer.Encode(c.value), c.code) << c.value;
    Case decode[] = {{127, 127}, {130, 128},  {256, 191},  {264, 192}, {512, 223},
                     {544, 224}, {1024, 239}, {1088, 240}, {2048, 255}};
    for (const Case& c : decode)
        EXPECT_EQ(quantizer.Decode(c.code), c.value) << c.code;
    EXPECT_EQ(quantizer.Decode(0x100 + 130), quantizer.Decode(130));
}

TEST(DemandQuantizerTest, TheDecodeTableFollowsItsSegmentFormulas)
{
    Quantizer quantizer;
    quantizer.SetDefaultRange();
    for (int code = 0; code < 256; ++code) {
        int32_t expected = code < 128   ? code
                           : code < 192 ? 128 + 2 * (code - 127)
                           : code < 224 ? 256 + 8 * (code - 191)
                           : code < 240 ? 512 + 32 * (code - 223)
                                        : 1024 + 64 * (code - 239);
        EXPECT_EQ(quantizer.Decode(code), expected) << code;
        EXPECT_EQ(quantizer.Encode(quantizer.Decode(code)), code) << code;
    }
}

TEST(DemandQuantizerTest, ANegativeDemandIsAWrappedTotalAndTakesTheTopCode)
{
    Quantizer quantizer;
    quantizer.SetDefaultRange();
    for (int32_t wrapped : {-1, -2000, INT32_MIN})
        EXPECT_EQ(quantizer.Encode(wrapped), 255) << wrapped;
    quantizer.SetRange(100);
    EXPECT_EQ(quantizer.Encode(-1), 100);
}

TEST(DemandQuantizerTest, RangesGiveTheirBreakpoints)
{
    struct Case {
        int32_t range;
        std::vector<int32_t> codes;
        std::vector<float> values;
    } cases[] = {
        {256, {128, 256}, {128.0f, 256.0f}},
        {2048, {128, 192, 224, 240, 256}, {128, 256, 512, 1024, 2048}},
        {4096, {128, 192, 224, 240, 248, 256}, {128, 256, 512, 1024, 2048, 4096}},
        {100000,
         {128, 192, 224, 240, 248, 252, 256},
         {128, 3125, 6250, 12500, 25000, 50000, 100000}},
    };
    for (const Case& c : cases) {
        Quantizer quantizer;
        quantizer.SetRange(c.range);
        ASSERT_EQ(quantizer.GetSegmentCount(), static_cast<int>(c.codes.size()) - 1) << c.range;
        for (size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(quantizer.GetCodeBreakpoint(static_cast<int>(i)), c.codes[i]) << c.range;
            EXPECT_EQ(quantizer.GetValueBreakpoint(static_cast<int>(i)), c.values[i]) << c.range;
        }
        for (int code = 0; code < 256; ++code)
            EXPECT_EQ(quantizer.Encode(quantizer.Decode(code)), code) << c.range << " " << code;
        EXPECT_EQ(quantizer.Encode(c.range), 255);
    }
    Quantizer one;
    one.SetRange(256);
    EXPECT_EQ(one.GetSlope(0), 1.0f);
    Quantizer standard;
    standard.SetDefaultRange();
    std::vector<float> slopes;
    for (int j = 0; j < 4; ++j)
        slopes.push_back(standard.GetSlope(j));
    EXPECT_EQ(slopes, (std::vector<float>{2, 8, 32, 64}));
}

TEST(DemandQuantizerTest, SmallRangesAreTheIdentityAndBadRangesChangeNothing)
{
    Quantizer quantizer;
    EXPECT_EQ(quantizer.Encode(50), 0);
    EXPECT_EQ(quantizer.Decode(50), 0);
    EXPECT_EQ(quantizer.GetSegmentCount(), -1);
    quantizer.SetRange(0);
    quantizer.SetRange(-10);
    EXPECT_EQ(quantizer.GetSegmentCount(), -1);
    EXPECT_EQ(quantizer.GetCodeCount(), 0);

    quantizer.SetRange(200);
    EXPECT_EQ(quantizer.GetSegmentCount(), 0);
    EXPECT_EQ(quantizer.GetCodeCount(), 256);
    EXPECT_EQ(quantizer.Encode(150), 150);
    EXPECT_EQ(quantizer.Encode(300), 200);
    EXPECT_EQ(quantizer.Decode(250), 250);
    EXPECT_EQ(quantizer.Decode(0x1ff), 255);

    quantizer.SetRange(-5);
    EXPECT_EQ(quantizer.GetRange(), 200.0f);
    quantizer.SetDefaultRange();
    EXPECT_EQ(quantizer.Encode(300), 197);
    quantizer.SetDefaultRange();  // the same range: nothing rebuilt
    EXPECT_EQ(quantizer.GetSegmentCount(), 4);
}

TEST(DemandWordTest, PacksAndUnpacksTheFields)
{
    Quantizer quantizer;
    quantizer.SetDefaultRange();
    EXPECT_EQ(PackDemandWord(quantizer, true, false, 3, 300), 0x83C5);
    struct Case {
        bool a, b;
        uint32_t vr;
        uint8_t code;
        uint16_t word;
    } cases[] = {
        {false, false, 0, 0, 0x0000},    {true, true, 0, 0, 0xC000},
        {false, false, 63, 1, 0x3F01},   {false, false, 64, 2, 0x4002},  // VR bit 6 = flag B
        {false, false, 200, 3, 0x4803},  // only the low 7 bits of the VR id
        {true, false, 127, 255, 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackDemandWord(c.a, c.b, c.vr, c.code), c.word) << c.vr;

    DemandWordFields fields = UnpackDemandWord(quantizer, 0x83C5);
    EXPECT_TRUE(fields.flag_a);
    EXPECT_EQ(fields.vr_id, 3);
    EXPECT_EQ(fields.demand, 304);  // code 197 stands for 300 to 307
    fields = UnpackDemandWord(quantizer, 0x4280);
    EXPECT_FALSE(fields.flag_a);
    EXPECT_EQ(fields.vr_id, 0x42);
    EXPECT_EQ(fields.demand, 130);
}

}  // namespace
