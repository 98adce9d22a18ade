/*
 * Turns parsed map text into compact byte grids and answers which beams cover a position. During
 * Parse, CompileGrid packs a grid into one heap block, then BuildMap makes it the root of a new
 * map or StoreMaplet grafts it into the last whole map. Locate descends from the root block into
 * finer grids; on meeting an odd word it asks the hook for that maplet and returns 0, so the
 * caller has to look up again once the maplet is stored. Grids not yet placed belong to the
 * ParseState behind g_state until Take releases them to a new owner.
 */
#include "mobility/core/BeamMap.h"

#include "mobility/core/MapParseTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

int beammap_lex_destroy();

namespace Corvane {

CallbackRef<CallbackBuffer1<int>> BeamMap::s_MapletHook;

namespace beammap {

// Points at a local of BeamMap::Parse, so it is valid only while a parse runs and is null
// otherwise; CompileGrid, BuildMap and StoreMaplet must not be called outside one.
ParseState* g_state = nullptr;
int g_line = 0;
BeamMap* g_last_map = nullptr;
const BeamMap::ReadFunction* g_read = nullptr;
BeamMap::MessageSink g_sink = nullptr;
void* g_sink_context = nullptr;

void Message(const char* text)
{
    if (g_sink)
        g_sink(g_sink_context, text);
    else
        fputs(text, stderr);
}

void Report(const char* text)
{
    // snprintf cuts a longer text to fit, so the closing newline is lost when the message exceeds
    // the buffer.
    char line[512];
    snprintf(line, sizeof line, "while reading line %d:,%s\n", g_line, text);
    Message(line);
}

// Ends the parse's ownership of a grid. It has to be called whenever a block gets another owner,
// whether a map or an enclosing grid, since ~ParseState would otherwise free the block a second
// time.
void ParseState::Take(BeamGridWord grid)
{
    auto it = std::find(loose_grids.begin(), loose_grids.end(), grid);
    if (it != loose_grids.end())
        loose_grids.erase(it);
}

// Frees what a refused or discarded parse left behind. Free descends into finer grids, so only the
// outermost blocks may still be listed here.
ParseState::~ParseState()
{
    for (BeamGridWord grid : loose_grids)
        BeamGrid::Free(grid);
}

namespace {

// Offsets of a grid block's parts.
struct Layout {
    int pairs = 0;
    int finer = 0;
    int h = 0;
    int n = 0, m = 0;
    size_t divisions = 0, cells = 0, words = 0, lists = 0, singles = 0, guard = 0;
};

// Recomputes the offsets from the header bytes alone and must agree with the arithmetic in
// CompileGrid. With 8-byte words, H = 5, n = 2 and m = 3 the divisions start at 10, the cells at
// 15 and end at 21, and the finer-grid words start at 24. Lists, singles and guard stay 0 here.
Layout LayoutOf(const uint8_t* grid)
{
    Layout l;
    l.h = grid[1];
    l.n = grid[3];
    l.m = grid[5];
    l.finer = BeamGrid::FinerCount(grid);
    // H counts byte pairs ahead of the divisions: three for the fixed header, one more for the 0
    // and g bytes when there are finer grids, and the rest are group table pairs.
    l.pairs = l.h - 3 - (BeamGrid::HasFiner(grid) ? 1 : 0);
    l.divisions = 2 * l.h;
    l.cells = l.divisions + l.n + l.m;
    size_t after = l.cells + size_t(l.n) * l.m;
    l.words = (after + sizeof(BeamGridWord) - 1) / sizeof(BeamGridWord) * sizeof(BeamGridWord);
    return l;
}

size_t GroupTableOffset(const uint8_t* grid) { return BeamGrid::HasFiner(grid) ? 8 : 6; }

using Triple = std::tuple<int, int, int>;  // beam, gain, quality

// One rectangle's resolved beams (defaults first when present).
struct Placed {
    const Rect* rect = nullptr;  // nullptr for the default beams
    std::vector<Triple> beams;
    int value = 0;
};

// Numbers the B:G,Q entries in text order and resolves "k;" references.
bool ResolveBeams(const std::vector<Entry>& list, std::vector<Triple>& numbered,
                  std::vector<Triple>& out)
{
    for (const Entry& e : list) {
        if (e.reference) {
            if (e.index < 1 || size_t(e.index) > numbered.size()) {
                Report("beam value has a bad index");
                return false;
            }
            out.push_back(numbered[e.index - 1]);
            continue;
        }
        if (e.beam < 1 || e.beam > 255 || e.gain > 255 || e.quality > 255) {
            Report("beam entry is out of range");
            return false;
        }
        Triple t(e.beam, e.gain, e.quality);
        numbered.push_back(t);
        out.push_back(t);
    }
    return true;
}

// The cells a rectangle covers; false after a message when it names cells outside.
bool CellsOf(const Rect& r, int n, int m, int& next, int& first, int& last)
{
    int count = n * m;
    switch (r.cells) {
    case Cells::kRowColumn:
        if (r.a >= n || r.b >= m) {
            Report("rectangle is outside the grid");
            return false;
        }
        first = last = r.a * m + r.b;
        break;
    case Cells::kSpan:
        first = r.a;
        last = r.b;
        break;
    case Cells::kOne:
        first = last = r.a;
        break;
    case Cells::kNext:
        first = last = next;
        break;
    }
    if (first > last || last >= count) {
        Report("rectangle is outside the grid");
        return false;
    }
    next = last + 1;
    return true;
}

}  // namespace

namespace {

// The first numeric tagged value named key, taken out of the list; 0 when none.
int TakeKey(std::vector<BeamTaggedValue>& values, const char* key)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it->numeric && it->name == key) {
            int v = it->number;
            values.erase(it);
            return v;
        }
    }
    return 0;
}

}  // namespace

