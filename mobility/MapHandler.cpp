/*
 * Reads the beam map from disk one chunk per file readiness, cuts out either the main map or one
 * numbered maplet, and hands that text to the parser. Requests become events for a state table,
 * which allows one read at a time; a request that arrives meanwhile is remembered and served after
 * the parse. Extracted text waits in a static queue until the read ends, when BeamMap::Parse pulls
 * it out through ReadQueued. A whole map that is accepted replaces the one in memory, a download
 * also becomes the map file, and a refused text is linked to the bad-map file.
 */
#include "mobility/MapHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/Command.h"
#include "console/Session.h"
#include "mobility/MapClient.h"
#include "mobility/MobilityCommands.h"
#include "mobility/MobilityManager.h"
#include "mobility/core/BeamMap.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/RateLimitedLog.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

// Negative silences the error messages, 0 and up reports them, and above 3 also traces events and
// chunk sizes.
int map_global_debug_level = 0;

// Owned here: ParseMap deletes the old map when it puts a new one in its place. Null until a whole
// map has been accepted.
BeamMap* MapHandler::s_CurrentMap = nullptr;
// Static because ReadQueued is passed to the parser as a plain function, with no object to find
// the queue through.
MssgQueue MapHandler::s_MssgQueue("MapHandler::s_MssgQueue");

namespace {

const char kOwner[] = "MapHandler";
const char kRunDirectory[] = "/var/run/corvane";
const char kSubmapPrefix[] = "submap_";
// The map files the console removes: always under the fixed data root.
const char kFixedMapFile[] = "/etc/corvane/sorvik/mapfile";
const char kFixedCurrentMap[] = "/etc/corvane/sorvik/curr_v2.map";

CallbackRef<CallbackBuffer> g_map_updated;
CallbackRef<CallbackBuffer> g_bad_map;

// Maplet 3 gives "/var/run/corvane/submap_3.txt", maplet 0 (the main map) "submap_0.txt"; callers
// still have to put the system root in front.
std::string SubmapPath(int maplet)
{
    return std::string(kRunDirectory) + "/" + kSubmapPrefix + std::to_string(maplet) + ".txt";
}

// Counts from the data offset to the end of the buffer, text already stored included; the free
// space is this minus m_length.
uint32_t Room(const MssgBuf* buf) { return MssgBuf::kDataSize - buf->m_offset; }

}  // namespace

// For each event and state: whether the combination is a program fault, the next state
// and the actions in order. An Init during a read is ignored; a time-out during a read
// abandons it and tries again later.
#define NONE {nullptr}
#define ACT(...) {__VA_ARGS__}
#define INVALID {true, -1, NONE}
#define SAME {false, -1, NONE}
// Rows are events, columns the states Idle, Reading, EOF and Closing. MapAvail and Timeout start
// the timer even when the open failed and left the state Idle, so the open is tried again; Init
// starts no timer and a failed open there is not repeated.
const MapHandler::Row MapHandler::kTable[kEventCount][kStateCount] = {
    // Init
    {{false, kReading, ACT(&MapHandler::OpenMapFile)}, SAME, SAME, INVALID},
    // MapAvail
    {{false, kReading, ACT(&MapHandler::OpenMapFile, &MapHandler::StartTimer)}, SAME, SAME, SAME},
    // OKtoRead
    {INVALID, {false, -1, ACT(&MapHandler::ReadChunk)},
     {false, kIdle, ACT(&MapHandler::StopTimer, &MapHandler::CloseMapFile, &MapHandler::ParseMap)},
     INVALID},
    // Timeout
    {{false, kReading, ACT(&MapHandler::OpenMapFile, &MapHandler::StartTimer)},
     {false, -1, ACT(&MapHandler::AbandonRead)}, {false, -1, ACT(&MapHandler::AbandonRead)},
     INVALID},
};
#undef NONE
#undef ACT
#undef INVALID
#undef SAME

