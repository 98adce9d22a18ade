#include "net/core/IgmpCodec.h"

#include <new>

#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

namespace Corvane {

namespace {

void Fail(string& error, const char* text)
{
    error = string(text, false);
}

void FailLength(string& error, const char* format, int length)
{
    error = string::Format(format, length);
}

// Writes the addresses of the first count nodes of sources at buffer + offset; false (with
// offset at the end of what was written) when the list runs out or the capacity is reached.
bool WriteSources(const Dlist<IpAddr>& sources, unsigned count, uint8_t* buffer, int capacity,
                  int& offset)
{
    const Dlist<IpAddr>::Node* node = sources.First();
    for (unsigned i = 0; i < count; ++i) {
        if (!node || capacity - offset < 4)
            return false;
        node->Value().CopyTo(buffer + offset);
        offset += 4;
        node = sources.Next(node);
    }
    return true;
}

}  // namespace

string IgmpTypeName(uint8_t type)
{
    switch (type) {
    case kIgmpQuery:
        return string("QUERY", false);
    case kIgmpReportV1:
        return string("REPORT_V1", false);
    case kIgmpReportV2:
        return string("REPORT_V2", false);
    case kIgmpLeave:
        return string("LEAVE", false);
    case kIgmpReportV3:
        return string("REPORT_V3", false);
    default:
        return string("UNKNOWN", false);
    }
}

bool IgmpSetChecksum(uint8_t* message, int length, string& error)
{
    if (!message || length < IgmpV2Header::kSize) {
        FailLength(error, "Invalid IGMP packet :packet length = %d", length);
        return false;
    }
    StoreBe16(message + 2, 0);
    uint16_t checksum = static_cast<uint16_t>(~InetChecksum(message, length));
    StoreBe16(message + 2, checksum ? checksum : 0xFFFF);
    return true;
}

bool IgmpCheckChecksum(const uint8_t* message, int length, string& error)
{
    if (!message || length < IgmpV2Header::kSize) {
        FailLength(error, "Invalid IGMP packet :packet length = %d", length);
        return false;
    }
    if (InetChecksum(message, length) != 0xFFFF) {
        Fail(error, "Bad Checksum, probably corrupted packet");
        return false;
    }
    return true;
}

bool IgmpEncodeV2(const IgmpV2Header& header, uint8_t* buffer, int& length, string& error)
{
    if (!buffer || length < IgmpV2Header::kSize) {
        FailLength(error, "Invalid or Insufficient Buffer :packet length = %d", length);
        length = 0;
        return false;
    }
    buffer[0] = header.m_type;
    buffer[1] = header.m_max_resp_time;
    StoreBe16(buffer + 2, header.m_checksum);
    header.m_group.CopyTo(buffer + 4);
    length = IgmpV2Header::kSize;
    return true;
}

bool IgmpDecodeV2(IgmpV2Header& header, const uint8_t* buffer, int length, string& error)
{
    if (!buffer || length < IgmpV2Header::kSize) {
        FailLength(error, "Invalid IGMP packet :packet length = %d", length);
        return false;
    }
    header.m_type = buffer[0];
    header.m_max_resp_time = buffer[1];
    header.m_checksum = LoadBe16(buffer + 2);
    header.m_group = IpAddr(buffer + 4);
    return true;
}

bool IgmpQueryHeader::Encode(uint8_t* buffer, int& length, string& error) const
{
    if (!buffer || length < kFixedSize) {
        FailLength(error, "Invalid or Insufficient Buffer for v3 IGMP Query :packet length = %d",
                   length);
        length = 0;
        return false;
    }
    int capacity = length;
    buffer[0] = m_type;
    buffer[1] = m_max_resp_code;
    StoreBe16(buffer + 2, m_checksum);
    m_group.CopyTo(buffer + 4);
    buffer[8] = m_s_qrv;
    buffer[9] = m_qqic;
    StoreBe16(buffer + 10, m_num_sources);
    int offset = kFixedSize;
    bool ok = WriteSources(m_sources, m_num_sources, buffer, capacity, offset);
    length = offset;
    if (!ok)
        Fail(error, "Failed to encode the source list in v3 IGMP Query Header");
    return ok;
}

void IgmpQueryHeader::SetMaxRespCode(uint32_t tenths)
{
    // The form is 1 | exp (3 bits) | mant (4 bits): (0x10 | mant) << (exp + 3), so the
    // largest time it holds is 0x1F << 10 = 31744.
    if (tenths < 128) {
        m_max_resp_code = static_cast<uint8_t>(tenths);
        return;
    }
    if (tenths >= 31744) {
        m_max_resp_code = 0xFF;
        return;
    }
    // Below 31744 the high byte has at most 7 significant bits.
    unsigned exponent = 0;
    for (unsigned high = tenths >> 8; high; high >>= 1)
        ++exponent;
    unsigned mantissa = (tenths >> (exponent + 3)) & 0xF;
    m_max_resp_code = static_cast<uint8_t>(0x80 | (exponent << 4) | mantissa);
}

IgmpReportHeader::~IgmpReportHeader()
{
    ClearRecords();
}

void IgmpReportHeader::ClearRecords()
{
    while (Dlist<GroupRecord*>::Node* node = m_records.First()) {
        delete node->Value();
        m_records.Remove(node);
    }
}

bool IgmpReportHeader::Encode(uint8_t* buffer, int& length, string& error) const
{
    if (!buffer || length < kFixedSize) {
        FailLength(error, "Invalid or Insufficient Buffer for v3 IGMP Report :packet length = %d",
                   length);
        length = 0;
        return false;
    }
    int capacity = length;
    buffer[0] = m_type;
    buffer[1] = m_reserved1;
    StoreBe16(buffer + 2, m_checksum);
    StoreBe16(buffer + 4, m_reserved2);
    StoreBe16(buffer + 6, m_num_records);
    int offset = kFixedSize;
    const Dlist<GroupRecord*>::Node* node = m_records.First();
    for (unsigned i = 0; i < m_num_records; ++i, node = m_records.Next(node)) {
        if (!node || capacity - offset < GroupRecord::kFixedSize) {
            length = offset;
            Fail(error, "Failed to encode the Group record list in v3 IGMP Report Header");
            return false;
        }
        const GroupRecord& record = *node->Value();
        uint8_t* p = buffer + offset;
        p[0] = record.m_record_type;
        p[1] = 0;  // no auxiliary data is kept, so none is announced
        StoreBe16(p + 2, record.m_num_sources);
        record.m_group.CopyTo(p + 4);
        offset += GroupRecord::kFixedSize;
        if (!WriteSources(record.m_sources, record.m_num_sources, buffer, capacity, offset)) {
            length = offset;
            Fail(error,
                 "Failed to encode the source list in Group record of v3 IGMP Report Header");
            return false;
        }
    }
    length = offset;
    return true;
}

IgmpReportHeader::GroupRecord* IgmpReportHeader::AddGroupRecord(const GroupRecord& record)
{
    GroupRecord* copy = new (std::nothrow) GroupRecord;
    if (!copy)
        return nullptr;
    copy->m_record_type = record.m_record_type;
    copy->m_aux_len = record.m_aux_len;
    copy->m_num_sources = record.m_num_sources;
    copy->m_group = record.m_group;
    for (const IpAddr& source : record.m_sources) {
        if (!copy->m_sources.AddTail(source)) {
            delete copy;
            return nullptr;
        }
    }
    if (!m_records.AddTail(copy)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool IgmpReportHeader::Decode(const uint8_t* buffer, int length, string& error)
{
    ClearRecords();
    if (!buffer || length < kFixedSize) {
        FailLength(error, "Invalid v3 IGMP Report packet: packet length = %d", length);
        return false;
    }
    m_type = buffer[0];
    m_reserved1 = buffer[1];
    m_checksum = LoadBe16(buffer + 2);
    m_reserved2 = LoadBe16(buffer + 4);
    m_num_records = LoadBe16(buffer + 6);
    if (length < kFixedSize + GroupRecord::kFixedSize * m_num_records) {
        Fail(error, "Too many group records for given length");
        return false;
    }
    int offset = kFixedSize;
    for (unsigned i = 0; i < m_num_records; ++i) {
        if (length - offset < GroupRecord::kFixedSize) {
            Fail(error, "Failed to parse the Group Record list in v3 IGMP Report");
            return false;
        }
        GroupRecord* record = new (std::nothrow) GroupRecord;
        if (!record) {
            Fail(error, "Failed to append the Group Record from v3 IGMP Report");
            return false;
        }
        const uint8_t* p = buffer + offset;
        record->m_record_type = p[0];
        record->m_aux_len = p[1];
        record->m_num_sources = LoadBe16(p + 2);
        record->m_group = IpAddr(p + 4);
        offset += GroupRecord::kFixedSize;
        if ((length - offset) / 4 < record->m_num_sources) {
            delete record;
            Fail(error, "Failed to parse the Source list in Group Record of the v3 IGMP Report");
            return false;
        }
        for (unsigned s = 0; s < record->m_num_sources; ++s, offset += 4) {
            if (!record->m_sources.AddTail(IpAddr(buffer + offset))) {
                delete record;
                Fail(error, "Failed to append the Source address from the Group record of v3 IGMP "
                            "Report");
                return false;
            }
        }
        // Auxiliary data: m_aux_len 32-bit words behind the sources, not kept.
        if ((length - offset) / 4 < record->m_aux_len) {
            delete record;
            Fail(error, "Failed to parse the Group Record list in v3 IGMP Report");
            return false;
        }
        offset += 4 * record->m_aux_len;
        if (!m_records.AddTail(record)) {
            delete record;
            Fail(error, "Failed to append the Group Record from v3 IGMP Report");
            return false;
        }
    }
    return true;
}

}  // namespace Corvane
