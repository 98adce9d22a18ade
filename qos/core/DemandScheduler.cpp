/*
 * Decides which VR reports its demand next and adds up what the registered sources ask for on its
 * behalf. NextVR yields an id, GetDemand totals the sources for it, and the following NextVR uses
 * that total to return the id to the active queue or move it to the idle one. The two calls must
 * therefore alternate. Every kRotation-th NextVR moves one idle id back, so that idle VRs are
 * polled again.
 */
#include "qos/core/DemandScheduler.h"

namespace Corvane {
namespace Demand {

Interface::Interface(const string& name) : m_name(name), m_period(kDefaultPeriod) {}

Interface::~Interface() = default;

int32_t Interface::GetPeriod() const
{
    return m_period;
}

void Interface::SetPeriod(int32_t milliseconds)
{
    m_period = milliseconds;
}

const char* Interface::GetName() const
{
    return m_name.Text();
}

int32_t Interface::GetDemand(uint32_t, uint8_t*, int32_t* realtime, uint8_t*)
{
    if (realtime)
        *realtime = 0;
    return 0;
}

int32_t Interface::GetDepthDemand(int32_t, uint8_t*, int32_t* realtime, uint8_t*)
{
    if (realtime)
        *realtime = 0;
    return 0;
}

int32_t Interface::GetRateDemand(int32_t, uint8_t*, int32_t* realtime, uint8_t*)
{
    if (realtime)
        *realtime = 0;
    return 0;
}

Queue::Queue() : m_slots(), m_read(0), m_write(0) {}

Queue::~Queue() = default;

void Queue::Clear()
{
    m_read = 0;
    m_write = 0;
}

uint16_t Queue::Front() const
{
    return IsEmpty() ? 0 : m_slots[m_read];
}

bool Queue::Pop()
{
    if (IsEmpty())
        return false;
    m_read = (m_read + 1) % kSlots;
    return true;
}

bool Queue::Push(uint16_t id)
{
    uint32_t next = (m_write + 1) % kSlots;
    // One slot stays free, so that equal indices mean empty and never full.
    if (next == m_read)
        return false;
    m_slots[m_write] = id;
    m_write = next;
    return true;
}

bool Queue::Remove(uint16_t id)
{
    for (uint32_t i = m_read; i != m_write; i = (i + 1) % kSlots) {
        if (m_slots[i] != id)
            continue;
        // Every later entry moves one place towards the head.
        for (uint32_t j = i; j != m_write; j = (j + 1) % kSlots)
            m_slots[j] = m_slots[(j + 1) % kSlots];
        m_write = (m_write + kSlots - 1) % kSlots;
        return true;
    }
    return false;
}

int Queue::Count() const
{
    // Adding kSlots first keeps the unsigned difference from wrapping when the write index has
    // gone round.
    return static_cast<int>((m_write + kSlots - m_read) % kSlots);
}

Scheduler::Scheduler()
    : m_sources(), m_count(0), m_countdown(kRotation), m_last_total(0), m_last_realtime(0)
{}

Scheduler::~Scheduler() = default;

void Scheduler::Reset()
{
    m_countdown = kRotation;
    m_count = 0;
    m_last_total = 0;
    m_last_realtime = 0;
    m_active.Clear();
    m_idle.Clear();
}

bool Scheduler::Enqueue(uint16_t vr_id)
{
    return m_active.Push(vr_id);
}

bool Scheduler::Register(Interface* source)
{
    if (m_count >= kMaxSources)
        return false;
    m_sources[m_count++] = source;
    return true;
}

void Scheduler::Activate(uint16_t vr_id)
{
    if (!m_idle.Remove(vr_id))
        return;
    // The idle queue gave the id up first, so it is never in both queues through this call.
    m_active.Push(vr_id);
    // With a total of 0 the next NextVR would send the front VR to the idle queue, and that may be
    // the one just activated.
    if (m_last_total == 0)
        m_last_total = 1;
}

uint16_t Scheduler::NextVR()
{
    if (!m_active.IsEmpty()) {
        uint16_t reported = m_active.Front();
        m_active.Pop();
        if (m_last_total == 0)
            m_idle.Push(reported);
        else
            m_active.Push(reported);
    }
    if (--m_countdown == 0) {
        m_countdown = kRotation;
        if (!m_idle.IsEmpty()) {
            uint16_t promoted = m_idle.Front();
            m_idle.Pop();
            m_active.Push(promoted);
        }
    }
    // The id stays at the front until the next call; an empty queue gives 0.
    return m_active.Front();
}

int32_t Scheduler::GetDemand(uint16_t vr_id, uint8_t* flag_a, int32_t* realtime, uint8_t* flag_b)
{
    m_last_total = 0;
    m_last_realtime = 0;
    for (int i = 0; i < m_count; ++i) {
        if (!m_sources[i])
            continue;
        int32_t count = 0;
        int32_t demand = m_sources[i]->GetDemand(vr_id, flag_a, &count, flag_b);
        // Summed unsigned so that overflow wraps: two demands of 1500000000 return a negative
        // total, which Quantizer::Encode treats as the full range.
        m_last_total += static_cast<uint32_t>(demand);
        m_last_realtime += static_cast<uint32_t>(count);
    }
    if (realtime)
        *realtime = static_cast<int32_t>(m_last_realtime);
    return static_cast<int32_t>(m_last_total);
}

}  // namespace Demand
}  // namespace Corvane