// Moves the header and definitions out of the parse into a new map. On refusal it returns nullptr
// before the root has been taken, so the parse still owns that grid and frees it.
BeamMap* BuildMap(BeamMapHeader* header, std::vector<BeamDef>* defs, Rect* top)
{
    BeamMapHeader& h = *header;
    h.lat_start = TakeKey(h.values, "lat_start");
    h.lat_end = TakeKey(h.values, "lat_end");
    h.lat_scale = TakeKey(h.values, "lat_scale");
    h.lng_start = TakeKey(h.values, "lng_start");
    h.lng_end = TakeKey(h.values, "lng_end");
    h.lng_scale = TakeKey(h.values, "lng_scale");
    h.hysteresis = TakeKey(h.values, "hysteresis");
    h.zone_beam_start = TakeKey(h.values, "zone_beam_start");
    h.rcv_only_support = TakeKey(h.values, "rcv_only_support");
    // A hysteresis of 0, whether written or left out, becomes 5.
    if (h.hysteresis == 0)
        h.hysteresis = 5;
    // Guarantees that the width b - a + 1 by which MapGain divides is at least 1.
    if (h.power[1] < h.power[0]) {
        Report("power range is empty");
        return nullptr;
    }
    // Locate and Bound divide by these scales, so a 0 or missing scale must not get into a map.
    if (h.lat_scale < 1 || h.lng_scale < 1) {
        Report("map scale is 0");
        return nullptr;
    }
    // The root has no finer-grid word a maplet could be loaded into.
    if (top->body == Body::kGrid && (top->grid & 1)) {
        Report("the root grid is a maplet");
        return nullptr;
    }
    BeamMap* map = new BeamMap();
    map->header = std::move(h);
    map->beam_defs = std::move(*defs);
    // A top rectangle without a grid still gives a map, with root 0, for which Locate finds
    // nothing.
    if (top->body == Body::kGrid) {
        map->root = top->grid;
        g_state->Take(top->grid);
    }
    return map;
}

bool StoreMaplet(int maplet, BeamGridWord grid)
{
    if (maplet < 1) {
        Report("maplet number is 0");
        return false;
    }
    if (!g_last_map)
        return true;  // no whole map yet: the grid is discarded with the parse

    // From here the grid belongs to the map, whose StoreMaplet either links it into a word or
    // frees it.
    g_state->Take(grid);
    g_last_map->StoreMaplet(maplet, grid);
    return true;
}

}  // namespace beammap

using namespace beammap;

