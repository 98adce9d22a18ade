// Semaphore callbacks for the switch-chip driver's tests.
//
// While an SmiSemaphores object lives, its static callbacks (FillConfig puts them into a
// configuration) serve every driver record. Handles are the addresses of its slots, so they
// use the whole pointer width. It counts creates, can fail the k-th create, and records as a
// violation every take of a semaphore that is already held (the driver would deadlock on a
// real semaphore), every give of one that is free, and every use of an unknown or deleted
// handle. Held() tells whether an operation returned while still holding one.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

class SmiSemaphores {
public:
    SmiSemaphores();
    ~SmiSemaphores();
    SmiSemaphores(const SmiSemaphores&) = delete;
    SmiSemaphores& operator=(const SmiSemaphores&) = delete;

    void FillConfig(SwitchDriverConfig& config) const;

    void FailCreate(int k) { m_failCreate = k; }  // the k-th create (1-based) returns 0
    int Creates() const { return m_creates; }
    int Live() const;
    int Held() const;
    const std::vector<SwSemHandle>& Deleted() const { return m_deleted; }
    const std::vector<SwSemHandle>& Created() const { return m_created; }
    const std::vector<std::string>& Violations() const { return m_violations; }
    // Which record field a handle is, for messages: its index in creation order, or -1.
    int IndexOf(SwSemHandle handle) const;

    static SwSemHandle Create(uint32_t initial);
    static int Delete(SwSemHandle handle);
    static int Take(SwSemHandle handle, uint32_t timeout);
    static int Give(SwSemHandle handle);

private:
    struct Slot {
        bool live = true;
        int count = 1;
    };
    Slot* Find(SwSemHandle handle, const char* what);

    std::deque<Slot> m_slots;
    std::vector<SwSemHandle> m_created;
    std::vector<SwSemHandle> m_deleted;
    std::vector<std::string> m_violations;
    int m_creates = 0;
    int m_failCreate = 0;
};

}  // namespace Corvane
