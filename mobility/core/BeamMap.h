// The beam map: which beams serve a place, read from the map text the map server delivers.
//
// `BeamMap::Parse` reads a text through a read callback with a scanner and an LALR(1) parser
// generated at build time (MapScanner.l, MapParser.y). A whole map gives a new `BeamMap`
// (the caller owns it); a maplet text (":N" then a grid) is stored into the finer-grid word
// of the last whole map that asked for maplet N and gives that map back (still the caller's).
// A text that is not accepted gives nullptr, after one message on standard error in the form
// "while reading line %d:,%s\n" (lines count from 0).
//
// Grids are compiled into `BeamGrid` blocks: one heap block of bytes per grid, a byte per
// cell, each distinct (beam, gain, quality) stored once. A finer-grid word is pointer-sized
// and holds either the address of the finer grid's block or 2N + 1 for maplet N not loaded.
//
// Positions and bounds are thousandths of a degree. Parse and lookups run on the event-loop
// thread only: the scanner, the parser, the last whole map and the maplet hook are
// process-wide.
#pragma once

#include "runtime/Callback.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Corvane {

namespace beammap {
struct Axis;
struct Entry;
struct Rect;
}  // namespace beammap

// A tagged value of the header or of a beam definition: name = number or name = "text".
struct BeamTaggedValue {
    std::string name;
    bool numeric = false;
    int number = 0;
    std::string text;
};

struct BeamMapHeader {
    std::string name;
    int date[4] = {0, 0, 0, 0};
    std::vector<BeamTaggedValue> values;  // those left after the keys below were taken out
    int power[4] = {0, 0, 0, 0};          // {a, b, c, d} of power {a-b=c-d}
    std::string text;
    int lat_start = 0;
    int lat_end = 0;
    int lat_scale = 0;
    int lng_start = 0;
    int lng_scale = 0;
    int lng_end = 0;
    int hysteresis = 0;
    int rcv_only_support = 0;
    int zone_beam_start = 0;
};

struct BeamDef {
    std::string name;
    int beam = 0;  // map beam number
    std::vector<BeamTaggedValue> values;
};

struct CellBeam {
    uint8_t beam = 0;  // map beam number; 0 never names a beam
    uint8_t gain = 0;
    uint8_t quality = 0;
};

// A finer-grid word: a grid's block address, or 2N + 1 for maplet N not loaded.
using BeamGridWord = uintptr_t;

// The compact grid block. Layout (bytes): M, H, latitude scale, n, longitude scale, m, then
// only with finer grids 0 and g, the group table (K, L) pairs, at 2H the n latitude and m
// longitude divisions, the n x m cell values, at the next word boundary g finer-grid words,
// the multi-beam lists, the single entries (gain, quality) and a guard byte 255.
class BeamGrid {
public:
    static constexpr uint8_t kGuard = 255;
    static constexpr int kMaxDivisions = 20;

    // Frees a loaded grid and, recursively, its loaded finer grids; nothing for 0 or an odd
    // (maplet reference) word.
    static void Free(BeamGridWord word);

    // A grid has finer grids exactly when H > 3 and byte 6 is 0.
    static bool HasFiner(const uint8_t* grid);
    static int FinerCount(const uint8_t* grid);
    // The grid's finer-grid words (FinerCount of them).
    static BeamGridWord* FinerWords(uint8_t* grid);
};

class BeamMap {
public:
    static constexpr int kEntriesStep = 5;
    static constexpr int kMapletSlots = 4;
    static constexpr int kRootUnit = 10000;

    using ReadFunction = std::function<int(char* buffer, int max)>;

    BeamMap();
    ~BeamMap();
    BeamMap(const BeamMap&) = delete;
    BeamMap& operator=(const BeamMap&) = delete;

    // Parses one map or maplet text; see the contract at the top.
    static BeamMap* Parse(const ReadFunction& read);
    // The same over a text in memory.
    static BeamMap* ParseText(const std::string& text);
    // Makes map the whole map that later maplet texts graft into (null: none), as if it
    // had been the last whole map parsed. The owner of the current map calls it after it
    // has destroyed a result it did not keep.
    static void SetLastWholeMap(BeamMap* map);
    // Compiles one parsed grid (the map parser's step); 0 after a message when the grid is
    // refused.
    static BeamGridWord CompileGrid(const beammap::Axis& lat, const beammap::Axis& lng,
                                    const std::vector<beammap::Rect*>& rects,
                                    const std::vector<beammap::Entry>* defaults);
    // Where the parser's messages go instead of standard error (null: standard error
    // again); each call gets one message's text as standard error would have got it.
    using MessageSink = void (*)(void* context, const char* text);
    static void SetMessageSink(MessageSink sink, void* context);

    // The process-wide hook a lookup calls with the number of a maplet it needs.
    static CallbackRef<CallbackBuffer1<int>> s_MapletHook;

    // Looks up the current position: 1 with the cell's entries and bounds, 0 outside the
    // map, without a root grid, or when a maplet must be fetched first.
    int Locate();
    void ComputeInnerBounds(int margin);
    // A gain byte through the power range {a-b=c-d}: c + ((d - c) x v) / (b - a + 1), and
    // the range's middle c + (d - c) / 2, thousandths of a dB, truncating; the arithmetic
    // wraps as 32-bit ints do. The parse refuses a range with b < a.
    int MapGain(int v) const;
    int MidGain() const;
    // Map beam number of the first definition named exactly name, 0 when none.
    int FindBeamDef(const std::string& name) const;

    BeamMapHeader header;
    std::vector<BeamDef> beam_defs;
    BeamGridWord root = 0;

    // The cell found by the last lookup.
    int cell_lat_low = 0;
    int cell_lat_high = 0;
    int cell_lng_low = 0;
    int cell_lng_high = 0;

    // The last lookup's entries: the first entry_count of entries.
    std::vector<CellBeam> entries;
    int entry_count = 0;

    // Set by the caller before Locate.
    int latitude = 0;
    int longitude = 0;

    int inner_lat_low = 0;
    int inner_lat_high = 0;
    int inner_lng_low = 0;
    int inner_lng_high = 0;

    // Most recent first: the maplet number and the finer-grid word that refers to it.
    struct MapletSlot {
        int maplet = 0;
        BeamGridWord* word = nullptr;
    };
    MapletSlot maplet_cache[kMapletSlots];

    // Stores a parsed maplet grid into the first slot holding maplet; frees it when none.
    void StoreMaplet(int maplet, BeamGridWord grid);

private:
    int LookupCell(uint8_t* grid, int lat_unit, int lat, int lng_unit, int lng);
    void FetchMaplet(int maplet, BeamGridWord* word);
    void AppendEntry(const CellBeam& entry);
    // Empties the cache slots whose word lies in the grid tree about to be freed.
    void ForgetSlotsIn(BeamGridWord word);
    // Whether word is a finer-grid word of the grid tree or of any grid below it.
    static bool HoldsWord(BeamGridWord tree, const BeamGridWord* word);
    // The values of one axis; false after a message when the axis is refused.
    static bool CompileAxis(const beammap::Axis& axis, std::vector<uint8_t>& out);
};

}  // namespace Corvane