// Expands single values and ranges into one byte per division: a range from 0 to 6 with step 2
// gives 0, 2, 4, 6. The result has 1 to kMaxDivisions strictly ascending values, which the forward
// scan in LookupCell depends on.
bool BeamMap::CompileAxis(const Axis& axis, std::vector<uint8_t>& out)
{
    out.clear();
    if (axis.scale < 1 || axis.scale > 255) {
        Report("axis scale is out of range");
        return false;
    }
    // A value beyond the last division the block holds ends the parse at once, so a huge
    // range costs one message.
    auto add = [&](long value) {
        if (out.size() >= size_t(BeamGrid::kMaxDivisions)) {
            Message("grid is too fine");
            Report("");
            return false;
        }
        out.push_back(static_cast<uint8_t>(value));
        return true;
    };
    for (const Deg& d : axis.degs) {
        if (!d.range) {
            if (!add(d.first))
                return false;
            continue;
        }
        if (d.step < 1) {
            Report("range step is below 1");
            return false;
        }
        for (long v = d.first; v <= d.last; v += d.step)
            if (!add(v))
                return false;
    }
    if (out.empty()) {
        Report("axis has no division");
        return false;
    }
    for (size_t i = 1; i < out.size(); ++i) {
        if (out[i] <= out[i - 1]) {
            Report("axis values are not ascending");
            return false;
        }
    }
    return true;
}

