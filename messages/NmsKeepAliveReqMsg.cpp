#include "messages/NmsKeepAliveReqMsg.h"

bool NmsRemoteStatus::XdrProc(CXDR* xdr)
{
    return xdr->XdrInt(&m_remote_id) && xdr->XdrEnum(&m_state);
}

NmsKeepAliveReqMsg::NmsKeepAliveReqMsg() : Message(kType, kVersion), m_value(0) {}

NmsKeepAliveReqMsg::NmsKeepAliveReqMsg(const void* body, uint32_t length) : NmsKeepAliveReqMsg()
{
    Decode(body, length);
}

NmsKeepAliveReqMsg::NmsKeepAliveReqMsg(const NmsKeepAliveReqMsg& other) : NmsKeepAliveReqMsg()
{
    *this = other;
}

NmsKeepAliveReqMsg& NmsKeepAliveReqMsg::operator=(const NmsKeepAliveReqMsg& other)
{
    if (this == &other)
        return *this;
    Message::Assign(other);
    m_value = other.m_value;
    m_remotes.Clear();
    for (const NmsRemoteStatus& record : other.m_remotes)
        m_remotes.AddTail(record);
    return *this;
}

bool NmsKeepAliveReqMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_value))
        return false;
    if (!xdr->IsDecoding()) {
        int32_t count = m_remotes.Count();
        if (!xdr->XdrInt(&count))
            return false;
        for (NmsRemoteStatus& record : m_remotes) {
            if (!record.XdrProc(xdr))
                return false;
        }
        return true;
    }

    int32_t count;
    if (!xdr->XdrInt(&count))
        return false;
    uint32_t missing = 0;
    for (int32_t i = 0; i < count && missing < kMaxMissingRecords; ++i) {
        NmsRemoteStatus record;
        if (!record.XdrProc(xdr))
            ++missing;
        if (!m_remotes.AddTail(record))
            return false;
    }
    return true;
}

bool NmsKeepAliveReqMsg::operator==(const NmsKeepAliveReqMsg& other) const
{
    if (!Message::operator==(other) || m_value != other.m_value ||
        m_remotes.Count() != other.m_remotes.Count())
        return false;
    const Corvane::Dlist<NmsRemoteStatus>::Node* b = other.m_remotes.First();
    for (const NmsRemoteStatus& record : m_remotes) {
        if (!(record == b->Value()))
            return false;
        b = other.m_remotes.Next(b);
    }
    return true;
}
