// The remote's controller of the features and options exchange.
#include "link/FeaturesControllerClient.h"

#include <algorithm>
#include <cstring>

#include "link/DfoeLayer.h"
#include "messages/MssgBuf.h"
#include "messages/compress/CompressedOptionsDataMsg.h"
#include "runtime/ByteOrder.h"
#include "runtime/HexDump.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const ParamDefinition kParams[FeaturesControllerClient::kParamCount] = {
    {"dfoe_passthru", ParamValue::Integer(0)},
    {"dfoe_options_only", ParamValue::Integer(1)},
    {"dfoe_solicit_interval", ParamValue::Integer(5000)},
    {"dfoe_features_rsp_interval", ParamValue::Integer(3000)},
    {"dfoe_bounce_on_acquired", ParamValue::Integer(1)},
    {"dfoe_always_data_transfer", ParamValue::Integer(0)},
    {"dfoe_ignore_rmt_out", ParamValue::Integer(0)},
};

const ParamDefinition kStats[FeaturesControllerClient::kStatCount] = {
    {"tx_solicit", ParamValue::Integer(0)},
    {"tx_solicit_ack", ParamValue::Integer(0)},
    {"tx_features_rsp", ParamValue::Integer(0)},
    {"rx_solicit", ParamValue::Integer(0)},
    {"rx_solicit_ack", ParamValue::Integer(0)},
    {"rx_features_map", ParamValue::Integer(0)},
    {"rx_features_list", ParamValue::Integer(0)},
    {"rx_options", ParamValue::Integer(0)},
    {"rx_options_segments", ParamValue::Integer(0)},
    {"num_update_features_rsp", ParamValue::Integer(0)},
    {"num_sync_features_map", ParamValue::Integer(0)},
};

const char kUsage[] = "Usage: stats|params|debug|bounce|status|features|state|options\n";
const char kOptionsUsage[] = "Usage: dynamic|static|all\n";

const char kAcking[] = "acking";
const char kSoliciting[] = "soliciting";
const char kExchanging[] = "exchanging";
const char kReloaded[] = "reloaded";
const char kReloadedAcked[] = "reloaded_acked";

}  // namespace

FeaturesControllerClient::FeaturesControllerClient(const string& name, DfoeLayer* layer,
                                                   FeaturesMapNode* parent)
    : FeaturesController(name, layer, parent),
      m_assembler(kDfoeOptionSegments, kDfoeOptionSegmentSize), m_target_sn(0),
      m_stats(kStatCount, m_stat_values, kStats), m_params(kParamCount, m_param_values, kParams)
{
    m_stats.Reset();
    m_params.Reset();
    BuildStateMachine();
    m_target_sn = DfoeRandomWord();
    m_first_reload = 1;
    m_new_options = 0;
    m_peer_changed = 1;
}

FeaturesControllerClient::~FeaturesControllerClient()
{
    FeaturesControllerClient::DetachAll();
}

// --- Requesters ----------------------------------------------------------------------------

bool FeaturesControllerClient::AddOptionsRequester(OptionsRequester* requester)
{
    if (!requester || std::find(m_options_requesters.begin(), m_options_requesters.end(),
                                requester) != m_options_requesters.end())
        return false;
    m_options_requesters.push_back(requester);
    requester->SetSource(this);
    return true;
}

bool FeaturesControllerClient::RemoveOptionsRequester(OptionsRequester* requester)
{
    auto it = std::find(m_options_requesters.begin(), m_options_requesters.end(), requester);
    if (it == m_options_requesters.end())
        return false;
    m_options_requesters.erase(it);
    requester->SetSource(nullptr);
    return true;
}

void FeaturesControllerClient::DetachAll()
{
    while (!m_options_requesters.empty())
        RemoveOptionsRequester(m_options_requesters.front());
    m_static.Clear();
    m_dynamic.Clear();
    FeaturesController::DetachAll();
}

// --- State machine -------------------------------------------------------------------------

