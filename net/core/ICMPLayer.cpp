// ICMP::Layer: echo requests answered on the VLANs other than 1.
#include "net/core/ICMPLayer.h"

#include "messages/MssgBuf.h"
#include "net/core/Mux.h"
#include "net/core/RouterLayer.h"
#include "net/core/VLANInterface.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

namespace Corvane {
namespace ICMP {

namespace {

constexpr char kOwner[] = "ICMP";
constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;

// True tells the caller that the buffer is used up; a false from PushDown leaves it with the
// caller.
bool Drop(MssgBuf* buf)
{
    MssgBuf::Release(buf, kOwner);
    return true;
}

}  // namespace

Layer::Layer(VLAN::Interface* vlans) : ::Protocol(string("ICMP", false)), m_vlans(vlans) {}

Layer::~Layer()
{
    SetEchoReplyCallback(nullptr);
}

void Layer::SetEchoReplyCallback(EchoReplyCallback* callback)
{
    // The new reference is taken before the old one is dropped, so setting the same callback again
    // cannot destroy it in between.
    if (callback)
        callback->AddRef();
    if (m_echo_reply)
        m_echo_reply->Release();
    m_echo_reply = callback;
}

bool Layer::PushDown(MssgBuf* buf)
{
    const uint8_t* ip = MUX::CompleteIpv4Header(buf);
    if (!ip)
        return buf ? Drop(buf) : false;
    const uint32_t header = (ip[0] & 0x0Fu) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    // The ICMP header must be there to be checked and read.
    if (total < header + Router::kIcmpHeaderSize || !VerifyIcmpChecksum(ip))
        return Drop(buf);
    const uint16_t vlan_id = LoadBe16(buf->Data()) & 0x0FFF;
    const uint8_t* icmp = ip + header;
    const uint8_t type = icmp[0];
    if (vlan_id == 1 && type != kEchoReply)
        return false;
    if (type == kEchoReply) {
        // Identifier 0x1234 with sequence 1 arrives at the callback as 0x12340001.
        if (m_echo_reply)
            m_echo_reply->Invoke(LoadBe32(icmp + 4));
        return false;
    }
    if (type != kEchoRequest)
        return Drop(buf);
    const IpAddr own = m_vlans ? m_vlans->GetAddress(vlan_id) : kIpAddrAny;
    // The payload length comes from the IP total length, so padding behind the packet is not
    // echoed: 84 - 20 - 8 gives 56 bytes.
    MssgBuf* reply = Router::BuildIcmpPacket(vlan_id, LoadBe32(ip + 12), own.Value(), 0, 0,
                                             LoadBe32(icmp + 4), icmp + Router::kIcmpHeaderSize,
                                             total - header - Router::kIcmpHeaderSize);
    // A reply that nobody above takes is still owned here. The request is released last because
    // the reply is built from its bytes.
    if (reply && (!m_upper || !m_upper->PushUp(reply)))
        MssgBuf::Release(reply, kOwner);
    return Drop(buf);
}

}  // namespace ICMP
}  // namespace Corvane
