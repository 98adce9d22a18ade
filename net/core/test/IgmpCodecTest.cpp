#include "net/core/IgmpCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Corvane;

namespace {

using Bytes = std::vector<uint8_t>;

// An IGMPv2 report for 239.1.2.3 with its checksum (0x1600 + 0xEF01 + 0x0203 folds to
// 0x0705, complemented 0xF8FA).
const Bytes kV2Report = {0x16, 0x00, 0xF8, 0xFA, 0xEF, 0x01, 0x02, 0x03};

// A v3 report of two records: CHANGE_TO_EXCLUDE 239.1.2.3 without sources, then
// MODE_IS_INCLUDE 232.1.1.1 with sources 10.0.0.1 and 10.0.0.2 (checksum not set).
const Bytes kV3Report = {
    0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,  //
    0x04, 0x00, 0x00, 0x00, 0xEF, 0x01, 0x02, 0x03,  //
    0x01, 0x00, 0x00, 0x02, 0xE8, 0x01, 0x01, 0x01,  //
    0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
};

std::vector<uint32_t> Sources(const Dlist<IpAddr>& list)
{
    std::vector<uint32_t> out;
    for (const IpAddr& a : list)
        out.push_back(a.Value());
    return out;
}

// The time in tenths of a second that a max response code stands for (RFC 3376 4.1.1).
unsigned CodeTime(uint8_t code)
{
    if (code < 128)
        return code;
    return (0x10u | (code & 0xF)) << (((code >> 4) & 7) + 3);
}

TEST(IgmpCodec, TypeNames)
{
    const struct {
        uint8_t type;
        const char* name;
    } cases[] = {{0x11, "QUERY"},     {0x12, "REPORT_V1"}, {0x16, "REPORT_V2"}, {0x17, "LEAVE"},
                 {0x22, "REPORT_V3"}, {0x00, "UNKNOWN"},   {0x13, "UNKNOWN"},   {0xFF, "UNKNOWN"}};
    for (const auto& c : cases)
        EXPECT_STREQ(IgmpTypeName(c.type).Text(), c.name) << int(c.type);
}

TEST(IgmpCodec, SevenBytesFailEveryOperationWithTheLength)
{
    uint8_t buf[16] = {0x16};
    string error;
    IgmpV2Header v2;
    int length = 7;

    EXPECT_FALSE(IgmpSetChecksum(buf, 7, error));
    EXPECT_STREQ(error.Text(), "Invalid IGMP packet :packet length = 7");
    error = string();
    EXPECT_FALSE(IgmpCheckChecksum(buf, 7, error));
    EXPECT_STREQ(error.Text(), "Invalid IGMP packet :packet length = 7");
    error = string();
    EXPECT_FALSE(IgmpDecodeV2(v2, buf, 7, error));
    EXPECT_STREQ(error.Text(), "Invalid IGMP packet :packet length = 7");

    EXPECT_FALSE(IgmpEncodeV2(v2, buf, length, error));
    EXPECT_STREQ(error.Text(), "Invalid or Insufficient Buffer :packet length = 7");
    EXPECT_EQ(length, 0);

    IgmpReportHeader report;
    length = 7;
    EXPECT_FALSE(report.Encode(buf, length, error));
    EXPECT_STREQ(error.Text(),
                 "Invalid or Insufficient Buffer for v3 IGMP Report :packet length = 7");
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(report.Decode(buf, 7, error));
    EXPECT_STREQ(error.Text(), "Invalid v3 IGMP Report packet: packet length = 7");

    IgmpQueryHeader query;
    length = 11;
    EXPECT_FALSE(query.Encode(buf, length, error));
    EXPECT_STREQ(error.Text(),
                 "Invalid or Insufficient Buffer for v3 IGMP Query :packet length = 11");
    EXPECT_EQ(length, 0);

    // A null buffer fails like a short one.
    length = 16;
    EXPECT_FALSE(IgmpEncodeV2(v2, nullptr, length, error));
    EXPECT_STREQ(error.Text(), "Invalid or Insufficient Buffer :packet length = 16");
    EXPECT_FALSE(IgmpCheckChecksum(nullptr, 16, error));
    EXPECT_STREQ(error.Text(), "Invalid IGMP packet :packet length = 16");
}

TEST(IgmpCodec, EightBytesAreEnoughForV2AndAnEmptyReport)
{
    Bytes msg = {0x16, 0x00, 0x00, 0x00, 0xEF, 0x01, 0x02, 0x03};
    string error("untouched");
    ASSERT_TRUE(IgmpSetChecksum(msg.data(), 8, error));
    EXPECT_EQ(msg, kV2Report);
    EXPECT_TRUE(IgmpCheckChecksum(msg.data(), 8, error));

    IgmpV2Header v2;
    ASSERT_TRUE(IgmpDecodeV2(v2, msg.data(), 8, error));
    EXPECT_EQ(v2.m_type, 0x16);
    EXPECT_EQ(v2.m_max_resp_time, 0);
    EXPECT_EQ(v2.m_checksum, 0xF8FA);
    EXPECT_EQ(v2.m_group.Value(), 0xEF010203u);

    uint8_t out[8];
    int length = 8;
    ASSERT_TRUE(IgmpEncodeV2(v2, out, length, error));
    EXPECT_EQ(length, 8);
    EXPECT_EQ(Bytes(out, out + 8), kV2Report);

    const uint8_t empty[8] = {0x22, 0, 0, 0, 0, 0, 0, 0};
    IgmpReportHeader report;
    ASSERT_TRUE(report.Decode(empty, 8, error));
    EXPECT_EQ(report.m_num_records, 0);
    EXPECT_TRUE(report.m_records.IsEmpty());
    EXPECT_STREQ(error.Text(), "untouched");
}

TEST(IgmpCodec, ChecksumOfZeroIsVerifiedLikeAnyOther)
{
    // A field of 0 over a message that does not sum up is refused.
    Bytes bad = {0x16, 0x00, 0x00, 0x00, 0xEF, 0x01, 0x02, 0x03};
    string error;
    EXPECT_FALSE(IgmpCheckChecksum(bad.data(), 8, error));
    EXPECT_STREQ(error.Text(), "Bad Checksum, probably corrupted packet");

    // 0x1100 + 0xEEFF = 0xFFFF: the complement is 0 and goes out as 0xFFFF, which passes.
    Bytes msg = {0x11, 0x00, 0x12, 0x34, 0xEE, 0xFF, 0x00, 0x00};
    ASSERT_TRUE(IgmpSetChecksum(msg.data(), 8, error));
    EXPECT_EQ(msg[2], 0xFF);
    EXPECT_EQ(msg[3], 0xFF);
    EXPECT_TRUE(IgmpCheckChecksum(msg.data(), 8, error));

    // Any changed bit is caught, also in the odd trailing byte of a longer message.
    Bytes odd = {0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A};
    ASSERT_TRUE(IgmpSetChecksum(odd.data(), 9, error));
    EXPECT_TRUE(IgmpCheckChecksum(odd.data(), 9, error));
    for (size_t i = 0; i < odd.size(); ++i) {
        Bytes flipped = odd;
        flipped[i] ^= 0x01;
        EXPECT_FALSE(IgmpCheckChecksum(flipped.data(), 9, error)) << i;
    }
}

TEST(IgmpCodec, MaxRespCode)
{
    const struct {
        uint32_t tenths;
        uint8_t code;
    } cases[] = {{0, 0x00},     {100, 0x64},   {127, 0x7F},   {128, 0x80},
                 {200, 0x89},   {256, 0x90},   {1000, 0xAF},  {31743, 0xFE},
                 {31744, 0xFF}, {32768, 0xFF}, {65535, 0xFF}, {1000000, 0xFF}};
    IgmpQueryHeader query;
    for (const auto& c : cases) {
        query.SetMaxRespCode(c.tenths);
        EXPECT_EQ(query.m_max_resp_code, c.code) << c.tenths;
    }
    // Every time gets the largest code that does not stand for more than it.
    for (uint32_t t = 0; t <= 65535; ++t) {
        query.SetMaxRespCode(t);
        uint8_t code = query.m_max_resp_code;
        ASSERT_LE(CodeTime(code), t) << t;
        if (code != 0xFF) {
            ASSERT_GT(CodeTime(static_cast<uint8_t>(code + 1)), t) << t;
        }
    }
}

TEST(IgmpCodec, QueryWritesExactlyItsCountOfSources)
{
    IgmpQueryHeader query;
    query.m_max_resp_code = 0x64;
    query.m_group = IpAddr(0xE8010101u);
    query.m_s_qrv = 0x0A;  // S set, QRV 2
    query.m_qqic = 125;
    for (uint32_t a : {0x0A000001u, 0x0A000002u, 0x0A000003u})
        query.m_sources.AddTail(IpAddr(a));

    const Bytes fixed = {0x11, 0x64, 0x00, 0x00, 0xE8, 0x01, 0x01, 0x01, 0x0A, 0x7D};
    uint8_t buf[64];
    string error;

    // Count 0: the fixed bytes only, whatever the list holds.
    int length = sizeof buf;
    ASSERT_TRUE(query.Encode(buf, length, error));
    ASSERT_EQ(length, 12);
    EXPECT_EQ(Bytes(buf, buf + 10), fixed);
    EXPECT_EQ(buf[10], 0);
    EXPECT_EQ(buf[11], 0);

    // Count 2 of 3 listed: the first two.
    query.m_num_sources = 2;
    length = sizeof buf;
    ASSERT_TRUE(query.Encode(buf, length, error));
    Bytes expected = fixed;
    expected.insert(expected.end(), {0x00, 0x02, 10, 0, 0, 1, 10, 0, 0, 2});
    EXPECT_EQ(Bytes(buf, buf + length), expected);

    // Count 4 of 3 listed: fails after the three.
    query.m_num_sources = 4;
    length = sizeof buf;
    EXPECT_FALSE(query.Encode(buf, length, error));
    EXPECT_STREQ(error.Text(), "Failed to encode the source list in v3 IGMP Query Header");
    EXPECT_EQ(length, 24);

    // A capacity that ends inside the sources.
    query.m_num_sources = 3;
    length = 19;
    EXPECT_FALSE(query.Encode(buf, length, error));
    EXPECT_EQ(length, 16);
    length = 24;
    EXPECT_TRUE(query.Encode(buf, length, error));
    EXPECT_EQ(length, 24);
}

TEST(IgmpCodec, ReportDecodesRecordsAndSources)
{
    IgmpReportHeader report;
    string error;
    ASSERT_TRUE(report.Decode(kV3Report.data(), static_cast<int>(kV3Report.size()), error));
    EXPECT_EQ(report.m_type, 0x22);
    EXPECT_EQ(report.m_num_records, 2);
    ASSERT_EQ(report.m_records.Count(), 2);
    const auto* first = report.m_records.First()->Value();
    const auto* second = report.m_records.Last()->Value();
    EXPECT_EQ(first->m_record_type, 4);
    EXPECT_EQ(first->m_group.Value(), 0xEF010203u);
    EXPECT_TRUE(first->m_sources.IsEmpty());
    EXPECT_EQ(second->m_record_type, 1);
    EXPECT_EQ(second->m_num_sources, 2);
    EXPECT_EQ(second->m_group.Value(), 0xE8010101u);
    EXPECT_EQ(Sources(second->m_sources), (std::vector<uint32_t>{0x0A000001u, 0x0A000002u}));

    // And back to the same bytes.
    uint8_t buf[64];
    int length = sizeof buf;
    ASSERT_TRUE(report.Encode(buf, length, error));
    EXPECT_EQ(Bytes(buf, buf + length), kV3Report);

    // A later decode replaces what an earlier one read.
    EXPECT_FALSE(report.Decode(kV3Report.data(), 16, error));
    EXPECT_TRUE(report.m_records.IsEmpty());
    ASSERT_TRUE(report.Decode(kV3Report.data(), static_cast<int>(kV3Report.size()), error));
    EXPECT_EQ(report.m_records.Count(), 2);
}

TEST(IgmpCodec, ReportDecodeFailures)
{
    const struct {
        const char* what;
        Bytes bytes;
        const char* error;
        int records_kept;
    } cases[] = {
        {"3 records claimed in 30 bytes",
         Bytes{0x22, 0, 0, 0, 0, 0,   0, 3, 4, 0, 0, 0, 239, 1,   2,
               3,    4, 0, 0, 0, 239, 1, 2, 4, 4, 0, 0, 0,   239, 1},
         "Too many group records for given length", 0},
        {"1 record with 2 sources in 16 bytes",
         Bytes{0x22, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 2, 232, 1, 1, 1},
         "Failed to parse the Source list in Group Record of the v3 IGMP Report", 0},
        {"second record's sources cut", Bytes{0x22, 0, 0, 0, 0, 0, 0,   2, 4, 0, 0,  0, 239, 1,
                                              2,    3, 1, 0, 0, 1, 232, 1, 1, 1, 10, 0, 0},
         "Failed to parse the Source list in Group Record of the v3 IGMP Report", 1},
        {"record header cut by the sources before it",
         Bytes{0x22, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 1, 232, 1, 1, 1, 10, 0, 0, 1, 4, 0, 0, 0},
         "Failed to parse the Group Record list in v3 IGMP Report", 1},
        {"aux data past the end",
         Bytes{0x22, 0, 0, 0, 0, 0, 0, 1, 4, 2, 0, 0, 239, 1, 2, 3, 0xAA, 0xAA, 0xAA, 0xAA},
         "Failed to parse the Group Record list in v3 IGMP Report", 0},
    };
    for (const auto& c : cases) {
        IgmpReportHeader report;
        string error;
        EXPECT_FALSE(report.Decode(c.bytes.data(), static_cast<int>(c.bytes.size()), error))
            << c.what;
        EXPECT_STREQ(error.Text(), c.error) << c.what;
        EXPECT_EQ(report.m_records.Count(), c.records_kept) << c.what;
    }
}

TEST(IgmpCodec, ReportSkipsAuxData)
{
    // Record 1 carries one source and two words of aux data; record 2 follows them.
    const Bytes msg = {
        0x22, 0,    0,    0,    0,    0,    0,    2,                  //
        0x02, 0x02, 0x00, 0x01, 232,  1,    1,    1,    10, 0, 0, 9,  //
        0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04,               //
        0x04, 0x00, 0x00, 0x00, 239,  1,    2,    3,
    };
    IgmpReportHeader report;
    string error;
    ASSERT_TRUE(report.Decode(msg.data(), static_cast<int>(msg.size()), error)) << error.Text();
    ASSERT_EQ(report.m_records.Count(), 2);
    const auto* first = report.m_records.First()->Value();
    const auto* second = report.m_records.Last()->Value();
    EXPECT_EQ(first->m_aux_len, 2);
    EXPECT_EQ(Sources(first->m_sources), std::vector<uint32_t>{0x0A000009u});
    EXPECT_EQ(second->m_record_type, 4);
    EXPECT_EQ(second->m_group.Value(), 0xEF010203u);

    // Re-encoded, the records announce no aux data, since none is carried: the report
    // stays well formed and decodes to the same records.
    uint8_t out[64];
    int length = sizeof out;
    ASSERT_TRUE(report.Encode(out, length, error)) << error.Text();
    ASSERT_EQ(length, static_cast<int>(msg.size()) - 8);
    EXPECT_EQ(out[9], 0);
    IgmpReportHeader again;
    ASSERT_TRUE(again.Decode(out, length, error)) << error.Text();
    ASSERT_EQ(again.m_records.Count(), 2);
    EXPECT_EQ(again.m_records.Last()->Value()->m_group.Value(), 0xEF010203u);
}

TEST(IgmpCodec, ReportWritesExactlyItsCounts)
{
    IgmpReportHeader report;
    IgmpReportHeader::GroupRecord record;
    record.m_record_type = 1;
    record.m_group = IpAddr(0xE8010101u);
    record.m_sources.AddTail(IpAddr(0x0A000001u));
    record.m_sources.AddTail(IpAddr(0x0A000002u));
    record.m_num_sources = 1;
    ASSERT_NE(report.AddGroupRecord(record), nullptr);
    record.m_record_type = 4;
    record.m_group = IpAddr(0xEF010203u);
    record.m_num_sources = 0;
    IgmpReportHeader::GroupRecord* copy = report.AddGroupRecord(record);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_sources.Count(), 2);  // the whole list is copied
    EXPECT_EQ(report.m_num_records, 0);     // the count stays the caller's

