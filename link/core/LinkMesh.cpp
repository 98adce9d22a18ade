// The mesh and multicast link layers.
#include "link/core/LinkMesh.h"

#include "link/core/LinkFrame.h"
#include "messages/MssgBuf.h"
#include "runtime/Print.h"

namespace Corvane {
namespace Link {

namespace {
// Handles traffic that carries a link header but belongs to no session. Mesh strips its prefix on
// the way up and adds it through AddPrefix on both downward paths, while Multicast filters
// received frames by type. A true result from a push means the buffer is gone, whether passed on
// or released, so the caller must not touch it again.
const char kMeshName[] = "LL-Mesh";
const char kMulticastName[] = "LL-Multicast";
const uint8_t kMeshPrefix[Mesh::kPrefixSize] = {0x7F, 0xFF, 0x80, 0x00, 0xC1, 0x00, 0x00, 0x00};
}  // namespace

Mesh::Mesh() : Protocol(string(kMeshName, false)) {}

bool Mesh::PushUp(MssgBuf* buf)
{
    if (!buf)
        return true;
    buf->m_flags |= MssgBuf::kFlagUnreliable;
    // A buffer of exactly 8 bytes passes and goes up empty.
    if (buf->m_length < kPrefixSize) {
        Print("LL: Mesh: packet too small!\n");
        MssgBuf::Release(buf, kMeshName);
        return true;
    }
    buf->RemoveHeader(kPrefixSize);
    if (!m_upper || !m_upper->PushUp(buf))
        MssgBuf::Release(buf, kMeshName);
    return true;
}

bool Mesh::AddPrefix(MssgBuf* buf)
{
    uint8_t* prefix = buf->InsertHeader(kPrefixSize);
    if (!prefix) {
        Print("LL: Mesh: out of room!\n");
        MssgBuf::Release(buf, kMeshName);
        return false;
    }
    for (uint32_t i = 0; i < kPrefixSize; ++i)
        prefix[i] = kMeshPrefix[i];
    return true;
}

bool Mesh::PushDown(MssgBuf* buf)
{
    if (!buf)
        return true;
    // AddPrefix has already released the buffer on failure, so true is still the right answer.
    if (!AddPrefix(buf))
        return true;
    if (!m_lower || !m_lower->PushDown(buf))
        MssgBuf::Release(buf, kMeshName);
    return true;
}

MssgBuf* Mesh::PullDown(PullRequest* request)
{
    MssgBuf* buf = Protocol::PullDown(request);
    if (!buf)
        return nullptr;
    return AddPrefix(buf) ? buf : nullptr;
}

bool Mesh::Reload(const Group*)
{
    return true;
}

Multicast::Multicast() : Protocol(string(kMulticastName, false)) {}

bool Multicast::PushUp(MssgBuf* buf)
{
    if (!buf)
        return true;
    // The length test guards the read of byte 2, and the type must be read before the header is
    // removed. With poll/final masked, 0xC9 counts as UD (0xC1).
    if (buf->m_length >= LinkFrame::kHeaderSize) {
        const uint8_t type = LinkFrame::UType(buf->Data()[LinkFrame::kControlOffset]);
        buf->RemoveHeader(LinkFrame::kHeaderSize);
        if (type == LinkFrame::kUD && m_upper && m_upper->PushUp(buf))
            return true;
    }
    MssgBuf::Release(buf, kMulticastName);
    return true;
}

}  // namespace Link
}  // namespace Corvane
