// The modem-type and model tables of the operating-mode selection against tables of the
// test's own (ModemTypeRows.inc, ModelRows.inc): every row with all its columns in search
// order, and every model number the table leaves out allowing nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "control/CreateStack.h"

namespace Corvane {
namespace {

struct TypeRow {
    const char* name;
    int code;
    bool transmit, receive;
};
const TypeRow kTypeRows[] = {
#include "control/test/ModemTypeRows.inc"
};

struct ModelRow {
    int model;
    int mask;
};
const ModelRow kModelRows[] = {
#include "control/test/ModelRows.inc"
};

TEST(ModeTablesTest, ModemTypeRowsInSearchOrder)
{
    const ModemType* table = ModemTypeTable();
    size_t i = 0;
    for (const TypeRow& row : kTypeRows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(nullptr, table[i].name);
        EXPECT_STREQ(row.name, table[i].name);
        EXPECT_EQ(row.code, table[i].code);
        EXPECT_EQ(row.transmit, table[i].transmit);
        EXPECT_EQ(row.receive, table[i].receive);
        EXPECT_EQ(row.code, FindModemType(row.name));
        ++i;
    }
    EXPECT_EQ(nullptr, table[i].name);
}

TEST(ModeTablesTest, EveryModelAllowsTheCodesOfItsMask)
{
    std::map<int, int> masks;
    for (const ModelRow& row : kModelRows)
        masks[row.model] = row.mask;
    for (int model = -1; model <= 300; ++model) {
        auto it = masks.find(model);
        int mask = it == masks.end() ? 0 : it->second;
        for (int code : {0, 1, 2, 4, 8, 16, 3, 6, 7}) {
            EXPECT_EQ((mask & code) != 0, IsModemTypeAllowed(model, code))
                << "model " << model << " code " << code;
        }
    }
}

}  // namespace
}  // namespace Corvane
