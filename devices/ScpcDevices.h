// The SCPC return devices (made only in SCPC upstream mode).
//
// ScpcRtnLFODevice (28): the return carrier's local-oscillator offset.
//   337 E_Event_ScpcSetLFOlimit (word 0, Hz; negative: no limit) stores the limit;
//   336 E_Event_ScpcDualClkPPB (word 0) stores the clock error, clamped to +-65536 ppb;
//   301 E_Event_ScpcCalculteLocalOff (word 0: nominal frequency f) answers in word 2 the
//   offset a = trunc(ppb x (f >> 17) / 7630), moved from the previous offset by at most the
//   limit; 299 E_Event_ScpcGetLocalFreqCrr answers that offset in word 0;
//   300 E_Event_ScpcGetLFOAlgo answers [LOCAL_FREQ_CTRL] lfo_correction_algo (1) as 16 bits
//   in word 1; 308 E_Event_ScpcGtLFOAvbility answers byte 0 = 1.
// SoftwareScpcFllDevice (29): 16 E_Event_SetMgr starts a 1000 ms periodic that sends 319
//   E_Event_GetRxOnlyMode to the receive control (47).
#pragma once

#include <cstdint>

#include "devices/BoardBlock.h"

namespace Corvane {

class ScpcRtnLFOCtrl : public BoardBlockCtrl<ScpcRtnLFOCtrl> {
public:
    static constexpr int32_t kMaxPpb = 65536;

    using BoardBlockCtrl::BoardBlockCtrl;
    void Fill(EventTable<ScpcRtnLFOCtrl>& table);
    bool Reload(Options* options) override;

    // The offset for the nominal frequency, moved by at most the limit; becomes the last.
    int32_t CalculateOffset(uint32_t frequency);
    int32_t GetPpb() const { return m_ppb; }
    int32_t GetOffset() const { return m_offset; }

private:
    void OnSetLimit(void* data);
    void OnDualClockPpb(void* data);
    void OnCalculateOffset(void* data);
    void OnGetOffset(void* data);
    void OnGetAlgorithm(void* data);
    void OnGetAvailability(void* data);

    int32_t m_limit = -1;
    int32_t m_ppb = 0;
    int32_t m_offset = 0;
    uint16_t m_algorithm = 1;
};

class SoftwareScpcFllCtrl : public BoardBlockCtrl<SoftwareScpcFllCtrl> {
public:
    static constexpr uint32_t kPeriodMs = 1000;

    SoftwareScpcFllCtrl(BoardCtrl* owner, int device_id, int board_type);
    void Fill(EventTable<SoftwareScpcFllCtrl>& table);
    bool ActivateTimer();

private:
    void OnSetMgr(void* data);
    void OnTick();

    BlockTimer m_timer;
};

class ScpcRtnLFODevice : public BoardBlockDevice<ScpcRtnLFOCtrl> {
public:
    using BoardBlockDevice::BoardBlockDevice;
};

class SoftwareScpcFllDevice : public BoardBlockDevice<SoftwareScpcFllCtrl, true> {
public:
    using BoardBlockDevice::BoardBlockDevice;
};

}  // namespace Corvane
