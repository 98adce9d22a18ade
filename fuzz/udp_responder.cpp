// Hands the bytes to the UDP query responder as one received datagram, both with time
// messages accepted and refused: every datagram is counted exactly once (a query, an
// error, or a time stamp handled), and a time stamp reaches the clock check only when it
// is in range and at least 10 s from the clock.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

#include "control/SorvikStackMgr.h"
#include "control/SorvikUdpQueryResponder.h"
#include "crypto/core/FipsMode.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

class RecordingStackMgr : public SorvikStackMgr {
public:
    explicit RecordingStackMgr(TimeKeeper* keeper) : SorvikStackMgr(keeper) {}
    bool CheckSystemTime(int64_t received, int64_t local) override
    {
        int64_t difference = received > local ? received - local : local - received;
        if (received < 0 || received > 2147483646 || difference < 10)
            abort();
        ++checks;
        return true;
    }
    int checks = 0;
};

int Quiet(const char*, va_list)
{
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        SetPrintHook(Quiet);
        SetFipsMode(false);
        return true;
    }();
    (void)once;
    static EventLoop loop;
    static RecordingStackMgr manager(&loop);
    static SorvikUdpQueryResponder responder("fuzz", &loop);
    static bool attached = [] {
        responder.SetTimerManager(&manager);
        return true;
    }();
    (void)attached;

    for (bool accept : {true, false}) {
        responder.SetTimeMessagesAccepted(accept);
        long before = responder.GetCounter("rx_requests") + responder.GetCounter("rx_errors");
        TxRx_buf datagram;
        if (!datagram.Reserve(static_cast<int>(size) + 1))
            return 0;
        if (size)
            memcpy(datagram.buf, data, size);
        datagram.len = static_cast<int>(size);
        datagram.addr.Parse("INET;10.0.0.1;4000");
        responder.OnDatagram(&datagram);
        long after = responder.GetCounter("rx_requests") + responder.GetCounter("rx_errors");
        bool time_stamp = accept && size >= 4 && memcmp(data, "\x00\x00\x00\x35", 4) == 0;
        if (after - before != (time_stamp ? 0 : 1))
            abort();
    }
    return 0;
}
