// Mobility::Skarvel::SkewPSD: the skew manager of the Skarvel antenna client. From the
// terminal's GPS position and the satellite's longitude it computes the skew limit (the
// polarisation skew of level flight plus [SATELLITE] skew_margin, at most 90 degrees) and
// hands every new limit to the skew-angle callback (the client sends it as a "K" line).
// It also answers the C/N adjustment of the ACM status report: twice the sum of the beam
// map's transmit gain and the difference of the PSD table ([ANTENNA] Skew_0..Skew_90) at
// the current limit and at 90 degrees.
//
// SkewState decides which inputs count: Start until the first satellite position, then
// Active; out of the network Active becomes Idle, and the next satellite position makes it
// Active again. GPS fixes are always recorded but recompute only in Active; a changed
// satellite longitude always recomputes; the C/N adjustment is 0 outside Active. A limit
// that comes out as not-a-number (latitude 0 with the satellite overhead) keeps the limit
// and calls nothing.
//
// Registrations: the constructor joins the GPS service's listeners and registers the
// console command "skew" (any logged-in user; changing its tables needs the admin level);
// the destructor withdraws both. Traces go to the "skew" trace set that "skew debug n"
// joins. Main thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "mobility/AngleTable.h"
#include "runtime/Callback.h"
#include "runtime/MemberSet.h"

namespace Corvane {

class Options;
namespace Console {
class Session;
}

namespace Mobility {

struct GeoLocationRecord;

namespace Skarvel {

class SkewPSD;

class SkewState {
public:
    virtual ~SkewState() = default;
    virtual void Enter(SkewPSD&) {}
    virtual void Exit(SkewPSD&) {}
    virtual void OnOutOfNetwork(SkewPSD&) {}
    virtual void OnSatLongUpdate(SkewPSD&) {}
    virtual void OnGPSUpdate(SkewPSD&) {}
    virtual uint8_t UpdateCN(SkewPSD&) { return 0; }
    virtual const char* GetName() const = 0;
};

class StartSkewState : public SkewState {
public:
    static SkewState* Instance();
    void OnSatLongUpdate(SkewPSD& skew) override;
    const char* GetName() const override { return "StartSkewState"; }
};

class ActiveSkewState : public SkewState {
public:
    static SkewState* Instance();
    void OnOutOfNetwork(SkewPSD& skew) override;
    void OnGPSUpdate(SkewPSD& skew) override;
    uint8_t UpdateCN(SkewPSD& skew) override;
    const char* GetName() const override { return "ActiveSkewState"; }
};

class IdleSkewState : public SkewState {
public:
    static SkewState* Instance();
    void OnSatLongUpdate(SkewPSD& skew) override;
    const char* GetName() const override { return "IdleSkewState"; }
};

class SkewPSD {
public:
    typedef CallbackBuffer1<float> SkewCallback;
    // The map gain in thousandths (the beam selector's GetMapGain); false without a map.
    typedef bool (*MapGainSource)(int& map_gain);

    // The fixed clamp of the limit and the angle of the minimum PSD, degrees.
    static constexpr float kLimit = 90.0f;

    SkewPSD();
    ~SkewPSD();
    SkewPSD(const SkewPSD&) = delete;
    SkewPSD& operator=(const SkewPSD&) = delete;

    // The PSD table, [ANTENNA] max_skew and [SATELLITE] skew_margin; then the state's Enter.
    bool Reload(Options* options);
    // A satellite position from the hub; with use_configured the configured longitude
    // (degrees) stands in for the position record.
    void OnSatLongUpdate(const GeoLocationRecord& record, bool use_configured,
                         float configured_longitude);
    // The GPS listener: reads the service's current fix.
    void OnGPSUpdate();
    void OnOutOfNetwork();
    uint8_t UpdateCN();
    void SetSkewCallback(SkewCallback* callback) { m_skew_callback = callback; }

    // Steps the states use.
    void CalculateSkewAngle();
    uint8_t CalculateCN();
    void ChangeState(SkewState* to);

    static int Command(void* context, Console::Session* session, int argc, char** argv);
    void LatLongCommand(Console::Session* session, int argc, char** argv);

    float GetSkewLimit() const { return m_skew_limit; }
    const SkewState* GetState() const { return m_state; }
    double GetSkewMargin() const;
    double GetMaxSkew() const;
    long GetGpsUpdates() const;
    long GetSatUpdates() const;
    float GetSatelliteLongitude() const { return m_sat_longitude; }
    MemberSet& Trace() { return m_trace; }

    // Replaces where the map gain comes from (tests); null restores the beam selector.
    static void SetMapGainSource(MapGainSource source);

private:
    enum { kSkewMargin, kMaxSkew, kSettingCount };
    enum { kGpsUpdates, kSatUpdates, kCounterCount };

    ParamValue m_setting_values[kSettingCount];
    ParamSet m_settings;
    ParamValue m_counter_values[kCounterCount];
    ParamSet m_counters;
    float m_sat_longitude = 0.0f;  // radians
    float m_gps_longitude = 0.0f;  // radians
    float m_gps_latitude = 0.0f;   // radians
    CallbackRef<SkewCallback> m_skew_callback;
    Callback m_gps_listener;
    float m_skew_limit = 0.0f;  // degrees
    SkewState* m_state;
    MemberSet m_trace;
    AngleTable m_psd;
    float m_last_x = 0.0f;
    float m_last_y = 0.0f;
    float m_last_gps_longitude = 0.0f;  // degrees
    float m_last_gps_latitude = 0.0f;   // degrees
};

}  // namespace Skarvel
}  // namespace Mobility
}  // namespace Corvane
