// The hub's controller of the features and options exchange.
#include "link/FeaturesControllerMaster.h"

#include <cstring>
#include <strings.h>

#include "config/GlobalParams.h"
#include "config/Options.h"
#include "crypto/core/Digest.h"
#include "link/DfoeLayer.h"
#include "messages/compress/CompressedOptionsDataMsg.h"
#include "runtime/ByteOrder.h"
#include "runtime/Dlist.h"
#include "runtime/HexDump.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Rows are looked up by position through the Param enum, as in GetWord(kOptionsOnly), so a new
// parameter has to go at the same place in the enum and in this table.
const ParamDefinition kParams[FeaturesControllerMaster::kParamCount] = {
    {"dfoe_passthru", ParamValue::Integer(0)},
    {"dfoe_options_only", ParamValue::Integer(1)},
    {"dfoe_solicit_interval", ParamValue::Integer(5000)},
    {"dfoe_features_map_interval", ParamValue::Integer(5000)},
    {"dfoe_options_interval", ParamValue::Integer(5000)},
    {"dfoe_features_map_retry_limit", ParamValue::Integer(5)},
    {"dfoe_options_retry_limit", ParamValue::Integer(5)},
    {"dfoe_always_data_transfer", ParamValue::Integer(1)},
};

// Same rule as for the parameters: m_stats.Increment(kTxSolicit) picks its row by position, so
// this table and the Stat enum must keep one order.
const ParamDefinition kStats[FeaturesControllerMaster::kStatCount] = {
    {"tx_solicit", ParamValue::Integer(0)},
    {"tx_solicit_ack", ParamValue::Integer(0)},
    {"tx_features_map", ParamValue::Integer(0)},
    {"tx_features_list", ParamValue::Integer(0)},
    {"tx_options", ParamValue::Integer(0)},
    {"tx_options_segments", ParamValue::Integer(0)},
    {"rx_solicit", ParamValue::Integer(0)},
    {"rx_solicit_ack", ParamValue::Integer(0)},
    {"rx_features_rsp", ParamValue::Integer(0)},
    {"features_map_retry_limit_exceeded", ParamValue::Integer(0)},
    {"options_retry_limit_exceeded", ParamValue::Integer(0)},
    {"num_update_features_list", ParamValue::Integer(0)},
    {"num_sync_features_map", ParamValue::Integer(0)},
};

const char kUsage[] = "Usage: [global] stats|params|debug|bounce|status|features|state\n";
const char kQueueOwner[] = "Dfoe-FeaturesControllerMaster";

// These names identify the states: the transition rows name their targets with them, Reload looks
// states up by them, and IsExchanging compares the current name with them.
const char kIdle[] = "idle";
const char kSoliciting[] = "soliciting";
const char kExchanging[] = "exchanging";
const char kPushing[] = "pushing";
const char kAcked[] = "acked";

// List lengths at which a new list starts (a list is at most 1481 bytes of records plus
// the header).
const uint32_t kListFull = 1481;
// Records are 4 bytes each, so lengths run in fours. At 1480 a list still takes a feature of the
// open category and ends at 1484. A new category needs 8 bytes (header and first feature), so it
// may open in a list of 1476, which also ends at 1484, but at 1480 it starts a new list.
const uint32_t kListNoNewCategory = 1477;

