/*
 * Holds one text as a block of bytes, either plain or zlib-compressed, and codes that block on an
 * XDR stream. A sender calls SetText and then XdrProc; a receiver calls XdrProc and then GetText,
 * which is where decompression happens. The block, both lengths and the algorithm belong together,
 * so FreeBytes resets them as one.
 */
#include "messages/compress/CompressedString.h"

#include <cstring>

#include "messages/compress/Compress.h"
#include "runtime/Mem.h"

using Corvane::string;

CompressedString::CompressedString()
    : m_bytes(nullptr), m_stored_length(0), m_plain_length(0), m_algorithm(0)
{}

CompressedString::~CompressedString()
{
    FreeBytes();
}

void CompressedString::FreeBytes()
{
    Corvane::MemFree(m_bytes);
    m_bytes = nullptr;
    m_stored_length = 0;
    m_plain_length = 0;
    m_algorithm = 0;
}

bool CompressedString::SetText(const string& text)
{
    // An empty text keeps this reset state, which is coded as three zero words.
    FreeBytes();
    uint32_t length = static_cast<uint32_t>(text.Length());
    if (length == 0)
        return true;
    // The buffer is exactly as long as the text, so a compressed form that needs more room cannot
    // succeed, and the plain text still fits in the fallback below.
    m_bytes = static_cast<uint8_t*>(Corvane::MemMalloc(length));
    if (!m_bytes) {
        m_error = string("out of memory");
        return false;
    }
    ZlibCompress compressor;
    uint32_t produced = length;
    const uint8_t* plain = reinterpret_cast<const uint8_t*>(text.Text());
    int result = compressor.CompressBuffer(m_bytes, &produced, plain, length);
    switch (result) {
    case Compress::kDone:
        m_stored_length = produced;
        m_algorithm = compressor.GetAlgorithm();
        break;
    case Compress::kFailed:
        m_error = compressor.GetError();
        FreeBytes();
        return false;
    default:  // would not shrink: carry the text itself
        memcpy(m_bytes, plain, length);
        m_stored_length = length;
        m_algorithm = 0;
        break;
    }
    m_plain_length = length;
    return true;
}

bool CompressedString::GetText(string& text)
{
    if (!m_bytes || m_stored_length == 0) {
        text = string();
        return true;
    }
    if (m_algorithm == 0) {
        text = string(reinterpret_cast<const char*>(m_bytes), m_stored_length);
        return true;
    }
    // This test precedes the allocation, so a length taken from the wire cannot make the + 1 below
    // wrap around.
    if (m_plain_length > kMaxPlainLength) {
        m_error = string("improbable size given");
        return false;
    }
    char* buffer = static_cast<char*>(Corvane::MemMalloc(m_plain_length + 1));
    if (!buffer) {
        m_error = string("out of memory");
        return false;
    }
    ZlibCompress compressor;
    // The capacity offered is one less than was allocated, which keeps a byte for the terminator.
    uint32_t produced = m_plain_length;
    if (compressor.UncompressBuffer(reinterpret_cast<uint8_t*>(buffer), &produced, m_bytes,
                                    m_stored_length) != Compress::kDone) {
        m_error = compressor.GetError();
        Corvane::MemFree(buffer);
        return false;
    }
    buffer[produced] = '\0';
    string result;
    // On failure the buffer still belongs to this method and is freed here; on success the string
    // owns it.
    if (!result.AttachBuffer(buffer, static_cast<int>(m_plain_length + 1))) {
        Corvane::MemFree(buffer);
        m_error = string("out of memory");
        return false;
    }
    text = result;
    return true;
}

bool CompressedString::XdrProc(CXDR* xdr)
{
    bool decoding = xdr->IsDecoding();
    if (decoding)
        FreeBytes();
    if (!xdr->XdrUInt(&m_algorithm) || !xdr->XdrULong(&m_stored_length) ||
        !xdr->XdrULong(&m_plain_length)) {
        if (decoding)
            FreeBytes();
        return false;
    }
    if (decoding && m_stored_length > 0) {
        // The stored length came from the wire, so it is checked before it sizes an allocation.
        if (m_stored_length > xdr->GetRemaining()) {
            m_error = string("improbable size given");
            FreeBytes();
            return false;
        }
        m_bytes = static_cast<uint8_t*>(Corvane::MemMalloc(m_stored_length));
        if (!m_bytes) {
            m_error = string("out of memory");
            FreeBytes();
            return false;
        }
    }
    return xdr->XdrRaw(m_bytes, m_stored_length);
}
