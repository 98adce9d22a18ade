#include "mobility/MapHandler.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "mobility/MapClient.h"
#include "mobility/core/BeamMap.h"
#include "mobility/test/MobilityFixture.h"
#include "runtime/RateLimitedLog.h"

using namespace Corvane;

namespace {

const char kMapFile[] = "/etc/corvane/sorvik/mapfile";
const char kDownload[] = "/etc/corvane/sorvik/mapfile.new";
const char kBadMap[] = "/etc/corvane/sorvik/badmap";

const char kHeader[] =
    "net1: 2026-12-28-1 : lat_start=0, lat_end=180, lat_scale=10, lng_start=0, lng_end=360,"
    " lng_scale=10 {0-255=1000-5000} \"whole Earth\"\n"
    "Beam1 1:;\n"
    "Beam2 2:;\n";

// A whole map whose root has two rows: the south one (latitude below 0) is maplet 1, which
// holds maplet 2 in its eastern half; the north row is beam 1.
std::string MapWithMaplets(int south_beam = 2)
{
    return std::string(kHeader) +
           "(0) { 0,9 : 0 ;\n"
           "  (0) :{ 0 : 0,18 ; (0) " +
           std::to_string(south_beam) +
           ":10,20; (1) :{ 0 : 0 ; (0) 1:30,40; } }\n"
           "  (1) 1:50,60;\n"
           "}\n";
}

struct Counter : CallbackBuffer {
    void Invoke() override { ++count; }
    int count = 0;
};

class MapHandlerTest : public MobilityTest {
protected:
    void SetUp() override
    {
        MobilityTest::SetUp();
        MakeDirs("/etc/corvane/sorvik/");
        ASSERT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount());
        updated = new Counter;
        updated_ref = CallbackRef<CallbackBuffer>::Adopt(updated);
        bad = new Counter;
        bad_ref = CallbackRef<CallbackBuffer>::Adopt(bad);
    }
    void TearDown() override
    {
        MobilityTest::TearDown();
        EXPECT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount()) << "every buffer went back";
    }
    // The registry's start, then the handler's callbacks counted (the client's OnBadMap
    // replaced by a counter).
    void Start(const std::string& options = "")
    {
        InitAndReload(options);
        MapHandler::SetMapUpdatedCallback(updated_ref);
        MapHandler::SetBadMapCallback(bad_ref);
    }
    // What the map client does at the end of a download.
    void Download(const std::string& text)
    {
        WriteFile(kDownload, text);
        GetMapHandler().OnMapDownloaded();
    }
    std::string FileText(const std::string& path)
    {
        return access((root.Path() + path).c_str(), F_OK) == 0 ? ReadAll(root.Path() + path)
                                                               : "(none)";
    }
    // Readiness of the map file until the handler is Idle again.
    void Pump()
    {
        MapHandler& handler = GetMapHandler();
        for (int i = 0; i < 1000 && handler.GetState() != MapHandler::kIdle; ++i)
            handler.OnReadable();
        ASSERT_EQ(MapHandler::kIdle, handler.GetState());
    }
    // One read: readiness until its end has been parsed (a waiting request may have
    // started the next read).
    void ReadOnce()
    {
        MapHandler& handler = GetMapHandler();
        for (int i = 0; i < 1000 && handler.GetState() != MapHandler::kEOF; ++i)
            handler.OnReadable();
        ASSERT_EQ(MapHandler::kEOF, handler.GetState());
        handler.OnReadable();
    }
    // The text the extraction of maplet n queues when text arrives in the given chunks.
    static std::string Extract(const std::string& text, const std::vector<size_t>& cuts, int n)
    {
        MapHandler& handler = GetMapHandler();
        handler.ResetForTest();
        size_t at = 0;
        for (size_t k = 0; k <= cuts.size() && handler.GetState() != MapHandler::kEOF; ++k) {
            size_t end = k < cuts.size() ? cuts[k] : text.size();
            handler.ExtractChunk(text.data() + at, int(end - at), n);
            at = end;
        }
        std::string out;
        char block[2000];
        int count;
        while ((count = MapHandler::ReadQueued(block, sizeof block)) > 0)
            out.append(block, size_t(count));
        handler.ResetForTest();
        return out;
    }

    Counter* updated = nullptr;
    Counter* bad = nullptr;
    CallbackRef<CallbackBuffer> updated_ref;
    CallbackRef<CallbackBuffer> bad_ref;
};

