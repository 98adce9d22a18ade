// The inventory read from a /pkg fixture under a system root, its text and XML forms, and
// the report's coding both ways.
#include "mgmt/InstalledPackages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "messages/MessageCatalogue.h"
#include "messages/compress/XmlMssg.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

class InstalledPackagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, mkdir((m_root.Path() + "/pkg").c_str(), 0755));
        setenv("SORVIK_SYSROOT", m_root.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("SORVIK_SYSROOT"); }

    void Package(const std::string& name, const char* version)
    {
        ASSERT_EQ(0, mkdir((m_root.Path() + "/pkg/" + name).c_str(), 0755));
        if (version)
            m_root.Write("pkg/" + name + "/version", version);
    }
    void List(const std::string& text) { m_root.Write("pkg/pkgList", text); }

    InstalledPackageReportMessage::Inventory Scan()
    {
        InstalledPackageReportMessage report;
        report.ScanInstalledPackageInformation();
        return report.GetInventory();
    }

    TempDir m_root;
};

using Inventory = InstalledPackageReportMessage::Inventory;

TEST_F(InstalledPackagesTest, VersionTextsFollowTheLinesRead)
{
    struct Case {
        const char* version;
        const char* text;
    } cases[] = {
        {"1.0\n", "1.0    "},  // the line, then the read at the end of the file
        {"1.0", "1.0  "},     {"1.0\nbuild 7\n", "1.0  build 7    "},
        {"", "  "},           {nullptr, ""},  // no version file
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "p" + std::to_string(n++);
        Package(name, c.version);
        List(name + "\n");
        Inventory inventory = Scan();
        ASSERT_EQ(1u, inventory.size());
        EXPECT_EQ(c.text, inventory[name]) << (c.version ? c.version : "none");
    }
}

TEST_F(InstalledPackagesTest, ListLinesNameThePackagesInStrcmpOrder)
{
    Package("b", "2.0\n");
    Package("a", "1.0\n");
    Package("B", "3\n");
    const Inventory expected = {{"B", "3    "}, {"a", "1.0    "}, {"b", "2.0    "}};
    for (const char* list : {"b\na\nB\n", "b\n\na\nB", "a\nb\nB\nb\n"}) {
        List(list);
        EXPECT_EQ(expected, Scan()) << list;
    }
    InstalledPackageReportMessage report;
    List("a\nb\n");
    report.ScanInstalledPackageInformation();
    EXPECT_EQ(std::string("a") + std::string(40, ' ') + std::string(13, ' ') + "1.0    \n" + "b" +
                  std::string(40, ' ') + std::string(13, ' ') + "2.0    \n",
              report.FormatList().Text());
}

TEST_F(InstalledPackagesTest, ALongLineIsCutAndEndsTheList)
{
    std::string long_name(260, 'x');
    std::string cut(254, 'x');
    Package(cut, "9\n");
    Package("after", "1\n");
    List("first\n" + long_name + "\nafter\n");
    Inventory inventory = Scan();
    EXPECT_EQ((Inventory{{"first", ""}, {cut, "9    "}}), inventory);
}

TEST_F(InstalledPackagesTest, MissingOrEmptyListGivesNothing)
{
    LogCapture log;
    EXPECT_TRUE(Scan().empty());
    EXPECT_TRUE(log.Has("print:ScanInstalledPackageInformation:96 read meta file (/pkg) failed\n"))
        << log.Text();
    List("");
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();
    EXPECT_TRUE(report.GetInventory().empty());
    EXPECT_STREQ("", report.FormatList().Text() ? report.FormatList().Text() : "");
}

