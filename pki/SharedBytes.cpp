#include "pki/SharedBytes.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "messages/CXDR.h"

namespace Corvane {
namespace shared_detail {

Handle::Handle(const Handle& other) : m_elem(other.m_elem), m_body(other.m_body)
{
    if (m_body)
        ++m_body->refs;
}

Handle& Handle::operator=(const Handle& other)
{
    if (this != &other) {
        if (other.m_body)
            ++other.m_body->refs;
        Drop();
        m_elem = other.m_elem;
        m_body = other.m_body;
    }
    return *this;
}

Body* Handle::NewBody(uint32_t bytes)
{
    Body* body = new (std::nothrow) Body();
    if (!body)
        return nullptr;
    if (bytes > 0) {
        body->data = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (!body->data) {
            delete body;
            return nullptr;
        }
    }
    body->owned = true;
    return body;
}

void Handle::Drop()
{
    if (!m_body)
        return;
    if (--m_body->refs == 0) {
        if (m_body->owned)
            std::free(m_body->data);
        delete m_body;
    }
    m_body = nullptr;
}

bool Handle::Resize(uint32_t n)
{
    if (n > UINT32_MAX / m_elem)
        return false;
    uint32_t bytes = n * m_elem;
    if (!m_body || m_body->refs > 1 || !m_body->owned || m_body->capacity < n) {
        Body* body = NewBody(bytes);
        if (!body)
            return false;
        body->capacity = n;
        if (m_body) {
            uint32_t keep = (m_body->length < n ? m_body->length : n) * m_elem;
            if (keep > 0)
                std::memcpy(body->data, m_body->data, keep);
            body->unit = m_body->unit;
        }
        Drop();
        m_body = body;
    }
    m_body->length = n;
    return true;
}

bool Handle::MakeWritable()
{
    if (m_body && m_body->refs == 1 && m_body->owned)
        return true;
    uint32_t n = m_body ? m_body->length : 0;
    Body* body = NewBody(n * m_elem);
    if (!body)
        return false;
    body->capacity = n;
    body->length = n;
    if (m_body) {
        if (n > 0)
            std::memcpy(body->data, m_body->data, n * m_elem);
        body->unit = m_body->unit;
    }
    Drop();
    m_body = body;
    return true;
}

bool Handle::Wrap(void* data, uint32_t n)
{
    Body* body = new (std::nothrow) Body();
    if (!body)
        return false;
    body->data = static_cast<uint8_t*>(data);
    body->capacity = n;
    body->length = n;
    Drop();
    m_body = body;
    return true;
}

}  // namespace shared_detail

uint32_t SharedArray::Get(uint32_t index) const
{
    if (index >= Count())
        return 0;
    uint32_t value;
    std::memcpy(&value, m_handle.RawData() + index * 4u, 4);
    return value;
}

uint32_t* SharedArray::At(uint32_t index)
{
    if (index >= Count() || !m_handle.MakeWritable())
        return nullptr;
    return reinterpret_cast<uint32_t*>(m_handle.RawData()) + index;
}

bool XdrSharedBytes(CXDR* xdr, SharedBytes* bytes)
{
    if (xdr->GetOperation() == CXDR::XDR_ENCODE) {
        uint32_t n = bytes->Length();
        if (!xdr->XdrUInt(&n))
            return false;
        if (n == 0)
            return true;
        return bytes->MakeWritable() && xdr->XdrRaw(bytes->WritableData(), n);
    }
    if (xdr->GetOperation() != CXDR::XDR_DECODE)
        return true;
    uint32_t n = 0;
    if (!xdr->XdrUInt(&n) || n > xdr->GetRemaining())
        return false;
    if (!bytes->Resize(0) || !bytes->Resize(n) || !bytes->MakeWritable())
        return false;
    return n == 0 || xdr->XdrRaw(bytes->WritableData(), n);
}

bool XdrSharedArray(CXDR* xdr, SharedArray* array, bool (CXDR::*element)(uint32_t*))
{
    uint32_t n = array->Count();
    if (!xdr->XdrUInt(&n))
        return false;
    if (xdr->GetOperation() == CXDR::XDR_DECODE) {
        if (n > xdr->GetRemaining())
            return false;
        if (!array->Resize(0) || !array->Resize(n))
            return false;
    } else if (xdr->GetOperation() != CXDR::XDR_ENCODE) {
        return true;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t* slot = array->At(i);
        if (!slot || !(xdr->*element)(slot))
            return false;
    }
    return true;
}

}  // namespace Corvane
