#include "mgmt/ConsoleEventSink.h"

#include <gtest/gtest.h>

#include <string>

#include "config/BoardIdentity.h"
#include "config/PVDID.h"
#include "console/Server.h"
#include "console/test/MemorySession.h"
#include "messages/EventMsg.h"
#include "mgmt/report/NmsReport.h"
#include "mgmt/report/test/UdpPeer.h"
#include "runtime/EventReport.h"

using namespace Corvane;

namespace {

TEST(ConsoleEventSink, ConsoleLineIsCutTo255AndTheEventCarriesTheWholeText)
{
    Console::Server server;
    Console::MemorySession session(&server);
    session.SetBroadcast(true);
    UdpPeer peer;
    NmsReport& report = GetNmsReport();
    ASSERT_TRUE(report.init("127.0.0.1", peer.Port()));
    InstallConsoleEventSink();

    const std::string text(300, 'e');
    ReportEvent(-2, 4242, "%s", text.c_str());
    // A format character in the text is printed as it is, not read as a format.
    ReportEvent(1, 7, "%s", "100% %s");
    Flush(report.Socket());
    auto got = peer.Receive();
    SetReportEventSink(nullptr);
    report.ClearClients();
    report.CloseSocket();

    EXPECT_EQ(session.Take(), std::string(255, 'e') + "\r\n" + "100% %s\r\n");
    ASSERT_EQ(got.size(), 2u);
    EventMsg event;
    ASSERT_TRUE(event.Decode(got[0].data(), static_cast<uint32_t>(got[0].size())));
    EXPECT_EQ(std::string(event.GetText()), text);
    EXPECT_EQ(event.GetLevel(), -2);  // passed on unmapped
    EXPECT_EQ(event.GetEventCode(), 4242);
    EXPECT_EQ(event.GetDeviceId(), PVDID(GetSerialNumber(), GetModelNumber()).getDID());
    ASSERT_TRUE(event.Decode(got[1].data(), static_cast<uint32_t>(got[1].size())));
    EXPECT_STREQ(event.GetText(), "100% %s");
}

}  // namespace
