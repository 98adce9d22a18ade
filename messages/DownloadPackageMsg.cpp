#include "messages/DownloadPackageMsg.h"

#include <cstring>
#include <new>

using Corvane::StreamSegment;

namespace {

uint32_t FilledLength(uint32_t n)
{
    return n + ((4 - (n & 3)) & 3);
}

}  // namespace

DownloadPackageMsg::DownloadPackageMsg() : Message(kType, kVersion), m_segment(nullptr) {}

DownloadPackageMsg::DownloadPackageMsg(const void* body, uint32_t length) : DownloadPackageMsg()
{
    Decode(body, length);
}

DownloadPackageMsg::~DownloadPackageMsg()
{
    delete m_segment;
}

void DownloadPackageMsg::SetSegment(StreamSegment* segment)
{
    if (segment == m_segment)
        return;
    delete m_segment;
    m_segment = segment;
}

StreamSegment* DownloadPackageMsg::TakeSegment()
{
    StreamSegment* segment = m_segment;
    m_segment = nullptr;
    return segment;
}

bool DownloadPackageMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    if (!xdr->IsDecoding()) {
        int32_t length = m_segment ? static_cast<int32_t>(m_segment->Length()) : 0;
        if (!xdr->XdrInt(&length))
            return false;
        return length == 0 || xdr->XdrOpaque(m_segment->Data(), m_segment->Length());
    }

    int32_t word = 0;
    if (!xdr->XdrInt(&word))
        return false;
    uint32_t length = static_cast<uint32_t>(word);
    uint32_t capacity = m_segment ? m_segment->Capacity() : kDecodeCapacity;
    if (length > capacity || FilledLength(length) > xdr->GetRemaining())
        return false;
    if (!m_segment) {
        StreamSegment* made = new (std::nothrow) StreamSegment;
        if (!made)
            return false;
        if (!made->Init(kDecodeCapacity)) {
            delete made;
            return false;
        }
        m_segment = made;
    }
    m_segment->SetLength(0);
    if (!xdr->XdrOpaque(m_segment->Data(), length))
        return false;
    return m_segment->SetLength(length);
}

bool DownloadPackageMsg::operator==(const DownloadPackageMsg& other) const
{
    if (!Message::operator==(other))
        return false;
    uint32_t a = m_segment ? m_segment->Length() : 0;
    uint32_t b = other.m_segment ? other.m_segment->Length() : 0;
    return a == b && (a == 0 || memcmp(m_segment->Data(), other.m_segment->Data(), a) == 0);
}
