#include "messages/ConfigQueryMsgs.h"

#include <cstring>

#include "runtime/Mem.h"

IPConfigMsg::IPConfigMsg() : Message(kType, kVersion), m_words() {}

IPConfigMsg::IPConfigMsg(const void* body, uint32_t length) : IPConfigMsg()
{
    Decode(body, length);
}

bool IPConfigMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    for (uint32_t& word : m_words) {
        if (!xdr->XdrUInt(&word))
            return false;
    }
    return true;
}

bool IPConfigMsg::operator==(const IPConfigMsg& other) const
{
    return Message::operator==(other) && memcmp(m_words, other.m_words, sizeof m_words) == 0;
}

BoardConfigRspMsg::BoardConfigRspMsg() : Message(kType, kVersion), m_block() {}

BoardConfigRspMsg::BoardConfigRspMsg(const void* body, uint32_t length) : BoardConfigRspMsg()
{
    Decode(body, length);
}

bool BoardConfigRspMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrOpaque(m_block, sizeof m_block);
}

bool BoardConfigRspMsg::operator==(const BoardConfigRspMsg& other) const
{
    return Message::operator==(other) && memcmp(m_block, other.m_block, sizeof m_block) == 0;
}

PVRoutingTableMsg::PVRoutingTableMsg() : Message(kType, kVersion), m_text(nullptr) {}

PVRoutingTableMsg::PVRoutingTableMsg(const void* body, uint32_t length) : PVRoutingTableMsg()
{
    Decode(body, length);
}

PVRoutingTableMsg::~PVRoutingTableMsg()
{
    Corvane::MemFree(m_text);
}

bool PVRoutingTableMsg::SetText(const char* text)
{
    Corvane::MemFree(m_text);
    m_text = text ? Corvane::MemStrdup(text) : nullptr;
    return !text || m_text;
}

bool PVRoutingTableMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    if (xdr->IsDecoding()) {
        Corvane::MemFree(m_text);
        m_text = nullptr;
    }
    return xdr->XdrCString(&m_text, kMaxTextLength);
}

bool PVRoutingTableMsg::operator==(const PVRoutingTableMsg& other) const
{
    return Message::operator==(other) &&
           strcmp(m_text ? m_text : "", other.m_text ? other.m_text : "") == 0;
}
