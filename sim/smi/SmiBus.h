// The SMI (MII management) bus as the switch-chip driver's tests see it.
//
// SmiBus is anything that answers register reads and writes at 32 SMI addresses of 32
// registers: the simulated chip (SmiChip.h) or a bus whose reads come from fuzz input
// (SmiInputBus.h). The driver reaches a bus through plain callbacks that take its
// SwitchDevice record, so a process-wide table binds each record to its bus:
//
//   SmiChip chip(SmiPersonality::Chip048(1));
//   SmiBinding bound(&device, &chip);      // unbinds when it goes out of scope
//   SmiFillConfig(config);                 // readMii, writeMii (and accessBatch if asked)
//
// A callback for a record without a bus fails (returns 0).
#pragma once

#include <cstdint>

#include "switch/driver/SwitchDevice.h"

namespace Corvane {

class SmiBus {
public:
    virtual ~SmiBus() = default;
    // True on success; a failed read leaves *value untouched.
    virtual bool Read(uint8_t smiAddr, uint8_t reg, uint32_t* value) = 0;
    virtual bool Write(uint8_t smiAddr, uint8_t reg, uint16_t value) = 0;
};

void SmiBind(const SwitchDevice* device, SmiBus* bus);
void SmiUnbind(const SwitchDevice* device);
SmiBus* SmiBoundBus(const SwitchDevice* device);

class SmiBinding {
public:
    SmiBinding(const SwitchDevice* device, SmiBus* bus) : m_device(device) { SmiBind(device, bus); }
    ~SmiBinding() { SmiUnbind(m_device); }
    SmiBinding(const SmiBinding&) = delete;
    SmiBinding& operator=(const SmiBinding&) = delete;

private:
    const SwitchDevice* m_device;
};

// The driver's MII callbacks over the bound bus.
int SmiReadMii(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint32_t* value);
int SmiWriteMii(SwitchDevice* device, uint8_t smiAddr, uint8_t reg, uint16_t value);
// An accessBatch callback: carries the batch out on the bound bus step by step (waits give
// up after 1000 re-reads) and returns 1 when every step succeeded, else 0.
int SmiAccessBatch(SwitchDevice* device, RegBatch* batch);
// An accessBatch callback that declines every batch (returns 0).
int SmiRefuseBatch(SwitchDevice* device, RegBatch* batch);

// Sets readMii and writeMii, and accessBatch to SmiAccessBatch when withBatch is true.
void SmiFillConfig(SwitchDriverConfig& config, bool withBatch = false);

}  // namespace Corvane
