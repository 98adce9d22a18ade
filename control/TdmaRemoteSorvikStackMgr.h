// TdmaRemoteSorvikStackMgr: the remote stack manager of a TDMA return link (upstream type
// 2). Its out-of-band layer is OOB::TdmaRemote, which reports the slot counts of the
// timeplans and the remote state; both go on to the FPGA transmit driver. The FPGA load
// names "corvane_tdma" and prints its command line. The pull limit is the pull engine's
// slot limit; every rebinding of the distributors gives them the segment payload of the
// burst (payload less 8, less 10 for a mesh distributor). The FPGA transmit driver takes its
// burst tables from the layer's GetTimeplan, the start-of-frame driver calls its OnTxSOF and
// the request driver its OnBtpRequest. Adds the console command "acq".
// Event-loop thread only.
#pragma once

#include "control/RemoteSorvikStackMgr.h"

namespace Corvane {
namespace OOB {
class TdmaRemote;
}
}  // namespace Corvane

namespace Corvane {

class TdmaRemoteSorvikStackMgr : public RemoteSorvikStackMgr {
public:
    explicit TdmaRemoteSorvikStackMgr(TimeKeeper* keeper = nullptr);
    ~TdmaRemoteSorvikStackMgr() override;

    bool Init(Options* options) override;
    // The remote's reload, then, once the hub's timeplans have given a block size, that
    // burst size again: the reload takes the options' burst values, and the out-of-band
    // layer announces a block size only when the timeplans change it.
    bool Reload(Options* options) override;
    // Keeps the block size for the reloads, then the remote's burst values from it.
    bool ReloadTransecTimeplan(uint32_t burst_size) override;
    int GetUpstreamType() override { return 2; }
    bool LoadFpgas() override;
    bool PrepareFpgas() override { return LoadFpgas(); }
    // The pull engine's slot limit.
    void SetPullLimit(uint32_t limit) override;
    // The common rebinding, then the segment payloads of the default distributor and of
    // every distributor mapped under keys 0 to 256 of the distributor down multiplexer.
    void RebindDemandScheduler() override;

    // The out-of-band layer's reports.
    void OnMaxSlotsUpdate(uint32_t slots);
    void OnNominalSlotsUpdate(uint32_t slots);
    void OnRemoteStateChange(int state);

    uint32_t GetPullLimit() { return uint32_t(GetPullEngine().GetSlotSize()); }

private:
    // The transmit, start-of-frame and request drivers call layer (none: nothing).
    void BindDrivers(OOB::TdmaRemote* layer);

    uint32_t m_timeplan_block_size = 0;  // the hub's last block size; 0 before any
};

}  // namespace Corvane
