// The device shims.
#include "net/core/DeviceShim.h"

#include <cstring>

#include "net/core/PullRequest.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const ParamDefinition kCounterDefinitions[DeviceShim::kCounterCount] = {
    {"rx_errors", ParamValue::Integer(0)},     {"rx_bursts", ParamValue::Integer(0)},
    {"rx_bytes", ParamValue::Integer(0)},      {"rx_count", ParamValue::Integer(0)},
    {"tx_errors", ParamValue::Integer(0)},     {"tx_bursts", ParamValue::Integer(0)},
    {"tx_bytes", ParamValue::Integer(0)},      {"tx_count", ParamValue::Integer(0)},
    {"num_pulldown", ParamValue::Integer(0)},  {"num_pulldown_needed", ParamValue::Integer(0)},
    {"num_push_down", ParamValue::Integer(0)},
};

constexpr uint32_t kLastDataIndex = MssgBuf::kDataSize - 1;  // 1755

}  // namespace

DeviceShim::DeviceShim(const char* name, uint32_t headroom, uint32_t queue_limit)
    : Protocol(string(name, false)), Timer::Periodic(name),
      m_counters(kCounterCount, m_counter_values, kCounterDefinitions), m_tx_queue(name),
      m_owner(name), m_headroom(headroom), m_queue_limit(queue_limit)
{
    m_counters.Reset();
}

DeviceShim::~DeviceShim()
{
    m_tx_queue.ReleaseAll();
}

void DeviceShim::Add(Counter counter, long amount)
{
    // In place, several times per packet: no value built and assigned.
    ParamValue& value = m_counter_values[counter];
    value.SetInteger(long(int32_t(uint32_t(value.GetInteger()) + uint32_t(amount))));
}

MssgBuf* DeviceShim::BufferOf(uint8_t* data)
{
    if (!data)
        return nullptr;
    uint32_t handle = LoadBe32(data - kHandleBytes);
    MssgBuf* buf = MssgBuf::FromHandle(handle);
    if (!buf || data < buf->m_data + kHandleBytes || data > buf->m_data + MssgBuf::kDataSize) {
        PrintLevel(0, "DeviceShim: data %p carries no buffer handle (0x%08X)\n",
                   static_cast<void*>(data), handle);
        return nullptr;
    }
    return buf;
}

uint8_t* DeviceShim::HandOut(MssgBuf* buf)
{
    if (buf->m_offset < kHandleBytes)
        return nullptr;
    StoreBe32(buf->Data() - kHandleBytes, buf->Handle());
    return buf->Data();
}

bool DeviceShim::Enqueue(MssgBuf* buf)
{
    Add(kNumPushDown, 1);
    ++m_pushes_since_report;
    if (m_tx_queue.Count() < m_queue_limit && m_tx_queue.Append(buf)) {
        EnableDriverWrite(1);
        return true;
    }
    Add(kTxErrors, 1);
    ++m_drops_since_report;
    EnableDriverWrite(1);
    return false;
}

bool DeviceShim::PushDown(MssgBuf* buf)
{
    return Enqueue(buf);
}

int DeviceShim::PullDownNeeded()
{
    Add(kNumPulldownNeeded, 1);
    EnableDriverWrite(1);
    return 0;
}

uint8_t* DeviceShim::AllocateRxBuffer(uint32_t size, uint32_t alignment, uint32_t reserve)
{
    MssgBuf* buf = MssgBuf::Allocate(m_owner, m_headroom);
    if (!buf)
        return nullptr;
    uintptr_t address = reinterpret_cast<uintptr_t>(buf->Data());
    uint32_t gap = alignment ? uint32_t((alignment - address % alignment) % alignment) : 0;
    uint64_t offset = uint64_t(buf->m_offset) + gap + reserve;
    if (offset <= kLastDataIndex) {
        buf->m_offset = uint32_t(offset);
        buf->m_length = 0;
        if (MssgBuf::kDataSize - buf->m_offset >= size && buf->m_offset >= kHandleBytes)
            return HandOut(buf);
    }
    MssgBuf::Release(buf, m_owner);
    return nullptr;
}

