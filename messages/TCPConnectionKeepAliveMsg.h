// TCPConnectionKeepAliveMsg (type 9999, version 0): the fixed text "TCP KEEPALIVE" that the
// management server sends periodically on every open management connection so that an
// idle connection carries traffic. Receivers drop it unprocessed.
//
// The text is a NUL-terminated array owned by the message (MemMalloc), coded with
// XdrCString of at most 131072 characters. The sending constructor sets the keep-alive
// text; the decoding constructor starts without one. Decoding replaces the text only when
// a whole text was read.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class TCPConnectionKeepAliveMsg : public Message {
public:
    enum { kType = 9999, kVersion = 0 };
    static constexpr uint32_t kMaxText = 131072;
    static const char* const kText;  // "TCP KEEPALIVE"

    TCPConnectionKeepAliveMsg();
    TCPConnectionKeepAliveMsg(const void* body, uint32_t length);
    ~TCPConnectionKeepAliveMsg() override;
    TCPConnectionKeepAliveMsg(const TCPConnectionKeepAliveMsg&) = delete;
    TCPConnectionKeepAliveMsg& operator=(const TCPConnectionKeepAliveMsg&) = delete;

    bool XdrProc(CXDR* xdr) override;

    // The text, or null when none was set or decoded.
    const char* GetText() const { return m_text; }

    // Header and text (an absent text counts as "").
    bool operator==(const TCPConnectionKeepAliveMsg& other) const;

private:
    char* m_text;
};
