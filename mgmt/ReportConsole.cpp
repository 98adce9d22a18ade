#include "mgmt/ReportConsole.h"

#include <cstring>
#include <strings.h>

#include "console/Command.h"
#include "console/Session.h"
#include "mgmt/report/MultiSendMessage.h"
#include "mgmt/report/NmsReport.h"
#include "runtime/NumberParse.h"

namespace Corvane {

namespace {

const char kUsage[] = "Usage: dump|debug [on|off|level]\n";
const char kClassName[] = "MultiSendMessage";
const int kDefaultDebugLevel = 3;

const char kNmsReportHelp[] = "Debug NMS Reporting object (event message sender)";
const char kSystrayHelp[] = "Systray status sender command";

// "debug off", "debug on", "debug <n>"; false for anything else.
bool Debug(MultiSendMessage* sender, Console::Session* session, const char* word)
{
    if (strcasecmp(word, "off") == 0) {
        session->Printf("Quenching %s Debug output\r\n", kClassName);
        sender->Trace().RemoveMember(session);
        return true;
    }
    int level = kDefaultDebugLevel;
    if (strcasecmp(word, "on") != 0 && !ParseDecimal(word, &level))
        return false;
    session->Printf("Enabling %s Debug output (DebugLevel:%d)\r\n", kClassName, level);
    sender->Trace().AddMember(level, session);
    return true;
}

}  // namespace

int MultiSendMessageCommand(void* context, Console::Session* session, int argc, char** argv)
{
    MultiSendMessage* sender = static_cast<MultiSendMessage*>(context);
    if (argc >= 2 && strcmp(argv[1], "dump") == 0) {
        sender->Dump(session);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "debug") == 0 && Debug(sender, session, argv[2]))
        return 0;
    session->Printf("%s", kUsage);
    return 0;
}

Console::Command* RegisterNmsReportCommand()
{
    // The NMS event sender is process-wide: the command may stay for the life of the process.
    return Console::AddCommand(Console::kMaskAdminAlways, MultiSendMessageCommand, &GetNmsReport(),
                               "nmsr", kNmsReportHelp, true);
}

Console::Command* RegisterSystrayCommand(MultiSendMessage* tray_sender)
{
    if (!tray_sender)
        return nullptr;
    return Console::AddCommand(Console::kMaskAdmin, MultiSendMessageCommand, tray_sender, "systray",
                               kSystrayHelp, false);
}

}  // namespace Corvane
