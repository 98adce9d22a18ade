// Compress: packet compression. CompressPacket shrinks the data of one MssgBuf in place and
// puts a 2-byte big-endian header in front of it that says how to restore it:
//
//   bits 15-2  the plain data length (before compression)
//   bits 1-0   the algorithm: 0 not compressed, 1 zlib
//
// and DecompressPacket restores the plain data from such a buffer. A deriving class supplies
// the algorithm (CompressBuffer, UncompressBuffer); ZlibCompress is the zlib one. The payload
// compression layers and the TCP spoofer use it.
//
// Compression never loses data: whenever a packet cannot be compressed it keeps its plain
// data behind a header with algorithm 0. Every failure leaves a text in GetError for the
// caller to log. Each call works in one fixed 1600-byte area on the stack.
//
// IsCompressible is a cheap entropy test that lets a caller skip data that would not shrink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/String.h"

namespace Corvane {
struct MssgBuf;

// True when the Shannon entropy of the byte distribution is below 6.4 bits per byte.
bool IsCompressible(const uint8_t* bytes, size_t length);
}  // namespace Corvane

class Compress {
public:
    // Result codes of every operation.
    enum Result {
        kDone = 0,
        kTooShort = 1,       // packet length not above the threshold
        kFailed = 2,         // out of memory, library failure, algorithm or length mismatch
        kNotShorter = 3,     // compressed form not shorter, or output room too small
        kNotCompressed = 4,  // the packet header says not compressed
        kDoesNotFit = 5,     // uncompressed data does not fit in the buffer
        kNoHeadroom = 6,     // no room for the 2-byte header
    };
    static const uint32_t kWorkArea = 1600;
    static const uint32_t kDefaultThreshold = 90;

    explicit Compress(uint32_t algorithm);
    virtual ~Compress();

    Compress(const Compress&) = delete;
    Compress& operator=(const Compress&) = delete;

    // *output_length gives the room at output on entry and the produced length on success.
    virtual int CompressBuffer(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                               uint32_t input_length) = 0;
    virtual int UncompressBuffer(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                                 uint32_t input_length) = 0;

    // Compresses the data of a packet longer than the threshold (and not longer than the
    // work area, into which the receiver restores it) and puts the header in front.
    // 0: compressed; 1, 2, 3: the plain data behind a header with algorithm 0, to be sent as
    // it is; 6: no headroom for the header, the buffer is unchanged and must not be sent.
    int CompressPacket(Corvane::MssgBuf* buffer);
    // Takes the header off and restores the plain data. 0: restored; 4: the data was not
    // compressed and is the plain data; otherwise a failure code.
    int DecompressPacket(Corvane::MssgBuf* buffer);

    uint32_t GetAlgorithm() const { return m_algorithm; }
    const Corvane::string& GetError() const { return m_error; }
    uint32_t GetThreshold() const { return m_threshold; }
    void SetThreshold(uint32_t threshold) { m_threshold = threshold; }

protected:
    uint32_t m_algorithm;     // the 2-bit code written into packet headers
    Corvane::string m_error;  // the text of the last failure
    uint32_t m_threshold;     // packets of this length or shorter are not compressed
};

// zlib stream format at the default level; algorithm 1. The library's memory comes from
// MemMalloc.
class ZlibCompress : public Compress {
public:
    static const uint32_t kAlgorithm = 1;

    ZlibCompress();

    int CompressBuffer(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                       uint32_t input_length) override;
    int UncompressBuffer(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                         uint32_t input_length) override;
};
