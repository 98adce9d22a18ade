// The front-panel LEDs through the CPLD: LED index -> /proc/cpld/led/front/ tx, rx1,
// status, crypto, network, temperature, fan (indexes 0 to 6); the second receive LED (8)
// and the board power LED (10) are kept in memory only. A value is stored and written as
// it is given (0 off, 1 on, 2 error, 3 warning).
#pragma once

#include "hw/Leds.h"

namespace Corvane {

class CpldLedObject : public LedObject {
public:
    static constexpr int kLeds = 11;

    void SetState(int index, int value) override;
    void SetStateTemporary(int index, int value) override;
    void WriteState(int index, int value) override;
    int GetState(int index) override;
    void SetManager(Timer::Manager* manager) override { m_manager = manager; }

    // Whether a temporary value overrides the LED (until the next SetState).
    bool IsOverridden(int index) const;
    // The value the last SetState stored.
    int GetStoredState(int index) const;
    // The CPLD file of an index ("network"), or null for an LED without one.
    static const char* FileOf(int index);

private:
    static bool Valid(int index)
    {
        return (index >= 0 && index <= 6) || index == kLedSecondRx || index == kLedBoardPower;
    }

    int m_stored[kLeds] = {};
    int m_written[kLeds] = {};
    bool m_override[kLeds] = {};
    Timer::Manager* m_manager = nullptr;
};

}  // namespace Corvane
