// RemoteStackStatus: the remote stack manager's side of the remote status report
// (mgmt/stats/RemoteStatusSource.h). The modem values come from the modem-control interface
// as ModemStatusSource reads them; the stack values from the manager: the fast-fade state of
// the reloaded ACM block (none before the first reload), the SCPC transmit byte counter of
// the transmit driver, the network encryption id as the status word, the mesh flag, state
// (4 in the mesh), CRC errors and over-the-air byte counters (both taken and restarted by
// each report), the "rmtstat" printing flag, the first monitored LAN port with link, and
// whether a management connection is open.
//
// Event-loop thread only; the LAN values are read through the link monitor's locked getters.
#pragma once

#include "mgmt/stats/RemoteStatusSource.h"

namespace Corvane {

class RemoteSorvikStackMgr;

class RemoteStackStatus : public ModemStatusSource {
public:
    explicit RemoteStackStatus(RemoteSorvikStackMgr* manager) : m_manager(manager) {}

    bool GetFastFadeCorrection(uint32_t* value) override;
    uint32_t GetScpcTxBytes() override;
    uint16_t GetStatusWord() override;
    bool IsMesh() override;
    bool IsInMesh() override;
    uint32_t TakeMeshCrcErrors() override;
    void FillMeshOtaStats(NmsNRDRemoteStatusMsg* message) override;
    bool IsRemoteStatusPrinting() override;
    uint32_t GetLanLinkFlags() override;
    bool HasMncConnection() override;

private:
    RemoteSorvikStackMgr* m_manager;
};

}  // namespace Corvane
