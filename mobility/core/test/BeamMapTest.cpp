#include "mobility/core/BeamMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvane;

namespace {

const char kHeader[] =
    "net1: 2026-12-28-1 : lat_start=0, lat_end=180, lat_scale=10, lng_start=0, lng_end=360,"
    " lng_scale=10, owner=\"ops\" {0-255=1000-5000} \"whole Earth\"\n"
    "Beam1 1: bw=36;\n"
    "\"Beam two\" 2:;\n"
    "Beam3 3:;\n";

// A whole map of the given top-level rectangle under kHeader.
std::string MapText(const std::string& top) { return std::string(kHeader) + top; }

// 2 x 2 cells of 90 x 180 degrees: cell 0 south-west, 1 south-east, 2 north-west,
// 3 north-east.
std::string Quad(const std::string& rects, const std::string& defaults = "")
{
    return MapText("(0) " + defaults + "{ 0,9 : 0,18 ; " + rects + " }");
}

const int kCellLat[4] = {-45000, -45000, 45000, 45000};
const int kCellLng[4] = {-90000, 90000, -90000, 90000};

struct Parsed {
    std::unique_ptr<BeamMap> map;
    std::string errors;
};

Parsed ParseCapturing(const std::string& text)
{
    testing::internal::CaptureStderr();
    BeamMap* map = BeamMap::ParseText(text);
    Parsed p;
    p.errors = testing::internal::GetCapturedStderr();
    p.map.reset(map);
    return p;
}

// "B:G,Q" of each entry the lookup at (lat, lng) found, blank-separated; "-" when Locate
// returned 0.
std::string At(BeamMap& map, int lat, int lng)
{
    map.latitude = lat;
    map.longitude = lng;
    if (map.Locate() == 0)
        return "-";
    std::string out;
    for (int i = 0; i < map.entry_count; ++i) {
        const CellBeam& e = map.entries[i];
        if (!out.empty())
            out += ' ';
        out += std::to_string(e.beam) + ":" + std::to_string(e.gain) + "," +
               std::to_string(e.quality);
    }
    return out;
}

std::vector<std::string> Cells(BeamMap& map)
{
    std::vector<std::string> out;
    for (int c = 0; c < 4; ++c)
        out.push_back(At(map, kCellLat[c], kCellLng[c]));
    return out;
}

TEST(BeamMapTest, RefusedTextsNameTheLineAndTheFault)
{
    const struct {
        const char* what;
        std::string text;
        std::string errors;
    } cases[] = {
        {"carriage return", "net1: 2026-12-28-1 : a=1 {0-1=0-1} \"x\"\r\nB 1:;\n(0)",
         "while reading line 0:,syntax error, unexpected $undefined, expecting TK_NAME or "
         "TK_STRING\n"},
        {"carriage return after a comment and a string with one",
         "# ok\r\nnet1: 2026-12-28-1 : a=1 {0-1=0-1} \"x\r\n\ny\"\nB 1:;\r\n(0)",
         "while reading line 2:,syntax error, unexpected $undefined, expecting TK_NAME or "
         "TK_STRING or '(' or ')'\n"},
        {"first line is 0", "net1 2026", "while reading line 0:,syntax error, unexpected "
                                         "TK_NUM, expecting TK_COLON\n"},
        {"end of text", MapText(""),
         "while reading line 4:,syntax error, unexpected $end, expecting TK_NAME or "
         "TK_STRING or '(' or ')'\n"},
        {"unclosed quote", MapText("\"(0)"),
         "while reading line 4:,syntax error, unexpected $undefined, expecting TK_NAME or "
         "TK_STRING or '(' or ')'\n"},
        {"number above 2^31 - 1", MapText("(2147483648)"),
         "while reading line 4:,syntax error, unexpected $undefined, expecting TK_NUM\n"},
        {"21 axis values", MapText("(0) {[0,20] : 0 ; (0) 1:1,1; }"),
         "grid is too fine" "while reading line 4:,\n"},
        {"reference before any entry", Quad("(0) 1; (1) 2:3,4;"),
         "while reading line 4:,beam value has a bad index\n"},
        {"reference past the last entry", Quad("(0) 2:3,4; (1) 2;"),
         "while reading line 4:,beam value has a bad index\n"},
        {"reference 0", Quad("(0) 2:3,4; (1) 0;"),
         "while reading line 4:,beam value has a bad index\n"},
        {"axes not ascending", MapText("(0) {9/9,0 : 1/0 ; (0) 1:1,1; }"),
         "while reading line 4:,axis values are not ascending\n"},
        {"axes with a repeated value", MapText("(0) {0 : 1/0,5,5 ; (0) 1:1,1; }"),
         "while reading line 4:,axis values are not ascending\n"},
        {"axis scale 0", MapText("(0) {0/0 : 1/0 ; (0) 1:1,1; }"),
         "while reading line 4:,axis scale is out of range\n"},
        {"range step 0", MapText("(0) {[0,9,0] : 0 ; (0) 1:1,1; }"),
         "while reading line 4:,range step is below 1\n"},
        {"empty range", MapText("(0) {[9,0] : 0 ; (0) 1:1,1; }"),
         "while reading line 4:,axis has no division\n"},
        {"row outside", Quad("(2,0) 1:1,1;"), "while reading line 4:,rectangle is outside the grid\n"},
        {"column outside", Quad("(0,2) 1:1,1;"),
         "while reading line 4:,rectangle is outside the grid\n"},
        {"span outside", Quad("(2-4) 1:1,1;"), "while reading line 4:,rectangle is outside the grid\n"},
        {"span backwards", Quad("(2-1) 1:1,1;"),
         "while reading line 4:,rectangle is outside the grid\n"},
        {"next cell outside", Quad("(3) 1:1,1; ) 2:1,1;"),
         "while reading line 4:,rectangle is outside the grid\n"},
        {"copy outside", Quad("(0) 4"), "while reading line 4:,copy names a cell outside the grid\n"},
        {"beam 0", Quad("(0) 0:1,1;"), "while reading line 4:,beam entry is out of range\n"},
        {"beam above 255 - M", Quad("(0) 254:1,1; (1) 1:1,1; 2:1,1;"),
         "while reading line 4:,beam number is too large for the grid\n"},
        {"gain above a byte", Quad("(0) 1:256,1;"), "while reading line 4:,beam entry is out of range\n"},
        {"maplet reference 0", Quad("(0) :{0}"), "while reading line 4:,maplet number is out of range\n"},
        {"power range that divides by 0",
         "n: 1-2-3-4 : lat_scale=1, lng_scale=1 {5-4=0-1} \"x\"\nB 1:;\n(0)",
         "while reading line 2:,power range is empty\n"},
        {"root grid as a maplet reference", MapText("(0) :{1}"),
         "while reading line 4:,the root grid is a maplet\n"},
        {"header scale 0",
         "n: 1-2-3-4 : lat_start=0, lat_end=180, lng_scale=10 {0-1=0-1} \"x\"\nB 1:;\n(0)",
         "while reading line 2:,map scale is 0\n"},
    };
    for (const auto& c : cases) {
        Parsed p = ParseCapturing(c.text);
        EXPECT_EQ(nullptr, p.map) << c.what;
        EXPECT_EQ(c.errors, p.errors) << c.what;
    }
}

TEST(BeamMapTest, StackBeyondItsLimitIsMemoryExhausted)
{
    // Every ':' before a grid holds a parser state until the grid ends.
    const std::string grid = "{ 1/0 : 1/0 ; (0) 1:1,1; }";
    Parsed deep = ParseCapturing(Quad("(0) " + std::string(4000, ':') + grid));
    EXPECT_NE(nullptr, deep.map);
    EXPECT_EQ("", deep.errors);
    Parsed over = ParseCapturing(Quad("(0) " + std::string(10000, ':') + grid));
    EXPECT_EQ(nullptr, over.map);
    EXPECT_EQ("while reading line 4:,memory exhausted\n", over.errors);
}

TEST(BeamMapTest, HeaderKeysAndBeamDefinitions)
{
    Parsed p = ParseCapturing(MapText("(0)"));
    ASSERT_NE(nullptr, p.map) << p.errors;
    const BeamMapHeader& h = p.map->header;
    EXPECT_EQ("net1", h.name);
    EXPECT_EQ((std::vector<int>{2026, 12, 28, 1}), std::vector<int>(h.date, h.date + 4));
    EXPECT_EQ((std::vector<int>{0, 255, 1000, 5000}), std::vector<int>(h.power, h.power + 4));
    EXPECT_EQ("whole Earth", h.text);
    EXPECT_EQ(180, h.lat_end);
    EXPECT_EQ(360, h.lng_end);
    EXPECT_EQ(10, h.lat_scale);
    EXPECT_EQ(5, h.hysteresis);  // absent
    ASSERT_EQ(1u, h.values.size());  // the keys were taken out
    EXPECT_EQ("owner", h.values[0].name);
    EXPECT_EQ("ops", h.values[0].text);
    EXPECT_EQ(0u, p.map->root);

    EXPECT_EQ(1, p.map->FindBeamDef("Beam1"));
    EXPECT_EQ(0, p.map->FindBeamDef("beam1"));
    EXPECT_EQ(2, p.map->FindBeamDef("Beam two"));
    EXPECT_EQ(0, p.map->FindBeamDef("Beam"));
    ASSERT_EQ(3u, p.map->beam_defs.size());
    ASSERT_EQ(1u, p.map->beam_defs[0].values.size());
    EXPECT_EQ(36, p.map->beam_defs[0].values[0].number);

    // The first numeric value of a key is taken; a text value of that name stays.
    Parsed q = ParseCapturing(
        "n: 1-2-3-4 : hysteresis=\"x\", hysteresis=7, hysteresis=9, lat_scale=1,"
        " lng_scale=1, zone_beam_start=4, rcv_only_support=1 {0-1=0-1} \"\"\nB 1:;\n(0)");
    ASSERT_NE(nullptr, q.map) << q.errors;
    EXPECT_EQ(7, q.map->header.hysteresis);
    EXPECT_EQ(4, q.map->header.zone_beam_start);
    EXPECT_EQ(1, q.map->header.rcv_only_support);
    ASSERT_EQ(2u, q.map->header.values.size());
    EXPECT_FALSE(q.map->header.values[0].numeric);
    EXPECT_EQ(9, q.map->header.values[1].number);
}

TEST(BeamMapTest, GainThroughThePowerRange)
{
    const struct {
        const char* power;
        int v, gain, mid;
    } cases[] = {
        {"0-255=1000-5000", 0, 1000, 3000},
        {"0-255=1000-5000", 255, 4984, 3000},  // 4000 x 255 / 256 truncates
        {"0-255=1000-5000", 128, 3000, 3000},
        {"10-10=0-7", 3, 21, 3},                // one-value range: the width is 1
        {"0-99=5000-1000", 50, 3000, 3000},    // falling range truncates toward zero
        {"0-99=5000-1001", 1, 4961, 3001},  // -3999 / 100 is -39, not -40
    };
    for (const auto& c : cases) {
        std::string text = std::string("n: 1-2-3-4 : lat_scale=1, lng_scale=1 {") + c.power +
                           "} \"\"\nB 1:;\n(0)";
        Parsed p = ParseCapturing(text);
        ASSERT_NE(nullptr, p.map) << c.power << p.errors;
        EXPECT_EQ(c.gain, p.map->MapGain(c.v)) << c.power << " " << c.v;
        EXPECT_EQ(c.mid, p.map->MidGain()) << c.power;
    }
}

TEST(BeamMapTest, MapBoundsAndInnerBounds)
{
    const struct {
        const char* keys;
        int margin;
        int lat_low, lat_high, lng_low, lng_high;          // Locate's, whole degrees
        int in_lat_low, in_lat_high, in_lng_low, in_lng_high;  // after the margin
    } cases[] = {
        {"lat_start=0, lat_end=180, lat_scale=10, lng_start=0, lng_end=360, lng_scale=10", 400,
         -90000, 90000, -180000, 180000, -90000, 90000, -180000, 180000},
        {"lat_start=90, lat_end=180, lat_scale=10, lng_start=360, lng_end=720, lng_scale=20", 0,
         0, 90000, 0, 180000, 0, 90000, 0, 180000},
        {"lat_start=100, lat_end=110, lat_scale=10, lng_start=200, lng_end=210, lng_scale=10",
         400, 10000, 20000, 20000, 30000, 10400, 19600, 20400, 29600},
        {"lat_start=1000, lat_end=1010, lat_scale=100, lng_start=200, lng_end=210, "
         "lng_scale=10",
         400, 10000, 11000, 20000, 30000, 10250, 10750, 20400, 29600},
        // 10000 / 3 does not reduce: 100 x 10000 / 3 truncates, Locate truncates to degrees.
        {"lat_start=100, lat_end=200, lat_scale=3, lng_start=0, lng_end=360, lng_scale=10", 0,
         243000, 576000, -180000, 180000, 243333, 576666, -180000, 180000},
    };
    for (const auto& c : cases) {
        std::string text = std::string("n: 1-2-3-4 : ") + c.keys +
                           " {0-1=0-1} \"\"\nB 1:;\n(0) { 1/0 : 1/0 ; (0) 1:2,3; }";
        Parsed p = ParseCapturing(text);
        ASSERT_NE(nullptr, p.map) << c.keys << p.errors;
        BeamMap& map = *p.map;
        EXPECT_EQ("-", At(map, c.lat_low - 1, c.lng_low)) << c.keys;
        EXPECT_EQ("-", At(map, c.lat_low, c.lng_high + 1)) << c.keys;
        EXPECT_EQ("1:2,3", At(map, c.lat_low, c.lng_low)) << c.keys;
        EXPECT_EQ("1:2,3", At(map, c.lat_high, c.lng_high)) << c.keys;
        map.ComputeInnerBounds(c.margin);
        EXPECT_EQ(c.in_lat_low, map.inner_lat_low) << c.keys;
        EXPECT_EQ(c.in_lat_high, map.inner_lat_high) << c.keys;
        EXPECT_EQ(c.in_lng_low, map.inner_lng_low) << c.keys;
        EXPECT_EQ(c.in_lng_high, map.inner_lng_high) << c.keys;
    }
}

TEST(BeamMapTest, OutsideZeroesTheEntriesAndTheBounds)
{
    Parsed p = ParseCapturing(
        "n: 1-2-3-4 : lat_start=90, lat_end=180, lat_scale=10, lng_start=0, lng_end=360,"
        " lng_scale=10 {0-1=0-1} \"\"\nB 1:;\n(0) { 1/0 : 1/0 ; (0) 1:2,3; 2:4,5; }");
    ASSERT_NE(nullptr, p.map) << p.errors;
    EXPECT_EQ("1:2,3 2:4,5", At(*p.map, 1000, 0));
    EXPECT_EQ("-", At(*p.map, -1, 0));
    EXPECT_EQ(2, p.map->entry_count);  // the count stays, the entries are zeroed
    EXPECT_EQ(0, p.map->entries[0].beam);
    EXPECT_EQ(0, p.map->entries[1].beam);
    EXPECT_EQ(0, p.map->cell_lat_low);
    EXPECT_EQ(0, p.map->cell_lng_high);

    // Without a root grid the bounds are the map's origin.
    Parsed q = ParseCapturing(MapText("(0) 1:2,3;"));
    ASSERT_NE(nullptr, q.map) << q.errors;
    EXPECT_EQ("-", At(*q.map, 0, 0));
    EXPECT_EQ(-90000, q.map->cell_lat_high);
    EXPECT_EQ(-180000, q.map->cell_lng_low);
}

TEST(BeamMapTest, CellValuesFollowTheFillOrder)
{
    const struct {
        const char* what;
        std::string rects;
        std::string defaults;
        std::vector<std::string> cells;
    } cases[] = {
        {"multi-beam beats an earlier single", "(0) 1:1,1; (0) 2:2,2; 3:3,3;", "",
         {"2:2,2 3:3,3", "", "", ""}},
        {"multi-beam beats a later single", "(0) 2:2,2; 3:3,3; (0) 1:1,1;", "",
         {"2:2,2 3:3,3", "", "", ""}},
        {"later single wins", "(0-1) 1:1,1; (1-2) 2:2,2;", "", {"1:1,1", "2:2,2", "2:2,2", ""}},
        {"three-beam over a later two-beam after an earlier two-beam",
         "(3) 1:1,1; 2:2,2; (0) 1:1,1; 2:2,2; 3:3,3; (0) 3:3,3; 1:1,1;", "",
         {"1:1,1 2:2,2 3:3,3", "", "", "1:1,1 2:2,2"}},
        {"two-beam over a later three-beam when three comes first",
         "(0) 1:1,1; 2:2,2; 3:3,3; (0) 3:3,3; 1:1,1;", "", {"3:3,3 1:1,1", "", "", ""}},
        {"copy takes the value at its moment", "(0) 1:1,1; (1) 2:2,2; (2) 1 (1) 0", "",
         {"1:1,1", "1:1,1", "2:2,2", ""}},
        {"copies come after the defaults", "(0) 1:1,1; (1) 3", "7:7,7; ",
         {"1:1,1", "7:7,7", "7:7,7", "7:7,7"}},
        {"defaults fill only empty cells", "(1-2) 2:2,2; 3:3,3;", "1:1,1; ",
         {"1:1,1", "2:2,2 3:3,3", "2:2,2 3:3,3", "1:1,1"}},
        {"multi-beam defaults", "(3) 3:3,3;", "1:1,1; 2:2,2; ",
         {"1:1,1 2:2,2", "1:1,1 2:2,2", "1:1,1 2:2,2", "3:3,3"}},
        {"next cell starts at 0 after the defaults", ") 2:2,2; ) ) 3:3,3;", "1:1,1; ",
         {"2:2,2", "1:1,1", "3:3,3", "1:1,1"}},
        {"row and column", "(1,0) 2:2,2; (0,1) 3:3,3;", "", {"", "3:3,3", "2:2,2", ""}},
        {"references count every entry, defaults first", "(0) 2:2,2; (1) 1; (2) 2; 1; (3) 1;",
         "9:8,7; ", {"2:2,2", "9:8,7", "2:2,2 9:8,7", "9:8,7"}},
        {"beams 1 and 3 in list order", "(0) 3:5,6; 1:7,8;", "", {"3:5,6 1:7,8", "", "", ""}},
        {"seven beams grow the entries past their first five",
         "(0) 1:1,1; 2:2,2; 3:3,3; 4:4,4; 5:5,5; 6:6,6; 7:7,7;", "",
         {"1:1,1 2:2,2 3:3,3 4:4,4 5:5,5 6:6,6 7:7,7", "", "", ""}},
        {"an empty body leaves the cell", "(0) (1) 1:1,1;", "", {"", "1:1,1", "", ""}},
    };
    for (const auto& c : cases) {
        Parsed p = ParseCapturing(Quad(c.rects, c.defaults));
        ASSERT_NE(nullptr, p.map) << c.what << ": " << p.errors;
        EXPECT_EQ(c.cells, Cells(*p.map)) << c.what;
    }
}

TEST(BeamMapTest, GridBlockSharesEntriesAndSortsThem)
{
    // Cells 0 and 3 hold the same (B, G, Q); the singles sort by beam, gain, quality; the
    // multi-beam list's bytes are single-entry values.
    Parsed p = ParseCapturing(Quad("(0) 3:1,1; (1) 2:9,9; (2) 2:5,5; 3:1,1; (3) 3:1,1;"));
    ASSERT_NE(nullptr, p.map) << p.errors;
    const uint8_t* g = reinterpret_cast<const uint8_t*>(p.map->root);
    // M 2, H 3 + 3 pairs: (2, 1) (2+2, 2) (2+3, 1).
    const std::vector<uint8_t> head = {2, 6, 1, 2, 1, 2, 2, 1, 4, 2, 5, 1};
    EXPECT_EQ(head, std::vector<uint8_t>(g, g + 12));
    EXPECT_EQ((std::vector<uint8_t>{0, 9, 0, 18}), std::vector<uint8_t>(g + 12, g + 16));
    // Values: 1 the list, 2 = 2:5,5, 3 = 2:9,9, 4 = 3:1,1.
    EXPECT_EQ((std::vector<uint8_t>{4, 3, 1, 4}), std::vector<uint8_t>(g + 16, g + 20));
    // At the next word boundary: the list (2:5,5 then 3:1,1), the singles, the guard.
    const size_t lists = (20 + sizeof(BeamGridWord) - 1) / sizeof(BeamGridWord) *
                         sizeof(BeamGridWord);
    EXPECT_EQ((std::vector<uint8_t>{2, 4, 5, 5, 9, 9, 1, 1, 255}),
              std::vector<uint8_t>(g + lists, g + lists + 9));
    EXPECT_FALSE(BeamGrid::HasFiner(g));
    EXPECT_EQ((std::vector<std::string>{"3:1,1", "2:9,9", "2:5,5 3:1,1", "3:1,1"}), Cells(*p.map));
}

TEST(BeamMapTest, FinerGridsNestAndBoundTheCell)
{
    // Root: 19 latitude divisions of 10 degrees, one longitude division; the cell at
    // latitude 0..10 holds a grid of 1-degree units.
    Parsed p = ParseCapturing(MapText(
        "(0) 1:1,1; { [0,18] : 0 ; (9) { 10/0,5 : 10/0,3,200 ; (4) 2:2,2; (0) 3:3,3; } }"));
    ASSERT_NE(nullptr, p.map) << p.errors;
    BeamMap& map = *p.map;
    EXPECT_TRUE(BeamGrid::HasFiner(reinterpret_cast<const uint8_t*>(map.root)));
    EXPECT_EQ("1:1,1", At(map, -5000, 0));
    EXPECT_EQ(-10000, map.cell_lat_low);
    EXPECT_EQ(0, map.cell_lat_high);
    EXPECT_EQ(-180000, map.cell_lng_low);
    EXPECT_EQ(-180000, map.cell_lng_high);  // the last column keeps the enclosing bound

    EXPECT_EQ("3:3,3", At(map, 4999, -177001));
    EXPECT_EQ(0, map.cell_lat_low);
    EXPECT_EQ(5000, map.cell_lat_high);
    EXPECT_EQ(-180000, map.cell_lng_low);
    EXPECT_EQ(-177000, map.cell_lng_high);

    EXPECT_EQ("2:2,2", At(map, 5000, -177000));  // cell (1, 1) = 4
    EXPECT_EQ(5000, map.cell_lat_low);
    EXPECT_EQ(10000, map.cell_lat_high);  // the finer grid's last row keeps the root cell's
    EXPECT_EQ(-177000, map.cell_lng_low);
    EXPECT_EQ(20000, map.cell_lng_high);
    EXPECT_EQ("", At(map, 5000, 30000));  // cell (1, 2): empty
}

TEST(BeamMapTest, PositionBelowTheFirstDivisionIsOutside)
{
    Parsed p = ParseCapturing(Quad("(0-3) 1:1,1;").replace(Quad("").find("0,9 :"), 3, "3,9"));
    ASSERT_NE(nullptr, p.map) << p.errors;
    EXPECT_EQ("-", At(*p.map, -70000, 0));
    EXPECT_EQ("1:1,1", At(*p.map, -60000, 0));
}

struct MapletTest : testing::Test {
    std::vector<int> requested;
    void SetUp() override
    {
        BeamMap::s_MapletHook =
            CallbackRef<CallbackBuffer1<int>>::Adopt(new MemberCallback1<MapletTest, int>(
                this, &MapletTest::Request));
    }
    void TearDown() override { BeamMap::s_MapletHook.Reset(); }
    void Request(int maplet) { requested.push_back(maplet); }
};

TEST_F(MapletTest, LookupAsksForTheMapletAndFindsItAfterItsParse)
{
    // Row i of the root is maplet i + 1.
    Parsed p = ParseCapturing(MapText(
        "(0) { 1/[0,5] : 1/0 ; (0) :{1} (1) :{2} (2) :{3} (3) :{4} (4) :{5} (5) 9:9,9; }"));
    ASSERT_NE(nullptr, p.map) << p.errors;
    BeamMap& map = *p.map;
    EXPECT_EQ("-", At(map, -85000, 0));
    EXPECT_EQ((std::vector<int>{1}), requested);

    BeamMap* same = BeamMap::ParseText(":1 4:4,4; { 1/0 : 1/0 ; (0) }");
    EXPECT_EQ(&map, same);
    EXPECT_EQ("4:4,4", At(map, -85000, 0));
    EXPECT_EQ((std::vector<int>{1}), requested);

    // Maplets 2..5 in turn: the fifth request evicts maplet 1 and frees its grid.
    for (int k = 2; k <= 5; ++k) {
        EXPECT_EQ("-", At(map, -90000 + (k - 1) * 10000, 0));
        std::string text = ":" + std::to_string(k) + " " + std::to_string(k + 4) + ":1,1;" +
                           " { 1/0 : 1/0 ; (0) }";
        ASSERT_EQ(&map, BeamMap::ParseText(text));
        EXPECT_EQ(std::to_string(k + 4) + ":1,1", At(map, -90000 + (k - 1) * 10000, 0));
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), requested);
    EXPECT_EQ("-", At(map, -85000, 0));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 1}), requested);
    // A maplet no slot holds any more is discarded.
    // The sixth request evicted maplet 2: its text now finds no slot and is discarded.
    EXPECT_EQ(&map, BeamMap::ParseText(":2 7:7,7; { 1/0 : 1/0 ; (0) }"));
    EXPECT_EQ("-", At(map, -75000, 0));
    EXPECT_EQ(2, requested.back());
}

