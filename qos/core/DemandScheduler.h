// Transmit demand: the sources that report it and the scheduler that picks which virtual
// remote (VR) is reported next.
//
// `Demand::Interface` is the base of every object that queues transmit data for a VR (each
// QoS distributor, the pull engine). Its three demand operations share one pattern: a
// first value (the VR id for GetDemand, a period in milliseconds for the other two), a
// flag byte A, a real-time count and a flag byte B, all written through pointers, and the
// demand as the result. A source writes its real-time share and may set or clear either
// flag (the caller clears both before asking); a source that does not serve the VR writes
// nothing and returns 0. The defaults write 0 to the real-time count and return 0.
//
// `Demand::Queue` is a ring of at most 256 VR ids (257 slots, one always free).
//
// `Demand::Scheduler` holds up to 272 registered sources (not owned: they must outlive
// their registration until the next Reset) and two queues. Once per demand period the
// control plane calls NextVR, then GetDemand for the VR returned. A VR whose last report
// had demand keeps its place in the rotating active queue; one without drops to the idle
// queue, from which one VR is promoted every tenth NextVR. Activate brings an idle VR
// back at once. Totals are 32-bit and wrap.
//
// Event-loop thread only; no locks.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {
namespace Demand {

class Interface {
public:
    // The period a source starts with, in milliseconds.
    static constexpr int32_t kDefaultPeriod = 100;

    // Shares the name's body (no copy); period 100.
    explicit Interface(const string& name);
    virtual ~Interface();

    virtual int32_t GetPeriod() const;
    // Stored unchecked.
    virtual void SetPeriod(int32_t milliseconds);
    // The name's text, "" when it has none.
    virtual const char* GetName() const;
    virtual int32_t GetDemand(uint32_t vr_id, uint8_t* flag_a, int32_t* realtime, uint8_t* flag_b);
    virtual int32_t GetDepthDemand(int32_t period_ms, uint8_t* flag_a, int32_t* realtime,
                                   uint8_t* flag_b);
    virtual int32_t GetRateDemand(int32_t period_ms, uint8_t* flag_a, int32_t* realtime,
                                  uint8_t* flag_b);

private:
    string m_name;
    int32_t m_period;
};

class Queue {
public:
    static constexpr uint32_t kSlots = 257;
    static constexpr int kCapacity = 256;

    Queue();
    virtual ~Queue();

    void Clear();
    bool IsEmpty() const { return m_read == m_write; }
    // The id at the head, 0 when empty.
    uint16_t Front() const;
    // False when empty.
    bool Pop();
    // False when full (the id is dropped).
    bool Push(uint16_t id);
    // Takes out the first occurrence of id, the others keeping their order; whether it was
    // there.
    bool Remove(uint16_t id);
    int Count() const;

private:
    uint16_t m_slots[kSlots];
    uint32_t m_read;
    uint32_t m_write;
};

class Scheduler {
public:
    static constexpr int kMaxSources = 272;
    static constexpr uint32_t kRotation = 10;

    Scheduler();
    virtual ~Scheduler();

    // Countdown 10, no sources, totals 0, both queues empty.
    void Reset();
    // Onto the active queue; false when it is full.
    virtual bool Enqueue(uint16_t vr_id);
    // Appends the source (one registered twice is asked twice); false when 272 are
    // registered already.
    virtual bool Register(Interface* source);
    // An idle VR moves to the tail of the active queue (and, when the last total is 0, the
    // last total becomes 1 so the next NextVR keeps it); any other id changes nothing.
    virtual void Activate(uint16_t vr_id);
    // The VR to report next (0 when the active queue is empty): the VR reported last goes
    // back to the tail of the active queue when it had demand, to the idle queue when not;
    // every tenth call promotes the head of the idle queue.
    virtual uint16_t NextVR();
    // The VR's total demand over all sources in registration order; the real-time total
    // goes through realtime. Both flag pointers go to every source as given.
    virtual int32_t GetDemand(uint16_t vr_id, uint8_t* flag_a, int32_t* realtime, uint8_t* flag_b);

    int GetSourceCount() const { return m_count; }
    const Queue& GetActive() const { return m_active; }
    const Queue& GetIdle() const { return m_idle; }
    uint32_t GetLastTotal() const { return m_last_total; }
    uint32_t GetLastRealtimeTotal() const { return m_last_realtime; }

private:
    Interface* m_sources[kMaxSources];
    int m_count;
    Queue m_active;
    Queue m_idle;
    uint32_t m_countdown;
    uint32_t m_last_total;
    uint32_t m_last_realtime;
};

}  // namespace Demand
}  // namespace Corvane
