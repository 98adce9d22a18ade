// The board, IP and routing configuration messages of the catalogue, defined so that every
// element of the network codes them alike; this system neither builds nor handles them,
// and the meaning of their fields is the NMS's. All are at version 0.
//
//   60 IPConfigReqMsg        header only
//   61 IPConfigMsg           six u32 words
//   62 BoardConfigReqMsg     header only
//   63 BoardConfigRspMsg     a 68-byte configuration block (opaque)
//   90 PVRoutingTableReqMsg  header only
//   91 PVRoutingTableMsg     routing table text of at most 8192 characters
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"

class IPConfigReqMsg : public HeaderOnlyMsg<60> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class BoardConfigReqMsg : public HeaderOnlyMsg<62> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class PVRoutingTableReqMsg : public HeaderOnlyMsg<90> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class IPConfigMsg : public Message {
public:
    enum { kType = 61, kVersion = 0 };
    enum { kWords = 6 };

    IPConfigMsg();
    IPConfigMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    bool operator==(const IPConfigMsg& other) const;

    uint32_t m_words[kWords];
};

class BoardConfigRspMsg : public Message {
public:
    enum { kType = 63, kVersion = 0 };
    enum { kBlockBytes = 68 };

    BoardConfigRspMsg();
    BoardConfigRspMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    bool operator==(const BoardConfigRspMsg& other) const;

    uint8_t m_block[kBlockBytes];
};

class PVRoutingTableMsg : public Message {
public:
    enum { kType = 91, kVersion = 0 };
    enum : uint32_t { kMaxTextLength = 8192 };

    // No text.
    PVRoutingTableMsg();
    PVRoutingTableMsg(const void* body, uint32_t length);
    ~PVRoutingTableMsg() override;
    PVRoutingTableMsg(const PVRoutingTableMsg&) = delete;
    PVRoutingTableMsg& operator=(const PVRoutingTableMsg&) = delete;

    // A text above kMaxTextLength fails on either side; decoding replaces the text.
    bool XdrProc(CXDR* xdr) override;

    // null when there is none.
    const char* GetText() const { return m_text; }
    // Copies (null clears); false when memory fails, which leaves no text.
    bool SetText(const char* text);

    // A missing text equals the empty text.
    bool operator==(const PVRoutingTableMsg& other) const;

private:
    char* m_text;  // MemMalloc, owned
};
