/*
 * Supplies the answers given while no access object is installed, and the process-wide pointer
 * that selects between an installed object and that base. An installed object overrides only what
 * it offers; the rest falls back to the refusals here.
 */
#include "mgmt/MncStackAccess.h"

namespace Corvane {

namespace {

MncStackAccess* s_installed = nullptr;

}  // namespace

MncStackAccess::~MncStackAccess() = default;

Options* MncStackAccess::GetOptions(SorvikStackMgr*, bool)
{
    return nullptr;
}

void MncStackAccess::OnRxOptionsPackage(SorvikStackMgr*, Options*, bool* written)
{
    if (written)
        *written = false;
}

void MncStackAccess::OSLevelReset(SorvikStackMgr*) {}

void MncStackAccess::ServiceLevelReset(SorvikStackMgr*) {}

void MncStackAccess::RestartWithBeam(SorvikStackMgr*) {}

bool MncStackAccess::ControlService(const char*, const char*, string& error)
{
    error = "Failed to execute command service";
    return false;
}

bool MncStackAccess::OnRoleChange(SorvikStackMgr*, const RoleChangeReqMsg*, Message**)
{
    return false;
}

void MncStackAccess::ResetEthernetStats(SorvikStackMgr*, const Message*, Message**) {}

int MncStackAccess::HandleDeviceRequest(SorvikStackMgr*, int32_t, uint16_t, int32_t, bool,
                                        uint32_t*)
{
    return -2;
}

string MncStackAccess::GetPackageFileName(SorvikStackMgr*)
{
    return string("");
}

string MncStackAccess::GetFpgaVersions(SorvikStackMgr*)
{
    return string("");
}

bool MncStackAccess::SetManualGpsLocation(double, double)
{
    return false;
}

MncStackAccess& GetMncStackAccess()
{
    // Built on the first call and kept for the life of the process, so the returned reference is
    // valid with nothing installed.
    static MncStackAccess base;
    return s_installed ? *s_installed : base;
}

MncStackAccess* SetMncStackAccess(MncStackAccess* access)
{
    // Only the pointer is held, so an object must be replaced here before it is destroyed; passing
    // the returned value back restores the earlier state.
    MncStackAccess* old = s_installed;
    s_installed = access;
    return old;
}

}  // namespace Corvane
