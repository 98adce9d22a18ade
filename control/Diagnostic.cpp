#include "control/Diagnostic.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "config/PVDID.h"
#include "console/Command.h"
#include "console/Session.h"
#include "control/SorvikStackMgr.h"
#include "messages/DiagnosticMsg.h"
#include "messages/RoleChangeReqMsg.h"
#include "mgmt/report/NmsReport.h"
#include "net/core/RIPLayer.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"

namespace Corvane {
namespace Diagnostic {

namespace {

const char kTraceWriteFailed[] = "void Corvane::Diagnostic::Center::SetStandbyKey(bool)";
const int kTraceLevel = 7;

}  // namespace

void RipControl::Perform(bool on, bool)
{
    if (m_rip)
        m_rip->SetStandby(!on);
}

Center::Center(SorvikStackMgr* manager) : Timer::Periodic("diag-control"), m_manager(manager)
{
    SetManager(manager);
}

Center::~Center()
{
    Deactivate();
    for (Control* control : m_controls)
        delete control;
    for (WatchDog* watchdog : m_watchdogs)
        delete watchdog;
}

bool Center::Reload(Options* options)
{
    if (!options)
        return true;
    const char* type = options->GetValue("OPTIONS_FILE", "modem_type");
    m_type_text = string(type ? type : "");
    Deactivate();
    int seconds = 1;
    Group* nms = options->GetGroup("NMS");
    if (nms) {
        GetOptionInt(nms, "diagnostic_sec", &seconds, 1);
        int threshold = kDefaultThresholdMs;
        GetOptionInt(nms, "diagnostic_report_threshold", &threshold, kDefaultThresholdMs);
        m_threshold = threshold;
    }
    Start(uint32_t(seconds) * 1000u);
    return true;
}

void Center::AddControl(Control* control)
{
    if (control && std::find(m_controls.begin(), m_controls.end(), control) == m_controls.end())
        m_controls.push_back(control);
}

void Center::AddWatchDog(WatchDog* watchdog)
{
    if (watchdog &&
        std::find(m_watchdogs.begin(), m_watchdogs.end(), watchdog) == m_watchdogs.end())
        m_watchdogs.push_back(watchdog);
}

bool Center::IsStandby() const
{
    Options* options = SorvikStackMgr::GetOptions(m_manager, false);
    if (!options)
        return false;
    int value = 0;
    GetOptionInt(options->GetGroup("OPTIONS_FILE"), "is_standby", &value, 0);
    return value != 0;
}

void Center::Walk(const char* what, bool on, bool flag)
{
    for (Control* control : m_controls) {
        const char* name = control->GetName();
        TracePrintf(&m_trace, kTraceLevel, "%s perform %s ...\r\n", name ? name : "NULL", what);
        control->Perform(on, flag);
    }
}

void Center::Wakeup()
{
    Walk("wakeup", true, false);
    SetStandbyKey(false);
}

void Center::Standby()
{
    Walk("standby", false, false);
    SetStandbyKey(true);
}

void Center::PerformOn()
{
    Walk("On", true, true);
}

void Center::PerformOff()
{
    Walk("Off", false, true);
}

void Center::SetStandbyKey(bool standby)
{
    Options* running = SorvikStackMgr::GetOptions(m_manager, false);
    if (!running)
        return;
    const char* value = standby ? "1" : "0";
    running->SetValue("OPTIONS_FILE", "is_standby", value);
    Options* file = SorvikStackMgr::GetOptions(m_manager, true);
    if (file)
        file->SetValue("OPTIONS_FILE", "is_standby", value);
    Options copy(*running);
    bool written = false;
    m_manager->OnRxOptionsPackage(&copy, &written);
    if (!written)
        TracePrintf(&m_trace, kTraceLevel, "%s Write failed\r\n", kTraceWriteFailed);
}

void Center::OnRoleChange(const RoleChangeReqMsg* request, RoleChangeRspMsg** response)
{
    RoleChangeRspMsg* answer = new RoleChangeRspMsg(request->GetLineCard(), false);
    *response = answer;
    const int32_t mine = int32_t(GetDeviceDIDNumber());
    const bool standby = IsStandby();
    if (standby && mine == request->GetStandbyDid()) {
        answer->SetSuccess(true);
        Wakeup();
        Print("Linecard wakeup by NMS\r\n");
    } else if (!standby && mine == request->GetFailedDid()) {
        answer->SetSuccess(true);
        Standby();
        Print("Linecard standby by NMS\r\n");
    } else {
        Print("OnRoleChange failed, (myDID = %d, Standby_DID = %d, Failed_DID = %d\r\n", mine,
              request->GetStandbyDid(), request->GetFailedDid());
    }
}

void Center::Send(::CEncodableItem* message)
{
    GetNmsReport().SendData(message);
}

void Center::OnTimeout(uint32_t now)
{
    if (!m_manager)
        return;
    if (m_last_send != 0 && int64_t(now - m_last_send) > int64_t(m_threshold)) {
        unsigned gap = now - m_last_send;
        ReportEvent(4, 11, "Detect %u msec diff sending diag msg\n", gap);
        Print("Detect %u msec diff sending diag msg\n", gap);
    }
    m_last_send = now;

    DiagnosticMsg message;
    message.SetDevice(GetDeviceDID());
    message.SetTypeText(m_type_text);
    const bool standby = IsStandby();
    TracePrintf(&m_trace, kTraceLevel,
                "Diagnostic::OnTimeout - Check status, DID = %d, Type = %s (%s)\r\n",
                int(GetDeviceDIDNumber()), m_type_text.Text(), standby ? "Standby" : "Premier");
    bool overall = true;
    if (!standby) {
        for (WatchDog* watchdog : m_watchdogs) {
            overall = watchdog->Check(&message) && overall;
            TracePrintf(&m_trace, kTraceLevel,
                        "%s performs status check, overall status becomes %s\r\n",
                        watchdog->GetName(), overall ? "OK" : "FAIL");
        }
    }
    message.AddResult(DiagnosticMsg::kOverallHealth, overall);
    message.AddResult(DiagnosticMsg::kCheck4, true);
    message.AddResult(DiagnosticMsg::kCheck5, true);
    Send(&message);
}

void Center::SendResetMessage()
{
    if (!m_manager)
        return;
    Print("\r\nSending diagnostic reset message ...\r\n");
    DiagnosticMsg message;
    message.SetDevice(GetDeviceDID());
    message.SetTypeText(m_type_text);
    message.AddResult(DiagnosticMsg::kRebooting, true);
    for (int i = 0; i < kResetRepeats; ++i)
        Send(&message);
    Deactivate();
}

int Center::StandbyCommand(void* context, Console::Session* session, int argc, char** argv)
{
    Center* center = static_cast<Center*>(context);
    if (argc != 2) {
        session->Printf("Usage: standby on|off\r\n");
        return 0;
    }
    if (strcmp(argv[1], "on") == 0) {
        if (!center->IsStandby()) {
            center->Standby();
            session->Printf("Linecard standby by console command\r\n");
        }
    } else if (strcmp(argv[1], "off") == 0) {
        if (center->IsStandby()) {
            center->Wakeup();
            session->Printf("Linecard wakeup by console command\r\n");
        }
    } else {
        session->Printf("Usage: standby on|off\r\n");
    }
    return 0;
}

int Center::DiagnosticCommand(void* context, Console::Session* session, int argc, char** argv)
{
    Center* center = static_cast<Center*>(context);
    if (argc != 2) {
        session->Printf("Usage: diagnostic level|fail\r\n");
        return 0;
    }
    if (strcmp(argv[1], "fail") == 0) {
        DiagnosticMsg message;
        message.SetDevice(GetDeviceDID());
        message.SetTypeText(center->m_type_text);
        message.AddResult(DiagnosticMsg::kOverallHealth, false);
        center->Send(&message);
        session->Printf("Force to send diagnostic fail message to NMS (DID =%d, Type = %s)\r\n",
                        int(GetDeviceDIDNumber()), center->m_type_text.Text());
    } else if (isdigit(static_cast<unsigned char>(argv[1][0]))) {
        center->m_trace.AddMember(atoi(argv[1]), session);
    }
    return 0;
}

void Center::RegisterCommands()
{
    // Both change the card's role or what it reports: admin only.
    m_commands.WithdrawAll();
    m_commands.Add(Console::kMaskAdmin, StandbyCommand, this, "standby", "Linecard standby control",
                   false);
    m_commands.Add(Console::kMaskAdmin, DiagnosticCommand, this, "diagnostic",
                   "Linecard diagnostic control", false);
}

}  // namespace Diagnostic
}  // namespace Corvane
