/*
 * Checks the three message classes built on compressed text, from exact wire bytes to the objects
 * the catalogue makes. Messages are encoded into byte vectors, compared with hand-built words or
 * decoded into a second object, and damaged input must end in a specific error text. The last test
 * binds the catalogue rows first, since it needs the factory to know these classes.
 */
#include "messages/compress/CompressedMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "messages/MessageCatalogue.h"
#include "messages/compress/CompressedOptionsDataMsg.h"
#include "messages/compress/TreeOptionsMessage.h"
#include "messages/compress/XmlMssg.h"
#include "runtime/Mem.h"

using namespace Corvane;

namespace {

using Bytes = std::vector<uint8_t>;

// EncodeAlloc hands the buffer to the caller, so it is copied and then freed with MemFree.
Bytes Encode(Message& message)
{
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(message.EncodeAlloc(&buffer, &length, false));
    Bytes bytes(buffer, buffer + length);
    MemFree(buffer);
    return bytes;
}

// Lays each word out with the highest byte first, as XDR does: 914 becomes 00 00 03 92.
Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes bytes;
    for (uint32_t word : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    return bytes;
}

TEST(CompressedMessagesTest, OptionsDataCarriesNoHeader)
{
    CompressedOptionsDataMsg message(25);
    message.SetOptionsText(string("abc"));
    // Three words come first: algorithm 0, stored length 3 and plain length 3. The type 25 appears
    // nowhere.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 3, 'a', 'b', 'c'}), Encode(message));

    std::string options;
    for (int i = 0; i < 100; ++i)
        options += "[MODEM_PARAMETERS]\n\tfrequency_" + std::to_string(i) + " = 1200000\n";
    message.SetOptionsText(string(options.c_str()));
    Bytes wire = Encode(message);
    EXPECT_LT(wire.size(), options.size() / 4);

    CompressedOptionsDataMsg received;
    ASSERT_TRUE(received.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(options, received.GetOptionsText().Text());
    EXPECT_EQ(0, received.GetType()) << "the type never travels";

    // The words promise 1000 stored bytes but none follow. The constructor returns no result, so
    // the error text is what shows the failure.
    Bytes bad = Words({1, 1000, 2000});
    CompressedOptionsDataMsg broken(bad.data(), static_cast<uint32_t>(bad.size()));
    EXPECT_STREQ("improbable size given", broken.GetError().Text());
}

TEST(CompressedMessagesTest, XmlMessageCodesHeaderThenCompressedText)
{
    XmlMssg message;
    message.SetXmlText(string("<a/>"));
    // The header takes the single word 914; then come algorithm 0, stored length 4 and plain
    // length 4.
    Bytes expected = Words({914, 0, 4, 4});
    expected.insert(expected.end(), {'<', 'a', '/', '>'});
    EXPECT_EQ(expected, Encode(message));

    XmlMssg received;
    ASSERT_TRUE(received.Decode(expected.data(), static_cast<uint32_t>(expected.size())));
    EXPECT_STREQ("<a/>", received.GetXmlText().Text());
    EXPECT_TRUE(received == message);
    // The message is 20 bytes long, and each prefix of 0 to 19 bytes must be refused, wherever the
    // cut falls.
    for (uint32_t n = 0; n < expected.size(); ++n) {
        XmlMssg cut;
        EXPECT_FALSE(cut.Decode(expected.data(), n)) << n;
    }

    // The first row fails while the string is read, since no bytes follow the claimed 50. The
    // second has its 4 bytes, so it passes that step and fails only when zlib restores the text.
    struct Case {
        Bytes wire;
        const char* error;
    } cases[] = {
        {Words({914, 1, 50, 60}), "XmlMssg --  Fail to xdr compressed str: improbable size given"},
        {Words({914, 1, 4, 60, 0x01020304}),
         "XmlMssg --  Fail to decompress config str: failed to uncompress buffer"},
    };
    for (const Case& c : cases) {
        XmlMssg broken;
        EXPECT_FALSE(broken.Decode(c.wire.data(), static_cast<uint32_t>(c.wire.size())));
        EXPECT_STREQ(c.error, broken.GetError().Text());
    }
}

TEST(CompressedMessagesTest, TreeTravelsAsItsXmlForm)
{
    TreeOptionsMessage message;
    TreeOptions& tree = message.GetTree();
    tree = TreeOptions("packages");
    for (int i = 0; i < 40; ++i) {
        // The ampersand in the names is special in XML, so the comparison below also covers
        // escaping and its reversal.
        TreeOptions* package = tree.AddChild("package");
        package->AddChildText("name", ("pkg-" + std::to_string(i) + " & co").c_str());
        package->AddChildText("version", "12.1.0.3");
    }
    Bytes wire = Encode(message);
    // Encoding leaves the printed tree in the base class's text.
    EXPECT_STREQ(tree.Print(0).Text(), message.GetXmlText().Text());

    TreeOptionsMessage received;
    ASSERT_TRUE(received.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(40, received.GetTree().CountChildren("package"));
    EXPECT_STREQ("pkg-39 & co",
                 received.GetTree().GetChildN("package", 39)->GetPathText("name").Text());
    EXPECT_TRUE(received == message);

    // The unclosed element is a valid text for XmlMssg, which does not parse it. Both classes
    // share type 914, so the bytes get through the base class's decoding and fail in the tree
    // parser.
    XmlMssg not_xml;
    not_xml.SetXmlText(string("<a>"));
    Bytes bad = Encode(not_xml);
    TreeOptionsMessage broken;
    EXPECT_FALSE(broken.Decode(bad.data(), static_cast<uint32_t>(bad.size())));
    EXPECT_STREQ("TreeOptionsMessage::XdrProc --  Fail to decompress config str: "
                 "failed to XML_Parse at line 1: no element found",
                 broken.GetError().Text());
}

TEST(CompressedMessagesTest, CatalogueMakesTheBoundClasses)
{
    ASSERT_TRUE(BindCompressedMessages());
    // Two classes have type 914; the number leads to the tree message, while the plain XmlMssg is
    // made by its class name.
    std::unique_ptr<Message> made(MessageCatalogue::Make(914));
    EXPECT_NE(nullptr, dynamic_cast<TreeOptionsMessage*>(made.get()));
    made.reset(MessageCatalogue::MakeClass("Corvane::XmlMssg"));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(nullptr, dynamic_cast<TreeOptionsMessage*>(made.get()));
    made.reset(MessageCatalogue::MakeClass("Corvane::CompressedOptionsDataMsg"));
    EXPECT_NE(nullptr, dynamic_cast<CompressedOptionsDataMsg*>(made.get()));
    // Type 0 cannot be made by number, so the options class is reached by name as above.
    EXPECT_EQ(nullptr, MessageCatalogue::Make(0));

    const CatalogueEntry* row = MessageCatalogue::Find(914);
    ASSERT_NE(nullptr, row);
    // Neither message has been encoded, so both XML texts are still empty. The first comparison
    // can differ only if the row uses the tree message's own operator, not the one of XmlMssg.
    TreeOptionsMessage a, b;
    a.GetTree() = TreeOptions("x");
    EXPECT_FALSE(MessageCatalogue::OpsOf(*row).same(a, b));
    b.GetTree() = TreeOptions("x");
    EXPECT_TRUE(MessageCatalogue::OpsOf(*row).same(a, b));
}

}  // namespace
