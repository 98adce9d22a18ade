// Package session messages from outside: a sequence of messages (each a length byte and
// its bytes) from one of two senders into one receiver. Every reply the receiver sends is
// a status or resend request with a header that checks, and a package handed over holds
// exactly the bytes its session received.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "mgmt/packages/FlashHold.h"
#include "mgmt/packages/McastSession.h"
#include "mgmt/packages/Package.h"

using namespace Corvane;

namespace {

class QuietManager : public MCAST::Manager {
public:
    void Send(StreamSegment* m, uint32_t, uint16_t) override
    {
        const uint32_t length = m->Length();
        Check(length == 8 || length == 12);
        Check(PackageChecksum(m->Data(), length, 0) == kChecksumValid);
        Check(m->Data()[1] == (length == 8 ? MCAST::kStatus : MCAST::kResendRequest));
    }
    void PushPackage(const std::string&, SegmentList& data) override
    {
        uint64_t held = 0;
        for (StreamSegment* s = data.First(); s; s = data.Next(s))
            held += s->Length();
        Check(held == received);
        FlashHold::ReleaseHold();
    }

    uint32_t received = 0;

protected:
    bool ReadTmpBlocks(uint64_t* blocks) override
    {
        *blocks = 100000;
        return true;
    }
    void Remount(long) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietManager manager;
    uint32_t ownAddress = 0x0A010203;
    MCAST::RxService rx(&manager, ownAddress, 0x00C0FFEE);
    const uint8_t* p = data;
    size_t left = size;
    while (left > 1) {
        const uint8_t selector = p[0];
        size_t length = p[1] < left - 2 ? p[1] : left - 2;
        StreamSegment message;
        Check(message.Init(static_cast<uint32_t>(length) + 1));
        memcpy(message.Data(), p + 2, length);
        message.SetLength(static_cast<uint32_t>(length));
        manager.received = rx.BytesReceived();
        rx.Receive(&message, (selector & 1) ? 0x0A000001 : 0x0A000002, 9000);
        p += 2 + length;
        left -= 2 + length;
    }
    while (FlashHold::End()) {
    }
    FlashHold::ReleaseHold();
    return 0;
}
