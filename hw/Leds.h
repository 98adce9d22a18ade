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

// Access to the LEDs for the out-of-band layers, in states rather than LED values: state 0
// off, 1 error, 2 warning, 3 on (LED values 0, 2, 3, 1). The queries turn the LED's value
// back into a state (0 for a value that is none of the four). The two receive-lock
// indications are the layer's own.
class LED_API_LIB {
public:
    enum State : int { kStateOff = 0, kStateError = 1, kStateWarning = 2, kStateOn = 3 };

    virtual ~LED_API_LIB() = default;
    virtual void IndicateRxLocked() = 0;
    virtual void IndicateRxUnlocked() = 0;
    // Sets the network LED to the state.
    virtual void SetNetworkState(int state);
    // Sets the network LED only for an error or a warning.
    virtual void SetNetworkFault(int state);
    virtual void SetFanLed(int state);
    virtual void SetTxLed(int state);
    virtual void SetRxLed(int state);
    virtual int GetRxLedState();
    virtual int GetTxLedState();
    virtual void SetNetworkLed(int state);
    virtual int GetNetworkLedState();
    virtual void SetStatusLed(int state);
    virtual void SetCryptoLed(int state);

    // The LED value of a state (kLedOff for an unknown state) and the state of a value.
    static int ValueOfState(int state);
    static int StateOfValue(int value);
};

}  // namespace Corvane
