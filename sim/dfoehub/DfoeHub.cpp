// The hub side of the features and options exchange, hosted by a hub process.
#include "sim/dfoehub/DfoeHub.h"

#include "config/FileOptions.h"
#include "config/GlobalParams.h"
#include "config/ParamSet.h"
#include "link/FeaturesController.h"

namespace Corvane {

DfoeHub::DfoeHub(::Protocol* frame_path, Timer::Manager* timers, const std::string& options_path,
                 uint32_t remote_did)
    : m_frame_path(frame_path), m_options_path(options_path),
      m_layer(new DfoeLayer(true, remote_did))
{
    m_layer->SetLower(frame_path);
    if (frame_path)
        frame_path->SetUpper(m_layer.get());
    m_layer->SetTimerGroup(timers);
}

DfoeHub::~DfoeHub()
{
    // Detaches only this hub's own layer; if another has been set on the frame path since, it
    // stays. The layer still exists here, as members are destroyed after this body.
    if (m_frame_path && m_frame_path->GetUpper() == m_layer.get())
        m_frame_path->SetUpper(nullptr);
}

bool DfoeHub::Load()
{
    FileOptions file;
    // A failed load returns before m_options is touched, so the options in force stay.
    if (!file.Load(m_options_path.c_str(), true)) {
        m_error = m_options_path + ": " + (file.GetError() ? file.GetError() : "unreadable");
        return false;
    }
    m_options.Assign(file);
    if (ParamSet* global = GetGlobalParams().FindSet("GLOBAL")) {
        // Reset comes first, so a parameter the new file omits does not keep its value from the
        // previous one.
        global->Reset();
        global->Load(m_options.GetGroup("GLOBAL"));
    }
    if (!m_layer->Reload(&m_options)) {
        m_error = "the DFOE layer refused the options";
        return false;
    }
    m_error.clear();
    return true;
}

bool DfoeHub::Start()
{
    // The remote is reported as acquired only once the layer has taken its options.
    if (!Load())
        return false;
    m_layer->OnRemoteAcquired();
    return true;
}

bool DfoeHub::Reload()
{
    return Load();
}

}  // namespace Corvane
