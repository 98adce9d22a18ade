/*
 * Downloads a map from one of several servers with a table-driven state machine. GetMap, the
 * timer, the connection's callbacks and the writability of the output file each become an event;
 * HandleEvent looks it up with the current state in kTable, sets the next state and runs the
 * actions. A normal run connects, opens the download file, sends the request, stores the received
 * buffers one by one up to a closing NUL, sends thanks and calls the map-ready callback when the
 * server disconnects. A failed run removes the download and moves on in the ring of servers.
 * Reload must have built the ring and the paths before a download can start.
 */
#include "mobility/MapClient.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "messages/MssgBuf.h"
#include "mobility/MapHandler.h"
#include "mobility/MobilityCommands.h"
#include "mobility/MobilityManager.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/RateLimitedLog.h"
#include "runtime/Saturate.h"
#include "runtime/SystemRoot.h"
#include "runtime/stream/StreamClient.h"

namespace Corvane {

namespace {

const char kDefaultRoot[] = "/etc/corvane/sorvik";
// The owner name given when a buffer taken with pop_rx is released.
const char kRxOwner[] = "tcp_socket";
// The download is written aside, beside the map file it may replace.
const char kDownloadSuffix[] = ".new";
// acos(0) is pi/2, used both to turn degrees into radians and as a quarter circle.
const double kHalfPi = std::acos(0.0);

// Kept outside the object because the static accessors hand them out; Reload sets them and
// ResetForTest clears them.
std::string g_map_file_path;
std::string g_download_path;
std::string g_bad_map_path;
int g_map_version = 1;
CallbackRef<CallbackBuffer> g_map_ready;

std::string DataRoot()
{
    const char* root = getenv("CORVANE_ROOT");
    return root ? root : kDefaultRoot;
}

}  // namespace

const char MapClient::kThanks[8] = {'T', 'H', 'A', 'N', 'K', 'S', '\n', '\0'};

// The table: for each event and state, whether the combination is a program fault, the
// next state and the actions in order.
#define NONE {nullptr}
// The variable arguments let a list of actions with commas pass as one macro argument.
#define ACT(...) {__VA_ARGS__}
// For events that the order of steps rules out in a state; HandleEvent ends the program on one.
#define INVALID {true, -1, NONE}
// The event is ignored: no action runs and the state stays.
#define SAME {false, -1, NONE}
// Rows follow the order of the events and columns that of the names in StateName; a new event or
// state needs its place in both directions. A next state of -1 leaves the choice to the actions,
// as OpenMapFile does with Opening or AddHndlr. The timer is stopped on the way into Requesting,
// so Timeout is INVALID from there on: starting a timer in a later state would end in abort. Data
// is ignored while Writing because the buffers wait in the connection until StoreChunk fetches
// them.
const MapClient::Row MapClient::kTable[kEventCount][kStateCount] = {
    // GetMap
    {{false, kConnecting, ACT(&MapClient::Connect)}, SAME, SAME, SAME, SAME, SAME, SAME, SAME},
    // BadMap
    {{false, -1, ACT(&MapClient::NextServer)}, SAME, SAME, SAME, SAME, SAME, SAME, SAME},
    // Connected
    {INVALID,
     {false, -1, ACT(&MapClient::StopTimer, &MapClient::WatchFile, &MapClient::OpenMapFile)},
     INVALID, INVALID, INVALID, INVALID, INVALID, INVALID},
    // OKtoWrite
    {INVALID, INVALID,
     {false, kRequesting,
      ACT(&MapClient::StopTimer, &MapClient::UnwatchFile, &MapClient::SendRequest)},
     INVALID, INVALID, {false, -1, ACT(&MapClient::StoreChunk)},
     {false, kGoodbye, ACT(&MapClient::StopTimer, &MapClient::CloseMapFile, &MapClient::SendThanks)},
     INVALID},
    // Data
    {INVALID, INVALID, {false, -1, ACT(&MapClient::ReleaseReceived)},
     {false, -1, ACT(&MapClient::ReleaseReceived)}, {false, kWriting, ACT(&MapClient::StoreChunk)},
     SAME, SAME, {false, -1, ACT(&MapClient::ReleaseReceived)}},
    // Disconnected
    {INVALID, SAME, {false, -1, ACT(&MapClient::ReportCutShort, &MapClient::AbandonDownload)},
     {false, -1, ACT(&MapClient::ReportCutShort, &MapClient::AbandonDownload)},
     {false, kIdle,
      ACT(&MapClient::ReportCutShort, &MapClient::NextServer, &MapClient::CloseMapFile,
          &MapClient::RemoveMapFile)},
     {false, -1, ACT(&MapClient::ReportCutShort, &MapClient::AbandonDownload)},
     {false, -1, ACT(&MapClient::ReportCutShort, &MapClient::AbandonDownload)},
     {false, kIdle, ACT(&MapClient::StopTimer, &MapClient::NotifyMapReady)}},
    // Timeout
    {{false, kConnecting, ACT(&MapClient::Connect)},
     {false, -1, ACT(&MapClient::DropConnection, &MapClient::NextServer, &MapClient::Connect)},
     {false, -1,
      ACT(&MapClient::StopTimer, &MapClient::CloseMapFile, &MapClient::WatchFile,
          &MapClient::OpenMapFile)},
     {false, -1, ACT(&MapClient::StopTimer, &MapClient::WatchFile, &MapClient::OpenMapFile)},
     INVALID, INVALID, INVALID, INVALID},
};
#undef NONE
#undef ACT
#undef INVALID
#undef SAME

MapClient::MapClient()
    : InitReload("MapClient", "MobilityManager"),
      Timer::Oneshot("MapClientTimer"),
      FileDescriptorHandler("MapFileOut", WRITE)
{}

MapClient::~MapClient()
{
    // Shares the test reset, which closes the connection and the file and frees the ring.
    ResetForTest();
}

const char* MapClient::StateName(int state)
{
    static const char* const kNames[kStateCount] = {"Idle",       "Connecting", "Opening",
                                                    "AddHndlr",   "Requesting", "Writing",
                                                    "WritingLast", "Goodbye"};
    return state >= 0 && state < kStateCount ? kNames[state] : "?";
}

bool MapClient::Init(Timer::Manager*)
{
    // A map reported as bad moves an idle client to the next server, so the next GetMap asks a
    // different one if there is more than one.
    MapHandler::SetBadMapCallback(MakeCallback(this, &MapClient::OnBadMap));
    Timer::Oneshot::SetManager(Mobility::GetMobilityGroup());
    AddMobilityCommand(Console::kMaskAnyLevel, MobilityControlCommand, this, "mapclient/control",
                       "Map client control command");
    AddMobilityCommand(Console::kMaskAnyLevel, Command, this, "mapclient/params",
                       "stats | params | debug");
    return true;
}

bool MapClient::Reload(Options* options)
{
    FreeRing();
    MapServerEntry* last = nullptr;
    // The groups must be numbered without gaps: with MAPSERVER_0 and MAPSERVER_2 only the first is
    // read.
    for (int n = 0;; ++n) {
        char name[32];
        snprintf(name, sizeof name, "MAPSERVER_%d", n);
        Group* group = options ? options->GetGroup(name) : nullptr;
        if (!group)
            break;
        MapServerEntry* entry = new MapServerEntry;
        const char* host = group->GetValue("hostname");
        entry->host = host ? host : "";
        GetOptionInt(group, "port", &entry->port, 0);
        entry->address = "INET;" + entry->host + ";" + std::to_string(entry->port);
        // In front of the ring: the highest index comes first.
        entry->next = m_ring ? m_ring : entry;
        // last stays at index 0 and is pointed at each new front entry, which keeps the ring
        // closed. Three servers give 2 -> 1 -> 0 -> 2, with 2 tried first; a single one points at
        // itself.
        if (!last)
            last = entry;
        last->next = entry;
        m_ring = entry;
    }
    m_current = m_ring;
    GetOptionInt(options ? options->GetGroup("MAPCLIENT") : nullptr, "map_version",
                 &g_map_version, 1);
    Print("\n Version of the map client %d\n", g_map_version);
    const std::string root = DataRoot();
    g_bad_map_path = root + "/badmap";
    g_map_file_path = root + (g_map_version == 1 ? "/mapfile" : "/curr_v2.map");
    g_download_path = g_map_file_path + kDownloadSuffix;
    return true;
}

void MapClient::FreeRing()
{
    MapServerEntry* entry = m_ring;
    while (entry) {
        // The list has no null end, so reaching the first entry again is the end. The link is read
        // before the delete because it lives in the entry.
        MapServerEntry* next = entry->next == m_ring ? nullptr : entry->next;
        delete entry;
        entry = next;
    }
    m_ring = nullptr;
    m_current = nullptr;
}

void MapClient::GetMap(int latitude, int longitude, int latitude_span, int longitude_span)
{
    if (m_state != kIdle)
        return;  // a download is in progress: its request stays as it is
    m_latitude = latitude;
    m_longitude = longitude;
    m_latitude_span = latitude_span;
    m_longitude_span = longitude_span;
    HandleEvent(kGetMap);
}

void MapClient::OnBadMap() { HandleEvent(kBadMap); }

void MapClient::SetMapReadyCallback(const CallbackRef<CallbackBuffer>& callback)
{
    g_map_ready = callback;
}

const std::string& MapClient::MapFilePath() { return g_map_file_path; }
const std::string& MapClient::DownloadPath() { return g_download_path; }
const std::string& MapClient::BadMapPath() { return g_bad_map_path; }
int MapClient::MapVersion() { return g_map_version; }

void MapClient::OnReadable() {}
void MapClient::OnWritable() { HandleEvent(kOKtoWrite); }
void MapClient::OnTimeout(uint32_t) { HandleEvent(kTimeout); }
void MapClient::OnData() { HandleEvent(kData); }
void MapClient::OnConnected() { HandleEvent(kConnected); }

void MapClient::OnDisconnect()
{
    if (!m_connection) {
        Print("MapClient received two disconnects on its socket!\n");
        return;
    }
    StreamClient* connection = m_connection;
    // Cleared before the event is handled: the actions of Disconnected then see no connection, and
    // DropConnection inside AbandonDownload has nothing left to delete.
    m_connection = nullptr;
    delete connection;
    HandleEvent(kDisconnected);
}

void MapClient::HandleEvent(Event event)
{
    // The state is set before the actions run, so an action can overrule it, as Connect does when
    // it falls back to Idle. The remaining actions of the row run all the same.
    const Row& row = kTable[event][m_state];
    if (row.invalid) {
        Print("MapClient internal error: invalid state/event combo,s=%d,e=%d", m_state, event);
        abort();
    }
    if (row.next >= 0)
        m_state = static_cast<State>(row.next);
    // A null entry ends a list that is shorter than the array.
    for (Action action : row.actions) {
        if (!action)
            break;
        (this->*action)();
    }
}

// --- Actions ------------------------------------------------------------------------------

void MapClient::Connect()
{
    // Without servers the client returns to Idle before the timer is started, so nothing is tried
    // again until the next request.
    if (!m_current) {
        m_state = kIdle;
        return;
    }
    // Started before the attempt so that it covers failure too. If init fails the state is Idle
    // with the timer still running, and Timeout in Idle calls Connect again for the same server; a
    // timeout while Connecting moves to the next one first.
    Timer::Oneshot::Start(kConnectTimeoutMs);
    StreamClient* connection = new StreamClient(string("MapClient TCP"), -1, nullptr, m_loop);
    connection->m_data_callback = MakeCallback(this, &MapClient::OnData);
    connection->m_closed_callback = MakeCallback(this, &MapClient::OnDisconnect);
    connection->m_connected_callback = MakeCallback(this, &MapClient::OnConnected);
    m_connection = connection;
    if (!connection->init(m_current->address.c_str(), "")) {
        m_connection = nullptr;
        delete connection;
        m_state = kIdle;
    }
}

void MapClient::StopTimer() { Timer::Oneshot::Deactivate(); }

void MapClient::WatchFile() { SetFlags(WRITE); }

void MapClient::UnwatchFile() { SetFlags(0); }

void MapClient::OpenMapFile()
{
    // Runs whatever happens below. In Opening it covers a file that does not become writable, in
    // AddHndlr it is what tries the opening again.
    Timer::Oneshot::Start(kOpenRetryMs);
    m_stored = 0;
    const std::string path = SystemPath(g_download_path.c_str());
    // A leftover of an earlier download is removed first, so the data goes into a new file.
    unlink(path.c_str());
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0644);
    if (m_fd < 0) {
        m_state = kAddHndlr;
        return;
    }
    if (m_event_loop && m_event_loop->AddHandler(this)) {
        m_state = kOpening;
        return;
    }
    // The file is closed here because the Timeout entry for AddHndlr, unlike that for Opening,
    // does not call CloseMapFile before opening again.
    m_state = kAddHndlr;
    ::close(m_fd);
    m_fd = -1;
}