void FeaturesControllerClient::BuildStateMachine()
{
    using C = FeaturesControllerClient;
    m_machine.Clear();
    AddState(kAcking, this, &C::AckingEntry, nullptr, nullptr);
    AddState(kSoliciting, this, &C::SendSolicitCb, &C::SendSolicitCb, nullptr);
    AddState(kExchanging, this, &C::SendFeaturesResponseCb, &C::SendFeaturesResponseCb,
             &C::FeaturesExchanged);
    AddState(kReloaded, this, &C::ReloadedEntry, &C::ReloadedActivity, &C::ReloadedExit);
    AddState(kReloadedAcked, this, &C::AckedEntry, nullptr, &C::AckedExit);

    // Events 0..8 of each state.
    const char* const acking[] = {kSoliciting, kAcking,   kExchanging, kAcking, kExchanging,
                                  kExchanging, kReloaded, kReloaded,   kAcking};
    const char* const soliciting[] = {kSoliciting, kAcking, kExchanging, kAcking, nullptr,
                                      nullptr,     nullptr, kReloaded,   kAcking};
    const char* const exchanging[] = {kSoliciting, kAcking,   kExchanging, kAcking, kExchanging,
                                      kExchanging, kReloaded, kReloaded,   kAcking};
    const char* const reloaded[] = {kSoliciting, kAcking,   kExchanging, kAcking,       kExchanging,
                                    kExchanging, kReloaded, kReloaded,   kReloadedAcked};
    AddRow(kAcking, acking, kEventCount);
    AddRow(kSoliciting, soliciting, kEventCount);
    AddRow(kExchanging, exchanging, kEventCount);
    AddRow(kReloaded, reloaded, kEventCount);
    AddRow(kReloadedAcked, reloaded, kEventCount);
    m_machine.SetStartState(kAcking);
}

void FeaturesControllerClient::SendSolicit(uint8_t type)
{
    const bool solicit = type == kDfoeSolicit;
    if (SendSolicitMessage(type, solicit ? "DFOE:CTRL -- Sent Solicit\n"
                                         : "DFOE:CTRL Sent Solicit ACK\n"))
        m_stats.Increment(solicit ? kTxSolicit : kTxSolicitAck);
}

void FeaturesControllerClient::AckingEntry(unsigned int event)
{
    if (event != DFOE::kNoEvent)
        SendSolicit(kDfoeSolicitAck);
}

void FeaturesControllerClient::SendSolicitCb(unsigned int)
{
    SendSolicit(kDfoeSolicit);
}

void FeaturesControllerClient::SendFeaturesResponseCb(unsigned int)
{
    if (m_peer_changed || m_local_changed)
        UpdateFeaturesResponse();
    MssgBuf* buf = MssgBuf::Allocate("FeaturesControllerClient", MssgBuf::kDefaultHeadroom);
    uint8_t* p = buf ? buf->AddTrailer(static_cast<uint32_t>(m_response.size())) : nullptr;
    if (!p) {
        if (buf)
            MssgBuf::Release(buf, "FeaturesControllerClient");
        PrintLevel(0, "FeaturesControllerClient failed to clone MssgBuf\n");
        return;
    }
    std::memcpy(p, m_response.data(), m_response.size());
    TracePrintf(&m_trace, 3, "DFOE:CTRL Sent Features RSP\n");
    if (!SendMessage(buf))
        MssgBuf::Release(buf, "FeaturesControllerClient");
    m_stats.Increment(kTxFeaturesRsp);
}

void FeaturesControllerClient::UpdateFeaturesResponse()
{
    m_stats.Increment(kNumUpdateFeaturesRsp);
    m_response.assign(kDfoeListHeaderSize, 0);
    m_response[0] = kDfoeFeaturesRsp;
    StoreBe32(&m_response[1], GetSN());
    StoreBe32(&m_response[5], m_peer_sn);
    unsigned bit = 0;
    bool complete = true;
    for (const Entries::value_type& entry : m_peer_map) {
        if (bit % 8 == 0) {
            if (m_response.size() > kDfoeMaxResponse - 1) {
                Print("FeaturesControllerClient::UpdateFeautresResponse(), too much features\n");
                complete = false;
                break;
            }
            m_response.push_back(0);
        }
        if (GetState(entry.first) != kFeatureDisabled)
            m_response.back() |= static_cast<uint8_t>(0x80u >> (bit % 8));
        ++bit;
    }
    if (!complete)
        return;
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Features response updated\n");
    HexDump(10, &m_trace, m_response.data(), m_response.size());
    m_peer_changed = 0;
    m_local_changed = 0;
}