void DeviceShim::FreeRxBuffer(uint8_t* data)
{
    if (MssgBuf* buf = BufferOf(data))
        MssgBuf::Release(buf, m_owner);
}

void DeviceShim::DeliverUp(MssgBuf* buf)
{
    Add(kRxBursts, 1);
    Add(kRxCount, 1);
    Add(kRxBytes, long(buf->m_length));
    if (!Protocol::PushUp(buf))
        MssgBuf::Release(buf, m_owner);
}

void DeviceShim::ReceivePacket(uint8_t* data, uint32_t length)
{
    MssgBuf* buf = BufferOf(data);
    if (!buf)
        return;
    if (MssgBuf::kDataSize - buf->m_offset >= length)
        buf->m_length = length;
    DeliverUp(buf);
}

uint8_t* DeviceShim::Finish(MssgBuf* buf, uint32_t* length)
{
    uint8_t* data = nullptr;
    if (buf) {
        data = HandOut(buf);
        if (!data) {
            // Without headroom for the handle the driver could never give it back.
            MssgBuf::Release(buf, m_owner);
        } else {
            if (length)
                *length = buf->m_length;
            Add(kTxBursts, 1);
            Add(kTxBytes, long(buf->m_length));
        }
    }
    Add(kTxCount, 1);
    return data;
}

uint8_t* DeviceShim::DequeueTxPacket(PullRequest* request, uint32_t* length)
{
    Add(kNumPulldown, 1);
    MssgBuf* buf = m_tx_queue.Take();
    if (!buf)
        buf = Protocol::PullDown(request);
    return Finish(buf, length);
}

int DeviceShim::GetQueueLength()
{
    return int(m_tx_queue.Count());
}

void DeviceShim::OnTimeout(uint32_t)
{
    if (m_drops_since_report != 0) {
        Print("%s: TxQueue Saturated! [%u/%u packets dropped]\r\n", m_owner, m_drops_since_report,
              m_pushes_since_report);
        m_drops_since_report = 0;
    }
    m_pushes_since_report = 0;
}

void DeviceShim::Command(Writable* out, int argc, const char* const* argv)
{
    if (argc < 1) {
        out->Printf("Usage:\tstats|queue");
        return;
    }
    if (strcasecmp(argv[0], "stats") == 0)
        m_counters.Command(out, argc - 1, argv + 1);
    else if (strcasecmp(argv[0], "queue") == 0)
        out->Printf("queue limit %u current len %d\n", m_queue_limit, GetQueueLength());
}

// --- FPGAShim ------------------------------------------------------------------------------

FPGAShim::FPGAShim(const char* name, uint32_t headroom, uint32_t queue_limit)
    : DeviceShim(name, headroom, queue_limit)
{}

bool FPGAShim::PrependRecordHeader(MssgBuf* buf)
{
    uint32_t packet = buf->m_length;
    uint8_t* header = buf->InsertHeader(kRecordHeader);
    if (!header)
        return false;
    StoreBe32(header, packet + (kRecordHeader - kRecordLengthBytes));
    return true;
}

bool FPGAShim::PushDown(MssgBuf* buf)
{
    if (!PrependRecordHeader(buf)) {
        Add(kTxErrors, 1);
        MssgBuf::Release(buf, m_owner);
        return true;
    }
    if (Enqueue(buf))
        return true;
    buf->RemoveHeader(kRecordHeader);
    return false;
}

uint8_t* FPGAShim::AllocateRxBuffer(uint32_t size, uint32_t alignment, uint32_t reserve)
{
    m_rx_alignment = alignment;
    m_rx_reserve = reserve;
    return DeviceShim::AllocateRxBuffer(size, alignment, reserve);
}

