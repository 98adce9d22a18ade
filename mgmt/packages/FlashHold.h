// FlashHold: the process-wide record of the two phases of a package that the rest of the
// program must not disturb: the download (a hold flag, raised at a session start and
// released when the package is handed over or dropped) and the installation (a count,
// raised once per handed-over package and lowered when that attempt ends).
//
// Code that must wait (service and system restarts, mobility actions) queues a callback:
// DeferUntilEnd runs it when the installation count comes back to 0, DeferUntilReleased
// when the hold is released; both return false, queuing nothing, when there is nothing to
// wait for (the caller then acts at once). Queued callbacks run in arrival order. The end
// of the installations clears the hold flag before each queued callback runs. An owner that
// queued a callback reaching into it withdraws it (Withdraw) when it goes first.
//
// Event-loop thread only; no lock.
#pragma once

#include "runtime/Callback.h"

namespace Corvane {

class FlashHold {
public:
    FlashHold() = delete;

    static bool InProgress();
    static bool HoldRequested();
    static bool Begin();
    // False when no installation is counted.
    static bool End();
    static void RequestHold();
    // False when the hold flag is clear.
    static bool ReleaseHold();
    static bool DeferUntilEnd(const Callback& callback);
    static bool DeferUntilReleased(const Callback& callback);
    // Takes the callback (this very callback object) out of both queues, for an owner that
    // goes before it ran, also while End or ReleaseHold is running the queue (one of the
    // callbacks before it withdraws it); the number of entries taken out.
    static int Withdraw(const Callback& callback);
};

}  // namespace Corvane
