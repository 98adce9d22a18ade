// TdmaRemoteSorvikStackMgr: the TDMA out-of-band layer, its callbacks and the segment sizes.
#include "control/TdmaRemoteSorvikStackMgr.h"

#include <memory>
#include <new>

#include "console/Command.h"
#include "control/AcqCommands.h"
#include "control/RemoteBurstSizes.h"
#include "hw/fpga/SignalDrivers.h"
#include "hw/fpga/TxFPGADriver.h"
#include "oob/layer/TdmaRemote.h"
#include "runtime/Print.h"

namespace Corvane {

TdmaRemoteSorvikStackMgr::TdmaRemoteSorvikStackMgr(TimeKeeper* keeper)
    : RemoteSorvikStackMgr(true, true, keeper)
{
}

TdmaRemoteSorvikStackMgr::~TdmaRemoteSorvikStackMgr()
{
    // The drivers outlive the layer (the FPGA part goes last): they let go of it first.
    BindDrivers(nullptr);
}

void TdmaRemoteSorvikStackMgr::BindDrivers(OOB::TdmaRemote* layer)
{
    TxFPGADriver* tx = GetTxDriver();
    TxSOFDriver* sof = GetTxSofDriver();
    TxBTPReqDriver* request = GetBtpReqDriver();
    if (tx)
        tx->SetTimeplanSource(layer ? MakeCallback(layer, &OOB::TdmaRemote::GetTimeplan).Get()
                                    : nullptr);
    if (sof)
        sof->SetCallback(layer ? MakeCallback(layer, &OOB::TdmaRemote::OnTxSOF).Get() : nullptr);
    if (request)
        request->SetCallback(layer ? MakeCallback(layer, &OOB::TdmaRemote::OnBtpRequest).Get()
                                   : nullptr);
}

bool TdmaRemoteSorvikStackMgr::Init(Options* options)
{
    if (!SATSorvikStackMgr::Init(options))
        return false;
    std::unique_ptr<OOB::TdmaRemote> layer(
        new (std::nothrow) OOB::TdmaRemote(RemoteStateWord(), &GetDemandScheduler(),
                                            &GetMulticastFilter()));
    if (!layer)
        return false;
    layer->SetNominalSlotsCallback(CallbackRef<CallbackBuffer1<uint32_t>>::Adopt(
        new MemberCallback1<TdmaRemoteSorvikStackMgr, uint32_t>(
            this, &TdmaRemoteSorvikStackMgr::OnNominalSlotsUpdate)).Get());
    layer->SetMaxSlotsCallback(CallbackRef<CallbackBuffer1<uint32_t>>::Adopt(
        new MemberCallback1<TdmaRemoteSorvikStackMgr, uint32_t>(
            this, &TdmaRemoteSorvikStackMgr::OnMaxSlotsUpdate)).Get());
    layer->SetStateCallback(CallbackRef<CallbackBuffer1<int>>::Adopt(
        new MemberCallback1<TdmaRemoteSorvikStackMgr, int>(
            this, &TdmaRemoteSorvikStackMgr::OnRemoteStateChange)).Get());
    OOB::TdmaRemote* oob = layer.get();
    SetOobLayer(std::move(layer));
    const bool result = InitRemote(options);
    BindDrivers(oob);
    OwnCommands().Add(Console::kMaskAnyLevel, AcqCommand, oob, "acq", "ACQ/UCP control", false);
    return result;
}

bool TdmaRemoteSorvikStackMgr::Reload(Options* options)
{
    if (!RemoteSorvikStackMgr::Reload(options))
        return false;
    return m_timeplan_block_size == 0 ||
           RemoteSorvikStackMgr::ReloadTransecTimeplan(m_timeplan_block_size);
}

bool TdmaRemoteSorvikStackMgr::ReloadTransecTimeplan(uint32_t burst_size)
{
    m_timeplan_block_size = burst_size;
    return RemoteSorvikStackMgr::ReloadTransecTimeplan(burst_size);
}

bool TdmaRemoteSorvikStackMgr::LoadFpgas()
{
    return RunFpgaLoad("corvane_tdma", true);
}

void TdmaRemoteSorvikStackMgr::SetPullLimit(uint32_t limit)
{
    GetPullEngine().SetMaxSlots(int32_t(limit));
}

void TdmaRemoteSorvikStackMgr::RebindDemandScheduler()
{
    RemoteSorvikStackMgr::RebindDemandScheduler();
    Column::Satellite& sat = GetSatelliteColumn();
    sat.m_distributor.SetPayloadSize(SegmentPayload(GetBurstPayload(), false));
    for (uint32_t key = 0; key <= kLastDistributorKey; ++key) {
        QoS::Distributor::Core* distributor = sat.FindDistributor(uint16_t(key));
        if (distributor)
            distributor->SetPayloadSize(SegmentPayload(GetBurstPayload(), distributor->IsMesh()));
    }
}

void TdmaRemoteSorvikStackMgr::OnMaxSlotsUpdate(uint32_t slots)
{
    TxFPGADriver* driver = GetTxDriver();
    if (!driver)
        return;
    driver->SetMaxSlots(slots, GetFrameLength());
    PrintLevel(3, "TdmaRemoteSorvikStackMgr::OnMaxSlotsUpdate slots %u frame length %d \n", slots,
               int(GetFrameLength()));
}

void TdmaRemoteSorvikStackMgr::OnNominalSlotsUpdate(uint32_t slots)
{
    TxFPGADriver* driver = GetTxDriver();
    if (!driver)
        return;
    driver->SetNominalSlots(slots, GetFrameLength());
    PrintLevel(3, "TdmaRemoteSorvikStackMgr::OnNominalSlotsUpdate slots %u frame length %d \n",
               slots, int(GetFrameLength()));
}

void TdmaRemoteSorvikStackMgr::OnRemoteStateChange(int state)
{
    TxFPGADriver* driver = GetTxDriver();
    if (!driver)
        return;
    driver->SetRemoteState(state);
    PrintLevel(5, "TdmaRemoteSorvikStackMgr::OnRemoteStateChange state %u \n", unsigned(state));
}

}  // namespace Corvane
