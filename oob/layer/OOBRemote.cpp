#include "oob/layer/OOBRemote.h"

#include "hw/ExtIntf.h"
#include "link/DfoeRxOnly.h"
#include "messages/IGrpTimePlanMsg_9_0.h"
#include "messages/Message.h"
#include "messages/MssgBuf.h"
#include "oob/RemoteStateNotifier.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace OOB {

namespace {

const char kOwner[] = "remote-oob";
constexpr uint32_t kControlPacketHeadroom = 128;
constexpr uint32_t kDataSize = 1756;

bool IsFill(uint16_t code)
{
    return (code & 0xFFFCu) == kCodeFill;
}

bool IsBroadcast(uint16_t address, uint16_t code)
{
    return (address & kAddressMask) == kAddressBroadcast || (code & 0xFFFCu) == kCodeBroadcast;
}

// The msgstats entry of a broadcast type, and whether it waits for an idle cross-pol test.
struct BroadcastKind {
    uint16_t type;
    MsgStat counter;
    bool idle_test;
};

const BroadcastKind kBroadcasts[] = {
    {kMsgTypeOobInfo, kMsgOobInfo, true},
    {kMsgTypeGeoLocation, kMsgOobGeoInfo, true},
    {kMsgTypePowerOffsetSync, kMsgPowerOffsetSync, false},
    {kMsgTypeTimePlan, kMsgTimePlan, false},
    {kMsgTypeHubOffset, kMsgHubOffset, false},
    {kMsgTypeNetKey, kMsgNetKey, false},
    {kMsgTypeSct, kMsgSct, true},
    {kMsgTypeFct, kMsgFct, true},
    {kMsgTypeTct, kMsgTct, true},
    {kMsgTypeLinkMaintenance, kMsgLinkMaintenance, true},
    {kMsgTypeTxOdu, kMsgTxOdu, false},
    {kMsgTypeTxPower, kMsgTxPower, false},
    {kMsgTypeReset, kMsgReset, false},
    {kMsgTypeEnc, kMsgEnc, false},
    {kMsgTypeFlashDac, kMsgFlashDac, false},
    {kMsgTypeRxOdu, kMsgRxOdu, false},
    {kMsgTypeStopTx, kMsgStopTx, false},
    {kMsgTypeCrossPolTest, kMsgCrossPolTest, false},
    {kMsgTypePowerMgmt, kMsgPowerMgmt, false},
    {kMsgTypeArpUpdate, kMsgArpUpdate, false},
    {kMsgTypePanic, kMsgPanic, false},
};

const BroadcastKind* FindBroadcast(uint16_t type)
{
    for (const BroadcastKind& kind : kBroadcasts)
        if (kind.type == type)
            return &kind;
    return nullptr;
}

}  // namespace

int Remote::s_return_mode = kReturnTdma;
uint16_t Remote::s_expected_sequence = 0;

Remote::Remote() : Base(kOwner)
{
    m_quantizer.SetDefaultRange();
    RemoteStateNotifier::Instance();
}

void Remote::Drop(MssgBuf* buf)
{
    MssgBuf::Release(buf, kOwner);
    Count(kStatRxDropped);
}

void Remote::Offer(Protocol* target, MssgBuf* buf)
{
    if (!target || !target->PushUp(buf))
        Drop(buf);
}

bool Remote::PushUp(MssgBuf* buf)
{
    Count(kStatRxPackets);
    if (buf->m_length < kLinkHeaderSize) {
        Drop(buf);
        return true;
    }
    const uint8_t* header = buf->Data();
    uint16_t address = LoadBe16(header);
    uint16_t code = LoadBe16(header + 2);
    uint32_t control_word = LoadBe32(header + 2);

    if (IsFill(code)) {
        CheckSequence(buf);
        Drop(buf);
    } else if (IsBroadcast(address, code)) {
        DispatchBroadcast(header + kLinkHeaderSize, buf->m_length - kLinkHeaderSize);
        MssgBuf::Release(buf, kOwner);
    } else if ((address & kAddressMask) == kAddressControl) {
        ToControlAddress(buf, control_word);
    } else {
        Offer(m_upper, buf);
    }
    return true;
}

void Remote::CheckSequence(const MssgBuf* buf)
{
    if (Param("show_sequence") == 0 || buf->m_length < kFillHeaderSize)
        return;
    uint16_t received = LoadBe16(buf->Data() + 8);
    if (received == 0)
        return;
    if (s_expected_sequence != 0 && s_expected_sequence != received)
        Print("%09u-Data: Expected(0x%04X) - Received(0x%04X)\n", GetTick(),
              static_cast<unsigned>(s_expected_sequence), static_cast<unsigned>(received));
    s_expected_sequence = static_cast<uint16_t>(received + 1);
}