// Gathers all beams first, because the block's size and the numbering of cell values depend on the
// whole grid, then allocates and fills the block. Cell value 0 means empty, 1 to g are finer
// grids, then come the multi-beam lists, then the single entries. With one finer grid, two lists
// and three singles these are 1, then 2 and 3, then 4 to 6.
BeamGridWord BeamMap::CompileGrid(const Axis& lat, const Axis& lng, const std::vector<Rect*>& rects,
                                  const std::vector<Entry>* defaults)
{
    std::vector<uint8_t> lat_div, lng_div;
    if (!CompileAxis(lat, lat_div) || !CompileAxis(lng, lng_div))
        return 0;
    const int n = int(lat_div.size()), m = int(lng_div.size());

    // Beams of every rectangle, the default beams first.
    std::vector<Triple> numbered;
    std::vector<Placed> placed;
    if (defaults) {
        placed.emplace_back();
        if (!ResolveBeams(*defaults, numbered, placed.back().beams))
            return 0;
    }
    // Collected in rectangle order; the numbering of finer cells further down walks the rectangles
    // in the same order, so cell value k refers to word k - 1.
    std::vector<BeamGridWord> finer;
    for (const Rect* r : rects) {
        Placed p;
        p.rect = r;
        if (r->body == Body::kBeams && !ResolveBeams(*r->beams, numbered, p.beams))
            return 0;
        if (r->body == Body::kGrid)
            finer.push_back(r->grid);
        placed.push_back(std::move(p));
    }

    // Distinct single entries sorted, multi-beam list lengths in order of first occurrence.
    std::vector<Triple> singles;
    std::vector<int> lengths;
    int widest = 0;
    for (const Placed& p : placed) {
        singles.insert(singles.end(), p.beams.begin(), p.beams.end());
        int k = int(p.beams.size());
        if (k >= 2) {
            widest = std::max(widest, k);
            if (std::find(lengths.begin(), lengths.end(), k) == lengths.end())
                lengths.push_back(k);
        }
    }
    std::sort(singles.begin(), singles.end());
    singles.erase(std::unique(singles.begin(), singles.end()), singles.end());
    std::vector<std::pair<int, int>> beam_groups;  // (beam, count)
    // The sort puts equal beams next to each other, so one pass counts the entries of each beam.
    for (const Triple& t : singles) {
        if (beam_groups.empty() || beam_groups.back().first != std::get<0>(t))
            beam_groups.emplace_back(std::get<0>(t), 0);
        ++beam_groups.back().second;
    }
    // The group table tells its two kinds of pair apart by the first byte: up to widest it is a
    // list length, above that it is widest plus a beam number. The sum has to fit a byte, so with
    // widest 3 the highest usable beam is 252.
    if (widest > 255 || (!beam_groups.empty() && beam_groups.back().first > 255 - widest)) {
        Report("beam number is too large for the grid");
        return 0;
    }

    // Cell values: finer grids, multi-beam lists group by group, single entries.
    const int g = int(finer.size());
    int value = g;
    // Holds pointers into placed, which must not grow from here on. Lists with equal contents
    // still get separate values; only single entries are shared.
    std::vector<const Placed*> multi_order;
    for (int k : lengths)
        for (Placed& p : placed)
            if (int(p.beams.size()) == k) {
                p.value = ++value;
                multi_order.push_back(&p);
            }
    const int single_base = value;
    value += int(singles.size());
    // A cell is one byte. The same limit keeps g and the group counts within the bytes they are
    // stored in.
    if (value > 255) {
        Report("grid has more than 255 cell values");
        return 0;
    }
    auto single_value = [&](const Triple& t) {
        return single_base + 1 +
               int(std::lower_bound(singles.begin(), singles.end(), t) - singles.begin());
    };
    for (Placed& p : placed)
        if (p.beams.size() == 1)
            p.value = single_value(p.beams[0]);

    // Size and header.
    const int pairs = int(lengths.size() + beam_groups.size());
    const int h = pairs + 3 + (g > 0 ? 1 : 0);
    if (h > 255) {
        Report("grid has too many beam groups");
        return 0;
    }
    // Two bytes for each pair counted by h, then the divisions, the cells, padding to a word
    // boundary, the finer words, one byte per list member and two bytes per single entry, closed
    // by the guard.
    size_t cells_at = size_t(2 * h) + n + m;
    size_t after = cells_at + size_t(n) * m;
    size_t words_at = (after + sizeof(BeamGridWord) - 1) / sizeof(BeamGridWord) *
                      sizeof(BeamGridWord);
    size_t lists_at = words_at + sizeof(BeamGridWord) * g;
    size_t list_bytes = 0;
    for (const Placed* p : multi_order)
        list_bytes += p->beams.size();
    size_t singles_at = lists_at + list_bytes;
    size_t guard_at = singles_at + 2 * singles.size();
    uint8_t* block = static_cast<uint8_t*>(::operator new(guard_at + 1));
    memset(block, 0, guard_at + 1);
    block[guard_at] = BeamGrid::kGuard;
    block[0] = uint8_t(widest);
    block[1] = uint8_t(h);
    block[2] = uint8_t(lat.scale);
    block[3] = uint8_t(n);
    block[4] = uint8_t(lng.scale);
    block[5] = uint8_t(m);
    size_t at = 6;
    if (g > 0) {
        block[6] = 0;
        block[7] = uint8_t(g);
        at = 8;
    }
    // List groups must come before beam groups, since LookupCell stops looking for a list at the
    // first key above widest.
    for (int k : lengths) {
        int count = 0;
        for (const Placed* p : multi_order)
            count += int(p->beams.size()) == k;
        block[at++] = uint8_t(k);
        block[at++] = uint8_t(count);
    }
    for (const auto& bg : beam_groups) {
        block[at++] = uint8_t(widest + bg.first);
        block[at++] = uint8_t(bg.second);
    }
    memcpy(block + 2 * h, lat_div.data(), n);
    memcpy(block + 2 * h + n, lng_div.data(), m);
    for (int i = 0; i < g; ++i)
        memcpy(block + words_at + i * sizeof(BeamGridWord), &finer[i], sizeof(BeamGridWord));
    // A list member is stored as the cell value of its single entry, so gain and quality appear
    // once however many lists use them.
    at = lists_at;
    for (const Placed* p : multi_order)
        for (const Triple& t : p->beams)
            block[at++] = uint8_t(single_value(t));
    // Only gain and quality are written. The beam number follows from the entry's position in the
    // beam groups, which works because the singles are sorted by beam first.
    at = singles_at;
    for (const Triple& t : singles) {
        block[at++] = uint8_t(std::get<1>(t));
        block[at++] = uint8_t(std::get<2>(t));
    }
    // The parse owns the new block before the rectangles are checked, so the returns of 0 below
    // leak nothing. The finer grids leave the list at the same time, because freeing this block
    // now frees them too.
    const BeamGridWord word = reinterpret_cast<BeamGridWord>(block);
    g_state->loose_grids.push_back(word);
    for (BeamGridWord f : finer)
        g_state->Take(f);

    // Fill: finer grids, single beams, multi-beam lists, defaults, then copies.
    uint8_t* cells = block + cells_at;
    std::vector<std::pair<int, int>> spans(placed.size(), {-1, -1});
    int next = 0;
    // All spans are worked out before any cell is written, since kNext depends on text order while
    // the fills below go by kind of content.
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i].rect)
            continue;
        const Rect& r = *placed[i].rect;
        if (!CellsOf(r, n, m, next, spans[i].first, spans[i].second))
            return 0;
        if (r.body == Body::kCopy && r.copy >= n * m) {
            Report("copy names a cell outside the grid");
            return 0;
        }
    }
    int finer_number = 0;
    for (size_t i = 0; i < placed.size(); ++i)
        if (placed[i].rect && placed[i].rect->body == Body::kGrid)
            cells[spans[i].first] = uint8_t(++finer_number);
    for (size_t i = 0; i < placed.size(); ++i)
        if (placed[i].rect && placed[i].beams.size() == 1)
            std::fill(cells + spans[i].first, cells + spans[i].second + 1,
                      uint8_t(placed[i].value));
    // Lists are written after singles, so where the two overlap the list wins whatever the text
    // order. The pointer's distance from the start of placed is also its index in spans.
    for (const Placed* p : multi_order) {
        if (!p->rect)
            continue;
        size_t i = size_t(p - placed.data());
        std::fill(cells + spans[i].first, cells + spans[i].second + 1, uint8_t(p->value));
    }
    // The defaults sit at placed[0] and fill only cells still 0. An empty default list has value 0
    // and leaves them empty.
    if (defaults)
        for (int c = 0; c < n * m; ++c)
            if (cells[c] == 0)
                cells[c] = uint8_t(placed[0].value);
    // Copies run last so that a copied cell already has its beams, its finer grid or the default.
    // They go in text order, so copying a cell that is itself a copy works only if that one was
    // written earlier.
    for (size_t i = 0; i < placed.size(); ++i)
        if (placed[i].rect && placed[i].rect->body == Body::kCopy)
            std::fill(cells + spans[i].first, cells + spans[i].second + 1,
                      cells[placed[i].rect->copy]);

    if (block[guard_at] != BeamGrid::kGuard) {
        fprintf(stderr, "overrun!\n");
        exit(1);
    }
    return word;
}