void FPGAShim::ReceivePacket(uint8_t* data, uint32_t length)
{
    MssgBuf* buf = BufferOf(data);
    if (!buf)
        return;
    if (MssgBuf::kDataSize - buf->m_offset >= length)
        buf->m_length = length;

    while (buf) {
        uint32_t record = buf->m_length >= kRecordLengthBytes ? LoadBe32(buf->Data()) : 0;
        if (record == 0) {
            PrintLevel(0, "FPGAShim: PushUpBuffer() - Corrupt MssgBuf (prefix missing or zero)!\n");
            break;
        }
        buf->RemoveHeader(kRecordLengthBytes);
        if (buf->m_length < record) {
            PrintLevel(0, "FPGAShim: PushUpBuffer() - Corrupt MssgBuf (too small)!\n");
            break;
        }
        MssgBuf* next = nullptr;
        if (buf->m_length > record) {
            uint32_t rest = buf->m_length - record;
            uint8_t* area = DeviceShim::AllocateRxBuffer(rest, m_rx_alignment, m_rx_reserve);
            next = area ? BufferOf(area) : nullptr;
            if (!next) {
                PrintLevel(3, "FPGAShim: PushUpBuffer() - Out of Memory!\n");
                break;
            }
            memcpy(area, buf->Data() + record, rest);
            next->m_length = rest;
            buf->m_length = record;
        }
        DeliverUp(buf);
        buf = next;
    }
    if (buf) {
        Add(kRxErrors, 1);
        MssgBuf::Release(buf, m_owner);
    }
}

void FPGAShim::MarkMesh(PullRequest* request, const MssgBuf* buf)
{
    if (request)
        request->SetMesh(buf->m_mesh_peer != 0 ? 1 : 0);
}

MssgBuf* FPGAShim::PullRecord(PullRequest* request)
{
    if (!m_upper)
        return nullptr;
    MssgBuf* buf = Protocol::PullDown(request);
    if (buf && !PrependRecordHeader(buf)) {
        Add(kTxErrors, 1);
        MssgBuf::Release(buf, m_owner);
        buf = nullptr;
    }
    return buf;
}

uint8_t* FPGAShim::DequeueTxPacket(PullRequest* request, uint32_t* length)
{
    Add(kNumPulldown, 1);
    MssgBuf* buf = m_tx_queue.Take();
    if (!buf)
        buf = PullRecord(request);
    if (!buf)
        buf = m_tx_queue.Take();  // the pull may have pushed into the queue
    if (buf)
        MarkMesh(request, buf);
    return Finish(buf, length);
}

int FPGAShim::GetQueueLength()
{
    return DeviceShim::GetQueueLength() + (m_tx_control ? m_tx_control->GetQueueDepth() : 0);
}

// --- TDMAShim ------------------------------------------------------------------------------

TDMAShim::TDMAShim(const char* name, uint32_t headroom, uint32_t queue_limit)
    : FPGAShim(name, headroom, queue_limit)
{}

void TDMAShim::ReceivePacket(uint8_t* data, uint32_t length)
{
    DeviceShim::ReceivePacket(data, length);
}

uint8_t* TDMAShim::DequeueTxPacket(PullRequest* request, uint32_t* length)
{
    Add(kNumPulldown, 1);
    MssgBuf* buf = nullptr;
    if (m_network_state < kInNetwork)
        m_tx_queue.ReleaseAll();
    else
        buf = m_tx_queue.Take();
    if (!buf)
        buf = PullRecord(request);
    if (!buf)
        buf = m_tx_queue.Take();
    if (!buf)
        return Finish(nullptr, length);

    if (m_trailer_bytes > 0) {
        uint8_t* trailer = buf->AddTrailer(uint32_t(m_trailer_bytes));
        if (!trailer) {
            MssgBuf::Release(buf, m_owner);
            return Finish(nullptr, length);
        }
        memset(trailer, 0, uint32_t(m_trailer_bytes));
    }
    MarkMesh(request, buf);
    return Finish(buf, length);
}

// --- SHIM::Layer ---------------------------------------------------------------------------

namespace SHIM {
Layer::Layer() : Protocol(string("shim", false)) {}
}  // namespace SHIM

}  // namespace Corvane