TEST_F(MapletTest, AMapletInsideTheOldestMapletAsksForItsParentAgain)
{
    // Row 0 is maplet 1, which holds maplet 2; rows 1..3 are maplets 3..5.
    Parsed p = ParseCapturing(
        MapText("(0) { 1/[0,5] : 1/0 ; (0) :{1} (1) :{3} (2) :{4} (3) :{5} (4) 9:9,9; }"));
    ASSERT_NE(nullptr, p.map) << p.errors;
    BeamMap& map = *p.map;
    EXPECT_EQ("-", At(map, -85000, 0));
    ASSERT_EQ(&map, BeamMap::ParseText(":1 { 1/0 : 1/0 ; (0) :{2} }"));
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ("-", At(map, -85000 + row * 10000, 0));
    // Maplet 1 is now the oldest slot: asking for maplet 2 from inside it evicts it, so
    // maplet 1 is asked for again rather than a slot kept on the freed grid.
    EXPECT_EQ("-", At(map, -85000, 0));
    EXPECT_EQ((std::vector<int>{1, 3, 4, 5, 1}), requested);
    EXPECT_EQ(1, map.maplet_cache[0].maplet);
    ASSERT_EQ(&map, BeamMap::ParseText(":1 { 1/0 : 1/0 ; (0) :{2} }"));
    EXPECT_EQ("-", At(map, -85000, 0));
    EXPECT_EQ(2, requested.back());
    ASSERT_EQ(&map, BeamMap::ParseText(":2 6:6,6; { 1/0 : 1/0 ; (0) }"));
    EXPECT_EQ("6:6,6", At(map, -85000, 0));
    // Further fetches walk the cache without touching a freed grid.
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ("-", At(map, -85000 + row * 10000, 0));
    EXPECT_EQ((std::vector<int>{1, 3, 4, 5, 1, 2, 3, 4, 5}), requested);
}

