/*
 * Decodes segment headers byte by byte and appends the padding word; the Header getters for id,
 * key and last bit forward to the free functions, so both read alike.
 */
#include "qos/core/SegmentHeader.h"

#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace QoS {
namespace Distributor {

int Header::GetPacketId() const
{
    return Distributor::GetPacketId(m_bytes);
}
int Header::GetKey() const
{
    return Distributor::GetKey(m_bytes);
}
int Header::IsLast() const
{
    return Distributor::IsLast(m_bytes);
}
int Header::HasLength() const
{
    return m_bytes ? (m_bytes[1] >> 6) & 1 : 0;
}
int Header::GetIndex() const
{
    return m_bytes ? m_bytes[1] & kIndexMask : 0;
}
int Header::GetLength() const
{
    // Bytes 2 and 3 are read without looking at the length bit, so call HasLength first; behind a
    // short header they are payload.
    return m_bytes ? LoadBe16(m_bytes + 2) : -1;
}
bool Header::IsPadding() const
{
    return m_bytes && LoadBe16(m_bytes) == 0;
}

int GetPacketId(const uint8_t* header)
{
    // The shift drops the key bit: 0x0B gives id 5, and GetKey gives 1.
    return header ? header[0] >> 1 : -1;
}
int GetKey(const uint8_t* header)
{
    return header ? header[0] & 1 : -1;
}
int IsLast(const uint8_t* header)
{
    return header ? header[1] >> 7 : 0;
}

void AppendPadding(MssgBuf* buf)
{
    if (!buf || buf->m_offset + buf->m_length + 2 > MssgBuf::kDataSize)
        return;
    uint8_t* pad = buf->AddTrailer(2);
    if (pad)
        StoreBe16(pad, 0);
}

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