void FeaturesControllerClient::FeaturesExchanged(unsigned int event)
{
    if (event != kEvOptions && event != kEvAllAgree)
        return;
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Features exchanged, event=%u\n", event);
    if (m_peer_sn == m_target_sn) {
        m_stats.Increment(kNumSyncFeaturesMap);
        TracePrintf(&m_trace, 4, "DFOE:CTRL: sync with peer's FeaturesMap\n");
        for (Entries::value_type& entry : m_entries) {
            const bool peer_has = m_peer_map.count(entry.first) != 0;
            const uint8_t state = GetState(entry.first);
            if (peer_has && state == kFeatureOff)
                entry.second.m_state = kFeatureEnabled;
            else if (!peer_has && state == kFeatureEnabled)
                entry.second.m_state = kFeatureOff;
        }
    }
    NotifyFeaturesRequesters();
}

void FeaturesControllerClient::DeliverOptions(unsigned int event)
{
    if (event != DFOE::kNoEvent)
        SendSolicit(kDfoeSolicitAck);
    if (m_new_options) {
        TracePrintf(&m_trace, 5, "DFOE:CTRL -- Dynamic Reload() all options requesters\n");
        const Options merged = MergedOptions();
        const std::vector<OptionsRequester*> requesters = m_options_requesters;
        for (OptionsRequester* requester : requesters)
            if (std::find(m_options_requesters.begin(), m_options_requesters.end(), requester) !=
                m_options_requesters.end())
                requester->OnOptions(merged);
        m_new_options = 0;
    } else {
        TracePrintf(&m_trace, 5, "DFOE:CTRL -- Skip dynamic options push\n");
    }
    if (m_layer)
        m_layer->EnableRx();
}

void FeaturesControllerClient::ReloadedEntry(unsigned int event)
{
    DeliverOptions(event);
}

void FeaturesControllerClient::ReloadedActivity(unsigned int)
{
    SendSolicit(kDfoeSolicitAck);
}

void FeaturesControllerClient::ReloadedExit(unsigned int)
{
    if (m_layer)
        m_layer->DisableRx();
}

void FeaturesControllerClient::AckedEntry(unsigned int)
{
    if (m_layer)
        m_layer->SetDataTransfer(true);
}

void FeaturesControllerClient::AckedExit(unsigned int)
{
    if (m_layer) {
        m_layer->SetDataTransfer(false);
        m_layer->DisableRx();
    }
}

Options FeaturesControllerClient::MergedOptions() const
{
    Options merged(m_static);
    merged.Merge(m_dynamic);
    return merged;
}

// --- Received messages ---------------------------------------------------------------------

void FeaturesControllerClient::Unrecognised()
{
    TracePrintf(&m_trace, 2, "DFOE:CTRL -- Recvd unrecognized message\n");
}

void FeaturesControllerClient::AdoptNumbers(const uint8_t* msg)
{
    if (!m_params.GetWord(kOptionsOnly))
        return;
    m_peer_sn = LoadBe32(msg + 1);
    m_sn = LoadBe32(msg + 5);
    m_local_changed = 1;
}

int FeaturesControllerClient::ProcessSolicit(const uint8_t* msg)
{
    m_stats.Increment(kRxSolicit);
    AdoptNumbers(msg);
    if (LoadBe32(msg + 1) != m_peer_sn) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit, SOLICIT\n");
        return kEvNotOurMap;
    }
    if (LoadBe32(msg + 5) != GetSN()) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit, SOLICIT_FEATURE\n");
        return kEvPeerLacksOurMap;
    }
    if (LoadBe32(msg + 9) != m_options_sn) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit, SOLICIT_OPT\n");
        return kEvOptionsDiffer;
    }
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit, OPT_ACK\n");
    return kEvAllAgree;
}

int FeaturesControllerClient::ProcessSolicitAck(const uint8_t* msg)
{
    m_stats.Increment(kRxSolicitAck);
    AdoptNumbers(msg);
    const uint32_t peer = LoadBe32(msg + 1);
    const uint32_t local = LoadBe32(msg + 5);
    const uint32_t options = LoadBe32(msg + 9);
    if (peer != m_peer_sn) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit ack, SOLICIT (%u != %u)\n", peer,
                    m_peer_sn);
        return kEvNotOurMap;
    }
    if (local != GetSN()) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit ack, SOLICIT(%u != %u)\n", local,
                    GetSN());
        return kEvNotOurMap;
    }
    if (options != m_options_sn) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit ack, SOLICIT(%u != %u)\n",
                    options, m_options_sn);
        return kEvNotOurMap;
    }
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE SolicitAck(%d), OPT_ACK\n", msg[0]);
    return kEvAckAllAgree;
}

