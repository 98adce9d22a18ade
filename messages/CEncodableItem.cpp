/*
 * Wraps a codec around an item's XdrProc, so that one procedure serves fixed buffers, growable
 * buffers and decoding.
 */
#include "messages/CEncodableItem.h"

#include "runtime/ByteOrder.h"

namespace {

const uint32_t kFirstAllocation = 512;

}  // namespace

bool CEncodableItem::XdrAt(CXDR* xdr, uint32_t* position)
{
    if (!xdr) {
        if (position)
            *position = 0;
        return false;
    }
    if (!XdrProc(xdr))
        return false;
    if (position)
        *position = xdr->GetPosition();
    return true;
}

bool CEncodableItem::Encode(void* buffer, uint32_t* size)
{
    CXDR xdr(CXDR::XDR_ENCODE, buffer, *size);
    if (!XdrProc(&xdr))
        return false;
    *size = xdr.GetPosition();
    return true;
}

bool CEncodableItem::EncodeAlloc(uint8_t** buffer, uint32_t* length, bool frame_length)
{
    uint8_t* initial = nullptr;
    CXDR xdr(CXDR::XDR_ENCODE, &initial, kFirstAllocation);
    // Reserves the frame word, since the length is known only after coding.
    bool ok = !frame_length || xdr.PutULong(0);
    ok = ok && XdrProc(&xdr);
    *buffer = xdr.GetBuffer();
    if (!ok)
        return false;
    *length = xdr.GetPosition();
    // A 12-byte item gives a length of 16 and a frame word of 12.
    if (frame_length)
        Corvane::StoreBe32(*buffer, *length - 4);
    return true;
}

bool CEncodableItem::Decode(const void* buffer, uint32_t length)
{
    CXDR xdr(CXDR::XDR_DECODE, const_cast<void*>(buffer), length);
    return XdrProc(&xdr);
}
