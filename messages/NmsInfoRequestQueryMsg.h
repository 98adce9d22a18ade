// NmsInfoRequestQueryMsg (type 117) and NmsInfoRequestQueryRspMsg (type 118), version 0:
// the NMS asks which information request types have a provider; the answer lists them.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"
#include "runtime/Dlist.h"

class NmsInfoRequestQueryMsg : public HeaderOnlyMsg<117> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class NmsInfoRequestQueryRspMsg : public Message {
public:
    enum { kType = 118, kVersion = 0 };

    NmsInfoRequestQueryRspMsg();
    NmsInfoRequestQueryRspMsg(const void* body, uint32_t length);

    // A count word, then the request types. Decoding appends the types it reads (a count
    // below 1 gives none) and fails at the first one missing.
    bool XdrProc(CXDR* xdr) override;

    Corvane::Dlist<int32_t>& RequestTypes() { return m_request_types; }
    const Corvane::Dlist<int32_t>& RequestTypes() const { return m_request_types; }

    bool operator==(const NmsInfoRequestQueryRspMsg& other) const;

private:
    Corvane::Dlist<int32_t> m_request_types;
};
