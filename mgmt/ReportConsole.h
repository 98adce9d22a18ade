// The console side of the datagram senders (mgmt/report/):
//
//   <command> dump                the sender's destinations, one per line
//   <command> debug on|off|<n>    joins the session to the sender's trace set at level 3
//                                 or n, or takes it out ("on" and "off" in any case)
//
// "nmsr" (debug-only, also in the FIPS error state) is the NMS event sender's command,
// registered with the stack manager's commands; "systray" the LAN tray sender's, registered
// by the program's start-up once the management server is up.
#pragma once

namespace Corvane {

class MultiSendMessage;

namespace Console {
class Command;
class Session;
}  // namespace Console

// The handler of both commands; context is the MultiSendMessage.
int MultiSendMessageCommand(void* sender, Console::Session* session, int argc, char** argv);

// "nmsr" on the process-wide NMS event sender.
Console::Command* RegisterNmsReportCommand();
// "systray" on the tray sender (nothing and null for null): the owner of the sender keeps the
// command and withdraws it before the sender goes.
Console::Command* RegisterSystrayCommand(MultiSendMessage* tray_sender);

}  // namespace Corvane
