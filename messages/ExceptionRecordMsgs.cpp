#include "messages/ExceptionRecordMsgs.h"

#include <cstring>

bool ExceptionRecordRspMsg::Record::operator==(const Record& other) const
{
    return memcmp(words, other.words, sizeof words) == 0;
}

ExceptionRecordRspMsg::ExceptionRecordRspMsg() : Message(kType, kVersion), m_first(0) {}

ExceptionRecordRspMsg::ExceptionRecordRspMsg(const void* body, uint32_t length)
    : ExceptionRecordRspMsg()
{
    Decode(body, length);
}

bool ExceptionRecordRspMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_first))
        return false;
    if (!xdr->IsDecoding()) {
        // The count word goes out first, as on decode, then the limit applies.
        int32_t count_word = static_cast<int32_t>(m_records.size());
        if (!xdr->XdrInt(&count_word) || m_records.size() > kMaxRecords)
            return false;
        for (Record& record : m_records) {
            for (int32_t& word : record.words) {
                if (!xdr->XdrInt(&word))
                    return false;
            }
        }
        return true;
    }
    m_records.clear();
    int32_t count_word = 0;
    if (!xdr->XdrInt(&count_word))
        return false;
    uint32_t count = static_cast<uint32_t>(count_word);
    if (count > kMaxRecords)
        return false;
    m_records.reserve(xdr->ReservableCount(count, sizeof(Record), kMaxRecords));
    for (uint32_t i = 0; i < count; ++i) {
        Record record = {};
        for (int32_t& word : record.words) {
            if (!xdr->XdrInt(&word))
                return false;
        }
        m_records.push_back(record);
    }
    return true;
}
