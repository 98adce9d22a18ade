// The hub side's receive-only announcement.
#include "link/FeaturesControllerRxOnly.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "link/DfoeLayer.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kOwner[] = "FeaturesControllerRxOnly";
const char kUsage[] =
    "Usage: params [rxonly|fastpath] | stats | debug [on|off|level] | enable | disable | "
    "timeout <value> | bounce\n";

const ParamDefinition kStats[FeaturesControllerRxOnly::kStatCount] = {
    {"packets_sent", ParamValue::Integer(0)},
    {"packets_errors", ParamValue::Integer(0)},
};
const ParamDefinition kRxOnly[FeaturesControllerRxOnly::kRxOnlyParamCount] = {
    {"dfoe_rxonly_multicast", ParamValue::Unsigned(0)},
    {"dfoe_multicast_timeout_sec", ParamValue::Unsigned(60)},
};
const ParamDefinition kFastPath[FeaturesControllerRxOnly::kFastPathParamCount] = {
    {"base", ParamValue::Unsigned(0)},
    {"bitmap", ParamValue::Unsigned(0)},
};

}  // namespace

FeaturesControllerRxOnly::FeaturesControllerRxOnly(const string& name, DfoeLayer* layer,
                                                   uint32_t did)
    : m_stats(kStatCount, m_stat_values, kStats), m_name(name), m_layer(layer), m_did(did),
      m_timer(name.Text()), m_rxonly(kRxOnlyParamCount, m_rxonly_values, kRxOnly),
      m_fastpath(kFastPathParamCount, m_fastpath_values, kFastPath)
{
    m_stats.Reset();
    m_rxonly.Reset();
    m_fastpath.Reset();
    m_timer.m_callback = CallbackRef<Timer::TimerCallback>::Adopt(
        new MemberCallback2<FeaturesControllerRxOnly, unsigned int, void*>(
            this, &FeaturesControllerRxOnly::OnTimer));
    if (layer)
        m_timer.SetManager(layer->GetTimerGroup());
}

FeaturesControllerRxOnly::~FeaturesControllerRxOnly()
{
    m_timer.Deactivate();
}

void FeaturesControllerRxOnly::SetTimerGroup(Timer::Manager* timers)
{
    m_timer.SetManager(timers);
}

void FeaturesControllerRxOnly::StopAnnouncing()
{
    if (!m_timer.IsActive())
        return;
    TracePrintf(&m_trace, 3, "DFOE RX-ONLY -- OFF\n");
    m_timer.Deactivate();
}

void FeaturesControllerRxOnly::StartAnnouncing()
{
    m_timer.Start(TimeoutSec() * 1000u);
    TracePrintf(&m_trace, 3, "DFOE RX-ONLY -- ON\n");
}

void FeaturesControllerRxOnly::Restart()
{
    StopAnnouncing();
    if (!m_in_network && IsEnabled())
        StartAnnouncing();
}

bool FeaturesControllerRxOnly::Reload(Options* options)
{
    m_rxonly.Reset();
    m_fastpath.Reset();
    if (options) {
        m_rxonly.Load(options->GetGroup("DFOE"));
        m_fastpath.Load(options->GetGroup("RMT_FASTPATH"));
    }
    if (TimeoutSec() < kMinTimeoutSec) {
        PrintLevel(1, "DFOE RX-ONLY -- timeout is less then %d seconds, changed to %d seconds\n",
                   kMinTimeoutSec, kMinTimeoutSec);
        m_rxonly_values[kMulticastTimeoutSec] = ParamValue::Unsigned(kMinTimeoutSec);
    }
    Restart();
    TracePrintf(&m_trace, 3,
                "DFOE RX-ONLY -- Reload: RxOnly=%s,  Timeout=%ds, Base=0x%04x, Bitmap=0x%04x\n",
                IsEnabled() ? "enabled" : "disabled", TimeoutSec(),
                static_cast<unsigned>(m_fastpath.GetWord(kBase) & 0xFFFF),
                static_cast<unsigned>(m_fastpath.GetWord(kBitmap) & 0xFFFF));
    return true;
}

void FeaturesControllerRxOnly::OnRemoteAcquired()
{
    m_in_network = 1;
    StopAnnouncing();
}

void FeaturesControllerRxOnly::OnRemoteOutOfNetwork()
{
    m_in_network = 0;
    StopAnnouncing();
    if (IsEnabled())
        StartAnnouncing();
}

void FeaturesControllerRxOnly::OnTimer(unsigned int, void*)
{
    SendRxOnlyDFOEMessage();
}

