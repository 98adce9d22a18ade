// Features maps and the feature tree.
#include "link/FeaturesMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

std::string MapCommand(FeaturesMap& map, std::vector<std::string> words, bool* result = nullptr)
{
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);  // as the console ends its argument list
    TextSink sink;
    const bool r = map.Command(&sink, static_cast<int>(words.size()), argv.data());
    if (result)
        *result = r;
    return sink.text;
}

TEST(FeatureKeyTest, OrdersByCategoryModuleVersionUnsigned)
{
    const FeatureKey keys[] = {{1, 2, 3}, {1, 3, 0}, {2, 0, 0}, {200, 0, 0}, {200, 0, 65535}};
    for (size_t i = 0; i + 1 < sizeof keys / sizeof keys[0]; ++i) {
        EXPECT_TRUE(FeatureKey::Less(keys[i], keys[i + 1])) << i;
        EXPECT_FALSE(FeatureKey::Less(keys[i + 1], keys[i])) << i;
    }
    EXPECT_FALSE(FeatureKey::Less(keys[0], keys[0]));
}

TEST(FeaturesMapTest, ChangesMoveTheSequenceNumberButDisabledOnesDoNot)
{
    FeaturesMap map;
    const uint32_t sn = map.GetSN();
    EXPECT_TRUE(map.AddFeature(1, 0, 0, kFeatureDisabled, "d"));
    EXPECT_EQ(sn, map.GetSN()) << "a disabled feature changes nothing";
    EXPECT_FALSE(map.AddFeature(1, 0, 0, kFeatureEnabled, "again"));
    EXPECT_TRUE(map.AddFeature(2, 0, 0, kFeatureOff, "o"));
    EXPECT_EQ(sn + 1, map.GetSN());
    EXPECT_EQ(kFeatureDisabled, map.GetState(9, 9, 9));

    struct Step {
        bool enable;
        FeatureKey key;
        int result;
        uint8_t state;
        uint32_t sn_moves;
    } steps[] = {
        {true, {9, 9, 9}, -1, kFeatureDisabled, 0},
        {true, {2, 0, 0}, 0, kFeatureOff, 0},  // off stays off
        {true, {1, 0, 0}, 1, kFeatureEnabled, 1},
        {false, {1, 0, 0}, 1, kFeatureDisabled, 1},
        {false, {1, 0, 0}, 0, kFeatureDisabled, 0},
        {false, {9, 9, 9}, -1, kFeatureDisabled, 0},
    };
    for (const Step& s : steps) {
        const uint32_t before = map.GetSN();
        EXPECT_EQ(s.result, s.enable ? map.Enable(s.key) : map.Disable(s.key));
        EXPECT_EQ(s.state, map.GetState(s.key));
        EXPECT_EQ(before + s.sn_moves, map.GetSN());
    }
    const uint32_t before = map.GetSN();
    EXPECT_TRUE(map.RemoveFeature(1, 0, 0));  // disabled: no change counted
    EXPECT_EQ(before, map.GetSN());
    EXPECT_TRUE(map.RemoveFeature(2, 0, 0));
    EXPECT_EQ(before + 1, map.GetSN());
    EXPECT_FALSE(map.RemoveFeature(2, 0, 0));
}

TEST(FeaturesMapTest, Console)
{
    FeaturesMap map;
    bool result = true;
    EXPECT_EQ("", MapCommand(map, {"dump"}, &result));
    EXPECT_TRUE(result);
    EXPECT_EQ("Usage: <enable|disalbe> <category,module,ver> | dump\n\n",
              MapCommand(map, {"list"}, &result));
    EXPECT_FALSE(result);
    EXPECT_EQ("Usage: <enable|disalbe> <category,module,ver> | dump\n\n",
              MapCommand(map, {}, &result));
    EXPECT_FALSE(result);
    EXPECT_EQ("Features not in the features map\n", MapCommand(map, {"enable", "9,9,9"}));
    map.AddFeature(3, 10, 2, kFeatureDisabled, "spoof");
    map.AddFeature(1, 2, 3, kFeatureOff, "x");
    EXPECT_EQ("", MapCommand(map, {"enable", "3,10,2"}));
    EXPECT_EQ(kFeatureEnabled, map.GetState(3, 10, 2));
    EXPECT_EQ("   0  <cat=1  ,mod=2   ,ver=3   >  OFF      x\n"
              "   1  <cat=3  ,mod=10  ,ver=2   >  ENABLED  spoof\n",
              MapCommand(map, {"dump"}));
    EXPECT_EQ(std::string("Usage: <enable|disalbe> <category,module,ver> | dump\n\n"),
              MapCommand(map, {"enable", "3,10"}));
}

