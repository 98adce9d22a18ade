#include "messages/Message.h"

#include "runtime/ByteOrder.h"

Message::Message(uint16_t type, uint16_t version)
    : m_header(type | static_cast<uint32_t>(version) << 16)
{}

Message::~Message() {}

bool Message::XdrProc(CXDR* xdr)
{
    return xdr->XdrUInt(&m_header);
}

void Message::Assign(const Message& other)
{
    m_header = other.m_header;
}

void Message::SetType(uint16_t type)
{
    m_header = (m_header & 0xffff0000u) | type;
}

void Message::SetVersion(uint16_t version)
{
    m_header = (m_header & 0xffffu) | static_cast<uint32_t>(version) << 16;
}

uint16_t Message::PeekType(const void* body, uint32_t length)
{
    if (!body || length < 4)
        return 0;
    return Corvane::LoadBe16(static_cast<const uint8_t*>(body) + 2);
}

MessageTimeStamp::MessageTimeStamp(uint16_t type, uint16_t version)
    : Message(type, version), m_timestamp(0)
{}

bool MessageTimeStamp::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_timestamp);
}
