// Segmentation both ways. Byte 0 chooses the segment size (1-64 bytes, 8 slots); the rest is
// (1) a message that is segmented, collected and reassembled by a second assembler, which
// must give it back unchanged, and (2) a stream of received segments ([length byte]
// [bytes]) fed to an assembler the way the link layer does. No buffer may be lost.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages/MsgAssembler.h"
#include "messages/MssgBuf.h"
#include "runtime/Print.h"

using Corvane::MsgAssembler;
using Corvane::MssgBuf;
using Corvane::MssgQueue;

namespace {

// Each input drives the assembler twice over the same bytes: RoundTrip treats them as one message
// and passes its segments from one assembler to another, Receive treats them as a series of
// incoming segments. A broken expectation ends in Fail, which aborts so that the fuzzer records
// the input. Both functions destroy their assemblers on return, and only then does the entry point
// compare the number of allocated buffers with the one it took before.
const int kSlots = 8;

int Silent(int, const char*, va_list)
{
    return 0;
}

[[noreturn]] void Fail(const char* what)
{
    fprintf(stderr, "segmentation: %s\n", what);
    abort();
}

uint32_t Allocated()
{
    return MssgBuf::TotalCount() - MssgBuf::FreeCount();
}

void RoundTrip(const uint8_t* bytes, uint32_t length, int size)
{
    MsgAssembler sender(kSlots, size);
    // An empty message and one too long for all slots must both be refused: with size 10 the limit
    // is 80, so 80 bytes pass and 81 do not.
    bool fits = length > 0 && length <= static_cast<uint32_t>(kSlots * size);
    if (sender.SegmentMsg(bytes, length, length) != fits)
        Fail("SegmentMsg result");
    if (!fits)
        return;
    MssgQueue queue("fuzz queue");
    int count = sender.CollectAndEmptyMssgs(&queue);
    if (count <= 0 || static_cast<uint32_t>(count) != queue.Count())
        Fail("collect count");
    MsgAssembler receiver(kSlots, size);
    while (MssgBuf* buf = queue.Take()) {
        if (receiver.InsertSegment(buf) != MsgAssembler::kNoError)
            Fail("own segment refused");
    }
    if (!receiver.IsComplete())
        Fail("own message incomplete");
    if (receiver.AssembleMsg() != static_cast<int>(length))
        Fail("own message length");
    if (memcmp(receiver.GetMessageBuffer(), bytes, length) != 0)
        Fail("own message bytes");
}

void Receive(const uint8_t* data, size_t size, int segment_size)
{
    MsgAssembler assembler(kSlots, segment_size);
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        // A length byte that runs past the input is cut to what remains, so 05 AA BB gives a
        // two-byte segment; a zero gives an empty one.
        if (n > size - at)
            n = size - at;
        MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
        if (!buf)
            return;
        memcpy(buf->AddTrailer(static_cast<uint32_t>(n)), data + at, n);
        at += n;
        int result = assembler.InsertSegment(buf);
        // A segment of another message drops the partial one and is offered again to the emptied
        // assembler. A refused buffer still belongs to this loop, so the same pointer can be
        // reused, or released below.
        if (result == MsgAssembler::kMessageIdLess || result == MsgAssembler::kMessageIdLarger) {
            assembler.Reset();
            result = assembler.InsertSegment(buf);
        }
        if (result != MsgAssembler::kNoError) {
            MssgBuf::Release(buf, "fuzz");
            continue;
        }
        if (assembler.IsComplete()) {
            int joined = assembler.AssembleMsg();
            if (joined > kSlots * segment_size)
                Fail("joined more than the buffer holds");
            assembler.Reset();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Corvane::SetPrintLevelHook(&Silent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    int segment_size = 1 + data[0] % 64;
    uint32_t before = Allocated();
    RoundTrip(data + 1, static_cast<uint32_t>(size - 1), segment_size);
    Receive(data + 1, size - 1, segment_size);
    if (Allocated() != before)
        Fail("a buffer was lost");
    return 0;
}
