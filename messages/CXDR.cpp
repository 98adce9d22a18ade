/*
 * Reads and writes big-endian XDR data at a moving position in one buffer. The Xdr methods look at
 * the operation and either store the caller's value or overwrite it, so a single coding procedure
 * works both ways. All writing passes through PutSpace, which may grow the buffer, and fixed-size
 * reading through TakeBytes; both check the room before the position moves. The counted text
 * decoders check the remaining bytes themselves. A failure is reported as false, and fields coded
 * before it stay coded.
 */
#include "messages/CXDR.h"

#include <climits>
#include <cstring>

#include "runtime/ByteOrder.h"
#include "runtime/Mem.h"

using Corvane::LoadBe16;
using Corvane::LoadBe24;
using Corvane::LoadBe32;
using Corvane::LoadBe64;
using Corvane::StoreBe16;
using Corvane::StoreBe24;
using Corvane::StoreBe32;
using Corvane::StoreBe64;

namespace {

const uint32_t kFirstGrowth = 128;

// Zero bytes that bring n up to a multiple of 4.
uint32_t FillFor(uint32_t n)
{
    // The outer mask turns a fill of 4 into 0: n = 5 needs 3 bytes, n = 8 needs none.
    return (4 - (n & 3)) & 3;
}

}  // namespace

CXDR::CXDR() : m_operation(XDR_FREE), m_growable(0), m_buffer(nullptr), m_position(0), m_size(0) {}

// A null buffer counts as size 0, so the bounds checks refuse any non-empty access to it.
CXDR::CXDR(int operation, void* buffer, uint32_t size)
    : m_operation(operation), m_growable(0), m_buffer(static_cast<uint8_t*>(buffer)), m_position(0),
      m_size(buffer ? size : 0)
{}

// buffer_out receives only the first buffer. Later growth updates m_buffer alone, so the final
// pointer has to be fetched from the codec.
CXDR::CXDR(int operation, uint8_t** buffer_out, uint32_t size)
    : m_operation(operation), m_growable(1), m_buffer(nullptr), m_position(0), m_size(0)
{
    if (size > 0) {
        m_buffer = static_cast<uint8_t*>(Corvane::MemMalloc(size));
        if (m_buffer)
            m_size = size;
    }
    if (buffer_out)
        *buffer_out = m_buffer;
}

CXDR::~CXDR() {}

// Limits how many items a caller reserves for on the strength of an announced count. When
// decoding, the bytes left also bound it: 1000 announced, a limit of 100, 40 bytes left and 8 per
// item give 5. A minimum of 0 is taken as 1 to avoid dividing by zero.
uint32_t CXDR::ReservableCount(uint32_t announced, uint32_t min_item_bytes, uint32_t limit) const
{
    uint32_t count = announced < limit ? announced : limit;
    if (m_operation != XDR_DECODE)
        return count;
    uint32_t fit = GetRemaining() / (min_item_bytes ? min_item_bytes : 1);
    return count < fit ? count : fit;
}

// Claims n bytes and moves the position past them. The returned pointer holds only until the next
// call, which may move the buffer.
uint8_t* CXDR::PutSpace(uint32_t n)
{
    // The sum is taken in 64 bits, so that a position near the 32-bit limit cannot wrap and seem
    // to fit.
    uint64_t need = static_cast<uint64_t>(m_position) + n;
    if (need > m_size) {
        if (!m_growable || need > UINT32_MAX)
            return nullptr;
        uint64_t size = m_size ? m_size : kFirstGrowth;
        // Doubling keeps reallocations rare: at position 510 of 512, a 4-byte word needs 514 and
        // the size becomes 1024.
        while (size < need)
            size *= 2;
        // Doubling can step past the 32-bit range although the need itself fits, so the size is
        // capped.
        if (size > UINT32_MAX)
            size = UINT32_MAX;
        void* grown = Corvane::MemRealloc(m_buffer, static_cast<size_t>(size));
        // The members change only after success, so a failed growth leaves the old buffer and
        // position in place.
        if (!grown)
            return nullptr;
        m_buffer = static_cast<uint8_t*>(grown);
        m_size = static_cast<uint32_t>(size);
    }
    uint8_t* at = m_buffer + m_position;
    m_position += n;
    return at;
}

