#include "mobility/MapClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "mobility/MapHandler.h"
#include "mobility/core/BeamMap.h"
#include "mobility/test/MobilityFixture.h"
#include "runtime/stream/StreamClient.h"
#include "runtime/test/RealTimeLoop.h"

using namespace Corvane;

namespace {

const char kMap[] =
    "net1: 2026-12-28-1 : lat_start=0, lat_end=180, lat_scale=10, lng_start=0, lng_end=360,"
    " lng_scale=10 {0-255=1000-5000} \"whole Earth\"\n"
    "Beam1 1:;\n"
    "(0) { 0,9 : 0 ; (0) 1:10,20; (1) 1:50,60; }\n";

const std::string kEquatorRequest = "MAP: 10000 85000 95000 175000 185000 ";

// A socket on 127.0.0.1 with a port of its own: listening (a server) or only bound (every
// connection to it is refused).
int BoundSocket(bool listening, int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(fd, 4) != 0))
        return -1;
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// A map server on 127.0.0.1 that plays a script on its first connection: read n bytes,
// send bytes, wait for the test's go, close.
class ScriptedServer {
public:
    struct Step {
        enum Kind { kRead, kSend, kWaitGo, kClose } kind;
        size_t count;
        std::string bytes;
    };
    static Step Read(size_t n) { return {Step::kRead, n, ""}; }
    static Step Send(const std::string& bytes) { return {Step::kSend, 0, bytes}; }
    static Step WaitGo() { return {Step::kWaitGo, 0, ""}; }
    static Step Close() { return {Step::kClose, 0, ""}; }

    explicit ScriptedServer(std::vector<Step> script) : m_script(std::move(script))
    {
        m_listener = BoundSocket(true, &port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedServer()
    {
        Go();
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }
    void Go()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_go = true;
        m_wake.notify_all();
    }
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    int port = 0;
    std::atomic<bool> done{false};

private:
    void Run()
    {
        int fd = accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        timeval limit = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        for (const Step& step : m_script) {
            if (step.kind == Step::kRead) {
                std::string got(step.count, '\0');
                size_t have = 0;
                while (have < step.count) {
                    ssize_t n = recv(fd, &got[have], step.count - have, 0);
                    if (n <= 0)
                        break;
                    have += size_t(n);
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received += got.substr(0, have);
            } else if (step.kind == Step::kSend) {
                send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
            } else if (step.kind == Step::kWaitGo) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_go; });
            } else {
                break;
            }
        }
        close(fd);
        done = true;
    }

    std::vector<Step> m_script;
    int m_listener = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_go = false;
    std::string m_received;
};

struct Counter : CallbackBuffer {
    void Invoke() override { ++count; }
    int count = 0;
};

class MapClientTest : public MobilityTest {
protected:
    void SetUp() override
    {
        MobilityTest::SetUp();
        MakeDirs("/etc/corvane/sorvik/");
        GetMapClient().SetEventLoop(&loop);
        GetMapHandler().SetEventLoop(&loop);
    }
    void TearDown() override
    {
        MobilityTest::TearDown();
        GetMapClient().SetEventLoop(nullptr);
        GetMapHandler().SetEventLoop(nullptr);
        for (int fd : refusing)
            close(fd);
        unsetenv("CORVANE_ROOT");
    }
    static std::string Servers(const std::vector<int>& ports, const std::string& extra = "")
    {
        std::string text;
        for (size_t n = 0; n < ports.size(); ++n)
            text += "[MAPSERVER_" + std::to_string(n) + "]\nhostname = 127.0.0.1\nport = " +
                    std::to_string(ports[n]) + "\n";
        return text + extra;
    }
    int RefusingPort()
    {
        int port = 0;
        refusing.push_back(BoundSocket(false, &port));
        return port;
    }
    // Counts the map-ready calls in place of the handler.
    Counter* CountMapReady()
    {
        Counter* counter = new Counter;
        counters.push_back(CallbackRef<CallbackBuffer>::Adopt(counter));
        MapClient::SetMapReadyCallback(counters.back());
        return counter;
    }
    void RunUntil(std::function<bool()> done) { loop.RunUntil(std::move(done)); }
    std::string FileText(const std::string& path)
    {
        struct stat info;
        if (stat((root.Path() + path).c_str(), &info) != 0)
            return "(none)";
        return ReadAll(root.Path() + path);
    }

    void DownloadUnderAFileSizeLimit();

    RealTimeLoop loop{20, 400};
    std::vector<int> refusing;
    std::vector<CallbackRef<CallbackBuffer>> counters;
};

