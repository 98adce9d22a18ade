// What the options' wipes and clears leave behind, read back: a wiped group keeps its name's
// length in 0xFF bytes and no key; deleting one key leaves the others; a cleared or zeroized
// object has no group and no text.
#include <gtest/gtest.h>

#include <string>

#include "config/Options.h"
#include "runtime/Mem.h"

using namespace Corvane;

namespace {

std::string TextOf(Options& options)
{
    char* text = options.ToText(false);
    std::string result = text ? text : "<null>";
    MemFree(text);
    return result;
}

TEST(OptionsWipeTest, AWipedGroupKeepsOnlyItsNamesLengthInFFBytes)
{
    Group group("SECURITY");
    ASSERT_TRUE(group.SetValue("password", "secret"));
    ASSERT_TRUE(group.SetValue("user", "admin"));
    group.Wipe();
    EXPECT_EQ(std::string(8, '\xFF'), std::string(group.GetName()));
    EXPECT_EQ(0, group.GetKeyCount());
    EXPECT_EQ(nullptr, group.FindKey("password"));
}

TEST(OptionsWipeTest, DeletingKeysAndGroupsLeavesTheOthers)
{
    Options options;
    ASSERT_TRUE(options.Parse("[A]\nkeep=1\ngone=2\n[B]\nx=3\n", true));
    options.DeleteKey("A", "gone");
    ASSERT_NE(nullptr, options.GetGroup("A"));
    EXPECT_EQ(1, options.GetGroup("A")->GetKeyCount());
    EXPECT_NE(nullptr, options.GetGroup("A")->FindKey("keep"));
    EXPECT_EQ(nullptr, options.GetGroup("A")->FindKey("gone"));
    options.DeleteGroup("B");
    EXPECT_EQ(nullptr, options.GetGroup("B"));
    EXPECT_EQ(1, options.GetGroupCount());
    EXPECT_EQ("[A]\n\tkeep = 1\n\n", TextOf(options));
}

TEST(OptionsWipeTest, ClearAndZeroizeLeaveNoGroupAndNoText)
{
    for (bool zeroize : {false, true}) {
        SCOPED_TRACE(zeroize);
        Options options;
        ASSERT_TRUE(options.Parse("[SECURITY]\npassword=x\n[B]\ny=1\n", true));
        ASSERT_NE("", TextOf(options));
        if (zeroize)
            options.Zeroize();
        else
            options.Clear();
        EXPECT_EQ(0, options.GetGroupCount());
        EXPECT_EQ(nullptr, options.GetGroup("SECURITY"));
        EXPECT_EQ("", TextOf(options));
        // The object is usable again, with nothing of the old text in it.
        ASSERT_TRUE(options.Parse("[C]\nz=2\n", true));
        EXPECT_EQ(1, options.GetGroupCount());
        EXPECT_EQ(nullptr, options.GetGroup("B"));
    }
}

}  // namespace
