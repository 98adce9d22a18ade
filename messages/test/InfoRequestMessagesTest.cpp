// Information requests (113, 114, 117, 118), their entries and the notification messages
// (395, 396, 397).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ParamSet.h"
#include "messages/NmsInfoRequestDataMsg.h"
#include "messages/NmsInfoRequestEntry.h"
#include "messages/NmsInfoRequestQueryMsg.h"
#include "messages/NotificationMgmtMsg.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

namespace {

TEST(InfoRequestMessagesTest, RequestNamesAndStatusTexts)
{
    struct Name {
        int32_t type;
        const char* name;
    } names[] = {{0, "Get LL Stats"},
                 {2, "Get LL Params"},
                 {3, ""},
                 {5, ""},
                 {6, "Get SPOOF Stats"},
                 {35, "Re-acq Remote"},
                 {48, "Get Ethernet Stats"},
                 {49, "Reset Ethernet Stats"},
                 {59, "Set/Reset ODU Rx 10M"},
                 {60, ""},
                 {-1, ""}};
    for (const Name& n : names) {
        EXPECT_STREQ(NmsInfoRequestDataMsg::GetRequestName(n.type), n.name) << n.type;
        if (*n.name) {
            EXPECT_EQ(NmsInfoRequestDataMsg::GetRequestType(n.name), n.type);
        }
    }
    EXPECT_EQ(NmsInfoRequestDataMsg::GetRequestType("get ethernet stats"), 48);
    EXPECT_EQ(NmsInfoRequestDataMsg::GetRequestType("GET ETHERNET STATS"), 48);
    EXPECT_EQ(NmsInfoRequestDataMsg::GetRequestType("Get Ethernet"), 60);
    EXPECT_EQ(NmsInfoRequestDataMsg::GetRequestType(""), 60);
    EXPECT_EQ(NmsInfoRequestDataMsg::GetRequestType(nullptr), 60);

    const char* texts[] = {"OK", "Request type not supported", "Network not found",
                           "Remote not found", "Request failed"};
    for (int32_t s = 0; s < 5; ++s)
        EXPECT_STREQ(NmsInfoRequestRspMsg::GetStatusText(s), texts[s]);
    EXPECT_STREQ(NmsInfoRequestRspMsg::GetStatusText(5), "");
    EXPECT_STREQ(NmsInfoRequestRspMsg::GetStatusText(-1), "");
}

TEST(InfoRequestMessagesTest, RequestWireOrder)
{
    NmsInfoRequestDataMsg request(1, 2, 48, 0x11, 3, 4, true, 5);
    Bytes wire = Encode(request);
    // A, B, request type, D, correlation, E, reset, F.
    EXPECT_EQ(wire, Concat({Word(113), Word(1), Word(2), Word(48), Word(3), Word(0x11), Word(4),
                            Word(1), Word(5)}));
    NmsInfoRequestDataMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == request);
    EXPECT_EQ(back.GetCorrelation(), 0x11);

    NmsInfoRequestDataMsg short_form(9, 48, true);
    EXPECT_EQ(Encode(short_form), Concat({Word(113), Word(9), Word(0), Word(48), Word(0), Word(0),
                                          Word(0), Word(1), Word(0)}));
}

