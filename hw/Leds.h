// The board's LEDs, as the rest of the program sees them: indexes, values and one
// process-wide LED object made by the board's maker (devices/ registers it). Every function
// is safe without an object: setters do nothing, LedGetState answers 0.
#pragma once

#include <functional>
#include <memory>

namespace Corvane {

namespace Timer {
class Manager;
}

enum LedIndex : int {
    kLedTx = 0,
    kLedRx = 1,
    kLedStatus = 2,
    kLedCrypto = 3,
    kLedNetwork = 4,
    kLedTemperature = 5,
    kLedFan = 6,
    kLedSecondRx = 8,
    kLedBoardPower = 10,
};

enum LedValue : int { kLedOff = 0, kLedOn = 1, kLedError = 2, kLedWarning = 3 };

class LedObject {
public:
    virtual ~LedObject() = default;
    // Clears a temporary override, stores and writes the value.
    virtual void SetState(int index, int value) = 0;
    // Writes the value and overrides the LED until the next SetState.
    virtual void SetStateTemporary(int index, int value) = 0;
    // Writes only.
    virtual void WriteState(int index, int value) = 0;
    // The last value written.
    virtual int GetState(int index) = 0;
    virtual void SetManager(Timer::Manager* manager) = 0;
};

using LedObjectMaker = std::function<std::unique_ptr<LedObject>()>;
void RegisterLedObjectMaker(LedObjectMaker maker);
// Makes the process-wide object once (nothing without a maker).
void CreateLedObject();
// The object, or null.
LedObject* GetLedObject();
// Deletes the object (shutdown, tests).
void DestroyLedObject();

int LedGetState(int index);
void LedSetState(int index, int value);
void LedSetStateTemporary(int index, int value);
void LedWriteState(int index, int value);
bool GetLedTestMode();
void SetLedTestMode(bool on);

}  // namespace Corvane