void MapClient::SendRequest()
{
    if (!m_connection)
        return;
    // Version 2 asks without an area, so the position and spans given to GetMap play no part in
    // it. The text goes out without a terminating NUL.
    std::string request = g_map_version == 2 ? std::string("MAP_V2")
                                             : RequestText(m_latitude, m_longitude,
                                                           m_latitude_span, m_longitude_span,
                                                           m_map_name.c_str());
    m_connection->write_socket(request.data(), static_cast<int>(request.size()));
}

std::string MapClient::RequestText(int latitude, int longitude, int latitude_span,
                                   int longitude_span, const char* map_name)
{
    // Latitude is in thousandths of a degree; x is the same angle in radians.
    const double x = (kHalfPi * (latitude / 1000.0)) / 90.0;
    // At the poles the divisor is 0: the width is the largest int, then the clamp.
    int width = SaturatingCast<int>(longitude_span * (kHalfPi / std::acos(std::sin(x) * std::sin(x))));
    width = std::min(width, kMaxWidth);
    // Counted from the south pole, 0 to 180000. Latitude 60000 with a span of 10000 gives 145000
    // to 155000. Near the south pole the window is pushed up and keeps its span (-89000 gives 0 to
    // 10000); near the north pole it is cut (89000 gives 174000 to 180000).
    const int lat_min = std::max(0, latitude + 90000 - latitude_span / 2);
    const int lat_max = std::min(lat_min + latitude_span, 180000);
    // Accepts both ways of counting longitude: -170000 and 190000 both become 10000. The window
    // below does not wrap round at the ends of the range; it is pushed up at 0 and cut at 359999.
    const int shifted = longitude + 180000 > 360000 ? longitude - 180000 : longitude + 180000;
    const int lon_min = std::max(0, shifted - width / 2);
    const int lon_max = std::min(lon_min + width, 359999);
    char text[128];
    // A map name too long for the buffer is cut by snprintf.
    snprintf(text, sizeof text, "MAP: 10000 %d %d %d %d %s", lat_min, lat_max, lon_min, lon_max,
             map_name ? map_name : "");
    return text;
}

