/*
 * Turns a demand into an 8-bit code through precomputed tables, and packs that code with flags and
 * a VR id into a 16-bit word. SetRange does the work in a fixed order: it drops the old arrays,
 * derives breakpoints and slopes, then fills both tables from them. Encode and Decode afterwards
 * only read the tables, and the demand word functions build on them. The two fill routines use
 * mirrored formulas and must be changed together.
 */
#include "qos/core/DemandQuantizer.h"

#include <cmath>
#include <new>

#include "runtime/Saturate.h"

namespace Corvane {
namespace Demand {

namespace {

constexpr int kCodes = 256;
constexpr int kFirstSegmentCode = 128;

// v + 0.5 in double, truncated: how every table entry is rounded.
int32_t RoundHalfUp(float value)
{
    return SaturatingCast<int32_t>(static_cast<double>(value) + 0.5);
}

}  // namespace

Quantizer::Quantizer() : m_range(0.0f), m_segments(-1), m_code_count(0), m_encode_size(0) {}

Quantizer::~Quantizer() = default;

void Quantizer::Release()
{
    m_code_points.reset();
    m_value_points.reset();
    m_slopes.reset();
    m_encode.reset();
    m_encode_size = 0;
    m_decode.reset();
}

void Quantizer::SetRange(int32_t range)
{
    if (range <= 0)
        return;
    float as_float = static_cast<float>(range);
    if (as_float == m_range)
        return;
    // Needed because a range below 256 builds no breakpoints, and arrays left from the former
    // range would still answer the accessors.
    Release();
    m_range = as_float;
    BuildBreakpoints();
    FillEncodeTable();
    FillDecodeTable();
}

void Quantizer::BuildBreakpoints()
{
    m_code_count = kCodes;
    if (m_range > 0.0f && m_range < 256.0f) {
        m_segments = 0;
        return;
    }
    // The segment count is the rounded log2 of range / 128. For 2048 that is 4, with code points
    // 128, 192, 224, 240, 256, value points 128, 256, 512, 1024, 2048 and slopes 2, 8, 32, 64.
    float quotient = m_range / 128.0f;
    float log_ratio = static_cast<float>(std::log(static_cast<double>(quotient)) / std::log(2.0));
    int n = SaturatingCast<int>(static_cast<double>(log_ratio) + 0.5);
    if (n > kMaxSegments)
        n = kMaxSegments;
    if (n < 1)
        n = 1;
    m_segments = n;

    m_code_points.reset(new (std::nothrow) int32_t[n + 1]);
    m_value_points.reset(new (std::nothrow) float[n + 1]);
    m_slopes.reset(new (std::nothrow) float[n]);
    if (m_code_points) {
        m_code_points[0] = kFirstSegmentCode;
        m_code_points[n] = kCodes;
        for (int i = 0; i + 1 < n; ++i)
            m_code_points[i + 1] = (m_code_points[i] + m_code_points[n]) / 2;
    }
    if (m_value_points) {
        m_value_points[0] = 128.0f;
        m_value_points[n] = m_range;
        // Halves downwards from the range but leaves entry 0 at 128, so the first segment absorbs
        // the rest when the count is capped: for 65536 it runs from 128 to 2048.
        for (int i = n - 1; i >= 1; --i)
            m_value_points[i] = m_value_points[i + 1] * 0.5f;
    }
    if (m_slopes && m_code_points && m_value_points) {
        for (int j = 0; j < n; ++j)
            m_slopes[j] = (m_value_points[j + 1] - m_value_points[j]) /
                          static_cast<float>(m_code_points[j + 1] - m_code_points[j]);
    } else {
        m_slopes.reset();
    }
}

void Quantizer::FillEncodeTable()
{
    // One entry more than the range, so that the range itself has one.
    uint32_t size = static_cast<uint32_t>(SaturatingCast<int32_t>(m_range)) + 1u;
    m_encode.reset(new (std::nothrow) uint8_t[size]);
    if (!m_encode)
        return;
    m_encode_size = size;
    bool have_points = m_code_points && m_value_points && m_slopes;
    for (uint32_t b = 0; b < size; ++b) {
        uint8_t code = 0;
        if (m_segments == 0) {
            code = static_cast<uint8_t>(b % kCodes);
        } else if (!have_points) {
            code = 0;
        } else if (static_cast<float>(b) < m_value_points[0]) {
            code = static_cast<uint8_t>(b);
        } else {
            float value = static_cast<float>(b);
            int j = 0;
            while (j + 1 < m_segments && !(value <= m_value_points[j + 1]))
                ++j;
            // The - 1 lets the range end on code 255; without it 2048 would give 256 and wrap to
            // 0. For 300 under range 2048 this is (300 - 256) / 8 + 192 - 1 = 196.5, rounded to
            // 197.
            float v = (value - m_value_points[j]) / m_slopes[j] +
                      static_cast<float>(m_code_points[j]) - 1.0f;
            code = static_cast<uint8_t>(RoundHalfUp(v) & 0xff);
        }
        m_encode[b] = code;
    }
}

void Quantizer::FillDecodeTable()
{
    m_decode.reset(new (std::nothrow) int32_t[kCodes]);
    if (!m_decode)
        return;
    bool have_points = m_code_points && m_value_points && m_slopes;
    for (int c = 0; c < kCodes; ++c) {
        int32_t value = 0;
        if (m_segments == 0 || (have_points && c < m_code_points[0])) {
            value = c;
        } else if (have_points) {
            int j = 0;
            while (j + 1 < m_segments && c >= m_code_points[j + 1])
                ++j;
            // Adds back the 1 that encoding took off: code 197 gives 8 * 6 + 256 = 304, which
            // encodes to 197 again.
            float v =
                m_slopes[j] * static_cast<float>(c - m_code_points[j] + 1) + m_value_points[j];
            value = RoundHalfUp(v);
        }
        m_decode[c] = value;
    }
}

uint8_t Quantizer::Encode(int32_t demand) const
{
    if (!m_encode)
        return 0;
    // A negative demand is a total that wrapped past 2^31: as large as it gets.
    if (demand < 0 || static_cast<float>(demand) > m_range)
        demand = SaturatingCast<int32_t>(m_range);
    uint32_t index = static_cast<uint32_t>(demand);
    // Floats above 2^24 lose single units, so a demand of 16777217 passes the test against a range
    // of 16777216 and would index one past the end.
    if (index >= m_encode_size)
        index = m_encode_size - 1;
    return m_encode[index];
}

int32_t Quantizer::Decode(uint32_t code) const
{
    return m_decode ? m_decode[code & 0xff] : 0;
}

int32_t Quantizer::GetCodeBreakpoint(int i) const
{
    return (m_code_points && i >= 0 && i <= m_segments) ? m_code_points[i] : 0;
}

float Quantizer::GetValueBreakpoint(int i) const
{
    return (m_value_points && i >= 0 && i <= m_segments) ? m_value_points[i] : 0.0f;
}

float Quantizer::GetSlope(int j) const
{
    return (m_slopes && j >= 0 && j < m_segments) ? m_slopes[j] : 0.0f;
}

uint16_t PackDemandWord(bool flag_a, bool flag_b, uint32_t vr_id, uint8_t code)
{
    // The mask keeps the VR id off bit 15, where flag A sits: id 0x45 with flag A and code 0x10
    // gives 0xC510.
    uint32_t word = (static_cast<uint32_t>(flag_a) << 15) | (static_cast<uint32_t>(flag_b) << 14) |
                    ((vr_id << 8) & 0x7fffu) | code;
    return static_cast<uint16_t>(word);
}

uint16_t PackDemandWord(const Quantizer& quantizer, bool flag_a, bool flag_b, uint32_t vr_id,
                        int32_t demand)
{
    return PackDemandWord(flag_a, flag_b, vr_id, quantizer.Encode(demand));
}

DemandWordFields UnpackDemandWord(const Quantizer& quantizer, uint16_t word)
{
    DemandWordFields fields;
    fields.flag_a = (word & 0x8000u) != 0;
    fields.vr_id = static_cast<uint16_t>((word >> 8) & 0x7fu);
    fields.demand = quantizer.Decode(word & 0xffu);
    return fields;
}

}  // namespace Demand
}  // namespace Corvane