void FeaturesControllerClient::AddPeerFeatures(const uint8_t* msg, uint32_t length)
{
    uint32_t at = kDfoeListHeaderSize;
    while (at < length) {
        if (length - at < 4) {
            Print("FeaturesControllerClient::AddPeerFeatures() - wrong message format\n");
            return;
        }
        const uint8_t category = msg[at + 1];
        const uint32_t count = LoadBe16(msg + at + 2);
        if (length - at - 4 < 4 * count) {
            Print("FeaturesControllerClient::AddPeerFeatures() - wrong message format\n");
            return;
        }
        const uint8_t* entry = msg + at + 4;
        for (uint32_t k = 0; k < count; ++k, entry += 4) {
            // A response answers at most this many features; the rest is not kept.
            if (m_peer_map.size() >= kDfoeMaxPeerFeatures)
                return;
            m_peer_map.emplace(FeatureKey(category, LoadBe16(entry), LoadBe16(entry + 2)),
                               FeatureData(kFeatureEnabled, string()));
        }
        at += 4 + 4 * count;
    }
}

int FeaturesControllerClient::AddFeaturesList(const uint8_t* msg, uint32_t length)
{
    m_stats.Increment(kRxFeaturesList);
    const uint32_t sn = LoadBe32(msg + 1);
    const uint32_t index = LoadBe16(msg + 5);
    const uint32_t count = LoadBe16(msg + 7);
    if (sn == m_target_sn) {
        if (sn == m_peer_sn) {
            if (index != 0) {
                TracePrintf(&m_trace, 4, "DFOE:CTRL -- Duplicate Features list, discard\n");
                return 0;
            }
            TracePrintf(&m_trace, 3,
                        "DFOE:CTRL -- Duplicate Features list, current peer FeaturesMap "
                        "complete\n");
            return 1;
        }
        if (m_received_lists.count(index)) {
            TracePrintf(&m_trace, 4,
                        "DFOE:CTRL -- Duplicate Features list, current peer FeaturesMap "
                        "incomplete\n");
            return 0;
        }
    } else {
        m_target_sn = sn;
        m_peer_map.clear();
        m_received_lists.clear();
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- New Features list, obsolete old peer FeaturesMap\n");
    }
    m_received_lists.insert(index);
    AddPeerFeatures(msg, length);
    if (m_received_lists.size() < count) {
        TracePrintf(&m_trace, 4,
                    "DFOE:CTRL -- %u of %u featrues lists received, waiting for more\n",
                    static_cast<unsigned>(m_received_lists.size()), count);
        return 0;
    }
    m_peer_changed = 1;
    m_peer_sn = m_target_sn;
    Touch();
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- New peer FeaturesMap completed, %u features lists\n",
                count);
    m_stats.Increment(kRxFeaturesMap);
    return 2;
}

int FeaturesControllerClient::ProcessOptions(MssgBuf* buf)
{
    m_stats.Increment(kRxOptionsSegments);
    const uint32_t sn = LoadBe32(buf->Data() + 1);
    if (sn == m_options_sn) {
        TracePrintf(&m_trace, 3,
                    "DFOE:CTRL -- Dynamic options recvd, same as the current version, disard\n");
        return 0;
    }
    MssgBuf* clone = buf->Clone("ProcessOptions-Clone");
    if (!clone) {
        Print("FeaturesControllerClient::ProcessOptions: Failed to clone message buffer\n");
        return 2;
    }
    if (!clone->RemoveHeader(kDfoeOptionsHeaderSize)) {
        MssgBuf::Release(clone, "ProcessOptions-RemoveHeader");
        return 2;
    }
    int r = m_assembler.InsertSegment(clone);
    if (r == MsgAssembler::kMessageIdLess || r == MsgAssembler::kMessageIdLarger) {
        m_assembler.Reset();
        PrintLevel(2, "FeaturesControllerClient::ProcessOptions() - recvd new option (%u)\n",
                   m_options_sn);
        r = m_assembler.InsertSegment(clone);
        if (r != MsgAssembler::kNoError) {
            MssgBuf::Release(clone, "ProcessOptions-AddSegment");
            PrintLevel(2, "FeaturesControllerClient::ProcessOptions() (%s)\n",
                       MsgAssembler::ResultText(r));
            return 2;
        }
    } else if (r != MsgAssembler::kNoError) {
        PrintLevel(2, "FeaturesControllerClient::ProcessOptions() 2 - %s\n",
                   MsgAssembler::ResultText(r));
        MssgBuf::Release(clone, "ProcessOptions-AddSegment-2");
        return 1;
    }
    if (!m_assembler.IsComplete()) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Dynamic options segment recvd\n");
        return 1;
    }
    m_stats.Increment(kRxOptions);
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- New version of dynamic options rcvd\n");
    const int length = m_assembler.AssembleMsg();
    if (length < 7) {
        PrintLevel(2, "FeaturesControllerClient::ProcessOptions() - failed to assemble options\n");
        m_assembler.Reset();
        return 2;
    }
    CompressedOptionsDataMsg message;
    if (!message.Decode(m_assembler.GetMessageBuffer(), static_cast<uint32_t>(length))) {
        PrintLevel(2,
                   "FeaturesControllerClient::ProcessOptions() - failed to decompress options\n");
        m_assembler.Reset();
        return 2;
    }
    // A text that does not parse leaves the options in force, as any other failure does.
    Options parsed;
    if (!parsed.Parse(message.GetOptionsText().Text(), true)) {
        PrintLevel(2, "FeaturesControllerClient::ProcessOptions() - failed to parse options: %s\n",
                   parsed.GetError() ? parsed.GetError() : "");
        m_assembler.Reset();
        return 2;
    }
    m_dynamic.Assign(parsed);
    m_new_options = 1;
    m_options_sn = sn;
    m_assembler.Reset();
    return 0;
}

