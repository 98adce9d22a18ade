// CompressedString: a long text (an options file, an XML document) carried inside an XDR
// message, compressed with zlib when that makes it shorter. Its XDR form:
//
//   algorithm (word): 0 the bytes are the text itself, 1 zlib
//   stored length (word), plain length (word)
//   the stored bytes, raw (no length word, no filling)
//
// Decoding never allocates more than the bytes the codec still holds, and GetText refuses a
// plain length above kMaxPlainLength (1 MiB, far above any text the system carries) before
// it allocates anything. Every failure leaves a text in GetError.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"
#include "runtime/String.h"

class CompressedString {
public:
    static const uint32_t kMaxPlainLength = 1u << 20;

    CompressedString();
    ~CompressedString();

    CompressedString(const CompressedString&) = delete;
    CompressedString& operator=(const CompressedString&) = delete;

    // Takes a copy of the text, compressed when that is shorter. False (with the bytes
    // freed) only when memory or zlib fails.
    bool SetText(const Corvane::string& text);
    // The carried text; false when it cannot be restored.
    bool GetText(Corvane::string& text);
    bool XdrProc(CXDR* xdr);

    const Corvane::string& GetError() const { return m_error; }
    uint32_t GetAlgorithm() const { return m_algorithm; }
    uint32_t GetStoredLength() const { return m_stored_length; }
    uint32_t GetPlainLength() const { return m_plain_length; }

private:
    void FreeBytes();

    uint8_t* m_bytes;
    uint32_t m_stored_length;
    uint32_t m_plain_length;
    uint32_t m_algorithm;
    Corvane::string m_error;
};