// True once the pending buffer is written; false when the file takes no more now (errno
// EAGAIN) or a write failed (errno tells).
bool MapClient::WritePending()
{
    const uint8_t* data = m_pending->m_data + m_pending->m_offset;
    // The closing NUL marks the end of the map and is not part of the file. A last buffer holding
    // nothing else has length 0 here and counts as written.
    const uint32_t length = m_pending->m_length - (m_pending_last ? 1 : 0);
    while (m_pending_done < length) {
        ssize_t written = ::write(m_fd, data + m_pending_done, length - m_pending_done);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of nothing leaves errno unset, so it is given the meaning of "try again", which
        // StoreChunk tells apart from a real error.
        if (written == 0)
            errno = EAGAIN;
        if (written <= 0)
            return false;
        // Kept between calls: if 600 of 1000 bytes were taken, the next call goes on at byte 600.
        m_pending_done += static_cast<uint32_t>(written);
        m_stored += static_cast<uint32_t>(written);
    }
    return true;
}

void MapClient::StoreChunk()
{
    // A buffer still pending from a partial write is finished before another is fetched, which
    // keeps the bytes in order.
    if (!m_pending) {
        m_pending = m_connection ? m_connection->pop_rx() : nullptr;
        // Nothing is queued: the file is no longer watched, as it would keep signalling writable,
        // and going back to Requesting lets the next Data event call this method again.
        if (!m_pending) {
            SetFlags(0);
            m_state = kRequesting;
            return;
        }
        m_pending_done = 0;
        m_pending_last = m_pending->m_length > 0 &&
                         m_pending->m_data[m_pending->m_offset + m_pending->m_length - 1] == 0;
    }
    if (!WritePending()) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            PrintLevel(0, "MapClient: writing the map file failed: %s\n", strerror(errno));
            // Also releases the pending buffer, through CloseMapFile, and sets the state to Idle.
            AbandonDownload();
            return;
        }
        SetFlags(WRITE);  // the rest at the next writability
        return;
    }
    // The file is closed and the thanks sent at the next writability, not here; until then further
    // Data events are ignored.
    if (m_pending_last)
        m_state = kWritingLast;
    MssgBuf::Release(m_pending, kRxOwner);
    m_pending = nullptr;
    // One buffer is stored per call; staying watched brings the event that handles the next one.
    SetFlags(WRITE);
}

