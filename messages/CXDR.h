// CXDR: the one XDR codec of the program (RFC 4506: big-endian 4-byte units, 8-byte hyper
// integers and doubles, counted strings and opaque data filled to a multiple of 4), plus a
// few packed forms (1, 2 and 3-byte codes, unpadded strings) that some messages use.
//
// A codec works over a memory buffer with a current operation (encode, decode or free) and
// a position. Each primitive takes a pointer to the value and, by the operation, either
// appends the value at the position or reads it from there, so one coding procedure per
// item describes both directions. Every primitive returns false on failure and then leaves
// the value untouched; none logs.
//
// Promises:
// - Wire bytes are big-endian whatever the host order; no alignment is assumed.
// - Decoding never reads past the buffer and never allocates more than the bytes that
//   remain can fill: a count or length announced by the wire is checked against the
//   remaining bytes (and the caller's maximum) before any allocation.
// - A growable codec (the allocating constructor) enlarges its buffer on encode: from
//   size 0 to 128 bytes, then doubling. The buffer always belongs to the caller, who takes
//   the final pointer from GetBuffer and frees it with MemFree; the destructor frees
//   nothing.
// - Under the free operation (the default-constructed codec) the 4-byte, 8-byte, string and
//   opaque primitives do nothing and fail; the packed primitives treat every operation
//   other than decode as encode.
#pragma once

#include <cstdint>
#include <type_traits>

#include "runtime/String.h"

class CXDR {
public:
    enum Operation { XDR_ENCODE = 0, XDR_DECODE = 1, XDR_FREE = 2 };

    // Free operation, no buffer.
    CXDR();
    // Over the caller's buffer of size bytes; never grows.
    CXDR(int operation, void* buffer, uint32_t size);
    // Allocates size bytes with MemMalloc, hands the pointer back through buffer_out and
    // grows on encode. The pointer moves when the buffer grows: take the final one from
    // GetBuffer.
    CXDR(int operation, uint8_t** buffer_out, uint32_t size);
    // Guards against a char** or void** silently choosing the fixed-buffer constructor.
    template <typename T>
    CXDR(int operation, T** buffer_out, uint32_t size) = delete;
    virtual ~CXDR();

    CXDR(const CXDR&) = delete;
    CXDR& operator=(const CXDR&) = delete;

    int GetOperation() const { return m_operation; }
    bool IsDecoding() const { return m_operation == XDR_DECODE; }
    uint8_t* GetBuffer() const { return m_buffer; }
    uint32_t GetPosition() const { return m_position; }
    uint32_t GetRemaining() const { return m_size - m_position; }

    // How many items of at least min_item_bytes each a decoder may make room for when the
    // wire announces `announced` of them and the caller holds at most `limit`: the smallest
    // of the three bounds (min_item_bytes 0 counts as 1). The decoder still decodes item by
    // item and fails at the first item that is not there.
    uint32_t ReservableCount(uint32_t announced, uint32_t min_item_bytes, uint32_t limit) const;

    // Raw access, whatever the operation. PutBytes appends (growing when allowed), GetBytes
    // copies out and fails when fewer than n bytes remain.
    bool PutBytes(const void* data, uint32_t n);
    bool GetBytes(void* data, uint32_t n);
    bool PutLong(int32_t v);
    bool PutULong(uint32_t v);
    bool PutEnum(int32_t v);
    bool PutHyper(int64_t v);
    bool PutUHyper(uint64_t v);
    bool PutDouble(double v);
    bool GetLong(int32_t* v);
    bool GetULong(uint32_t* v);
    bool GetEnum(int32_t* v);
    bool GetHyper(int64_t* v);
    bool GetUHyper(uint64_t* v);
    bool GetDouble(double* v);

    // 4-byte units.
    bool XdrInt(int32_t* v);
    bool XdrUInt(uint32_t* v);
    bool XdrLong(int32_t* v);
    bool XdrULong(uint32_t* v);
    bool XdrEnum(int32_t* v);
    // Any enumeration: the value travels as a 32-bit word.
    template <typename E, typename = std::enable_if_t<std::is_enum<E>::value>>
    bool XdrEnum(E* v)
    {
        int32_t word = static_cast<int32_t>(*v);
        if (!XdrEnum(&word))
            return false;
        *v = static_cast<E>(word);
        return true;
    }
    bool XdrShort(int16_t* v);    // sign-extended word; decode keeps the low 16 bits
    bool XdrUShort(uint16_t* v);  // zero-extended word
    bool XdrChar(char* v);        // zero-extended word (characters are unsigned)
    bool XdrUChar(unsigned char* v);
    bool XdrBool(bool* v);  // 0 or 1; any non-zero word decodes as true

    // 8-byte units.
    bool XdrHyper(int64_t* v);
    bool XdrUHyper(uint64_t* v);
    bool XdrDouble(double* v);  // IEEE 754, sign and exponent first

    // n bytes, no length word, no filling. n = 0 succeeds under any operation.
    bool XdrRaw(void* data, uint32_t n);
    // n bytes, then zero filling to a multiple of 4 (on decode the filling must be there
    // and is skipped). n = 0 succeeds under any operation.
    bool XdrOpaque(void* data, uint32_t n);
    // Length word, the bytes, zero filling. A decoded length larger than the bytes left
    // fails with the position behind the length word.
    bool XdrString(Corvane::string* s);
    // Length word and the bytes, no filling.
    bool XdrStringUnpadded(Corvane::string* s);
    // A NUL-terminated text of at most max_length characters, coded as XdrString. A length
    // above max_length fails (on encode after the length word has been written). On decode
    // a null *text receives a new MemMalloc array of length + 1 bytes; a non-null one must
    // hold max_length + 1 bytes. Encoding a null text codes "".
    bool XdrCString(char** text, uint32_t max_length);

    // Packed forms: no filling, so the next item may start unaligned.
    bool XdrPacked8(uint32_t* v);  // 1 byte: the low 8 bits; decode zero-extends
    bool XdrPacked8(uint8_t* v);
    bool XdrPackedChar(uint32_t* v);  // the same as XdrPacked8
    bool XdrPacked16(uint32_t* v);    // 2 bytes: the low 16 bits
    bool XdrPacked16(uint16_t* v);
    bool XdrPacked24(uint32_t* v);  // 3 bytes: bits 16-23, then the low 16 bits
    bool XdrPackedBool(bool* v);    // 1 byte; any non-zero byte decodes as true

private:
    // Room for n more bytes at the position (growing when allowed); the position moves
    // behind them. Null when there is no room.
    uint8_t* PutSpace(uint32_t n);
    // The n bytes at the position when that many remain; the position moves behind them.
    const uint8_t* TakeBytes(uint32_t n);
    bool CodeWord(uint32_t* word);
    bool CodeHyper(uint64_t* word);
    bool CodePacked(uint32_t* v, uint32_t bytes);
    bool CodeCountedBytes(Corvane::string* s, bool padded);

    int32_t m_operation;
    uint8_t m_growable;
    uint8_t* m_buffer;
    uint32_t m_position;
    uint32_t m_size;
};