// The second name list puts this object after MapClient, in which Init installs a callback.
MapHandler::MapHandler()
    : InitReload("MapHandler", "MobilityManager,MapClient"),
      Timer::Oneshot("MapHandlerTimer"),
      FileDescriptorHandler("MapFileIn", READ)
{}

MapHandler::~MapHandler()
{
    ResetForTest();
}

const char* MapHandler::StateName(int state)
{
    static const char* const kNames[kStateCount] = {"Idle", "Reading", "EOF", "Closing"};
    return state >= 0 && state < kStateCount ? kNames[state] : "?";
}

const char* MapHandler::EventName(int event)
{
    static const char* const kNames[kEventCount] = {"Init", "MapAvail", "OKtoRead", "Timeout"};
    return event >= 0 && event < kEventCount ? kNames[event] : "?";
}

// The manager passed in is not used: the timer hangs under the mobility group instead.
bool MapHandler::Init(Timer::Manager*)
{
    Timer::Oneshot::SetManager(Mobility::GetMobilityGroup());
    MapClient::SetMapReadyCallback(MakeCallback(this, &MapHandler::OnMapDownloaded));
    BeamMap::s_MapletHook = MakeCallback(this, &MapHandler::LoadMaplet);
    AddMobilityCommand(Console::kMaskAnyLevel, MapCommand, this, "map", "debug/show/delete");
    AddMobilityCommand(Console::kMaskAnyLevel, MobilityControlCommand, this, "maphandler/control",
                       "Map handler control command");
    AddMobilityCommand(Console::kMaskAnyLevel, ParamsCommand, this, "maphandler/params",
                       "stats | params | debug");
    // It removes and writes files: administrators only.
    AddMobilityCommand(Console::kMaskAdmin, SubmapPrintCommand, this, "maphandler/submap_print",
                       "Print Submap");
    return true;
}

bool MapHandler::Reload(Options*)
{
    HandleEvent(kInit);
    return true;
}

// Drops a maplet request still waiting, since its number counts maplets of the map being replaced.
void MapHandler::OnMapDownloaded()
{
    m_download_waiting = true;
    m_maplet_load = false;
    m_requested_maplet = 0;
    Request();
}

// Holds a single number: a second call made during a read replaces the first, and only the last
// maplet asked for is loaded.
void MapHandler::LoadMaplet(int n)
{
    m_requested_maplet = n;
    m_maplet_load = true;
    Request();
}

// In Idle the event opens the file at once. In the other states the table ignores it, so the flag
// alone carries the request to the end of ParseMap.
void MapHandler::Request()
{
    if (m_state != kIdle)
        m_request_waiting = true;  // served once the read in progress is parsed
    HandleEvent(kMapAvail);
}

void MapHandler::SetMapUpdatedCallback(const CallbackRef<CallbackBuffer>& callback)
{
    g_map_updated = callback;
}

void MapHandler::SetBadMapCallback(const CallbackRef<CallbackBuffer>& callback)
{
    g_bad_map = callback;
}

void MapHandler::OnReadable() { HandleEvent(kOKtoRead); }
void MapHandler::OnWritable() {}
void MapHandler::OnTimeout(uint32_t) { HandleEvent(kTimeout); }

// Actions run after the state is set and may set it again: OpenMapFile falls back to Idle when it
// fails, and ReadChunk and ExtractMaplet move to EOF although their table entry changes nothing.
// An invalid combination ends the process.
void MapHandler::HandleEvent(Event event)
{
    if (map_global_debug_level > 3)
        Print("maphandler s=%s,e=%s\n", StateName(m_state), EventName(event));
    const Row& row = kTable[event][m_state];
    if (row.invalid) {
        if (map_global_debug_level >= 0)
            Print("Maphandler internal error: invalid state/event combo");
        abort();
    }
    if (row.next >= 0)
        m_state = static_cast<State>(row.next);
    // The list ends at its first null entry, or after all its slots.
    for (Action action : row.actions) {
        if (!action)
            break;
        (this->*action)();
    }
}

// --- Actions ------------------------------------------------------------------------------

