// ScpcRemoteSorvikStackMgr: the SCPC return layer and the fixed segment payload.
#include "control/ScpcRemoteSorvikStackMgr.h"

#include <memory>
#include <new>

#include "console/Command.h"
#include "control/AcqCommands.h"
#include "hw/fpga/TxFPGADriver.h"
#include "oob/layer/ScpcRtnRemote.h"

namespace Corvane {

ScpcRemoteSorvikStackMgr::ScpcRemoteSorvikStackMgr(TimeKeeper* keeper)
    : RemoteSorvikStackMgr(true, false, keeper)
{
}

ScpcRemoteSorvikStackMgr::~ScpcRemoteSorvikStackMgr() = default;

bool ScpcRemoteSorvikStackMgr::Init(Options* options)
{
    if (!SATSorvikStackMgr::Init(options))
        return false;
    std::unique_ptr<OOB::ScpcRtnRemote> layer(
        new (std::nothrow) OOB::ScpcRtnRemote(RemoteStateWord(), &GetDemandScheduler(),
                                               &GetMulticastFilter()));
    if (!layer)
        return false;
    GetPullEngine().SetScpcMode();
    OOB::ScpcRtnRemote* oob = layer.get();
    SetOobLayer(std::move(layer));
    const bool result = InitRemote(options);
    Console::AddCommand(Console::kMaskAnyLevel, ScpcUcpCommand, oob, "scpc_ucp",
                        "SCPC UCP control - printing on, off or toggle; \n\t\t\t\tUCP "
                        "adjustment enable, disable; \n\t\t\t\tPrints cumulative FO correction",
                        false);
    return result;
}

bool ScpcRemoteSorvikStackMgr::LoadFpgas()
{
    return RunFpgaLoad("corvane_scpc", false);
}

bool ScpcRemoteSorvikStackMgr::Reload(Options* options)
{
    GetSatelliteColumn().m_distributor.SetPayloadSize(kSegmentPayload);
    const bool result = RemoteSorvikStackMgr::Reload(options);
    // The satellite column's reload resets the distributor's parameters: set it again.
    GetSatelliteColumn().m_distributor.SetPayloadSize(kSegmentPayload);
    if (TxFPGADriver* driver = GetTxDriver())
        driver->ScaleWriteLimit();
    return result;
}

}  // namespace Corvane