bool FeaturesControllerClient::ProcessMessage(MssgBuf* buf)
{
    if (m_params.GetWord(kPassthru) != 0 || !buf)
        return false;
    FeaturesController::ProcessMessage(buf);
    const uint8_t* msg = buf->Data();
    const uint32_t length = buf->m_length;
    int event = -1;
    switch (length ? msg[0] : 0xFF) {
    case kDfoeSolicit:
        if (length < kDfoeSolicitSize)
            Unrecognised();
        else
            event = ProcessSolicit(msg);
        break;
    case kDfoeSolicitAck:
        if (length < kDfoeSolicitSize)
            Unrecognised();
        else
            event = ProcessSolicitAck(msg);
        break;
    case kDfoeFeaturesList:
        if (length < kDfoeListHeaderSize || LoadBe16(msg + 5) >= LoadBe16(msg + 7)) {
            Unrecognised();
        } else {
            const int r = AddFeaturesList(msg, length);
            if (r == 2)
                event = kEvNewPeerMap;
            else if (r == 1)
                event = kEvPeerMapAgain;
        }
        break;
    case kDfoeOptions:
        if (length < kDfoeOptionsHeaderSize) {
            Unrecognised();
        } else {
            ProcessOptions(buf);
            event = kEvOptions;
        }
        break;
    default:
        Unrecognised();
        break;
    }
    if (event >= 0)
        m_machine.OnEvent(static_cast<unsigned int>(event));
    return true;
}

// --- Link events and reload ----------------------------------------------------------------

void FeaturesControllerClient::RestartExchange()
{
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Restart features exchang\n");
    --m_peer_sn;
    --m_target_sn;
    m_machine.OnEvent(kEvRestart);
}

void FeaturesControllerClient::OnRemoteAcquired()
{
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Remote Acquired!\n");
    if (!m_machine.IsRunning())
        m_machine.Start(DFOE::kNoEvent);
    if (m_params.GetWord(kBounceOnAcquired)) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Remote Bounce!\n");
        BounceAll();
    }
}

void FeaturesControllerClient::OnRemoteOutOfNetwork()
{
    if (!m_machine.IsRunning() || m_params.GetWord(kIgnoreRmtOut) != 0)
        return;
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Remote out of network!\n");
    if (m_layer) {
        m_layer->SetDataTransfer(false);
        m_layer->DisableRx();
    }
    m_machine.Stop();
}

bool FeaturesControllerClient::IsAlwaysDataTransfer()
{
    return m_params.GetWord(kAlwaysDataTransfer) != 0;
}

