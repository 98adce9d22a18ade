/*
 * Tracks which modules hold the transmitter disabled, in one Registry reached through State(). A
 * module allocates a bit, sets and clears it, and finally frees it. Setting and freeing both hand
 * the new mask to ChangeMask, which compares it with the old one and calls the notifier.
 */
#include "hw/TxDisableOwners.h"

#include <cstring>

namespace Corvane {
namespace {

struct Registry {
    uint32_t allocated = 0;
    uint32_t mask = 0;
    char names[32][kTxDisableNameSize] = {};
    CallbackRef<CallbackBuffer1<bool>> notifier;
    bool notify = false;
};

Registry& State()
{
    static Registry registry;
    return registry;
}

// Runs the notifier when the mask went from empty to non-empty or back.
void ChangeMask(uint32_t mask)
{
    Registry& r = State();
    bool was_set = r.mask != 0;
    // Stored before the call, so a callback that reads GetTxDisableMask sees the new value. The
    // masks 0, 0x80000000, 0xC0000000, 0 give two calls, true and then false. A change made while
    // notify is off is not reported later.
    r.mask = mask;
    bool is_set = r.mask != 0;
    if (was_set != is_set && r.notify)
        r.notifier.Invoke(is_set);
}

}  // namespace

uint32_t AllocateTxDisableOwner(const char* name)
{
    Registry& r = State();
    for (int bit = 31; bit >= 1; --bit) {
        uint32_t owner = uint32_t{1} << bit;
        if (r.allocated & owner)
            continue;
        r.allocated |= owner;
        memset(r.names[bit], 0, kTxDisableNameSize);
        if (name)
            strncpy(r.names[bit], name, kTxDisableNameSize);
        return owner;
    }
    return 0;
}

void SetTxDisableOwner(bool on, uint32_t owner)
{
    owner &= State().allocated;  // a freed or never-allocated owner changes nothing
    uint32_t mask = State().mask;
    ChangeMask(on ? mask | owner : mask & ~owner);
}

void FreeTxDisableOwner(uint32_t owner)
{
    Registry& r = State();
    for (int bit = 1; bit < 32; ++bit)
        if (owner & (uint32_t{1} << bit))
            memset(r.names[bit], 0, kTxDisableNameSize);
    r.allocated &= ~owner;
    // Freeing the last owner still set empties the mask, and so reports false just as clearing it
    // would.
    ChangeMask(r.mask & ~owner);
}

uint32_t GetTxDisableMask()
{
    return State().mask;
}

int ListTxDisableOwners(char names[32][kTxDisableNameSize])
{
    Registry& r = State();
    int count = 0;
    for (int bit = 31; bit >= 1; --bit)
        if (r.mask & (uint32_t{1} << bit))
            memcpy(names[count++], r.names[bit], kTxDisableNameSize);
    return count;
}

void SetTxDisableNotifier(CallbackBuffer1<bool>* notifier)
{
    State().notifier.Reset(notifier);
}

CallbackBuffer1<bool>* GetTxDisableNotifier()
{
    return State().notifier.Get();
}

void EnableTxDisableNotifier(bool on)
{
    State().notify = on;
}

void ResetTxDisableOwners()
{
    // Bypasses ChangeMask, so a non-empty mask is dropped without a notifier call.
    State() = Registry();
}

}  // namespace Corvane
