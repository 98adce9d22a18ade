#include "messages/NmsQueryMcastBladeMsgs.h"

#include <climits>

NmsQueryMcastBladeRspMsg::NmsQueryMcastBladeRspMsg(const void* body, uint32_t length)
    : NmsQueryMcastBladeRspMsg()
{
    Decode(body, length);
}

bool NmsQueryMcastBladeRspMsg::XdrProc(CXDR* xdr)
{
    if (!MessageTimeStamp::XdrProc(xdr))
        return false;
    if (!xdr->IsDecoding()) {
        int32_t count = static_cast<int32_t>(m_entries.size());
        if (!xdr->XdrInt(&count))
            return false;
        for (Entry& entry : m_entries) {
            if (!xdr->XdrUInt(&entry.first) || !xdr->XdrUInt(&entry.second))
                return false;
        }
        return true;
    }
    int32_t count = 0;
    if (!xdr->XdrInt(&count))
        return false;
    if (count < 1)
        return true;
    uint32_t announced = static_cast<uint32_t>(count);
    m_entries.reserve(m_entries.size() + xdr->ReservableCount(announced, 8, INT32_MAX));
    for (uint32_t n = 0; n < announced; ++n) {
        Entry entry(0, 0);
        if (!xdr->XdrUInt(&entry.first) || !xdr->XdrUInt(&entry.second))
            return false;
        m_entries.push_back(entry);
    }
    return true;
}