void MapHandler::OpenMapFile()
{
    // Brace depths and the maplet count run across chunks, so a read must not start with those of
    // the one before.
    ResetExtraction();
    // A download not read yet goes first, as the main map: the maplets of the map in use
    // mean nothing in the new one, and its own lookups ask for its maplets.
    m_read_download = m_download_waiting;
    m_download_waiting = false;
    if (m_read_download) {
        m_requested_maplet = 0;
        m_maplet_load = false;
    }
    // Copies of the request for this read. LoadMaplet or OnMapDownloaded may change the requested
    // values while chunks are still coming in, and extraction and parsing must stay with what was
    // opened.
    m_read_maplet = m_requested_maplet;
    m_read_maplet_load = m_maplet_load;
    m_request_waiting = false;
    const std::string& path =
        m_read_download ? MapClient::DownloadPath() : MapClient::MapFilePath();
    m_fd = open(SystemPath(path.c_str()).c_str(), O_RDONLY | O_NONBLOCK);
    // Device and inode identify the opened file later on, when its name may already belong to a
    // newer download.
    struct stat read_file;
    if (m_fd >= 0 && fstat(m_fd, &read_file) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        // The table has already set Reading, so a failed open has to take the state back;
        // otherwise later requests would wait for a read that does not exist.
        m_state = kIdle;
        return;
    }
    m_read_device = read_file.st_dev;
    m_read_inode = read_file.st_ino;
    SetFlags(READ);
    // Without a loop no readiness would ever arrive, so the file is closed again and the state
    // returns to Idle.
    if (m_event_loop && m_event_loop->AddHandler(this)) {
        m_state = kReading;
        return;
    }
    ::close(m_fd);
    m_fd = -1;
    m_state = kIdle;
}

// The same interval limits a running read and spaces the retries: on expiry, Reading and EOF
// abandon the read while Idle opens the file again.
void MapHandler::StartTimer() { Timer::Oneshot::Start(kRetryMs); }

void MapHandler::StopTimer() { Timer::Oneshot::Deactivate(); }

// Does one read per readiness event. The end of the file only sets EOF; closing and parsing follow
// at the next readiness, through the table.
void MapHandler::ReadChunk()
{
    char chunk[kChunkSize];
    const ssize_t count = ::read(m_fd, chunk, sizeof chunk);
    if (count > 0) {
        // For a maplet this may itself set EOF, once the closing brace is found, and the rest of
        // the file is then not read.
        ExtractChunk(chunk, static_cast<int>(count), m_read_maplet);
        return;
    }
    if (count < 0)
        return;  // the next readiness reads again
    // Reached at the end of the file. The message is given only if an extract was really written,
    // and the print request is used up either way.
    if (m_print) {
        const std::string path = SubmapPath(m_read_maplet);
        if (access(SystemPath(path.c_str()).c_str(), F_OK) == 0)
            PrintLevel(0, "\n FILE %s is written to the flash", path.c_str());
    }
    m_print = false;
    // The next read without a maplet request is to fetch the main map; a request already waiting
    // has put its own number here, which must survive.
    if (!m_request_waiting)
        m_requested_maplet = 0;
    m_state = kEOF;
}

void MapHandler::CloseMapFile()
{
    if (m_fd >= 0 && ::close(m_fd) != 0 && map_global_debug_level >= 0)
        Print("Error closing mapfile: %s\n", strerror(errno));
    // Runs even when no file is open, as when the loop is changed or the object reset.
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    // Keeps a second call from closing a descriptor number that may belong to another file by
    // then.
    m_fd = -1;
}

// True while path still names the file this read opened (a new download replaces the
// download file under the read).
bool MapHandler::StillReadFile(const std::string& path) const
{
    struct stat now;
    return stat(path.c_str(), &now) == 0 && now.st_dev == m_read_device &&
           now.st_ino == m_read_inode;
}

