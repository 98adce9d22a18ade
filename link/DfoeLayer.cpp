// The layer of the features and options exchange and its "dfoe" console command.
#include "link/DfoeLayer.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "console/Command.h"
#include "console/Session.h"
#include "link/FeaturesControllerClient.h"
#include "link/FeaturesControllerMaster.h"
#include "link/FeaturesControllerRxOnly.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const char kOwner[] = "DfoeLayer";
const char kSendOwner[] = "DfoeLayer::SendDfoeMssg\n";
const char kMulticastOwner[] = "DfoeLayer::SendDfoeMssgMulticast\n";

const ParamDefinition kStats[DfoeLayer::kStatCount] = {
    {"push_up", ParamValue::Integer(0)},          {"push_down", ParamValue::Integer(0)},
    {"pull_up", ParamValue::Integer(0)},          {"pull_down", ParamValue::Integer(0)},
    {"push_up_rejected", ParamValue::Integer(0)}, {"push_down_rejected", ParamValue::Integer(0)},
    {"pull_up_rejected", ParamValue::Integer(0)}, {"pull_down_rejected", ParamValue::Integer(0)},
    {"push_down_forced", ParamValue::Integer(0)}, {"pull_down_forced", ParamValue::Integer(0)},
    {"push_up_rx_only", ParamValue::Integer(0)},  {"pull_up_rx_only", ParamValue::Integer(0)},
};

bool IsDfoeFrame(const MssgBuf* buf)
{
    return buf->m_length > DfoeLayer::kHeaderSize &&
           LoadBe32(buf->Data() + 2) == DfoeLayer::kControlWord;
}

}  // namespace

DfoeLayer::DfoeLayer(bool master, uint32_t rx_only_did)
    : Protocol(string("DFOE layer")), m_stats(kStatCount, m_stat_values, kStats), m_master(master)
{
    m_stats.Reset();
    if (master) {
        m_controller = new FeaturesControllerMaster(string("DFOE master controller"), this,
                                                    GetDfoeSlaveController());
        m_rx_only = new FeaturesControllerRxOnly(string("DFOE Rx-Only"), this, rx_only_did);
    } else {
        m_controller = GetDfoeSlaveController();
        m_controller->SetLayer(this);
    }
}

DfoeLayer::~DfoeLayer()
{
    delete m_rx_only;
    if (m_master) {
        delete m_controller;
    } else if (m_controller->GetLayer() == this) {
        // The slave controller outlives the layer: it must keep neither the layer nor the
        // layer's timers.
        m_controller->SetLayer(nullptr);
        if (m_timer_group)
            m_controller->SetTimerGroup(nullptr);
    }
}

bool DfoeLayer::Reload(Options* options)
{
    if (!options)
        return false;
    bool ok = m_controller->Reload(options);
    if (m_rx_only)
        ok = m_rx_only->Reload(options) && ok;
    return ok;
}

void DfoeLayer::SetTimerGroup(Timer::Manager* timers)
{
    m_timer_group = timers;
    m_controller->SetTimerGroup(timers);
    if (m_rx_only)
        m_rx_only->SetTimerGroup(timers);
}

void DfoeLayer::SetHDLCAddress(uint16_t address)
{
    TracePrintf(&m_trace, 3, "DFOE: -- SetHDLCAddress(), from 0x%X, to 0x%X\n", m_hdlc_address,
                address);
    m_hdlc_address = address;
}

void DfoeLayer::SetDataTransfer(bool on)
{
    m_data_transfer = on ? 1 : 0;
    TracePrintf(&m_trace, 3,
                on ? "DFOE: -- Get into data transfer\n" : "DFOE: -- Get out of data transfer\n");
}

void DfoeLayer::EnableRx()
{
    m_rx_enabled = 1;
    TracePrintf(&m_trace, 3, "DFOE: -- rx enabled\n");
}

void DfoeLayer::DisableRx()
{
    m_rx_enabled = 0;
    TracePrintf(&m_trace, 3, "DFOE: -- rx disabled\n");
}

