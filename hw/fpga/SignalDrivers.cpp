#include "hw/fpga/SignalDrivers.h"

#include <cstring>
#include <fcntl.h>

#include "runtime/Print.h"

namespace Corvane {

bool SignalDriver::Open()
{
    if (!OpenDevice(O_RDONLY))
        return false;
    return FPGADriver::Open();
}

void SignalDriver::ReadOneByte(const char* failure_text)
{
    uint8_t signal = 0;
    if (Device() && Device()->Read(&signal, 1) == 1)
        Fire();
    else
        PrintLevel(0, "%s", failure_text);
}

const char* TxSOFDriver::DevicePath()
{
    BuildPath(ParamText(kDevicePath), "tdma", "tx_sof");
    return PathBuffer();
}

const char* TxBTPReqDriver::DevicePath()
{
    BuildPath(ParamText(kDevicePath), "tdma", "btp_req");
    return PathBuffer();
}

const char* RxMCDIntDriver::DevicePath()
{
    BuildPath(ParamText(kDevicePath), "mcd", "int");
    return PathBuffer();
}

void RxMCDIntDriver::Mask(bool masked)
{
    int mask = Device()->Ioctl(Fpga::IOCTL_MCD_GET_MASK, nullptr);
    uint32_t word =
        masked ? uint32_t(mask) & ~uint32_t(kHandledBits) : uint32_t(mask) | kHandledBits;
    Device()->Ioctl(Fpga::IOCTL_MCD_SET_MASK, &word);
    Device()->Ioctl(Fpga::IOCTL_MCD_GET_MASK, nullptr);
}

void RxMCDIntDriver::OnReadable()
{
    if (!Device())
        return;
    Mask(true);
    uint8_t bytes[4];
    if (Device()->Read(bytes, sizeof bytes) != ssize_t(sizeof bytes)) {
        PrintLevel(0, "Error reading MCD_INT status\n");
        return;
    }
    uint32_t status;
    memcpy(&status, bytes, sizeof status);  // a host-order device word
    if (status & kFecOverflow)
        PrintLevel(0, "Received FEC Overflow Interrupt\n");
    if (status & kMissedEop)
        PrintLevel(0, "Received Missed EOP Interrupt\n");
    if (status & kBufferOverrun)
        PrintLevel(0, "Received Buffer Overrun Interrupt\n");
    Fire();
    Mask(false);
}

}  // namespace Corvane