// A download that parsed as a map becomes the map file, whose maplets are read from now on.
// False, and the map in use kept, when that cannot be done.
bool MapHandler::InstallDownload()
{
    const std::string download = SystemPath(MapClient::DownloadPath().c_str());
    const std::string map_file = SystemPath(MapClient::MapFilePath().c_str());
    if (!StillReadFile(download))
        return false;  // a newer download took its place: that one is read next
    if (rename(download.c_str(), map_file.c_str()) == 0)
        return true;
    PrintLevel(0, "MapHandler: cannot make %s the map file: %s; the map in use stays\n",
               MapClient::DownloadPath().c_str(), strerror(errno));
    return false;
}

// Cuts the text so that the collected messages never exceed kParserMessagesMax; further messages
// are dropped.
void MapHandler::AddParserMessage(void* context, const char* text)
{
    std::string* messages = static_cast<std::string*>(context);
    if (messages->size() < kParserMessagesMax)
        messages->append(text, strnlen(text, kParserMessagesMax - messages->size()));
}

// Runs with the state already Idle and the file closed, so the callbacks below may start a new
// read from inside it. An empty queue, as after an empty file or a maplet number beyond the last
// one, counts as a refusal.
void MapHandler::ParseMap()
{
    BeamMap* result = nullptr;
    // The parser's messages are part of the refusal, logged with it.
    std::string messages;
    if (!s_MssgQueue.IsEmpty()) {
        BeamMap::SetMessageSink(AddParserMessage, &messages);
        result = BeamMap::Parse(&MapHandler::ReadQueued);
        // The sink points at a local string and must be cleared before this function returns.
        BeamMap::SetMessageSink(nullptr, nullptr);
    }
    // A parser that stops early leaves text behind, which would otherwise come ahead of the next
    // read's text.
    s_MssgQueue.ReleaseAll();

    if (result) {
        // The parser returns the current map itself when the text was a maplet grafted into it;
        // another pointer is a new whole map, owned here.
        if (result != s_CurrentMap) {
            if (m_read_maplet_load || (m_read_download && !InstallDownload())) {
                delete result;  // a whole map where a maplet was asked for, or not installed
            } else {
                // The bounds are computed before the map becomes the current one.
                result->ComputeInnerBounds(kInnerMargin);
                delete s_CurrentMap;
                s_CurrentMap = result;
            }
        } else if (m_read_download) {
            DiscardDownload();  // a maplet's text: not a map to read maplets from
        }
        // Maplets graft into the map the selector looks positions up in.
        BeamMap::SetLastWholeMap(s_CurrentMap);
        g_map_updated.Invoke();
    } else {
        // Goes before the callback: it works from m_read_download and the file identity of this
        // read, which a callback starting another read would overwrite.
        RefuseMap(messages);
        g_bad_map.Invoke();
    }
    // A callback may already have started the next read, in which case the state is no longer Idle
    // and OpenMapFile has cleared the flag.
    if (m_request_waiting && m_state == kIdle) {
        m_request_waiting = false;
        HandleEvent(kMapAvail);
    }
}

// The download that was read goes, unless a newer one has taken its name.
void MapHandler::DiscardDownload()
{
    const std::string download = SystemPath(MapClient::DownloadPath().c_str());
    if (StillReadFile(download))
        unlink(download.c_str());
}

