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

}  // namespace Corvane
