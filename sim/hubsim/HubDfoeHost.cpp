// The hub's side of the features and options exchange on the hub simulator's frame path.
#include "sim/hubsim/HubDfoeHost.h"

#include <cstring>

#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {
const char kOwner[] = "hubsim-dfoe";
}

HubDfoeHost::ToRemote::ToRemote(HubSim* hub, const std::string& device)
    : Protocol("hubsim-to-remote"), m_hub(hub), m_device(device)
{}

// When the hub does not send the frame, false leaves the buffer with the layer that pushed it.
bool HubDfoeHost::ToRemote::PushDown(MssgBuf* buf)
{
    if (!m_hub->SendFrameToRemote(m_device, buf->Data(), buf->m_length))
        return false;
    MssgBuf::Release(buf, kOwner);
    return true;
}

HubDfoeHost::HandOn::HandOn(HubDfoeHost* host) : Protocol("hubsim-hand-on"), m_host(host) {}

// Passes on the frame as it arrived, transmit header included, and not the stripped buffer.
// Clearing m_current tells OnFrameFromRemote that this happened, and makes a second push for the
// same frame fail.
bool HubDfoeHost::HandOn::PushUp(MssgBuf* buf)
{
    if (!m_host->m_current)
        return false;
    m_host->Forward(*m_host->m_current);
    m_host->m_current = nullptr;
    MssgBuf::Release(buf, kOwner);
    return true;
}

// m_next is read from the hub in the initializers, before SetHandler replaces it, so the earlier
// handler is kept.
HubDfoeHost::HubDfoeHost(HubSim* hub, Timer::Manager* timers, const std::string& options_path,
                         uint32_t remote_did, const std::string& rx_device)
    : m_hub(hub), m_next(hub->GetHandler()), m_to_remote(hub, rx_device), m_hand_on(this),
      m_dfoe(&m_to_remote, timers, options_path, remote_did)
{
    m_dfoe.Layer().SetUpper(&m_hand_on);
    m_hand_on.SetLower(&m_dfoe.Layer());
    m_hub->SetHandler(this);
}

HubDfoeHost::~HubDfoeHost()
{
    // A handler installed after this one stays in place.
    if (m_hub->GetHandler() == this)
        m_hub->SetHandler(m_next);
}

void HubDfoeHost::Forward(const RemoteFrame& frame)
{
    if (m_next)
        m_next->OnFrameFromRemote(frame);
}

// Offers the frame to the exchange's layer. It ends in one of three ways: refused and forwarded
// here, forwarded by HandOn, or kept by the exchange and counted.
void HubDfoeHost::OnFrameFromRemote(const RemoteFrame& frame)
{
    const size_t size = frame.bytes.size();
    const size_t length = size > kTransmitHeader ? size - kTransmitHeader : 0;
    // The length word counts what follows it: a 30-byte SCPC write must say 26, and 20 bytes are
    // then pushed up. The length test comes first, so the word is read only when at least 11 bytes
    // are there.
    const bool framed = length > 0 && (frame.tdma || LoadBe32(frame.bytes.data()) == size - 4);
    MssgBuf* buf = nullptr;
    if (framed && length <= MssgBuf::kDataSize - MssgBuf::kDefaultHeadroom)
        buf = MssgBuf::Allocate(kOwner, MssgBuf::kDefaultHeadroom);
    if (!buf)
        return Forward(frame);
    std::memcpy(buf->AddTrailer(uint32_t(length)), frame.bytes.data() + kTransmitHeader, length);

    // Valid only during the push, since the frame belongs to the caller; it is cleared again below
    // on each outcome.
    m_current = &frame;
    const bool taken = m_dfoe.Layer().PushUp(buf);
    const bool handed_on = m_current == nullptr;  // HandOn forwarded it
    m_current = nullptr;
    if (!taken) {
        MssgBuf::Release(buf, kOwner);
        Forward(frame);
    } else if (!handed_on) {
        ++m_taken;
    }
}

// This and the reports below do not concern the exchange, so they go straight to the earlier
// handler, if there was one.
void HubDfoeHost::OnTdmaWrite(const std::string& device, const uint8_t* header, uint16_t packets)
{
    if (m_next)
        m_next->OnTdmaWrite(device, header, packets);
}

void HubDfoeHost::OnBrokenWrite(const std::string& device, uint16_t received, uint16_t announced)
{
    if (m_next)
        m_next->OnBrokenWrite(device, received, announced);
}

void HubDfoeHost::OnRefused(const FpgaHub::HubMessage& refusal)
{
    if (m_next)
        m_next->OnRefused(refusal);
}

void HubDfoeHost::OnWakeUpTime(const std::string& device, uint32_t ms)
{
    if (m_next)
        m_next->OnWakeUpTime(device, ms);
}

void HubDfoeHost::OnMalformed(FpgaHub::Decoded result, size_t length)
{
    if (m_next)
        m_next->OnMalformed(result, length);
}

}  // namespace Corvane
