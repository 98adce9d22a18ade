// The hub's end of one remote's data path, on the stack's own layers.
#include "sim/hubsim/HubDataEnd.h"

#include <cstring>

#include "link/core/LinkFrame.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

// Owner tags for MssgBuf's Allocate and Release. The second one marks buffers released because a
// burst was refused or its content was not wanted.
const char kOwner[] = "hubsim-data";
const char kDroppedOwner[] = "hubsim-data-dropped";
// The low 12 bits of the prefix's first word are the VLAN number: 0x2001 masks to 1 and passes,
// whatever the priority bits say.
constexpr uint16_t kVlanMask = 0x0FFF;
constexpr uint8_t kIpVersion4 = 4;

// The room a buffer has for data after the default headroom.
constexpr size_t kRoom = MssgBuf::kDataSize - MssgBuf::kDefaultHeadroom;

}  // namespace

HubDataEnd::IpSide::IpSide(HubDataEnd* end) : Protocol("hubsim-ip-side"), m_end(end) {}

// True tells the layer below that the buffer is consumed: ToSink releases it whether or not it
// holds a packet.
bool HubDataEnd::IpSide::PushUp(MssgBuf* buf)
{
    m_end->ToSink(buf);
    return true;
}

HubDataEnd::FramePath::FramePath(HubDataEnd* end) : Protocol("hubsim-frame-path"), m_end(end) {}

bool HubDataEnd::FramePath::PushDown(MssgBuf* buf)
{
    return m_end->Output(buf);
}

// The initializers follow the members' declaration order, which matters: the distributor gets a
// pointer to m_packet_ids and the exchange one to m_oobc, so those two are declared earlier.
HubDataEnd::HubDataEnd(FrameOutput output, Timer::Manager* timers, const std::string& options_path,
                       uint32_t remote_did, uint16_t remote_hdlc)
    : m_output(std::move(output)), m_remote_hdlc(remote_hdlc), m_ip_side(this), m_frame_path(this),
      m_oobc(timers),
      m_distributor(&m_packet_ids, QoS::Distributor::Core::kPpDistributor, 0, false), m_ll(timers),
      m_dfoe(&m_oobc, timers, options_path, remote_did), m_request(PullRequest::ForVr(0))
{
    // Top to bottom: IP side, distributor, link layer, DFOE master, side channel, frame path
    // (the exchange's hub linked the master and the side channel).
    m_ip_side.SetLower(&m_distributor);
    // A joint between two layers needs both calls: SetLower serves traffic going down, SetUpper
    // traffic coming up.
    m_distributor.SetUpper(&m_ip_side);
    m_distributor.SetLower(&m_ll);
    m_ll.SetUpper(&m_distributor);
    m_ll.SetLower(&m_dfoe.Layer());
    m_dfoe.Layer().SetUpper(&m_ll);
    m_oobc.SetLower(&m_frame_path);
    m_frame_path.SetUpper(&m_oobc);
    m_distributor.SetTimerManager(timers);
    // Every frame of the link to this remote carries its address.
    m_ll.GetStateMgr().SetHDLCAddress(remote_hdlc);
    m_dfoe.Layer().SetHDLCAddress(remote_hdlc);
    m_oobc.SetHdlcAddress(remote_hdlc);
    // Segmenting before the exchange's first message, which Start sends.
    m_oobc.Reload(nullptr, kDownstreamFrame);
}

// Stops the distributor and its timers first, then unlinks the layers, so that none reaches a
// neighbour while the members are destroyed one by one.
HubDataEnd::~HubDataEnd()
{
    m_distributor.Deactivate();
    m_distributor.SetTimerManager(nullptr);
    m_dfoe.Layer().SetUpper(nullptr);
    // Joins the exchange directly to the side channel again, which takes out a control pair that
    // InsertLinkEnc may have put between them.
    m_dfoe.Layer().SetLower(&m_oobc);
    m_oobc.SetUpper(&m_dfoe.Layer());
    m_oobc.SetLower(nullptr);
    m_frame_path.SetUpper(nullptr);
    m_ll.SetLower(nullptr);
    m_ll.SetUpper(nullptr);
    m_distributor.SetUpper(nullptr);
    m_distributor.SetLower(nullptr);
    m_ip_side.SetLower(nullptr);
}

// Afterwards the order is IP side, packets, distributor, and further down DFOE master,
// control_top, control_bottom, side channel. When control_top and control_bottom are one layer, it
// simply gets both neighbours.
void HubDataEnd::InsertLinkEnc(::Protocol* packets, ::Protocol* control_top,
                               ::Protocol* control_bottom)
{
    m_ip_side.SetLower(packets);
    packets->SetUpper(&m_ip_side);
    packets->SetLower(&m_distributor);
    m_distributor.SetUpper(packets);
    m_dfoe.Layer().SetLower(control_top);
    control_top->SetUpper(&m_dfoe.Layer());
    control_bottom->SetLower(&m_oobc);
    m_oobc.SetUpper(control_bottom);
}

// Hands the exchange's current options to the side channel and the distributor. It stops at the
// first refusal, and the steps already done stay in force.
bool HubDataEnd::ReloadLayers()
{
    if (!m_options.Assign(m_dfoe.GetOptions())) {
        m_error = "the options did not copy";
        return false;
    }
    if (!m_oobc.Reload(m_options.GetGroup("OOBC"), kDownstreamFrame)) {
        m_error = "the side channel refused the options";
        return false;
    }
    if (!m_distributor.Reload(&m_options)) {
        m_error = "the distributor refused the options";
        return false;
    }
    return true;
}

