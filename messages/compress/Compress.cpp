#include "messages/compress/Compress.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <zlib.h>

#include "runtime/ByteOrder.h"
#include "messages/MssgBuf.h"
#include "runtime/Mem.h"

using Corvane::MssgBuf;
using Corvane::string;

namespace {

voidpf ZlibAlloc(voidpf, uInt items, uInt size)
{
    if (size != 0 && items > SIZE_MAX / size)
        return Z_NULL;
    return Corvane::MemMalloc(static_cast<size_t>(items) * size);
}

void ZlibFree(voidpf, voidpf address)
{
    Corvane::MemFree(address);
}

z_stream NewStream(const uint8_t* input, uint32_t input_length, uint8_t* output, uint32_t room)
{
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    stream.zalloc = ZlibAlloc;
    stream.zfree = ZlibFree;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = input_length;
    stream.next_out = output;
    stream.avail_out = room;
    return stream;
}

}  // namespace

namespace Corvane {

bool IsCompressible(const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return true;
    size_t counts[256] = {};
    for (size_t i = 0; i < length; ++i)
        ++counts[bytes[i]];
    double entropy = 0;
    for (size_t count : counts) {
        if (count == 0)
            continue;
        double p = static_cast<double>(count) / static_cast<double>(length);
        entropy -= p * log10(p);
    }
    return entropy * 3.321928094887362 < 6.4;
}

}  // namespace Corvane

Compress::Compress(uint32_t algorithm) : m_algorithm(algorithm), m_threshold(kDefaultThreshold) {}

Compress::~Compress() {}

int Compress::CompressPacket(MssgBuf* buffer)
{
    // Checked first, so that a buffer that cannot be marked keeps its plain data.
    if (buffer->m_offset < 2) {
        m_error = string("Packet does not have enough space for header");
        return kNoHeadroom;
    }
    uint32_t length = buffer->m_length;
    int result;
    if (length <= m_threshold) {
        m_error = string::Format("packet length too small, length: %lu threshold: %d",
                                 static_cast<unsigned long>(length), static_cast<int>(m_threshold));
        result = kTooShort;
    } else if (length > kWorkArea) {
        // A receiver restores into the same work area: a longer packet could not come back.
        m_error = string::Format("packet length: %lu above the uncompressed limit: %u",
                                 static_cast<unsigned long>(length), kWorkArea);
        result = kNotShorter;
    } else {
        uint8_t work[kWorkArea];
        uint32_t produced = sizeof work;
        result = CompressBuffer(work, &produced, buffer->Data(), length);
        if (result == kDone) {
            if (produced <= MssgBuf::kDataSize - buffer->m_offset) {
                memcpy(buffer->Data(), work, produced);
                buffer->m_length = produced;
            } else {
                result = kFailed;
            }
        }
    }
    uint16_t algorithm = result == kDone ? static_cast<uint16_t>(m_algorithm & 3) : 0;
    Corvane::StoreBe16(buffer->InsertHeader(2),
                       static_cast<uint16_t>((length & 0x3fff) << 2 | algorithm));
    return result;
}

int Compress::DecompressPacket(MssgBuf* buffer)
{
    if (buffer->m_length < 2) {
        m_error = string("packet too short for compression header");
        return kFailed;
    }
    uint16_t header = Corvane::LoadBe16(buffer->Data());
    buffer->RemoveHeader(2);
    uint32_t plain_length = header >> 2;
    uint32_t algorithm = header & 3;
    if (algorithm == 0)
        return kNotCompressed;
    if (algorithm != m_algorithm) {
        m_error = string("compression algorithm don't match");
        return kFailed;
    }
    uint8_t work[kWorkArea];
    uint32_t produced = sizeof work;
    int result = UncompressBuffer(work, &produced, buffer->Data(), buffer->m_length);
    if (result != kDone)
        return result;
    if (produced != plain_length) {
        m_error = string::Format("uncompressed length %u differs from header length %u", produced,
                                 plain_length);
        return kFailed;
    }
    if (produced > MssgBuf::kDataSize - buffer->m_offset) {
        m_error = string("packet is not large enought to hold uncompressed data.");
        return kDoesNotFit;
    }
    memcpy(buffer->Data(), work, produced);
    buffer->m_length = produced;
    return kDone;
}

ZlibCompress::ZlibCompress() : Compress(kAlgorithm) {}

int ZlibCompress::CompressBuffer(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                                 uint32_t input_length)
{
    z_stream stream = NewStream(input, input_length, output, *output_length);
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        m_error = string("out of memory");
        return kFailed;
    }
    int status = deflate(&stream, Z_FINISH);
    unsigned long produced = stream.total_out;
    deflateEnd(&stream);
    if (status == Z_OK || status == Z_BUF_ERROR) {
        m_error = string("output buffer is not large enought");
        return kNotShorter;
    }
    if (status != Z_STREAM_END) {
        m_error = string("out of memory");
        return kFailed;
    }
    if (produced >= input_length) {
        m_error = string::Format("compressed len:%lu clear text len: %lu", produced,
                                 static_cast<unsigned long>(input_length));
        return kNotShorter;
    }
    *output_length = static_cast<uint32_t>(produced);
    return kDone;
}

int ZlibCompress::UncompressBuffer(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                                   uint32_t input_length)
{
    z_stream stream = NewStream(input, input_length, output, *output_length);
    int status = inflateInit(&stream);
    if (status == Z_OK) {
        status = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
    }
    if (status != Z_STREAM_END) {
        m_error = string("failed to uncompress buffer");
        return kFailed;
    }
    *output_length = static_cast<uint32_t>(stream.total_out);
    return kDone;
}
