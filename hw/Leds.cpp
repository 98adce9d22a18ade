#include "hw/Leds.h"

namespace Corvane {
namespace {

LedObjectMaker& Maker()
{
    static LedObjectMaker maker;
    return maker;
}

std::unique_ptr<LedObject>& Object()
{
    static std::unique_ptr<LedObject> object;
    return object;
}

bool s_test_mode = false;

}  // namespace

void RegisterLedObjectMaker(LedObjectMaker maker)
{
    Maker() = std::move(maker);
}

void CreateLedObject()
{
    if (!Object() && Maker())
        Object() = Maker()();
}

LedObject* GetLedObject()
{
    return Object().get();
}

void DestroyLedObject()
{
    Object().reset();
}

int LedGetState(int index)
{
    return Object() ? Object()->GetState(index) : 0;
}

void LedSetState(int index, int value)
{
    if (Object())
        Object()->SetState(index, value);
}

void LedSetStateTemporary(int index, int value)
{
    if (Object())
        Object()->SetStateTemporary(index, value);
}

void LedWriteState(int index, int value)
{
    if (Object())
        Object()->WriteState(index, value);
}

bool GetLedTestMode()
{
    return s_test_mode;
}

void SetLedTestMode(bool on)
{
    s_test_mode = on;
}

int LED_API_LIB::ValueOfState(int state)
{
    switch (state) {
    case kStateError:
        return kLedError;
    case kStateWarning:
        return kLedWarning;
    case kStateOn:
        return kLedOn;
    default:
        return kLedOff;
    }
}

int LED_API_LIB::StateOfValue(int value)
{
    switch (value) {
    case kLedError:
        return kStateError;
    case kLedWarning:
        return kStateWarning;
    case kLedOn:
        return kStateOn;
    default:
        return kStateOff;
    }
}

void LED_API_LIB::SetNetworkState(int state)
{
    SetNetworkLed(state);
}

void LED_API_LIB::SetNetworkFault(int state)
{
    if (state == kStateError || state == kStateWarning)
        SetNetworkLed(state);
}

void LED_API_LIB::SetFanLed(int state)
{
    LedSetState(kLedFan, ValueOfState(state));
}

void LED_API_LIB::SetTxLed(int state)
{
    LedSetState(kLedTx, ValueOfState(state));
}

void LED_API_LIB::SetRxLed(int state)
{
    LedSetState(kLedRx, ValueOfState(state));
}

int LED_API_LIB::GetRxLedState()
{
    return StateOfValue(LedGetState(kLedRx));
}

int LED_API_LIB::GetTxLedState()
{
    return StateOfValue(LedGetState(kLedTx));
}

void LED_API_LIB::SetNetworkLed(int state)
{
    LedSetState(kLedNetwork, ValueOfState(state));
}

int LED_API_LIB::GetNetworkLedState()
{
    return StateOfValue(LedGetState(kLedNetwork));
}

void LED_API_LIB::SetStatusLed(int state)
{
    LedSetState(kLedStatus, ValueOfState(state));
}

void LED_API_LIB::SetCryptoLed(int state)
{
    LedSetState(kLedCrypto, ValueOfState(state));
}

}  // namespace Corvane
