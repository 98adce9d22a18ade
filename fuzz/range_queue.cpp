// Fuzzes RangeQueue::Insert on arbitrary sequences: byte 0 gives the hole capacity, bytes
// 1-2 the window, then each pair of bytes a number relative to the next one expected (so
// inputs reach holes, the pile and the window's edge). Every buffer is kept or released
// once (the pool's books balance when the queue is gone), frames come out in order, each
// number once, and the frames held never exceed the window.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzCheck.h"
#include "link/core/RangeQueue.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t used_before = MssgBuf::TotalCount() - MssgBuf::FreeCount();
    {
        RangeQueue queue;
        const uint32_t window = 1 + LoadBe16(data + 1) % 16383;
        Check(queue.Init(1 + data[0] % 16, window, 0x3FFF));
        uint32_t expected = queue.Expected();
        for (size_t at = 3; at + 1 < size; at += 2) {
            const uint32_t seq = (expected + LoadBe16(data + at)) & 0x3FFF;
            MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
            if (!buf)
                break;
            const RangeQueue::Result result = queue.Insert(seq, buf);
            Check(result >= RangeQueue::IN_ORDER_ADVANCE && result <= RangeQueue::OUT_OF_WINDOW);
            while (MssgBuf* ready = queue.PopInOrder()) {
                Check(ready->m_ll_ns == expected);
                expected = (expected + 1) & 0x3FFF;
                MssgBuf::Release(ready, "fuzz");
            }
            Check(queue.Expected() == expected);
            Check(queue.CountFrames() <= window);
            Check(queue.HoleCount() <= queue.Capacity());
            if (queue.HasHoles())
                Check(queue.Hole(0).start == expected);
        }
    }
    Check(MssgBuf::TotalCount() - MssgBuf::FreeCount() == used_before);
    return 0;
}
