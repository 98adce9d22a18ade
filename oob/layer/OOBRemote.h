// OOB::Remote: the remote's out-of-band layer between the FPGA receive path (below) and the
// link layer (above). Its PushUp sorts every received packet by its 6-byte link header
// (address word, control word; big-endian):
//
//   1. control code 0x7FF8-0x7FFB (sequence-numbered fill, sequence number in bytes 8-9):
//      with show_sequence on, a gap in the numbers is printed; the packet is dropped;
//   2. broadcast (address 0x7FFF or control code 0x7FFC-0x7FFF, the top address bit ignored):
//      the body is one XDR message, counted by its kind in msgstats and handed to its
//      handler; the buffer is then released and counts as received, not dropped;
//   3. control address 0x7FFD: control word 7F DC 00 00 goes to the receive-only DFOE
//      handler (refused while in the network), anything else to the control handler;
//   4. anything else: link traffic for the upper layer.
//
// A packet too short for the header bytes a step reads is released and counted as dropped
// (a fill shorter than 10 bytes is dropped without a sequence check). Every packet counts
// in rx_packets; what no target takes is released under "remote-oob" and counted in
// rx_dropped. PushUp always takes the buffer.
//
// BuildControlPacket makes the packets the layer sends itself: 0x8000 | the assigned
// address, a 4-byte code, then the body a filler writes.
//
// The handlers are virtual: the derived TDMA and SCPC return remotes implement them.
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "oob/layer/OOBBase.h"
#include "oob/tables/SiParser.h"

namespace Corvane {

class DfoeRxOnly;

namespace OOB {

// Address words and side-channel codes of the link header.
enum : uint16_t {
    kAddressBroadcast = 0x7FFF,
    kAddressControl = 0x7FFD,
    kAddressMask = 0x7FFF,
    kAddressOwnPacket = 0x8000,
    kCodeFill = 0x7FF8,       // 0x7FF8-0x7FFB
    kCodeBroadcast = 0x7FFC,  // 0x7FFC-0x7FFF
};
constexpr uint32_t kControlWordDfoeRxOnly = 0x7FDC0000u;
constexpr uint32_t kLinkHeaderSize = 6;
constexpr uint32_t kFillHeaderSize = 10;

// Broadcast message types.
enum BroadcastType : uint16_t {
    kMsgTypeOobInfo = 64,
    kMsgTypeGeoLocation = 69,
    kMsgTypePowerOffsetSync = 183,
    kMsgTypeTimePlan = 222,
    kMsgTypeHubOffset = 253,
    kMsgTypeNetKey = 254,
    kMsgTypeSct = 272,
    kMsgTypeFct = 273,
    kMsgTypeTct = 274,
    kMsgTypeLinkMaintenance = 276,
    kMsgTypeTxOdu = 306,
    kMsgTypeTxPower = 307,
    kMsgTypeReset = 309,
    kMsgTypeEnc = 310,
    kMsgTypeFlashDac = 311,
    kMsgTypeRxOdu = 312,
    kMsgTypeStopTx = 355,
    kMsgTypeCrossPolTest = 358,
    kMsgTypePowerMgmt = 359,
    kMsgTypeArpUpdate = 1000,
    kMsgTypePanic = 65535,
};

// Remote states of the network.
enum RemoteState : int { kStateInNetwork = 3, kStateMesh = 4 };

// Return modes.
enum ReturnMode : int { kReturnTdma = 0, kReturnScpc = 2 };

class Remote : public Base {
public:
    // Writes the body of an outgoing packet into area (room bytes); the body length, 0 for
    // nothing to send.
    using Filler = uint32_t (Remote::*)(uint8_t* area, uint32_t room);

    Remote();
    ~Remote() override;

    bool PushUp(MssgBuf* buf) override;
    MssgBuf* BuildControlPacket(Filler filler, uint32_t code);

    // Neighbours the stack manager wires (not owned).
    void SetControlHandler(Protocol* handler) { m_control = handler; }
    void SetDfoeRxOnly(DfoeRxOnly* handler) { m_dfoe_rx_only = handler; }
    void SetAssignedAddress(uint16_t address) { m_assigned_address = address & kAddressMask; }
    int GetRemoteState() const { return m_remote_state; }
    void SetRemoteState(int state) { m_remote_state = state; }
    uint32_t GetDid() const { return m_did; }
    void SetDid(uint32_t did) { m_did = did; }
    SiParser& GetSiParser() { return m_si; }

    static int s_return_mode;
    // Tests: the expected sequence number back to none.
    static void ResetSequence() { s_expected_sequence = 0; }

protected:
    // The broadcast handlers; the body is the XDR message.
    virtual bool OnOobInfo(const uint8_t* body, uint32_t length);
    virtual bool OnGeoLocation(const uint8_t* body, uint32_t length);
    virtual bool OnTimePlan(const uint8_t* body, uint32_t length);
    virtual bool OnSct(const uint8_t* body, uint32_t length);
    virtual bool OnFct(const uint8_t* body, uint32_t length);
    virtual bool OnTct(const uint8_t* body, uint32_t length);
    virtual bool OnLinkMaintenance(const uint8_t*, uint32_t) { return true; }
    virtual bool OnArpUpdate(const uint8_t*, uint32_t) { return true; }
    // The hub's commands to this remote (reset, power, keys, ...).
    virtual void OnHubCommand(uint16_t, const uint8_t*, uint32_t) {}
    // A cross-polarisation test is pending or running: most broadcasts wait.
    virtual bool IsCrossPolTestBusy() const { return false; }
    // The stack's power management sleeps: timeplans are ignored.
    virtual bool IsAsleep() const { return false; }
    // The transmitter sends a continuous-wave or PN test carrier.
    virtual bool IsTestCarrierOn();

    const char* DropOwner() const override { return "remote-oob"; }

private:
    void CheckSequence(const MssgBuf* buf);
    void DispatchBroadcast(const uint8_t* body, uint32_t length);
    void ToControlAddress(MssgBuf* buf, uint32_t control_word);
    // Offers the buffer to a target; what it does not take is released and counted.
    void Offer(Protocol* target, MssgBuf* buf);
    void Drop(MssgBuf* buf);

    Protocol* m_control = nullptr;
    DfoeRxOnly* m_dfoe_rx_only = nullptr;
    uint16_t m_assigned_address = 0;
    int m_remote_state = 0;
    uint32_t m_did = 0;
    SiParser m_si;

    static uint16_t s_expected_sequence;
};

}  // namespace OOB
}  // namespace Corvane
