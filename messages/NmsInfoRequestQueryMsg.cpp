#include "messages/NmsInfoRequestQueryMsg.h"

NmsInfoRequestQueryRspMsg::NmsInfoRequestQueryRspMsg() : Message(kType, kVersion) {}

NmsInfoRequestQueryRspMsg::NmsInfoRequestQueryRspMsg(const void* body, uint32_t length)
    : NmsInfoRequestQueryRspMsg()
{
    Decode(body, length);
}

bool NmsInfoRequestQueryRspMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    int32_t count = m_request_types.Count();
    if (!xdr->XdrInt(&count))
        return false;
    if (!xdr->IsDecoding()) {
        for (int32_t& type : m_request_types) {
            if (!xdr->XdrInt(&type))
                return false;
        }
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t type;
        if (!xdr->XdrInt(&type) || !m_request_types.AddTail(type))
            return false;
    }
    return true;
}

bool NmsInfoRequestQueryRspMsg::operator==(const NmsInfoRequestQueryRspMsg& other) const
{
    if (!Message::operator==(other) || m_request_types.Count() != other.m_request_types.Count())
        return false;
    const Corvane::Dlist<int32_t>::Node* b = other.m_request_types.First();
    for (int32_t type : m_request_types) {
        if (type != b->Value())
            return false;
        b = other.m_request_types.Next(b);
    }
    return true;
}
