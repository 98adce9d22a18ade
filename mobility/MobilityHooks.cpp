#include "mobility/MobilityHooks.h"

#include "hw/MobileHooks.h"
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
    RegisterBeamSelection(GetBeamSelector().Selection());
    RegisterMobileRemoteMaker([](Options*) {
        return std::unique_ptr<::Corvane::MobileRemote>(new Mobility::MobileRemote());
    });
}

}  // namespace Corvane