// The exchange must start first, because the layers after it are loaded from the options it read.
bool HubDataEnd::Start()
{
    if (!m_dfoe.Start()) {
        m_error = m_dfoe.GetError();
        return false;
    }
    m_ll.ReloadSection(m_dfoe.GetOptions());
    // Set again after the section is loaded, so the address given to the constructor has the last
    // word.
    m_ll.GetStateMgr().SetHDLCAddress(m_remote_hdlc);
    if (!ReloadLayers())
        return false;
    m_error.clear();
    return true;
}

// Unlike Start, this leaves the link layer with the section it already has.
bool HubDataEnd::Reload()
{
    if (!m_dfoe.Reload()) {
        m_error = m_dfoe.GetError();
        return false;
    }
    return ReloadLayers();
}

bool HubDataEnd::SendPacket(const uint8_t* packet, size_t length)
{
    MssgBuf* buf = nullptr;
    // An empty or oversized packet leaves buf null, so it shares the refusal below with a failed
    // allocation.
    if (length > 0 && length + MssgBuf::kLinkPrefix <= kRoom)
        buf = MssgBuf::Allocate(kOwner, MssgBuf::kDefaultHeadroom);
    if (!buf) {
        ++m_counts[kPacketsRefused];
        return false;
    }
    uint8_t* at = buf->AddTrailer(uint32_t(MssgBuf::kLinkPrefix + length));
    // The prefix begins with the bytes 00 01 08 00: VLAN 1, then the IPv4 ethertype.
    StoreBe16(at, kPrefixVlan);
    StoreBe16(at + 2, kEthertypeIpv4);
    std::memcpy(at + MssgBuf::kLinkPrefix, packet, length);
    // Going through GetLower reaches an inserted packet layer when there is one, else the
    // distributor. On a refusal the buffer is still ours to release.
    if (!m_ip_side.GetLower()->PushDown(buf)) {
        MssgBuf::Release(buf, kOwner);
        ++m_counts[kPacketsRefused];
        return false;
    }
    ++m_counts[kPacketsDown];
    return true;
}

void HubDataEnd::OnBurst(const TdmaBurst& burst)
{
    // Bursts of another kind, shorter than a link header or too big for one buffer are left
    // without a count.
    if (burst.kind != TdmaBurst::kLink || burst.bytes.size() < LinkFrame::kHeaderSize ||
        burst.bytes.size() > kRoom)
        return;
    MssgBuf* buf = MssgBuf::Allocate(kOwner, MssgBuf::kDefaultHeadroom);
    if (!buf)
        return;
    std::memcpy(buf->AddTrailer(uint32_t(burst.bytes.size())), burst.bytes.data(),
                burst.bytes.size());
    // Counted before the push, so bursts the chain refuses are included.
    ++m_counts[kBurstsUp];
    if (!m_oobc.PushUp(buf))
        MssgBuf::Release(buf, kDroppedOwner);
}

uint32_t HubDataEnd::Pump(uint32_t max)
{
    uint32_t sent = 0;
    while (sent < max) {
        // PullDown gets a fresh copy each round, so whatever it writes into the request does not
        // carry over to the next frame.
        PullRequest request = m_request;
        MssgBuf* buf = m_oobc.PullDown(&request);
        if (!buf)
            break;
        // Output's result is not needed: a frame that was lost still counts as sent here. With max
        // 64 and 70 frames ready, 64 go now and the rest wait for the next call.
        Output(buf);
        ++sent;
    }
    return sent;
}

// The buffer is released on both outcomes and the result is true, so a layer that pushed it must
// not release it again.
bool HubDataEnd::Output(MssgBuf* buf)
{
    if (m_output && m_output(buf->Data(), buf->m_length)) {
        ++m_counts[kFramesDown];
    } else {
        ++m_counts[kFramesLost];
    }
    // A frame the remote did not get is lost on the satellite: the link layer recovers it.
    MssgBuf::Release(buf, kOwner);
    return true;
}

void HubDataEnd::ToSink(MssgBuf* buf)
{
    const uint8_t* data = buf->Data();
    // The length test comes first and guards the reads after it, the last of which is the first
    // packet byte. A usual IPv4 header starts with 0x45, whose high half is 4.
    const bool ipv4 =
        buf->m_length > MssgBuf::kLinkPrefix && (LoadBe16(data) & kVlanMask) == kPrefixVlan &&
        LoadBe16(data + 2) == kEthertypeIpv4 && (data[MssgBuf::kLinkPrefix] >> 4) == kIpVersion4;
    if (!ipv4) {
        ++m_counts[kDroppedUp];
        MssgBuf::Release(buf, kDroppedOwner);
        return;
    }
    const size_t length = buf->m_length - MssgBuf::kLinkPrefix;
    ++m_counts[kPacketsUp];
    // The sink gets a pointer into the buffer, which is released right after: it must copy what it
    // wants to keep. Without a sink the packet still counts as up.
    if (m_sink)
        m_sink(data + MssgBuf::kLinkPrefix, length);
    MssgBuf::Release(buf, kOwner);
}

}  // namespace Corvane