TEST_F(InstalledPackagesTest, ReportCodesTheInventoryAsAnOptionTree)
{
    Package("sorvik", "14.0.2.7\n");
    Package("bsp", "2.1\n");
    List("sorvik\nbsp\n");
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();

    string xml;
    report.FormatXml(xml);
    EXPECT_STREQ("<install_manifest>\n"
                 "\t<package>\n\t\t<name>bsp</name>\n\t\t<version>2.1    </version>\n\t</package>\n"
                 "\t<package>\n\t\t<name>sorvik</name>\n\t\t<version>14.0.2.7    </version>\n"
                 "\t</package>\n"
                 "</install_manifest>\n",
                 xml.Text());

    uint8_t buffer[2000];
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(report.Encode(buffer, &size));
    EXPECT_EQ(0x00, buffer[0]);
    EXPECT_EQ(0x00, buffer[1]);
    EXPECT_EQ(0x03, buffer[2]);
    EXPECT_EQ(0x92, buffer[3]);  // type 914

    // the carried XML text is the tree form, trailing spaces of the versions included
    XmlMssg plain;
    ASSERT_TRUE(plain.Decode(buffer, size));
    EXPECT_NE(nullptr, strstr(plain.GetXmlText().Text(), "<version>2.1    </version>"));

    // decoding rebuilds the inventory (the XML reader trims the texts)
    InstalledPackageReportMessage received;
    ASSERT_TRUE(received.Decode(buffer, size));
    EXPECT_EQ((Inventory{{"bsp", "2.1"}, {"sorvik", "14.0.2.7"}}), received.GetInventory());
}

TEST_F(InstalledPackagesTest, DecodingSkipsNamelessPackagesAndKeepsTheLastOfAName)
{
    TreeOptionsMessage sent;
    TreeOptions tree("install_manifest");
    TreeOptions* a = tree.AddChild("package");
    a->AddChildText("name", "a");
    a->AddChildText("version", "1");
    tree.AddChild("package")->AddChildText("version", "lost");
    TreeOptions* again = tree.AddChild("package");
    again->AddChildText("name", "a");
    again->AddChildText("version", "2");
    TreeOptions* empty = tree.AddChild("package");
    empty->AddChildText("name", "");
    sent.SetTree(tree);
    uint8_t buffer[2000];
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(sent.Encode(buffer, &size));

    InstalledPackageReportMessage received;
    ASSERT_TRUE(received.Decode(buffer, size));
    EXPECT_EQ((Inventory{{"a", "2"}}), received.GetInventory());
    EXPECT_FALSE(received.Decode(buffer, 3));
}

TEST(InstalledPackageQuery, IsTheHeaderAlone)
{
    InstalledPackageQueryMessage query;
    uint8_t buffer[16];
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(query.Encode(buffer, &size));
    ASSERT_EQ(4u, size);
    EXPECT_EQ(0, memcmp(buffer, "\x00\x00\x03\x93", 4));
    InstalledPackageQueryMessage received(buffer, size);
    EXPECT_EQ(915, received.GetType());
}

// A receiver that picks the class by the body's type finds the query in the catalogue.
TEST(InstalledPackageQuery, TheCatalogueMakesItByItsType)
{
    const CatalogueEntry* row = MessageCatalogue::Find(InstalledPackageQueryMessage::kType);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(MessageDirection::kNmsToUnit, row->direction);
    EXPECT_EQ(CatalogueEntry::kNoAnswer, MessageCatalogue::AnswerType(915));
    ASSERT_TRUE(BindInstalledPackageMessages());
    const uint8_t query[] = {0x00, 0x00, 0x03, 0x93};
    std::unique_ptr<Message> made(MessageCatalogue::Make(Message::PeekType(query, sizeof query)));
    ASSERT_NE(nullptr, dynamic_cast<InstalledPackageQueryMessage*>(made.get()));
    ASSERT_TRUE(made->Decode(query, sizeof query));
    EXPECT_TRUE(MessageCatalogue::OpsOf(*row).same(*made, InstalledPackageQueryMessage()));
    uint8_t buffer[16];
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(made->Encode(buffer, &size));
    EXPECT_EQ(std::vector<uint8_t>(query, query + 4), std::vector<uint8_t>(buffer, buffer + size));
}

}  // namespace
