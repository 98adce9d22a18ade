// Program: the program's run from a read command line to its exit status. main prepares
// the process (OpenSSL, signal handlers, the password verifier, the message bindings),
// reads the command line and hands it here.
//
// The run is a fixed sequence of named steps, each a member function named for what it
// does; a step returns false when the run ends there, with the exit status it set. Start-up
// (Run): the single-instance check, the process (tick, clock, random generator, run
// directory, event loop, parameters, buffer pool), the options, the key-roll checkpoint,
// the board identity, the start-up self-tests, the recovery start, the telnet console.
// Then the stack (StartStack): the operating mode's manager and modem control, the LEDs and
// mesh ARP, the stack's Init and reload, receiver and transmitter on, TRANSEC and the
// firmware known-answer tests, the algorithm known-answer tests, the random generator
// again, the NRD sender, the management TLS server, the console's name and commands, the
// invalid-configuration timer, syslog and event hooks and services, real time and detach,
// the manager's start, the event loop, and the shutdown.
//
// A failed step leads into the recovery or error state where the program's rules say so
// (control/ErrorState.h); the run then ends with status 1. Exit status: 0 after a normal
// shutdown, 1 in every other case. Everything the subsystems do goes through Services()
// (control/ControlServices.h), so that a test runs every path with recording services.
//
// Runs on the main thread; one Program per process.
#pragma once

#include "config/FileOptions.h"
#include "config/Options.h"
#include "console/Command.h"
#include "control/Startup.h"
#include "runtime/String.h"

namespace Corvane {

class MdmCtrl;
class RmtMeshArp;
class SorvikNmsTlsStreamServer;
class SorvikStackMgr;
class TransecCtrl;

class Program {
public:
    explicit Program(CommandLine& line) : m_line(line) {}
    // Runs the program; returns its exit status.
    int Run();

private:
    using Step = bool (Program::*)();

    // Runs steps in order until one ends the run; true when all went on.
    bool RunSteps(const Step* steps, int count);
    // Ends the run with status 1; the console server (when one is up) goes first.
    bool Fail();

    // Start-up.
    bool CheckSingleInstance();
    bool PrepareProcess();
    bool LoadOptions();
    bool CheckKeyrollCheckpoint();
    bool ReadExtrasFlags();
    bool ReadBoardIdentity();
    bool RunStartupSelfTests();
    bool StartRecoveryWhenAsked();
    bool StartTelnetConsole();

    // The stack.
    bool CreateOperatingStack();
    bool AttachModemAndManager();
    bool InitModemControl();
    bool ApplyStackOptions();
    bool SwitchModemOn();
    bool StartTransec();
    bool RunKnownAnswerTests();
    bool ReseedRandomGenerator();
    bool StartNrdReport();
    bool StartManagementServer();
    bool FinishConsole();
    bool LimitInvalidConfigRun();
    bool StartSystemServices();
    bool Detach();
    bool StartManager();
    bool RunLoop();

    // The reload failure path: the manager goes, the recovery state follows.
    bool ReloadFailed();
    bool CreateTransecCtrls();
    bool RunFirmwareKats();
    void SaveTime();
    int Shutdown();

    CommandLine& m_line;
    int m_status = 1;
    bool m_initialised = false;  // the stack manager's Init succeeded
    string m_recovery_reason{"Start sorvik in recovery stack"};
    FileOptions m_file_options;
    Options m_merged;
    Options m_tls_options;
    SorvikStackMgr* m_manager = nullptr;
    MdmCtrl* m_modem = nullptr;
    RmtMeshArp* m_mesh_arp = nullptr;
    TransecCtrl* m_transec[3] = {nullptr, nullptr, nullptr};  // tx, rx1, rx2
    int m_transec_count = 0;
    const char* m_label = "???";
    int m_type_code = 0;
    char m_console_name[64] = {};
    // Commands that reach into the management server ("systray"): withdrawn before it goes.
    Console::CommandList m_server_commands;
};

}  // namespace Corvane