// A text that does not parse: kept as the bad map for inspection, the map file untouched.
// Said in the log with the parser's messages, a few refusals per interval however often
// they come (a server can send bad maps at every request). The log is made at the first
// refusal, so after the event loop whose clock it reads.
void MapHandler::RefuseMap(const std::string& messages)
{
    // With a negative debug level only the parser's own messages are left, and if there are none
    // nothing is logged.
    std::string said = messages;
    const std::string& read_path =
        m_read_download ? MapClient::DownloadPath() : MapClient::MapFilePath();
    const std::string read_file = SystemPath(read_path.c_str());
    const std::string bad_map = SystemPath(MapClient::BadMapPath().c_str());
    if (map_global_debug_level >= 0)
        said += "Saving an unparsable mapfile for debug.\n";
    // Without this test the link below would save the newer download, which has not been parsed
    // yet, as the bad map.
    if (m_read_download && !StillReadFile(read_file)) {
        if (map_global_debug_level >= 0)
            said += "Save of " + MapClient::BadMapPath() + " failed:the download was replaced\n";
    } else if (link(read_file.c_str(), bad_map.c_str()) != 0 && map_global_debug_level >= 0) {
        said += "Save of " + MapClient::BadMapPath() + " failed:" + strerror(errno) + "\n";
    }
    // Removes only the download's name; after a successful link the data lives on under the
    // bad-map name, so the link has to come first. Since link does not overwrite, an earlier bad
    // map stays until someone removes it.
    if (m_read_download)
        DiscardDownload();
    if (said.empty())
        return;
    if (!m_refusals)
        m_refusals.reset(new RateLimitedLog("MapHandler refused maps", 0));
    m_refusals->Print("%s", said.c_str());
}

// A read that took too long: dropped, and the file is read again after the retry time.
void MapHandler::AbandonRead()
{
    // OpenMapFile cleared this flag when it took up the download.
    if (m_read_download)
        m_download_waiting = true;  // the retry reads the download again
    CloseMapFile();
    if (m_buffer) {
        MssgBuf::Release(m_buffer, kOwner);
        m_buffer = nullptr;
    }
    // Text of the dropped read must go, as the retry starts at the beginning of the file and would
    // queue it twice.
    s_MssgQueue.ReleaseAll();
    m_state = kIdle;
    StartTimer();
}

// --- Extraction ---------------------------------------------------------------------------

void MapHandler::ResetExtraction()
{
    m_selected_depth = 0;
    m_nested_depth = 0;
    m_maplet_counter = 0;
    m_colon_ends_chunk = false;
}

// Splits text over as many buffers as it needs. With 10 bytes free and 25 to add, 10 go into this
// buffer and 15 into the next. If no further buffer can be had, m_buffer becomes null and the rest
// of the text is dropped.
void MapHandler::Append(const char* data, int length)
{
    while (length > 0 && m_buffer) {
        uint32_t room = Room(m_buffer) - m_buffer->m_length;
        if (room == 0) {
            // Full: the text goes on in a further buffer.
            MssgBuf* full = m_buffer;
            m_buffer = MssgBuf::Allocate(kOwner, kHeadroom);
            if (m_buffer)
                memset(m_buffer->m_data + m_buffer->m_offset, ' ', Room(m_buffer));
            Queue(full);
            continue;
        }
        const uint32_t count = static_cast<uint32_t>(length) < room ? length : room;
        memcpy(m_buffer->m_data + m_buffer->m_offset + m_buffer->m_length, data, count);
        m_buffer->m_length += count;
        data += count;
        length -= static_cast<int>(count);
    }
}

void MapHandler::AppendNumber(const char* format, int number)
{
    char text[24];
    // The result is the full length even if the text were cut, so formats must fit the array;
    // ":%d" and "%d " need at most 13 bytes with the NUL.
    const int length = snprintf(text, sizeof text, format, number);
    Append(text, length);
}

// Takes over the buffer: it is either released here, when empty, or owned by the queue. Callers
// must not keep using it.
void MapHandler::Queue(MssgBuf* buf)
{
    if (buf->m_length == 0) {
        MssgBuf::Release(buf, kOwner);
        return;
    }
    s_MssgQueue.Append(buf);
    if (m_print)
        SaveSubmap(buf);
}

void MapHandler::SaveSubmap(const MssgBuf* buf) const
{
    const std::string path = SystemPath(SubmapPath(m_read_maplet).c_str());
    // Appends, because one extract can span several buffers and chunks; SubmapPrintCommand removes
    // the old files first for the same reason.
    if (FILE* file = fopen(path.c_str(), "a+")) {
        fwrite(buf->m_data + buf->m_offset, 1, buf->m_length, file);
        fclose(file);
    }
}