// Byte 6 is otherwise the first group key, which is never 0 because list lengths start at 2 and
// beam numbers at 1. With H = 3 there is no table and byte 6 is a latitude division that may well
// be 0, hence the first test.
bool BeamGrid::HasFiner(const uint8_t* grid) { return grid[1] > 3 && grid[6] == 0; }

int BeamGrid::FinerCount(const uint8_t* grid) { return HasFiner(grid) ? grid[7] : 0; }

BeamGridWord* BeamGrid::FinerWords(uint8_t* grid)
{
    Layout l = LayoutOf(grid);
    return reinterpret_cast<BeamGridWord*>(grid + l.words);
}

// Reads the finer words out of the block before deleting it. Cache slots pointing into the tree
// are not touched here, so a map calls ForgetSlotsIn first.
void BeamGrid::Free(BeamGridWord word)
{
    if (word == 0 || (word & 1))
        return;
    uint8_t* grid = reinterpret_cast<uint8_t*>(word);
    int g = FinerCount(grid);
    BeamGridWord* words = FinerWords(grid);
    for (int i = 0; i < g; ++i)
        Free(words[i]);
    ::operator delete(grid);
}

BeamMap::BeamMap() : entries(kEntriesStep) {}

BeamMap::~BeamMap()
{
    // A maplet parsed after this must not be stored into a destroyed map.
    if (g_last_map == this)
        g_last_map = nullptr;
    BeamGrid::Free(root);
}

// Sets up the process-wide parse state, runs the parser and clears the state again, so parses
// cannot be nested. Grids nobody took are freed when state goes out of scope.
BeamMap* BeamMap::Parse(const ReadFunction& read)
{
    ParseState state;
    g_state = &state;
    g_read = &read;
    g_line = 0;
    int rc = beammap_parse();
    // The scanner is reset after a failed parse as well, so that no leftover input reaches the
    // next text.
    beammap_lex_destroy();
    g_state = nullptr;
    g_read = nullptr;
    // A map may already have been built when the parse fails, and it is dropped here; deleting
    // nullptr does nothing.
    if (rc != 0) {
        delete state.result;
        return nullptr;
    }
    // A maplet gives back the existing map, or nullptr when there is no whole map yet, and leaves
    // g_last_map alone.
    BeamMap* map = state.maplet ? g_last_map : state.result;
    if (!state.maplet)
        g_last_map = map;
    if (map) {
        map->cell_lat_low = map->cell_lat_high = 0;
        map->cell_lng_low = map->cell_lng_high = 0;
    }
    return map;
}

void BeamMap::SetLastWholeMap(BeamMap* map) { g_last_map = map; }

