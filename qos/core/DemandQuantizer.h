// The demand code and the demand word that a TDMA remote sends the hub.
//
// `Demand::Quantizer` maps a demand value to an 8-bit code and back. Codes 0 to 127 stand
// for themselves; the codes above cover the values up to the range (2048 by default) in
// up to six segments whose width doubles from one to the next, so small demands are exact
// and large ones coarse. All floating-point work happens when the range is set; Encode and
// Decode are single table look-ups, and encoding the decoded value of any code gives that
// code again. A range below 256 makes both tables the identity on the low 8 bits. A failed
// allocation leaves its table absent: Encode and Decode then answer 0.
//
// The demand word (16 bits): bit 15 flag A, bit 14 flag B ORed with bit 6 of the VR id,
// bits 13-8 the VR id's bits 5-0, bits 7-0 the demand code. So flag B and VR id bit 6
// read back as one bit.
#pragma once

#include <cstdint>
#include <memory>

namespace Corvane {
namespace Demand {

class Quantizer {
public:
    // The range the control plane uses.
    static constexpr int32_t kDefaultRange = 2048;
    // At most this many segments above code 127.
    static constexpr int kMaxSegments = 6;

    // Range 0, segment count -1, code count 0, no tables.
    Quantizer();
    ~Quantizer();
    Quantizer(const Quantizer&) = delete;
    Quantizer& operator=(const Quantizer&) = delete;

    // Rebuilds the breakpoints and both tables for the largest demand that has a code of
    // its own; the same range again, or one of 0 or less, changes nothing.
    void SetRange(int32_t range);
    void SetDefaultRange() { SetRange(kDefaultRange); }

    // The code of a demand value: values above the range take the range's code, and so do
    // negative ones (a wrapped total of 2^31 or more); 0 without a table.
    uint8_t Encode(int32_t demand) const;
    // The demand value of a code (its low 8 bits); 0 without a table.
    int32_t Decode(uint32_t code) const;

    float GetRange() const { return m_range; }
    int GetSegmentCount() const { return m_segments; }
    int GetCodeCount() const { return m_code_count; }
    // Breakpoint i (0 to segment count) and slope j (0 to segment count - 1); 0 when
    // absent or out of range.
    int32_t GetCodeBreakpoint(int i) const;
    float GetValueBreakpoint(int i) const;
    float GetSlope(int j) const;

private:
    void Release();
    void BuildBreakpoints();
    void FillEncodeTable();
    void FillDecodeTable();

    float m_range;
    int m_segments;
    int m_code_count;
    std::unique_ptr<int32_t[]> m_code_points;  // segments + 1
    std::unique_ptr<float[]> m_value_points;   // segments + 1
    std::unique_ptr<float[]> m_slopes;         // segments
    std::unique_ptr<uint8_t[]> m_encode;       // range + 1 entries
    uint32_t m_encode_size;
    std::unique_ptr<int32_t[]> m_decode;  // 256 entries
};

// The fields of a demand word.
struct DemandWordFields {
    bool flag_a;
    uint16_t vr_id;  // bits 14-8: the VR id's low 7 bits, flag B included in bit 6
    int32_t demand;  // the decoded code
};

// flag A << 15 | flag B << 14 | (VR id << 8) & 0x7fff | code.
uint16_t PackDemandWord(bool flag_a, bool flag_b, uint32_t vr_id, uint8_t code);
// The same with the demand encoded by quantizer.
uint16_t PackDemandWord(const Quantizer& quantizer, bool flag_a, bool flag_b, uint32_t vr_id,
                        int32_t demand);
// Bit 15, bits 14-8, and the quantizer's Decode of bits 7-0.
DemandWordFields UnpackDemandWord(const Quantizer& quantizer, uint16_t word);

}  // namespace Demand
}  // namespace Corvane
