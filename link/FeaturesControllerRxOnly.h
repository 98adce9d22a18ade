// FeaturesControllerRxOnly ("DFOE Rx-Only"): on the hub side, announces the multicast
// fast-path filter (group "RMT_FASTPATH": base, bitmap) to a remote that is out of the
// network. While the announcement is enabled (DFOE dfoe_rxonly_multicast) and the remote
// is out of the network, it multicasts an RX_ONLY message with the remote's DID every
// dfoe_multicast_timeout_sec seconds (at least 10; the first at a random point of the first
// period); acquisition stops it, loss of the network starts it again.
//
// Console ("dfoerxonly" on a hub): params rxonly|fastpath, stats, debug, enable, disable,
// timeout <s>, bounce.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "link/FeaturesController.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"
#include "runtime/Timer.h"

namespace Corvane {

namespace Console {
class Command;
class Session;
}

class FeaturesControllerRxOnly : public FeaturesControllerInterface {
public:
    enum Stat { kPacketsSent, kPacketsErrors, kStatCount };
    enum RxOnlyParam { kRxOnlyMulticast, kMulticastTimeoutSec, kRxOnlyParamCount };
    enum FastPathParam { kBase, kBitmap, kFastPathParamCount };
    static constexpr unsigned kMinTimeoutSec = 10;

    FeaturesControllerRxOnly(const string& name, DfoeLayer* layer, uint32_t did);
    ~FeaturesControllerRxOnly() override;

    bool Reload(Options* options) override;
    void SetTimerGroup(Timer::Manager* timers) override;
    void OnRemoteAcquired() override;
    void OnRemoteOutOfNetwork() override;
    virtual void SendRxOnlyDFOEMessage();

    // The console words after the command's name.
    void Command(Writable* out, int argc, char** argv);

    bool IsAnnouncing() const { return m_timer.IsActive(); }
    bool IsEnabled() const { return m_rxonly.GetWord(kRxOnlyMulticast) != 0; }
    unsigned TimeoutSec() const
    {
        return static_cast<unsigned>(m_rxonly.GetWord(kMulticastTimeoutSec));
    }
    ParamSet& GetStats() { return m_stats; }
    long Count(Stat s) const { return m_stats.GetWord(s); }
    MemberSet& Trace() { return m_trace; }

private:
    void OnTimer(unsigned int now, void* data);
    void StopAnnouncing();
    void StartAnnouncing();
    // Stop; start again when out of the network and enabled.
    void Restart();

    MemberSet m_trace;
    ParamSet m_stats;
    ParamValue m_stat_values[kStatCount];
    string m_name;
    DfoeLayer* m_layer;
    uint32_t m_did;
    uint8_t m_in_network = 0;
    Timer::CallbackPeriodicTimer m_timer;
    ParamSet m_rxonly;
    ParamValue m_rxonly_values[kRxOnlyParamCount];
    ParamSet m_fastpath;
    ParamValue m_fastpath_values[kFastPathParamCount];
};

// The "dfoerxonly" console handler of a receive-only controller (context: the controller)
// and its registration (mask 4).
int DfoeRxOnlyControllerConsoleCommand(void* context, Console::Session* session, int argc,
                                       char** argv);
// Returns the command, which the controller's owner withdraws before the controller goes.
Console::Command* RegisterDfoeRxOnlyControllerConsole(FeaturesControllerRxOnly* controller);

}  // namespace Corvane
