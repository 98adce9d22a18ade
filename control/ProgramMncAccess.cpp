#include "control/ProgramMncAccess.h"

#include "control/Diagnostic.h"
#include "control/Restart.h"
#include "control/SorvikStackMgr.h"
#include "control/UnixControl.h"
#include "messages/NmsInfoRequestDataMsg.h"
#include "messages/RoleChangeReqMsg.h"
#include "mgmt/MncStackAccess.h"

namespace Corvane {

namespace {

class Access : public MncStackAccess {
public:
    Options* GetOptions(SorvikStackMgr* manager, bool file_options) override
    {
        return SorvikStackMgr::GetOptions(manager, file_options);
    }
    void OnRxOptionsPackage(SorvikStackMgr* manager, Options* options, bool* written) override
    {
        if (manager)
            manager->OnRxOptionsPackage(options, written);
        else
            MncStackAccess::OnRxOptionsPackage(manager, options, written);
    }
    void OSLevelReset(SorvikStackMgr* manager) override
    {
        if (manager)
            ::Corvane::OSLevelReset(manager, false);
    }
    void ServiceLevelReset(SorvikStackMgr* manager) override
    {
        if (manager)
            ::Corvane::ServiceLevelReset(manager);
    }
    void RestartWithBeam(SorvikStackMgr* manager) override
    {
        if (manager)
            manager->RestartWithBeam();
    }
    bool ControlService(const char* service, const char* action, string& error) override
    {
        return ::Corvane::ControlService(service, action, error);
    }
    bool OnRoleChange(SorvikStackMgr* manager, const RoleChangeReqMsg* request,
                      Message** answer) override
    {
        Diagnostic::Center* center = manager ? manager->GetDiagnosticCenter() : nullptr;
        if (!center)
            return false;
        RoleChangeRspMsg* response = nullptr;
        center->OnRoleChange(request, &response);
        *answer = response;
        return true;
    }
    void ResetEthernetStats(SorvikStackMgr* manager, const Message*, Message** answer) override
    {
        if (manager)
            *answer = manager->ResetEthernetStats();
    }
    int HandleDeviceRequest(SorvikStackMgr* manager, int32_t requester, uint16_t vlan_id,
                            int32_t address, bool enable, uint32_t* status) override
    {
        return manager ? manager->HandleDeviceRequest(requester, vlan_id, address, enable, status)
                       : -2;
    }
    string GetFpgaVersions(SorvikStackMgr* manager) override
    {
        return manager ? manager->GetFpgaVersions() : string("");
    }
};

}  // namespace

MncStackAccess& ProgramMncAccess()
{
    static Access access;
    return access;
}

void InstallProgramMncAccess()
{
    SetMncStackAccess(&ProgramMncAccess());
}

}  // namespace Corvane