    uint8_t buf[64];
    string error;
    int length = sizeof buf;
    ASSERT_TRUE(report.Encode(buf, length, error));
    EXPECT_EQ(length, 8);

    report.m_num_records = 1;
    length = sizeof buf;
    ASSERT_TRUE(report.Encode(buf, length, error));
    EXPECT_EQ(Bytes(buf, buf + length),
              (Bytes{0x22, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 232, 1, 1, 1, 10, 0, 0, 1}));

    report.m_num_records = 2;
    length = sizeof buf;
    ASSERT_TRUE(report.Encode(buf, length, error));
    EXPECT_EQ(length, 28);

    report.m_num_records = 3;
    length = sizeof buf;
    EXPECT_FALSE(report.Encode(buf, length, error));
    EXPECT_STREQ(error.Text(), "Failed to encode the Group record list in v3 IGMP Report Header");
    EXPECT_EQ(length, 28);

    report.m_num_records = 1;
    report.m_records.First()->Value()->m_num_sources = 3;
    length = sizeof buf;
    EXPECT_FALSE(report.Encode(buf, length, error));
    EXPECT_STREQ(error.Text(),
                 "Failed to encode the source list in Group record of v3 IGMP Report Header");
    EXPECT_EQ(length, 24);

    // A capacity that ends inside a record header.
    report.m_records.First()->Value()->m_num_sources = 0;
    length = 12;
    EXPECT_FALSE(report.Encode(buf, length, error));
    EXPECT_STREQ(error.Text(), "Failed to encode the Group record list in v3 IGMP Report Header");
    EXPECT_EQ(length, 8);
}

}  // namespace
