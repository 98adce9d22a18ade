#include "mobility/MobilityHooks.h"

#include "hw/MobileHooks.h"
#include "hw/carrier/CarrierGroup.h"
#include "mobility/AntennaClientManager.h"
#include "mobility/BeamSelector.h"
#include "mobility/GPS.h"
#include "mobility/GPSDeviceManual.h"
#include "mobility/GPSdeviceNMEA.h"
#include "mobility/MapClient.h"
#include "mobility/MapHandler.h"
#include "mobility/MobileRemote.h"
#include "mobility/MobilityManager.h"

namespace Corvane {

void RegisterMobilityHooks()
{
    Mobility::GetManager();
    GetGPS();
    GetGPSdeviceNMEA();
    GetGPSDeviceManual();
    Mobility::GetAntennaClientManager();
    GetMapClient();
    GetMapHandler();
    GetBeamSelector();
    MobilityControlHooks hooks;
    hooks.on_out_of_network = [] { Mobility::GetAntennaClientManager().OnOutOfNetwork(); };
    hooks.on_geo_location = [](const uint32_t words[3], bool use_configured) {
        Mobility::GeoLocationRecord record{{words[0], words[1], words[2]}};
        Mobility::GetAntennaClientManager().SetGeoLocation(record, use_configured);
    };
    hooks.antenna_state = []() -> uint8_t {
        Mobility::AntennaClient* client = Mobility::GetAntennaClientManager().GetCurrentClient();
        return client ? client->UpdateCN() : 0;
    };
    hooks.rx_only_option = [] { return GetBeamSelector().IsRxOnlyEnabled(); };
    // The map gain (thousandths of a dB, the first out value) and the antenna gain (the
    // third, whole dB) for the initial transmit power.
    hooks.get_map_gain = [](int* map_power, int* antenna_gain) {
        int map_gain = 0, mid_gain = 0;
        float gain = 0.0f, mid = 0.0f;
        if (!GetBeamSelector().GetMapGain(map_gain, mid_gain, gain, mid))
            return false;
        *map_power = map_gain;
        *antenna_gain = static_cast<int>(gain);
        return true;
    };
    SetMobilityControlHooks(std::move(hooks));
    // The carrier group's map gain: the map gain (thousandths of a dB), the middle of the
    // map's power range and the antenna's elevation gain (dB).
    SetMapGainLookup([](int32_t* map_gain, int32_t* mid_gain, float* antenna_gain) {
        int map = 0, mid = 0;
        float gain = 0.0f, antenna_mid = 0.0f;
        if (!GetBeamSelector().GetMapGain(map, mid, gain, antenna_mid))
            return false;
        *map_gain = map;
        *mid_gain = mid;
        *antenna_gain = gain;
        return true;
    });
    RegisterMobileRemoteMaker([](Options*) {
        return std::unique_ptr<::Corvane::MobileRemote>(new Mobility::MobileRemote());
    });
}

}  // namespace Corvane
