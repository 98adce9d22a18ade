// SorvikNmsTlsStreamServer: the program's one management server, the NmsTlsStreamServer
// made specific to this terminal.
//
// - Reload reads the NMS server address ([NMS] server_ip) and, on platform family 6, the
//   LAN subnet ([LAN] lan_ip AND lan_subnet_ip), reloads the LAN tray status sender and
//   starts listening; a value that is absent or does not parse keeps the previous one. A
//   tray sender that fails its reload stays off ("...: LAN tray status off") and the server
//   listens all the same.
// - Each accepted connection gets the lowest connection id from 1 that was never given
//   (ids are not reused: an answer forwarded by id can never reach a newer connection) and
//   becomes a SorvikNmsTlsStreamClient. On platform family 6 a peer inside the LAN subnet
//   is refused ("Dropping Tolva interface connection\n") and the descriptor closed.
// - SendData forwards an answer produced later to the connection of an id (also for the CA
//   handler, whose reply stream the server is).
// - It is the registry of MnC information providers (MnC_Handler_API): one registration
//   per (message id, key), the first one kept.
// - "tls_mnc" (admin): "list" the connections, "debug [on|off|level]" joins MncTrace.
//
// The LAN tray status sender is another component's; the server owns the one made by the
// maker installed with SetMncTraySenderMaker (none without a maker: Reload then has no
// sender to reload). The stack manager is held as an opaque pointer for the connections.
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/MnC_Handler_API.h"
#include "mgmt/NmsTlsStreamClient.h"
#include "mgmt/SorvikNmsTlsStreamClient.h"
#include "pki/CaHandler.h"
#include "runtime/Dlist.h"
#include "runtime/MemberSet.h"
#include "runtime/RangeList.h"

namespace Corvane {

class Options;
class SorvikStackMgr;
class SorvikNmsTlsStreamServer;

namespace Console {
class Command;
class Session;
}  // namespace Console

// The LAN tray status sender as the server sees it.
class MncTraySender {
public:
    virtual ~MncTraySender() {}
    // Reloads from the options; false: the sender is off (the server says so and goes on).
    virtual bool Reload(Options* options) = 0;
    // The management peers that asked for the tray status (host-order addresses).
    virtual void AddClient(uint32_t address) { (void)address; }
    virtual void RemoveClient(uint32_t address) { (void)address; }
    virtual bool HasClient(uint32_t address) const
    {
        (void)address;
        return false;
    }
};
// Makes the sender of a server (timer manager and stack manager as the server got them).
using MncTraySenderMaker = MncTraySender* (*)(SorvikNmsTlsStreamServer* server,
                                              Timer::Manager* timers, SorvikStackMgr* manager);
// Installs the maker (null removes it); returns the one before.
MncTraySenderMaker SetMncTraySenderMaker(MncTraySenderMaker maker);

class SorvikNmsTlsStreamServer : public NmsTlsStreamServer,
                                 public MnC_Handler_API,
                                 public CaReplyStream {
public:
    static constexpr int kLanPlatformFamily = 6;

    // The server for the port; timers is the stack manager's timer manager (for the tray
    // sender), manager the stack manager.
    SorvikNmsTlsStreamServer(int port, SorvikStackMgr* manager, Timer::Manager* timers);
    ~SorvikNmsTlsStreamServer() override;

    bool Reload(Options* options);
    StreamClient* new_client(int fd) override;
    void SendData(Message* message, int connect_id) override;

    bool RegisterCallback(uint32_t message_id, uint32_t key,
                          MNCCallbackFunction* callback) override;
    const MNCCallback* FindCallback(uint32_t message_id, uint32_t key) override;
    bool WithdrawCallback(uint32_t message_id, uint32_t key,
                          const MNCCallbackFunction* callback) override;

    const Dlist<StreamClient*>& GetClientList() const { return m_clients; }
    // The information providers in registration order.
    const std::vector<MNCCallback*>& GetCallbacks() const { return m_callbacks; }
    static int ConsoleCommand(void* context, Console::Session* session, int argc, char** argv);
    // Registers "tls_mnc" (admin, "TLS MnC server command") for this server; the command
    // goes with the server.
    void RegisterConsoleCommand();

    SorvikStackMgr* GetStackMgr() const { return m_stack_mgr; }
    MemberSet& GetTrace() { return m_mnc_trace; }
    uint32_t GetNmsServerAddress() const { return m_nms_server; }
    bool HasLanSubnet() const { return m_has_lan_subnet; }
    uint32_t GetLanSubnet() const { return m_lan_subnet; }
    uint32_t GetLanNetmask() const { return m_lan_netmask; }
    MncTraySender* GetTraySender() const { return m_tray_sender; }

private:
    // Platform family 6: a peer inside the LAN subnet is refused.
    bool IsLanPeer(int fd);

    std::vector<MNCCallback*> m_callbacks;  // registration order, owned
    SorvikStackMgr* m_stack_mgr;            // not owned
    MemberSet m_mnc_trace;
    Dlist<range_t<int>> m_used_ids;
    MncTraySender* m_tray_sender;  // owned, may be null
    Console::Command* m_command;   // "tls_mnc", owned, may be null
    uint32_t m_nms_server;         // host order, 0 when unset
    uint32_t m_lan_address;
    uint32_t m_lan_subnet;
    uint32_t m_lan_netmask;
    bool m_has_lan_subnet;
};

}  // namespace Corvane
