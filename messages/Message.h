// Message: the base of every management and control message. A message carries one header
// word, the 16-bit type id in the low half and the 16-bit version in the high half, and is
// coded in XDR by a coding procedure that codes the header first and then the class's own
// fields. On the wire the header is the first 4-byte word: bytes 0-1 the version, bytes
// 2-3 the type, both big-endian.
//
// Every catalogue class follows one shape: the sending constructor fixes the type and the
// current version and sets the fields to their defaults; a second constructor takes an
// encoded body and decodes it (its result is not reported, so receivers build the object
// with the sending constructor and call Decode themselves); XdrProc calls the base
// XdrProc and then codes each field in declaration order, a field added in a later
// version only when the header's version calls for it (on decode the received header
// decides); operator== compares the decoded values, header included.
//
// MessageTimeStamp adds a 32-bit timestamp coded right after the header.
#pragma once

#include <cstdint>

#include "messages/CEncodableItem.h"

class Message : public CEncodableItem {
public:
    explicit Message(uint16_t type = 0, uint16_t version = 0);
    ~Message() override;

    // Codes the header word; decoding replaces the header with the received one.
    bool XdrProc(CXDR* xdr) override;
    // Copies the other message's header word.
    virtual void Assign(const Message& other);

    uint16_t GetType() const { return static_cast<uint16_t>(m_header & 0xffff); }
    uint16_t GetVersion() const { return static_cast<uint16_t>(m_header >> 16); }
    // Each replaces its own half of the header and keeps the other.
    void SetType(uint16_t type);
    void SetVersion(uint16_t version);
    uint32_t GetHeader() const { return m_header; }

    // The type id of an encoded message, read from bytes 2-3 without decoding it and
    // without any alignment. A body shorter than the header word gives 0, which the
    // factory never makes a message for (type 0 has no header).
    static uint16_t PeekType(const void* body, uint32_t length);

    bool operator==(const Message& other) const { return m_header == other.m_header; }
    bool operator!=(const Message& other) const { return !(*this == other); }

protected:
    uint32_t m_header;
};

class MessageTimeStamp : public Message {
public:
    explicit MessageTimeStamp(uint16_t type = 0, uint16_t version = 0);

    // Header, then the timestamp.
    bool XdrProc(CXDR* xdr) override;

    uint32_t GetTimeStamp() const { return m_timestamp; }
    void SetTimeStamp(uint32_t timestamp) { m_timestamp = timestamp; }

    bool operator==(const MessageTimeStamp& other) const
    {
        return Message::operator==(other) && m_timestamp == other.m_timestamp;
    }
    bool operator!=(const MessageTimeStamp& other) const { return !(*this == other); }

protected:
    uint32_t m_timestamp;
};
