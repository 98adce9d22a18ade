// DfoeLayer ("DFOE layer"): the stack layer that carries the features and options exchange
// between hub and remote and gates the user data path on the state of that exchange. On
// the remote it sits directly below the link layer.
//
// Received frames longer than 6 bytes whose control word (bytes 2-5) is 0x7FDC0000 lose
// their link header and go to the features controller; the layer releases them. The
// address word is not compared (a sender writes its own address). Other frames pass up
// while data transfer is on, or, in receive-only operation (rx enabled), counted apart;
// otherwise they are refused (the caller releases them). Frames going down (pushed or
// pulled) pass while data transfer is on or while the controller forces data through
// (IsAlwaysDataTransfer); otherwise they are refused.
//
// Without the master flag (the remote) the layer attaches to the process-wide slave
// controller (GetDfoeSlaveController); with it (the hub side) it owns a master controller
// under the slave controller and a receive-only controller for the remote's DID. A remote
// layer that dies leaves the slave controller without a layer or timers (the controller
// lives on).
//
// SendDfoeMssg / SendDfoeMssgMulticast put the link header in front of a controller's
// message (the layer's HDLC address, or 0xFFFD for a multicast to the out-of-band control
// address) and always take the buffer.
//
// Console ("dfoe", admin): stats [...] | status | debug on|off|<level>; every line then
// also goes to the controller's console.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "runtime/MemberSet.h"

namespace Corvane {

struct MssgBuf;
class Options;
class OptionsRequester;
class FeaturesController;
class FeaturesControllerRxOnly;
class FeaturesRequester;
class Writable;

namespace Console {
class Command;
class Session;
}
namespace Timer {
class Manager;
}

class DfoeLayer : public ::Protocol {
public:
    enum Stat {
        kPushUp,
        kPushDown,
        kPullUp,
        kPullDown,
        kPushUpRejected,
        kPushDownRejected,
        kPullUpRejected,
        kPullDownRejected,
        kPushDownForced,
        kPullDownForced,
        kPushUpRxOnly,
        kPullUpRxOnly,
        kStatCount
    };
    static constexpr uint32_t kControlWord = 0x7FDC0000u;
    static constexpr uint32_t kHeaderSize = 6;

    // rx_only_did: the remote's DID for the receive-only controller (master only).
    explicit DfoeLayer(bool master, uint32_t rx_only_did = 0);
    ~DfoeLayer() override;

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    MssgBuf* PullUp(void* argument) override;
    MssgBuf* PullDown(PullRequest* request) override;

    // False for no options; else the controller's Reload, then the receive-only one's.
    bool Reload(Options* options);
    void SetTimerGroup(Timer::Manager* timers);
    Timer::Manager* GetTimerGroup() const { return m_timer_group; }

    void SetHDLCAddress(uint16_t address);
    uint16_t GetHDLCAddress() const { return m_hdlc_address; }
    void SetDataTransfer(bool on);
    bool IsDataTransfer() const { return m_data_transfer != 0; }
    void EnableRx();
    void DisableRx();
    bool IsRxEnabled() const { return m_rx_enabled != 0; }

    // False for null; otherwise the buffer is sent or released, and the result is true.
    bool SendDfoeMssg(MssgBuf* msg);
    // False for null, a refused send or no headroom (the buffer is released then).
    bool SendDfoeMssgMulticast(MssgBuf* msg);

    FeaturesController* GetController() const { return m_controller; }
    FeaturesControllerRxOnly* GetRxOnlyController() const { return m_rx_only; }
    bool IsMaster() const { return m_master; }

    bool AddOptionsRequester(OptionsRequester* requester);
    bool AddFeaturesRequester(FeaturesRequester* requester);
    void OnRemoteAcquired();
    void OnRemoteOutOfNetwork();
    void SetPushEth0Group(bool on);

    // The console words after "dfoe"; nothing without a session or when the CSP check
    // refuses it.
    void Command(Console::Session* session, int argc, char** argv);

    ParamSet& GetStats() { return m_stats; }
    long Count(Stat s) const { return m_stats.GetWord(s); }
    MemberSet& Trace() { return m_trace; }

private:
    // The transmit gate; counts as it decides.
    bool GateDown(Stat pass, Stat forced, Stat rejected);
    bool Send(MssgBuf* msg, uint8_t byte0, uint8_t byte1, bool own, const char* owner);

    ParamSet m_stats;
    ParamValue m_stat_values[kStatCount];
    MemberSet m_trace;
    uint16_t m_hdlc_address = 0;
    bool m_master;
    uint8_t m_data_transfer = 0;
    uint8_t m_rx_enabled = 0;
    Timer::Manager* m_timer_group = nullptr;
    FeaturesController* m_controller = nullptr;
    FeaturesControllerRxOnly* m_rx_only = nullptr;
};

// The "dfoe" console handler (context: the layer) and its registration: mask 4, help
// "Dynamic Features and Options exchange"; the registered command is returned for its owner
// to withdraw.
int DfoeConsoleCommand(void* context, Console::Session* session, int argc, char** argv);
Console::Command* RegisterDfoeConsole(DfoeLayer* layer);

}  // namespace Corvane
