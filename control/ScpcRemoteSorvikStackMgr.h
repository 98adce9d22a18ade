// ScpcRemoteSorvikStackMgr: the remote stack manager of an SCPC return carrier (upstream
// type 32). Its out-of-band layer is OOB::ScpcRtnRemote. The default distributor's segment
// payload is 1500 bytes at every reload, whatever the burst payload; after every reload the
// transmit driver's write limit is widened (five times its base). The FPGA load names
// "corvane_scpc" and prints nothing. The pull engine runs in SCPC mode and keeps its own
// limit (SetPullLimit does nothing).
// Event-loop thread only.
#pragma once

#include "control/RemoteSorvikStackMgr.h"

namespace Corvane {

class ScpcRemoteSorvikStackMgr : public RemoteSorvikStackMgr {
public:
    static constexpr uint32_t kSegmentPayload = 1500;

    explicit ScpcRemoteSorvikStackMgr(TimeKeeper* keeper = nullptr);
    ~ScpcRemoteSorvikStackMgr() override;

    bool Init(Options* options) override;
    int GetUpstreamType() override { return 32; }
    bool LoadFpgas() override;
    bool PrepareFpgas() override { return LoadFpgas(); }
    bool Reload(Options* options) override;
    void SetPullLimit(uint32_t) override {}
};

}  // namespace Corvane
