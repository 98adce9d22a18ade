#include "mobility/AntennaClientManager.h"

#include <cstdio>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "mobility/MobilityCommands.h"
#include "mobility/MobilityManager.h"
#include "runtime/Print.h"

namespace Corvane {

int mobility_global_debug_level = 0;
int cmdrsp_global_debug_level = 0;
int layer2_global_debug_level = 0;
int getloc_global_debug_level = 0;

namespace Mobility {

namespace {

const char kManagerName[] = "AntennaClientManager";
const char kUnknownNoClient[] =
    "ERROR: AntennaClientManager couldn't find antenna specified in options file.\n"
    "       No antenna type will be defined.\n";
const char kUnknownKeepClient[] =
    "ERROR: AntennaClientManager couldn't find antenna specified in options file.\n"
    "       Current antenna type definition will be maintained.\n";

enum { kPointCommand, kDebugCommand, kParamsCommand };

struct CommandSpec {
    uint32_t mask;
    const char* path;
    const char* help;
    const char* failure;
};

const CommandSpec kCommandSpecs[] = {
    {Console::kMaskAdmin, "antenna/point",
     "Points to currently defined settings in [SATELLITE] group",
     "AntennaClientManager::Init() failed to register AntennaClientPointToSat\n"},
    {Console::kMaskAdmin, "antenna/debug", "AntennaClient stats, params, debug command",
     "AntennaClientManager::Init() failed to register AntennaClientCommand\n"},
    {Console::kMaskAnyLevel, "antenna/params", "stats | params | debug",
     "AntennaClientManager::Init() failed to register AntennaClientSPDCommand\n"},
};

// The four levels in the order "antenna/debug" takes its arguments.
int* const kDebugLevels[] = {&mobility_global_debug_level, &cmdrsp_global_debug_level,
                             &layer2_global_debug_level, &getloc_global_debug_level};

}  // namespace

AntennaClientManager::AntennaClientManager(Timer::Manager* manager,
                                           const AntennaClientType* const* types)
    : AntennaClient(manager), InitReload(kManagerName, "MobilityManager"), m_types(types),
      m_constructed_types(types)
{}

AntennaClientManager::~AntennaClientManager()
{
    DeleteClient();
}

bool AntennaClientManager::SwitchSatellite(Options* options, int satellite, bool exit_when_done)
{
    return m_client && m_client->SwitchSatellite(options, satellite, exit_when_done);
}

bool AntennaClientManager::GetGain(int elevation, float& gain, float& mid_gain)
{
    return m_client && m_client->GetGain(elevation, gain, mid_gain);
}

void AntennaClientManager::SetGeoLocation(const GeoLocationRecord& record, bool use_configured)
{
    if (m_client)
        m_client->SetGeoLocation(record, use_configured);
}

void AntennaClientManager::OnOutOfNetwork()
{
    if (m_client)
        m_client->OnOutOfNetwork();
}

int AntennaClientManager::GetStatus()
{
    return m_client ? m_client->GetStatus() : 0;
}

void AntennaClientManager::SetRxOnly(bool rx_only)
{
    PrintLevel(0, "AntennaManager SetRxOnly\n");
    if (m_client)
        m_client->SetRxOnly(rx_only);
}

bool AntennaClientManager::Init(Timer::Manager*)
{
    RegisterCommands();
    return true;
}

bool AntennaClientManager::Reload(Options* options)
{
    const char* manufacturer = options ? options->GetValue("ANTENNA", "manufacturer") : nullptr;
    const char* model = options ? options->GetValue("ANTENNA", "model") : nullptr;
    m_has_manufacturer = manufacturer != nullptr;
    m_has_model = model != nullptr;
    m_manufacturer = manufacturer ? manufacturer : "";
    m_model = model ? model : "";

    int is_mobile = 0;
    GetOptionInt(options ? options->GetGroup("MOBILE") : nullptr, "is_mobile", &is_mobile, 0);
    const bool named = m_has_manufacturer && m_has_model;

    if (!m_client) {
        if (!is_mobile || !named)
            return true;
        const AntennaClientType* type = nullptr;
        m_client = CreateClient(m_manufacturer, m_model, options, &type);
        m_client_type = m_client ? type : nullptr;
        if (!m_client && mobility_global_debug_level >= 0)
            Print("%s", kUnknownNoClient);
        return true;
    }
    if (!is_mobile) {
        DeleteClient();
        return true;
    }
    if (!named || (m_manufacturer == m_client_type->manufacturer &&
                   m_model == m_client_type->model))
        return true;

    const AntennaClientType* type = nullptr;
    std::unique_ptr<AntennaClient> replacement =
        CreateClient(m_manufacturer, m_model, options, &type);
    if (!replacement) {
        if (mobility_global_debug_level >= 0)
            Print("%s", kUnknownKeepClient);
        return true;
    }
    DeleteClient();
    m_client = std::move(replacement);
    m_client_type = type;
    return true;
}

std::unique_ptr<AntennaClient> AntennaClientManager::CreateClient(const std::string& manufacturer,
                                                                  const std::string& model,
                                                                  Options* options,
                                                                  const AntennaClientType** type)
{
    for (const AntennaClientType* const* row = m_types; row && *row; ++row) {
        if (manufacturer != (*row)->manufacturer || model != (*row)->model)
            continue;
        std::unique_ptr<AntennaClient> client((*row)->factory(m_timer_manager));
        if (!client)
            return nullptr;
        client->Init(m_timer_manager);
        client->Reload(options);
        auto event = MakeCallback(this, &AntennaClientManager::OnClientEvent);
        client->SetEventCallback(event.Get());
        auto done = MakeCallback(this, &AntennaClientManager::OnClientPointingDone);
        client->SetPointingDoneCallback(done.Get());
        *type = *row;
        return client;
    }
    return nullptr;
}

void AntennaClientManager::DeleteClient()
{
    // Forgotten first: whatever the client does while it goes does not reach it again.
    std::unique_ptr<AntennaClient> old = std::move(m_client);
    m_client_type = nullptr;
    old.reset();
}

void AntennaClientManager::OnClientEvent(Event event)
{
    InvokeEvent(event);
}

void AntennaClientManager::OnClientPointingDone()
{
    SignalPointingDone();
}

void AntennaClientManager::RegisterCommands()
{
    static const Console::Handler kHandlers[] = {PointCommandHandler, DebugCommandHandler,
                                                 ParamsCommandHandler};
    for (int i = kPointCommand; i <= kParamsCommand; ++i) {
        const CommandSpec& spec = kCommandSpecs[i];
        if (!AddMobilityCommand(spec.mask, kHandlers[i], this, spec.path, spec.help))
            PrintLevel(1, "%s", spec.failure);
    }
}

void AntennaClientManager::DebugCommand(Writable* out, int argc, char** argv)
{
    if (argc <= 0) {
        out->Printf("mobility_global_debug_level = %d\n", mobility_global_debug_level);
        out->Printf("cmdrsp_global_debug_level = %d\n", cmdrsp_global_debug_level);
        out->Printf("layer2_global_debug_level = %d\n", layer2_global_debug_level);
        out->Printf("getloc_global_debug_level = %d\n", getloc_global_debug_level);
        return;
    }
    for (int i = 0; i < argc && i < 4; ++i) {
        int value;
        if (std::sscanf(argv[i], "%i", &value) == 1)
            *kDebugLevels[i] = value;
    }
}

int AntennaClientManager::PointCommandHandler(void* context, Console::Session*, int, char**)
{
    AntennaClientManager* manager = static_cast<AntennaClientManager*>(context);
    if (AntennaClient* client = manager->GetCurrentClient())
        client->PointToSat(false);
    return 0;
}

int AntennaClientManager::DebugCommandHandler(void* context, Console::Session* session, int argc,
                                              char** argv)
{
    if (session && argc >= 1)
        static_cast<AntennaClientManager*>(context)->DebugCommand(session, argc - 1, argv + 1);
    return 0;
}

int AntennaClientManager::ParamsCommandHandler(void* context, Console::Session* session, int argc,
                                               char** argv)
{
    AntennaClientManager* manager = static_cast<AntennaClientManager*>(context);
    if (session && argc >= 1)
        MobilityParamsCommand(session, argc - 1, argv + 1, manager->m_stats, manager->m_params,
                              manager->m_trace, kManagerName);
    return 0;
}

void AntennaClientManager::ResetForTest()
{
    DeleteClient();
    m_types = m_constructed_types;
    SetEventCallback(nullptr);
    SetPointingDoneCallback(nullptr);
    m_trace.Clear();
    m_has_manufacturer = m_has_model = false;
    m_manufacturer.clear();
    m_model.clear();
}

AntennaClientManager& GetAntennaClientManager()
{
    static AntennaClientManager manager(GetMobilityGroup(), AntennaClientTypes);
    return manager;
}

}  // namespace Mobility
}  // namespace Corvane