bool StartsWithNoCase(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

FeaturesControllerMaster::FeaturesControllerMaster(const string& name, DfoeLayer* layer,
                                                   FeaturesMapNode* parent)
    : FeaturesController(name, layer, parent), Timer::Periodic(name.Text()),
      m_assembler(kDfoeOptionSegments, kDfoeOptionSegmentSize), m_options_queue(kQueueOwner),
      m_stats(kStatCount, m_stat_values, kStats), m_params(kParamCount, m_param_values, kParams)
{
    m_stats.Reset();
    m_params.Reset();
    // Without a layer the list timer has no manager yet; SetTimerGroup supplies it later.
    if (layer)
        Timer::Periodic::SetManager(layer->GetTimerGroup());
    ReComposeFeaturesList();
    BuildStateMachine();
    // Reload refuses to run while this buffer is empty, and BuildOptionsSegments uses its size as
    // the limit for the compressed options.
    m_compression.resize(kCompressionBufferSize);
    m_next_list = m_lists.begin();
}

FeaturesControllerMaster::~FeaturesControllerMaster()
{
    // The timer stops first, so that OnTimeout can't run while the buffers it works on are being
    // released.
    Timer::Periodic::Deactivate();
    m_options_queue.ReleaseAll();
    FeaturesControllerMaster::DetachAll();
}

void FeaturesControllerMaster::DetachAll()
{
    m_compressed_length = 0;
    FeaturesController::DetachAll();
    m_next_list = m_lists.begin();
}

// The list timer is a second base class with its own manager, so both bases have to be given the
// group.
void FeaturesControllerMaster::SetTimerGroup(Timer::Manager* timers)
{
    FeaturesController::SetTimerGroup(timers);
    Timer::Periodic::SetManager(timers);
}

// --- State machine -------------------------------------------------------------------------

void FeaturesControllerMaster::BuildStateMachine()
{
    using C = FeaturesControllerMaster;
    // Clearing first lets the machine be built again without keeping states or rows of an earlier
    // build.
    m_machine.Clear();
    AddState(kIdle, this, nullptr, nullptr, nullptr);
    AddState(kSoliciting, this, &C::SolicitingCb, &C::SolicitingCb, nullptr);
    AddState(kExchanging, this, &C::ExchangingEntry, &C::ExchangingActivity, &C::ExchangingExit);
    AddState(kPushing, this, &C::PushingEntry, &C::PushingActivity, nullptr);
    AddState(kAcked, this, &C::AckedEntry, nullptr, &C::AckedExit);

    // Each row is indexed by event number, so its columns must follow the Event enum and its
    // length must be kEventCount. A null entry names no target state. The first two columns lead
    // to soliciting from every state, and they are the only way out of idle.
    const char* const idle[] = {kSoliciting, kSoliciting, nullptr, nullptr, nullptr,
                                nullptr,     nullptr,     nullptr, nullptr};
    const char* const soliciting[] = {nullptr, nullptr,  kSoliciting, kExchanging, kPushing,
                                      kAcked,  kPushing, nullptr,     nullptr};
    const char* const exchanging[] = {kSoliciting, kSoliciting, kSoliciting, nullptr,    nullptr,
                                      nullptr,     kPushing,    nullptr,     kSoliciting};
    const char* const pushing[] = {kSoliciting, kSoliciting, kSoliciting, kExchanging, nullptr,
                                   kAcked,      nullptr,     nullptr,     kSoliciting};
    const char* const acked[] = {kSoliciting, kSoliciting, kSoliciting, nullptr, nullptr,
                                 kAcked,      nullptr,     kPushing,    nullptr};
    AddRow(kIdle, idle, kEventCount);
    AddRow(kSoliciting, soliciting, kEventCount);
    AddRow(kExchanging, exchanging, kEventCount);
    AddRow(kPushing, pushing, kEventCount);
    AddRow(kAcked, acked, kEventCount);
    m_machine.SetStartState(kIdle);
}

// The counters show messages handed on successfully; a solicit that SendSolicitMessage could not
// send is not counted.
void FeaturesControllerMaster::SendSolicit(uint8_t type)
{
    const bool solicit = type == kDfoeSolicit;
    if (SendSolicitMessage(type, solicit ? "DFOE:CTRL -- Sent Solicit\n"
                                         : "DFOE:CTRL -- Sent Solicit_ack\n"))
        m_stats.Increment(solicit ? kTxSolicit : kTxSolicitAck);
}

// Serves as both entry and activity callback, so a SOLICIT goes out on entering the state and
// again at each dfoe_solicit_interval until an event moves the machine on.
void FeaturesControllerMaster::SolicitingCb(unsigned int)
{
    SendSolicit(kDfoeSolicit);
}

// Rewinds to the first list and leaves the sending to the timer, one list for each timeout, so a
// large map does not go out in one burst. The counter therefore counts passes started, not
// finished.
void FeaturesControllerMaster::StartSendingMap()
{
    m_next_list = m_lists.begin();
    Timer::Periodic::Start(1);
    m_stats.Increment(kTxFeaturesMap);
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Will Send out FeaturesMap\n");
}

// An active timer means that a pass is already under way, and it is left to finish. If the lists
// were rebuilt just now, ReComposeFeaturesList has already set the cursor back to the first new
// list. Entry counts as the first attempt.
void FeaturesControllerMaster::ExchangingEntry(unsigned int)
{
    ReComposeFeaturesList();
    if (!Timer::Periodic::IsActive())
        StartSendingMap();
    m_map_attempts = 1;
}

// Repeats the map until the limit is used up. With a limit of 5, entry makes attempt 1, four
// activities make attempts 2 to 5, and the fifth activity raises kEvRetryLimit. A limit of 0 or 1
// still gives the one attempt made on entry.
void FeaturesControllerMaster::ExchangingActivity(unsigned int)
{
    if (m_map_attempts < static_cast<unsigned long>(m_params.GetWord(kFeaturesMapRetryLimit))) {
        ReComposeFeaturesList();
        if (!Timer::Periodic::IsActive())
            StartSendingMap();
        ++m_map_attempts;
        return;
    }
    m_machine.OnEvent(kEvRetryLimit);
}

// Stopping the timer keeps the rest of the lists from going out after the state is left. The
// requesters are told only when a features response ended the exchange; by then ProcessFeaturesRsp
// has stored the new feature states they may ask for.
void FeaturesControllerMaster::ExchangingExit(unsigned int event)
{
    Timer::Periodic::Deactivate();
    if (event == kEvFeaturesRsp) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- FeaturesExchangeFinished\n");
        NotifyFeaturesRequesters();
    }
}

