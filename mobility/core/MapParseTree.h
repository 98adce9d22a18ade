// The map parser's intermediate values and the grid compiler its actions call. Internal to
// BeamMap and the generated parser.
#pragma once

#include "mobility/core/BeamMap.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvane {
namespace beammap {

struct Entry {
    bool reference = false;  // "k;"
    int beam = 0, gain = 0, quality = 0;
    int index = 0;
};

struct Deg {
    bool range = false;
    int first = 0, last = 0, step = 1;
};

struct Axis {
    int scale = 1;
    std::vector<Deg> degs;
};

enum class Cells { kRowColumn, kSpan, kOne, kNext };
enum class Body { kEmpty, kBeams, kGrid, kCopy };

struct Rect {
    Cells cells = Cells::kNext;
    int a = 0, b = 0;
    Body body = Body::kEmpty;
    std::vector<Entry>* beams = nullptr;
    BeamGridWord grid = 0;
    int copy = 0;
};

// Everything one parse allocates: nodes live until the parse ends; compiled grids not yet
// taken into a parent, a map or a maplet slot are freed then.
struct ParseState {
    std::vector<std::unique_ptr<std::string>> strings;
    std::vector<std::unique_ptr<std::vector<Entry>>> entry_lists;
    std::vector<std::unique_ptr<std::vector<Deg>>> deg_lists;
    std::vector<std::unique_ptr<Axis>> axes;
    std::vector<std::unique_ptr<Rect>> rects;
    std::vector<std::unique_ptr<std::vector<Rect*>>> rect_lists;
    std::vector<std::unique_ptr<BeamTaggedValue>> values;
    std::vector<std::unique_ptr<std::vector<BeamTaggedValue>>> value_lists;
    std::vector<std::unique_ptr<BeamDef>> defs;
    std::vector<std::unique_ptr<std::vector<BeamDef>>> def_lists;
    std::vector<std::unique_ptr<BeamMapHeader>> headers;
    std::vector<BeamGridWord> loose_grids;

    BeamMap* result = nullptr;
    bool maplet = false;

    template <class T, class Owner>
    T* Make(Owner& owner)
    {
        owner.emplace_back(new T());
        return owner.back().get();
    }
    void Take(BeamGridWord grid);
    ~ParseState();
};

extern ParseState* g_state;
extern int g_line;
extern BeamMap* g_last_map;
extern const BeamMap::ReadFunction* g_read;

// Writes the parser's message form with the current line.
void Report(const char* text);

// The new whole map from its parts; nullptr after a message when refused.
BeamMap* BuildMap(BeamMapHeader* header, std::vector<BeamDef>* defs, Rect* top);
// A parsed maplet ":N grid" for the last whole map.
bool StoreMaplet(int maplet, BeamGridWord grid);

}  // namespace beammap
}  // namespace Corvane

int beammap_lex();
void beammap_error(const char* message);
int beammap_parse();
