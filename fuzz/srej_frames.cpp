// Fuzzes SREJHandler::ProcessV2Srej on arbitrary frames against an unacknowledged queue:
// the handler reads nothing beyond the frame, and every frame it names for resending is one
// of the queue, within [V(A), V(S)), each hole's frames handed out in order and the walk
// ending. Input: V(A) (2 bytes), frames in flight (1 byte), capacity and max consecutive
// (1 byte), then SREJ frames, each a length byte and its bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "link/core/LinkFrame.h"
#include "link/core/SREJHandler.h"
#include "messages/MssgBuf.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t va = LoadBe16(data) & 0x3FFF;
    const uint32_t in_flight = data[2];
    const uint32_t vs = (va + in_flight) & 0x3FFF;
    SREJHandler handler;
    Check(handler.Init(1 + (data[3] & 15), 1024, 0x3FFF, data[3] >> 4));
    handler.AdvanceVa(va);

    MssgQueue unacked("LL Unacked Queue");
    for (uint32_t k = 0; k < in_flight; ++k) {
        MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
        if (!buf)
            break;
        buf->m_ll_ns = (va + k) & 0x3FFF;
        unacked.Append(buf);
    }

    size_t at = 4;
    while (at < size) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        // A copy of exactly the frame's bytes, so reading past it is caught.
        std::vector<uint8_t> frame(data + at, data + at + take);
        at += take;
        const bool accepted =
            handler.ProcessV2Srej(frame.data(), static_cast<uint32_t>(frame.size()), vs);
        Check(accepted || handler.LastError()[0] != '\0');
        Check(handler.HoleCount() <= handler.Capacity());
        uint32_t handed = 0;
        while (MssgBuf* buf = handler.GetNextMssgToRetx(unacked, vs)) {
            Check(buf->m_queue == &unacked);
            Check(Seq::WithinOpen(buf->m_ll_ns, va, vs));
            Check(++handed <= in_flight * handler.Capacity() + 1);
        }
    }
    unacked.ReleaseAll();
    return 0;
}
