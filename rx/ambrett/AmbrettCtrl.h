// The receive decoder's control (device 36 DEV_RX1_AMBRETT) and its device.
//
// The control loads the decoder image once (the first event 225), programs the NCR and
// frame-lock parameters at every 225, answers the counters of the decoder by numbered
// events, and runs a one-second timer ("Ambrett Ctrl") that
// - polls the per-MODCOD counters: two MODCODs a second in the first 14 seconds of a
//   20-second cycle;
// - on Pellam and Ostro sends event 389 to the receive control (its false-lock monitor);
// - once the image is loaded and the health monitor is on, watches the decoder's heartbeat
//   counter: the sixth tick in the program's life on which it has not moved (a total, not
//   a run) logs "Scheduling Sorvik Reset - Ambrett Heart Not Beating" and asks the
//   modem-control interface for a service restart (event 224), once per process.
//
// The image: "/proc/fpga/image_type" gets the byte 2, then a shell command feeds the
// bzip2 image to "/dev/nios_prog". Both paths are board paths (under the system root) and
// go into the command quoted; the Ostro image name that the modem-control interface gives
// (event 369) is taken only as a plain file name of [A-Za-z0-9._-].
//
// Board classes: ZentaAmbrettCtrl (1), PellamAmbrettCtrl (4), OstroAmbrettCtrl (6). CRC
// deltas are taken modulo 2^32 on every board (a cleared or wrapped counter gives the
// distance forwards). Console pages: rx/ambrett/AmbrettPages.cpp. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hw/Device.h"
#include "hw/HwConsole.h"
#include "runtime/Timer.h"

namespace Corvane {

class AmbrettConfig;
class Writable;

class AmbrettCtrl : public Interface, public Timer::Periodic {
public:
    static constexpr uint32_t kPeriodMs = 1000;
    // Heartbeat ticks without a change that are tolerated in the program's life.
    static constexpr uint32_t kMissedHeartbeatLimit = 5;
    static constexpr uint32_t kDefaultFilterMode = 102;  // 'f': only this terminal's address

    AmbrettCtrl(BoardCtrl* owner, int device_id);
    ~AmbrettCtrl() override;

    bool Init() override;
    bool Subscribe() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;

    virtual void ReloadBoard(Options* options) = 0;
    virtual bool LoadImage();
    virtual void ConfigureDecoder() = 0;
    virtual void PeriodicWork();
    virtual void ResetStatistics();
    virtual void GetCrcErrorCounts(void* data);
    virtual void StoreCrc8Count(uint32_t modcod, uint32_t count);
    virtual void PrepareImageLoad() {}
    virtual void WriteFsd(uint32_t a, uint32_t b) = 0;
    // The receive control's false-lock monitor tick of each second (none on Zenta).
    virtual void FalseLockTick() {}

    void OnTimeout(uint32_t) override { PeriodicWork(); }
    void CheckSopcId();
    void StartTimer() { Timer::Periodic::Start(kPeriodMs); }
    void AddConsoleCommands();

    // The console pages ("rx/ambrett", "rx/ambrettregs"; argv[0] is the command word).
    void PrintStatistics(Writable& out, int argc, char** argv);
    void DumpRegisterFiles(Writable& out);
    // The name of a MODCOD id of the decoder's counters ("" for an id without one).
    static const char* ModCodName(int id);
    // The NCR state's text.
    static const char* NcrStateName(uint32_t state);

    void SetAmbrettConfig(AmbrettConfig* config);
    AmbrettConfig* Config() const { return m_config; }
    bool IsSecondReceiver() const { return (GetDeviceId() & 0x30) == 0x30; }

    // Readings for the console and tests.
    int32_t NcrFrames() const { return m_ncr_frames; }
    int32_t NcrTicks() const { return m_ncr_ticks; }
    int32_t NcrTicksLocked() const { return m_ncr_ticks_locked; }
    uint16_t LockLossTimeout() const { return m_lock_loss_timeout; }
    int32_t MissedSof() const { return m_missed_sof; }
    int32_t ConsecutiveSof() const { return m_consecutive_sof; }
    uint32_t FilterMode() const { return m_filter_mode; }
    bool HealthMonitor() const { return m_health_monitor; }
    bool IsInitialised() const { return m_initialised; }
    uint32_t MissedHeartbeats() const { return m_missed_heartbeats; }
    uint32_t DecryptEnable() const { return m_decrypt_enable; }
    int32_t SofOffset() const { return m_sof_offset; }

    // The process-wide state back at program start (tests).
    static void ResetProcessState();

    // Where the two-a-second MODCOD poll stands; one per board class.
    struct PollCursor {
        uint32_t cycle = 0;
        uint32_t next = 0;
    };

protected:
    virtual PollCursor& Cursor() = 0;
    // The image's file name under the image directory, and the name for the log lines;
    // false with the reason in error when there is none to load.
    virtual bool ImageFile(std::string* file, std::string* error) = 0;
    // Logs before the command runs, and on its success.
    virtual void LogLoading(const std::string& file) = 0;
    virtual void LogSuccess(const std::string& file, const char* output) = 0;

    // The common steps of ConfigureDecoder (events 172 and the NCR parameters).
    void ProgramNcr();
    uint16_t RefClockDac() const;
    void SetConsecutiveSofDefaults(uint16_t value);
    // A CRC query's deltas over the mask's MODCODs; the totals too when wanted.
    void SumCrc(uint32_t mask, uint32_t* crc8_delta, uint32_t* crc32_delta, uint32_t* crc8_total,
                uint32_t* crc32_total);
    uint32_t QueryModCodMap();
    int ReceiveControl() const { return (GetDeviceId() & 0x30) | 0xF; }
    void WriteDid();