TEST_F(MapHandlerTest, ExtractionCutsTheMainMapAndEachMapletForEveryChunkSplit)
{
    const std::string text = "A:{B:{C}D}E:{F}G";
    const std::vector<std::string> expected = {"A:{1 }E:{3 }G", ":1{B:{2 }D}", ":2{C}", ":3{F}",
                                               ""};
    for (int n = 0; n <= 4; ++n) {
        EXPECT_EQ(expected[n], Extract(text, {}, n)) << "maplet " << n;
        // Two chunks, cut anywhere (a ':' ending the first meets the second's '{').
        for (size_t cut = 0; cut <= text.size(); ++cut)
            EXPECT_EQ(expected[n], Extract(text, {cut}, n)) << "maplet " << n << " cut " << cut;
        // Chunks of every size.
        for (size_t size = 1; size < text.size(); ++size) {
            std::vector<size_t> cuts;
            for (size_t at = size; at < text.size(); at += size)
                cuts.push_back(at);
            EXPECT_EQ(expected[n], Extract(text, cuts, n)) << "maplet " << n << " size " << size;
        }
    }
    // Braces that open no maplet, and a ':' not followed by '{'.
    EXPECT_EQ("x{a:b}:{1 }y", Extract("x{a:b}:{{}{}}y", {}, 0));
    EXPECT_EQ(":1{{}{}}", Extract("x{a:b}:{{}{}}y", {8}, 1));
}

TEST_F(MapHandlerTest, TextOutgrowingOneBufferGoesOnInTheNext)
{
    // 500 empty maplets in one 1500-byte chunk grow to 7 bytes each: more than one
    // buffer's 1628 bytes of room.
    std::string text, expected;
    for (int k = 1; k <= 500; ++k) {
        text += ":{}";
        expected += ":{" + std::to_string(k) + " }";
    }
    MapHandler& handler = GetMapHandler();
    handler.ExtractChunk(text.data(), int(text.size()), 0);
    EXPECT_GT(MapHandler::s_MssgQueue.Count(), 1u);
    std::string out;
    char block[4096];
    // Each read gives the bytes of one buffer at most; a small capacity takes a part.
    int count = MapHandler::ReadQueued(block, 10);
    EXPECT_EQ(10, count);
    out.append(block, 10);
    while ((count = MapHandler::ReadQueued(block, sizeof block)) > 0) {
        EXPECT_LE(count, 1628);
        out.append(block, size_t(count));
    }
    EXPECT_EQ(expected, out);
    EXPECT_TRUE(MapHandler::s_MssgQueue.IsEmpty());
}

