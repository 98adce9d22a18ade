#include "mgmt/SorvikNmsTlsStreamServer.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <strings.h>
#include <sys/socket.h>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "runtime/AddressText.h"
#include "runtime/NumberParse.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const int kDefaultDebugLevel = 3;

MncTraySenderMaker s_tray_maker = nullptr;

unsigned long Address(const void* object)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object));
}

// Parses the dotted address of a key into *out; absent or unparsable keys leave it.
bool ParseKey(Group* group, const char* key, uint32_t* out)
{
    const char* text = group ? group->GetValue(key) : nullptr;
    return text && ParseDottedQuad(text, out);
}

}  // namespace

MncTraySenderMaker SetMncTraySenderMaker(MncTraySenderMaker maker)
{
    MncTraySenderMaker old = s_tray_maker;
    s_tray_maker = maker;
    return old;
}

SorvikNmsTlsStreamServer::SorvikNmsTlsStreamServer(int port, SorvikStackMgr* manager,
                                                   Timer::Manager* timers)
    : NmsTlsStreamServer(port), m_stack_mgr(manager), m_tray_sender(nullptr), m_command(nullptr),
      m_nms_server(0), m_lan_address(0), m_lan_subnet(0), m_lan_netmask(0), m_has_lan_subnet(false)
{
    if (s_tray_maker)
        m_tray_sender = s_tray_maker(this, timers, manager);
    TracePrintf(&m_mnc_trace, 3, "SorvikNmsTlsStreamServer(%lx) Constructor \n", Address(this));
}

SorvikNmsTlsStreamServer::~SorvikNmsTlsStreamServer()
{
    // The sessions go first: closing, they trace through this server and reach its stack.
    CloseClients();
    delete m_command;
    m_command = nullptr;
    for (MNCCallback* callback : m_callbacks)
        delete callback;
    m_callbacks.clear();
    delete m_tray_sender;
    m_tray_sender = nullptr;
    m_used_ids.Clear();
    m_mnc_trace.Clear();
}

bool SorvikNmsTlsStreamServer::Reload(Options* options)
{
    ::Corvane::Group* nms = options ? options->GetGroup("NMS") : nullptr;
    ParseKey(nms, "server_ip", &m_nms_server);

    ::Corvane::Group* lan = options ? options->GetGroup("LAN") : nullptr;
    if (GetPlatformFamily() == kLanPlatformFamily && lan) {
        const char* address = lan->GetValue("lan_ip");
        if (address) {
            PrintLevel(5, "LAN RMT Address: %s\n", address);
            ParseDottedQuad(address, &m_lan_address);
        }
        const char* netmask = lan->GetValue("lan_subnet_ip");
        if (netmask) {
            PrintLevel(5, "LAN RMT Netmask: %s\n", netmask);
            ParseDottedQuad(netmask, &m_lan_netmask);
        }
        m_lan_subnet = m_lan_address & m_lan_netmask;
        m_has_lan_subnet = true;
    }

    // The tray is an extra: when its sender cannot come up it stays off and the server
    // listens all the same.
    if (m_tray_sender && !m_tray_sender->Reload(options))
        PrintLevel(0, "SorvikNmsTlsStreamServer::Reload: LAN tray status off\n");
    return init();
}

bool SorvikNmsTlsStreamServer::IsLanPeer(int fd)
{
    sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    socklen_t length = sizeof peer;
    int result = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length);
    uint32_t address = result == 0 && peer.sin_family == AF_INET ? ntohl(peer.sin_addr.s_addr) : 0;
    PrintLevel(5, "connected client address:%s fd:%d ret:%d\n", IpAddrToText(address), fd, result);
    if (result != 0 || peer.sin_family != AF_INET || !m_has_lan_subnet)
        return false;
    return (address & m_lan_netmask) == m_lan_subnet;
}

StreamClient* SorvikNmsTlsStreamServer::new_client(int fd)
{
    if (GetPlatformFamily() == kLanPlatformFamily && IsLanPeer(fd)) {
        PrintLevel(0, "Dropping Tolva interface connection\n");
        return nullptr;
    }
    int id = RangeListFirstFree(m_used_ids, 1);
    if (!RangeListInsert(m_used_ids, id))
        return nullptr;
    return new (std::nothrow) SorvikNmsTlsStreamClient(fd, this, id);
}

