// Fuzzes SerialPort::ParseControl, the reader of serial settings such as "4800,8N1" from the
// options. An accepted text gives one of the seven speeds, a character size CS5 to CS8 and a
// parity 0 to 4, and its canonical form reads back to the same settings.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "mobility/core/SerialPort.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    SerialPortSettings settings;
    if (!SerialPort::ParseControl(text.c_str(), &settings))
        return 0;

    const struct {
        speed_t code;
        int value;
    } speeds[] = {{B2400, 2400},   {B4800, 4800},   {B9600, 9600},    {B19200, 19200},
                  {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    int value = 0;
    for (const auto& s : speeds)
        if (s.code == settings.speed)
            value = s.value;
    Check(value != 0);
    Check(text.find(',') != std::string::npos);
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    int bits = 0;
    for (int i = 0; i < 4; ++i)
        if (sizes[i] == settings.character_size)
            bits = 5 + i;
    Check(bits != 0);
    Check(settings.parity >= kParityNone && settings.parity <= kParitySpace);
    Check(settings.stop_bits == 1);

    char canonical[32];
    snprintf(canonical, sizeof canonical, "%d,%d%c1", value, bits, "NEOMS"[settings.parity]);
    SerialPortSettings again;
    Check(SerialPort::ParseControl(canonical, &again));
    Check(again.speed == settings.speed && again.character_size == settings.character_size &&
          again.parity == settings.parity);
    return 0;
}