// Returns a pointer into the buffer, not a copy. On a short buffer the position stays where it
// was.
const uint8_t* CXDR::TakeBytes(uint32_t n)
{
    if (n > GetRemaining())
        return nullptr;
    const uint8_t* at = m_buffer + m_position;
    m_position += n;
    return at;
}

bool CXDR::PutBytes(const void* data, uint32_t n)
{
    if (n == 0)
        return true;
    uint8_t* at = PutSpace(n);
    if (!at)
        return false;
    memcpy(at, data, n);
    return true;
}

bool CXDR::GetBytes(void* data, uint32_t n)
{
    if (n == 0)
        return true;
    const uint8_t* at = TakeBytes(n);
    if (!at)
        return false;
    memcpy(data, at, n);
    return true;
}

bool CXDR::PutULong(uint32_t v)
{
    uint8_t* at = PutSpace(4);
    if (!at)
        return false;
    StoreBe32(at, v);
    return true;
}

bool CXDR::PutLong(int32_t v)
{
    return PutULong(static_cast<uint32_t>(v));
}
bool CXDR::PutEnum(int32_t v)
{
    return PutULong(static_cast<uint32_t>(v));
}

bool CXDR::PutUHyper(uint64_t v)
{
    uint8_t* at = PutSpace(8);
    if (!at)
        return false;
    StoreBe64(at, v);
    return true;
}

bool CXDR::PutHyper(int64_t v)
{
    return PutUHyper(static_cast<uint64_t>(v));
}

bool CXDR::PutDouble(double v)
{
    // memcpy moves the bit pattern without breaking the aliasing rules, so the value travels bit
    // for bit.
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    return PutUHyper(bits);
}

bool CXDR::GetULong(uint32_t* v)
{
    const uint8_t* at = TakeBytes(4);
    if (!at)
        return false;
    *v = LoadBe32(at);
    return true;
}

bool CXDR::GetLong(int32_t* v)
{
    uint32_t word;
    if (!GetULong(&word))
        return false;
    *v = static_cast<int32_t>(word);
    return true;
}

bool CXDR::GetEnum(int32_t* v)
{
    return GetLong(v);
}

bool CXDR::GetUHyper(uint64_t* v)
{
    const uint8_t* at = TakeBytes(8);
    if (!at)
        return false;
    *v = LoadBe64(at);
    return true;
}

bool CXDR::GetHyper(int64_t* v)
{
    uint64_t word;
    if (!GetUHyper(&word))
        return false;
    *v = static_cast<int64_t>(word);
    return true;
}

bool CXDR::GetDouble(double* v)
{
    uint64_t bits;
    if (!GetUHyper(&bits))
        return false;
    memcpy(v, &bits, sizeof bits);
    return true;
}

// The 32-bit Xdr methods share this switch; an operation other than encode or decode fails,
// including the default constructor's XDR_FREE.
bool CXDR::CodeWord(uint32_t* word)
{
    switch (m_operation) {
    case XDR_ENCODE:
        return PutULong(*word);
    case XDR_DECODE:
        return GetULong(word);
    default:
        return false;
    }
}

bool CXDR::CodeHyper(uint64_t* word)
{
    switch (m_operation) {
    case XDR_ENCODE:
        return PutUHyper(*word);
    case XDR_DECODE:
        return GetUHyper(word);
    default:
        return false;
    }
}

bool CXDR::XdrUInt(uint32_t* v)
{
    return CodeWord(v);
}
bool CXDR::XdrULong(uint32_t* v)
{
    return CodeWord(v);
}

bool CXDR::XdrInt(int32_t* v)
{
    // The value passes through a local word in both directions. Encoding writes the same value
    // back, and a failed decode leaves *v alone.
    uint32_t word = static_cast<uint32_t>(*v);
    if (!CodeWord(&word))
        return false;
    *v = static_cast<int32_t>(word);
    return true;
}

bool CXDR::XdrLong(int32_t* v)
{
    return XdrInt(v);
}
bool CXDR::XdrEnum(int32_t* v)
{
    return XdrInt(v);
}

