// The common base of the exchange's controllers and the features listener.
#include "link/FeaturesController.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "link/DfoeLayer.h"
#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

// --- FeaturesRequester ---------------------------------------------------------------------

FeaturesRequester::~FeaturesRequester()
{
    SetController(nullptr);
}

void FeaturesRequester::SetController(FeaturesController* c)
{
    if (c == m_controller)
        return;
    if (FeaturesController* old = m_controller) {
        m_controller = nullptr;
        old->RemoveFeaturesRequester(this);
    }
    m_controller = c;
    if (c)
        c->AddFeaturesRequester(this);
}

uint8_t FeaturesRequester::QueryFeature(uint8_t category, uint16_t module, uint16_t version)
{
    if (!m_controller)
        return kFeatureDisabled;
    return m_controller->GetState(FeatureKey(category, module, version));
}

// --- FeaturesController --------------------------------------------------------------------

FeaturesController::FeaturesController(const string& name, DfoeLayer* layer,
                                       FeaturesMapNode* parent)
    : FeaturesMapNode(name, parent), m_machine(name.Text()), m_peer_sn(DfoeRandomWord()),
      m_options_sn(DfoeRandomWord())
{
    m_layer = layer;
    if (layer)
        SetTimerGroup(layer->GetTimerGroup());
    for (Entries::value_type& entry : m_entries)
        entry.second.m_state = kFeatureOff;
    m_local_changed = 1;
}

FeaturesController::~FeaturesController()
{
    FeaturesController::DetachAll();
}

void FeaturesController::ReleaseLists()
{
    for (auto& entry : m_lists)
        if (entry.second)
            MssgBuf::Release(entry.second, "FeaturesController");
    m_lists.clear();
}

void FeaturesController::DetachAll()
{
    ReleaseLists();
    m_machine.Clear();
    while (!m_requesters.empty())
        RemoveFeaturesRequester(m_requesters.front());
    FeaturesMapNode::DetachAll();
    m_local_changed = 1;
}

void FeaturesController::BaseTouch()
{
    NodeTouch();
    m_local_changed = 1;
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Local FeaturesMap Sequence Number inreased\n");
}

void FeaturesController::Touch()
{
    BaseTouch();
}

void FeaturesController::BounceAll()
{
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Bounce\n");
    BaseTouch();
    m_machine.Start(DFOE::kNoEvent);
    RestartExchange();
    NodeBounceAll();
}

int FeaturesController::InsertDown(const Feature& feature)
{
    const int r = FeaturesMapNode::InsertDown(feature);
    if (r >= 1)
        SetEntryState(feature, kFeatureOff);
    return r;
}

bool FeaturesController::Reload(Options* options)
{
    return options != nullptr;
}

void FeaturesController::SetTimerGroup(Timer::Manager* timers)
{
    m_machine.SetManager(timers);
}

bool FeaturesController::ProcessMessage(MssgBuf*)
{
    TracePrintf(&m_trace, 5, "DFOE:CTRL -- Recvd Mssg from peer\n");
    return true;
}

void FeaturesController::OnRemoteAcquired()
{
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Remote Acquired!\n");
}

void FeaturesController::OnRemoteOutOfNetwork()
{
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Remote out of network!\n");
}

void FeaturesController::NotifyFeaturesRequesters()
{
    TracePrintf(&m_trace, 5,
                "DFOE:CTRL -- Features exchanged, notify all the features requesters\n");
    // A copy: a requester may leave while it is told.
    const std::vector<FeaturesRequester*> requesters = m_requesters;
    for (FeaturesRequester* requester : requesters)
        if (std::find(m_requesters.begin(), m_requesters.end(), requester) != m_requesters.end())
            requester->OnFeatures();
}

void FeaturesController::SetLayer(DfoeLayer* layer)
{
    m_layer = layer;
    if (layer)
        SetTimerGroup(layer->GetTimerGroup());
}

bool FeaturesController::AddFeaturesRequester(FeaturesRequester* requester)
{
    if (!requester ||
        std::find(m_requesters.begin(), m_requesters.end(), requester) != m_requesters.end())
        return false;
    m_requesters.push_back(requester);
    requester->SetController(this);
    return true;
}

