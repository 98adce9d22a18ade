#include "net/ConfigParser.h"

#include <cctype>
#include <cstdint>

#include "config/Options.h"
#include "runtime/AddressText.h"
#include "runtime/Dlist.h"
#include "runtime/NumberParse.h"
#include "runtime/String.h"

namespace Corvane {
namespace Config {

namespace {

// The group index of a name that begins with the prefix: 1 for the bare name, the number
// behind the "_" or ":" otherwise.
enum class IndexResult { Index, Skip, Stop };

IndexResult GroupIndex(const char* rest, uint16_t* index)
{
    if (*rest == '\0') {
        *index = 1;
        return IndexResult::Index;
    }
    if (*rest != '_' && *rest != ':')
        return IndexResult::Skip;
    const char* end = nullptr;
    uint32_t number = ScanUnsigned32(rest + 1, 10, &end);
    if (*end != '\0' && *end != ':' && *end != '_')
        return IndexResult::Stop;
    if (number > kMaxIndex)
        return IndexResult::Stop;
    *index = static_cast<uint16_t>(number);
    return IndexResult::Index;
}

}  // namespace

bool Parser::Parse(const char* prefix, const Options* options)
{
    if (!prefix || !options)
        return false;
    Dlist<Group*> groups;
    options->GetGroups(groups);
    size_t prefix_length = strlen(prefix);
    bool result = true;
    for (Group* group : groups) {
        const char* name = group->GetName();
        if (!StrPrefixNoCase(prefix, name))
            continue;
        uint16_t index = 0;
        switch (GroupIndex(name + prefix_length, &index)) {
        case IndexResult::Skip:
            result = false;
            continue;
        case IndexResult::Stop:
            return false;
        case IndexResult::Index:
            break;
        }
        result = ParseEntry(index, group);
        if (!result)
            return false;
    }
    return result;
}

bool ParseBool(bool* out, const char* text)
{
    if (!text)
        return false;
    if (strcmp(text, "0") == 0) {
        *out = false;
        return true;
    }
    if (strcmp(text, "1") == 0) {
        *out = true;
        return true;
    }
    return false;
}

bool ParseUnsigned(uint32_t* out, const char* text)
{
    if (!text)
        return false;
    const char* end = nullptr;
    *out = ScanUnsigned32(text, 10, &end);
    return *end == '\0';
}

bool ParseRange(uint32_t* low, uint32_t* high, const char* text)
{
    if (!text)
        return false;
    const char* end = nullptr;
    *low = ScanUnsigned32(text, 10, &end);
    if (*end == '\0') {
        *high = *low;
        return true;
    }
    if (*end != '-')
        return false;
    const char* rest = end + 1;
    *high = ScanUnsigned32(rest, 10, &end);
    return *end == '\0';
}

bool ParseAddress(IpAddr* out, const char* text)
{
    uint32_t value = 0;
    if (!ParseDottedQuad(text, &value))
        return false;
    *out = IpAddr(value);
    return true;
}

}  // namespace Config
}  // namespace Corvane