// Each chunk gets a fresh buffer, queued at the end even if partly filled, so nothing is held in
// m_buffer between readiness events.
void MapHandler::ExtractChunk(const char* data, int length, int maplet)
{
    if (map_global_debug_level > 3)
        Print("\n  Map Handler GetData Seqnum :%d size of the buffer:%d ", maplet, length);
    m_buffer = MssgBuf::Allocate(kOwner, kHeadroom);
    if (!m_buffer)
        return;  // the chunk is dropped
    memset(m_buffer->m_data + m_buffer->m_offset, ' ', Room(m_buffer));
    if (maplet == 0)
        ExtractMain(data, length);
    else
        ExtractMaplet(data, length, maplet);
    // Null when an allocation failed on the way or ExtractMaplet has already queued it.
    if (m_buffer) {
        Queue(m_buffer);
        m_buffer = nullptr;
    }
    // A maplet opens with ":{", and the pair may be split: one chunk ends in ':' and the next
    // starts with '{'.
    m_colon_ends_chunk = length > 0 && data[length - 1] == ':';
}

// Copies the text with the inside of each maplet replaced by its number. "A:{b:{c}}D:{e}" becomes
// "A:{1 }D:{3 }": the nested maplet 2 is left out but still counted, so the numbers follow the
// opening braces of the whole file and match those ExtractMaplet counts.
void MapHandler::ExtractMain(const char* data, int length)
{
    // Start of the text not yet copied. It restarts at 0 in each chunk; a maplet still open from
    // the previous chunk copies nothing until its closing brace moves it.
    int segment = 0;
    for (int i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '{') {
            const bool opens_maplet = i > 0 ? data[i - 1] == ':' : m_colon_ends_chunk;
            if (opens_maplet) {
                ++m_maplet_counter;
                if (m_selected_depth > 0) {
                    ++m_selected_depth;  // inside a maplet being left out
                } else {
                    m_selected_depth = 1;
                    Append(data + segment, i - segment + 1);
                    AppendNumber("%d ", m_maplet_counter);
                }
            } else if (m_selected_depth > 0) {
                // A plain block inside the left-out maplet; counting it keeps its closing brace
                // from ending the maplet early.
                ++m_selected_depth;
            }
        } else if (c == '}' && m_selected_depth > 0) {
            if (--m_selected_depth == 0)
                segment = i;  // the maplet's closing brace starts the next copy
        }
    }
    if (m_selected_depth == 0)
        Append(data + segment, length - segment);
}

// Copies one maplet, with maplets nested in it replaced by their numbers. From "A:{b:{c}}D:{e}",
// maplet 1 gives ":1{b:{2 }}" and maplet 2 gives ":2{c}". The selected depth counts braces of the
// wanted maplet, the nested depth those inside a maplet left out of it.
void MapHandler::ExtractMaplet(const char* data, int length, int maplet)
{
    int segment = 0;
    for (int i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '{') {
            const bool opens_maplet = i > 0 ? data[i - 1] == ':' : m_colon_ends_chunk;
            // The count goes up for every maplet opened, the ones before the wanted one included;
            // those fall through and, with both depths at 0, change nothing.
            if (opens_maplet && ++m_maplet_counter >= maplet) {
                if (m_selected_depth == 0) {
                    // Maplet N starts: its text is ":N" and its block.
                    m_selected_depth = 1;
                    if (m_buffer)
                        m_buffer->m_length = 0;
                    AppendNumber(":%d", m_maplet_counter);
                    segment = i;
                } else if (m_nested_depth > 0) {
                    // A maplet within a nested one: its number is used up, but none of its text is
                    // copied.
                    ++m_nested_depth;
                } else {
                    m_nested_depth = 1;
                    Append(data + segment, i - segment + 1);
                    AppendNumber("%d ", m_maplet_counter);
                }
                continue;
            }
            if (m_selected_depth > 0) {
                if (m_nested_depth > 0)
                    ++m_nested_depth;
                else
                    ++m_selected_depth;
            }
        } else if (c == '}') {
            // While a nested maplet is open its braces are counted apart, so the wanted maplet's
            // depth stays put. Its closing brace starts the next copy.
            if (m_nested_depth > 0) {
                if (--m_nested_depth == 0)
                    segment = i;
            } else if (m_selected_depth > 0 && --m_selected_depth == 0) {
                Append(data + segment, i - segment + 1);
                if (m_buffer) {
                    Queue(m_buffer);
                    // Null tells ExtractChunk that the buffer has already gone to the queue.
                    m_buffer = nullptr;
                }
                if (m_print) {
                    PrintLevel(0, "\n FILE /var/run/corvane/submap_%d.txt is written to the flash",
                               maplet);
                    m_print = false;
                }
                // The wanted text is complete, so the next readiness closes the file and parses
                // without reading on.
                m_state = kEOF;
                return;
            }
        }
    }
    // The maplet goes on in the next chunk. Inside a nested maplet there is nothing to copy.
    if (m_selected_depth > 0 && m_nested_depth == 0)
        Append(data + segment, length - segment);
}