// Sends the segments that the last successful BuildOptionsSegments left in the queue; nothing is
// compressed again here.
void FeaturesControllerMaster::PushingEntry(unsigned int)
{
    PushDynamicOptions();
    m_options_attempts = 1;
}

// Counts like ExchangingActivity: the push on entry is attempt 1, so a limit of 5 allows four more
// pushes here before kEvRetryLimit is raised.
void FeaturesControllerMaster::PushingActivity(unsigned int)
{
    if (m_options_attempts >= static_cast<unsigned long>(m_params.GetWord(kOptionsRetryLimit))) {
        m_machine.OnEvent(kEvRetryLimit);
        return;
    }
    PushDynamicOptions();
    ++m_options_attempts;
}

// The acknowledgement goes out before user data is let through, because the remote opens its own
// data path on a SOLICIT_ACK whose numbers all agree.
void FeaturesControllerMaster::AckedEntry(unsigned int)
{
    SendSolicit(kDfoeSolicitAck);
    if (m_layer)
        m_layer->SetDataTransfer(true);
}

void FeaturesControllerMaster::AckedExit(unsigned int)
{
    if (m_layer)
        m_layer->SetDataTransfer(false);
}

// True only until the maps are agreed. Touch relies on this to choose between restarting at once
// and waiting for a bounce; idle, pushing and acked count as not exchanging.
bool FeaturesControllerMaster::IsExchanging()
{
    const char* state = CurrentStateName();
    return std::strcmp(state, kSoliciting) == 0 || std::strcmp(state, kExchanging) == 0;
}

// --- Features lists ------------------------------------------------------------------------

MssgBuf* FeaturesControllerMaster::NewList(const char* owner)
{
    MssgBuf* buf = MssgBuf::Allocate(owner, MssgBuf::kDefaultHeadroom);
    if (!buf) {
        PrintLevel(0, "FeaturesControllerMaster::ReComposeFeaturesList(), failed to allocate "
                      "MssgBuf\n");
        return nullptr;
    }
    // The key is the map's size before the insertion, so lists are numbered 0, 1, 2 and so on
    // without gaps. The key is later written to the header as the list index.
    m_lists[static_cast<int32_t>(m_lists.size())] = buf;
    return buf;
}