void FeaturesControllerRxOnly::SendRxOnlyDFOEMessage()
{
    if (m_did == 0) {
        PrintLevel(1, "FeaturesControllerRxOnly::SendRxOnlyDFOEMessage() -- tried to send message "
                      "with null DID\n");
        m_stats.Increment(kPacketsErrors);
        return;
    }
    MssgBuf* buf = MssgBuf::Allocate(kOwner, MssgBuf::kDefaultHeadroom);
    if (!buf) {
        PrintLevel(1, "FeaturesControllerRxOnly::SendRxOnlyDFOEMessage() -- failed to allocate "
                      "MssgBuf\n");
        m_stats.Increment(kPacketsErrors);
        return;
    }
    uint8_t* p = buf->AddTrailer(5);
    p[0] = kDfoeRxOnly;
    StoreBe32(p + 1, m_did);
    const uint16_t base = static_cast<uint16_t>(m_fastpath.GetWord(kBase));
    const uint16_t bitmap = static_cast<uint16_t>(m_fastpath.GetWord(kBitmap));
    p = buf->AddTrailer(5);
    p[0] = 0;
    StoreBe16(p + 1, base);
    StoreBe16(p + 3, bitmap);
    if (!m_layer || !m_layer->SendDfoeMssgMulticast(buf)) {
        if (!m_layer)
            MssgBuf::Release(buf, kOwner);
        m_stats.Increment(kPacketsErrors);
    }
    TracePrintf(&m_trace, 7,
                "DFOE RX-ONLY -- Send: Timeout=%ds, DID=%d, Base=0x%04x, Bitmap=0x%04x\n",
                TimeoutSec(), static_cast<int>(m_did), base, bitmap);
    m_stats.Increment(kPacketsSent);
}

void FeaturesControllerRxOnly::Command(Writable* out, int argc, char** argv)
{
    if (!out)
        return;
    const char* word = argc >= 1 ? argv[0] : "";
    if (argc == 0) {
        if (m_timer.IsActive())
            out->Printf("%s is: Active\n", m_name.Text());
        else if (IsEnabled())
            out->Printf("%s is: Inactive\n", m_name.Text());
        else
            out->Printf("%s is: Disabled\n", m_name.Text());
        out->Printf("%s", kUsage);
    } else if (std::strcmp(word, "bounce") == 0) {
        Restart();
    } else if (std::strcmp(word, "enable") == 0) {
        if (IsEnabled())
            return;
        m_rxonly_values[kRxOnlyMulticast] = ParamValue::Unsigned(1);
        StopAnnouncing();
        if (!m_in_network)
            StartAnnouncing();
    } else if (std::strcmp(word, "disable") == 0) {
        if (!IsEnabled())
            return;
        m_rxonly_values[kRxOnlyMulticast] = ParamValue::Unsigned(0);
        StopAnnouncing();
    } else if (std::strcmp(word, "timeout") == 0) {
        if (argc < 2) {
            out->Printf("dfoerxonly timeout <value>\n");
            return;
        }
        const unsigned long value = std::strtoul(argv[1], nullptr, 10);
        if (value < kMinTimeoutSec) {
            out->Printf("Timeout unchanged. Timeout should be >= 10 seconds\n");
            return;
        }
        m_rxonly_values[kMulticastTimeoutSec] = ParamValue::Unsigned(value);
        Restart();
    } else if (std::strcmp(word, "params") == 0) {
        if (argc >= 2 && std::strcmp(argv[1], "rxonly") == 0)
            m_rxonly.Command(out, argc - 2, argv + 2);
        else if (argc >= 2 && std::strcmp(argv[1], "fastpath") == 0)
            m_fastpath.Command(out, argc - 2, argv + 2);
        else
            out->Printf("params rxonly|fastpath");
    } else if (std::strcmp(word, "stats") == 0) {
        m_stats.Command(out, argc - 1, argv + 1);
    } else if (std::strcmp(word, "debug") == 0) {
        if (argc != 2) {
            out->Printf("Usage: stats|debug [on|off|level]\n");
            return;
        }
        if (std::strcmp(argv[1], "off") == 0) {
            out->Printf("Quenching %s Debug output\n", m_name.Text());
            m_trace.RemoveMember(out);
            return;
        }
        const int level = std::strcmp(argv[1], "on") == 0
                              ? 3
                              : static_cast<int>(std::strtol(argv[1], nullptr, 10));
        out->Printf("Enabling %s Debug output (DebugLevel:%d)\n", m_name.Text(), level);
        m_trace.AddMember(level, out);
    } else {
        out->Printf("%s", kUsage);
    }
}

int DfoeRxOnlyControllerConsoleCommand(void* context, Console::Session* session, int argc,
                                       char** argv)
{
    FeaturesControllerRxOnly* controller = static_cast<FeaturesControllerRxOnly*>(context);
    if (controller && session && argc >= 1 && session->RequireCSP())
        controller->Command(session, argc - 1, argv + 1);
    return 0;
}

Console::Command* RegisterDfoeRxOnlyControllerConsole(FeaturesControllerRxOnly* controller)
{
    return Console::AddCommand(Console::kMaskAdmin, DfoeRxOnlyControllerConsoleCommand, controller,
                               "dfoerxonly", "Rx-Only Dynamic Features and Options exchange",
                               false);
}

}  // namespace Corvane