// The parser's input function: returns the number of bytes copied, 0 at the end of the text. A
// queued buffer of 100 bytes read with a capacity of 64 gives 64, then the remaining 36, and is
// released only when emptied.
int MapHandler::ReadQueued(char* destination, int capacity)
{
    while (MssgBuf* buf = s_MssgQueue.Oldest()) {
        if (buf->m_length == 0) {
            s_MssgQueue.Remove(buf);
            MssgBuf::Release(buf, kOwner);
            continue;
        }
        const uint8_t* data = buf->m_data + buf->m_offset;
        // A negative capacity would turn into a huge number in the unsigned comparison below.
        if (capacity < 0)
            capacity = 0;
        if (buf->m_length > static_cast<uint32_t>(capacity)) {
            memcpy(destination, data, static_cast<size_t>(capacity));
            // Moving the offset keeps the unread rest in place at the head of the queue.
            buf->m_offset += static_cast<uint32_t>(capacity);
            buf->m_length -= static_cast<uint32_t>(capacity);
            return capacity;
        }
        const int count = static_cast<int>(buf->m_length);
        memcpy(destination, data, buf->m_length);
        s_MssgQueue.Remove(buf);
        MssgBuf::Release(buf, kOwner);
        return count;
    }
    return 0;
}

// --- Console ------------------------------------------------------------------------------

namespace {

bool IsAdmin(Console::Session* session)
{
    return Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel());
}

// Prints the map file in use up to its first '('; nothing from that character on is shown.
// Messages name the board path, while the file is opened under the system root.
void ShowMapFile(Console::Session* session)
{
    const std::string& path = MapClient::MapFilePath();
    const int fd = open(SystemPath(path.c_str()).c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        session->Printf("Error Opening file: %s", path.c_str());
        return;
    }
    session->Printf(" Contents from the file %s are displayed \n\n", path.c_str());
    char block[MapHandler::kChunkSize];
    ssize_t count;
    while ((count = ::read(fd, block, sizeof block)) > 0) {
        const void* stop = memchr(block, '(', static_cast<size_t>(count));
        const int shown = stop ? static_cast<int>(static_cast<const char*>(stop) - block)
                               : static_cast<int>(count);
        session->write(block, shown);
        if (stop)
            break;
    }
    ::close(fd);
}

void DeleteMapFile(Console::Session* session, const char* which)
{
    const char kUsage[] = "Usage: map delete maplet/curr.map\n";
    // Without administrator level the answer is the same usage text as for a missing argument.
    if (!which || !IsAdmin(session)) {
        session->Printf("%s", kUsage);
        return;
    }
    if (strcmp(which, "maplet") == 0) {
        if (unlink(SystemPath(kFixedMapFile).c_str()) == 0)
            session->Printf("mapfile removed Successfully");
        else
            session->Printf("Failed to remove mapfile ");
    } else if (strcmp(which, "curr.map") == 0) {
        if (unlink(SystemPath(kFixedCurrentMap).c_str()) == 0)
            session->Printf("curr.map removed Successfully");
        else
            session->Printf("Failed to remove curr_v2.map ");
    } else {
        session->Printf("%s", kUsage);
    }
}

}  // namespace

