// An SMI bus whose reads come from a byte string (fuzz input): each read takes the next two
// bytes, big-endian; once they are used up every read fails, so no wait of the driver can
// run forever. Writes always succeed and are only counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/smi/SmiBus.h"

namespace Corvane {

class SmiInputBus : public SmiBus {
public:
    SmiInputBus(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Read(uint8_t smiAddr, uint8_t reg, uint32_t* value) override;
    bool Write(uint8_t smiAddr, uint8_t reg, uint16_t value) override;

    size_t Reads() const { return m_reads; }
    size_t Writes() const { return m_writes; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
    size_t m_reads = 0;
    size_t m_writes = 0;
};

}  // namespace Corvane