TEST(InfoRequestMessagesTest, AnswerWithoutListAndWithEveryValueType)
{
    NmsInfoRequestRspMsg unsupported(NmsInfoRequestRspMsg::kStatusNotSupported, nullptr);
    unsupported.SetRequestType(77);
    unsupported.SetCorrelation(5);
    unsupported.SetReset(1);
    Bytes wire = Encode(unsupported);
    EXPECT_EQ(wire, Concat({Word(114), Word(0), Word(1), Word(77), Word(5), Word(1), Word(0)}));
    NmsInfoRequestRspMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_EQ(back.GetStatus(), 1);
    EXPECT_EQ(back.GetEntries(), nullptr);

    NmsInfoRequestEntryList* list = new NmsInfoRequestEntryList();
    NmsInfoRequestEntry* e = new NmsInfoRequestEntry();
    e->SetName("rx");
    e->SetInteger(-2);
    list->Append(e);
    e = new NmsInfoRequestEntry();
    e->SetName("ratio");
    e->SetReal(1.5);
    list->Append(e);
    e = new NmsInfoRequestEntry();
    e->SetName("port");
    e->SetText("eth0");
    list->Append(e);
    e = new NmsInfoRequestEntry();
    e->SetName("tx");
    e->SetUnsigned(0xfffffffe);
    list->Append(e);
    NmsInfoRequestRspMsg ok(0, list);
    wire = Encode(ok);
    const Bytes expected = Concat({Word(114),
                                   Word(0),
                                   Word(0),
                                   Word(0),
                                   Word(0),
                                   Word(0),
                                   Word(4),
                                   Word(2),
                                   {'r', 'x', 0, 0},
                                   Word(0),
                                   Word(0xfffffffe),
                                   Word(5),
                                   {'r', 'a', 't', 'i', 'o', 0, 0, 0},
                                   Word(1),
                                   {0x3f, 0xf8, 0, 0, 0, 0, 0, 0},
                                   Word(4),
                                   {'p', 'o', 'r', 't'},
                                   Word(2),
                                   Word(4),
                                   {'e', 't', 'h', '0'},
                                   Word(2),
                                   {'t', 'x', 0, 0},
                                   Word(3),
                                   Word(0xfffffffe)});
    EXPECT_EQ(wire, expected);

    NmsInfoRequestRspMsg decoded;
    ASSERT_TRUE(decoded.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_TRUE(decoded == ok);
    ASSERT_NE(decoded.GetEntries(), nullptr);
    const NmsInfoRequestEntry* ratio = decoded.GetEntries()->First()->Next()->Value();
    EXPECT_STREQ(ratio->GetName(), "ratio");
    EXPECT_EQ(ratio->GetReal(), 1.5);

    // Any cut fails and leaves no list.
    for (size_t n = 28; n < wire.size(); ++n) {
        NmsInfoRequestRspMsg cut;
        EXPECT_FALSE(cut.Decode(wire.data(), static_cast<uint32_t>(n))) << n;
        EXPECT_EQ(cut.GetEntries(), nullptr) << n;
    }

    // The entries are not read behind a non-zero status.
    Bytes failed = wire;
    failed[11] = 4;
    ASSERT_TRUE(decoded.Decode(failed.data(), static_cast<uint32_t>(failed.size())));
    EXPECT_EQ(decoded.GetStatus(), 4);
    EXPECT_EQ(decoded.GetEntries(), nullptr);
}

TEST(InfoRequestMessagesTest, AnEntryOfAnotherTypeCarriesNoValue)
{
    // Encoder and decoder agree, so the entry behind it still decodes.
    NmsInfoRequestEntryList* list = new NmsInfoRequestEntryList();
    NmsInfoRequestEntry* e = new NmsInfoRequestEntry();
    e->SetName("odd");
    e->SetOtherType(9);
    list->Append(e);
    e = new NmsInfoRequestEntry();
    e->SetName("n");
    e->SetInteger(7);
    list->Append(e);
    NmsInfoRequestRspMsg answer(0, list);
    Bytes wire = Encode(answer);
    EXPECT_EQ(wire, Concat({Word(114),
                            Word(0),
                            Word(0),
                            Word(0),
                            Word(0),
                            Word(0),
                            Word(2),
                            Word(3),
                            {'o', 'd', 'd', 0},
                            Word(9),
                            Word(1),
                            {'n', 0, 0, 0},
                            Word(0),
                            Word(7)}));
    NmsInfoRequestRspMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(back == answer);
}

TEST(InfoRequestMessagesTest, EntryAssignCopiesEveryType)
{
    NmsInfoRequestEntry text, copy, real;
    text.SetName("k");
    text.SetText("value");
    ASSERT_TRUE(copy.Assign(text));
    EXPECT_TRUE(copy == text);
    EXPECT_NE(copy.GetText(), text.GetText());  // duplicated, not shared
    real.SetReal(-0.25);
    ASSERT_TRUE(copy.Assign(real));
    EXPECT_EQ(copy.GetType(), NmsInfoRequestEntry::kReal);
    EXPECT_EQ(copy.GetReal(), -0.25);
    EXPECT_EQ(copy.GetName(), nullptr);
    ASSERT_TRUE(copy.Assign(text));
    EXPECT_TRUE(copy.Assign(copy)) << "an entry assigned to itself stays as it was";
    EXPECT_TRUE(copy == text);
}

TEST(InfoRequestMessagesTest, ParameterTableToEntries)
{
    using Corvane::ParamDefinition;
    using Corvane::ParamValue;
    static const ParamDefinition definitions[] = {
        {"rx_packets", ParamValue::Integer(-3)},
        {"rate", ParamValue::Real(2.5)},
        {"name", ParamValue(static_cast<const char*>(nullptr))},
        {"mode", ParamValue("auto")},
        {"tx_bytes", ParamValue::Unsigned(4000000000ul)},
    };
    ParamValue values[5];
    Corvane::ParamSet table(5, values, definitions);
    table.Reset();

    NmsInfoRequestEntryList* list = NmsInfoTable::ToEntryList(&table);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 5);
    const NmsInfoRequestEntryList::Node* node = list->First();
    EXPECT_STREQ(node->Value()->GetName(), "rx_packets");
    EXPECT_EQ(node->Value()->GetInteger(), -3);
    node = node->Next();
    EXPECT_EQ(node->Value()->GetReal(), 2.5);
    node = node->Next();
    EXPECT_STREQ(node->Value()->GetText(), "NULL");
    node = node->Next();
    EXPECT_STREQ(node->Value()->GetText(), "auto");
    node = node->Next();
    EXPECT_EQ(node->Value()->GetType(), NmsInfoRequestEntry::kUnsigned);
    EXPECT_EQ(node->Value()->GetUnsigned(), 4000000000u);
    delete list;

    EXPECT_EQ(NmsInfoTable::ToEntryList(nullptr), nullptr);
    Corvane::ParamSet empty;
    list = NmsInfoTable::ToEntryList(&empty);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsEmpty());
    delete list;
}

