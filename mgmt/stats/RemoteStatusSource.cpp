/*
 * Supplies the figures of the status report in two layers, neither of which stores anything. The
 * base returns constants, and ModemStatusSource replaces those that the modem or the board can
 * answer. Its modem getters fetch the interface through Ext() on each call and fall back to 0 or
 * false without one, so a modem that appears or goes away between calls is followed without any
 * setup. Carrier power, fast fade, mesh, LAN and session values keep the base answers until a
 * further derived class overrides them.
 */
#include "mgmt/stats/RemoteStatusSource.h"

#include "config/BoardIdentity.h"
#include "config/PVDID.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"

namespace Corvane {

RemoteStatusSource::~RemoteStatusSource() = default;

uint32_t RemoteStatusSource::GetDid() { return 0; }
int RemoteStatusSource::GetPlatformFamily() { return 0; }
int RemoteStatusSource::GetUpstreamMode() { return 0; }
float RemoteStatusSource::GetSnr() { return 0; }
float RemoteStatusSource::GetRxPower() { return 0; }
int RemoteStatusSource::GetTxPowerLevel() { return 0; }
// Leaves the output untouched, so callers must go by the return value; Collect then reports a
// power of 0.
bool RemoteStatusSource::GetCarrierPower(float*) { return false; }
float RemoteStatusSource::GetTemperature() { return 0; }
float RemoteStatusSource::GetDigitalRxLevel() { return 0; }
uint32_t RemoteStatusSource::GetNcrLossCount() { return 0; }
uint32_t RemoteStatusSource::GetPlLostCount() { return 0; }
int32_t RemoteStatusSource::GetLocalFreqCorrection() { return 0; }
uint32_t RemoteStatusSource::GetFllDac() { return 0; }
uint16_t RemoteStatusSource::GetOdu12VPowerGood() { return 0; }
int32_t RemoteStatusSource::GetCarrierOffset() { return 0; }
int32_t RemoteStatusSource::GetNcrAdjust() { return 0; }
// There is no success result to check, so both outputs have to be written even when there is
// nothing to count.
void RemoteStatusSource::GetCrcErrors(bool, uint32_t* crc8, uint32_t* crc32)
{
    *crc8 = 0;
    *crc32 = 0;
}
uint32_t RemoteStatusSource::GetRawAgcGain() { return 0; }
uint32_t RemoteStatusSource::GetDemodAgcDac() { return 0; }
bool RemoteStatusSource::IsFanOk(int) { return false; }
bool RemoteStatusSource::GetFastFadeCorrection(uint32_t*) { return false; }
uint32_t RemoteStatusSource::GetScpcTxBytes() { return 0; }
uint16_t RemoteStatusSource::GetStatusWord() { return 0; }
bool RemoteStatusSource::IsMesh() { return false; }
bool RemoteStatusSource::IsInMesh() { return false; }
uint32_t RemoteStatusSource::TakeMeshCrcErrors() { return 0; }
// Writes nothing, so the mesh byte counters of the message stay as the caller set them.
void RemoteStatusSource::FillMeshOtaStats(NmsNRDRemoteStatusMsg*) {}
bool RemoteStatusSource::IsRemoteStatusPrinting() { return false; }
uint32_t RemoteStatusSource::GetLanLinkFlags() { return 0; }
bool RemoteStatusSource::HasConsoleSession() { return false; }
bool RemoteStatusSource::HasMncConnection() { return false; }

// ---- The modem control ----

ExtIntf* ModemStatusSource::Ext()
{
    // Null has two causes, no modem control or one without an interface, and the getters treat
    // them alike. Being virtual, this is the single place to override for reading another
    // interface.
    MdmCtrl* modem = MdmCtrl::Instance();
    return modem ? modem->GetExtIntf() : nullptr;
}

uint32_t ModemStatusSource::GetDid()
{
    return GetDeviceDIDNumber();
}

int ModemStatusSource::GetPlatformFamily()
{
    // The qualification is essential: an unqualified call would find this member first and recurse
    // without end.
    return Corvane::GetPlatformFamily();
}

int ModemStatusSource::GetUpstreamMode()
{
    ExtIntf* ext = Ext();
    return ext ? ext->GetUpstreamMode() : 0;
}

float ModemStatusSource::GetSnr()
{
    ExtIntf* ext = Ext();
    return ext ? ext->GetSnr() : 0;
}

float ModemStatusSource::GetRxPower()
{
    ExtIntf* ext = Ext();
    return ext ? ext->GetRxPower() : 0;
}

int ModemStatusSource::GetTxPowerLevel()
{
    ExtIntf* ext = Ext();
    // Passed on in tenths; Collect does the division, so scaling here as well would make 12.5 come
    // out as 1.25.
    return ext ? ext->GetTxPowerLevel() : 0;
}

float ModemStatusSource::GetTemperature()
{
    ExtIntf* ext = Ext();
    return ext ? static_cast<float>(ext->GetTemperature()) : 0;
}

float ModemStatusSource::GetDigitalRxLevel()
{
    ExtIntf* ext = Ext();
    return ext ? static_cast<float>(ext->GetDigitalRxLevel()) : 0;
}

uint32_t ModemStatusSource::GetNcrLossCount()
{
    ExtIntf* ext = Ext();
    return ext ? ext->GetAmbrettNcrLossCount() : 0;
}

uint32_t ModemStatusSource::GetPlLostCount()
{
    ExtIntf* ext = Ext();
    return ext ? ext->GetPlLostCount() : 0;
}

int32_t ModemStatusSource::GetLocalFreqCorrection()
{
    ExtIntf* ext = Ext();
    // Read whatever the upstream mode is, although the call carries SCPC in its name.
    return ext ? ext->ScpcGetLocalFreqCorrection() : 0;
}

uint32_t ModemStatusSource::GetFllDac()
{
    ExtIntf* ext = Ext();
    return ext ? ext->GetFllDac() : 0;
}

uint16_t ModemStatusSource::GetOdu12VPowerGood()
{
    ExtIntf* ext = Ext();
    // Collect asks for this only on family 6 outside mesh mode.
    return ext ? ext->GetOdu12VPowerGood() : 0;
}

int32_t ModemStatusSource::GetCarrierOffset()
{
    ExtIntf* ext = Ext();
    return ext ? ext->GetCarrierOffset() : 0;
}

int32_t ModemStatusSource::GetNcrAdjust()
{
    ExtIntf* ext = Ext();
    // Signed here; the report takes only the low 16 bits.
    return ext ? ext->GetNcrAdjust() : 0;
}

void ModemStatusSource::GetCrcErrors(bool family_one, uint32_t* crc8, uint32_t* crc32)
{
    *crc8 = 0;
    *crc32 = 0;
    // The outputs are already 0 at this point, so returning early still leaves the caller with
    // defined values.
    ExtIntf* ext = Ext();
    if (!ext)
        return;
    // The two families need different calls. The longer one also writes two further words, which
    // are received in locals and dropped.
    if (family_one) {
        uint32_t c = 0;
        uint32_t d = 0;
        ext->GetAmbrettCrcErrCount2(crc8, crc32, &c, &d);
    } else {
        ext->GetAmbrettCrcErrCount(crc8, crc32);
    }
}

uint32_t ModemStatusSource::GetRawAgcGain()
{
    ExtIntf* ext = Ext();
    return ext ? ext->GetRawAgcGain() : 0;
}

uint32_t ModemStatusSource::GetDemodAgcDac()
{
    ExtIntf* ext = Ext();
    // Used for family 1 only, unlike the raw gain above, which goes into every report.
    return ext ? ext->GetDemodAgcDac() : 0;
}

bool ModemStatusSource::IsFanOk(int fan)
{
    ExtIntf* ext = Ext();
    // Without an interface the fan counts as not OK, so a missing modem shows up in the report as
    // failed fans. Collect asks for fans 0 to 2.
    return ext && ext->IsFanOk(static_cast<uint32_t>(fan));
}

}  // namespace Corvane
