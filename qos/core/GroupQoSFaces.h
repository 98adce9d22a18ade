// The two faces through which the GroupQoS scheduler's priority groups and requester
// tables see the units they serve and own. Groups and tables never see a unit as a whole:
// - `GroupQoS::Requester` is what a priority group serves. A requester has three loops,
//   kind 0 CIR, 1 RT and 2 MIR (the MIR loop serves the best-effort table), each with a
//   running key, a demand and a queued flag; most operations act on the current loop,
//   chosen by SelectLoop.
// - `GroupQoS::Resource` is the owner of a priority group: the group asks it for bytes and
//   for tracing only through these operations.
// GroupQoS::Unit implements both. Both are abstract and hold no data.
#pragma once

#include <cstdint>

namespace Corvane {

class Writable;

namespace GroupQoS {

class PriorityGroup;

// Loop kinds, also the kinds of the requester tables.
enum LoopKind : int {
    kLoopCir = 0,
    kLoopRt = 1,
    kLoopMir = 2,  // the best-effort table's kind
};
constexpr int kLoopCount = 3;

class Requester {
public:
    virtual ~Requester() = default;

    // The requester's name ("" when it has none).
    virtual const char* GetName() const = 0;
    // The loop of that kind becomes current; any other kind leaves no current loop.
    virtual void SelectLoop(int kind) = 0;
    // Keys, fractions, demands and queued flags of all three loops to zero.
    virtual void ResetLoops() = 0;
    // The queued flag of the current loop (false without one).
    virtual bool IsQueued() const = 0;
    // Sets it; nothing without a current loop.
    virtual void SetQueued(bool queued) = 0;
    // The running key of the current loop (0 without one).
    virtual uint32_t GetKey() const = 0;
    virtual void SetKey(uint32_t key) = 0;
    // Offered bytes -> the bytes taken, 0 or more. A requester that takes bytes hands out
    // data for them (a service level gives out one buffer, a pull layer pulls one).
    virtual int32_t Allocate(int32_t offered) = 0;
    // The bytes still wanted in the current loop, 0 or more.
    virtual int32_t GetPendingDemand() = 0;
    // Called by the group on the requester it has just served: advances the running keys
    // by the cost of the bytes and takes them from the credits.
    virtual void Charge(int32_t bytes) = 0;
    // Advances the current loop's running key by cost x bytes.
    virtual void AdvanceKey(int32_t bytes) = 0;
    // The cost of a byte, a number above 0.
    virtual double GetCost() const = 0;
    // Records a warning text.
    virtual void AddWarning(const char* text) = 0;
    // The requester's status lines, each behind indent.
    virtual void PrintStatus(const char* indent, Writable* sink) = 0;
};

class Resource {
public:
    virtual ~Resource() = default;

    // Whether the owner still has bytes to hand out in the current pass.
    virtual bool HasAvailable() = 0;
    // The owner's bytes left (its pool).
    virtual int32_t GetAvailable() = 0;
    virtual void SetAvailable(int32_t bytes) = 0;
    // Sticky mode: the CIR loop serves requesters in list order, draining each.
    virtual bool IsSticky() = 0;
    // True: a table's bytes are shared among the requesters of equal key in proportion to
    // 1/cost; false: one requester at a time.
    virtual bool IsWeightedShare() = 0;
    // The owner deletes the group when it is one of its own; nothing may touch the group
    // after this call.
    virtual void ReleaseGroup(PriorityGroup* group) = 0;
    // Whether the owner's trace set has a member.
    virtual bool IsTraceOn() = 0;
    // The text to the owner's trace members of that level or more.
    virtual void TraceText(int level, const char* text) = 0;
};

// Kind texts used in table messages: "CIR", "RT", "BE", otherwise "UNKNOWN".
const char* KindText(int kind);

}  // namespace GroupQoS
}  // namespace Corvane
