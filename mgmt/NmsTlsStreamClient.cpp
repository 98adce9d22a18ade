#include "mgmt/NmsTlsStreamClient.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "config/GlobalParams.h"
#include "console/Command.h"
#include "crypto/PasswordHash.h"
#include "messages/PasswordChallengeReqMsg.h"
#include "messages/PasswordChallengeRspMsg.h"
#include "messages/SecureStatusMsg.h"
#include "messages/TCPConnectionKeepAliveMsg.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const char kKeepAliveEnvironment[] = "ENV_TCP_KEEPALIVE_TIMEOUT_MS";

unsigned long Address(const void* object)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object));
}

// The stored hash of a [SECURITY] key, or "" (which no password matches).
const char* StoredHash(const char* key)
{
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    const ParamValue* value = security ? security->GetValue(key) : nullptr;
    const char* text = value ? value->GetText() : nullptr;
    return text ? text : "";
}

bool Matches(const PasswordChallengeRspMsg& answer, uint32_t level, const char* key)
{
    const char* name = Console::NameOfLevel(level);
    const char* given = answer.GetUserName().Text();
    const char* password = answer.GetPassword().Text();
    return name && strcmp(given ? given : "", name) == 0 &&
           VerifyPasswordHash(password ? password : "", StoredHash(key));
}

int32_t KeepAlivePeriodFromEnvironment()
{
    const char* text = getenv(kKeepAliveEnvironment);
    if (!text)
        return NmsTlsStreamServer::kDefaultKeepAliveMs;
    return static_cast<int32_t>(strtol(text, nullptr, 10));
}

}  // namespace

SecureTcpClientHandler::Outcome
SecureTcpClientHandler::ProcessData(const uint8_t* body, uint32_t length, uint32_t* level)
{
    *level = 0;
    uint16_t type = ::Message::PeekType(body, length);
    if (type != kAnswerType) {
        PrintLevel(4,
                   "SecureTcpClientHandler::ProcessData()-- expected message type %d, not %d. "
                   "Closing socket\n",
                   kAnswerType, type);
        return kWrongType;
    }
    // A body that does not decode leaves both texts empty, which no level matches.
    PasswordChallengeRspMsg decoded;
    const PasswordChallengeRspMsg empty;
    const PasswordChallengeRspMsg& answer = decoded.Decode(body, length) ? decoded : empty;
    if (Matches(answer, Console::kLevelAdmin, "admin_password"))
        *level = Console::kLevelAdmin;
    else if (Matches(answer, Console::kLevelUser, "password"))
        *level = Console::kLevelUser;
    return *level ? kAccepted : kRefused;
}

NmsTlsStreamClient_base::NmsTlsStreamClient_base(int fd, TlsStreamServer* server, EventLoop* loop)
    : TlsServer(fd, server, loop), m_authenticated(false), m_level(0)
{}

bool NmsTlsStreamClient_base::write(Message* message, bool delete_after)
{
    return SendMessage(message, delete_after);
}

bool NmsTlsStreamClient_base::send_object(::Message* message, bool delete_after)
{
    return write(message, delete_after);
}

bool NmsTlsStreamClient_base::SendMessage(Message*, bool)
{
    return true;
}

void NmsTlsStreamClient_base::BeforeClose() {}

void NmsTlsStreamClient_base::close_socket()
{
    bool pending = !m_rx_queue.IsEmpty();
    PrintLevel(4, "NmsTlsStreamClient_base::close_socket(), m_rx_queue is %s\n",
               pending ? " NOT EMPTY" : "EMPTY");
    if (pending) {
        m_read_shutdown = true;
    } else {
        EndSession();
        StreamClient::shutdown();
    }
    m_tx_queue.ReleaseAll();
    UpdateInterest();
}

void NmsTlsStreamClient_base::FinishDeferredClose()
{
    if (!m_read_shutdown || m_closing)
        return;
    EndSession();
    StreamClient::shutdown();
    UpdateInterest();
}

void NmsTlsStreamClient_base::CloseConnection()
{
    BeforeClose();
    m_rx_queue.ReleaseAll();
    m_tx_queue.ReleaseAll();
    close_socket();
}

bool NmsTlsStreamClient_base::SendStatus()
{
    SecureStatusMsg status(m_authenticated);
    return SendMessage(&status, false);
}

void NmsTlsStreamClient_base::CheckPassword(const uint8_t* body, uint32_t length)
{
    uint32_t level = 0;
    SecureTcpClientHandler::Outcome outcome =
        SecureTcpClientHandler::ProcessData(body, length, &level);
    if (outcome == SecureTcpClientHandler::kWrongType) {
        CloseConnection();
        return;
    }
    m_authenticated = outcome == SecureTcpClientHandler::kAccepted;
    m_level = level;
    SecureStatusMsg status(m_authenticated);
    SendMessage(&status, false);
}

template <class Handler>
void NmsTlsStreamConnection<Handler>::SendChallenge()
{
    PasswordChallengeReqMsg challenge(0);
    this->SendData(&challenge, false);
}

template class NmsTlsStreamConnection<XdrMsgHandler>;
template class NmsTlsStreamConnection<XdrMsgHandler_Act>;

TCPConnectionKeepAliveMsg* KeepAliveMessage()
{
    static TCPConnectionKeepAliveMsg* message = new TCPConnectionKeepAliveMsg();
    return message;
}

NmsTlsStreamServer::NmsTlsStreamServer(int port)
    : TlsStreamServer(MainEventLoop()), BaseTimer("NmsTlsStreamServer"),
      m_keepalive_ms(KeepAlivePeriodFromEnvironment()), m_port(port)
{
    PrintLevel(4, "NmsTlsStreamServer(%lx) Constructor \n", Address(this));
}

NmsTlsStreamServer::~NmsTlsStreamServer()
{
    PrintLevel(4, "NmsTlsStreamServer(%lx) Destructor \n", Address(this));
    m_client_gone.Reset();
}

StreamClient* NmsTlsStreamServer::new_client(int fd)
{
    return new (std::nothrow) NmsTlsStreamClient(fd, this, m_event_loop);
}

bool NmsTlsStreamServer::init()
{
    PrintLevel(4, "NmsTlsStreamServer(%lx):init() \n", Address(this));
    if (m_port == 0) {
        PrintLevel(1, "NmsTlsStreamServer:init(), port=0\n");
        return false;
    }
    string address = string::Format("INET;0.0.0.0;%d", m_port);
    if (!StreamServer::init(address.Text())) {
        PrintLevel(0, "NmsTlsStreamServer:init(), cannot listen on port %d\n", m_port);
        return false;
    }
    SendKeepAlive(EventLoopTime());
    return true;
}

void NmsTlsStreamServer::SendKeepAlive(const timeval&)
{
    TCPConnectionKeepAliveMsg* message = KeepAliveMessage();
    if (m_keepalive_ms <= 0)
        return;
    SendToClients(message, nullptr);
    TimeKeeper* keeper = Keeper();
    if (BaseTimer::m_active)
        keeper->RemoveTimer(this);
    SetExpiryAfter(m_keepalive_ms);
    keeper->AddTimer(this);
}

void NmsTlsStreamServer::SendToClients(Message* message, StreamClient* client)
{
    for (Dlist<StreamClient*>::Node* node = m_clients.First(); node; node = m_clients.Next(node)) {
        StreamClient* each = node->Value();
        if (client && each != client)
            continue;
        each->send_object(message, false);
    }
}

}  // namespace Corvane
