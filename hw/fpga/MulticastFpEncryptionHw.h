// The fast-path encryption control of the board (one per process, product mode 2 only) and
// the adapter that lets the TRANSEC key-roll manager load fast-path IV keys as if it were a
// transmit controller.
//
// BoardMulticastFpEncryption over the receive chain's crypt events: Enable (alarm seconds)
// is refused while the firmware's fast-path known-answer test (449) reads 0, else it
// switches the fast path (436) and its decryption (437) on and starts the alarm
// "mcfp_enc_alarm", which every alarm period traces the key and integrity error counts when
// they grew; Disable switches both off (437, then 436). PrintStats writes "%s = %u\n" for
// events 133, 195, 194, 453, 454, 441; ResetStats sends 193, 6, 439, 440.
//
// MulticastFpToTransecCtrlTx: SetKey exports the key's AES-256 schedule as a fast-path IV
// key (169), SetIVKeyValid sets its validity (170), Reset marks the four IV key slots
// invalid; every other transmit operation answers false.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "hw/TransecCtrl.h"
#include "hw/fpga/MulticastFP.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {

class ExtIntf;

class BoardMulticastFpEncryption : public MulticastFpEncryption {
public:
    static constexpr int kProductMode = 2;

    // Null without an interface or outside product mode 2.
    static MulticastFpEncryption* Create(ExtIntf* ext);

    explicit BoardMulticastFpEncryption(ExtIntf* ext);
    ~BoardMulticastFpEncryption() override;

    void SetSecondChain(bool second) override { m_second = second; }
    void Init() override {}
    void AttachTimer(TimeKeeper* timers) override { m_timers = timers; }
    bool Enable(uint32_t alarm_interval_seconds) override;
    void Disable() override;
    void PrintStats(Writable& out) override;
    void ResetStats() override;

    bool IsAlarmArmed() const { return m_alarm.m_active; }
    // The alarm's work (also its expiry).
    void CheckErrors();

private:
    class Alarm : public BaseTimer {
    public:
        explicit Alarm(BoardMulticastFpEncryption* owner)
            : BaseTimer("mcfp_enc_alarm"), m_owner(owner) {}
        void OnExpiry(const timeval&) override { m_owner->OnAlarm(); }

    private:
        BoardMulticastFpEncryption* m_owner;
    };

    void OnAlarm();
    void StopAlarm();
    // The attached timers, else the alarm's own keeper.
    TimeKeeper* Timers() const { return m_timers ? m_timers : m_alarm.Keeper(); }

    ExtIntf* m_ext;
    bool m_second = false;
    TimeKeeper* m_timers = nullptr;
    Alarm m_alarm;
    uint32_t m_alarm_ms = 0;
    uint32_t m_key_errors = 0;
    uint32_t m_integrity_errors = 0;
};

class MulticastFpToTransecCtrlTx : public TransecCtrlTx {
public:
    MulticastFpToTransecCtrlTx(ExtIntf* ext, bool second) : m_ext(ext), m_second(second) {}

    bool SetKey(int slot, const uint8_t* key, uint32_t length) override;
    bool SetAccKey(int, const uint8_t*, uint32_t) override { return false; }
    void Reset() override;
    bool SetActiveKeyId(int) override { return false; }
    bool SetActiveKeyValid(bool) override { return false; }
    bool SetActiveAccKeyId(int) override { return false; }
    bool SetActiveAccKeyValid(bool) override { return false; }
    bool SetIVKeyValid(int slot, bool valid) override;
    bool SetIvSeed(const uint8_t*) override { return false; }

private:
    ExtIntf* m_ext;
    bool m_second;
};

// Makes BoardMulticastFpEncryption the fast path's encryption control.
void RegisterMulticastFpEncryption();

}  // namespace Corvane
