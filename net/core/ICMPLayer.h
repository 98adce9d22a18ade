// ICMP::Layer ("ICMP"): answers ICMP echo requests addressed to the unit on VLANs other than
// VLAN 1 (the unit's own host answers those of VLAN 1), from the VLAN's own address. It is the
// protocol-1 mapping of the internal column's IP multiplexer; packets arrive from above
// (PushDown) and replies go back up.
//
// A packet with a wrong ICMP checksum is dropped on any VLAN; on VLAN 1 every other packet is
// handed back (false) untouched. An echo reply is offered to the echo-reply callback
// (identifier << 16 | sequence) and handed back. Other types on VLANs other than 1 are
// dropped. A request is answered only when the buffer holds its total length and that covers
// the 8-byte ICMP header. Dropped buffers are released naming "ICMP".
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "net/core/Protocol.h"
#include "runtime/Callback.h"

namespace Corvane {

struct MssgBuf;

namespace VLAN {
class Interface;
}

namespace ICMP {

class Layer : public ::Protocol {
public:
    using EchoReplyCallback = CallbackBuffer1<uint32_t>;

    explicit Layer(VLAN::Interface* vlans);
    ~Layer() override;

    bool PushDown(MssgBuf* buf) override;

    // Holds a reference to the new callback (null removes it) and drops the old one.
    void SetEchoReplyCallback(EchoReplyCallback* callback);

private:
    VLAN::Interface* m_vlans;
    EchoReplyCallback* m_echo_reply = nullptr;
};

}  // namespace ICMP
}  // namespace Corvane
