// CEncodableItem: the root of everything coded with CXDR. A deriving class supplies one
// coding procedure, XdrProc, that codes its fields in order with the codec's primitives and
// returns false at the first one that fails; the entry points below set up a codec for a
// whole item and run it in either direction.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"

class CEncodableItem {
public:
    virtual ~CEncodableItem() {}

    // Codes the item's fields with the codec's current operation.
    virtual bool XdrProc(CXDR* xdr) = 0;

    // Runs XdrProc on the given codec; on success *position receives the codec's position.
    // A null codec fails with *position 0. position may be null.
    bool XdrAt(CXDR* xdr, uint32_t* position);

    // Encodes into the caller's buffer of *size bytes (never grown); on success *size
    // becomes the encoded length.
    bool Encode(void* buffer, uint32_t* size);

    // Encodes into a new growable buffer (512 bytes at first). With frame_length the first
    // 4 bytes receive the total length minus 4, big-endian: the frame word of the
    // management stream. On success *length is the total number of bytes. *buffer always
    // receives the final buffer, also on failure; the caller frees it with MemFree.
    bool EncodeAlloc(uint8_t** buffer, uint32_t* length, bool frame_length);

    // Decodes the item from length bytes.
    bool Decode(const void* buffer, uint32_t length);
};