TEST_F(MapHandlerTest, ADownloadedMapBecomesCurrentAndMapletsAreFetchedIntoIt)
{
    WriteFile(kMapFile, MapWithMaplets());
    Start();
    // The reload read the file at once.
    EXPECT_EQ(MapHandler::kReading, GetMapHandler().GetState());
    Pump();
    BeamMap* map = MapHandler::s_CurrentMap;
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(1, updated->count);
    EXPECT_EQ(0, bad->count);
    EXPECT_EQ(-90000, map->inner_lat_low) << "a map of the whole Earth keeps its bounds";
    EXPECT_EQ("1:50,60", CurrentMapBeams(45000, 0));

    // The south row asks for maplet 1 through the hook: the handler reads it and the
    // parser grafts it into the current map.
    EXPECT_EQ("-", CurrentMapBeams(-45000, -90000));
    EXPECT_EQ(1, GetMapHandler().GetRequestedMaplet());
    EXPECT_TRUE(GetMapHandler().GetMapletLoad());
    Pump();
    EXPECT_EQ(map, MapHandler::s_CurrentMap);
    EXPECT_EQ(2, updated->count);
    EXPECT_EQ("2:10,20", CurrentMapBeams(-45000, -90000));
    // Maplet 2, nested in maplet 1.
    EXPECT_EQ("-", CurrentMapBeams(-45000, 90000));
    EXPECT_EQ(2, GetMapHandler().GetRequestedMaplet());
    Pump();
    EXPECT_EQ("1:30,40", CurrentMapBeams(-45000, 90000));
    EXPECT_EQ(3, updated->count);

    // A new download replaces the map and becomes the map file its maplets come from: the
    // lookup sees the new beam.
    Download(MapWithMaplets(1));
    EXPECT_FALSE(GetMapHandler().GetMapletLoad());
    Pump();
    EXPECT_NE(nullptr, MapHandler::s_CurrentMap);
    EXPECT_EQ(MapWithMaplets(1), FileText(kMapFile));
    EXPECT_EQ("(none)", FileText(kDownload));
    EXPECT_EQ("-", CurrentMapBeams(-45000, -90000));
    Pump();
    EXPECT_EQ("1:10,20", CurrentMapBeams(-45000, -90000));
    EXPECT_EQ(0, bad->count);
}

TEST_F(MapHandlerTest, AMapThatDoesNotParseIsSavedAndReportedAndTheCurrentMapStays)
{
    WriteFile(kMapFile, MapWithMaplets());
    Start();
    Pump();
    BeamMap* map = MapHandler::s_CurrentMap;
    ASSERT_NE(nullptr, map);

    // Maplet 3 does not exist: nothing is extracted.
    GetMapHandler().LoadMaplet(3);
    Pump();
    EXPECT_EQ(map, MapHandler::s_CurrentMap);
    EXPECT_EQ(1, bad->count);
    EXPECT_TRUE(quiet.Has("0:Saving an unparsable mapfile for debug.\n")) << quiet.Text();
    struct stat saved, original;
    ASSERT_EQ(0, stat((root.Path() + "/etc/corvane/sorvik/badmap").c_str(), &saved));
    ASSERT_EQ(0, stat((root.Path() + kMapFile).c_str(), &original));
    EXPECT_EQ(original.st_ino, saved.st_ino) << "a hard link of the map file";

    // A garbled download: the earlier bad map is kept, the link fails with its reason; the
    // download goes and the map file stays.
    Download("garbage");
    Pump();
    EXPECT_EQ(map, MapHandler::s_CurrentMap);
    EXPECT_EQ(2, bad->count);
    EXPECT_TRUE(quiet.HasPart("Save of /etc/corvane/sorvik/badmap failed:File exists\n"))
        << quiet.Text();
    EXPECT_EQ(1, updated->count);
    EXPECT_EQ("(none)", FileText(kDownload));
    EXPECT_EQ(MapWithMaplets(), FileText(kMapFile));

    // A download that is a maplet text grafts (or is dropped) and replaces nothing: the
    // current map stays alive and current, and so does its file.
    Download(":1 { 0 : 0 ; (0) 2:2,2; }");
    Pump();
    EXPECT_EQ(map, MapHandler::s_CurrentMap);
    EXPECT_EQ("1:50,60", CurrentMapBeams(45000, 0));
    EXPECT_EQ("(none)", FileText(kDownload));
    EXPECT_EQ(MapWithMaplets(), FileText(kMapFile));
}

