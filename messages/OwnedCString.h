// XdrOwnedCString: codes a NUL-terminated text that its holder owns (MemMalloc). Under
// decode the text is read into a new array, and the old one is freed and replaced only
// when the whole text was read; so the holder never hands the codec an array that it
// would fill as if it held max_length + 1 bytes, and a failed decode keeps the old text.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"
#include "runtime/Mem.h"

inline bool XdrOwnedCString(CXDR* xdr, char** text, uint32_t max_length)
{
    if (!xdr->IsDecoding())
        return xdr->XdrCString(text, max_length);
    char* decoded = nullptr;
    if (!xdr->XdrCString(&decoded, max_length))
        return false;
    Corvane::MemFree(*text);
    *text = decoded;
    return true;
}
