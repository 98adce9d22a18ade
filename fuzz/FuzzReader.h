// Reads a fuzz input as a stream of numbers: bytes, then big-endian 32-bit words; past
// the end every read gives 0, so a target never reads outside its input.
#pragma once

#include <cstddef>
#include <cstdint>

class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool More() const { return m_p < m_end; }
    uint8_t U8() { return m_p < m_end ? *m_p++ : 0; }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | U8();
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};