bool DfoeLayer::PushUp(MssgBuf* buf)
{
    if (!buf)
        return false;
    if (IsDfoeFrame(buf)) {
        buf->RemoveHeader(kHeaderSize);
        m_controller->ProcessMessage(buf);
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    if (m_data_transfer) {
        m_stats.Increment(kPushUp);
        return m_upper ? m_upper->PushUp(buf) : false;
    }
    if (!m_rx_enabled) {
        m_stats.Increment(kPushUpRejected);
        return false;
    }
    m_stats.Increment(kPushUpRxOnly);
    return m_upper ? m_upper->PushUp(buf) : false;
}

bool DfoeLayer::GateDown(Stat pass, Stat forced, Stat rejected)
{
    if (m_data_transfer) {
        m_stats.Increment(pass);
        return true;
    }
    if (m_controller->IsAlwaysDataTransfer()) {
        m_stats.Increment(forced);
        return true;
    }
    m_stats.Increment(rejected);
    return false;
}

bool DfoeLayer::PushDown(MssgBuf* buf)
{
    if (!GateDown(kPushDown, kPushDownForced, kPushDownRejected))
        return false;
    return Protocol::PushDown(buf);
}

MssgBuf* DfoeLayer::PullDown(PullRequest* request)
{
    if (!GateDown(kPullDown, kPullDownForced, kPullDownRejected))
        return nullptr;
    return Protocol::PullDown(request);
}

MssgBuf* DfoeLayer::PullUp(void* argument)
{
    if (m_data_transfer) {
        m_stats.Increment(kPullUp);
    } else if (m_rx_enabled) {
        m_stats.Increment(kPullUpRxOnly);
    } else {
        m_stats.Increment(kPullUpRejected);
        return nullptr;
    }
    return Protocol::PullUp(argument);
}

bool DfoeLayer::Send(MssgBuf* msg, uint8_t byte0, uint8_t byte1, bool own, const char* owner)
{
    uint8_t* header = msg->InsertHeader(kHeaderSize);
    if (!header) {
        PrintLevel(own ? 0 : 1, "DfoeLayer::SendDfoeMssg() -- Failed to InsertHeader\n");
        MssgBuf::Release(msg, own ? kOwner : owner);
        return false;
    }
    header[0] = byte0;
    header[1] = byte1;
    StoreBe32(header + 2, kControlWord);
    if (own)
        msg->m_flags |= MssgBuf::kFlagForceToGo;
    if (!m_lower || !m_lower->PushDown(msg)) {
        TracePrintf(&m_trace, 2, "DFOE: -- SendDown DFOE message failed!!!\n");
        MssgBuf::Release(msg, owner);
        return false;
    }
    return true;
}

bool DfoeLayer::SendDfoeMssg(MssgBuf* msg)
{
    if (!msg)
        return false;
    Send(msg, static_cast<uint8_t>((m_hdlc_address >> 8) | 0x80),
         static_cast<uint8_t>(m_hdlc_address & 0xFF), true, kSendOwner);
    return true;
}

bool DfoeLayer::SendDfoeMssgMulticast(MssgBuf* msg)
{
    if (!msg)
        return false;
    return Send(msg, 0xFF, 0xFD, false, kMulticastOwner);
}

bool DfoeLayer::AddOptionsRequester(OptionsRequester* requester)
{
    if (m_master)
        return true;
    FeaturesControllerClient* client = static_cast<FeaturesControllerClient*>(m_controller);
    return client ? client->AddOptionsRequester(requester) : false;
}

bool DfoeLayer::AddFeaturesRequester(FeaturesRequester* requester)
{
    return m_controller ? m_controller->AddFeaturesRequester(requester) : false;
}

void DfoeLayer::OnRemoteAcquired()
{
    if (m_rx_only)
        m_rx_only->OnRemoteAcquired();
    m_controller->OnRemoteAcquired();
}

void DfoeLayer::OnRemoteOutOfNetwork()
{
    m_controller->OnRemoteOutOfNetwork();
    if (m_rx_only)
        m_rx_only->OnRemoteOutOfNetwork();
}

void DfoeLayer::SetPushEth0Group(bool on)
{
    m_controller->SetPushEth0Group(on);
}

void DfoeLayer::Command(Console::Session* session, int argc, char** argv)
{
    if (!session || !session->RequireCSP())
        return;
    const char* word = argc >= 1 ? argv[0] : "";
    if (std::strcmp(word, "stats") == 0) {
        m_stats.Command(session, argc - 1, argv + 1);
    } else if (std::strcmp(word, "status") == 0) {
        session->Printf("data_transfer = %u\n", m_data_transfer ? 1u : 0u);
        session->Printf("rx_enabled = %u\n", m_rx_enabled ? 1u : 0u);
        session->Printf("hdlc = 0x%x\n", m_hdlc_address);
    } else if (std::strcmp(word, "debug") == 0 && argc == 2) {
        if (strcasecmp(argv[1], "off") == 0)
            m_trace.RemoveMember(session);
        else if (strcasecmp(argv[1], "on") == 0)
            m_trace.AddMember(3, session);
        else
            m_trace.AddMember(static_cast<int>(std::strtol(argv[1], nullptr, 10)), session);
    }
    m_controller->Command(session, argc, argv);
}

int DfoeConsoleCommand(void* context, Console::Session* session, int argc, char** argv)
{
    DfoeLayer* layer = static_cast<DfoeLayer*>(context);
    if (layer && argc >= 1)
        layer->Command(session, argc - 1, argv + 1);
    return 0;
}

Console::Command* RegisterDfoeConsole(DfoeLayer* layer)
{
    return Console::AddCommand(Console::kMaskAdmin, DfoeConsoleCommand, layer, "dfoe",
                        "Dynamic Features and Options exchange", false);
}

}  // namespace Corvane