    AmbrettConfig* m_config = nullptr;
    int32_t m_ncr_ticks = 11;
    int32_t m_ncr_ticks_locked = 11;
    int32_t m_ncr_frames = 0;
    uint16_t m_lock_loss_timeout = 60;
    int32_t m_missed_sof = 4;
    int32_t m_consecutive_sof = 0;
    uint16_t m_consecutive_sof_defaults[5] = {};
    uint32_t m_decrypt_enable = 0;
    int32_t m_sof_offset = 0;
    bool m_initialised = false;
    bool m_health_monitor = false;
    uint32_t m_missed_heartbeats = 0;
    uint32_t m_allowed_modcods = 0;
    uint32_t m_modcod_map = 0;
    uint32_t m_crc_mask = 0;
    uint32_t m_crc32[28] = {};
    uint32_t m_crc32_last[28] = {};
    uint32_t m_crc8[28] = {};
    uint32_t m_crc8_last[28] = {};
    uint32_t m_filter_mode = kDefaultFilterMode;
    bool m_dvbs2 = false;
    uint16_t m_mobile_remote_type = 0;

private:
    void OnSetMgr(void* data);
    void OnGetMgr(void* data);
    void OnGetNcrAdjust(void* data);
    void OnGetBbPacketsRx(void* data);
    void OnSetupBtpRxQueue(void* data);
    void OnGetBbBytesRx(void* data);
    void OnGetLegsBytesRx(void* data);
    void OnGetLegsPacketsRx(void* data);
    void OnGetModCodStat(void* data);
    void OnNothing(void*) {}
    void OnLoadAmbrett(void*) { ConfigureDecoder(); }
    void OnGetNcrStats(void* data);
    void OnGetNcrLockLossCount(void* data);
    void OnGetCrcErrorCounts(void* data) { GetCrcErrorCounts(data); }
    void OnSetSof(void* data);
    void OnSetTermFilter(void* data);
    void OnGetHdlcOctetErrs(void* data);
    void OnGetHdlcLenErrs(void* data);
    void OnGetHdlcCrcErrs(void* data);
    void OnGetFllDac(void* data);
    void OnSetMcastCtrl(void* data);
    void OnSetMcastCtrlQueue(void* data);
    void OnIsOn(void*) { CheckSopcId(); }
    void OnSwReset(void* data);
    void OnSetNcrDac(void* data);
    void OnSetDid(void*) { WriteDid(); }
    void OnIsDvbs2(void* data);
    void OnGetMcastRemoteCount(void* data);
    void OnGetMcastTotalCount(void* data);
    void OnSetBtpMask(void* data);
    void OnSetAllowedModCods(void* data);

    void PollModCods();
    void WatchHeartbeat();

    EventTable<AmbrettCtrl> m_events;
    HwCommandList m_commands;  // the "rx/ambrett" pages, withdrawn when the control goes
};

class ZentaAmbrettCtrl : public AmbrettCtrl {
public:
    using AmbrettCtrl::AmbrettCtrl;
    void ReloadBoard(Options* options) override;
    void ConfigureDecoder() override;
    void GetCrcErrorCounts(void* data) override;
    void WriteFsd(uint32_t a, uint32_t b) override;

protected:
    PollCursor& Cursor() override;
    bool ImageFile(std::string* file, std::string* error) override;
    void LogLoading(const std::string& file) override;
    void LogSuccess(const std::string& file, const char* output) override;
};

class PellamAmbrettCtrl : public AmbrettCtrl {
public:
    using AmbrettCtrl::AmbrettCtrl;
    void ReloadBoard(Options* options) override;
    void ConfigureDecoder() override;
    void FalseLockTick() override;
    void PrepareImageLoad() override;
    void WriteFsd(uint32_t a, uint32_t b) override;

protected:
    PollCursor& Cursor() override;
    bool ImageFile(std::string* file, std::string* error) override;
    void LogLoading(const std::string& file) override;
    void LogSuccess(const std::string& file, const char* output) override;
    // The Pellam and Ostro tail of ConfigureDecoder's first call.
    void StartAfterLoad(bool loaded);
};

class OstroAmbrettCtrl : public PellamAmbrettCtrl {
public:
    using PellamAmbrettCtrl::PellamAmbrettCtrl;
    void ConfigureDecoder() override;
    void PrepareImageLoad() override {}

protected:
    PollCursor& Cursor() override;
    bool ImageFile(std::string* file, std::string* error) override;
    void LogLoading(const std::string&) override {}
    void LogSuccess(const std::string& file, const char* output) override;
};

// The decoder's device: Create makes the board's control and configuration (false, and
// nothing made, on another board type); Start registers the console pages; ActivateTimer
// starts the one-second timer.
class AmbrettDevice : public Device {
public:
    using Device::Device;
    ~AmbrettDevice() override;

    bool Create(Options* options) override;
    bool Reload() override;
    bool Start() override;
    bool Init() override;
    bool Subscribe() override;
    bool HandleEvent(int event, void* data) override;
    bool ActivateTimer() override;

    AmbrettCtrl* GetControl() const { return m_control.get(); }
    AmbrettConfig* GetConfig() const { return m_config.get(); }

private:
    Options* m_options = nullptr;
    std::unique_ptr<AmbrettCtrl> m_control;
    std::unique_ptr<AmbrettConfig> m_config;
};

// The command that feeds an image file of the image directory to the image loader, with
// both board paths under the system root and quoted for the shell.
std::string AmbrettImageCommand(const std::string& file);
// True for a plain file name: letters, digits, '.', '_' and '-', not empty.
bool IsPlainImageName(const std::string& name);

// Registers "AmbrettDevice".
void RegisterRxAmbrett();

}  // namespace Corvane
