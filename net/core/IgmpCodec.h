// The IGMP message codec: IGMPv2 messages (RFC 2236), IGMPv3 queries and IGMPv3 membership
// reports (RFC 3376) between the wire and in-memory headers, the IGMP checksum and the
// names of message types for traces. It works on the IGMP message alone (the bytes behind
// the IP header); the IP header is the caller's.
//
// Every operation that can fail takes an error text as its last argument: on failure it
// sets the text and returns false, on success it leaves the text alone and returns true.
// Encoders take the buffer's capacity in length and return the number of bytes written
// there. Multi-byte fields are read and written big-endian; in the headers they are plain
// numbers, and addresses are IpAddr (the wire's four bytes).
//
// The count fields (number of sources, number of group records) are what the caller put
// there or what was read. The encoders write exactly that many entries from the lists and
// fail when a list holds fewer; entries beyond the count are not written.
#pragma once

#include <cstdint>

#include "runtime/Dlist.h"
#include "runtime/IpAddr.h"
#include "runtime/String.h"

namespace Corvane {

// IGMP message types.
enum : uint8_t {
    kIgmpQuery = 0x11,
    kIgmpReportV1 = 0x12,
    kIgmpReportV2 = 0x16,
    kIgmpLeave = 0x17,
    kIgmpReportV3 = 0x22,
};

// The 8-byte IGMPv2 message; also the first 8 bytes of any IGMP message.
struct IgmpV2Header {
    static constexpr int kSize = 8;

    uint8_t m_type = 0;
    uint8_t m_max_resp_time = 0;  // tenths of a second
    uint16_t m_checksum = 0;
    IpAddr m_group;
};

// An IGMPv3 query: 12 fixed bytes, then m_num_sources source addresses.
class IgmpQueryHeader {
public:
    static constexpr int kFixedSize = 12;
    using SourceAddress = IpAddr;

    IgmpQueryHeader() = default;
    IgmpQueryHeader(const IgmpQueryHeader&) = delete;
    IgmpQueryHeader& operator=(const IgmpQueryHeader&) = delete;

    // Writes the fixed bytes and the first m_num_sources entries of m_sources.
    bool Encode(uint8_t* buffer, int& length, string& error) const;
    // The max response code for a time in tenths of a second: the value itself below 128,
    // RFC 3376's floating-point form rounded down from 128 on, 0xFF from 31744 on (the
    // largest time the form holds).
    void SetMaxRespCode(uint32_t tenths);

    uint8_t m_type = kIgmpQuery;
    uint8_t m_max_resp_code = 0;
    uint16_t m_checksum = 0;
    IpAddr m_group;
    uint8_t m_s_qrv = 0;  // suppress flag S in bit 3, robustness variable QRV in bits 2-0
    uint8_t m_qqic = 0;
    uint16_t m_num_sources = 0;
    Dlist<SourceAddress> m_sources;
};

// An IGMPv3 membership report: 8 fixed bytes, then m_num_records group records.
class IgmpReportHeader {
public:
    static constexpr int kFixedSize = 8;
    using SourceAddress = IpAddr;

    // One group record: 8 fixed bytes, m_num_sources source addresses, then
    // m_aux_len 32-bit words of auxiliary data (skipped when decoding; the encoder
    // writes none and announces 0).
    class GroupRecord {
    public:
        static constexpr int kFixedSize = 8;

        GroupRecord() = default;
        GroupRecord(const GroupRecord&) = delete;
        GroupRecord& operator=(const GroupRecord&) = delete;

        uint8_t m_record_type = 0;
        uint8_t m_aux_len = 0;
        uint16_t m_num_sources = 0;
        IpAddr m_group;
        Dlist<SourceAddress> m_sources;
    };

    IgmpReportHeader() = default;
    // Destroys the records.
    ~IgmpReportHeader();
    IgmpReportHeader(const IgmpReportHeader&) = delete;
    IgmpReportHeader& operator=(const IgmpReportHeader&) = delete;

    // Writes the fixed bytes and the first m_num_records records, each with the first
    // m_num_sources of its sources.
    bool Encode(uint8_t* buffer, int& length, string& error) const;
    // Appends a copy of record (fields and source list); m_num_records is not changed.
    // Null when the copy cannot be made.
    GroupRecord* AddGroupRecord(const GroupRecord& record);
    // Replaces the header's fields and records with those of the message. On failure the
    // records read so far stay.
    bool Decode(const uint8_t* buffer, int length, string& error);
    // Destroys every record.
    void ClearRecords();

    uint8_t m_type = kIgmpReportV3;
    uint8_t m_reserved1 = 0;
    uint16_t m_checksum = 0;
    uint16_t m_reserved2 = 0;
    uint16_t m_num_records = 0;
    Dlist<GroupRecord*> m_records;  // owned, in message order
};

// "QUERY", "REPORT_V1", "REPORT_V2", "LEAVE", "REPORT_V3", or "UNKNOWN".
string IgmpTypeName(uint8_t type);

// Stores the checksum of the length bytes of message in bytes 2-3 (0xFFFF for a
// complement of 0).
bool IgmpSetChecksum(uint8_t* message, int length, string& error);
// The ones' complement sum of the whole message, checksum field included, is 0xFFFF.
bool IgmpCheckChecksum(const uint8_t* message, int length, string& error);

bool IgmpEncodeV2(const IgmpV2Header& header, uint8_t* buffer, int& length, string& error);
// Reads the first 8 bytes of any IGMP message; bytes beyond are not looked at.
bool IgmpDecodeV2(IgmpV2Header& header, const uint8_t* buffer, int length, string& error);

}  // namespace Corvane
