/*
 * Carries one heap-allocated text, set by the sending constructor or by decoding and freed by the
 * destructor.
 */
#include "messages/TCPConnectionKeepAliveMsg.h"

#include <cstring>

#include "messages/OwnedCString.h"
#include "runtime/Mem.h"

const char* const TCPConnectionKeepAliveMsg::kText = "TCP KEEPALIVE";

// The constant is duplicated because the destructor frees m_text whichever constructor ran.
TCPConnectionKeepAliveMsg::TCPConnectionKeepAliveMsg()
    : Message(kType, kVersion), m_text(Corvane::MemStrdup(kText))
{}

TCPConnectionKeepAliveMsg::TCPConnectionKeepAliveMsg(const void* body, uint32_t length)
    : Message(kType, kVersion), m_text(nullptr)
{
    Decode(body, length);
}

TCPConnectionKeepAliveMsg::~TCPConnectionKeepAliveMsg()
{
    Corvane::MemFree(m_text);
}

bool TCPConnectionKeepAliveMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && XdrOwnedCString(xdr, &m_text, kMaxText);
}

bool TCPConnectionKeepAliveMsg::operator==(const TCPConnectionKeepAliveMsg& other) const
{
    // strcmp must not be given null, so a missing text is compared as an empty one.
    return Message::operator==(other) &&
           strcmp(m_text ? m_text : "", other.m_text ? other.m_text : "") == 0;
}
