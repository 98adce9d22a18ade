#include "qos/NrdReportHook.h"

namespace Corvane {
namespace QoS {

namespace {
NrdReportSender g_sender = nullptr;
}  // namespace

NrdReportSender SetNrdReportSender(NrdReportSender sender)
{
    NrdReportSender old = g_sender;
    g_sender = sender;
    return old;
}

bool SendNrdReport(CEncodableItem* message)
{
    return g_sender ? g_sender(message) : true;
}

}  // namespace QoS
}  // namespace Corvane