// Does nothing unless the local map changed, so callers may call it before every pass. The order
// of m_entries and the skipping of disabled features define which feature each response bit stands
// for; ProcessFeaturesRsp walks the entries in the same way, and the two loops must change
// together.
void FeaturesControllerMaster::ReComposeFeaturesList()
{
    if (!m_local_changed)
        return;
    ReleaseLists();
    MssgBuf* list = nullptr;
    uint8_t* record = nullptr;  // the open category record of list
    uint16_t category = 0;
    bool failed = false;
    for (const Entries::value_type& entry : m_entries) {
        if (GetState(entry.first) == kFeatureDisabled)
            continue;
        // The category is compared only when a list is already open, so the starting value 0 of
        // category can't be mistaken for an open record.
        const bool new_list =
            !list || list->m_length > kListFull ||
            (entry.first.m_category != category && list->m_length > kListNoNewCategory);
        if (new_list) {
            list = NewList("FeaturesList");
            if (!list) {
                failed = true;
                break;
            }
        }
        // A new list repeats the category header even if the category goes on, so each list can be
        // parsed by itself. A category split over two lists therefore has two records, each with
        // its own count.
        if (new_list || entry.first.m_category != category) {
            category = entry.first.m_category;
            record = list->AddTrailer(4);
            record[0] = 0;
            record[1] = static_cast<uint8_t>(category);
            StoreBe16(record + 2, 0);
            TracePrintf(&m_trace, 12, "insert new category header CAT=%d\n", category);
        }
        uint8_t* feature = list->AddTrailer(4);
        StoreBe16(feature, entry.first.m_module);
        StoreBe16(feature + 2, entry.first.m_version);
        // The count in the category record grows with each feature: three features of category 1
        // give the header bytes 0, 1, 0, 3 followed by 12 bytes. The record pointer is used across
        // later AddTrailer calls, so those must not move the data.
        StoreBe16(record + 2, static_cast<uint16_t>(LoadBe16(record + 2) + 1));
        TracePrintf(&m_trace, 12, "append new feature header mod=%d, ver=%d\n",
                    entry.first.m_module, entry.first.m_version);
    }
    // An empty map still needs one list, or there would be nothing for the remote to answer. Four
    // zero bytes read as category 0 with a count of 0, sent as list 0 of 1.
    if (m_lists.empty() && !failed) {
        if (MssgBuf* empty = NewList("FeaturesControllerMaster")) {
            TracePrintf(&m_trace, 9,
                        "DFOE:CTRL -- Empty Features Map. Generate faked FeaturesList\n");
            std::memset(empty->AddTrailer(4), 0, 4);
        }
    }
    // The headers are added last because each one carries the total number of lists, which is
    // known only now. With three lists, the indexes are 0, 1, 2 and the count in each is 3.
    const uint16_t count = static_cast<uint16_t>(m_lists.size());
    for (auto& entry : m_lists) {
        uint8_t* header = entry.second->InsertHeader(kDfoeListHeaderSize);
        header[0] = kDfoeFeaturesList;
        StoreBe32(header + 1, GetSN());
        StoreBe16(header + 5, static_cast<uint16_t>(entry.first));
        StoreBe16(header + 7, count);
        HexDump(9, &m_trace, header, kDfoeListHeaderSize);
    }
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Features Lists updated, size=%d\n",
                static_cast<int>(m_lists.size()));
    m_local_changed = 0;
    m_stats.Increment(kNumUpdateFeaturesList);
    // The old cursor pointed into the lists that were just released.
    m_next_list = m_lists.begin();
}

void FeaturesControllerMaster::SendNextFeaturesList()
{
    if (m_next_list == m_lists.end()) {
        Timer::Periodic::Deactivate();
        return;
    }
    // A clone is sent and the composed list is kept, so the same map can be repeated without
    // building it again.
    MssgBuf* clone = m_next_list->second->Clone("FeaturesControllerMaster");
    if (!clone) {
        Timer::Periodic::Deactivate();
        PrintLevel(0, "FeaturescontrollerMaster failed to Clone MssgBuf\n");
        return;
    }
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Sent next FeaturesList of the FeaturesMap\n");
    if (!SendMessage(clone))
        MssgBuf::Release(clone, "FeaturesControllerMaster");
    // A list that SendMessage refused is counted and passed over as well; it gets another chance
    // when StartSendingMap next rewinds the cursor. The clone was released here because a refused
    // buffer stays with the caller.
    m_stats.Increment(kTxFeaturesList);
    ++m_next_list;
    if (m_next_list == m_lists.end()) {
        TracePrintf(&m_trace, 3,
                    "DFOE:CTRL -- All FeaturesList of the FeaturesMap were sent out\n");
        Timer::Periodic::Deactivate();
    }
}

void FeaturesControllerMaster::OnTimeout(uint32_t)
{
    SendNextFeaturesList();
}

// --- Received messages ---------------------------------------------------------------------