bool CXDR::XdrShort(int16_t* v)
{
    // Widening by way of int32_t extends the sign, so -2 travels as FFFFFFFE. Decoding keeps the
    // low 16 bits.
    uint32_t word = static_cast<uint32_t>(static_cast<int32_t>(*v));
    if (!CodeWord(&word))
        return false;
    *v = static_cast<int16_t>(word & 0xffff);
    return true;
}

bool CXDR::XdrUShort(uint16_t* v)
{
    uint32_t word = *v;
    if (!CodeWord(&word))
        return false;
    *v = static_cast<uint16_t>(word);
    return true;
}

bool CXDR::XdrChar(char* v)
{
    // Going through unsigned char stops sign extension: the byte E9 travels as 000000E9 even where
    // char is signed.
    uint32_t word = static_cast<unsigned char>(*v);
    if (!CodeWord(&word))
        return false;
    *v = static_cast<char>(word & 0xff);
    return true;
}

bool CXDR::XdrUChar(unsigned char* v)
{
    uint32_t word = *v;
    if (!CodeWord(&word))
        return false;
    *v = static_cast<unsigned char>(word);
    return true;
}

bool CXDR::XdrBool(bool* v)
{
    uint32_t word = *v ? 1 : 0;
    if (!CodeWord(&word))
        return false;
    *v = word != 0;
    return true;
}

bool CXDR::XdrUHyper(uint64_t* v)
{
    return CodeHyper(v);
}

bool CXDR::XdrHyper(int64_t* v)
{
    uint64_t word = static_cast<uint64_t>(*v);
    if (!CodeHyper(&word))
        return false;
    *v = static_cast<int64_t>(word);
    return true;
}

bool CXDR::XdrDouble(double* v)
{
    uint64_t bits;
    memcpy(&bits, v, sizeof bits);
    if (!CodeHyper(&bits))
        return false;
    memcpy(v, &bits, sizeof bits);
    return true;
}

bool CXDR::XdrRaw(void* data, uint32_t n)
{
    // An empty item succeeds under every operation, and data may then be null.
    if (n == 0)
        return true;
    switch (m_operation) {
    case XDR_ENCODE:
        return PutBytes(data, n);
    case XDR_DECODE:
        return GetBytes(data, n);
    default:
        return false;
    }
}

bool CXDR::XdrOpaque(void* data, uint32_t n)
{
    if (n == 0)
        return true;
    uint32_t fill = FillFor(n);
    // Keeps n + fill from wrapping below: FFFFFFFD needs 3 fill bytes, which would make the sum 0.
    if (static_cast<uint64_t>(n) + fill > UINT32_MAX)
        return false;
    switch (m_operation) {
    case XDR_ENCODE: {
        uint8_t* at = PutSpace(n + fill);
        if (!at)
            return false;
        memcpy(at, data, n);
        memset(at + n, 0, fill);
        return true;
    }
    case XDR_DECODE: {
        // The fill is consumed but neither copied nor checked for zeros.
        const uint8_t* at = TakeBytes(n + fill);
        if (!at)
            return false;
        memcpy(data, at, n);
        return true;
    }
    default:
        return false;
    }
}

// Layout is a length word, the bytes, then optional fill that the length does not count: "abcde"
// takes 4 + 5 + 3 = 12 bytes padded and 9 unpadded.
bool CXDR::CodeCountedBytes(Corvane::string* s, bool padded)
{
    switch (m_operation) {
    case XDR_ENCODE: {
        uint32_t n = static_cast<uint32_t>(s->Length());
        uint32_t fill = padded ? FillFor(n) : 0;
        uint8_t* at = PutSpace(4 + n + fill);
        if (!at)
            return false;
        StoreBe32(at, n);
        memcpy(at + 4, s->Text(), n);
        memset(at + 4 + n, 0, fill);
        return true;
    }
    case XDR_DECODE: {
        uint32_t n;
        if (!GetULong(&n))
            return false;
        uint64_t total = static_cast<uint64_t>(n) + (padded ? FillFor(n) : 0);
        // Checked before Resize, so a large announced length cannot cause an allocation beyond the
        // bytes received. The second test keeps n within int, with room for the terminator.
        if (total > GetRemaining() || n >= static_cast<uint32_t>(INT_MAX))
            return false;
        if (!s->Resize(static_cast<int>(n)))
            return false;
        char* text = s->GetBuffer(true);
        if (!text)
            return false;
        memcpy(text, m_buffer + m_position, n);
        text[n] = '\0';
        m_position += static_cast<uint32_t>(total);
        return true;
    }
    default:
        return false;
    }
}

