#include "hw/fpga/RxFPGADriver.h"

#include <cerrno>
#include <fcntl.h>
#include <strings.h>

#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const ParamDefinition kRxParams[RxFPGADriver::kParamCount] = {
    {"read_limit", ParamValue::Integer(10)},
    {"use_mmap", ParamValue::Integer(1)},
};

const ParamDefinition kRxStats[RxFPGADriver::kStatCount] = {
    {"rx_bytes", ParamValue::Unsigned(0)},
    {"rx_packets", ParamValue::Integer(0)},
    {"rx_dropped", ParamValue::Integer(0)},
    {"Debug_Read_Cnt", ParamValue::Integer(0)},
};

}  // namespace

RxFPGADriver::RxFPGADriver(EventLoop* loop)
    : FPGADriver(loop), m_params(kParamCount, m_param_values, kRxParams),
      m_stats(kStatCount, m_stat_values, kRxStats)
{
    InitTables();
}

RxFPGADriver::RxFPGADriver(const char* path, EventLoop* loop)
    : FPGADriver(path, loop), m_params(kParamCount, m_param_values, kRxParams),
      m_stats(kStatCount, m_stat_values, kRxStats)
{
    InitTables();
}

void RxFPGADriver::InitTables()
{
    m_params.Reset();
    m_stats.Reset();
}

RxFPGADriver::~RxFPGADriver()
{
    RxFPGADriver::CloseDevice();
}

void RxFPGADriver::CloseDevice()
{
    if (Device())
        m_ring.Release(*Device());
    m_mapped = false;
    FPGADriver::CloseDevice();
}

void RxFPGADriver::SetRxAlignment(uint32_t alignment, uint32_t header_length)
{
    m_alignment = alignment;
    m_extra = alignment - header_length - 4;
}

bool RxFPGADriver::Configure(const Group* group)
{
    m_params.Reset();
    m_params.Load(group);
    return FPGADriver::Configure(group);
}

bool RxFPGADriver::MapRing()
{
    Fpga::BDRingInfo info{};
    if (Device()->Ioctl(Fpga::IOCTL_RX_RING_INFO, &info) < 0) {
        PrintLevel(0, "Error acquiring ring info %s \n", ParamText(kDeviceName));
        return false;
    }
    if (!m_ring.Setup(*Device(), Fpga::kMapDescriptors, info) ||
        !m_ring.Setup(*Device(), Fpga::kMapBuffers, info))
        return false;
    m_mapped = true;
    return true;
}

bool RxFPGADriver::Open()
{
    if (!OpenDevice(O_RDWR))
        return false;
    m_mapped = false;
    if (strcasecmp(ParamText(kDeviceName), "sof") != 0 && m_params.GetWord(kUseMmap) != 0) {
        if (!MapRing()) {
            CloseDevice();
            return false;
        }
    }
    m_name.Append("  ");
    m_name.Append(ParamText(kDeviceName));
    return FPGADriver::Open();
}

unsigned long RxFPGADriver::RxBytes() const
{
    return m_stats.GetValue(kRxBytes)->GetUnsigned();
}

void RxFPGADriver::OnReadable()
{
    long limit = m_params.GetWord(kReadLimit);
    if (limit <= 0) {
        SetCount(m_stats, kDebugReadCnt, 0);
        return;
    }
    long mtu = Mtu() > 0 ? Mtu() : 0;
    long handed = 0;
    for (long attempt = 0; attempt < limit; ++attempt) {
        if (m_mapped && !m_ring.Ready())
            return;
        uint8_t* buffer = AllocateRxBuffer(uint32_t(mtu) + 4, m_alignment, m_extra);
        if (buffer == nullptr)
            return;
        ssize_t result;
        if (m_mapped) {
            result = m_ring.RingRead(buffer, uint32_t(mtu));
            if (result == BDRing::kRefused)
                errno = EINVAL;
        } else {
            result = Device() ? Device()->Read(buffer, size_t(mtu)) : -1;
        }
        if (result > 0) {
            AddCount(m_stats, kRxBytes, long(result));
            AddCount(m_stats, kRxPackets, 1);
            ReceivePacket(buffer, uint32_t(result));
            ++handed;
            continue;
        }
        int error = errno;
        FreeRxBuffer(buffer);
        if (result < 0 && error != EAGAIN && error != EWOULDBLOCK)
            AddCount(m_stats, kRxDropped, 1);
        break;
    }
    SetCount(m_stats, kDebugReadCnt, handed);
}

void RxFPGADriver::PrintStats(Writable& out, bool)
{
    static const char* const kBd[6] = {
        "/proc/fpga/pci/rx1/received-cnt",       "/proc/fpga/pci/btp-rx1/received-cnt",
        "/proc/fpga/pci/rx1/mcast-received-cnt", "/proc/fpga/pci/rx2/received-cnt",
        "/proc/fpga/pci/btp-rx2/received-cnt",   "/proc/fpga/pci/rx2/mcast-received-cnt"};
    static const char* const kOverrun[6] = {
        "/proc/fpga/pci/rx1/overrun-cnt",       "/proc/fpga/pci/btp-rx1/overrun-cnt",
        "/proc/fpga/pci/rx1/mcast-overrun-cnt", "/proc/fpga/pci/rx2/overrun-cnt",
        "/proc/fpga/pci/btp-rx2/overrun-cnt",   "/proc/fpga/pci/rx2/mcast-overrun-cnt"};
    uint32_t bd[6], overrun[6];
    for (int i = 0; i < 6; ++i) {
        bd[i] = ReadProcCounter(kBd[i]);
        overrun[i] = ReadProcCounter(kOverrun[i]);
    }
    out.Printf("RX STATS\n");
    out.Printf("\t\t\t\t%16s\t\t\t%16s\n", "RX1", "RX2");
    out.Printf("\t\t\t\t-----------------------------\t\t-----------------------------\n");
    out.Printf("\t\t\t%12s%12s%12s\t%12s%12s%12s\n", "Stats", "BTP", "McastFP", "Stats", "BTP",
               "McastFP");
    out.Printf("BD Count\t\t%12u%12u%12u\t%12u%12u%12u\n", bd[0], bd[1], bd[2], bd[3], bd[4],
               bd[5]);
    out.Printf("BD Overrun Count\t%12u%12u%12u\t%12u%12u%12u\n", overrun[0], overrun[1], overrun[2],
               overrun[3], overrun[4], overrun[5]);
    out.Printf("Pkt Err Count\t\t%12u\t\t%28u\n",
               ReadProcCounter("/proc/fpga/pci/rx1/dma-pkt-err-cnt"),
               ReadProcCounter("/proc/fpga/pci/rx2/dma-pkt-err-cnt"));
    out.Printf("FIFO Write Err\t\t%12u\t\t%28u\n",
               ReadProcCounter("/proc/fpga/pci/rx1/dma-write-err-cnt"),
               ReadProcCounter("/proc/fpga/pci/rx2/fifo-write-err-cnt"));
    out.Printf("FIFO Read Err\t\t%12u\t\t%28u\n",
               ReadProcCounter("/proc/fpga/pci/rx1/fifo-read-err-cnt"),
               ReadProcCounter("/proc/fpga/pci/rx2/fifo-read-err-cnt"));
}

}  // namespace Corvane