TEST(InfoRequestMessagesTest, QueryAnswerAndNotifications)
{
    NmsInfoRequestQueryMsg query;
    EXPECT_EQ(Encode(query), Word(117));
    NmsInfoRequestQueryRspMsg types;
    types.RequestTypes().AddTail(48);
    types.RequestTypes().AddTail(-1);
    Bytes wire = Encode(types);
    EXPECT_EQ(wire, Concat({Word(118), Word(2), Word(48), Word(0xffffffff)}));
    NmsInfoRequestQueryRspMsg types_back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(types_back == types);

    NotificationsQryMsg status_query;
    EXPECT_EQ(Encode(status_query), Word(395));
    NotificationMgmtMsg tray_on(NOTIFY_TRAY_STATUS, true);
    EXPECT_EQ(Encode(tray_on), Concat({Word(396), Word(74), Word(1)}));
    NotificationMgmtMsg unset;
    EXPECT_EQ(Encode(unset), Concat({Word(396), Word(0), Word(0)}));

    NotificationsStatusRsp status;
    status.Add(NOTIFY_EVENT_REPORTS, true);
    status.Add(NOTIFY_TRAY_STATUS, false);
    wire = Encode(status);
    EXPECT_EQ(wire, Concat({Word(397), Word(2), Word(30), Word(1), Word(74), Word(0)}));
    NotificationsStatusRsp status_back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(status_back == status);

    // A count below 1 gives an empty list; no count at all, or a missing item, fails.
    struct Case {
        Bytes body;
        bool ok;
        int items;
    } cases[] = {
        {Concat({Word(397), Word(0xffffffff)}), true, 0},
        {Word(397), false, 0},
        {Concat({Word(397), Word(2), Word(30), Word(1), Word(74)}), false, 1},
    };
    for (const Case& c : cases) {
        NotificationsStatusRsp m;
        EXPECT_EQ(m.Decode(c.body.data(), static_cast<uint32_t>(c.body.size())), c.ok);
        EXPECT_EQ(m.Notifications().Count(), c.items);
        NmsInfoRequestQueryRspMsg q;
        Bytes body = c.body;
        body[3] = 118;
        EXPECT_EQ(q.Decode(body.data(), static_cast<uint32_t>(body.size())),
                  c.ok || c.items == 1);  // a 118 item is one word
    }
}

}  // namespace
