// The exception record messages, defined so that every element of the network codes them
// alike; this system neither builds nor handles them. Both are at version 0.
//
//   77 ExceptionRecordReqMsg  header only
//   78 ExceptionRecordRspMsg  a first word, the record count, then up to kMaxRecords
//                             records of four signed words
//
// More than kMaxRecords records fail the coding in both directions (a count word is
// compared unsigned, so a negative count fails too). Records decoded before a failure
// stay.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/MessageShapes.h"

class ExceptionRecordReqMsg : public HeaderOnlyMsg<77> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ExceptionRecordRspMsg : public Message {
public:
    enum { kType = 78, kVersion = 0 };
    enum : uint32_t { kMaxRecords = 10 };

    struct Record {
        int32_t words[4];
        bool operator==(const Record& other) const;
    };

    // First word 0, no records.
    ExceptionRecordRspMsg();
    ExceptionRecordRspMsg(const void* body, uint32_t length);

    // Decoding replaces the records.
    bool XdrProc(CXDR* xdr) override;

    int32_t GetFirstWord() const { return m_first; }
    void SetFirstWord(int32_t first) { m_first = first; }
    const std::vector<Record>& GetRecords() const { return m_records; }
    // Any number may be added; more than kMaxRecords fail the encoding.
    void AddRecord(const Record& record) { m_records.push_back(record); }

    bool operator==(const ExceptionRecordRspMsg& other) const
    {
        return Message::operator==(other) && m_first == other.m_first &&
               m_records == other.m_records;
    }

private:
    int32_t m_first;
    std::vector<Record> m_records;
};