TEST(FeaturesMapNodeTest, FeaturesClimbToTheRootAndComeDownToEveryNode)
{
    FeaturesMapNode root("root", nullptr);
    FeaturesMapNode child("child", &root);
    FeaturesMapNode grandchild("grandchild", &child);
    const uint32_t root_sn = root.GetSN();
    const uint32_t grand_sn = grandchild.GetSN();

    EXPECT_TRUE(grandchild.AddFeature(Feature(4, 1, 1, kFeatureEnabled, "f")));
    for (FeaturesMapNode* node : {&root, &child, &grandchild})
        EXPECT_EQ(1u, node->GetEntries().count(FeatureKey(4, 1, 1))) << node->GetNodeName().Text();
    EXPECT_EQ(root_sn + 1, root.GetSN());
    EXPECT_EQ(grand_sn + 1, grandchild.GetSN()) << "the root's Touch walks down";
    EXPECT_FALSE(child.AddFeature(Feature(4, 1, 1, kFeatureEnabled, "dup")));
    // "features" hands the rest of the line to the map's own commands.
    bool result = false;
    EXPECT_EQ("", MapCommand(grandchild, {"features", "disable", "4,1,1"}, &result));
    EXPECT_TRUE(result);
    EXPECT_EQ(kFeatureDisabled, grandchild.FeaturesMap::GetState(FeatureKey(4, 1, 1)));
    EXPECT_TRUE(grandchild.Enable(FeatureKey(4, 1, 1)) != -1);

    // The most restrictive answer up the tree.
    root.Disable(FeatureKey(4, 1, 1));
    EXPECT_EQ(kFeatureDisabled, grandchild.GetState(FeatureKey(4, 1, 1)));
    root.SetEntryState(FeatureKey(4, 1, 1), kFeatureOff);
    EXPECT_EQ(kFeatureOff, grandchild.GetState(FeatureKey(4, 1, 1)));
    root.SetEntryState(FeatureKey(4, 1, 1), kFeatureEnabled);
    EXPECT_EQ(kFeatureEnabled, grandchild.GetState(FeatureKey(4, 1, 1)));

    // Removal erases at the root only; the copies read disabled through it.
    EXPECT_TRUE(grandchild.RemoveFeature(FeatureKey(4, 1, 1)));
    EXPECT_EQ(0u, root.GetEntries().count(FeatureKey(4, 1, 1)));
    EXPECT_EQ(1u, grandchild.GetEntries().count(FeatureKey(4, 1, 1)));
    EXPECT_EQ(kFeatureDisabled, grandchild.GetState(FeatureKey(4, 1, 1)));

    // A new child copies the parent's entries, enabled.
    root.AddFeature(Feature(6, 0, 0, kFeatureOff, "six"));
    FeaturesMapNode late("late", &root);
    EXPECT_EQ(kFeatureEnabled, late.FeaturesMap::GetState(FeatureKey(6, 0, 0)));

    // Leaving the tree touches the node.
    const uint32_t sn = child.GetSN();
    EXPECT_TRUE(child.SetParent(nullptr));
    EXPECT_EQ(sn + 1, child.GetSN());
    EXPECT_FALSE(child.SetParent(nullptr));
    EXPECT_EQ(nullptr, child.GetParent());
    EXPECT_EQ(0u, root.GetChildren().count(&child));
}

}  // namespace
