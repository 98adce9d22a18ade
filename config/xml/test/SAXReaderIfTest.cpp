#include "config/xml/SAXReaderIf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/xml/TreeOptions.h"

using namespace Corvane;

namespace {

// Writes text to a new temporary file and removes it at the end.
class TempFile {
public:
    explicit TempFile(const std::string& text)
    {
        char pattern[] = "/tmp/sax-reader-XXXXXX";
        int fd = mkstemp(pattern);
        EXPECT_GE(fd, 0);
        m_path = pattern;
        EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
        close(fd);
    }
    ~TempFile() { unlink(m_path.c_str()); }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

TEST(SAXReaderIfTest, ParseErrorsCarryTheirTexts)
{
    TreeOptions tree;
    string error;
    EXPECT_FALSE(ParseXmlText(&tree, string("<R>\n<A>1</B>\n</R>"), error));
    EXPECT_STREQ("failed to XML_Parse at line 2: mismatched tag", error.Text());

    error = string();
    EXPECT_FALSE(ParseXmlText(&tree, string(""), error));
    EXPECT_STREQ("failed to XML_Parse at line 1: no element found", error.Text());

    TempFile broken("<R>\n\n<A>\n</R>\n");
    EXPECT_FALSE(ParseXmlFile(&tree, broken.Path(), error));
    EXPECT_STREQ("failed to XML_ParseBuffer at line 4: mismatched tag", error.Text());

    EXPECT_FALSE(ParseXmlFile(&tree, "/nonexistent/dir/file.xml", error));
    EXPECT_STREQ("Failed to open\"/nonexistent/dir/file.xml\": No such file or directory",
                 error.Text());
    EXPECT_FALSE(ParseXmlFile(&tree, "", error));
    EXPECT_STREQ("empty arg for path", error.Text());
    EXPECT_FALSE(ParseXmlFile(&tree, nullptr, error));
    EXPECT_STREQ("empty arg for path", error.Text());

    // Success leaves the caller's text alone.
    error = string("untouched");
    TreeOptions fine;
    EXPECT_TRUE(ParseXmlText(&fine, string("<R/>"), error));
    EXPECT_STREQ("untouched", error.Text());
}

TEST(SAXReaderIfTest, FileReadInPiecesGivesTheTreeOfTheText)
{
    // Elements and texts cross the 1000-byte boundaries of the reads, entity references
    // among them.
    std::string text = "<calibration>\n";
    for (int i = 0; i < 300; ++i)
        text += "  <point><f>" + std::to_string(i * 7) + "</f><v>a &amp; " + std::to_string(i) +
                "</v></point>\n";
    text += "</calibration>\n";
    ASSERT_GT(text.size(), 5000u);
    TempFile file(text);

    TreeOptions from_file;
    TreeOptions from_text;
    string error;
    ASSERT_TRUE(ParseXmlFile(&from_file, file.Path(), error)) << error.Text();
    ASSERT_TRUE(ParseXmlText(&from_text, string(text.c_str()), error)) << error.Text();
    EXPECT_EQ(300, from_file.CountChildren("point"));
    EXPECT_STREQ("a & 299", from_file.GetChildN("point", 299)->GetPathText("v").Text());
    EXPECT_STREQ(from_text.Print(0).Text(), from_file.Print(0).Text());
}

// Records the events it gets; pushes a second recorder for <nested> and stops the parse at
// <stop>.
class Recorder : public SAXReaderIf {
public:
    explicit Recorder(std::vector<std::string>* journal) : m_journal(journal) {}

    void StartElement(ParseControlContext* context, const char* name,
                      const char** attributes) override
    {
        std::string line = std::string("start ") + name;
        for (const char** a = attributes; *a; a += 2)
            line += std::string(" ") + a[0] + "=" + a[1];
        m_journal->push_back(line);
        if (std::string(name) == "nested") {
            m_child.reset(new Recorder(m_journal));
            context->Push(m_child.get());
        } else if (std::string(name) == "stop") {
            context->Fail(string("stopped by handler"));
        } else if (std::string(name) == "pop") {
            context->Pop();
        }
    }
    void EndElement(ParseControlContext* context, const char* name) override
    {
        m_journal->push_back(std::string("end ") + name);
        if (std::string(name) == "nested")
            context->Pop();
    }
    void CharacterData(ParseControlContext* context, const char* text, int length) override
    {
        SAXReaderIf::CharacterData(context, text, length);
        m_journal->push_back(std::string("content ") + context->GetContent().Text());
    }
    void ChildDone(ParseControlContext*, SAXReaderIf* child) override
    {
        m_journal->push_back(child == m_child.get() ? "child done" : "other child done");
    }

private:
    std::vector<std::string>* m_journal;
    std::unique_ptr<Recorder> m_child;
};

TEST(SAXReaderIfTest, TopHandlerGetsEveryEventUntilTheFirstFailure)
{
    std::vector<std::string> journal;
    Recorder recorder(&journal);
    ParseControlContext context;
    EXPECT_FALSE(
        context.ParseText(string("<r k=\"v\">t<nested>u</nested><stop/><late/></r>"), &recorder));
    EXPECT_STREQ("stopped by handler", context.GetError().Text());
    EXPECT_EQ((std::vector<std::string>{"start r k=v", "content t", "start nested", "content u",
                                        "end nested", "start stop"}),
              journal);
}

TEST(SAXReaderIfTest, EmptyHandlerStackFailsTheParse)
{
    std::vector<std::string> journal;
    Recorder recorder(&journal);
    string error;
    EXPECT_FALSE(ParseXmlText(&recorder, string("<r><pop/><next/></r>"), error));
    EXPECT_STREQ("current parse context has gone empty [ParseControlContext::EndElement]",
                 error.Text());

    EXPECT_FALSE(ParseXmlText(nullptr, string("<r/>"), error));
    EXPECT_STREQ("current parse context has gone empty [ParseControlContext::StartElement]",
                 error.Text());
}

TEST(SAXReaderIfTest, TreeTellsTheHandlerBelowWhenItIsDone)
{
    // A reader that hands the element inside its own to a tree: the first start tag the
    // tree sees names it.
    class Holder : public SAXReaderIf {
    public:
        void StartElement(ParseControlContext* context, const char* name,
                          const char** attributes) override
        {
            if (std::string(name) == "outer")
                return;
            context->Push(&tree);
            tree.StartElement(context, name, attributes);
        }
        void EndElement(ParseControlContext* context, const char*) override { context->Pop(); }
        void ChildDone(ParseControlContext*, SAXReaderIf* child) override { done = child; }
        TreeOptions tree;
        SAXReaderIf* done = nullptr;
    };
    Holder holder;
    string error;
    ASSERT_TRUE(ParseXmlText(&holder, string("<outer><inner> a <x>1</x></inner></outer>"), error))
        << error.Text();
    EXPECT_STREQ("inner", holder.tree.GetName().Text());
    EXPECT_EQ(&holder.tree, holder.done);
    EXPECT_STREQ("a", holder.tree.GetText().Text());
    EXPECT_STREQ("1", holder.tree.GetPathText("x").Text());
}

}  // namespace
