// The download and version messages of an older protocol, defined so that every element
// of the network codes them alike; this system neither builds nor handles them, and the
// meaning of their fields is the NMS's. All are at version 0.
//
//   20 DownloadReqMsg   five words, an enumeration, a 16-byte and two 4-byte fields, flags
//   21 DownloadRspMsg   result (enum)
//   22 DownloadDataMsg  a word and a data block (length, then the bytes as opaque data)
//   23 VersionReqMsg    header only
//   24 VersionRspMsg    eleven 16-byte version texts, then a text of any length
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"
#include "runtime/String.h"

class DownloadReqMsg : public Message {
public:
    enum { kType = 20, kVersion = 0 };
    enum Kind : int32_t {};

    DownloadReqMsg();
    DownloadReqMsg(const void* body, uint32_t length);

    // word 1, word 2, kind, 16-byte field, flags, word 3, first 4-byte field, word 4,
    // word 5, second 4-byte field.
    bool XdrProc(CXDR* xdr) override;

    bool GetFlag0() const { return (m_flags & 1u) != 0; }
    void SetFlag0(bool on) { SetFlagBit(1u, on); }
    bool GetFlag1() const { return (m_flags & 2u) != 0; }
    void SetFlag1(bool on) { SetFlagBit(2u, on); }

    bool operator==(const DownloadReqMsg& other) const;

    uint32_t m_words[5];  // words 1 to 5
    Kind m_kind;
    uint8_t m_field16[16];
    uint32_t m_flags;  // bits 0 and 1 have accessors; 0 after construction
    uint8_t m_field4a[4];
    uint8_t m_field4b[4];

private:
    void SetFlagBit(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
};

class DownloadRspMsg : public Message {
public:
    enum { kType = 21, kVersion = 0 };
    enum Result : int32_t {};

    explicit DownloadRspMsg(Result result = Result());
    DownloadRspMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    Result GetResult() const { return m_result; }

    bool operator==(const DownloadRspMsg& other) const
    {
        return Message::operator==(other) && m_result == other.m_result;
    }

private:
    Result m_result;
};

// The data block is held inside the message; a length above kCapacity (taken as
// unsigned) fails on either side.
class DownloadDataMsg : public Message {
public:
    enum { kType = 22, kVersion = 0 };
    enum : uint32_t { kCapacity = 1024 };

    DownloadDataMsg();
    DownloadDataMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetFirstWord() const { return m_first; }
    void SetFirstWord(int32_t first) { m_first = first; }
    const uint8_t* GetData() const { return m_data; }
    uint32_t GetLength() const { return m_length; }
    // Copies length bytes; false (nothing changed) when they exceed the capacity.
    bool SetData(const void* data, uint32_t length);

    bool operator==(const DownloadDataMsg& other) const;

private:
    int32_t m_first;
    uint32_t m_length;
    uint8_t m_data[kCapacity];
};

class VersionReqMsg : public HeaderOnlyMsg<23> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class VersionRspMsg : public Message {
public:
    enum { kType = 24, kVersion = 0 };
    enum { kTexts = 11, kTextWidth = 16 };

    // Eleven empty texts and an empty further text.
    VersionRspMsg();
    VersionRspMsg(const void* body, uint32_t length);

    // Each version text as 16 bytes of opaque data (the text, zero-filled), then the
    // further text as a counted string.
    bool XdrProc(CXDR* xdr) override;

    // index 0-10; "" for another index.
    const char* GetText(int index) const;
    // Keeps at most 16 characters; another index sets nothing.
    void SetText(int index, const char* text);
    const char* GetFurtherText() const { return m_further.Text(); }
    void SetFurtherText(const char* text) { m_further = Corvane::string(text ? text : ""); }

    bool operator==(const VersionRspMsg& other) const;

private:
    char m_texts[kTexts][kTextWidth + 1];
    Corvane::string m_further;
};
