#include "hw/fpga/FPGADriver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "hw/ProcEntry.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const ParamDefinition kCommonDefinitions[FPGADriver::kCommonParamCount] = {
    {"device_path", ParamValue("/dev")},
    {"device_mode", ParamValue("fpga")},
    {"device_name", ParamValue("nx")},
    {"mtu", ParamValue::Integer(1540)},
};

const char kUsage[] = "Usage: stats|params\r\n";

}  // namespace

FPGADriver::FPGADriver(EventLoop* loop)
    : FileDescriptorHandler("fpga-driver", READ | EXCEP, loop),
      m_params(kCommonParamCount, m_param_values, kCommonDefinitions)
{
    Init();
}

FPGADriver::FPGADriver(const char* path, EventLoop* loop) : FPGADriver(loop)
{
    if (path && strlen(path) < kPathSize) {
        strcpy(m_path, path);
    } else if (path) {
        PrintLevel(0, "Fatal Error - device path too long: %s\n", path);
    }
}

void FPGADriver::Init()
{
    m_params.Reset();
}

FPGADriver::~FPGADriver()
{
    FPGADriver::CloseDevice();
}

const char* FPGADriver::ParamText(unsigned index) const
{
    const ParamValue* value = m_params.GetValue(index);
    const char* text = value ? value->GetText() : nullptr;
    return text ? text : "";
}

bool FPGADriver::BuildPath(const char* directory, const char* mode, const char* name)
{
    int n = snprintf(m_path, kPathSize, "%s/%s-%s", directory, mode, name);
    if (n < 0 || size_t(n) >= kPathSize) {
        PrintLevel(0, "Fatal Error - device path too long: %s/%s-%s\n", directory, mode, name);
        m_path[0] = '\0';
        return false;
    }
    return true;
}

const char* FPGADriver::DevicePath()
{
    if (strcmp(ParamText(kDeviceName), "nx") != 0)
        BuildPath(ParamText(kDevicePath), ParamText(kDeviceMode), ParamText(kDeviceName));
    return m_path;
}

bool FPGADriver::OpenDevice(int flags)
{
    const char* path = DevicePath();
    m_device = OpenCharDevice(path, flags);
    if (!m_device) {
        int error = errno;
        PrintLevel(0, "Fatal Error - Could not open device \"%s\": %d %s\n", path, error,
                   strerror(error));
        m_fd = -1;
        return false;
    }
    m_fd = m_device->Fd();
    return true;
}

bool FPGADriver::Open()
{
    m_name.Append(": ");
    m_name.Append(DevicePath());
    if (m_device && !m_device->SetNonBlocking()) {
        PrintLevel(0, "Fatal Error - Could not set device to non-blocking mode: %s\n",
                   DevicePath());
        CloseDevice();
        return false;
    }
    if (m_event_loop == nullptr || !m_event_loop->AddHandler(this)) {
        PrintLevel(0, "PS failed to add self to event loop\n");
        CloseDevice();
        return false;
    }
    return true;
}

void FPGADriver::CloseDevice()
{
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    m_fd = -1;  // the device closes its own descriptor
    m_device.reset();
}

void FPGADriver::OnWritable()
{
    SetFlags(READ | EXCEP);
}

void FPGADriver::PrintStats(Writable&, bool) {}

bool FPGADriver::Configure(const Group* group)
{
    if (m_device) {
        for (unsigned index : {kDevicePath, kDeviceMode, kDeviceName}) {
            if (m_params.ReloadValue(index, group)) {
                CloseDevice();
                break;
            }
        }
    }
    m_params.Reset();
    m_params.Load(group);
    if (m_device)
        return true;
    return Open();
}

void FPGADriver::ConsoleCommand(FPGADriver* driver, Writable& out, int argc, char** argv)
{
    if (driver == nullptr) {
        out.Printf("Invalid FPGA control object\n");
        return;
    }
    if (argc < 2) {
        out.Printf("%s", kUsage);
        return;
    }
    if (strcmp(argv[1], "stats") == 0) {
        driver->GetStats()->Command(&out, argc - 2, argv + 2);
    } else if (strcmp(argv[1], "params") == 0) {
        driver->m_params.Command(&out, argc - 2, argv + 2);
        if (driver->GetParams() != &driver->m_params)
            driver->GetParams()->Command(&out, argc - 2, argv + 2);
    } else {
        out.Printf("%s", kUsage);
    }
}

void FPGADriver::ConsoleBody(void* context, Writable& out, int argc, char** argv)
{
    ConsoleCommand(static_cast<FPGADriver*>(context), out, argc, argv);
}

void SetCount(ParamSet& set, unsigned index, long value)
{
    const ParamValue* current = set.GetValue(index);
    if (current == nullptr)
        return;
    if (current->GetType() == kParamUnsigned)
        set.SetValue(set.GetName(index), ParamValue::Unsigned(uint32_t(value)));
    else
        set.SetValue(set.GetName(index), ParamValue::Integer(long(int32_t(value))));
}

void AddCount(ParamSet& set, unsigned index, long amount)
{
    SetCount(set, index, set.GetWord(index) + amount);
}

uint32_t ReadProcCounter(const char* path)
{
    uint32_t value = 0;
    ProcEntry entry(path);
    if (!entry.Read(&value))
        return 0;
    return value;
}

}  // namespace Corvane
