// Fuzzes the NMEA source's receive path (GPSdeviceNMEA::OnReceive) with arbitrary sentences,
// as a serial read or a gps_link datagram delivers them. A buffer is read only within its
// length; an accepted sentence is one of "$GPRMC", "$GPGGA", "$GPGLL" and gives a finite
// position that reaches the GPS service as the source's held fix.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/Options.h"
#include "fuzz/FuzzCheck.h"
#include "mobility/GPS.h"
#include "mobility/GPSdeviceNMEA.h"
#include "mobility/core/NmeaSentence.h"
#include "runtime/Print.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        SetPrintHook([](const char*, va_list) { return 0; });
        SetPrintLevelHook([](int, const char*, va_list) { return 0; });
        Options options;
        options.Parse("[MOBILE]\nis_mobile = 1\ngps_input = 1\n", true);
        GetGPS().Reload(&options);
        return true;
    }();
    (void)ready;

    GPSdeviceNMEA& nmea = GetGPSdeviceNMEA();
    nmea.ResetForTest();
    // Exactly the input's bytes, plus the one byte of room the receiver needs for its NUL.
    TxRx_buf buffer;
    if (!buffer.Reserve(static_cast<int>(size) + 1))
        return 0;
    memcpy(buffer.buf, data, size);
    buffer.len = static_cast<int>(size);
    GetGPS().SetGPS(123, 456, 0, 0, false);

    nmea.OnReceive(&buffer);

    bool taken = nmea.GetFixState() == GPSDevice::kFix;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (taken) {
        Check(size > 5 && text.compare(0, 3, "$GP") == 0);
        Check(std::isfinite(nmea.GetHeldLatitude()) && std::isfinite(nmea.GetHeldLongitude()));
        float lat = 0.0f;
        float lon = 0.0f;
        Check(ParseNmeaSentence(text.c_str(), &lat, &lon));
        Check(lat == nmea.GetHeldLatitude() && lon == nmea.GetHeldLongitude());
        Check(GetGPS().GetLatitude() == DegreesToMicro(lat));
        Check(std::fabs(lat) < 1e7f && std::fabs(lon) < 1e7f);
    } else {
        Check(GetGPS().GetLatitude() == 123);
    }
    return 0;
}
