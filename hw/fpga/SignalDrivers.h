// The FPGA's signal devices on a TDMA remote: the start of each transmit frame
// (/dev/tdma-tx_sof), the burst-time-plan request (/dev/tdma-btp_req) and the receive path's
// interrupt device (/dev/mcd-int). Each signal is one read: one byte for the first two (its
// value unused), a 4-byte status word for the interrupt device. The installed callback runs
// once per signal; a signal read before a callback is installed is consumed and ignored.
//
// Only `device_path` of the option group places these devices; `device_mode` and
// `device_name` play no part in their paths.
//
// Event-loop thread only.
#pragma once

#include "hw/fpga/FPGADriver.h"
#include "runtime/Callback.h"

namespace Corvane {

// A driver that turns each readable event of its device into one callback.
class SignalDriver : public FPGADriver {
public:
    explicit SignalDriver(EventLoop* loop) : FPGADriver(loop) {}
    ~SignalDriver() override { m_callback.Reset(); }

    bool Open() override;
    // Keeps a reference of its own (null removes the callback).
    void SetCallback(CallbackBuffer* callback) { m_callback = callback; }
    bool HasCallback() const { return m_callback.Get() != nullptr; }

protected:
    void Fire() { m_callback.Invoke(); }
    // Reads one byte; runs the callback on success, else logs failure_text (level 0).
    void ReadOneByte(const char* failure_text);

private:
    CallbackRef<CallbackBuffer> m_callback;
};

class TxSOFDriver : public SignalDriver {
public:
    explicit TxSOFDriver(EventLoop* loop = nullptr) : SignalDriver(loop) {}
    const char* DevicePath() override;
    void OnReadable() override { ReadOneByte("Error reading TX_SOF status\n"); }
};

class TxBTPReqDriver : public SignalDriver {
public:
    explicit TxBTPReqDriver(EventLoop* loop = nullptr) : SignalDriver(loop) {}
    const char* DevicePath() override;
    void OnReadable() override { ReadOneByte("Error reading BTP_REQ status\n"); }
};

// The receive interrupt device: interrupts masked (bits 0x13 cleared) around the status read
// and the callback, unmasked after.
class RxMCDIntDriver : public SignalDriver {
public:
    enum : uint32_t {
        kFecOverflow = 0x1,
        kBufferOverrun = 0x2,
        kMissedEop = 0x10,
        kHandledBits = 0x13,
    };
    explicit RxMCDIntDriver(EventLoop* loop = nullptr) : SignalDriver(loop) {}
    const char* DevicePath() override;
    void OnReadable() override;

private:
    void Mask(bool masked);
};

}  // namespace Corvane
