#include "rx/stv0900/Stv0900Names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Corvane {
namespace {

TEST(Stv0900NamesTest, FixedIndexesAndKinds)
{
    const struct {
        int index;
        const char* name;
    } cases[] = {
        {0, "sys/RSTV0900_MID"},
        {276, "sys/FSTV0900_DATA73_XOR"},
        {277, "fsk/RSTV0900_FSKTFC2"},
        {389, "sys/RSTV0900_NCOARSE"},
        {444, "dmd/RSTV0900_P2_AEP"},
        {825, "dmd/RSTV0900_P1_MODCODLST0"},
        {840, "dmd/RSTV0900_P1_MODCODLST5"},
        {1151, "ts/RSTV0900_P1_TSSTATEM"},
        {1425, "dvbs2/FSTV0900_BCH_ERRORS_COUNTER"},
        {1440, "tst/FSTV0900_P1_TSTTS1"},
        {1441, "common-control/stv-resetb"},
        {1442, "common-control/stv2-resetb"},
        {1443, "aa"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(StvEntryName(c.index), c.name) << c.index;
    EXPECT_STREQ(StvEntryName(-1), "");
    EXPECT_STREQ(StvEntryName(kStvEntryCount), "");
    EXPECT_EQ(StvEntry(kStvEntryCount), nullptr);
}

TEST(Stv0900NamesTest, RegistersFieldsAndPathsAreAsTheDriverNamesThem)
{
    const std::set<std::string> groups = {"sys",   "fsk",   "dis", "dmd",
                                          "dvbs1", "dvbs2", "ts",  "tst"};
    std::set<std::string> seen;
    int registers = 0, fields = 0, second_path = 0;
    for (int i = 0; i < kStvEntryCount; ++i) {
        std::string name = StvEntryName(i);
        EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
        EXPECT_STREQ(StvEntry(i)->GetName(), name.c_str());
        if (i >= kStvChipEntries)
            continue;
        size_t slash = name.find('/');
        ASSERT_NE(slash, std::string::npos) << name;
        EXPECT_TRUE(groups.count(name.substr(0, slash))) << name;
        std::string chip = name.substr(slash + 1);
        EXPECT_EQ(chip.compare(1, 8, "STV0900_"), 0) << name;
        registers += chip[0] == 'R';
        fields += chip[0] == 'F';
        second_path += chip.compare(9, 3, "P2_") == 0;
        EXPECT_EQ(StvIndexOf(chip.c_str()), i) << name;
    }
    EXPECT_EQ(registers, 461);
    EXPECT_EQ(fields, 980);
    EXPECT_EQ(second_path, 8);
    EXPECT_EQ(StvIndexOf("FSTV0900_P1_TSFIFO_SYNC_MODE"), -1);
    EXPECT_EQ(StvIndexOf("RSTV0900_P1_TSFIFO_SYNC_MODE"), 1187);
    EXPECT_EQ(StvIndexOf("aa"), -1);
    EXPECT_EQ(StvIndexOf(nullptr), -1);
}

}  // namespace
}  // namespace Corvane
