#include "messages/MsgAssembler.h"

#include <cstring>

#include "runtime/ByteOrder.h"
#include "messages/MssgBuf.h"
#include "runtime/Mem.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const int kLogLevel = 3;
const char* const kOwner = "MsgAssembler";
const char* const kResetOwner = "MsgAssembler::Reset";
const uint16_t kInvalidIndex = 0xffff;

// True when id r is older than the held id h, in 32-bit sequence space.
bool IsOlder(uint32_t r, uint32_t h)
{
    if (r < h)
        return h - r < 0x7fffffffu;
    return r - h > 0x7ffffffeu;
}

}  // namespace

MsgAssembler::MsgAssembler(int max_segments, int segment_size)
    : m_last_index(0), m_message_id(0), m_slots(nullptr),
      m_max_segments(max_segments > 0 ? max_segments : 0),
      m_segment_size(segment_size > 0 ? segment_size : 0), m_reassembly(nullptr),
      m_reassembly_size(0), m_expected(0), m_received(0)
{
    if (m_max_segments > 0) {
        m_slots = static_cast<MssgBuf**>(
            MemCalloc(static_cast<size_t>(m_max_segments), sizeof(MssgBuf*)));
        if (!m_slots)
            m_max_segments = 0;
    }
}

MsgAssembler::~MsgAssembler()
{
    ReleaseSlots();
    MemFree(m_slots);
    MemFree(m_reassembly);
}

MssgBuf* MsgAssembler::GetMssgBuf(int index) const
{
    return (index >= 0 && index < m_max_segments) ? m_slots[index] : nullptr;
}

void MsgAssembler::ReleaseSlots()
{
    for (int i = 0; i < m_max_segments; ++i) {
        if (m_slots[i]) {
            MssgBuf::Release(m_slots[i], kResetOwner);
            m_slots[i] = nullptr;
        }
    }
}

void MsgAssembler::Reset()
{
    ReleaseSlots();
    m_last_index = 0;
    m_message_id = 0;
    m_expected = 0;
    m_received = 0;
}

bool MsgAssembler::SegmentMsg(const uint8_t* bytes, uint32_t length, uint32_t message_id)
{
    if (length == 0) {
        PrintLevel(kLogLevel, "Cannot process empty packet\n");
        return false;
    }
    Reset();
    uint32_t placed = 0;
    int index = 0;
    while (placed < length && index < m_max_segments) {
        MssgBuf* buf = MssgBuf::Allocate(kOwner, MssgBuf::kDefaultHeadroom);
        if (!buf) {
            PrintLevel(kLogLevel, "SegmentMsg(...): no enough memory\n");
            Reset();
            return false;
        }
        m_slots[index] = buf;
        uint32_t rest = length - placed;
        uint32_t n = rest < static_cast<uint32_t>(m_segment_size) ? rest : m_segment_size;
        uint8_t* header = buf->InsertHeader(kHeaderSize);
        if (!header) {
            PrintLevel(kLogLevel, "SegmentMsg(...): Cannot insert header, size = %u\n",
                       buf->m_offset);
            Reset();
            return false;
        }
        StoreBe32(header, message_id);
        StoreBe16(header + 4, static_cast<uint16_t>(index));
        header[6] = n == rest ? kLastSegment : 0;
        header[7] = 0;
        uint8_t* payload = buf->AddTrailer(n);
        if (!payload) {
            PrintLevel(kLogLevel, "SegmentMsg(...): Cannot AddTrailer(%d)\n", static_cast<int>(n));
            Reset();
            return false;
        }
        memcpy(payload, bytes + placed, n);
        placed += n;
        ++index;
    }
    if (placed < length) {
        PrintLevel(kLogLevel, "SegmentMsg(...): Message too big to be segmented\n");
        Reset();
        return false;
    }
    m_last_index = index - 1;
    m_message_id = message_id;
    return true;
}

int MsgAssembler::CollectAndEmptyMssgs(MssgQueue* queue)
{
    int moved = 0;
    for (int i = 0; i <= m_last_index; ++i) {
        MssgBuf* buf = GetMssgBuf(i);
        if (!buf) {
            PrintLevel(kLogLevel, "CollectAndEmptyMssgs(): GetMssgBuf(%d) = NULL\n", i);
            return -2;
        }
        queue->Append(buf);  // the newest: segment 0 is taken first
        m_slots[i] = nullptr;
        ++moved;
    }
    m_last_index = 0;
    m_message_id = 0;
    ReleaseSlots();
    return moved;
}

int MsgAssembler::InsertSegment(MssgBuf* buffer)
{
    if (!buffer)
        return kNullPointer;
    if (buffer->m_length < kHeaderSize + 1)
        return kInvalidMessage;
    const uint8_t* header = buffer->Data();
    uint32_t id = LoadBe32(header);
    uint16_t index = LoadBe16(header + 4);
    bool last = (header[6] & kLastSegment) != 0;
    if (index == kInvalidIndex)
        return kInvalidMessage;
    if (index >= m_max_segments || (m_expected != 0 && index >= m_expected))
        return kInvalidSegmentId;
    if (m_received != 0 && id != m_message_id)
        return IsOlder(id, m_message_id) ? kMessageIdLess : kMessageIdLarger;
    if (m_slots[index])
        return kDuplicatedSegment;
    if (last && m_expected != 0)
        return kDuplicatedLastSegment;

    if (m_received == 0)
        m_message_id = id;
    m_slots[index] = buffer;
    if (index > m_last_index)
        m_last_index = index;
    ++m_received;
    if (last)
        m_expected = index + 1;
    return kNoError;
}

int MsgAssembler::AssembleMsg()
{
    if (static_cast<uint32_t>(m_expected) != m_received) {
        PrintLevel(kLogLevel, "Message is not complete\n");
        return -1;
    }
    if (!m_reassembly) {
        uint64_t size = static_cast<uint64_t>(m_max_segments) * m_segment_size;
        if (size > 0 && size <= UINT32_MAX)
            m_reassembly = static_cast<uint8_t*>(MemMalloc(static_cast<size_t>(size)));
        if (!m_reassembly) {
            PrintLevel(kLogLevel, "Tmp buf is NULL\n");
            return -4;
        }
        m_reassembly_size = static_cast<uint32_t>(size);
    }
    uint32_t total = 0;
    for (int i = 0; i <= m_last_index; ++i) {
        MssgBuf* buf = m_slots[i];
        if (!buf) {
            PrintLevel(kLogLevel, "Message buf is empty\n");
            return -2;
        }
        uint32_t payload = buf->m_length > kHeaderSize ? buf->m_length - kHeaderSize : 0;
        if (payload == 0 || payload > m_reassembly_size - total) {
            PrintLevel(kLogLevel, "AssembleMsg: corrupted packet(%d, %p, %p)\n", i,
                       static_cast<void*>(buf), static_cast<void*>(m_reassembly));
            return -3;
        }
        memcpy(m_reassembly + total, buf->Data() + kHeaderSize, payload);
        total += payload;
    }
    return static_cast<int>(total);
}

const char* MsgAssembler::ResultText(int result)
{
    static const char* const kTexts[] = {
        "No Error",
        "Invalid Message",
        "Invalid segment id",
        "Invalid message id",
        "Message ID is less than expected",
        "Message ID is larger than expected",
        "Duplicated segment",
        "Duplicated last segment",
        "Pointer is NULL",
    };
    if (result < 0 || result > kNullPointer)
        return "undefined error";
    return kTexts[result];
}

}  // namespace Corvane
