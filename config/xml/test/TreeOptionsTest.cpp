#include "config/xml/TreeOptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvane;

namespace {

TreeOptions Parse(const char* text)
{
    TreeOptions tree;
    string error;
    EXPECT_TRUE(ParseXmlText(&tree, string(text), error)) << error.Text();
    return tree;
}

TEST(TreeOptionsTest, ChildrenByNameAndPath)
{
    TreeOptions tree = Parse("<R>\n  <A>1</A>\n  <B><Date>2012</Date></B>\n  <A>2</A>\n</R>\n");
    EXPECT_STREQ("R", tree.GetName().Text());
    EXPECT_TRUE(tree.GetText().IsNull());
    EXPECT_EQ(2, tree.CountChildren("A"));
    ASSERT_NE(nullptr, tree.GetChildN("A", 0));
    EXPECT_STREQ("1", tree.GetChildN("A", 0)->GetText().Text());
    ASSERT_NE(nullptr, tree.GetChildNConst("A", 1));
    EXPECT_STREQ("2", tree.GetChildNConst("A", 1)->GetText().Text());
    EXPECT_EQ(nullptr, tree.GetChildN("A", 2));
    EXPECT_EQ(tree.GetChildN("A", 0), tree.FindChild("A"));
    EXPECT_EQ(&tree, tree.FindChild("A")->GetParent());

    EXPECT_STREQ("2012", tree.GetPathText("B/Date").Text());
    EXPECT_TRUE(tree.GetPathText("B/date").IsNull()) << "names are case-sensitive";
    EXPECT_EQ(nullptr, tree.FindChildConst("b"));
    EXPECT_TRUE(tree.GetPathText("B/Date/X").IsNull());
    EXPECT_TRUE(tree.GetPathText("B/").IsNull()) << "no child with the empty name";
    EXPECT_TRUE(tree.GetPathText("C").IsNull());
}

TEST(TreeOptionsTest, TextIsTrimmedOnceWhole)
{
    struct Case {
        const char* xml;
        const char* text;  // null: the node has no text
    } cases[] = {
        {"<R>  x \n</R>", "x"},
        {"<R>\r\n\tx\r\n</R>", "x"},
        {"<R>a &amp; b</R>", "a & b"},
        {"<R>a\n  b</R>", "a\n  b"},
        {"<R>&lt;tag&gt; &#13;</R>", "<tag>"},
        {"<R>x <C/> y</R>", "x  y"},
        {"<R> \n\t </R>", nullptr},
        {"<R/>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TreeOptions tree = Parse(c.xml);
        if (c.text)
            EXPECT_STREQ(c.text, tree.GetText().Text());
        else
            EXPECT_TRUE(tree.GetText().IsNull());
    }
}

TEST(TreeOptionsTest, PrintsIndentedEscapedXml)
{
    TreeOptions root("R");
    root.AddChildText("C", "v");
    EXPECT_STREQ("<R>\n\t<C>v</C>\n</R>\n", root.Print(0).Text());

    TreeOptions leaf("Date");
    leaf.SetText(string("2012"));
    EXPECT_STREQ("\t<Date>2012</Date>\n", leaf.Print(1).Text());

    TreeOptions mixed("R");
    mixed.SetText(string("a & <b> \r c"));
    TreeOptions* child = mixed.AddChild("K");
    child->AddChild("E");
    EXPECT_STREQ("<R>\n"
                 "\ta &amp; &lt;b&gt; &#13; c\n"
                 "\t<K>\n"
                 "\t\t<E></E>\n"
                 "\t</K>\n"
                 "</R>\n",
                 mixed.Print(0).Text());
}

TEST(TreeOptionsTest, PrintedFormParsesToTheSameTree)
{
    const char* text = "<?xml version=\"1.0\"?>\n"
                       "<pkg id=\"7\">\n"
                       "  <name>a &amp; b</name>\n"
                       "  <note>x &lt; y &gt; z&#13;w</note>\n"
                       "  <files><file>one</file><file> two </file></files>\n"
                       "  top text\n"
                       "</pkg>";
    TreeOptions first = Parse(text);
    string printed = first.Print(0);
    TreeOptions second = Parse(printed.Text());
    EXPECT_STREQ(printed.Text(), second.Print(0).Text());
    EXPECT_STREQ("a & b", second.GetPathText("name").Text());
    EXPECT_STREQ("x < y > z\rw", second.GetPathText("note").Text());
    EXPECT_STREQ("top text", second.GetText().Text());
}

TEST(TreeOptionsTest, ChildrenOrderedByNameEqualNamesInInsertionOrder)
{
    TreeOptions root("R");
    root.AddChildText("b", "1");
    root.AddChildText("B", "2");
    root.AddChildText("a", "3");
    root.AddChildText("b", "4");
    root.AddChildText("  a\t", "5");  // the name is trimmed
    EXPECT_STREQ("<R>\n\t<B>2</B>\n\t<a>3</a>\n\t<a>5</a>\n\t<b>1</b>\n\t<b>4</b>\n</R>\n",
                 root.Print(0).Text());
}

TEST(TreeOptionsTest, CopiesAndMovesRelinkParents)
{
    TreeOptions original = Parse("<R><A><B>x</B></A></R>");
    TreeOptions copy(original);
    TreeOptions* a = copy.FindChild("A");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(nullptr, copy.GetParent());
    EXPECT_EQ(&copy, a->GetParent());
    EXPECT_EQ(a, a->FindChild("B")->GetParent());
    EXPECT_NE(original.FindChild("A"), a);

    TreeOptions moved(std::move(copy));
    EXPECT_EQ(&moved, moved.FindChild("A")->GetParent());

    TreeOptions assigned;
    assigned = original;
    EXPECT_EQ(&assigned, assigned.FindChild("A")->GetParent());
    EXPECT_STREQ(original.Print(0).Text(), assigned.Print(0).Text());

    // Relink repairs a subtree whose links were set by hand elsewhere.
    assigned.Relink();
    EXPECT_EQ(assigned.FindChild("A"), assigned.FindChild("A")->FindChild("B")->GetParent());
}

}  // namespace
