// SerialPort: a tty as an event-loop handler. init opens "/dev/<device>" (under the system
// root) with a setting text such as "4800,8N1" and registers with the loop; every read is
// handed to the receive callback (with canonical input one read is one line); queued
// buffers are written when the line is writable, a full line (EAGAIN) retried after 20 ms.
//
// ParseControl reads the setting text; GetControl and SetControl read and change only the
// speed of another tty (the console line), opening it themselves.
//
// Device names are refused (as a failed open) when they are empty, begin with '/' or hold
// a ".." component, so a configured name never reaches outside /dev.
//
// Every failure is printed (Print) and returned as false or 0. Main thread only.
#pragma once

#include <termios.h>

#include "runtime/Callback.h"
#include "runtime/DatagramSocket.h"
#include "runtime/Dlist.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/MemberSet.h"
#include "runtime/Timer.h"

namespace Corvane {

enum SerialParity {
    kParityNone = 0,
    kParityEven = 1,
    kParityOdd = 2,
    kParityMark = 3,
    kParitySpace = 4
};

struct SerialPortSettings {
    // A speed code that no termios speed has: "not known" (GetControl of a missing tty).
    static constexpr speed_t kUnknownSpeed = static_cast<speed_t>(-1);

    speed_t speed = B9600;
    tcflag_t character_size = CS8;
    int stop_bits = 1;
    bool flow_control = false;
    int parity = kParityNone;
    bool raw = false;
};

class SerialPort : public FileDescriptorHandler {
public:
    static constexpr int kReceiveSize = 131072;
    static constexpr int kQueueLimit = 200;
    static constexpr uint32_t kRetryMs = 20;

    explicit SerialPort(const char* name, EventLoop* loop = nullptr);
    ~SerialPort() override;

    // The setting text into *settings. Fields read before a failing character are stored.
    static bool ParseControl(const char* text, SerialPortSettings* settings);
    // The input speed of the tty at path (under the system root); kUnknownSpeed when it
    // cannot be opened or read.
    static SerialPortSettings GetControl(const char* path);
    // Sets both speeds of the tty at path to settings.speed (TCSAFLUSH).
    static bool SetControl(const char* path, const SerialPortSettings& settings);
    // The termios attributes init applies for the settings.
    static termios MakeAttributes(const SerialPortSettings& settings);
    // False for a device name that could leave /dev.
    static bool IsSafeDeviceName(const char* device);

    // Opens and configures /dev/<device> and registers the port. Does not close an earlier
    // descriptor: callers Close first.
    virtual bool init(const char* device, const char* setting);
    // Leaves the loop, stops the retry timer, flushes and closes, drops every buffer.
    void Close();

    void read() override;
    void write() override;
    // Queues a copy (at most kReceiveSize bytes); the bytes taken, 0 when refused.
    virtual int write_serial(const void* data, int length);
    virtual void SetTimerManager(Timer::Manager* manager);

    const SerialPortSettings& GetSettings() const { return m_settings; }
    int QueuedBuffers() const { return m_tx_queue.Count(); }
    // The retry timer's expiry: WRITE interest again.
    void OnTimeout(unsigned int now, void* user_data);

    CallbackRef<CallbackBuffer1<TxRx_buf*>> m_rx_callback;
    MemberSet m_trace;

private:
    // Fills buffer with the bytes, growing it as needed; false when memory runs out.
    static bool Fill(TxRx_buf* buffer, const void* data, int length);
    void FreeTransmitBuffers();

    SerialPortSettings m_settings;
    Timer::CallbackTimer m_retry_timer;
    Dlist<TxRx_buf*> m_tx_queue;  // owned, oldest first
    TxRx_buf m_rx_buf;
    TxRx_buf* m_tx_buf = nullptr;  // owned
    bool m_registered = false;
};

}  // namespace Corvane
