/*
 * Connects the driver's C-style callbacks to bus objects through one process-wide map keyed by
 * device record. Each callback looks up its bus on every call and turns the bus's bool into 1 or
 * 0. Batches run the same reads and writes in order, with polling for wait steps.
 */
#include "sim/smi/SmiBus.h"

#include <map>

namespace Corvane {

namespace {

std::map<const SwitchDevice*, SmiBus*>& Bindings()
{
    // Created on first use, so binding works even during static initialisation.
    static std::map<const SwitchDevice*, SmiBus*> bindings;
    return bindings;
}

bool WaitStep(SmiBus* bus, const RegBatchStep& step)
{
    // One read plus up to 1000 more. step.data is a bit number; 16 or above counts as clear, so a
    // wait for clear ends at once and a wait for set runs out.
    for (int reads = 0; reads <= 1000; ++reads) {
        uint32_t word = 0;
        if (!bus->Read(static_cast<uint8_t>(step.smiAddr), static_cast<uint8_t>(step.reg), &word))
            return false;
        bool set = step.data < 16 && ((word >> step.data) & 1);
        if (set == (step.op == kBatchWaitSet))
            return true;
    }
    return false;
}

}  // namespace

void SmiBind(const SwitchDevice* device, SmiBus* bus)
{
    // Binding again replaces the earlier bus; the map does not own it.
    Bindings()[device] = bus;
}

void SmiUnbind(const SwitchDevice* device)
{
    Bindings().erase(device);
}

SmiBus* SmiBoundBus(const SwitchDevice* device)
{
    auto it = Bindings().find(device);
    return it == Bindings().end() ? nullptr : it->second;
}

int SmiReadMii(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint32_t* value)
{
    SmiBus* bus = SmiBoundBus(device);
    return bus && bus->Read(smiAddr, reg, value) ? 1 : 0;
}

int SmiWriteMii(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value)
{
    SmiBus* bus = SmiBoundBus(device);
    return bus && bus->Write(smiAddr, reg, value) ? 1 : 0;
}

int SmiAccessBatch(SwitchDevice* device, RegBatch* batch)
{
    SmiBus* bus = SmiBoundBus(device);
    if (!bus || batch->count > kRegBatchMaxSteps)
        return 0;
    for (uint32_t i = 0; i < batch->count; ++i) {
        RegBatchStep& step = batch->steps[i];
        uint8_t addr = static_cast<uint8_t>(step.smiAddr);
        uint8_t reg = static_cast<uint8_t>(step.reg);
        bool ok = false;
        switch (step.op) {
        case kBatchRead:
            // The word read overwrites the step's own data field.
            ok = bus->Read(addr, reg, &step.data);
            break;
        case kBatchWrite:
            ok = bus->Write(addr, reg, static_cast<uint16_t>(step.data));
            break;
        case kBatchWaitClear:
        case kBatchWaitSet:
            ok = WaitStep(bus, step);
            break;
        default:
            break;
        }
        // Steps already carried out are not undone. An unknown op also ends here.
        if (!ok)
            return 0;
    }
    return 1;
}

int SmiRefuseBatch(SwitchDevice*, RegBatch*)
{
    return 0;
}

void SmiFillConfig(SwitchDriverConfig& config, bool withBatch)
{
    config.readMii = SmiReadMii;
    config.writeMii = SmiWriteMii;
    config.accessBatch = withBatch ? SmiAccessBatch : nullptr;
}

}  // namespace Corvane