void Remote::ToControlAddress(MssgBuf* buf, uint32_t control_word)
{
    if (control_word != kControlWordDfoeRxOnly) {
        Offer(m_control, buf);
        return;
    }
    if (!m_dfoe_rx_only) {
        Drop(buf);
    } else if (GetRemoteState() == kStateInNetwork) {
        m_dfoe_rx_only->RejectInNetwork();
        MssgBuf::Release(buf, kOwner);
    } else if (!m_dfoe_rx_only->ProcessRxOnlyMessage(buf)) {
        Drop(buf);
    }
}

void Remote::DispatchBroadcast(const uint8_t* body, uint32_t length)
{
    uint16_t type = Message::PeekType(body, length);
    const BroadcastKind* kind = FindBroadcast(type);
    if (!kind) {
        CountMessage(kMsgUnknown);
        PrintLevel(5, "[%5u] Unknown Broadcast Message: XDR-ID = %d\r\n", m_did,
                   static_cast<int>(type));
        return;
    }
    CountMessage(kind->counter);
    if (kind->idle_test && IsCrossPolTestBusy())
        return;
    switch (kind->type) {
    case kMsgTypeOobInfo:
        OnOobInfo(body, length);
        break;
    case kMsgTypeGeoLocation:
        OnGeoLocation(body, length);
        break;
    case kMsgTypeTimePlan:
        if (!IsAsleep() && !IsCrossPolTestBusy() && !IsTestCarrierOn())
            OnTimePlan(body, length);
        break;
    case kMsgTypeSct:
        OnSct(body, length);
        break;
    case kMsgTypeFct:
        OnFct(body, length);
        break;
    case kMsgTypeTct:
        OnTct(body, length);
        break;
    case kMsgTypeLinkMaintenance:
        OnLinkMaintenance(body, length);
        break;
    case kMsgTypeArpUpdate:
        if (GetRemoteState() == kStateMesh)
            OnArpUpdate(body, length);
        break;
    default:
        OnHubCommand(kind->type, body, length);
        break;
    }
}

bool Remote::IsTestCarrierOn()
{
    ExtIntf* ext = GetExt();
    return ext && (ext->IsSetCW() || ext->IsSetPN());
}

bool Remote::OnOobInfo(const uint8_t*, uint32_t)
{
    if (s_return_mode != kReturnTdma)
        return false;
    stats.SetValue("oob_allocated", ParamValue::Integer(1));
    return true;
}

bool Remote::OnGeoLocation(const uint8_t* body, uint32_t length)
{
    return OnOobInfo(body, length);
}

bool Remote::OnTimePlan(const uint8_t* body, uint32_t length)
{
    if (!m_net_key_valid)
        return false;
    IGrpTimePlanMsg_9_0 plan;
    if (!plan.Decode(body, length)) {
        ReportEvent(0, 11, "ERROR Decoding Timeplan Message");
        return false;
    }
    return !(s_return_mode == kReturnScpc && StatValue(kStatLmAllocated) != 0);
}

bool Remote::OnSct(const uint8_t* body, uint32_t length)
{
    return m_si.ProcessSct(body, length);
}

bool Remote::OnFct(const uint8_t* body, uint32_t length)
{
    return m_si.ProcessFct(body, length);
}

bool Remote::OnTct(const uint8_t* body, uint32_t length)
{
    return m_si.ProcessTct(body, length);
}

MssgBuf* Remote::BuildControlPacket(Filler filler, uint32_t code)
{
    MssgBuf* buf = MssgBuf::Allocate(kOwner, kControlPacketHeadroom);
    if (!buf)
        return nullptr;
    uintptr_t address = reinterpret_cast<uintptr_t>(buf->Data());
    uint32_t offset = buf->m_offset + static_cast<uint32_t>((0u - address) % 4u) + 8u;
    if (offset > kDataSize - 1) {
        MssgBuf::Release(buf, kOwner);
        return nullptr;
    }
    buf->m_offset = offset;
    buf->m_length = 0;
    uint32_t room = kDataSize - offset;
    uint32_t body = (this->*filler)(buf->Data(), room);
    if (body == 0 || buf->m_offset <= 5) {
        MssgBuf::Release(buf, kOwner);
        return nullptr;
    }
    if (body <= room)
        buf->m_length = body;
    buf->m_offset -= kLinkHeaderSize;
    buf->m_length += kLinkHeaderSize;
    uint8_t* header = buf->Data();
    StoreBe16(header, static_cast<uint16_t>(kAddressOwnPacket | m_assigned_address));
    StoreBe32(header + 2, code);
    return buf;
}

}  // namespace OOB
}  // namespace Corvane
