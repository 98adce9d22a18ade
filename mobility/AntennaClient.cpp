#include "mobility/AntennaClient.h"

#include "config/Options.h"
#include "hw/TxDisableOwners.h"
#include "mobility/Orbit.h"
#include "mobility/Schlumberger.h"
#include "mobility/SeaTel.h"
#include "mobility/Skarvel.h"

namespace Corvane {
namespace Mobility {

namespace {

enum { kIdentityManufacturer, kIdentityModel, kIdentityCount };

// Shared by every client; each client constructor rewrites the two defaults.
ParamDefinition& IdentityDefinition(int index)
{
    static ParamDefinition definitions[kIdentityCount] = {
        {"manufacturer", ParamValue("Default")},
        {"model", ParamValue("Default")},
    };
    return definitions[index];
}

const ParamDefinition* IdentityDefinitions()
{
    return &IdentityDefinition(0);
}

}  // namespace

const AntennaClientType kSchlumbergerType = {&Schlumberger::SchlumbergerAntennaClient::Create,
                                              "Schlumberger", "Spacetrack 4000"};
const AntennaClientType kOrbitType = {&Orbit::Orbit::Create, "Orbit-Marine", "AL-7104"};
const AntennaClientType kSeaTelType = {&SeaTel::SeaTel::Create, "SeaTel", "DAC-97"};
const AntennaClientType kSkarvelType = {&Skarvel::Skarvel::Create, "Skarvel", "Skarvel"};

const AntennaClientType* const AntennaClientTypes[] = {
    &kSchlumbergerType,
    &kOrbitType,
    &kSeaTelType,
    &kSkarvelType,
    nullptr,
};

AntennaClient::AntennaClient(Timer::Manager* manager) : m_timer_manager(manager) {}

AntennaClient::~AntennaClient()
{
    if (m_tx_owner) {
        SetTxDisableOwner(false, m_tx_owner);
        FreeTxDisableOwner(m_tx_owner);
    }
}

bool AntennaClient::PointToSat(bool)
{
    return false;
}

bool AntennaClient::GetGain(int, float&, float&)
{
    return false;
}

void AntennaClient::SetGeoLocation(const GeoLocationRecord&, bool) {}

bool AntennaClient::SetElevationCallback(CallbackRef<ElevationCallback>& callback)
{
    callback.Reset();
    return false;
}

uint8_t AntennaClient::UpdateCN()
{
    return 0;
}

void AntennaClient::OnOutOfNetwork() {}

int AntennaClient::GetStatus()
{
    return 0;
}

void AntennaClient::SetRxOnly(bool) {}

const char* AntennaClient::DefaultManufacturer()
{
    return IdentityDefinition(kIdentityManufacturer).value.GetText();
}

const char* AntennaClient::DefaultModel()
{
    return IdentityDefinition(kIdentityModel).value.GetText();
}

void AntennaClient::SetIdentityDefaults(const char* manufacturer, const char* model)
{
    IdentityDefinition(kIdentityManufacturer).value = ParamValue(manufacturer);
    IdentityDefinition(kIdentityModel).value = ParamValue(model);
}

void AntennaClient::ReloadIdentity(Options* options)
{
    if (!m_identity_values) {
        m_identity_values.reset(new ParamValue[kIdentityCount]);
        m_identity = ParamSet(kIdentityCount, m_identity_values.get(), IdentityDefinitions());
        m_identity.Reset();
    }
    m_identity.LoadGroup(options, "ANTENNA");
}

void AntennaClient::RaiseBlocked(bool blocked)
{
    const int flag = blocked ? 1 : 0;
    if (flag == m_last_blocked)
        return;
    m_last_blocked = flag;
    m_event_callback.Invoke(Event{flag});
}

uint32_t AntennaClient::AllocateTxOwner(const char* name)
{
    if (!m_tx_owner)
        m_tx_owner = AllocateTxDisableOwner(name);
    return m_tx_owner;
}

void AntennaClient::SetTxDisabled(bool disabled)
{
    if (m_tx_owner)
        SetTxDisableOwner(disabled, m_tx_owner);
}

}  // namespace Mobility
}  // namespace Corvane