void FeaturesControllerMaster::Unrecognised()
{
    TracePrintf(&m_trace, 2, "DFOE:CTRL -- Recvd unrecognized message, discard!\n");
}

// Returns true only if the bitmap was applied, and only then does the caller raise kEvFeaturesRsp.
// The caller has checked that the header is complete. Bytes 1 to 4 hold the number of the remote's
// map, bytes 5 to 8 the number of the hub map it answers.
bool FeaturesControllerMaster::ProcessFeaturesRsp(const uint8_t* msg, uint32_t length)
{
    m_stats.Increment(kRxFeaturesRsp);
    const uint32_t answered = LoadBe32(msg + 5);
    // The bits have meaning only for the exact map they answer; applied to a newer one, they would
    // be matched to the wrong features.
    if (answered != GetSN()) {
        TracePrintf(&m_trace, 5, "DFOE:CTRL -- Local map sn=%u, peer sees sn=%u\n", GetSN(),
                    answered);
        TracePrintf(&m_trace, 2, "DFOE:CTRL -- Recvd obsoleted FeatruesMapRsp, discard\n");
        return false;
    }
    const uint32_t peer = LoadBe32(msg + 1);
    if (peer == m_peer_sn) {
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd duplicated FeatruesMapRsp, discard\n");
        return false;
    }
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd FeaturesRsp\n");
    HexDump(10, &m_trace, msg, length);
    TracePrintf(&m_trace, 4, "DFOE:CTRL -- Sync with peer's FeaturesMap\n");
    // The length is at least that of the 9-byte header, so this can't wrap. An 11-byte response
    // has 16 bits; with 10 features sent, the last 6 are never read.
    const uint32_t bits = (length - kDfoeListHeaderSize) * 8;
    uint32_t bit = 0;
    for (Entries::value_type& entry : m_entries) {
        if (GetState(entry.first) == kFeatureDisabled)
            continue;
        if (bit >= bits) {
            PrintLevel(0, "FeaturesControllerMaster::ProcessFeaturesRsp, recvd a incorrect "
                          "format mssg\n");
            return false;
        }
        // Bits run from the highest down. Bit 10 is in the second bitmap byte under mask 0x20. A
        // first byte of 0xA0 enables the first and third features and switches the second off. Off
        // differs from disabled: the feature stays in the next map.
        const bool known = (msg[kDfoeListHeaderSize + bit / 8] & (0x80u >> (bit % 8))) != 0;
        entry.second.m_state = known ? kFeatureEnabled : kFeatureOff;
        ++bit;
    }
    // Stored only after the whole bitmap was applied, so a response that was too short does not
    // make a later one with the same number look like a duplicate.
    m_peer_sn = peer;
    m_stats.Increment(kNumSyncFeaturesMap);
    return true;
}

// Each message is reduced to at most one event. The result says whether the message was handled
// here, so it is true for an unrecognised message too and false only under dfoe_passthru or
// without a buffer.
bool FeaturesControllerMaster::ProcessMessage(MssgBuf* buf)
{
    if (m_params.GetWord(kPassthru) != 0 || !buf)
        return false;
    FeaturesController::ProcessMessage(buf);
    const uint8_t* msg = buf->Data();
    const uint32_t length = buf->m_length;
    int event = -1;
    // An empty buffer is given the value 0xFF so that its first byte isn't read.
    switch (length ? msg[0] : 0xFF) {
    case kDfoeSolicit:
        m_stats.Increment(kRxSolicit);
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE SOLICIT message\n");
        event = kEvSolicit;
        break;
    case kDfoeSolicitAck:
        if (length < kDfoeSolicitSize) {
            Unrecognised();
            break;
        }
        m_stats.Increment(kRxSolicitAck);
        // In this mode the hub takes over both map numbers from the remote, so the two map
        // comparisons below agree and the options number alone decides. The lists carry the map
        // number in their headers, so they are marked for rebuilding.
        if (m_params.GetWord(kOptionsOnly)) {
            m_sn = LoadBe32(msg + 5);
            m_peer_sn = LoadBe32(msg + 1);
            m_local_changed = 1;
        }
        // The order matters: the maps must agree before the options are looked at. With hub map 7,
        // remote map 3 and options 2, an acknowledgement carrying 3, 7, 1 gives kEvOptionsDiffer,
        // while 3, 6, 2 gives kEvRemoteLacksMap although its options number matches.
        if (LoadBe32(msg + 5) != GetSN()) {
            TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE SOLICIT_ACK message, SOLICIT_ACK\n");
            event = kEvRemoteLacksMap;
        } else if (LoadBe32(msg + 1) != m_peer_sn) {
            PrintLevel(0, "DFOE:CTRL -- Recvd DFOE SOLICIT_ACK message, SOLICIT\n");
            event = kEvSolicit;
        } else if (LoadBe32(msg + 9) == m_options_sn) {
            TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE SOLICIT_ACK message, OPT_ACK\n");
            event = kEvAllAgree;
        } else {
            TracePrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE SOLICIT_ACK message, FEATURE_ACK\n");
            event = kEvOptionsDiffer;
        }
        break;
    case kDfoeFeaturesRsp:
        if (length < kDfoeListHeaderSize)
            Unrecognised();
        else if (ProcessFeaturesRsp(msg, length))
            event = kEvFeaturesRsp;
        break;
    default:
        Unrecognised();
        break;
    }
    // Raised only after the switch, so the callbacks it triggers see the numbers and feature
    // states already updated.
    if (event >= 0)
        m_machine.OnEvent(static_cast<unsigned int>(event));
    return true;
}

