// The transmit firmware's side of the burst event pages, for the hub simulator and the
// tests: it maps the simulated board's burst event area (a file, sim/fpga/SimFpga.h) and
// takes each page the program made ready — decoded into its commands — then frees it
// (header 0x40000000), as the firmware does once it has sent the frame. While held it takes
// nothing, so the pages stay busy and the program finds no free page.
//
// Single-threaded; Poll never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

struct BurstCommand {
    uint32_t control = 0;
    uint32_t value = 0;
    const char* kind = "";  // hw/burst/BurstEvents.h KindName
    uint64_t time = 0;      // events: the 42-bit NCR time; configuration writes: 0
};

struct BurstPage {
    size_t index = 0;  // 0..3
    uint32_t header = 0;
    std::vector<BurstCommand> commands;
};

class BurstFirmware {
public:
    BurstFirmware() = default;
    ~BurstFirmware();
    BurstFirmware(const BurstFirmware&) = delete;
    BurstFirmware& operator=(const BurstFirmware&) = delete;

    // Maps the area's file (a host path); false when it is missing or too short.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_area != nullptr; }
    void Close();

    void SetHold(bool on) { m_hold = on; }
    bool IsHeld() const { return m_hold; }

    // Takes every ready page, oldest turn first, unless held; the pages taken, in order.
    std::vector<BurstPage> Poll();
    // The header of page i as it stands.
    uint32_t Header(size_t index) const;

private:
    uint32_t* Page(size_t index) const;

    uint8_t* m_area = nullptr;
    size_t m_length = 0;
    size_t m_next = 0;  // the page the firmware looks at first
    bool m_hold = false;
};

}  // namespace Corvane