TEST_F(MapletTest, NestedMapletsAndMapletsWithoutAMap)
{
    Parsed p = ParseCapturing(MapText("(0) { 1/0 : 1/0 ; (0) :{1} }"));
    ASSERT_NE(nullptr, p.map) << p.errors;
    BeamMap& map = *p.map;
    EXPECT_EQ("-", At(map, 0, 0));
    // Maplet 1 holds a reference to maplet 2; evicting maplet 1 forgets maplet 2's slot.
    ASSERT_EQ(&map, BeamMap::ParseText(":1 { 1/0 : 1/0 ; (0) :{2} }"));
    EXPECT_EQ("-", At(map, 0, 0));
    ASSERT_EQ(&map, BeamMap::ParseText(":2 3:3,3; { 1/0 : 1/0 ; (0) }"));
    EXPECT_EQ("3:3,3", At(map, 0, 0));
    EXPECT_EQ((std::vector<int>{1, 2}), requested);

    // A maplet parsed after its map is gone finds no map.
    p.map.reset();
    EXPECT_EQ(nullptr, BeamMap::ParseText(":1 { 1/0 : 1/0 ; (0) 1:1,1; }"));
    Parsed zero = ParseCapturing(":0 { 1/0 : 1/0 ; (0) 1:1,1; }");
    EXPECT_EQ("while reading line 0:,maplet number is 0\n", zero.errors);
}

}  // namespace
