// Shared pieces of the link tests: a timer manager driven by hand, a fake upper layer that
// feeds and collects packets, and frame builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "messages/MssgBuf.h"
#include "net/core/PullRequest.h"
#include "net/core/Protocol.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {

// A top-level timer manager: the test fires it after moving the fake tick.
class HandManager : public Timer::Manager {
public:
    HandManager() : Manager("link-test", 2) {}
    bool Reschedule() override { return true; }
};

// The layer above a link: hands out queued packets when pulled (reliable ones only when the
// request allows them) and keeps what is pushed up.
class FakeUpper : public ::Protocol {
public:
    FakeUpper() : Protocol("upper") {}
    ~FakeUpper() override { Clear(); }

    // A packet of size bytes: a 4-byte big-endian number, then filler.
    void QueueReliable(uint32_t number, uint32_t size = 16)
    {
        m_reliable.push_back(Make(number, size, false));
    }
    void QueueUnreliable(uint32_t number, uint32_t size = 16)
    {
        m_unreliable.push_back(Make(number, size, true));
    }

    MssgBuf* PullDown(PullRequest* request) override
    {
        ++pulls;
        if (request) {
            last_request.assign(request->Bytes(), request->Bytes() + PullRequest::kSize);
            if (!request->ReliableAllowed())
                ++unreliable_pulls;
        }
        if (!m_unreliable.empty()) {
            MssgBuf* buf = m_unreliable.front();
            m_unreliable.pop_front();
            return buf;
        }
        if ((!request || request->ReliableAllowed() || give_reliable_anyway) &&
            !m_reliable.empty()) {
            MssgBuf* buf = m_reliable.front();
            m_reliable.pop_front();
            return buf;
        }
        return nullptr;
    }
    bool PushUp(MssgBuf* buf) override
    {
        if (refuse)
            return false;
        received.push_back(buf->m_length >= 4 ? LoadBe32(buf->Data()) : 0xFFFFFFFFu);
        received_unreliable.push_back((buf->m_flags & MssgBuf::kFlagUnreliable) != 0);
        received_lengths.push_back(buf->m_length);
        MssgBuf::Release(buf, "upper");
        return true;
    }
    size_t Waiting() const { return m_reliable.size() + m_unreliable.size(); }
    void Clear()
    {
        for (MssgBuf* buf : m_reliable)
            MssgBuf::Release(buf, "upper");
        for (MssgBuf* buf : m_unreliable)
            MssgBuf::Release(buf, "upper");
        m_reliable.clear();
        m_unreliable.clear();
    }

    int pulls = 0;
    int unreliable_pulls = 0;
    bool refuse = false;
    bool give_reliable_anyway = false;
    std::vector<uint8_t> last_request;
    std::vector<uint32_t> received;
    std::vector<bool> received_unreliable;
    std::vector<uint32_t> received_lengths;

private:
    static MssgBuf* Make(uint32_t number, uint32_t size, bool unreliable)
    {
        MssgBuf* buf = MssgBuf::Allocate("upper", MssgBuf::kDefaultHeadroom);
        if (!buf)
            return nullptr;
        uint8_t* data = buf->AddTrailer(size < 4 ? 4 : size);
        StoreBe32(data, number);
        for (uint32_t i = 4; i < size; ++i)
            data[i] = static_cast<uint8_t>(i);
        if (unreliable)
            buf->m_flags |= MssgBuf::kFlagUnreliable;
        return buf;
    }

    std::deque<MssgBuf*> m_reliable;
    std::deque<MssgBuf*> m_unreliable;
};

// A buffer holding exactly these bytes (headroom 128).
inline MssgBuf* FrameOf(const std::vector<uint8_t>& bytes)
{
    MssgBuf* buf = MssgBuf::Allocate("frame", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return nullptr;
    uint8_t* data = buf->AddTrailer(static_cast<uint32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
        data[i] = bytes[i];
    return buf;
}

// A 6-byte header with the control word, then payload bytes.
inline MssgBuf* ControlFrame(uint32_t control, uint32_t payload = 0, uint16_t address = 0x0001)
{
    std::vector<uint8_t> bytes(6 + payload, 0xEE);
    bytes[0] = static_cast<uint8_t>((address >> 8) | 0x80);
    bytes[1] = static_cast<uint8_t>(address);
    StoreBe32(bytes.data() + 2, control);
    return FrameOf(bytes);
}

// The bytes of a buffer, released afterwards (owner "test").
inline std::vector<uint8_t> TakeBytes(MssgBuf* buf)
{
    if (!buf)
        return {};
    std::vector<uint8_t> bytes(buf->Data(), buf->Data() + buf->m_length);
    MssgBuf::Release(buf, "test");
    return bytes;
}

inline std::string Hex(const std::vector<uint8_t>& bytes, size_t count = SIZE_MAX)
{
    std::string text;
    char two[4];
    for (size_t i = 0; i < bytes.size() && i < count; ++i) {
        snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
        text += two;
    }
    return text;
}

}  // namespace Corvane