// --- Dynamic options -----------------------------------------------------------------------

void FeaturesControllerMaster::AppendGroup(string& out, const Group& group, const char* name) const
{
    group.Format(out, nullptr, "\n", name);
    // The test uses the group's own name, not the name it is written under, which may have lost
    // its prefix. The global value is added only if the group has no flush_timeout and the global
    // one is not 0. It must directly follow the group's text to become one of its keys.
    if (StartsWithNoCase(group.GetName(), "RMT_UPSTREAM_VR_") && !group.FindKey("flush_timeout")) {
        ParamSet* global = GetGlobalParams().FindSet("GLOBAL");
        const long flush = global ? global->GetInteger("remote_distributor_flush_timeout") : 0;
        if (flush != 0)
            out.AppendFormat("\tflush_timeout = %d\n", static_cast<int>(flush));
    }
}

// Builds the text the remote receives. OptionsChanged must cover the same groups, or a change to a
// group missing there would never be sent.
string FeaturesControllerMaster::BuildDynamicOptions(const Options& options) const
{
    string text;
    text.Resize(30721);
    text.Truncate(0);
    Dlist<Group*> groups;
    options.FindGroups("RMT", groups, false, false);
    for (Dlist<Group*>::Node* node = groups.First(); node; node = node->Next()) {
        Group* group = node->Value();
        // Skips the four characters of "RMT_", so RMT_UPSTREAM_VR_1 reaches the remote as
        // UPSTREAM_VR_1.
        AppendGroup(text, *group, group->GetName() + 4);
        text.Append("\n");
    }
    if (m_push_eth0) {
        if (Group* eth0 = const_cast<Options&>(options).FindGroup("ETH0", false)) {
            eth0->Format(text, nullptr, "\n");
            text.Append("\n");
        }
    }
    return text;
}

// Compares a SHA-1 digest of the relevant groups with the one from the last call. The text is only
// hashed, so it need not equal the text sent. As AppendGroup is used here too, a new global flush
// timeout also counts as a change.
bool FeaturesControllerMaster::OptionsChanged(const Options& options)
{
    string text;
    Dlist<Group*> groups;
    options.FindGroups("RMT", groups, false, false);
    for (Dlist<Group*>::Node* node = groups.First(); node; node = node->Next())
        AppendGroup(text, *node->Value(), nullptr);
    if (m_push_eth0)
        if (Group* eth0 = const_cast<Options&>(options).FindGroup("ETH0", false))
            eth0->Format(text, nullptr, "\n");
    uint8_t digest[kSha1Length] = {};
    Sha1Context context;
    Sha1Init(&context);
    Sha1Update(&context, text.Text(), static_cast<size_t>(text.Length()));
    Sha1Final(&context, digest);
    if (std::memcmp(digest, m_digest, sizeof digest) == 0)
        return false;
    // The new digest is recorded at once, so a second call with the same options returns false
    // even if they were never sent.
    std::memcpy(m_digest, digest, sizeof digest);
    return true;
}

