// Mobility::AntennaClientManager: the one object through which the rest of the program
// reaches whichever antenna client the options name.
//
// On every reload it reads [ANTENNA] manufacturer/model and [MOBILE] is_mobile and creates,
// replaces, keeps or deletes the client: mobile with both names and no client creates the
// named type; not mobile deletes; other names of a known type replace the client; an
// unknown type keeps what there is (with an error line); the same names change nothing.
// A new client gets Init and Reload, then the manager's relays as its event and
// pointing-done callbacks; the relays call the manager's own callbacks (the beam selector
// sets the pointing-done one with SetPointingDoneCallback). A client is forgotten before it is deleted, so nothing it does
// while it goes reaches the manager's current client.
//
// Operations forward to the current client and answer false / 0 / nothing without one;
// PointToSat, SetElevationCallback and UpdateCN are the base's (the callers reach the
// client itself through GetCurrentClient).
//
// Console (registered by Init): "antenna/point" (admin) points the current client at the
// configured satellite; "antenna/debug [mobility [cmdrsp [layer2 [getloc]]]]" (admin)
// shows or sets the four process-wide debug levels; "antenna/params stats|params|debug".
//
// One process-wide object (GetAntennaClientManager), registered as "AntennaClientManager"
// after "MobilityManager"; tests make their own with a table of fake types. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "config/InitReload.h"
#include "mobility/AntennaClient.h"
#include "runtime/MemberSet.h"

namespace Corvane {

class Writable;
namespace Console {
class Command;
class Session;
}  // namespace Console

extern int mobility_global_debug_level;
extern int cmdrsp_global_debug_level;
extern int layer2_global_debug_level;
extern int getloc_global_debug_level;

namespace Mobility {

class AntennaClientManager : public AntennaClient, public InitReload {
public:
    AntennaClientManager(Timer::Manager* manager, const AntennaClientType* const* types);
    ~AntennaClientManager() override;

    bool SwitchSatellite(Options* options, int satellite, bool exit_when_done) override;
    bool GetGain(int elevation, float& gain, float& mid_gain) override;
    void SetGeoLocation(const GeoLocationRecord& record, bool use_configured) override;
    void OnOutOfNetwork() override;
    int GetStatus() override;
    void SetRxOnly(bool rx_only) override;
    // Registers the console commands once per command tree; they stay for the program's
    // life (the process-wide manager is never destroyed).
    bool Init(Timer::Manager* manager) override;
    // The client selection; always true.
    bool Reload(Options* options) override;

    AntennaClient* GetCurrentClient() const { return m_client.get(); }
    // The type of the current client (null without one).
    const AntennaClientType* GetCurrentType() const { return m_client_type; }

    // "antenna/debug" with the words after the command's name.
    void DebugCommand(Writable* out, int argc, char** argv);

    // Replaces the table of client types (tests; ResetForTest restores the first one).
    void SetClientTypes(const AntennaClientType* const* types) { m_types = types; }

    // No client, callbacks and trace released (tests).
    void ResetForTest();

private:
    // The row of the table naming exactly these texts, made, initialised and reloaded.
    std::unique_ptr<AntennaClient> CreateClient(const std::string& manufacturer,
                                                const std::string& model, Options* options,
                                                const AntennaClientType** type);
    void DeleteClient();
    void OnClientEvent(Event event);
    void OnClientPointingDone();
    void RegisterCommands();

    static int PointCommandHandler(void* context, Console::Session* session, int argc,
                                   char** argv);
    static int DebugCommandHandler(void* context, Console::Session* session, int argc,
                                   char** argv);
    static int ParamsCommandHandler(void* context, Console::Session* session, int argc,
                                    char** argv);

    const AntennaClientType* const* m_types;
    const AntennaClientType* const* m_constructed_types;
    std::unique_ptr<AntennaClient> m_client;
    const AntennaClientType* m_client_type = nullptr;
    // The [ANTENNA] names of the last reload (copies; has_* false when absent).
    std::string m_manufacturer;
    std::string m_model;
    bool m_has_manufacturer = false;
    bool m_has_model = false;
    ParamSet m_stats;   // no entries
    ParamSet m_params;  // no entries
    MemberSet m_trace;
};

AntennaClientManager& GetAntennaClientManager();

}  // namespace Mobility
}  // namespace Corvane