TEST_F(MapHandlerTest, RefusalsAreLoggedAFewPerIntervalWithTheParsersMessages)
{
    WriteFile(kMapFile, MapWithMaplets());
    Start();
    Pump();
    // A server sending bad maps at every request: each one is refused, and reported back,
    // but the log takes the first few of the interval, each with the parser's message.
    const int kRefused = RateLimitedLog::kDefaultBurst + 3;
    quiet.lines.clear();
    for (int i = 0; i < kRefused; ++i) {
        Download("garbage");
        Pump();
    }
    EXPECT_EQ(kRefused, bad->count);
    const std::string first =
        "0:while reading line 0:,syntax error, unexpected $end, expecting TK_COLON\n"
        "Saving an unparsable mapfile for debug.\n";
    const std::string again = "0:while reading line 0:,syntax error, unexpected $end, "
                              "expecting TK_COLON\nSaving an unparsable mapfile for debug.\n"
                              "Save of /etc/corvane/sorvik/badmap failed:File exists\n";
    ASSERT_EQ(size_t(RateLimitedLog::kDefaultBurst), quiet.lines.size()) << quiet.Text();
    EXPECT_EQ(first, quiet.lines[0]);
    for (size_t i = 1; i < quiet.lines.size(); ++i)
        EXPECT_EQ(again, quiet.lines[i]) << i;
    EXPECT_EQ("garbage", FileText(kBadMap)) << "the first is kept";
    // The rest are counted: the count comes at the interval's end (here: the log's end).
    GetMapHandler().ResetForTest();
    EXPECT_TRUE(quiet.Has("0:MapHandler refused maps: 3 more lines in the last 10 s\n"))
        << quiet.Text();
}

TEST_F(MapHandlerTest, ADownloadReplacedDuringItsReadIsLeftToItsOwnRead)
{
    WriteFile(kMapFile, MapWithMaplets());
    Start();
    Pump();
    BeamMap* map = MapHandler::s_CurrentMap;
    // A good download is being read when the client starts the next one (it removes the
    // download file and writes a new one, cut short so far): the read's map is not the file
    // on disk any more, so neither is installed, and the new one is left alone.
    for (const char* first : {"good", "garbage"}) {
        Download(first == std::string("good") ? MapWithMaplets(1) : "garbage");
        unlink((root.Path() + kDownload).c_str());
        WriteFile(kDownload, "net1: half");
        Pump();
        EXPECT_EQ(map, MapHandler::s_CurrentMap) << first;
        EXPECT_EQ(MapWithMaplets(), FileText(kMapFile)) << first;
        EXPECT_EQ("net1: half", FileText(kDownload)) << first;
        EXPECT_EQ("(none)", FileText(kBadMap)) << first;
    }
    // The new download's end: read, refused, removed; the map in use keeps its maplets.
    GetMapHandler().OnMapDownloaded();
    Pump();
    EXPECT_EQ("(none)", FileText(kDownload));
    EXPECT_EQ("net1: half", FileText(kBadMap));
    EXPECT_EQ("-", CurrentMapBeams(-45000, -90000));
    Pump();
    EXPECT_EQ("2:10,20", CurrentMapBeams(-45000, -90000));
}

TEST_F(MapHandlerTest, RequestsDuringAReadAreServedAfterItsParse)
{
    WriteFile(kMapFile, MapWithMaplets());
    Start();
    Pump();
    BeamMap* first = MapHandler::s_CurrentMap;
    ASSERT_NE(nullptr, first);

    // A download while a lookup's maplet is read (the client makes a new file): the
    // maplet read goes on and grafts into the current map; then the new map is read.
    EXPECT_EQ("-", CurrentMapBeams(-45000, -90000));
    ASSERT_EQ(MapHandler::kReading, GetMapHandler().GetState());
    Download(MapWithMaplets(1));
    EXPECT_EQ(0, GetMapHandler().GetRequestedMaplet());
    ReadOnce();
    EXPECT_EQ(first, MapHandler::s_CurrentMap);
    EXPECT_EQ(2, updated->count);
    EXPECT_EQ("2:10,20", CurrentMapBeams(-45000, -90000));
    ASSERT_EQ(MapHandler::kReading, GetMapHandler().GetState()) << "the new map follows";
    ReadOnce();
    EXPECT_EQ(MapHandler::kIdle, GetMapHandler().GetState());
    ASSERT_NE(first, MapHandler::s_CurrentMap);
    BeamMap* second = MapHandler::s_CurrentMap;
    EXPECT_EQ(3, updated->count);

    // A maplet asked for during a main read: the main read stays one and replaces the
    // map; the maplet is read after it and replaces nothing.
    Download(MapWithMaplets(1));
    GetMapHandler().LoadMaplet(1);
    ReadOnce();
    EXPECT_NE(second, MapHandler::s_CurrentMap);
    BeamMap* third = MapHandler::s_CurrentMap;
    ASSERT_EQ(MapHandler::kReading, GetMapHandler().GetState());
    ReadOnce();
    EXPECT_EQ(third, MapHandler::s_CurrentMap);
    EXPECT_EQ(MapHandler::kIdle, GetMapHandler().GetState());
    EXPECT_EQ(5, updated->count);
    EXPECT_EQ(0, bad->count);
    // The map's own lookup then fetches the maplet into it.
    EXPECT_EQ("-", CurrentMapBeams(-45000, -90000));
    Pump();
    EXPECT_EQ("1:10,20", CurrentMapBeams(-45000, -90000));
}

