// RemoteStackStatus: the stack values of the remote status report.
#include "control/RemoteStackStatus.h"

#include "control/RemoteSorvikStackMgr.h"
#include "hw/fpga/TxFPGADriver.h"
#include "messages/NmsNRDRemoteStatusMsg.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "oob/layer/ACMRemote.h"
#include "runtime/EthernetLink.h"

namespace Corvane {

namespace {

constexpr int kSpeed100 = 100;
constexpr uint32_t kMeshState = 4;

}  // namespace

bool RemoteStackStatus::GetFastFadeCorrection(uint32_t* value)
{
    ACMRemote* block = m_manager->GetReloadedBlock();
    if (!block)
        return false;
    *value = block->InFastFade() ? 1 : 0;
    return true;
}

uint32_t RemoteStackStatus::GetScpcTxBytes()
{
    TxFPGADriver* tx = m_manager->GetTxDriver();
    return tx ? static_cast<uint32_t>(tx->GetStats()->GetWord(TxFPGADriver::kTxBytes)) : 0;
}

uint16_t RemoteStackStatus::GetStatusWord()
{
    return m_manager->GetNetEncId();
}

bool RemoteStackStatus::IsMesh()
{
    return m_manager->GetMeshFlag() != 0;
}

bool RemoteStackStatus::IsInMesh()
{
    return m_manager->GetRemoteStateWord() == kMeshState;
}

uint32_t RemoteStackStatus::TakeMeshCrcErrors()
{
    return m_manager->GetMeshLayer().TakeCrcErrors();
}

void RemoteStackStatus::FillMeshOtaStats(NmsNRDRemoteStatusMsg* message)
{
    m_manager->GetOtaStats().FillStatus(message, true);
}

bool RemoteStackStatus::IsRemoteStatusPrinting()
{
    return m_manager->IsPrintingRemoteStatus();
}

uint32_t RemoteStackStatus::GetLanLinkFlags()
{
    using M = NmsNRDRemoteStatusMsg;
    Ethernet::Link& link = m_manager->GetLinkStatusMonitor();
    const int count = link.GetPhyCount();
    for (int phy = 0; phy < count; ++phy) {
        if (!link.IsValid(phy) || !link.IsLinkUp(phy))
            continue;
        uint32_t flags = M::STATUS_LAN_LINK_UP;
        if (link.IsFullDuplex(phy))
            flags |= M::STATUS_LAN_FULL_DUPLEX;
        if (link.GetSpeed(phy) == kSpeed100)
            flags |= M::STATUS_LAN_100MBPS;
        if (link.IsAutonegCapable(phy))
            flags |= M::STATUS_LAN_AUTONEG;
        return flags;
    }
    return 0;
}

bool RemoteStackStatus::HasMncConnection()
{
    SorvikNmsTlsStreamServer* server = m_manager->GetMncServer();
    return server && server->GetClientCount() > 0;
}

}  // namespace Corvane