void BeamMap::SetMessageSink(MessageSink sink, void* context)
{
    g_sink = sink;
    g_sink_context = context;
}

// The callback hands out the text in pieces of at most max bytes and returns 0 once it is used up.
// It captures locals by reference, which holds because Parse calls it only before returning.
BeamMap* BeamMap::ParseText(const std::string& text)
{
    size_t at = 0;
    return Parse([&](char* buffer, int max) {
        size_t count = std::min(text.size() - at, size_t(max));
        memcpy(buffer, text.data() + at, count);
        at += count;
        return int(count);
    });
}

// With power {0-99=-2000-8000} the spread is 10000 and the width 100, so v = 50 gives -2000 +
// 500000 / 100 = 3000. The detour through uint32_t makes the product wrap without signed overflow.
int BeamMap::MapGain(int v) const
{
    const int* p = header.power;
    const int64_t spread = int64_t(p[3]) - p[2];
    const int64_t width = int64_t(p[1]) - p[0] + 1;
    return int(uint32_t(int64_t(p[2]) + int64_t(int32_t(uint32_t(spread * v))) / width));
}

int BeamMap::MidGain() const
{
    const int* p = header.power;
    return int(uint32_t(int64_t(p[2]) + (int64_t(p[3]) - p[2]) / 2));
}

int BeamMap::FindBeamDef(const std::string& name) const
{
    for (const BeamDef& d : beam_defs)
        if (d.name == name)
            return d.beam;
    return 0;
}

// The vector grows by kEntriesStep and is never shrunk, so elements from entry_count on may be
// left over from an earlier lookup.
void BeamMap::AppendEntry(const CellBeam& entry)
{
    if (entry_count == int(entries.size()))
        entries.resize(entries.size() + kEntriesStep);
    entries[entry_count++] = entry;
}

// One level of the descent; units and positions are relative to the parent cell. At the root,
// scale 10 makes a step of 1000, so latitude 47300, shifted to 137300, is step 137. If division
// 130 matches, the finer grid gets unit 1000 and position 7300, and with scale 10 again that is
// step 73.
int BeamMap::LookupCell(uint8_t* grid, int lat_unit, int lat, int lng_unit, int lng)
{
    const Layout l = LayoutOf(grid);
    const int lat_s = lat_unit / std::max<int>(grid[2], 1);
    const int lng_s = lng_unit / std::max<int>(grid[4], 1);
    const uint8_t* lat_div = grid + l.divisions;
    const uint8_t* lng_div = lat_div + l.n;
    entry_count = 0;
    // A scale larger than the unit leaves a step of 0, which could not be divided by.
    if (lat_s == 0 || lng_s == 0)
        return 0;
    const int p = lat / lat_s, q = lng / lng_s;
    if (lat < 0 || lng < 0 || p < lat_div[0] || q < lng_div[0])
        return 0;  // below the first division: outside the grid
    int i = 0, j = 0;
    // Picks the last division not above the position. The final one has no upper end, so larger
    // positions fall into it.
    while (i + 1 < l.n && lat_div[i + 1] <= p)
        ++i;
    while (j + 1 < l.m && lng_div[j + 1] <= q)
        ++j;
    // The high bound is computed before the low one moves, because both divisions are measured
    // from the parent cell's low edge.
    if (i < l.n - 1)
        cell_lat_high = cell_lat_low + lat_div[i + 1] * lat_s;
    cell_lat_low += lat_div[i] * lat_s;
    if (j < l.m - 1)
        cell_lng_high = cell_lng_low + lng_div[j + 1] * lng_s;
    cell_lng_low += lng_div[j] * lng_s;

    const int v = grid[l.cells + i * l.m + j];
    // An empty cell counts as found: the result is 1 with entry_count 0.
    if (v == 0)
        return 1;
    const int g = l.finer;
    if (v <= g) {
        BeamGridWord* word = BeamGrid::FinerWords(grid) + (v - 1);
        if (*word & 1) {
            // FetchMaplet may free the very block this lookup is reading, so nothing in grid may
            // be used after the call.
            FetchMaplet(int(*word >> 1), word);
            return 0;
        }
        return LookupCell(reinterpret_cast<uint8_t*>(*word), lat_s, lat - lat_div[i] * lat_s,
                          lng_s, lng - lng_div[j] * lng_s);
    }
    // Walks the group table to value: a multi-beam list's bytes are single-entry values.
    const int widest = grid[0];
    const uint8_t* table = grid + GroupTableOffset(grid);
    const size_t lists_at = l.words + sizeof(BeamGridWord) * g;
    size_t singles_at = lists_at;
    for (int k = 0; k < l.pairs; ++k)
        if (table[2 * k] <= widest)
            singles_at += size_t(table[2 * k]) * table[2 * k + 1];
    // Turns a single-entry value into beam, gain and quality by stepping over the groups before
    // it. Take g = 1 and table (2, 2), (9, 3), where widest is 2: value 5 starts at index 3, the
    // list group takes off 2, and index 1 falls in the second group, so it is the second entry of
    // beam 9 - 2 = 7.
    auto append_single = [&](int value) {
        int index = value - g - 1;
        size_t at = singles_at;
        for (int k = 0; k < l.pairs; ++k) {
            const int key = table[2 * k], count = table[2 * k + 1];
            if (key <= widest) {
                index -= count;
                continue;
            }
            if (index < count) {
                const uint8_t* s = grid + at + 2 * size_t(index);
                AppendEntry(CellBeam{uint8_t(key - widest), s[0], s[1]});
                return;
            }
            index -= count;
            at += 2 * size_t(count);
        }
    };
    int index = v - g - 1;
    size_t list_at = lists_at;
    // The same walk over the list groups only. If v lies beyond them all it is a single entry and
    // is resolved after the loop.
    for (int k = 0; k < l.pairs; ++k) {
        const int key = table[2 * k], count = table[2 * k + 1];
        if (key > widest)
            break;
        if (index < count) {
            for (int e = 0; e < key; ++e)
                append_single(grid[list_at + size_t(index) * key + e]);
            return 1;
        }
        index -= count;
        list_at += size_t(key) * count;
    }
    append_single(v);
    return 1;
}