bool FeaturesControllerClient::Reload(Options* options)
{
    if (!FeaturesController::Reload(options))
        return false;
    m_params.Reset();
    if (Group* group = options->GetGroup("DFOE"))
        m_params.Load(group);
    m_static.Assign(*options);
    DFOE::State* soliciting = m_machine.GetState(kSoliciting);
    DFOE::State* reloaded = m_machine.GetState(kReloaded);
    DFOE::State* exchanging = m_machine.GetState(kExchanging);
    if (!soliciting || !reloaded || !exchanging)
        return false;
    const int32_t solicit = static_cast<int32_t>(m_params.GetWord(kSolicitInterval));
    soliciting->SetActivityPeriod(solicit);
    reloaded->SetActivityPeriod(solicit);
    exchanging->SetActivityPeriod(static_cast<int32_t>(m_params.GetWord(kFeaturesRspInterval)));

    if (m_params.GetWord(kPassthru) != 0) {
        if (m_layer)
            m_layer->SetDataTransfer(true);
        m_machine.Pause();
    } else {
        if (m_layer) {
            m_layer->SetDataTransfer(false);
            m_layer->DisableRx();
        }
        if (m_machine.IsRunning()) {
            m_machine.Pause();
            m_machine.Start(DFOE::kNoEvent);
            const char* state = CurrentStateName();
            if (std::strcmp(state, kReloadedAcked) == 0 || std::strcmp(state, kReloaded) == 0) {
                m_new_options = 1;
                // The SOLICIT_ACK makes the hub answer, and its answer (event 8) reopens
                // the data path that this reload closed.
                DeliverOptions(kEvRestart);
            }
        } else {
            m_machine.Start(DFOE::kNoEvent);
            if (!m_first_reload)
                BounceAll();
        }
    }
    m_first_reload = 0;
    return true;
}

// --- Console -------------------------------------------------------------------------------

bool FeaturesControllerClient::Command(Writable* out, int argc, char** argv)
{
    const char* word = argc >= 1 ? argv[0] : "";
    if (TablesCommand(out, argc, argv, m_stats, m_params))
        return true;
    if (std::strcmp(word, "status") == 0 && out)
        out->Printf("target_peer_features_map_ver=%u\n", m_target_sn);
    if (std::strcmp(word, "options") == 0) {
        OptionsCommand(out, argc - 1, argv + 1);
        return true;
    }
    if (argc >= 1 && FeaturesController::Command(out, argc, argv))
        return true;
    if (out)
        out->Printf("%s", kUsage);
    return false;
}

void FeaturesControllerClient::OptionsCommand(Writable* out, int argc, char** argv)
{
    if (!out)
        return;
    const char* word = argc >= 1 ? argv[0] : "";
    if (std::strcmp(word, "dynamic") == 0) {
        out->Printf("%s\n", m_dynamic.Format(false).Text());
    } else if (std::strcmp(word, "static") == 0) {
        out->Printf("%s\n", m_static.Format(false).Text());
    } else if (std::strcmp(word, "all") == 0) {
        out->Printf("%s\n", MergedOptions().Format(false).Text());
    } else {
        out->Printf("%s", kOptionsUsage);
    }
}

// --- Process-wide access -------------------------------------------------------------------

FeaturesControllerClient* GetDfoeSlaveController()
{
    // Lives until the process ends.
    static FeaturesControllerClient* slave =
        new FeaturesControllerClient(string("DFOE slave controller"), nullptr, nullptr);
    return slave;
}

bool DfoeAddFeature(const Feature& feature)
{
    return GetDfoeSlaveController()->AddFeature(feature);
}

bool DfoeAddFeature(uint8_t category, uint16_t module, uint16_t version, uint8_t state,
                    const string& name)
{
    return DfoeAddFeature(Feature(category, module, version, state, name));
}

bool DfoeRemoveFeature(const FeatureKey& key)
{
    return GetDfoeSlaveController()->RemoveFeature(key);
}

bool DfoeRemoveFeature(uint8_t category, uint16_t module, uint16_t version)
{
    return DfoeRemoveFeature(FeatureKey(category, module, version));
}

uint8_t DfoeGetFeatureState(const FeatureKey& key)
{
    return GetDfoeSlaveController()->GetState(key);
}

uint8_t DfoeGetFeatureState(uint8_t category, uint16_t module, uint16_t version)
{
    return DfoeGetFeatureState(FeatureKey(category, module, version));
}

int DfoeEnableFeature(const FeatureKey& key)
{
    return GetDfoeSlaveController()->Enable(key);
}

int DfoeEnableFeature(uint8_t category, uint16_t module, uint16_t version)
{
    return DfoeEnableFeature(FeatureKey(category, module, version));
}

int DfoeDisableFeature(const FeatureKey& key)
{
    return GetDfoeSlaveController()->Disable(key);
}

int DfoeDisableFeature(uint8_t category, uint16_t module, uint16_t version)
{
    return DfoeDisableFeature(FeatureKey(category, module, version));
}

}  // namespace Corvane
