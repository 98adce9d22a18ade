#include "runtime/IdTable.h"

#include <cstring>
#include <strings.h>

namespace Corvane {

int LookupIdByName(const char* name, const IdName* table, bool case_sensitive, int default_id)
{
    if (!name || !table)
        return default_id;
    for (const IdName* row = table; row->id != -1; ++row) {
        if (!row->name)
            continue;
        int diff = case_sensitive ? strcmp(row->name, name) : strcasecmp(row->name, name);
        if (diff == 0)
            return row->id;
    }
    return default_id;
}

const char* LookupNameById(int id, const IdName* table, const char* default_name)
{
    if (!table)
        return default_name;
    for (const IdName* row = table; row->id != -1; ++row) {
        if (row->id == id)
            return row->name;
    }
    return default_name;
}

int CountTableEntries(const IdName* table)
{
    int count = 0;
    if (table) {
        while (table[count].id != -1)
            ++count;
    }
    return count;
}

bool operator==(const IdName& a, const IdName& b)
{
    if (a.id != b.id)
        return false;
    if (!a.name || !b.name)
        return a.name == b.name;
    return strcmp(a.name, b.name) == 0;
}

bool operator!=(const IdName& a, const IdName& b)
{
    return !(a == b);
}

}  // namespace Corvane
