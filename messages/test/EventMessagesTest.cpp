// The event, diagnostic, external-device and configuration messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/ConfigQueryMsgs.h"
#include "messages/DiagnosticMsg.h"
#include "messages/EventMsg.h"
#include "messages/RemoteExternalDeviceRsp.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

using Corvane::string;

namespace {

// The periodic report of the diagnostic center: type text "ab", DID 1234, codes 0, 4, 5
// all passed.
const Bytes kPeriodicReport{
    0, 0, 0, 0xfc, 0, 0, 0, 2, 0x61, 0x62, 0, 0, 0, 0, 0x04, 0xd2, 0, 0, 0,
    3, 0, 0, 0,    0, 0, 0, 0, 0,    0,    0, 0, 1, 0, 0,    0,    0, 0, 0,
    0, 4, 0, 0,    0, 1, 0, 0, 0,    0,    0, 0, 0, 5, 0,    0,    0, 1,
};

TEST(EventMessagesTest, DiagnosticReportExample)
{
    DiagnosticMsg report;
    report.SetTypeText(string("ab"));
    report.SetDevice(Corvane::PVDID(1234u));
    report.AddResult(DiagnosticMsg::kOverallHealth, true);
    report.AddResult(DiagnosticMsg::kCheck4, true);
    report.AddResult(DiagnosticMsg::kCheck5, true);
    EXPECT_EQ(Encode(report), kPeriodicReport);
    EXPECT_FALSE(report.HasFailed(DiagnosticMsg::kOverallHealth));
    EXPECT_FALSE(report.HasResult(DiagnosticMsg::kRebooting));

    DiagnosticMsg back;
    ASSERT_TRUE(DecodeInto(back, kPeriodicReport));
    EXPECT_TRUE(back == report);
    EXPECT_EQ(back.GetDevice().getDID(), 1234u);
    EXPECT_EQ(back.GetResults().Count(), 3);

    DiagnosticMsg copy(back);
    EXPECT_TRUE(copy == report);
    EXPECT_EQ(Encode(copy), kPeriodicReport);

    DiagnosticMsg empty;
    EXPECT_EQ(Encode(empty), (Bytes{0, 0, 0, 0xfc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(EventMessagesTest, DiagnosticQueriesAndPartialDecode)
{
    DiagnosticMsg fail;  // what "diagnostic fail" sends
    fail.AddResult(DiagnosticMsg::kOverallHealth, false);
    EXPECT_TRUE(fail.HasFailed(DiagnosticMsg::kOverallHealth));
    DiagnosticMsg reboot;
    reboot.AddResult(DiagnosticMsg::kRebooting, true);
    EXPECT_TRUE(reboot.HasResult(DiagnosticMsg::kRebooting));
    EXPECT_FALSE(reboot.HasFailed(DiagnosticMsg::kRebooting));
    EXPECT_FALSE(reboot.HasResult(DiagnosticMsg::kCheck2));
    DiagnosticMsg check3;
    check3.AddResult(DiagnosticMsg::kCheck3, false);
    EXPECT_TRUE(check3.HasFailed(DiagnosticMsg::kCheck3));
    EXPECT_FALSE(check3.HasFailed(DiagnosticMsg::kCheck4));

    // The third result is cut short: the two before it stay.
    DiagnosticMsg cut;
    EXPECT_FALSE(DecodeInto(cut, kPeriodicReport, kPeriodicReport.size() - 2));
    ASSERT_EQ(cut.GetResults().Count(), 2);
    EXPECT_EQ(cut.GetResults().Last()->Value()->GetCode(), DiagnosticMsg::kCheck4);

    // A count far beyond the bytes fails at the first missing result.
    Bytes liar(kPeriodicReport.begin(), kPeriodicReport.begin() + 20);
    liar[16] = 0xff;
    EXPECT_FALSE(DecodeInto(cut, liar));
    EXPECT_EQ(cut.GetResults().Count(), 0);

    // A decoded result keeps the header it came with.
    Bytes odd = kPeriodicReport;
    odd[23] = 9;
    DiagnosticMsg back;
    ASSERT_TRUE(DecodeInto(back, odd));
    EXPECT_EQ(back.GetResults().First()->Value()->GetType(), 9);
    EXPECT_EQ(Encode(back), odd);
}

TEST(EventMessagesTest, ExternalDeviceStatusBothClasses)
{
    const Bytes wire{0, 0, 0, 0x7e, 0, 0, 0, 0x7e, 0, 0, 0x13, 0x88, 0, 0, 0, 2};
    RemoteExternalDeviceRsp global(126, 5000, 2);
    Corvane::RemoteExternalDeviceRsp sent(126, 5000, 2);
    EXPECT_EQ(Encode(global), wire);
    EXPECT_EQ(Encode(sent), wire);
    Corvane::RemoteExternalDeviceRsp back;
    EXPECT_EQ(back.GetHostStatus(), 0u);
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_EQ(back.GetMessageId(), 126u);
    EXPECT_EQ(back.GetDeviceId(), 5000u);
    EXPECT_EQ(back.GetHostStatus(), 2u);
}

TEST(EventMessagesTest, EventReport)
{
    EventMsg event;
    event.Set(static_cast<EventMsg::Level>(4), static_cast<EventMsg::EventCode>(11), 0x1234,
              EventMsg::TimeWord(1, 2500));
    ASSERT_TRUE(event.SetText("DLOAD"));
    const Bytes wire{0, 0, 0,    0x1e, 0, 0, 0, 4, 0,   0,   0,   0x0b, 0,   0, 0x12, 0x34,
                     0, 0, 0x03, 0xea, 0, 0, 0, 5, 'D', 'L', 'O', 'A',  'D', 0, 0,    0};
    EXPECT_EQ(Encode(event), wire);
    EventMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == event);
    EXPECT_STREQ(back.GetText(), "DLOAD");

    EventMsg copy;
    copy = back;
    EXPECT_TRUE(copy == event);
    EventMsg none;
    EventMsg copy_of_none(none);
    EXPECT_STREQ(copy_of_none.GetText(), "");

    // The time word keeps the low 32 bits of the milliseconds.
    EXPECT_EQ(EventMsg::TimeWord(1700000000, 999999), uint32_t(1700000000999ULL & 0xffffffff));
}

TEST(EventMessagesTest, EventTextLimit)
{
    const std::string longest(EventMsg::kMaxTextLength, 'e');
    EventMsg event;
    ASSERT_TRUE(event.SetText((longest + "cut").c_str()));
    EXPECT_EQ(std::string(event.GetText()), longest);
    Bytes wire = Encode(event);
    ASSERT_EQ(wire.size(), 24u + EventMsg::kMaxTextLength);

    EventMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    wire[23] = 1;  // length 1025, one more byte than the limit
    wire.insert(wire.end(), {'e', 0, 0, 0});
    EXPECT_FALSE(DecodeInto(back, wire));
}

TEST(EventMessagesTest, ConfigurationMessages)
{
    EventSettingsMsg settings;
    settings.m_second_flag = true;
    settings.m_event_code = static_cast<EventMsg::EventCode>(7);
    EXPECT_EQ(Encode(settings),
              (Bytes{0, 0, 0, 0x1f, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7}));

    IPConfigMsg ip;
    ip.m_words[5] = 6;
    Bytes wire = Encode(ip);
    ASSERT_EQ(wire.size(), 28u);
    EXPECT_EQ(wire[27], 6);

    BoardConfigRspMsg board;
    board.m_block[67] = 0x63;
    wire = Encode(board);
    ASSERT_EQ(wire.size(), 72u);
    EXPECT_EQ(wire[71], 0x63);

    IPConfigReqMsg ip_request;
    BoardConfigReqMsg board_request;
    PVRoutingTableReqMsg routes_request;
    struct Case {
        Message* message;
        uint8_t type;
    };
    for (const Case& c :
         {Case{&ip_request, 60}, Case{&board_request, 62}, Case{&routes_request, 90}})
        EXPECT_EQ(Encode(*c.message), (Bytes{0, 0, 0, c.type}));

    PVRoutingTableMsg routes;
    EXPECT_EQ(routes.GetText(), nullptr);
    EXPECT_EQ(Encode(routes), (Bytes{0, 0, 0, 0x5b, 0, 0, 0, 0}));
    const std::string longest(PVRoutingTableMsg::kMaxTextLength, 'r');
    ASSERT_TRUE(routes.SetText(longest.c_str()));
    wire = Encode(routes);
    PVRoutingTableMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_EQ(std::string(back.GetText()), longest);
    ASSERT_TRUE(routes.SetText((longest + "r").c_str()));
    EXPECT_FALSE(TryEncode(routes, &wire));
}

}  // namespace