TEST_F(MapHandlerTest, ReloadsTimeOutsAndAMissingFile)
{
    Start();
    // No file: the reload's open fails and nothing is retried.
    EXPECT_EQ(MapHandler::kIdle, GetMapHandler().GetState());
    Advance(MapHandler::kRetryMs);
    EXPECT_EQ(MapHandler::kIdle, GetMapHandler().GetState());
    // A download with no file yet: retried every 30 s.
    GetMapHandler().OnMapDownloaded();
    EXPECT_EQ(MapHandler::kIdle, GetMapHandler().GetState());
    WriteFile(kMapFile, MapWithMaplets());
    Advance(MapHandler::kRetryMs);
    EXPECT_EQ(MapHandler::kReading, GetMapHandler().GetState());

    // A reload during the read is ignored; a read that lasts 30 s is dropped and started
    // again 30 s later.
    GetMapHandler().OnReadable();
    ASSERT_TRUE(InitReload::ReloadAll(MakeOptions(""), false));
    EXPECT_EQ(MapHandler::kReading, GetMapHandler().GetState());
    Advance(MapHandler::kRetryMs);
    EXPECT_EQ(MapHandler::kIdle, GetMapHandler().GetState());
    EXPECT_TRUE(MapHandler::s_MssgQueue.IsEmpty());
    EXPECT_EQ(-1, GetMapHandler().m_fd);
    Advance(MapHandler::kRetryMs);
    EXPECT_EQ(MapHandler::kReading, GetMapHandler().GetState());
    Pump();
    EXPECT_NE(nullptr, MapHandler::s_CurrentMap);
    // Its timer was stopped by the end of the read.
    Advance(MapHandler::kRetryMs);
    EXPECT_EQ(MapHandler::kIdle, GetMapHandler().GetState());
    EXPECT_EQ(1, updated->count);
}

TEST_F(MapHandlerTest, SubmapPrintSavesTheExtractedText)
{
    std::string text = MapWithMaplets();
    text += std::string(2000, ' ');  // two reads
    WriteFile(kMapFile, text);
    WriteFile("/var/run/corvane/submap_7.txt", "old");
    Start();
    Pump();
    EXPECT_EQ("please delete the submap file after reading", Run("maphandler submap_print"));
    EXPECT_TRUE(GetMapHandler().GetPrintFlag());
    EXPECT_NE(0, access((root.Path() + "/var/run/corvane/submap_7.txt").c_str(), F_OK));
    quiet.lines.clear();
    Download(text);
    Pump();
    EXPECT_FALSE(GetMapHandler().GetPrintFlag());
    const std::string main_text = ReadAll(root.Path() + "/var/run/corvane/submap_0.txt");
    EXPECT_NE(std::string::npos, main_text.find("(0) :{1 }")) << main_text;
    EXPECT_EQ(std::string::npos, main_text.find("1:30,40"));
    EXPECT_EQ(1, std::count(quiet.lines.begin(), quiet.lines.end(),
                            "0:\n FILE /var/run/corvane/submap_0.txt is written to the flash"))
        << quiet.Text();

    // A maplet read announces its file at the maplet's end.
    Run("maphandler submap_print");
    GetMapHandler().LoadMaplet(2);
    Pump();
    EXPECT_EQ(":2{ 0 : 0 ; (0) 1:30,40; }",
              ReadAll(root.Path() + "/var/run/corvane/submap_2.txt"));
    EXPECT_TRUE(quiet.Has("0:\n FILE /var/run/corvane/submap_2.txt is written to the flash"));
    EXPECT_FALSE(GetMapHandler().GetPrintFlag());

    session.SetUserLevel(Console::kLevelUser);
    Run("maphandler submap_print");
    EXPECT_FALSE(GetMapHandler().GetPrintFlag()) << "it writes files: administrators only";
}