TEST(MapClientRequestTest, TheRequestCoversTheSpanAroundThePosition)
{
    const struct {
        int lat, lng;
        const char* request;
    } cases[] = {
        {0, 0, "MAP: 10000 85000 95000 175000 185000 "},
        // The width grows with the latitude: 10000 x (pi/2) / acos(0.75).
        {60000, 0, "MAP: 10000 145000 155000 169133 190867 "},
        {45000, -170000, "MAP: 10000 130000 140000 2501 17500 "},
        // Near a pole the width is clamped; latMin is clamped to 0.
        {-89000, 179000, "MAP: 10000 0 10000 179000 359999 "},
        // At the pole the divisor is 0.
        {90000, 0, "MAP: 10000 175000 180000 0 359999 "},
        // A longitude past 180 degrees wraps.
        {0, 190000, "MAP: 10000 85000 95000 5000 15000 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.request, MapClient::RequestText(c.lat, c.lng, 10000, 10000, ""))
            << c.lat << " " << c.lng;
}

TEST_F(MapClientTest, ServersFormARingFromTheHighestIndexDown)
{
    const struct {
        std::string options;
        std::vector<int> ports;  // the ring from its first entry
    } cases[] = {
        {Servers({100, 101, 102}), {102, 101, 100}},
        {"[MAPSERVER_0]\nhostname = 127.0.0.1\nport = 100\n"
         "[MAPSERVER_2]\nhostname = 127.0.0.1\nport = 102\n",
         {100}},
        {"[mapserver_0]\nport = 7\n", {7}},
        {"", {}},
    };
    InitReload::InitAll(&stack);
    for (const auto& c : cases) {
        ASSERT_TRUE(InitReload::ReloadAll(MakeOptions(c.options), false));
        std::vector<int> ports;
        const MapServerEntry* first = GetMapClient().GetServerRing();
        const MapServerEntry* entry = first;
        for (int i = 0; entry && i < 10; ++i) {
            ports.push_back(entry->port);
            entry = entry->next;
            if (entry == first)
                break;
        }
        EXPECT_EQ(c.ports, ports) << c.options;
        EXPECT_EQ(first, GetMapClient().GetCurrentServer());
    }
    EXPECT_TRUE(quiet.Has("print:\n Version of the map client 1\n")) << quiet.Text();
    ASSERT_TRUE(InitReload::ReloadAll(MakeOptions("[mapserver_0]\nport = 7\n"), false));
    EXPECT_EQ("INET;;7", GetMapClient().GetCurrentServer()->address);
    EXPECT_EQ("", GetMapClient().GetCurrentServer()->host);

    // With no server a request leaves the client Idle.
    ASSERT_TRUE(InitReload::ReloadAll(MakeOptions(""), false));
    GetMapClient().GetMap(0, 0, 10000, 10000);
    EXPECT_EQ(MapClient::kIdle, GetMapClient().GetState());
}

TEST_F(MapClientTest, ADownloadIsStoredAcknowledgedAndAnnouncedAfterTheClose)
{
    const std::string request = kEquatorRequest;
    // The map in two sends; a NUL inside a chunk is stored, the one ending it is not.
    const std::string first(kMap, 40);
    const std::string rest = std::string(kMap + 40) + std::string(1, '\0');
    ScriptedServer server({ScriptedServer::Read(request.size()), ScriptedServer::Send(first),
                           ScriptedServer::Send(rest), ScriptedServer::Read(8),
                           ScriptedServer::WaitGo(), ScriptedServer::Close()});
    InitAndReload(Servers({server.port}));
    Counter* ready = CountMapReady();

    GetMapClient().GetMap(0, 0, 10000, 10000);
    EXPECT_EQ(MapClient::kConnecting, GetMapClient().GetState());
    // A second request during the download changes nothing.
    GetMapClient().GetMap(5000, 5000, 10000, 10000);
    // So does a bad-map report.
    const MapServerEntry* current = GetMapClient().GetCurrentServer();
    GetMapClient().OnBadMap();
    EXPECT_EQ(current, GetMapClient().GetCurrentServer());

    RunUntil([&] { return GetMapClient().GetState() == MapClient::kGoodbye &&
                          server.Received().size() == request.size() + 8; });
    ASSERT_EQ(MapClient::kGoodbye, GetMapClient().GetState());
    EXPECT_EQ(request + std::string("THANKS\n", 7) + std::string(1, '\0'), server.Received());
    // Written aside: the map file is the handler's to replace.
    EXPECT_EQ(kMap, FileText("/etc/corvane/sorvik/mapfile.new"));
    EXPECT_EQ("(none)", FileText("/etc/corvane/sorvik/mapfile"));
    EXPECT_EQ(0, ready->count) << "told only after the server's close";

    server.Go();
    RunUntil([&] { return GetMapClient().GetState() == MapClient::kIdle; });
    EXPECT_EQ(MapClient::kIdle, GetMapClient().GetState());
    EXPECT_EQ(1, ready->count);
    EXPECT_EQ(nullptr, GetMapClient().GetConnection());
    EXPECT_EQ(current, GetMapClient().GetCurrentServer()) << "a good download keeps the server";

    // A second close callback for the same connection.
    quiet.lines.clear();
    GetMapClient().OnDisconnect();
    EXPECT_TRUE(quiet.Has("print:MapClient received two disconnects on its socket!\n"));
    EXPECT_EQ(MapClient::kIdle, GetMapClient().GetState());
    EXPECT_EQ(1, ready->count);

    // The map file's descriptor, closed at the goodbye, is never closed again: the numbers
    // it and the connection freed now belong to others, and a reset leaves them open.
    int others[4];
    for (int& fd : others)
        fd = open("/dev/null", O_RDONLY);
    GetMapClient().ResetForTest();
    for (int fd : others) {
        EXPECT_NE(-1, fcntl(fd, F_GETFD)) << fd;
        close(fd);
    }
}

TEST_F(MapClientTest, TheVersionChoosesTheRequestAndTheFile)
{
    const struct {
        int version;
        std::string request;
        const char* file;
        const char* download;
    } cases[] = {
        {2, "MAP_V2", "/etc/corvane/sorvik/curr_v2.map", "/etc/corvane/sorvik/curr_v2.map.new"},
        {3, "MAP: 10000 175000 180000 0 359999 ", "/etc/corvane/sorvik/curr_v2.map",
         "/etc/corvane/sorvik/curr_v2.map.new"},
    };
    for (const auto& c : cases) {
        ScriptedServer server({ScriptedServer::Read(c.request.size()),
                               ScriptedServer::Send(std::string("map") + '\0' + "x" + '\0'),
                               ScriptedServer::Read(8), ScriptedServer::Close()});
        InitAndReload(Servers({server.port}, "[MAPCLIENT]\nmap_version = " +
                                                 std::to_string(c.version) + "\n"));
        Counter* ready = CountMapReady();
        GetMapClient().GetMap(90000, 0, 10000, 10000);
        RunUntil([&] { return ready->count == 1; });
        EXPECT_EQ(c.request + std::string("THANKS\n") + '\0', server.Received()) << c.version;
        EXPECT_EQ(std::string("map") + '\0' + "x", FileText(c.download)) << c.version;
        EXPECT_EQ(c.file, MapClient::MapFilePath());
        EXPECT_EQ(c.download, MapClient::DownloadPath());
        EXPECT_EQ("/etc/corvane/sorvik/badmap", MapClient::BadMapPath());
        EXPECT_EQ("(none)", FileText("/etc/corvane/sorvik/mapfile"));
        GetMapClient().ResetForTest();
    }
}

TEST_F(MapClientTest, AServerClosingEarlyLeavesNoFileAndMovesOn)
{
    // The server closes before the map's end: in Requesting, and while chunks are written.
    // The map file in use is not the client's to touch.
    for (bool after_data : {false, true}) {
        WriteFile("/etc/corvane/sorvik/curr_v2.map", "the map in use");
        std::vector<ScriptedServer::Step> script = {ScriptedServer::Read(6)};
        if (after_data)
            script.push_back(ScriptedServer::Send("half a map"));
        script.push_back(ScriptedServer::Close());
        ScriptedServer server(script);
        const int other = RefusingPort();
        InitAndReload(Servers({other, server.port}, "[MAPCLIENT]\nmap_version = 2\n"));
        Counter* ready = CountMapReady();
        GetMapClient().GetMap(0, 0, 10000, 10000);
        RunUntil([&] { return server.done && GetMapClient().GetState() == MapClient::kIdle; });
        EXPECT_EQ(MapClient::kIdle, GetMapClient().GetState()) << after_data;
        EXPECT_EQ("(none)", FileText("/etc/corvane/sorvik/curr_v2.map.new")) << after_data;
        EXPECT_EQ("the map in use", FileText("/etc/corvane/sorvik/curr_v2.map")) << after_data;
        EXPECT_EQ(0, ready->count);
        EXPECT_EQ(other, GetMapClient().GetCurrentServer()->port) << "the next server";
        EXPECT_EQ(nullptr, GetMapClient().GetConnection());
        EXPECT_FALSE(GetMapClient().IsActive()) << "no timer runs";
        const std::string said = "MapClient: the map from 127.0.0.1 port " +
                                 std::to_string(server.port) + " ended short after " +
                                 (after_data ? "10" : "0") + " bytes; no map taken\n";
        EXPECT_TRUE(quiet.HasPart(said)) << quiet.Text();
        GetMapClient().ResetForTest();
    }
}

TEST_F(MapClientTest, RefusedConnectionsMoveOnAtTheTimeOutAroundTheRing)
{
    const std::vector<int> ports = {RefusingPort(), RefusingPort(), RefusingPort()};
    InitAndReload(Servers(ports));
    GetMapClient().GetMap(0, 0, 10000, 10000);
    std::vector<int> tried;
    for (int attempt = 0; attempt < 4; ++attempt) {
        tried.push_back(GetMapClient().GetCurrentServer()->port);
        RunUntil([&] { return GetMapClient().GetConnection() == nullptr; });
        EXPECT_EQ(nullptr, GetMapClient().GetConnection()) << "refused";
        EXPECT_EQ(MapClient::kConnecting, GetMapClient().GetState());
        Advance(MapClient::kConnectTimeoutMs - 1);
        EXPECT_EQ(tried.back(), GetMapClient().GetCurrentServer()->port);
        Advance(1);
    }
    EXPECT_EQ((std::vector<int>{ports[2], ports[1], ports[0], ports[2]}), tried);

    // A bad map reported in Idle moves the ring on as well.
    GetMapClient().ResetForTest();
    InitAndReload(Servers(ports));
    GetMapClient().OnBadMap();
    EXPECT_EQ(ports[1], GetMapClient().GetCurrentServer()->port);
}

TEST_F(MapClientTest, AMapFileThatCannotBeOpenedIsTriedAgainEverySecond)
{
    setenv("CORVANE_ROOT", "/data/maps", 1);
    // Bytes before the request are released unread; a close then ends the attempt.
    {
        ScriptedServer early({ScriptedServer::Send("unasked"), ScriptedServer::WaitGo(),
                              ScriptedServer::Close()});
        InitAndReload(Servers({early.port}));
        GetMapClient().GetMap(0, 0, 10000, 10000);
        RunUntil([&] { return GetMapClient().GetState() == MapClient::kAddHndlr &&
                              GetMapClient().GetConnection()->RxQueue().IsEmpty() &&
                              MssgBuf::TotalCount() - MssgBuf::FreeCount() == 0; });
        EXPECT_EQ(MapClient::kAddHndlr, GetMapClient().GetState());
        Advance(MapClient::kOpenRetryMs);
        EXPECT_EQ(MapClient::kAddHndlr, GetMapClient().GetState());
        early.Go();
        RunUntil([&] { return GetMapClient().GetState() == MapClient::kIdle; });
        EXPECT_EQ(MapClient::kIdle, GetMapClient().GetState());
        EXPECT_FALSE(GetMapClient().IsActive());
        EXPECT_EQ(nullptr, GetMapClient().GetConnection());
        GetMapClient().ResetForTest();
    }
    // The directory appears: the next second's try opens the file and the download runs.
    ScriptedServer server({ScriptedServer::Read(kEquatorRequest.size()),
                           ScriptedServer::Send(std::string("map") + '\0'), ScriptedServer::Read(8),
                           ScriptedServer::Close()});
    InitAndReload(Servers({server.port}));
    Counter* ready = CountMapReady();
    GetMapClient().GetMap(0, 0, 10000, 10000);
    RunUntil([&] { return GetMapClient().GetState() == MapClient::kAddHndlr; });
    MakeDirs("/data/maps/");
    Advance(MapClient::kOpenRetryMs);
    RunUntil([&] { return ready->count == 1; });
    EXPECT_EQ("map", FileText("/data/maps/mapfile.new"));
    EXPECT_EQ(kEquatorRequest + "THANKS\n" + '\0', server.Received());
}

TEST_F(MapClientTest, ADownloadBecomesTheCurrentMapAndTheStoredFileComesBackAtAReload)
{
    ScriptedServer server({ScriptedServer::Read(kEquatorRequest.size()), ScriptedServer::Send(kMap + std::string(1, '\0')),
                           ScriptedServer::Read(8), ScriptedServer::Close()});
    InitAndReload(Servers({server.port}));
    GetMapClient().GetMap(0, 0, 10000, 10000);
    RunUntil([&] { return MapHandler::s_CurrentMap != nullptr &&
                          GetMapHandler().GetState() == MapHandler::kIdle; });
    ASSERT_NE(nullptr, MapHandler::s_CurrentMap);
    EXPECT_EQ("net1", MapHandler::s_CurrentMap->header.name);

    // The next start reads the stored map at its reload.
    delete MapHandler::s_CurrentMap;
    MapHandler::s_CurrentMap = nullptr;
    BeamMap::SetLastWholeMap(nullptr);
    ASSERT_TRUE(InitReload::ReloadAll(MakeOptions(Servers({server.port})), false));
    RunUntil([&] { return MapHandler::s_CurrentMap != nullptr &&
                          GetMapHandler().GetState() == MapHandler::kIdle; });
    ASSERT_NE(nullptr, MapHandler::s_CurrentMap);
    EXPECT_EQ(1, MapHandler::s_CurrentMap->FindBeamDef("Beam1"));

    // A download that does not parse is reported back: the client moves to its next
    // server and the map stays.
    ScriptedServer garbled({ScriptedServer::Read(kEquatorRequest.size()), ScriptedServer::Send(std::string("junk") + '\0'),
                            ScriptedServer::Read(8), ScriptedServer::Close()});
    const int other = RefusingPort();
    ASSERT_TRUE(InitReload::ReloadAll(MakeOptions(Servers({other, garbled.port})), false));
    RunUntil([&] { return GetMapHandler().GetState() == MapHandler::kIdle; });
    BeamMap* map = MapHandler::s_CurrentMap;
    GetMapClient().GetMap(0, 0, 10000, 10000);
    RunUntil([&] { return garbled.done && GetMapClient().GetState() == MapClient::kIdle &&
                          GetMapHandler().GetState() == MapHandler::kIdle; });
    EXPECT_EQ(map, MapHandler::s_CurrentMap);
    EXPECT_EQ(other, GetMapClient().GetCurrentServer()->port);
    EXPECT_EQ("junk", FileText("/etc/corvane/sorvik/badmap"));
}

TEST_F(MapClientTest, TheMapInUseKeepsItsMapletsAfterBadAndCutDownloads)
{
    // The south row is maplet 1, with maplet 2 in its eastern half.
    const std::string map =
        "net1: 2026-12-28-1 : lat_start=0, lat_end=180, lat_scale=10, lng_start=0, lng_end=360,"
        " lng_scale=10 {0-255=1000-5000} \"whole Earth\"\n"
        "Beam1 1:;\nBeam2 2:;\n"
        "(0) { 0,9 : 0 ;\n"
        "  (0) :{ 0 : 0,18 ; (0) 2:10,20; (1) :{ 0 : 0 ; (0) 1:30,40; } }\n"
        "  (1) 1:50,60;\n"
        "}\n";
    auto download = [&](const std::string& reply, bool whole) {
        std::vector<ScriptedServer::Step> script = {ScriptedServer::Read(kEquatorRequest.size()),
                                                    ScriptedServer::Send(reply)};
        if (whole)
            script.push_back(ScriptedServer::Read(8));
        script.push_back(ScriptedServer::Close());
        ScriptedServer server(script);
        // One server, so that the ring stays on it whatever each download does.
        ASSERT_TRUE(InitReload::ReloadAll(MakeOptions(Servers({server.port})), false));
        RunUntil([&] { return GetMapHandler().GetState() == MapHandler::kIdle; });
        GetMapClient().GetMap(0, 0, 10000, 10000);
        RunUntil([&] { return server.done && GetMapClient().GetState() == MapClient::kIdle &&
                              GetMapHandler().GetState() == MapHandler::kIdle; });
    };
    InitAndReload("");
    // Only this test's lookups ask for maplets (and for maps): not the beam selector's.
    MapHandler::SetMapUpdatedCallback(CallbackRef<CallbackBuffer>());
    download(map + '\0', true);
    ASSERT_NE(nullptr, MapHandler::s_CurrentMap);
    EXPECT_EQ("1:50,60", CurrentMapBeams(45000, 0));

    // A download that does not parse, then the map's lookup needs maplet 1: it comes from
    // the map in use.
    download(std::string("net1: junk") + '\0', true);
    EXPECT_EQ("net1: junk", FileText("/etc/corvane/sorvik/badmap"));
    EXPECT_EQ(map, FileText("/etc/corvane/sorvik/mapfile"));
    EXPECT_EQ("-", CurrentMapBeams(-45000, -90000));
    RunUntil([&] { return GetMapHandler().GetState() == MapHandler::kIdle; });
    EXPECT_EQ("2:10,20", CurrentMapBeams(-45000, -90000));

    // A download cut short (the server closes before the map's end), then maplet 2.
    download(map.substr(0, 100), false);
    EXPECT_EQ("(none)", FileText("/etc/corvane/sorvik/mapfile.new"));
    EXPECT_EQ("-", CurrentMapBeams(-45000, 90000));
    RunUntil([&] { return GetMapHandler().GetState() == MapHandler::kIdle; });
    EXPECT_EQ("1:30,40", CurrentMapBeams(-45000, 90000));
    EXPECT_EQ(map, FileText("/etc/corvane/sorvik/mapfile"));

    // The next start reads the same map from the file.
    ASSERT_TRUE(InitReload::ReloadAll(MakeOptions(""), false));
    RunUntil([&] { return GetMapHandler().GetState() == MapHandler::kIdle; });
    EXPECT_EQ("1:50,60", CurrentMapBeams(45000, 0));
}

TEST_F(MapClientTest, ConsoleCommands)
{
    InitAndReload("");
    const struct {
        const char* line;
        std::string out;
    } cases[] = {
        {"mapclient control", "To be filled in\n"},
        {"mapclient params debug on", "Enabling MapClientTimer Debug output (DebugLevel:3)\n"},
        {"mapclient params debug 7", "Enabling MapClientTimer Debug output (DebugLevel:7)\n"},
        {"mapclient params debug off", "Quenching MapClientTimer Debug output\n"},
        {"mapclient params debug", "Usage: stats|params|debug [on|off|level]\n"},
        {"mapclient params", "Usage: stats|params|debug [on|off|level]\n"},
        {"mapclient params stats", "show: map is empty\n"},
        {"mapclient params params", "show: map is empty\n"},
        {"mapclient params params set x 1", "set: value \"x\" not found in map\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, Run(c.line)) << c.line;
    // A user may look at the tables but not change them.
    session.SetUserLevel(Console::kLevelUser);
    EXPECT_EQ("show: map is empty\n", Run("mapclient params stats"));
    EXPECT_EQ("Usage: stats|params|debug [on|off|level]\n", Run("mapclient params params set x 1"));
}

// Death tests in the default style: the child is forked (no other thread runs then), for a
// re-executed test binary would not start under the big-endian build's emulator.
using MapClientDeathTest = MapClientTest;

// A file-size limit cuts the first write short and refuses the rest (as a full disk
// does): the download ends as if the server had closed early. Run in a child process.
void MapClientTest::DownloadUnderAFileSizeLimit()
{
    ScriptedServer server({ScriptedServer::Read(kEquatorRequest.size()),
                           ScriptedServer::Send(std::string(300, 'm') + '\0'),
                           ScriptedServer::Read(8), ScriptedServer::Close()});
    const int other = RefusingPort();
    InitAndReload(Servers({other, server.port}));
    Counter* ready = CountMapReady();
    WriteFile("/etc/corvane/sorvik/mapfile", "in use");
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    GetMapClient().GetMap(0, 0, 10000, 10000);
    RunUntil([&] { return server.done.load(); });
    const bool ended = GetMapClient().GetState() == MapClient::kIdle &&
                       GetMapClient().GetConnection() == nullptr &&
                       GetMapClient().GetCurrentServer()->port == other &&
                       FileText("/etc/corvane/sorvik/mapfile.new") == "(none)" &&
                       FileText("/etc/corvane/sorvik/mapfile") == "in use" && ready->count == 0 &&
                       server.Received() == kEquatorRequest;
    fprintf(stderr, ended ? "ended\n" : "not ended\n");
    exit(ended ? 0 : 1);
}

TEST_F(MapClientDeathTest, AFailedWriteEndsTheDownloadWithoutAMap)
{
    EXPECT_EXIT(DownloadUnderAFileSizeLimit(), testing::ExitedWithCode(0), "ended");
}

TEST_F(MapClientDeathTest, AnEventTheMachineCannotMeetIsAProgramFault)
{
    EXPECT_DEATH(
        {
            SetPrintHook(nullptr);
            GetMapClient().OnWritable();
        },
        "MapClient internal error: invalid state/event combo,s=0,e=3");
}

}  // namespace