int MapHandler::MapCommand(void*, Console::Session* session, int argc, char** argv)
{
    if (!session)
        return 0;
    if (argc < 2) {
        session->Printf("Usage: map debug/show/delete");
        return 0;
    }
    if (strcmp(argv[1], "debug") == 0) {
        // Setting the level changes the program's log: admin only; anyone sees it.
        if (argc > 2 && !Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel())) {
            session->Printf("Usage: map debug/show/delete");
            return 0;
        }
        if (argc > 2) {
            int level = 0;
            // %i takes decimal, hexadecimal and octal, so "0x10" sets 16 and "010" sets 8; text
            // that is no number leaves the level as it was.
            if (sscanf(argv[2], "%i", &level) == 1)
                map_global_debug_level = level;
        }
        session->Printf("map_global_debug_level = %d\n", map_global_debug_level);
    } else if (strcmp(argv[1], "show") == 0) {
        ShowMapFile(session);
    } else if (strcmp(argv[1], "delete") == 0) {
        DeleteMapFile(session, argc > 2 ? argv[2] : nullptr);
    } else {
        session->Printf("Usage: map show/delete");
    }
    return 0;
}

int MapHandler::ParamsCommand(void* context, Console::Session* session, int argc, char** argv)
{
    MapHandler* self = static_cast<MapHandler*>(context);
    // Skips the command word, so the shared helper sees its own subcommand first.
    if (self && session)
        MobilityParamsCommand(session, argc - 1, argv + 1, self->m_stats, self->m_params,
                              self->m_trace, "MapHandlerTimer");
    return 0;
}

// Only arms the printing: the files are written by the next read that queues text, and the flag is
// cleared when that read ends.
int MapHandler::SubmapPrintCommand(void* context, Console::Session* session, int, char**)
{
    MapHandler* self = static_cast<MapHandler*>(context);
    if (!self || !session)
        return 0;
    self->m_print = true;
    // The earlier extracts go: every submap_* file of the run directory.
    const std::string directory = SystemPath(kRunDirectory);
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir))
            if (strncmp(entry->d_name, kSubmapPrefix, strlen(kSubmapPrefix)) == 0)
                unlink((directory + "/" + entry->d_name).c_str());
        closedir(dir);
    }
    session->Printf("please delete the submap file after reading");
    return 0;
}

// --- Tests --------------------------------------------------------------------------------

void MapHandler::SetEventLoop(EventLoop* loop)
{
    // The handler has to leave the old loop before the pointer moves on to the new one.
    CloseMapFile();
    m_event_loop = loop ? loop : MainEventLoop();
}

// Also the destructor's work, so it must cope with an object that never read anything. The current
// map and the queue are static and are emptied here too.
void MapHandler::ResetForTest()
{
    Timer::Oneshot::Deactivate();
    CloseMapFile();
    if (m_buffer) {
        MssgBuf::Release(m_buffer, kOwner);
        m_buffer = nullptr;
    }
    s_MssgQueue.ReleaseAll();
    delete s_CurrentMap;
    s_CurrentMap = nullptr;
    // The parser must not keep a pointer to the map just deleted.
    BeamMap::SetLastWholeMap(nullptr);
    // The hook was made with a pointer to this object and must not outlive it.
    BeamMap::s_MapletHook.Reset();
    m_state = kIdle;
    m_requested_maplet = 0;
    m_maplet_load = false;
    m_print = false;
    m_request_waiting = false;
    m_download_waiting = false;
    m_read_maplet = 0;
    m_read_maplet_load = false;
    m_read_download = false;
    m_refusals.reset();
    ResetExtraction();
    map_global_debug_level = 0;
    g_map_updated.Reset();
    g_bad_map.Reset();
}

// Built at the first call and destroyed at program exit.
MapHandler& GetMapHandler()
{
    static MapHandler handler;
    return handler;
}

}  // namespace Corvane