// Slots hold addresses inside grid blocks, so this must run while the tree is still intact, before
// Free, or a later eviction or store would write through a dangling pointer.
void BeamMap::ForgetSlotsIn(BeamGridWord word)
{
    if (word == 0 || (word & 1))
        return;
    uint8_t* grid = reinterpret_cast<uint8_t*>(word);
    const int g = BeamGrid::FinerCount(grid);
    BeamGridWord* words = BeamGrid::FinerWords(grid);
    for (MapletSlot& slot : maplet_cache)
        if (slot.word >= words && slot.word < words + g)
            slot = MapletSlot();
    for (int i = 0; i < g; ++i)
        ForgetSlotsIn(words[i]);
}

bool BeamMap::HoldsWord(BeamGridWord tree, const BeamGridWord* word)
{
    if (tree == 0 || (tree & 1))
        return false;
    uint8_t* grid = reinterpret_cast<uint8_t*>(tree);
    const int g = BeamGrid::FinerCount(grid);
    const BeamGridWord* words = BeamGrid::FinerWords(grid);
    if (word >= words && word < words + g)
        return true;
    for (int i = 0; i < g; ++i)
        if (HoldsWord(words[i], word))
            return true;
    return false;
}

// Makes room by unloading the maplet in the oldest slot, records the request in slot 0 and calls
// the hook. With kMapletSlots at 4, a fifth request evicts the first.
void BeamMap::FetchMaplet(int maplet, BeamGridWord* word)
{
    MapletSlot& oldest = maplet_cache[kMapletSlots - 1];
    if (oldest.word) {
        BeamGridWord* evicted = oldest.word;
        const int number = oldest.maplet;
        oldest = MapletSlot();
        // An even word means the maplet was loaded. If the word is still odd nothing has arrived,
        // and dropping the slot is enough.
        if (!(*evicted & 1)) {
            // The asking word may live in the grid being evicted (a maplet inside the
            // oldest maplet): it goes with that grid, so the evicted maplet is asked for
            // again instead, and the inner one once it is back.
            if (HoldsWord(*evicted, word)) {
                maplet = number;
                word = evicted;
            }
            // Slots inside the tree go first, then the tree itself, and the word becomes a
            // reference again: maplet 12 is written as 25, so the next lookup that gets there asks
            // for it anew.
            ForgetSlotsIn(*evicted);
            BeamGrid::Free(*evicted);
            *evicted = BeamGridWord(number) * 2 + 1;
        }
    }
    for (int i = kMapletSlots - 1; i > 0; --i)
        maplet_cache[i] = maplet_cache[i - 1];
    maplet_cache[0] = MapletSlot{maplet, word};
    // Called last, so the slot is already in place if the hook leads straight to StoreMaplet.
    s_MapletHook.Invoke(maplet);
}

