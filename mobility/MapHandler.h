// MapHandler: turns the downloaded map file into the current beam map.
//
// On OnMapDownloaded (the map client's map-ready callback) the handler reads the download
// (MapClient::DownloadPath); on LoadMaplet (n) (the beam map's maplet hook: a lookup needs
// maplet n) and on every reload, the map file, which holds the map in use. It reads through
// the event loop, 1500 bytes per readiness, and cuts out the text asked for into pooled
// buffers on s_MssgQueue:
// - the main map (n = 0): the file with every top-level maplet ":{...}" reduced to
//   ":{<number> }";
// - maplet n: ":<n>" and the n-th maplet's block (maplets numbered 1, 2, ... in the order
//   of their ":{" in the file, nested ones included), its own inner maplets reduced.
// A ":" that ends one read and a "{" that starts the next form a maplet opening as if they
// had been read together; text that outgrows one buffer goes on in the next.
// At the end the queued text is parsed (BeamMap::Parse). A main map that parses becomes
// s_CurrentMap (its inner bounds computed with a margin of 400) and the previous map is
// destroyed; a download that does so is first renamed to the map file, so that the map in
// use and the file its maplets come from always go together. A maplet that parses has been
// grafted into s_CurrentMap. In both cases the map-updated callback runs. A text that does
// not parse (an empty extraction included, for instance a maplet number beyond the file's
// maplets) leaves the current map and the map file, links the file read as the bad-map file
// (MapClient::BadMapPath, an existing one kept), removes it when it was the download, and
// runs the bad-map callback (the map client's OnBadMap). The refusal, the parser's messages
// with it, is logged at level 0 through a rate-limited log (a few refusals per 10 s).
//
// Contracts for the beam selector:
// - s_CurrentMap is the map to look positions up in, or null before the first map; it is
//   replaced only from the event loop (never during a lookup), and only after the new map
//   is complete. After every parse the parser's last whole map is s_CurrentMap, so a
//   maplet always grafts into the current map. The gains of its power range are the map's
//   own MapGain and MidGain (call them on s_CurrentMap, never null there).
// - The map-updated callback (SetMapUpdatedCallback) runs after every successful parse,
//   main map or maplet; it may call LoadMaplet or look positions up at once.
// - A LoadMaplet or OnMapDownloaded during a read is served after that read's parse: the
//   maplet number and the maplet flag of a read are fixed when the file is opened. A
//   download waiting goes before a maplet asked for after it (that maplet is of the map
//   being replaced).
// - The map in use and its maplets stay readable after any bad or cut download.
// - A read that does not finish within 30 s is abandoned (file closed, text released) and
//   started again 30 s later.
//
// One process-wide object (GetMapHandler), registered as "MapHandler" after
// "MobilityManager,MapClient"; its timer hangs under "MobilityGroup". Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

#include "config/InitReload.h"
#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "runtime/Callback.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/MemberSet.h"
#include "runtime/Timer.h"

namespace Corvane {

class BeamMap;
class EventLoop;
class RateLimitedLog;

namespace Console {
class Session;
}

// The handler's trace level (console "map debug").
extern int map_global_debug_level;

class MapHandler : public InitReload, public Timer::Oneshot, public FileDescriptorHandler {
public:
    enum State { kIdle, kReading, kEOF, kClosing, kStateCount };
    enum Event { kInit, kMapAvail, kOKtoRead, kTimeout, kEventCount };

    static constexpr int kChunkSize = 1500;
    static constexpr uint32_t kHeadroom = 128;
    static constexpr uint32_t kRetryMs = 30000;
    static constexpr int kInnerMargin = 400;

    static BeamMap* s_CurrentMap;
    static MssgQueue s_MssgQueue;

    MapHandler();
    ~MapHandler() override;

    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;

    // The map client's report of a new map on disk: the main map is read.
    void OnMapDownloaded();
    // A lookup's request for maplet n.
    void LoadMaplet(int n);
    static void SetMapUpdatedCallback(const CallbackRef<CallbackBuffer>& callback);
    static void SetBadMapCallback(const CallbackRef<CallbackBuffer>& callback);

    // The parser's read function: the queued text, one buffer (or part of one) per call; 0
    // at the end.
    static int ReadQueued(char* destination, int capacity);
    // Cuts the text of the read's maplet (0: the main map) out of one chunk of the file
    // into buffers on s_MssgQueue.
    void ExtractChunk(const char* data, int length, int maplet);
    // Starts a new extraction (what opening the file does).
    void ResetExtraction();

    // Event sources.
    void OnReadable();
    void OnWritable();
    void OnTimeout(uint32_t now) override;

    State GetState() const { return m_state; }
    int GetRequestedMaplet() const { return m_requested_maplet; }
    bool GetMapletLoad() const { return m_maplet_load; }
    bool GetPrintFlag() const { return m_print; }
    static const char* StateName(int state);
    static const char* EventName(int event);

    // The loop the map file joins (null: the process-wide one).
    void SetEventLoop(EventLoop* loop);
    // The state of program start (tests): file closed, queue released, no map, Idle.
    void ResetForTest();

    void read() override { OnReadable(); }
    void write() override { OnWritable(); }

private:
    using Action = void (MapHandler::*)();
    struct Row {
        bool invalid;
        int next;  // -1: no change
        Action actions[3];
    };
    static const Row kTable[kEventCount][kStateCount];

    void HandleEvent(Event event);
    void Request();
    // The actions of the table.
    void OpenMapFile();
    void StartTimer();
    void StopTimer();
    void ReadChunk();
    void CloseMapFile();
    void ParseMap();
    void AbandonRead();

    bool StillReadFile(const std::string& path) const;
    bool InstallDownload();
    void DiscardDownload();
    void RefuseMap(const std::string& messages);
    static void AddParserMessage(void* context, const char* text);
    static constexpr size_t kParserMessagesMax = 400;

    // Appends bytes to the text, going on in a further buffer when the current one is full.
    void Append(const char* data, int length);
    void AppendNumber(const char* format, int number);
    void Queue(MssgBuf* buf);
    void SaveSubmap(const MssgBuf* buf) const;
    void ExtractMain(const char* data, int length);
    void ExtractMaplet(const char* data, int length, int maplet);

    static int MapCommand(void* context, Console::Session* session, int argc, char** argv);
    static int ParamsCommand(void* context, Console::Session* session, int argc, char** argv);
    static int SubmapPrintCommand(void* context, Console::Session* session, int argc, char** argv);

    ParamSet m_stats;
    ParamSet m_params;
    MemberSet m_trace;
    State m_state = kIdle;

    int m_requested_maplet = 0;
    bool m_maplet_load = false;
    bool m_print = false;
    // A request that arrived while a read was in progress.
    bool m_request_waiting = false;
    // A download on disk not read yet; whether the read in progress is of the download, and
    // the file it opened.
    bool m_download_waiting = false;
    bool m_read_download = false;
    dev_t m_read_device = 0;
    ino_t m_read_inode = 0;
    std::unique_ptr<RateLimitedLog> m_refusals;  // made at the first refusal
    // The maplet and flag of the read in progress, fixed at open.
    int m_read_maplet = 0;
    bool m_read_maplet_load = false;

    // Extraction state.
    int m_selected_depth = 0;
    int m_nested_depth = 0;
    int m_maplet_counter = 0;
    bool m_colon_ends_chunk = false;  // the previous chunk's last byte was ':'
    MssgBuf* m_buffer = nullptr;      // the buffer being filled
};

MapHandler& GetMapHandler();

}  // namespace Corvane