void SorvikNmsTlsStreamServer::SendData(Message* message, int connect_id)
{
    if (connect_id < 0)
        return;
    TracePrintf(&m_mnc_trace, 3, "%d concurrent connections\n", m_clients.Count());
    for (Dlist<StreamClient*>::Node* node = m_clients.First(); node; node = m_clients.Next(node)) {
        SorvikNmsTlsStreamClient* client = dynamic_cast<SorvikNmsTlsStreamClient*>(node->Value());
        if (!client || client->GetConnectId() != connect_id)
            continue;
        TracePrintf(&m_mnc_trace, 3,
                    "SorvikNmsTlsStreamServer::SendData forward rsp msg to handler of "
                    "connect_id(%d)\n",
                    connect_id);
        client->write(message, false);
        return;
    }
    TracePrintf(&m_mnc_trace, 3, "Can not find client handler of connect_id(%d)\n", connect_id);
}

bool SorvikNmsTlsStreamServer::RegisterCallback(uint32_t message_id, uint32_t key,
                                                MNCCallbackFunction* callback)
{
    if (FindCallback(message_id, key))
        return false;
    MNCCallback* record = new (std::nothrow) MNCCallback(message_id, key, callback);
    if (!record)
        return false;
    m_callbacks.push_back(record);
    return true;
}

const MNCCallback* SorvikNmsTlsStreamServer::FindCallback(uint32_t message_id, uint32_t key)
{
    for (const MNCCallback* record : m_callbacks) {
        if (record->Is(message_id, key))
            return record;
    }
    return nullptr;
}

bool SorvikNmsTlsStreamServer::WithdrawCallback(uint32_t message_id, uint32_t key,
                                                const MNCCallbackFunction* callback)
{
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
        if ((*it)->Is(message_id, key) && (*it)->GetCallback() == callback) {
            delete *it;
            m_callbacks.erase(it);
            return true;
        }
    }
    return false;
}

int SorvikNmsTlsStreamServer::ConsoleCommand(void* context, Console::Session* session, int argc,
                                             char** argv)
{
    SorvikNmsTlsStreamServer* server = static_cast<SorvikNmsTlsStreamServer*>(context);
    if (!session->RequireCSP())
        return 0;
    if (server && argc == 2 && strcmp(argv[1], "list") == 0) {
        for (Dlist<StreamClient*>::Node* node = server->m_clients.First(); node;
             node = server->m_clients.Next(node)) {
            SorvikNmsTlsStreamClient* client =
                dynamic_cast<SorvikNmsTlsStreamClient*>(node->Value());
            if (!client)
                continue;
            session->Printf("connect_id=%d, addr=%s\n", client->GetConnectId(),
                            client->m_remote_addr.ToString().Text());
        }
        return 0;
    }
    if (server && argc >= 3 && strcmp(argv[1], "debug") == 0) {
        int level = kDefaultDebugLevel;
        if (strcasecmp(argv[2], "off") == 0) {
            session->Printf("Quenching TLS MnC Debug output\n");
            server->m_mnc_trace.RemoveMember(session);
            return 0;
        }
        // "on" or a decimal level; any other word is a wrong form.
        if (strcasecmp(argv[2], "on") == 0 || ParseDecimal(argv[2], &level)) {
            session->Printf("Enabling TLS MnC Debug output (DebugLevel:%d)\n", level);
            server->m_mnc_trace.AddMember(level, session);
            return 0;
        }
    }
    session->Printf("tls_mnc [list | debug [on|off|level]]\n");
    return 0;
}

void SorvikNmsTlsStreamServer::RegisterConsoleCommand()
{
    if (!m_command)
        m_command = Console::AddCommand(Console::kLevelAdmin, ConsoleCommand, this, "tls_mnc",
                                        "TLS MnC server command", false);
}

}  // namespace Corvane
