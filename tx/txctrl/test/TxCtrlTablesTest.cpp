// The transmit controls' constant tables against tables of the test's own: the SCPC FEC names
// (ScpcFecNameRows.inc), the modulation names (TxModulationNameRows.inc) and the chip-rate
// octaves (ZentaOctaveRows.inc). Every row is compared and every id the tables leave out
// answers the empty text, so a typo in one row fails here.
#include <gtest/gtest.h>

#include <set>

#include "tx/txctrl/ScpcTxCtrl.h"
#include "tx/txctrl/TxModulation.h"
#include "tx/txctrl/ZentaTdmaTxCtrl.h"

namespace Corvane {
namespace {

struct NameRow {
    uint32_t id;
    const char* name;
};
const NameRow kFecNameRows[] = {
#include "tx/txctrl/test/ScpcFecNameRows.inc"
};
const NameRow kModulationNameRows[] = {
#include "tx/txctrl/test/TxModulationNameRows.inc"
};

struct OctaveRow {
    uint32_t octave, upper, lower, factor;
};
const OctaveRow kOctaveRows[] = {
#include "tx/txctrl/test/ZentaOctaveRows.inc"
};

TEST(TxCtrlTablesTest, NameTables)
{
    struct Table {
        const char* what;
        const NameRow* begin;
        const NameRow* end;
        const char* (*name)(uint32_t);
    } tables[] = {
        {"FEC", std::begin(kFecNameRows), std::end(kFecNameRows), ScpcFecName},
        {"modulation", std::begin(kModulationNameRows), std::end(kModulationNameRows),
         TxModulationName},
    };
    for (const Table& table : tables) {
        SCOPED_TRACE(table.what);
        std::set<uint32_t> listed;
        for (const NameRow* row = table.begin; row != table.end; ++row) {
            listed.insert(row->id);
            EXPECT_STREQ(row->name, table.name(row->id)) << row->id;
        }
        for (uint32_t id = 0; id <= *listed.rbegin() + 16; ++id) {
            if (!listed.count(id)) {
                EXPECT_STREQ("", table.name(id)) << id;
            }
        }
        EXPECT_STREQ("", table.name(0xFFFFFFFFu));
    }
}

// Each row holds its upper bound and the rate just above its lower bound; the lower bound
// itself belongs to the next row, and a rate that no row holds takes the last row.
TEST(TxCtrlTablesTest, OctaveRowsAndTheirBounds)
{
    const size_t count = sizeof(kOctaveRows) / sizeof(kOctaveRows[0]);
    const OctaveRow& last = kOctaveRows[count - 1];
    for (size_t i = 0; i < count; ++i) {
        const OctaveRow& row = kOctaveRows[i];
        SCOPED_TRACE(row.octave);
        for (uint32_t rate : {row.upper, row.lower + 1}) {
            const ZentaOctave& found = ZentaOctaveOf(rate);
            EXPECT_EQ(row.octave, found.octave) << rate;
            EXPECT_EQ(row.upper, found.upper) << rate;
            EXPECT_EQ(row.lower, found.lower) << rate;
            EXPECT_EQ(row.factor, found.factor) << rate;
        }
        const OctaveRow& below = i + 1 < count ? kOctaveRows[i + 1] : last;
        EXPECT_EQ(below.octave, ZentaOctaveOf(row.lower).octave);
    }
    EXPECT_EQ(last.octave, ZentaOctaveOf(kOctaveRows[0].upper + 1).octave);
    EXPECT_EQ(last.factor, ZentaOctaveOf(0).factor);
}

}  // namespace
}  // namespace Corvane