bool FeaturesControllerMaster::BuildOptionsSegments(const Options& options)
{
    const string text = BuildDynamicOptions(options);
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- New version of dynamic options:\n");
    // The number identifies this version of the options: it goes into every segment, and the
    // remote returns it in SOLICIT_ACK to show which version it holds.
    ++m_options_sn;
    TracePrintf(&m_trace, 5, "DFOE:CTRL -- Dynamic Options before compression is %u bytes\n",
                static_cast<unsigned>(text.Length()));
    TracePrintf(&m_trace, 10, "%s\n", text.Text());

    CompressedOptionsDataMsg message;
    message.SetOptionsText(text);
    // Passed in as the room available and read back as the number of bytes written.
    uint32_t size = static_cast<uint32_t>(m_compression.size());
    if (!message.Encode(m_compression.data(), &size)) {
        PrintLevel(2,
                   "FeaturesControllerMaster::PushDynamicOptions() - failed to compress options\n");
        return false;
    }
    m_compressed_length = size;
    if (!m_assembler.SegmentMsg(m_compression.data(), size, m_options_sn)) {
        PrintLevel(2,
                   "FeaturesControllerMaster::PushDynamicOptions() - failed to segment options\n");
        return false;
    }
    // The previous segments are dropped only after the new text was compressed and segmented.
    m_options_queue.ReleaseAll();
    if (m_assembler.CollectAndEmptyMssgs(&m_options_queue) < 0) {
        PrintLevel(2,
                   "FeaturesControllerMaster::PushDynamicOptions() - failed to collect segments\n");
        m_assembler.Reset();
        return false;
    }
    TracePrintf(&m_trace, 5, "|m_dynamic_options_msg_queue| = %d\n",
                static_cast<int>(m_options_queue.Count()));
    for (MssgBuf* seg = m_options_queue.Oldest(); seg; seg = m_options_queue.Older(seg)) {
        // The 5-byte header is the type and the options number in big-endian order: number 258 is
        // stored as 0, 0, 1, 2.
        uint8_t* header = seg->InsertHeader(kDfoeOptionsHeaderSize);
        if (!header) {
            Print("FeaturesControllerMaster::SetDfoeDynamicOptionsHeader: failed to insert "
                  "DfoeOptionsHdr\n");
            PrintLevel(2, "FeaturesControllerMaster::PushDynamicOptions() - failed to set dfoe "
                          "header\n");
            return false;
        }
        header[0] = kDfoeOptions;
        StoreBe32(header + 1, m_options_sn);
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- set dfoe header sn = %u\n", m_options_sn);
    }
    TracePrintf(&m_trace, 5, "DFOE:CTRL -- Dynamic Options compressed to %u bytes\n",
                m_compressed_length);
    return true;
}

// Sends clones, so the queue stays complete for the repeats made by PushingActivity. The first
// failure ends the pass, and the next pass starts again from the oldest segment.
void FeaturesControllerMaster::PushDynamicOptions()
{
    for (MssgBuf* seg = m_options_queue.Oldest(); seg; seg = m_options_queue.Older(seg)) {
        MssgBuf* clone = seg->Clone("PushDynamicOptions");
        if (!clone)
            break;
        m_stats.Increment(kTxOptionsSegments);
        if (!SendMessage(clone)) {
            MssgBuf::Release(clone, "PushDynamicOptions");
            TracePrintf(&m_trace, 3, "DFOE:CTRL -- Failed to PushDynamicOptions\n");
            break;
        }
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Sending Dynamic option segment\n");
    }
    // Counts passes, including one that was cut short or found the queue empty; kTxOptionsSegments
    // counts the single segments tried.
    m_stats.Increment(kTxOptions);
}

// --- Reload, link events, console ----------------------------------------------------------

