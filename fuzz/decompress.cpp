// Decompression of outside bytes: as a compressed packet in a message buffer, and as the
// XDR form of a compressed string, whose restored text must stay within its limit. Then the
// other way round: the bytes compressed as a packet must decompress to themselves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages/CXDR.h"
#include "messages/MssgBuf.h"
#include "messages/compress/Compress.h"
#include "messages/compress/CompressedString.h"
#include "runtime/String.h"

using Corvane::MssgBuf;

namespace {

const char kOwner[] = "fuzz_decompress";

[[noreturn]] void Fail(const char* what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

// The caller owns the result and must release it under kOwner. The size must fit behind the
// default headroom, which the entry point checks before any call.
MssgBuf* Packet(const uint8_t* data, uint32_t size)
{
    MssgBuf* buf = MssgBuf::Allocate(kOwner, MssgBuf::kDefaultHeadroom);
    if (!buf)
        Fail("no message buffer");
    memcpy(buf->AddTrailer(size), data, size);
    return buf;
}

// Needs at least two bytes, because the length check reads data[0] and data[1].
void DecompressPacket(const uint8_t* data, uint32_t size)
{
    ZlibCompress zlib;
    MssgBuf* buf = Packet(data, size);
    int result = zlib.DecompressPacket(buf);
    if (buf->m_offset + buf->m_length > MssgBuf::kDataSize)
        Fail("data beyond the buffer");
    // The expected length comes from the input, not from the buffer, which decompression has
    // rewritten. It is the upper 14 bits of the first two bytes, high byte first: 0x01 0x90 is
    // 400, and 400 >> 2 asks for 100 bytes.
    if (result == Compress::kDone &&
        buf->m_length != (static_cast<uint32_t>(data[0] << 8 | data[1]) >> 2))
        Fail("restored length differs from the header");
    MssgBuf::Release(buf, kOwner);
}

void RoundTripPacket(const uint8_t* data, uint32_t size)
{
    ZlibCompress zlib;
    MssgBuf* buf = Packet(data, size);
    int sent = zlib.CompressPacket(buf);
    if (sent == Compress::kNoHeadroom)
        Fail("headroom lost");
    int back = zlib.DecompressPacket(buf);
    // A packet that compression left alone must be reported as not compressed, and one it did
    // compress must come back as done; any other pairing aborts.
    if (back != (sent == Compress::kDone ? Compress::kDone : Compress::kNotCompressed))
        Fail("a packet we compressed does not decompress");
    // The length is compared first, so memcmp runs only when both sides hold size bytes.
    if (buf->m_length != size || memcmp(buf->Data(), data, size) != 0)
        Fail("decompression changed the packet");
    MssgBuf::Release(buf, kOwner);
}

void DecodeCompressedString(const uint8_t* data, uint32_t size)
{
    CXDR xdr(CXDR::XDR_DECODE, const_cast<uint8_t*>(data), size);
    CompressedString compressed;
    if (!compressed.XdrProc(&xdr))
        return;
    Corvane::string text;
    // A string that fails to decode or to unpack is an acceptable outcome. Only text actually
    // handed back is held to the limit, and a length equal to the limit passes.
    if (compressed.GetText(text) &&
        static_cast<uint32_t>(text.Length()) > CompressedString::kMaxPlainLength)
        Fail("text above the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MssgBuf::kDataSize - MssgBuf::kDefaultHeadroom)
        return 0;
    uint32_t length = static_cast<uint32_t>(size);
    // Shorter inputs lack the two header bytes that DecompressPacket reads; the other two checks
    // take any length, zero included.
    if (length >= 2)
        DecompressPacket(data, length);
    RoundTripPacket(data, length);
    DecodeCompressedString(data, length);
    return 0;
}