bool FeaturesController::RemoveFeaturesRequester(FeaturesRequester* requester)
{
    auto it = std::find(m_requesters.begin(), m_requesters.end(), requester);
    if (it == m_requesters.end())
        return false;
    m_requesters.erase(it);
    requester->SetController(nullptr);
    return true;
}

MssgBuf* FeaturesController::CreateSolicit(uint8_t type)
{
    MssgBuf* buf = MssgBuf::Allocate("FeaturesController", MssgBuf::kDefaultHeadroom);
    if (!buf) {
        PrintLevel(0, "Featurescontroller:CreateSolicit() -- failed to allocate MssgBuf\n");
        return nullptr;
    }
    uint8_t* p = buf->AddTrailer(kDfoeSolicitSize);
    p[0] = type;
    StoreBe32(p + 1, GetSN());
    StoreBe32(p + 5, m_peer_sn);
    StoreBe32(p + 9, m_options_sn);
    return buf;
}

bool FeaturesController::SendMessage(MssgBuf* buf)
{
    if (!buf || !m_layer) {
        TracePrintf(&m_trace, 2, "DFOE:CTRL -- Protocol not set, can not sent out mssg\n");
        return false;
    }
    TracePrintf(&m_trace, 5, "DFOE:CTRL -- Sent out mssg type=%u\n",
                buf->m_length ? buf->Data()[0] : 0u);
    buf->m_key = kDfoeKey;
    return m_layer->SendDfoeMssg(buf);
}

bool FeaturesController::SendSolicitMessage(uint8_t type, const char* trace_text)
{
    MssgBuf* buf = CreateSolicit(type);
    if (!buf)
        return false;
    TracePrintf(&m_trace, 3, "%s", trace_text);
    if (!SendMessage(buf))
        MssgBuf::Release(buf, "FeaturesController");
    return true;
}

bool FeaturesController::TablesCommand(Writable* out, int argc, char** argv, ParamSet& stats,
                                       ParamSet& params)
{
    const char* word = argc >= 1 ? argv[0] : "";
    const bool is_stats = std::strcmp(word, "stats") == 0;
    if (!is_stats && std::strcmp(word, "params") != 0)
        return false;
    (is_stats ? stats : params).Command(out, argc - 1, argv + 1);
    return true;
}

const char* FeaturesController::CurrentStateName() const
{
    const DFOE::State* state = m_machine.GetCurrentState();
    return state ? state->GetName() : "";
}

void FeaturesController::AddRow(const char* from, const char* const* targets, unsigned int count)
{
    for (unsigned int event = 0; event < count; ++event)
        if (targets[event])
            m_machine.AddTransition(from, targets[event], event);
}

bool FeaturesController::Command(Writable* out, int argc, char** argv)
{
    if (argc < 1)
        return false;
    const char* word = argv[0];
    if (std::strcmp(word, "debug") == 0) {
        if (argc < 2) {
            if (out)
                out->Printf("Usage: debug [on|off|level]\n");
            return true;
        }
        if (strcasecmp(argv[1], "off") == 0) {
            m_trace.RemoveMember(out);
            m_machine.Trace().RemoveMember(out);
        } else {
            const int level = strcasecmp(argv[1], "on") == 0
                                  ? 3
                                  : static_cast<int>(std::strtol(argv[1], nullptr, 10));
            m_trace.AddMember(level, out);
            m_machine.Trace().AddMember(level, out);
        }
        return true;
    }
    if (std::strcmp(word, "bounce") == 0) {
        BounceAll();
        return true;
    }
    if (std::strcmp(word, "features") == 0) {
        MapCommand(out, argc - 1, argv + 1);
        return true;
    }
    if (std::strcmp(word, "state") == 0) {
        m_machine.Command(out, argc - 1, argv + 1);
        return true;
    }
    if (std::strcmp(word, "status") == 0) {
        if (out) {
            out->Printf("local_features_map_ver = %u\n", GetSN());
            out->Printf("peer_features_map_ver = %u\n", m_peer_sn);
            out->Printf("options_file_ver = %u\n", m_options_sn);
        }
        m_machine.Command(out, argc, argv);
        return true;
    }
    return false;
}

}  // namespace Corvane
