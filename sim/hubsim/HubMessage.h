// A message of the hub in its on-the-air form.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/CEncodableItem.h"

namespace Corvane {

// The encoded bytes of message; empty when it does not encode.
inline std::vector<uint8_t> Encoded(CEncodableItem& message)
{
    std::vector<uint8_t> area(4096);
    uint32_t size = uint32_t(area.size());
    if (!message.Encode(area.data(), &size))
        return {};
    area.resize(size);
    return area;
}

}  // namespace Corvane
