// MapClient: fetches the beam map from a map server into the map file.
//
// GetMap (latitude, longitude, latitude span, longitude span; thousandths of a degree)
// opens a TCP connection to the current server, sends one request, stores every byte the
// server sends into the map file until a chunk ends in a NUL byte (not stored), closes the
// file, answers "THANKS\n" and a NUL, and once the server has closed the connection runs
// the map-ready callback (the map handler's OnMapDownloaded). A request while a download is
// in progress is ignored. When the handler cannot parse a map it calls OnBadMap, which, in
// Idle, moves the current server on to the next one of the ring.
//
// A download is written aside, to the map file's name with ".new" appended (DownloadPath);
// the map file itself, the map in use whose maplets the handler reads, is replaced only by
// the handler, once the download has parsed as a map. A bad or cut download therefore never
// touches it.
//
// The servers are the option groups MAPSERVER_0, MAPSERVER_1, ... (hostname, a dotted
// IPv4 address; port), up to the first missing index; the ring runs from the highest
// index down to 0 and back. [MAPCLIENT] map_version 2 asks "MAP_V2"; any other version
// asks "MAP: 10000 latMin latMax lonMin lonMax " (the trailing field is an empty map
// name). The map file is "$CORVANE_ROOT/mapfile" with version 1, "$CORVANE_ROOT/curr_v2.map"
// otherwise (CORVANE_ROOT defaulting to /etc/corvane/sorvik, opened under the system
// root); the handler saves unparsable maps as "$CORVANE_ROOT/badmap".
//
// What the client promises beyond the exchange:
// - Bytes received are written whole: a short write keeps the rest for the next
//   writability of the file; a write error ends the download as the server closing before
//   the map's end (file removed, next server, Idle).
// - A server that closes before the map's end leaves no download file, moves the ring on and
//   leaves the client Idle; the next GetMap starts over. The handler is told only after a
//   complete map and the server's close.
// - Without any configured server GetMap leaves the client Idle.
// - Bytes that arrive while no request is outstanding (before the request, while the file
//   cannot be opened, after the acknowledgement) are released unread.
//
// One process-wide object (GetMapClient), registered as "MapClient" after
// "MobilityManager"; its timers hang under "MobilityGroup". Event-loop thread only.
#pragma once

#include <cstdint>
#include <string>

#include "config/InitReload.h"
#include "config/ParamSet.h"
#include "runtime/Callback.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/MemberSet.h"
#include "runtime/Timer.h"

namespace Corvane {

class EventLoop;
class StreamClient;
struct MssgBuf;

namespace Console {
class Session;
}

// One configured map server: a member of the client's ring.
struct MapServerEntry {
    std::string host;
    int port = 0;
    std::string address;  // "INET;<host>;<port>"
    MapServerEntry* next = nullptr;
};

class MapClient : public InitReload, public Timer::Oneshot, public FileDescriptorHandler {
public:
    enum State {
        kIdle,
        kConnecting,
        kOpening,
        kAddHndlr,
        kRequesting,
        kWriting,
        kWritingLast,
        kGoodbye,
        kStateCount
    };
    enum Event { kGetMap, kBadMap, kConnected, kOKtoWrite, kData, kDisconnected, kTimeout, kEventCount };

    static constexpr uint32_t kConnectTimeoutMs = 30000;
    static constexpr uint32_t kOpenRetryMs = 1000;
    static constexpr int kMaxWidth = 360000;
    static const char kThanks[8];  // "THANKS\n" and a NUL

    MapClient();
    ~MapClient() override;

    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;

    // The beam selector's request; see the header comment.
    void GetMap(int latitude, int longitude, int latitude_span, int longitude_span);
    // The map handler's report of a map it could not parse.
    void OnBadMap();
    // Replaces the callback run once a downloaded map is on disk.
    static void SetMapReadyCallback(const CallbackRef<CallbackBuffer>& callback);

    // The map file, the download written aside and the bad-map file (board paths; set by
    // Reload).
    static const std::string& MapFilePath();
    static const std::string& DownloadPath();
    static const std::string& BadMapPath();
    static int MapVersion();

    // Event sources: the map file's writability, the timer, the connection's callbacks.
    void OnReadable();
    void OnWritable();
    void OnTimeout(uint32_t now) override;
    void OnData();
    void OnDisconnect();
    void OnConnected();

    // The request text for a position and spans (the version 1 form).
    static std::string RequestText(int latitude, int longitude, int latitude_span,
                                   int longitude_span, const char* map_name);

    State GetState() const { return m_state; }
    const MapServerEntry* GetCurrentServer() const { return m_current; }
    const MapServerEntry* GetServerRing() const { return m_ring; }
    StreamClient* GetConnection() const { return m_connection; }
    static const char* StateName(int state);

    // The loop the connection and the map file join (null: the process-wide one).
    void SetEventLoop(EventLoop* loop);
    // The state of program start (tests): no connection, no file, no servers, Idle.
    void ResetForTest();

    void read() override { OnReadable(); }
    void write() override { OnWritable(); }

private:
    using Action = void (MapClient::*)();
    struct Row {
        bool invalid;
        int next;  // -1: no change
        Action actions[4];
    };
    static const Row kTable[kEventCount][kStateCount];

    void HandleEvent(Event event);
    // The actions of the table.
    void Connect();
    void StopTimer();
    void WatchFile();
    void UnwatchFile();
    void OpenMapFile();
    void SendRequest();
    void StoreChunk();
    void CloseMapFile();
    void SendThanks();
    void NextServer();
    void RemoveMapFile();
    void DropConnection();
    void NotifyMapReady();
    void ReleaseReceived();
    void AbandonDownload();
    void ReportCutShort();

    // Writes what is left of the pending buffer: true when all of it is written.
    bool WritePending();
    void FreeRing();
    static int Command(void* context, Console::Session* session, int argc, char** argv);

    ParamSet m_stats;
    ParamSet m_params;
    MemberSet m_trace;
    State m_state = kIdle;
    StreamClient* m_connection = nullptr;
    EventLoop* m_loop = nullptr;
    int m_latitude = 0;
    int m_longitude = 0;
    int m_latitude_span = 0;
    int m_longitude_span = 0;
    MapServerEntry* m_ring = nullptr;  // the first entry; the last one points back to it
    MapServerEntry* m_current = nullptr;
    std::string m_map_name;
    // The received buffer being written and how much of it is written; whether it held
    // the map's end.
    MssgBuf* m_pending = nullptr;
    uint32_t m_pending_done = 0;
    uint32_t m_stored = 0;  // bytes of the map file written by this download
    bool m_pending_last = false;
};

MapClient& GetMapClient();

}  // namespace Corvane
