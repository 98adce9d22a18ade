// mnc_test_host: the program's management server on the real event loop, for integration
// tests until a stack manager starts it. It runs on the simulated board named by
// SORVIK_SYSROOT:
//
// - the board identity from /proc/board_info, the options from
//   /etc/corvane/sorvik/sorvik.opt (the [SECURITY] hashes, [TLS], [NMS], [LAN]);
// - the TLS context from /etc/corvane/certs/x509_local_key.txt and x509_local_cert.txt,
//   the customer trust material from the same directory;
// - a SorvikNmsTlsStreamServer on [NMS] tls_mnc_server_port, under a root timer manager
//   driven by the event loop;
// - the console: each line read on standard input runs as an admin command ("tls_mnc",
//   "tls"); its output goes to standard output followed by a line "--end--". Log lines and
//   the TLS and MnC traces (level 3) go to standard error.
//
// It prints "ready <port>" once listening, and exits 0 when standard input ends, 2 when
// the server cannot start.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/GlobalParams.h"
#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "mgmt/TlsCommon.h"
#include "pki/CredentialSets.h"
#include "runtime/EventLoop.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"
#include "runtime/Tick.h"
#include "runtime/TimeKeeper.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

const char kOptionsFile[] = "/etc/corvane/sorvik/sorvik.opt";
const char kCertDirectory[] = "/etc/corvane/certs";
const int kDefaultPort = 2494;
const int kTraceLevel = 3;
const int kLogLevel = 7;

class StderrSink : public Writable {
public:
    int write(const char* data, int len) override
    {
        return static_cast<int>(fwrite(data, 1, static_cast<size_t>(len), stderr));
    }
};

class StdoutSession : public Console::Session {
public:
    StdoutSession() : Session(nullptr) {}
    ~StdoutSession() override { ClearValues(); }
    int write(const char* data, int len) override
    {
        fwrite(data, 1, static_cast<size_t>(len), stdout);
        return len;
    }
};

// The top timer manager, kept armed in the event loop for its earliest timer.
class RootManager : public Timer::Manager, public BaseTimer {
public:
    RootManager() : Manager("mnc host", 0), BaseTimer("mnc host root") {}
    bool Reschedule() override
    {
        if (BaseTimer::m_active)
            Keeper()->RemoveTimer(this);
        int next = NextTimeout();
        if (next < 0)
            return true;
        SetExpiryAfter(next);
        return Keeper()->AddTimer(this);
    }
    void OnExpiry(const timeval&) override { FireExpired(); }
};

// Standard input: one console command per line.
class ConsoleInput : public FileDescriptorHandler {
public:
    explicit ConsoleInput(Console::Session* session)
        : FileDescriptorHandler(string("console input", false), READ), m_session(session)
    {
        m_fd = dup(0);
    }
    void read() override
    {
        char chunk[512];
        ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0) {
            MainEventLoop()->m_stop = 1;
            SetFlags(0);
            return;
        }
        m_pending.append(chunk, static_cast<size_t>(n));
        size_t end;
        while ((end = m_pending.find('\n')) != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            Console::RootCommand()->Execute(m_session->GetUserLevel(), m_session, &line[0]);
            printf("--end--\n");
            fflush(stdout);
        }
    }
    void write() override {}

private:
    Console::Session* m_session;
    std::string m_pending;
};

bool LoadOptions(Options& options)
{
    std::ifstream file(SystemPath(kOptionsFile));
    std::stringstream text;
    text << file.rdbuf();
    if (!options.Parse(text.str().c_str(), true)) {
        fprintf(stderr, "options: %s\n", options.GetError());
        return false;
    }
    return true;
}

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    InitTick(0);
    if (!LoadBoardIdentity())
        fprintf(stderr, "board identity not read\n");
    Options options;
    if (!LoadOptions(options))
        return 2;
    GetGlobalParams().ResetAll();
    GetGlobalParams().Load(&options);
    // Every levelled log line reaches standard error.
    SetGlobalTraceLevel(kLogLevel);
    TlsCommon::LoadParams(&options);

    StderrSink trace_sink;
    TlsTrace().AddMember(kTraceLevel, &trace_sink);

    const std::string certs = SystemPath(kCertDirectory);
    GetCustomerCert().LoadFromDisk(certs.c_str());
    const std::string key = certs + "/" + kLocalKeyStore;
    const std::string cert = certs + "/" + kLocalCertStore;
    string error;
    if (!TlsCommon::CreateContext(key.c_str(), cert.c_str(), error))
        fprintf(stderr, "Fail to init SSL ctx: %s\n", error.Text() ? error.Text() : "");
    // Reload resets the table; the options' [TLS] group holds again.
    TlsCommon::LoadParams(&options);

    int port = kDefaultPort;
    GetOptionInt(options.GetGroup("NMS"), "tls_mnc_server_port", &port, kDefaultPort);
    RootManager root;
    SorvikNmsTlsStreamServer* server = new SorvikNmsTlsStreamServer(port, nullptr, &root);
    server->Timer::Group::SetManager(&root);
    server->GetTrace().AddMember(kTraceLevel, &trace_sink);
    if (!server->Reload(&options)) {
        fprintf(stderr, "failed to initialize tls_mnc_server\n");
        delete server;
        return 2;
    }
    server->RegisterConsoleCommand();
    RegisterTlsConsoleCommand();

    StdoutSession session;
    session.SetUserLevel(Console::kLevelAdmin);
    ConsoleInput input(&session);
    MainEventLoop()->AddHandler(&input);
    printf("ready %d\n", port);

    MainEventLoop()->Run();
    MainEventLoop()->RemoveHandler(&input);
    delete server;
    return 0;
}
