#include "runtime/Hash.h"

namespace Corvane {

static inline uint32_t HashStep(uint32_t hash, unsigned char c)
{
    return c ^ (hash >> 28) ^ (hash << 4);
}

uint32_t HashString(const char* text)
{
    uint32_t hash = 0;
    if (text) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
            hash = HashStep(hash, *p);
    }
    return hash;
}

uint32_t HashBytes(const void* data, size_t length)
{
    uint32_t hash = 0;
    if (data) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < length; ++i)
            hash = HashStep(hash, p[i]);
    }
    return hash;
}

}  // namespace Corvane