bool FeaturesControllerMaster::Reload(Options* options)
{
    if (m_compression.empty()) {
        PrintLevel(0, "FeaturesControllerMaster::Reload() -- XDR BUF is null!\n");
        return false;
    }
    if (!FeaturesController::Reload(options))
        return false;
    // Back to the defaults first, so that a key removed from the DFOE group does not keep its
    // value from an earlier reload.
    m_params.Reset();
    if (Group* group = options->GetGroup("DFOE"))
        m_params.Load(group);
    DFOE::State* soliciting = m_machine.GetState(kSoliciting);
    DFOE::State* exchanging = m_machine.GetState(kExchanging);
    DFOE::State* pushing = m_machine.GetState(kPushing);
    if (!soliciting || !exchanging || !pushing)
        return false;
    soliciting->SetActivityPeriod(static_cast<int32_t>(m_params.GetWord(kSolicitInterval)));
    exchanging->SetActivityPeriod(static_cast<int32_t>(m_params.GetWord(kFeaturesMapInterval)));
    pushing->SetActivityPeriod(static_cast<int32_t>(m_params.GetWord(kOptionsInterval)));

    // Called after the early returns above because it records the digest: a return between this
    // call and the sending would make the next reload treat the options as already known.
    const bool changed = OptionsChanged(*options);
    if (!changed)
        TracePrintf(&m_trace, 3, "DFOE:CTRL -- Dynamic options did not changed\n");
    else if (!BuildOptionsSegments(*options)) {
        // Not sent: the next reload must try these options again, not take them as known.
        std::memset(m_digest, 0, sizeof m_digest);
        return false;
    }

    // Without an exchange there will be no acked state to open the data path, so it is opened
    // here. ProcessMessage ignores messages in this mode.
    if (m_params.GetWord(kPassthru) != 0) {
        m_machine.Pause();
        if (m_layer)
            m_layer->SetDataTransfer(true);
    } else if (m_machine.IsRunning()) {
        // A running machine is paused and started again without an event; only changed options
        // give it one, so a reload that alters nothing relevant starts no new push.
        m_machine.Pause();
        m_machine.Start(DFOE::kNoEvent);
        if (changed)
            m_machine.OnEvent(kEvNewOptions);
    } else {
        m_machine.Start(DFOE::kNoEvent);
        // The remote may have been acquired before this reload started the machine; the bounce
        // then takes the place of the acquired event.
        if (m_acquired)
            BounceAll();
    }
    return true;
}

void FeaturesControllerMaster::Touch()
{
    BaseTouch();
    // Before the maps are agreed, a restart loses nothing, so it happens at once. In any other
    // state the change is only traced, and the running link is left alone until someone bounces
    // it.
    if (IsExchanging()) {
        TracePrintf(&m_trace, 3,
                    "DFOE:CTRL -- FeaturesMap changed during exchaning, Bounce automaticaly\n");
        RestartExchange();
    } else {
        TracePrintf(&m_trace, 2, "DFOE:CTRL -- FeaturesMap changed, need to bounce!\n");
    }
}

void FeaturesControllerMaster::RestartExchange()
{
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Restart features exchange\n");
    m_machine.OnEvent(kEvRestart);
}

void FeaturesControllerMaster::OnRemoteAcquired()
{
    // OnRemoteOutOfNetwork stops the machine, so a remote that comes back needs it started before
    // the event can be raised.
    if (!m_machine.IsRunning())
        m_machine.Start(DFOE::kNoEvent);
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Remote Acquired!\n");
    m_acquired = 1;
    m_machine.OnEvent(kEvAcquired);
}

void FeaturesControllerMaster::OnRemoteOutOfNetwork()
{
    // A repeated loss, or one without an earlier acquisition, changes nothing.
    if (!m_acquired || !m_machine.IsRunning())
        return;
    TracePrintf(&m_trace, 3, "DFOE:CTRL -- Remote out of network!\n");
    m_acquired = 0;
    // The path is closed here whatever the current state, without relying on AckedExit being run.
    if (m_layer)
        m_layer->SetDataTransfer(false);
    m_machine.Stop();
}

bool FeaturesControllerMaster::IsAlwaysDataTransfer()
{
    return m_params.GetWord(kAlwaysDataTransfer) != 0;
}

// The tables are tried first, then the base class, which is asked only if there is an argument. If
// neither accepts the command, the usage is printed and false returned; out may be null in that
// case.
bool FeaturesControllerMaster::Command(Writable* out, int argc, char** argv)
{
    if (TablesCommand(out, argc, argv, m_stats, m_params))
        return true;
    if (argc >= 1 && FeaturesController::Command(out, argc, argv))
        return true;
    if (out)
        out->Printf("%s", kUsage);
    return false;
}

}  // namespace Corvane
