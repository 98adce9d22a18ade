// Config::Parser: the reader framework behind the per-VLAN and per-entry configuration.
//
// Several layers are configured from repeated option groups: a base group ("ETH0", "SAT0",
// "ROUTE", "RULE") and numbered variants named like it followed by "_" or ":" and a decimal
// number (ETH0_5, ROUTE:2). Parse walks the groups of the options in their order (names
// compared without regard to case, so ROUTE, ROUTE:5, ROUTE_1, ROUTE_10, ROUTE_2), derives
// each matching group's index (1 for the bare group, n for the numbered one, 0 to 4095) and
// hands the group to the reader's ParseEntry. A reader implements ParseEntry and keeps its
// entries in a PagedTable.
//
// The value parsers at the end read one option value each; they never print, and report a
// malformed or absent value through their result, leaving the output unchanged.
//
// Readers are used from the event-loop thread only; nothing takes a lock.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/IpAddr.h"

namespace Corvane {

class Group;
class Options;

namespace Config {

// The largest group index and table index (64 pages of 64 entries).
constexpr uint16_t kMaxIndex = 4095;
constexpr unsigned kTableSize = 4096;

class Parser {
public:
    virtual ~Parser() = default;

    // Reads every group whose name begins with prefix (without regard to case) and calls
    // ParseEntry (index, group) for each, in the options' order. A name whose character
    // after the prefix is neither "_" nor ":" sets the result to false and is skipped; a
    // number followed by anything but the end, "_" or ":", or above 4095, stops the walk
    // with false; a false ParseEntry stops it with false. Otherwise the result is that of
    // the last matching group (true when there is none). Nothing is cleared first.
    bool Parse(const char* prefix, const Options* options);

    // Reads the reader's keys from one group; false stops Parse.
    virtual bool ParseEntry(uint16_t index, const Group* group) = 0;
};

// The storage of every reader: 64 page pointers, each page 64 entry pointers. A page and an
// entry are made (the entry holding Entry's defaults) the first time any index in them is
// touched, reading or writing, so a getter never finds a missing entry; Get of an index
// above 4095 gives null.
template <class Entry>
class PagedTable {
public:
    static constexpr unsigned kPageSize = 64;

    Entry* Get(unsigned index)
    {
        if (index >= kTableSize)
            return nullptr;
        std::unique_ptr<Page>& page = m_pages[index / kPageSize];
        if (!page)
            page.reset(new Page());
        std::unique_ptr<Entry>& entry = page->slots[index % kPageSize];
        if (!entry)
            entry.reset(new Entry());
        return entry.get();
    }

    // The field of entry index (made when missing), or the zero value above 4095.
    template <class T>
    T Read(unsigned index, T Entry::*field)
    {
        Entry* entry = Get(index);
        return entry ? entry->*field : T();
    }
    // Stores value in the field of entry index; false above 4095.
    template <class T>
    bool Write(unsigned index, T Entry::*field, const T& value)
    {
        Entry* entry = Get(index);
        if (!entry)
            return false;
        entry->*field = value;
        return true;
    }

private:
    struct Page {
        std::unique_ptr<Entry> slots[kPageSize];
    };
    std::unique_ptr<Page> m_pages[kTableSize / kPageSize];
};

// "0" gives false and "1" true (result true); any other text gives false, out unchanged.
// False when text is null (the key is absent).
bool ParseBool(bool* out, const char* text);

// A decimal unsigned number as the board's 32-bit C library converts it (strtoul): leading
// white space and a sign are accepted, a minus sign negates modulo 2^32, a value beyond
// 4294967295 reads as 4294967295 (never wraps), an empty text reads 0. Stored whenever the
// text is present; the result is true only when the whole text was consumed.
bool ParseUnsigned(uint32_t* out, const char* text);

// A number (as ParseUnsigned) in low; the end of the text makes high the same; "-" and a
// number that runs to the end of the text sets high. Any other character behind the first
// number gives false. False when text is null.
bool ParseRange(uint32_t* low, uint32_t* high, const char* text);

// A dotted quad (four runs of decimal digits of 0 to 255 joined by "."; text behind the
// fourth run is ignored). False, out unchanged, when text is null or malformed.
bool ParseAddress(IpAddr* out, const char* text);

}  // namespace Config
}  // namespace Corvane
