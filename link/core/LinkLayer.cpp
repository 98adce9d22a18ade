// The link layer: pulls, pushes, reloads and the owner side of the states.
#include "link/core/LinkLayer.h"

#include <cstring>

#include "config/Options.h"
#include "link/core/LLState.h"
#include "messages/MssgBuf.h"

namespace Corvane {
namespace Link {

namespace {
// Joins the session states to the layers above and below. PullDown stores the caller's request in
// m_request and asks the current state for a frame; the state may call back through PullAny or
// PullUnreliable, which send that same stored request upward. Received frames take the opposite
// way, through ReceiveFrame and Deliver.
const char kOwner[] = "Link";
}  // namespace

static PullRequest InitialRequest()
{
    PullRequest request;
    request.SetMarker(1);
    return request;
}

// The manager's constructor already calls back into LinkDown, so m_request and m_link_up must be
// initialised before m_mgr.
Layer::Layer(Timer::Manager* timers)
    : Protocol(string(kOwner, false)), m_request(InitialRequest()), m_mgr(timers, this)
{}

Layer::~Layer() = default;

bool Layer::PushUp(MssgBuf* buf)
{
    if (!buf)
        return true;
    if (!m_mgr.ReceiveFrame(buf))
        MssgBuf::Release(buf, kOwner);
    return true;
}

bool Layer::PushDown(MssgBuf*)
{
    return false;
}

MssgBuf* Layer::PullDown(PullRequest* request)
{
    if (request) {
        // memmove stays defined even when the caller passes this layer's own m_request.
        memmove(m_request.Bytes(), request->Bytes(), PullRequest::kSize);
        m_request.SetMesh(0);
    } else {
        m_request = PullRequest::ForVr(0);
    }
    // The state's own transmit, without the manager's forwarding call per pull.
    return m_mgr.State()->TransmitFrame(m_mgr);
}

bool Layer::Reload(const Group* group)
{
    ParamSet& params = m_mgr.Params();
    params.Reset();
    if (group)
        params.Load(group);
    // A session that is up is left running.
    if (!m_link_up)
        m_mgr.Open();
    return true;
}

bool Layer::ReloadSection(const Options& options)
{
    // Looking a group up marks it referenced, which the caller's const copy cannot record.
    return Reload(const_cast<Options&>(options).GetGroup("LL"));
}

void Layer::OnOptions(const Options& options)
{
    ReloadSection(options);
}

void Layer::LinkUp()
{
    m_request.SetReliableAllowed(1);
    m_link_up = true;
}

void Layer::LinkDown()
{
    m_request.SetReliableAllowed(0);
    m_link_up = false;
    // Passes the withdrawn permission upward at once; a frame that comes back has no transmit
    // opportunity here and is dropped.
    if (m_upper) {
        if (MssgBuf* stale = m_upper->PullDown(&m_request))
            MssgBuf::Release(stale, kOwner);
    }
    m_mgr.Open();
}

void Layer::Deliver(MssgBuf* buf)
{
    // Ownership ends here either way: the upper layer takes the buffer or it is released.
    if (!m_upper || !m_upper->PushUp(buf))
        MssgBuf::Release(buf, kOwner);
}

MssgBuf* Layer::PullFromAbove(uint8_t reliable_allowed)
{
    m_request.SetReliableAllowed(reliable_allowed);
    return m_upper ? m_upper->PullDown(&m_request) : nullptr;
}

MssgBuf* Layer::PullAny()
{
    return PullFromAbove(1);
}

MssgBuf* Layer::PullUnreliable()
{
    return PullFromAbove(0);
}

void Layer::Notify() {}

}  // namespace Link
}  // namespace Corvane