void MapClient::CloseMapFile()
{
    // A buffer left half written belongs to this object and would leak if not released here. The
    // method may be called with no file open or twice in a row, as m_pending and m_fd are reset.
    if (m_pending) {
        MssgBuf::Release(m_pending, kRxOwner);
        m_pending = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    m_fd = -1;
}

void MapClient::SendThanks()
{
    // sizeof counts the NUL, so eight bytes are sent.
    if (m_connection)
        m_connection->write_socket(kThanks, sizeof kThanks);
}

void MapClient::NextServer()
{
    // The ring has no end, so after the last server the first follows; with a single one this
    // changes nothing.
    if (m_current)
        m_current = m_current->next;
}

// Removes the download, not the map file in use, which a failed attempt leaves as it was.
void MapClient::RemoveMapFile() { unlink(SystemPath(g_download_path.c_str()).c_str()); }

void MapClient::DropConnection()
{
    if (!m_connection)
        return;
    StreamClient* connection = m_connection;
    // Cleared first, so a disconnect callback arriving during shutdown would find no connection
    // and not delete it a second time.
    m_connection = nullptr;
    connection->shutdown();
    delete connection;
}

void MapClient::NotifyMapReady() { g_map_ready.Invoke(); }

void MapClient::ReleaseReceived()
{
    while (MssgBuf* buf = m_connection ? m_connection->pop_rx() : nullptr)
        MssgBuf::Release(buf, kRxOwner);
}

// A server that closes before the map's end (the NUL) leaves no map: said in the log, a few
// lines per interval however often it happens. Made at the first one, so after the event
// loop whose clock it reads.
void MapClient::ReportCutShort()
{
    static RateLimitedLog log("MapClient cut maps", 0);
    // Names the current server, so the table puts this action ahead of NextServer; the byte count
    // starts again at each OpenMapFile.
    log.Print("MapClient: the map from %s port %d ended short after %u bytes; no map taken\n",
              m_current ? m_current->host.c_str() : "?", m_current ? m_current->port : 0,
              m_stored);
}

// The download ends before the map's end: as when the server closes while a request is
// outstanding.
void MapClient::AbandonDownload()
{
    StopTimer();
    DropConnection();
    NextServer();
    CloseMapFile();
    RemoveMapFile();
    // Set here because the table entries using this action give no next state, and StoreChunk
    // calls it directly.
    m_state = kIdle;
}

// --- Console ------------------------------------------------------------------------------

int MapClient::Command(void* context, Console::Session* session, int argc, char** argv)
{
    MapClient* self = static_cast<MapClient*>(context);
    if (!self || !session)
        return 0;
    // Drops the command's own name, so the shared handler sees only the words after it.
    MobilityParamsCommand(session, argc - 1, argv + 1, self->m_stats, self->m_params,
                          self->m_trace, "MapClientTimer");
    return 0;
}

// --- Tests --------------------------------------------------------------------------------

void MapClient::SetEventLoop(EventLoop* loop)
{
    // Comes before the loop is exchanged, because the handler has to be removed from the loop it
    // was added to.
    CloseMapFile();
    m_loop = loop;
    m_event_loop = loop ? loop : MainEventLoop();
}

void MapClient::ResetForTest()
{
    Timer::Oneshot::Deactivate();
    if (m_connection) {
        StreamClient* connection = m_connection;
        m_connection = nullptr;
        delete connection;
    }
    // The event loop is kept, so the client can be used again after a new Reload.
    CloseMapFile();
    FreeRing();
    m_state = kIdle;
    m_map_name.clear();
    g_map_ready.Reset();
    g_map_version = 1;
    g_map_file_path.clear();
    g_download_path.clear();
    g_bad_map_path.clear();
}

MapClient& GetMapClient()
{
    static MapClient client;
    return client;
}

}  // namespace Corvane
