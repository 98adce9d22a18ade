// Look-ups in {id, name} tables: static arrays of IdName rows ended by the row {-1, ""}.
// Value names in dumps and console output (modulations, MODCODs, states) come from such
// tables; the first matching row wins, and the end row is never matched.
#pragma once

namespace Corvane {

struct IdName {
    int id;
    const char* name;
};

// Id of the first row whose name equals name (strcmp when case_sensitive, else strcasecmp);
// default_id when no row does or name is null.
int LookupIdByName(const char* name, const IdName* table, bool case_sensitive, int default_id);

// Name of the first row with that id; default_name when none has it (also for the id -1).
const char* LookupNameById(int id, const IdName* table, const char* default_name);

// Number of rows before the end row.
int CountTableEntries(const IdName* table);

// Equal ids and equal names (strcmp).
bool operator==(const IdName& a, const IdName& b);
bool operator!=(const IdName& a, const IdName& b);

}  // namespace Corvane