TEST_F(MapHandlerTest, MapConsoleCommand)
{
    Start();
    WriteFile(kMapFile, "net1: 2026 (0) { rest");
    WriteFile("/etc/corvane/sorvik/curr_v2.map", "x");
    const struct {
        const char* line;
        std::string out;
    } cases[] = {
        {"map", "Usage: map debug/show/delete"},
        {"map debug", "map_global_debug_level = 0\n"},
        {"map debug 0x10", "map_global_debug_level = 16\n"},
        {"map debug 010", "map_global_debug_level = 8\n"},
        {"map debug 0", "map_global_debug_level = 0\n"},
        {"map show", " Contents from the file /etc/corvane/sorvik/mapfile are displayed \n\nnet1: 2026 "},
        {"map delete", "Usage: map delete maplet/curr.map\n"},
        {"map delete other", "Usage: map delete maplet/curr.map\n"},
        {"map delete maplet", "mapfile removed Successfully"},
        {"map delete maplet", "Failed to remove mapfile "},
        {"map show", "Error Opening file: /etc/corvane/sorvik/mapfile"},
        {"map delete curr.map", "curr.map removed Successfully"},
        {"map delete curr.map", "Failed to remove curr_v2.map "},
        {"map other", "Usage: map show/delete"},
        {"maphandler control", "To be filled in\n"},
        {"maphandler params debug on", "Enabling MapHandlerTimer Debug output (DebugLevel:3)\n"},
        {"maphandler params debug off", "Quenching MapHandlerTimer Debug output\n"},
        {"maphandler params nothing", "Usage: stats|params|debug [on|off|level]\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, Run(c.line)) << c.line;

    // A user may look but not delete.
    WriteFile(kMapFile, "m");
    session.SetUserLevel(Console::kLevelUser);
    EXPECT_EQ("Usage: map delete maplet/curr.map\n", Run("map delete maplet"));
    EXPECT_EQ(0, access((root.Path() + kMapFile).c_str(), F_OK));
    // Setting the debug level is the administrator's; showing it is anyone's.
    EXPECT_EQ("Usage: map debug/show/delete", Run("map debug 7"));
    EXPECT_EQ("map_global_debug_level = 0\n", Run("map debug"));
}

TEST_F(MapHandlerTest, TheTraceLevelShowsTheMachine)
{
    WriteFile(kMapFile, MapWithMaplets());
    Start();
    Pump();
    map_global_debug_level = 4;
    quiet.lines.clear();
    Download(MapWithMaplets());
    EXPECT_TRUE(quiet.Has("print:maphandler s=Idle,e=MapAvail\n")) << quiet.Text();
    GetMapHandler().OnReadable();
    EXPECT_TRUE(quiet.HasPart("Map Handler GetData Seqnum :0 size of the buffer:"));
    Pump();
    EXPECT_TRUE(quiet.Has("print:maphandler s=EOF,e=OKtoRead\n"));
}

// Death tests in the default style: the child is forked (no other thread runs then), for a
// re-executed test binary would not start under the big-endian build's emulator.
using MapHandlerDeathTest = MapHandlerTest;

TEST_F(MapHandlerDeathTest, ReadinessWithoutAReadIsAProgramFault)
{
    EXPECT_DEATH(
        {
            SetPrintHook(nullptr);
            GetMapHandler().OnReadable();
        },
        "Maphandler internal error: invalid state/event combo");
}

}  // namespace
