#include "control/ControlServices.h"

#include <sys/stat.h>

#include "config/GlobalParams.h"
#include "config/Options.h"
#include "console/BuildInfo.h"
#include "console/Session.h"
#include "crypto/FipsMode.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

ControlServices* s_installed = nullptr;

}  // namespace

ControlServices::~ControlServices() = default;

bool ControlServices::EnterFipsRngMode(string&)
{
    return true;
}

void ControlServices::SetRngFailureCallback(void (*callback)())
{
    m_rng_failure_callback = callback;
}

bool ControlServices::RunFipsSelfTests(Writable*)
{
    return true;
}

void ControlServices::LoadFipsModeOption(Options* options)
{
    int on = 0;
    bool present = GetOptionInt(options ? options->GetGroup("FIPS") : nullptr, "on", &on, 0);
    SetFipsMode(present && on == 1);
}

void ControlServices::EnterFipsErrorState(const char* reason)
{
    SetFipsErrorState(true);
    if (reason)
        m_fips_error_text.Append(reason);
}

string ControlServices::GetFipsErrorText()
{
    return m_fips_error_text;
}

bool ControlServices::KeyrollCheckpointExists(const char* path)
{
    struct stat info;
    return stat(SystemPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size > 0;
}

bool ControlServices::RunStartupVerifier(bool, string&)
{
    return true;
}

void ControlServices::CreateLedObject()
{
}

void ControlServices::LedSetState(int, int)
{
}

MdmCtrl* ControlServices::CreateModemControl(ModemFamily, Options*)
{
    return nullptr;
}

bool ControlServices::InitModemControl(MdmCtrl*)
{
    return true;
}

int ControlServices::ReloadModemControl(MdmCtrl*, Options*)
{
    return 1;
}

void ControlServices::SetModemManager(MdmCtrl*, SorvikStackMgr*)
{
}

void ControlServices::SetModemStackMgr(MdmCtrl*, SorvikStackMgr*)
{
}

void ControlServices::ModemRxOn(MdmCtrl*)
{
}

void ControlServices::ModemTxOn(MdmCtrl*)
{
}

void ControlServices::ModemTxOff(MdmCtrl*)
{
}

void ControlServices::ReleaseModemControl(MdmCtrl*)
{
}

SorvikStackMgr* ControlServices::CreateRemoteStackMgr(RemoteStackKind)
{
    return nullptr;
}

RmtMeshArp* ControlServices::CreateMeshArp(SorvikStackMgr*)
{
    return nullptr;
}

void ControlServices::DeleteMeshArp(RmtMeshArp*)
{
}

bool ControlServices::CreateTransecCtrl(TransecChannel, MdmCtrl*, TransecCtrl** out)
{
    *out = nullptr;
    return true;
}

bool ControlServices::InitTransecCtrl(TransecCtrl*)
{
    return true;
}

bool ControlServices::RunFirmwareKat(TransecCtrl*, string&)
{
    return true;
}

void ControlServices::DeleteTransecCtrl(TransecCtrl*)
{
}

bool ControlServices::InitNrdReport(const char*, int)
{
    return true;
}

void ControlServices::HookEventPrint()
{
}

void ControlServices::CloseReportSockets()
{
}

bool ControlServices::CreateTlsMncServer(int, SorvikStackMgr*, SorvikNmsTlsStreamServer** out)
{
    *out = nullptr;
    return true;
}

bool ControlServices::ReloadTlsMncServer(SorvikNmsTlsStreamServer*, Options*)
{
    return true;
}

bool ControlServices::RegisterMncCallbacks(SorvikNmsTlsStreamServer*, SorvikStackMgr*)
{
    return true;
}

void ControlServices::AttachTlsMncServer(SorvikNmsTlsStreamServer*, SorvikStackMgr*)
{
}

void ControlServices::DeleteTlsMncServer(SorvikNmsTlsStreamServer*)
{
}

void ControlServices::SetCaHandlerServer(SorvikNmsTlsStreamServer*)
{
}

bool ControlServices::InitStackCredentials(SorvikStackMgr*)
{
    Print("Failed to init CA handler\n");
    return false;
}

int ControlServices::ShowFipsStatus(void*, Console::Session* session, int, char**)
{
    session->Printf("%s %s\n", GetProgramName(), GetSoftwareVersion().Text());
    session->Printf(IsFipsMode() ? "FIPS mode on\n" : "Not in FIPS mode\n");
    if (IsFipsErrorState())
        session->Printf("Error Status mode: %s", Services().GetFipsErrorText().Text());
    return 0;
}

ControlServices& Services()
{
    static ControlServices base;
    return s_installed ? *s_installed : base;
}

ControlServices* SetServices(ControlServices* services)
{
    ControlServices* old = s_installed;
    s_installed = services;
    return old;
}

}  // namespace Corvane
