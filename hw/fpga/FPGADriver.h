// FPGADriver: the common base of the drivers that move packets and signals between the
// FPGA's character devices (hw/CharDevice.h) and the stack's device shims
// (net/core/Devices.h). It owns the device, builds its path from the parameters
// `device_path`, `device_mode` and `device_name` ("%s/%s-%s"; "nx" keeps the path given at
// construction), puts it in non-blocking mode, registers it with the event loop, keeps a
// parameter and a statistics table, and answers the shared "stats|params" console handler.
//
// Open is done in two steps: the derived class opens the device (and maps what it needs),
// then FPGADriver::Open finishes (non-blocking mode, event loop). CloseDevice undoes all of
// it; derived classes extend it to release what they set up, so every close (reconfiguration,
// a failed open, destruction) releases the same things.
//
// A path that does not fit the 32-byte path buffer is refused (the path becomes empty and the
// open fails), never cut.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "config/ParamSet.h"
#include "hw/CharDevice.h"
#include "hw/fpga/FpgaIoctl.h"
#include "net/core/Devices.h"
#include "runtime/FileDescriptorHandler.h"

namespace Corvane {

class Writable;

class FPGADriver : public Devices::Driver, public FileDescriptorHandler {
public:
    static constexpr size_t kPathSize = 32;
    enum CommonParam { kDevicePath, kDeviceMode, kDeviceName, kMtu, kCommonParamCount };

    explicit FPGADriver(EventLoop* loop = nullptr);
    FPGADriver(const char* path, EventLoop* loop = nullptr);
    ~FPGADriver() override;

    virtual bool Configure(const Group* group);
    virtual void PrintStats(Writable& out, bool flag);
    virtual ParamSet* GetParams() { return &m_params; }
    virtual ParamSet* GetStats() { return &m_stats; }
    virtual bool Open();
    virtual const char* DevicePath();
    virtual void OnReadable() {}
    virtual void OnWritable();
    // Leaves the event loop and closes the device (nothing when closed).
    virtual void CloseDevice();

    void read() override { OnReadable(); }
    void write() override { OnWritable(); }

    bool IsOpen() const { return m_device != nullptr; }
    const ParamSet& CommonParams() const { return m_params; }
    ParamSet& CommonParams() { return m_params; }
    const char* ParamText(unsigned index) const;
    long Mtu() const { return m_params.GetWord(kMtu); }
    CharDevice* Device() { return m_device.get(); }

    // The shared console handler: argv[0] is the command's own name.
    static void ConsoleCommand(FPGADriver* driver, Writable& out, int argc, char** argv);
    // The same in the form of a hw console body (context: the driver).
    static void ConsoleBody(void* context, Writable& out, int argc, char** argv);

protected:
    // Opens the device path with flags and takes the device; false (with the fatal line
    // logged) when it cannot be opened.
    bool OpenDevice(int flags);
    // Writes "%s/%s-%s" of the three texts into the path buffer; false (the buffer emptied)
    // when it does not fit.
    bool BuildPath(const char* directory, const char* mode, const char* name);
    char* PathBuffer() { return m_path; }

private:
    void Init();

    std::unique_ptr<CharDevice> m_device;
    char m_path[kPathSize] = {};
    ParamValue m_param_values[kCommonParamCount];
    ParamSet m_params;
    ParamSet m_stats;
};

// Counter helpers of the drivers' tables: add to or set an entry of either integer type
// (an unsigned entry wraps within 32 bits).
void AddCount(ParamSet& set, unsigned index, long amount);
void SetCount(ParamSet& set, unsigned index, long value);

// Reads one unsigned decimal number from a /proc counter file; 0 when it cannot be read.
uint32_t ReadProcCounter(const char* path);

}  // namespace Corvane
