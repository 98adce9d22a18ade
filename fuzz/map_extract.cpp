// Fuzzes the map handler's extraction (MapHandler::ExtractChunk): byte 0 picks the maplet
// (0 the main map), byte 1 the chunk size, the rest is the map file. Whatever the text,
// the extraction reads only its chunks, the text it queues is the same for every way the
// file is cut into chunks, holds no more than the file plus the maplet numbers it adds, is
// handed to the parser and to lookups, and every buffer goes back to the pool.
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "mobility/MapHandler.h"
#include "mobility/core/BeamMap.h"

using namespace Corvane;

namespace {

std::string Extract(const std::string& text, size_t chunk, int maplet)
{
    MapHandler& handler = GetMapHandler();
    handler.ResetExtraction();
    for (size_t at = 0; at < text.size() && handler.GetState() != MapHandler::kEOF; at += chunk) {
        const size_t n = std::min(chunk, text.size() - at);
        handler.ExtractChunk(text.data() + at, int(n), maplet);
    }
    std::string out;
    for (MssgBuf* buf = MapHandler::s_MssgQueue.Oldest(); buf;
         buf = MapHandler::s_MssgQueue.Newer(buf)) {
        Check(buf->m_offset + buf->m_length <= MssgBuf::kDataSize);
        out.append(reinterpret_cast<const char*>(buf->m_data + buf->m_offset), buf->m_length);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        SilenceLogs();
        return true;
    }();
    (void)ready;
    if (size < 2)
        return 0;
    const int maplet = data[0] % 8;
    const size_t chunk = size_t(data[1]) % MapHandler::kChunkSize + 1;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const uint32_t in_use = BuffersInUse();
    MapHandler& handler = GetMapHandler();

    handler.ResetForTest();
    const std::string whole = Extract(text, MapHandler::kChunkSize, maplet);
    handler.ResetForTest();
    const std::string cut = Extract(text, chunk, maplet);
    Check(whole == cut);
    // Each maplet opening adds at most its number and a blank (or ":N").
    size_t openings = 0;
    for (size_t i = 1; i < text.size(); ++i)
        openings += text[i - 1] == ':' && text[i] == '{';
    Check(cut.size() <= text.size() + openings * 12 + 12);

    // The parser reads the queued text; an accepted map answers lookups.
    BeamMap* map = BeamMap::Parse(&MapHandler::ReadQueued);
    MapHandler::s_MssgQueue.ReleaseAll();
    if (map) {
        for (int lat = -90000; lat <= 90000; lat += 30000) {
            map->latitude = lat;
            map->longitude = 0;
            Check(map->Locate() <= 1);
        }
        delete map;
    }
    handler.ResetForTest();
    Check(BuffersInUse() == in_use);
    return 0;
}