bool CXDR::XdrString(Corvane::string* s)
{
    return CodeCountedBytes(s, true);
}
bool CXDR::XdrStringUnpadded(Corvane::string* s)
{
    return CodeCountedBytes(s, false);
}

bool CXDR::XdrCString(char** text, uint32_t max_length)
{
    switch (m_operation) {
    case XDR_ENCODE: {
        // A null text is sent as an empty one, so the receiver cannot tell the two apart.
        const char* value = *text ? *text : "";
        size_t length = strlen(value);
        if (length > UINT32_MAX)
            return false;
        uint32_t n = static_cast<uint32_t>(length);
        if (!PutULong(n))
            return false;
        if (n > max_length)
            return false;
        return XdrOpaque(const_cast<char*>(value), n);
    }
    case XDR_DECODE: {
        uint32_t n;
        if (!GetULong(&n) || n > max_length)
            return false;
        uint64_t total = static_cast<uint64_t>(n) + FillFor(n);
        if (total > GetRemaining())
            return false;
        char* into = *text;
        // A null *text gets a new MemMalloc block that passes to the caller. Otherwise the bytes
        // go into the existing buffer, which must have room for n + 1.
        if (!into) {
            into = static_cast<char*>(Corvane::MemMalloc(static_cast<size_t>(n) + 1));
            if (!into)
                return false;
            *text = into;
        }
        memcpy(into, m_buffer + m_position, n);
        into[n] = '\0';
        m_position += static_cast<uint32_t>(total);
        return true;
    }
    default:
        return false;
    }
}

// Packed values take exactly 1, 2 or 3 bytes with no fill, so they can leave the position off a
// 4-byte boundary. Encoding drops the higher bits: 0x1234 written as one byte becomes 34.
bool CXDR::CodePacked(uint32_t* v, uint32_t bytes)
{
    if (m_operation == XDR_DECODE) {
        const uint8_t* at = TakeBytes(bytes);
        if (!at)
            return false;
        *v = bytes == 1 ? at[0] : bytes == 2 ? LoadBe16(at) : LoadBe24(at);
        return true;
    }
    uint8_t* at = PutSpace(bytes);
    if (!at)
        return false;
    if (bytes == 1)
        at[0] = static_cast<uint8_t>(*v);
    else if (bytes == 2)
        StoreBe16(at, static_cast<uint16_t>(*v));
    else
        StoreBe24(at, *v);
    return true;
}

bool CXDR::XdrPacked8(uint32_t* v)
{
    return CodePacked(v, 1);
}
bool CXDR::XdrPackedChar(uint32_t* v)
{
    return CodePacked(v, 1);
}
bool CXDR::XdrPacked16(uint32_t* v)
{
    return CodePacked(v, 2);
}
bool CXDR::XdrPacked24(uint32_t* v)
{
    return CodePacked(v, 3);
}

bool CXDR::XdrPacked8(uint8_t* v)
{
    // The narrow overloads widen into a local word because CodePacked works on 32 bits; *v changes
    // only after success.
    uint32_t word = *v;
    if (!CodePacked(&word, 1))
        return false;
    *v = static_cast<uint8_t>(word);
    return true;
}

bool CXDR::XdrPacked16(uint16_t* v)
{
    uint32_t word = *v;
    if (!CodePacked(&word, 2))
        return false;
    *v = static_cast<uint16_t>(word);
    return true;
}

bool CXDR::XdrPackedBool(bool* v)
{
    uint32_t word = *v ? 1 : 0;
    if (!CodePacked(&word, 1))
        return false;
    *v = word != 0;
    return true;
}
