// Fuzzes the packet id manager: a stream of allocations, frees, clears and console lines
// over a few destinations, checked against a model of which ids each destination has lent:
// an id handed out is never one already lent, -1 comes only when all 127 are lent, and
// every console line is answered without harm.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qos/core/PacketIdMgr.h"
#include "runtime/Writable.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;

namespace {

class Discard : public Writable {
public:
    int write(const char*, int len) override { return len; }
};

const uint16_t kDestinations[] = {0, 5, 127, 128, 300, 557, 65535};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PacketIdMgr mgr;
    Discard sink;
    std::map<uint16_t, std::set<int>> lent;
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        uint8_t op = next();
        uint16_t destination = kDestinations[next() % 7];
        switch (op % 4) {
        case 0: {
            DestPacketIdMgr* entry = mgr.GetOrCreate(destination);
            Check(entry && entry->GetDestination() == destination);
            int id = entry->Allocate(reinterpret_cast<Chopper*>(&sink));  // any chopper but null
            std::set<int>& ids = lent[destination];
            if (id < 0) {
                Check(ids.size() == 127);
            } else {
                Check(id >= 1 && id <= 127 && ids.count(id) == 0);
                ids.insert(id);
            }
            break;
        }
        case 1: {
            int id = static_cast<int8_t>(next());
            if (DestPacketIdMgr* entry = mgr.Find(destination)) {
                entry->Free(id);
                lent[destination].erase(id);
            }
            break;
        }
        case 2:
            if (DestPacketIdMgr* entry = mgr.Find(destination)) {
                entry->Clear();
                lent[destination].clear();
            }
            break;
        default: {
            // A console line: words separated by spaces, up to the next newline.
            std::string line;
            while (i < size && data[i] != '\n') {
                char c = static_cast<char>(data[i++]);
                line += c == '\0' ? ' ' : c;  // a word ends at a NUL as the console's do
            }
            if (i < size)
                ++i;
            std::vector<std::string> words;
            size_t at = 0;
            while (at < line.size()) {
                size_t end = line.find(' ', at);
                if (end == std::string::npos)
                    end = line.size();
                if (end > at)
                    words.push_back(line.substr(at, end - at));
                at = end + 1;
            }
            std::vector<const char*> argv;
            for (const std::string& word : words)
                argv.push_back(word.c_str());
            mgr.Command(&sink, static_cast<int>(argv.size()), argv.data());
            // "dest N reset" clears destination N (N decimal digits, below 65536).
            long typed = -1;
            if (words.size() >= 3 && words[0] == "dest" && words[2] == "reset" &&
                words[1].find_first_not_of("0123456789") == std::string::npos) {
                typed = 0;
                for (char digit : words[1]) {
                    typed = typed * 10 + (digit - '0');
                    if (typed > 65535)
                        break;
                }
            }
            if (typed >= 0 && typed < 65536)
                lent[static_cast<uint16_t>(typed)].clear();
            break;
        }
        }
    }
    return 0;
}
