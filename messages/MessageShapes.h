// Two shapes that many small catalogue messages share, so that each such class is a single
// line naming its type:
// - HeaderOnlyMsg<type>: a request or command whose body is the header word alone; its
//   receiver acts on the type.
// - ResultMsg<type>: an answer carrying one flag, the result (4-byte bool; false after
//   construction unless given).
// Both are at version 0. A class derives from the shape and inherits its constructors:
//
//   class ModemEnableTxMsg : public HeaderOnlyMsg<3> {
//   public:
//       using HeaderOnlyMsg::HeaderOnlyMsg;
//   };
#pragma once

#include <cstdint>

#include "messages/Message.h"

template <uint16_t TypeId>
class HeaderOnlyMsg : public Message {
public:
    enum : uint16_t { kType = TypeId, kVersion = 0 };

    HeaderOnlyMsg() : Message(kType, kVersion) {}
    HeaderOnlyMsg(const void* body, uint32_t length) : HeaderOnlyMsg() { Decode(body, length); }
};

template <uint16_t TypeId>
class ResultMsg : public Message {
public:
    enum : uint16_t { kType = TypeId, kVersion = 0 };

    ResultMsg() : ResultMsg(false) {}
    explicit ResultMsg(bool result) : Message(kType, kVersion), m_result(result) {}
    ResultMsg(const void* body, uint32_t length) : ResultMsg() { Decode(body, length); }

    bool XdrProc(CXDR* xdr) override { return Message::XdrProc(xdr) && xdr->XdrBool(&m_result); }

    bool GetResult() const { return m_result; }
    void SetResult(bool result) { m_result = result; }

    bool operator==(const ResultMsg& other) const
    {
        return Message::operator==(other) && m_result == other.m_result;
    }
    bool operator!=(const ResultMsg& other) const { return !(*this == other); }

private:
    bool m_result;
};
