// Mobility::AntennaClient: the common face of the clients that talk to a mobile antenna's
// controller over TCP, each in its maker's protocol. The antenna client manager owns the
// configured client; the beam selector, the beam console and the control plane reach it
// through the manager.
//
// A client reports back through two callbacks: the event callback with the antenna-blocked
// flag (called only when the flag changes) and the pointing-done callback once a pointing
// it was asked for has finished. The base operations below are what a client that does
// not override them does: no gain, no C/N adjustment, geo-locations, out-of-network
// notices and receive-only requests ignored, an elevation callback dropped.
//
// Identity: every client keeps an [ANTENNA] manufacturer/model table whose key definitions
// all clients share; a client's constructor makes its own type's names the defaults, and
// ReloadIdentity creates the table on the first reload and loads it on every reload.
//
// Transmission: a client that holds a Tx-disable owner bit takes it with AllocateTxOwner
// and sets it with SetTxDisabled. Deleting a client clears and frees that bit, so a deleted
// client never keeps transmission disabled; a client's own destructor first closes its
// connection and withdraws its other registrations (lock listener, GPS device, skew).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "config/ParamSet.h"
#include "runtime/Callback.h"

namespace Corvane {

class Options;
namespace Timer {
class Manager;
}

namespace Mobility {

// The position record of the hub's geo-location message: its three words as carried (the
// skew manager reads the first two as the floats x and y of the satellite's position).
struct GeoLocationRecord {
    uint32_t words[3];
};

class AntennaClient {
public:
    // What a client hands its event callback: the antenna-blocked flag, 0 while the
    // controller reports the antenna on the satellite (transmission may go on), 1 when not.
    struct Event {
        int antenna_blocked;
    };
    typedef CallbackBuffer2<float&, float&> ElevationCallback;

    explicit AntennaClient(Timer::Manager* manager);
    virtual ~AntennaClient();

    AntennaClient(const AntennaClient&) = delete;
    AntennaClient& operator=(const AntennaClient&) = delete;

    // Starts pointing at the configured satellite; exit_when_done asks for the
    // pointing-done callback (and the connection closed) once it has finished.
    virtual bool PointToSat(bool exit_when_done);
    // Starts pointing at the satellite of the [SATELLITE] group of that index; true means
    // the pointing-done callback will follow.
    virtual bool SwitchSatellite(Options* options, int satellite, bool exit_when_done) = 0;
    virtual bool GetGain(int elevation, float& gain, float& mid_gain);
    virtual void SetGeoLocation(const GeoLocationRecord& record, bool use_configured);
    // Takes the callback the handle holds, or (the base) releases it and empties the handle.
    virtual bool SetElevationCallback(CallbackRef<ElevationCallback>& callback);
    virtual uint8_t UpdateCN();
    virtual void OnOutOfNetwork();
    virtual int GetStatus();
    virtual void SetRxOnly(bool rx_only);
    virtual bool Init(Timer::Manager* manager) = 0;
    virtual bool Reload(Options* options) = 0;

    // Each replaces (and releases) what the client held.
    void SetEventCallback(CallbackBuffer1<Event>* callback) { m_event_callback = callback; }
    void SetPointingDoneCallback(CallbackBuffer* callback) { m_pointing_done = callback; }

    // The [ANTENNA] identity defaults, shared by every client: the names of the most
    // recently constructed client's type ("Default" before any).
    static const char* DefaultManufacturer();
    static const char* DefaultModel();
    // The loaded identity table (empty before the first ReloadIdentity).
    const ParamSet& Identity() const { return m_identity; }

    uint32_t GetTxOwner() const { return m_tx_owner; }

protected:
    // Called by a client's constructor with its own type's names.
    static void SetIdentityDefaults(const char* manufacturer, const char* model);
    // Creates the identity table on the first call, loads it from [ANTENNA] on every call.
    void ReloadIdentity(Options* options);

    // Calls the event callback when the flag differs from the last one reported.
    void RaiseBlocked(bool blocked);
    void InvokeEvent(Event event) { m_event_callback.Invoke(event); }
    void SignalPointingDone() { m_pointing_done.Invoke(); }

    // Takes a Tx-disable owner bit under the name (once; later calls keep the first bit).
    // 0 when the owner set is full.
    uint32_t AllocateTxOwner(const char* name);
    // Sets or clears the owner bit; nothing without one.
    void SetTxDisabled(bool disabled);

    Timer::Manager* m_timer_manager;
    int m_status = 0;

private:
    CallbackRef<CallbackBuffer1<Event>> m_event_callback;
    CallbackRef<CallbackBuffer> m_pointing_done;
    std::unique_ptr<ParamValue[]> m_identity_values;
    ParamSet m_identity;
    int m_last_blocked = -1;  // nothing reported yet
    uint32_t m_tx_owner = 0;
};

// One row of the table of client types: the factory and the [ANTENNA] names it answers.
struct AntennaClientType {
    AntennaClient* (*factory)(Timer::Manager* manager);
    const char* manufacturer;
    const char* model;
};

// The known client types in lookup order, null-terminated.
extern const AntennaClientType* const AntennaClientTypes[];

}  // namespace Mobility
}  // namespace Corvane
