#include "sim/smi/SmiSemaphores.h"

namespace Corvane {

namespace {

SmiSemaphores* g_active = nullptr;

}  // namespace

SmiSemaphores::SmiSemaphores()
{
    g_active = this;
}

SmiSemaphores::~SmiSemaphores()
{
    if (g_active == this)
        g_active = nullptr;
}

void SmiSemaphores::FillConfig(SwitchDriverConfig& config) const
{
    config.semCreate = Create;
    config.semDelete = Delete;
    config.semTake = Take;
    config.semGive = Give;
}

int SmiSemaphores::Live() const
{
    int n = 0;
    for (const Slot& slot : m_slots)
        n += slot.live ? 1 : 0;
    return n;
}

int SmiSemaphores::Held() const
{
    int n = 0;
    for (const Slot& slot : m_slots)
        n += slot.live && slot.count == 0 ? 1 : 0;
    return n;
}

int SmiSemaphores::IndexOf(SwSemHandle handle) const
{
    for (size_t i = 0; i < m_created.size(); ++i) {
        if (m_created[i] == handle)
            return static_cast<int>(i);
    }
    return -1;
}

SmiSemaphores::Slot* SmiSemaphores::Find(SwSemHandle handle, const char* what)
{
    for (Slot& slot : m_slots) {
        if (reinterpret_cast<SwSemHandle>(&slot) == handle) {
            if (!slot.live) {
                m_violations.push_back(std::string(what) + " of a deleted semaphore");
                return nullptr;
            }
            return &slot;
        }
    }
    m_violations.push_back(std::string(what) + " of an unknown handle " + std::to_string(handle));
    return nullptr;
}

SwSemHandle SmiSemaphores::Create(uint32_t initial)
{
    SmiSemaphores* self = g_active;
    if (!self)
        return 0;
    ++self->m_creates;
    if (self->m_creates == self->m_failCreate)
        return 0;
    self->m_slots.emplace_back();
    self->m_slots.back().count = initial ? 1 : 0;
    SwSemHandle handle = reinterpret_cast<SwSemHandle>(&self->m_slots.back());
    self->m_created.push_back(handle);
    return handle;
}

int SmiSemaphores::Delete(SwSemHandle handle)
{
    SmiSemaphores* self = g_active;
    if (!self)
        return 1;
    self->m_deleted.push_back(handle);
    Slot* slot = self->Find(handle, "delete");
    if (!slot)
        return 1;
    if (slot->count == 0)
        self->m_violations.push_back("delete of a held semaphore");
    slot->live = false;
    return 0;
}

int SmiSemaphores::Take(SwSemHandle handle, uint32_t)
{
    SmiSemaphores* self = g_active;
    if (!self)
        return 1;
    Slot* slot = self->Find(handle, "take");
    if (!slot)
        return 1;
    if (slot->count == 0) {
        self->m_violations.push_back("take of a held semaphore " +
                                     std::to_string(self->IndexOf(handle)) + " (deadlock)");
        return 1;
    }
    slot->count = 0;
    return 0;
}

int SmiSemaphores::Give(SwSemHandle handle)
{
    SmiSemaphores* self = g_active;
    if (!self)
        return 1;
    Slot* slot = self->Find(handle, "give");
    if (!slot)
        return 1;
    if (slot->count != 0)
        self->m_violations.push_back("give of a free semaphore " +
                                     std::to_string(self->IndexOf(handle)));
    slot->count = 1;
    return 0;
}

}  // namespace Corvane
