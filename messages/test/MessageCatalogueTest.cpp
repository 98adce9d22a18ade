#include "messages/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "messages/PasswordChallengeReqMsg.h"
#include "messages/PasswordChallengeRspMsg.h"
#include "messages/SecureStatusMsg.h"
#include "runtime/Mem.h"

using Corvane::CatalogueEntry;
using Corvane::MessageCatalogue;
using Corvane::MessageOps;

namespace {

TEST(MessageCatalogueTest, OneRowPerClassInTypeOrderAndOneReceiverClassPerType)
{
    std::set<std::string> names;
    std::set<uint16_t> types;
    const CatalogueEntry* previous = nullptr;
    for (const CatalogueEntry* row = MessageCatalogue::Begin(); row != MessageCatalogue::End();
         ++row) {
        EXPECT_TRUE(names.insert(row->class_name).second) << row->class_name;
        if (previous) {
            EXPECT_LE(previous->type, row->type) << row->class_name;
        }
        EXPECT_NE(row->versions, 0) << row->class_name;
        types.insert(row->type);
        previous = row;
    }
    for (uint16_t type : types) {
        int receivers = 0;
        for (const CatalogueEntry* row = MessageCatalogue::Begin(); row != MessageCatalogue::End();
             ++row) {
            if (row->type == type && !row->Has(CatalogueEntry::kAlternate) &&
                !row->Has(CatalogueEntry::kNoHeader))
                ++receivers;
        }
        EXPECT_EQ(receivers, type == 0 ? 0 : 1) << type;
    }
    EXPECT_EQ(types.size(), 126u);
    EXPECT_EQ(MessageCatalogue::Count(), 129u);
}

TEST(MessageCatalogueTest, SpecialCasesChooseTheClassTheUnitUses)
{
    struct Case {
        uint16_t type;
        const char* receiver;
    } cases[] = {
        {276, "Corvane::LinkMaintenanceMsg_14_0"},
        {914, "Corvane::TreeOptionsMessage"},
        {126, "Corvane::RemoteExternalDeviceRsp"},
        {13, "PasswordChallengeReqMsg"},
        {65535, "PanicMsg"},
    };
    for (const Case& c : cases) {
        const CatalogueEntry* row = MessageCatalogue::Find(c.type);
        ASSERT_NE(row, nullptr) << c.type;
        EXPECT_STREQ(row->class_name, c.receiver);
    }
    EXPECT_EQ(MessageCatalogue::Find(0), nullptr);
    EXPECT_EQ(MessageCatalogue::Find(8), nullptr);
    EXPECT_EQ(MessageCatalogue::Make(0), nullptr);

    const CatalogueEntry* compressed =
        MessageCatalogue::FindClass("Corvane::CompressedOptionsDataMsg");
    ASSERT_NE(compressed, nullptr);
    EXPECT_TRUE(compressed->Has(CatalogueEntry::kNoHeader));
    for (const char* collection : {"IpStatCollectMsg", "OTAStatCollectMsg"}) {
        EXPECT_TRUE(
            MessageCatalogue::FindClass(collection)->Has(CatalogueEntry::kSenderChosenType));
    }
    EXPECT_TRUE(MessageCatalogue::FindClass("XmlMssg") == nullptr);
    EXPECT_TRUE(MessageCatalogue::FindClass("Corvane::XmlMssg")->Has(CatalogueEntry::kAlternate));
    for (uint16_t type : {1, 54, 1351})
        EXPECT_TRUE(MessageCatalogue::Find(type)->Has(CatalogueEntry::kAcceptedIgnored)) << type;
}

TEST(MessageCatalogueTest, VersionsOfMultiVersionTypes)
{
    struct Case {
        uint16_t type;
        uint16_t versions;
    } cases[] = {{25, 0x2}, {75, 0x3}, {110, 0xf}, {355, 0x2}, {358, 0x2}, {403, 0xd}, {404, 0x5}};
    for (const Case& c : cases) {
        EXPECT_EQ(MessageCatalogue::Find(c.type)->versions, c.versions) << c.type;
    }
    EXPECT_TRUE(MessageCatalogue::Find(403)->HasVersion(3));
    EXPECT_FALSE(MessageCatalogue::Find(403)->HasVersion(1));
    EXPECT_FALSE(MessageCatalogue::Find(403)->HasVersion(40));
}

TEST(MessageCatalogueTest, AnswersOnTheManagementStream)
{
    const int32_t none = CatalogueEntry::kNoAnswer;
    struct Case {
        uint16_t request;
        int32_t answer;
    } cases[] = {{2, 1},     {5, 17},     {6, 18},    {25, 26},   {27, 25},   {42, 114},
                 {67, 68},   {65, 66},    {113, 114}, {117, 118}, {119, 120}, {152, 153},
                 {158, 159}, {160, 161},  {171, 172}, {173, 174}, {176, 177}, {179, 180},
                 {308, 356}, {361, 362},  {395, 397}, {396, 397}, {600, 601}, {3, none},
                 {7, none},  {170, none}, {14, none}, {1, none},  {9, none}};
    for (const Case& c : cases) {
        EXPECT_EQ(MessageCatalogue::AnswerType(c.request), c.answer) << c.request;
    }
}

TEST(MessageCatalogueTest, FactoryMakesEveryBuiltClassAndItRoundTrips)
{
    int built = 0;
    for (const CatalogueEntry* row = MessageCatalogue::Begin(); row != MessageCatalogue::End();
         ++row) {
        std::unique_ptr<Message> made(MessageCatalogue::Make(*row));
        MessageOps ops = MessageCatalogue::OpsOf(*row);
        EXPECT_EQ(made != nullptr, ops.make != nullptr) << row->class_name;
        if (!made)
            continue;
        ++built;
        EXPECT_TRUE(row->HasVersion(made->GetVersion())) << row->class_name;
        if (!row->Has(CatalogueEntry::kSenderChosenType)) {
            EXPECT_EQ(made->GetType(), row->type);
        }

        uint8_t* wire = nullptr;
        uint32_t length = 0;
        if (row->Has(CatalogueEntry::kDrainingEncoder)) {
            // Nothing to take out of a fresh report: it does not encode.
            EXPECT_FALSE(made->EncodeAlloc(&wire, &length, false)) << row->class_name;
            Corvane::MemFree(wire);  // the buffer is the caller's, also on failure
            continue;
        }
        ASSERT_TRUE(made->EncodeAlloc(&wire, &length, false)) << row->class_name;
        std::unique_ptr<Message> back(MessageCatalogue::Make(*row));
        EXPECT_TRUE(back->Decode(wire, length)) << row->class_name;
        EXPECT_TRUE(ops.same(*made, *back)) << row->class_name;
        if (!row->Has(CatalogueEntry::kNoHeader)) {
            EXPECT_EQ(Message::PeekType(wire, length), row->type);
        }
        Corvane::MemFree(wire);
    }
    EXPECT_GE(built, 3);

    std::unique_ptr<Message> m(MessageCatalogue::Make(14));
    EXPECT_NE(dynamic_cast<PasswordChallengeRspMsg*>(m.get()), nullptr);
    m.reset(MessageCatalogue::MakeClass("SecureStatusMsg"));
    EXPECT_NE(dynamic_cast<SecureStatusMsg*>(m.get()), nullptr);
}

TEST(MessageCatalogueTest, ValueComparisonSeesFieldsAndClasses)
{
    MessageOps ops = MessageCatalogue::OpsOf(*MessageCatalogue::Find(13));
    PasswordChallengeReqMsg a(1), b(1), c(2);
    SecureStatusMsg other;
    EXPECT_TRUE(ops.same(a, b));
    EXPECT_FALSE(ops.same(a, c));
    EXPECT_FALSE(ops.same(a, other));
}

// Stands in for a class of the external library.
class FakeXml : public Message {
public:
    FakeXml() : Message(914, 0) {}
    bool operator==(const FakeXml& other) const { return Message::operator==(other); }
};

TEST(MessageCatalogueTest, ExternalRowsAreBoundAtStartUp)
{
    EXPECT_EQ(MessageCatalogue::Make(914), nullptr);
    MessageOps fake = Corvane::MessageOpsOf<FakeXml>();
    EXPECT_FALSE(MessageCatalogue::BindExternal("SecureStatusMsg", fake));  // portable row
    EXPECT_FALSE(MessageCatalogue::BindExternal("NoSuchMsg", fake));
    EXPECT_FALSE(MessageCatalogue::BindExternal("Corvane::TreeOptionsMessage",
                                                MessageOps{fake.make, nullptr}));

    ASSERT_TRUE(MessageCatalogue::BindExternal("Corvane::TreeOptionsMessage", fake));
    std::unique_ptr<Message> made(MessageCatalogue::Make(914));
    EXPECT_NE(dynamic_cast<FakeXml*>(made.get()), nullptr);
    EXPECT_EQ(MessageCatalogue::MakeClass("Corvane::XmlMssg"), nullptr);

    ASSERT_TRUE(MessageCatalogue::BindExternal("Corvane::TreeOptionsMessage", Corvane::kNotBuilt));
    EXPECT_EQ(MessageCatalogue::Make(914), nullptr);
}

}  // namespace
