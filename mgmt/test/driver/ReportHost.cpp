// report_host: the unit's event, NRD and LAN tray datagram senders on the real event loop,
// for integration tests until a stack starts the management server. It loads an options
// file and sets up what the program does at start-up and at a stack reload:
//
// - the NMS event sender reloaded from the options, the event print hooks and the ReportEvent
//   sink installed (console lines go to standard output, a broadcast console session);
// - the NRD sender opened towards [NMS] NRD_server_ip and NRD_remote_status_port_number;
// - the LAN tray sender with a stand-in stack status (no satellite, no LAN port), reloaded.
//
// Each line on standard input runs as an admin console command; its output is followed by
// a line "--end--". Besides "nmsr" and "systray" the host has:
//   event <level> <code> <length>   ReportEvent with a text of length characters, the
//                                   digits 0-9 repeated
//   eventprint <level> <text>       EventPrintLevel with the text
//
//   report_host OPTIONS-FILE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config/FileOptions.h"
#include "console/Command.h"
#include "console/Server.h"
#include "console/Session.h"
#include "mgmt/ConsoleEventSink.h"
#include "mgmt/ReportConsole.h"
#include "mgmt/SystrayStatusSender.h"
#include "mgmt/report/NmsReport.h"
#include "mgmt/report/NrdReport.h"
#include "runtime/EventLoop.h"
#include "runtime/EventReport.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "runtime/test/LoopDrivenManager.h"

using namespace Corvane;

namespace {

class StdoutSession : public Console::Session {
public:
    explicit StdoutSession(Console::Server* server) : Session(server) {}
    ~StdoutSession() override { ClearValues(); }
    int write(const char* data, int len) override
    {
        fwrite(data, 1, static_cast<size_t>(len), stdout);
        fflush(stdout);
        return len;
    }
};

// No satellite status and no LAN port: the values of a stack without them.
class IdleStack : public TrayStackStatus {
public:
    int GetUpstreamType() override { return -1; }
    int GetSatelliteState() override { return 0; }
    bool GetLanPortCounters(LanPortCounters*) override { return false; }
};

// Standard input, one console command per line.
class CommandInput : public FileDescriptorHandler {
public:
    CommandInput(EventLoop* loop, Console::Session* session)
        : FileDescriptorHandler("stdin", READ, loop), m_loop(loop), m_session(session)
    {
        m_fd = dup(0);
    }
    void read() override
    {
        char chunk[512];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0) {
            m_loop->m_stop = 1;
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
    EventLoop* m_loop;
    Console::Session* m_session;
    std::string m_pending;
};

int EventCommand(void*, Console::Session* session, int argc, char** argv)
{
    if (argc != 4) {
        session->Printf("Usage: event <level> <code> <length>\n");
        return 0;
    }
    std::string text;
    const int length = atoi(argv[3]);
    for (int i = 0; i < length; ++i)
        text += static_cast<char>('0' + i % 10);
    ReportEvent(atoi(argv[1]), atoi(argv[2]), "%s", text.c_str());
    return 0;
}

int EventPrintCommand(void*, Console::Session* session, int argc, char** argv)
{
    if (argc != 3) {
        session->Printf("Usage: eventprint <level> <text>\n");
        return 0;
    }
    EventPrintLevel(atoi(argv[1]), "%s", argv[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OPTIONS-FILE\n", argv[0]);
        return 2;
    }
    InitTick(0);
    FileOptions options;
    if (!options.Load(argv[1], true)) {
        fprintf(stderr, "options: %s\n", options.GetError());
        return 2;
    }
    EventLoop* loop = MainEventLoop();
    LoopDrivenManager manager(loop, "report host");

    Console::Server server;
    StdoutSession session(&server);
    session.SetBroadcast(true);
    session.SetUserLevel(Console::kLevelAdmin);
    session.StartDebugMode();  // "nmsr" is a debug-only command

    Group* nms = options.GetGroup("NMS");
    const char* nrd_address = GetOptionString(nms, "NRD_server_ip", NrdReport::kDefaultAddress);
    int nrd_port = NrdReport::kDefaultPort;
    GetOptionInt(nms, "NRD_remote_status_port_number", &nrd_port, NrdReport::kDefaultPort);
    if (!GetNrdReport().init(nrd_address, nrd_port))
        printf("failed to initialize NRD_report\n");
    if (!GetNmsReport().Reload(&options))
        printf("nms report reload failed\n");
    InstallNmsEventHooks();
    InstallConsoleEventSink();

    IdleStack stack;
    SystrayStatusSender tray;
    tray.SetTimerManager(&manager);
    tray.SetStackStatus(&stack);
    if (!tray.Reload(&options))
        printf("tray reload failed\n");

    RegisterNmsReportCommand();
    RegisterSystrayCommand(&tray);
    Console::AddCommand(Console::kMaskAdmin, EventCommand, nullptr, "event", "Report an event",
                        false);
    Console::AddCommand(Console::kMaskAdmin, EventPrintCommand, nullptr, "eventprint",
                        "Print an event text", false);
    CommandInput input(loop, &session);
    loop->AddHandler(&input);
    printf("ready\n");
    fflush(stdout);

    loop->Run();
    GetNmsReport().ClearClients();
    GetNmsReport().CloseSocket();
    GetNrdReport().ClearClients();
    GetNrdReport().CloseSocket();
    return 0;
}