// Finds the word through the cache, so a maplet is accepted only while its request still has a
// slot. One that is already loaded is replaced and its old tree freed.
void BeamMap::StoreMaplet(int maplet, BeamGridWord grid)
{
    for (MapletSlot& slot : maplet_cache) {
        if (slot.word && slot.maplet == maplet) {
            if (!(*slot.word & 1)) {
                ForgetSlotsIn(*slot.word);
                BeamGrid::Free(*slot.word);
            }
            *slot.word = grid;
            return;
        }
    }
    BeamGrid::Free(grid);
}

// Compares the position with the map's edges in whole degrees, then descends from the root. A
// lat_start of 130 with lat_scale 10 gives 130 - 90 = 40 degrees, or 40000.
int BeamMap::Locate()
{
    const BeamMapHeader& h = header;
    const int lat_low = (h.lat_start * 10 / h.lat_scale - 90) * 1000;
    const int lat_high = (h.lat_end * 10 / h.lat_scale - 90) * 1000;
    const int lng_low = (h.lng_start * 10 / h.lng_scale - 180) * 1000;
    const int lng_high = (h.lng_end * 10 / h.lng_scale - 180) * 1000;
    if (latitude < lat_low || latitude > lat_high || longitude < lng_low ||
        longitude > lng_high) {
        cell_lat_low = cell_lat_high = cell_lng_low = cell_lng_high = 0;
        std::fill(entries.begin(), entries.end(), CellBeam());
        return 0;
    }
    if (!root) {
        cell_lat_low = cell_lat_high = -90000;
        cell_lng_low = cell_lng_high = -180000;
        return 0;
    }
    // LookupCell adds to the low bounds level by level, so they have to start from 0.
    cell_lat_low = cell_lat_high = cell_lng_low = cell_lng_high = 0;
    // Shifting by 90 and 180 degrees makes the coordinates count up from the south pole and the
    // 180th meridian, as the divisions do; the bounds are shifted back below, also when nothing
    // was found.
    int found = LookupCell(reinterpret_cast<uint8_t*>(root), kRootUnit, latitude + 90000,
                           kRootUnit, longitude + 180000);
    cell_lat_low -= 90000;
    cell_lat_high -= 90000;
    cell_lng_low -= 180000;
    cell_lng_high -= 180000;
    return found;
}

namespace {

// start x 10000 / scale - offset, the fraction first reduced by 2 and 5.
int Bound(int start, int scale, int offset)
{
    long num = 10000, den = scale;
    for (int f : {2, 5})
        while (num % f == 0 && den % f == 0) {
            num /= f;
            den /= f;
        }
    return int(long(start) * num / den) - offset;
}

// The margin is capped at a quarter of the extent, so at least half remains and the bounds cannot
// cross: extent 1000 with margin 400 loses 250 on each side.
void Shrink(int margin, int& low, int& high)
{
    const int extent = high - low;
    if (4L * margin > extent)
        margin = extent / 4;
    low += margin;
    high -= margin;
}

}  // namespace

// A map that spans the whole globe has no edge to stay clear of, so its bounds are left without a
// margin.
void BeamMap::ComputeInnerBounds(int margin)
{
    const BeamMapHeader& h = header;
    inner_lat_low = Bound(h.lat_start, h.lat_scale, 90000);
    inner_lat_high = Bound(h.lat_end, h.lat_scale, 90000);
    inner_lng_low = Bound(h.lng_start, h.lng_scale, 180000);
    inner_lng_high = Bound(h.lng_end, h.lng_scale, 180000);
    if (inner_lat_low == -90000 && inner_lat_high == 90000 && inner_lng_low == -180000 &&
        inner_lng_high == 180000)
        return;
    Shrink(margin, inner_lat_low, inner_lat_high);
    Shrink(margin, inner_lng_low, inner_lng_high);
}

}  // namespace Corvane

// The generated parser calls this on a syntax error, which gives its text the same line prefix and
// sink as the other messages.
void beammap_error(const char* message) { Corvane::beammap::Report(message); }
