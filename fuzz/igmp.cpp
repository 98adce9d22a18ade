// Fuzzes the IGMP codec on arbitrary messages: the checksum check and the decoders never
// read outside the message; a v3 report that decodes (without auxiliary data) encodes back
// to the bytes it was read from, and with its checksum set it verifies; a query built from
// the input's fields encodes to those fields, or fails when its count claims more sources
// than it was given; and the max response code of any time stands for at most that time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "net/core/IgmpCodec.h"

using namespace Corvane;

namespace {

unsigned CodeTime(uint8_t code)
{
    if (code < 128)
        return code;
    return (0x10u | (code & 0xF)) << (((code >> 4) & 7) + 3);
}

void FuzzReport(const uint8_t* data, int size)
{
    IgmpReportHeader report;
    string error;
    if (!report.Decode(data, size, error)) {
        Check(error.Length() > 0);
        return;
    }
    Check(report.m_records.Count() == report.m_num_records);
    int expected = IgmpReportHeader::kFixedSize;
    bool aux = false;
    for (const IgmpReportHeader::GroupRecord* r : report.m_records) {
        Check(r->m_sources.Count() == r->m_num_sources);
        expected += 8 + 4 * (r->m_num_sources + r->m_aux_len);
        aux = aux || r->m_aux_len;
    }
    Check(expected <= size);

    std::vector<uint8_t> out(static_cast<size_t>(size) + 1);
    int length = static_cast<int>(out.size());
    Check(report.Encode(out.data(), length, error));
    if (!aux) {
        Check(length == expected && memcmp(out.data(), data, static_cast<size_t>(length)) == 0);
    }
    Check(IgmpSetChecksum(out.data(), length, error));
    Check(IgmpCheckChecksum(out.data(), length, error));

    // One byte short of room fails, and says how far it got.
    int short_length = length - 1;
    if (short_length >= IgmpReportHeader::kFixedSize) {
        Check(!report.Encode(out.data(), short_length, error));
        Check(short_length < length);
    }
}

void FuzzQuery(const uint8_t* data, int size)
{
    if (size < IgmpQueryHeader::kFixedSize)
        return;
    IgmpQueryHeader query;
    query.m_type = data[0];
    query.m_max_resp_code = data[1];
    query.m_checksum = static_cast<uint16_t>((data[2] << 8) | data[3]);
    query.m_group = IpAddr(data + 4);
    query.m_s_qrv = data[8];
    query.m_qqic = data[9];
    query.m_num_sources = static_cast<uint16_t>((data[10] << 8) | data[11]);
    int given = (size - IgmpQueryHeader::kFixedSize) / 4;
    for (int i = 0; i < given; ++i)
        query.m_sources.AddTail(IpAddr(data + IgmpQueryHeader::kFixedSize + 4 * i));

    std::vector<uint8_t> out(static_cast<size_t>(size));
    int length = size;
    string error;
    bool ok = query.Encode(out.data(), length, error);
    Check(ok == (query.m_num_sources <= given));
    int written = IgmpQueryHeader::kFixedSize + 4 * (ok ? query.m_num_sources : given);
    Check(length == written);
    Check(memcmp(out.data(), data, static_cast<size_t>(length)) == 0);

    uint32_t tenths = (static_cast<uint32_t>(data[0]) << 16) | (data[1] << 8) | data[2];
    query.SetMaxRespCode(tenths);
    uint8_t code = query.m_max_resp_code;
    Check(CodeTime(code) <= tenths);
    Check(code == 0xFF || CodeTime(static_cast<uint8_t>(code + 1)) > tenths);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65535)
        return 0;
    int n = static_cast<int>(size);
    // An empty input still has a valid (if unread) address.
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t* msg = copy.empty() ? nullptr : copy.data();

    string error;
    IgmpCheckChecksum(msg, n, error);
    IgmpV2Header v2;
    if (IgmpDecodeV2(v2, msg, n, error)) {
        uint8_t out[IgmpV2Header::kSize];
        int length = sizeof out;
        Check(IgmpEncodeV2(v2, out, length, error) && length == IgmpV2Header::kSize);
        Check(memcmp(out, msg, sizeof out) == 0);
    }
    IgmpTypeName(n ? msg[0] : 0);
    FuzzReport(msg, n);
    FuzzQuery(msg, n);
    return 0;
}
