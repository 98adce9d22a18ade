// The device ids and the event catalogue against their tables, kept here as data of the
// test's own (DeviceIdRows.inc, EventIdRows.inc): every listed row by id, name and class,
// and every id the tables leave out answering the empty text. A typo or a shifted row in
// hw/DeviceIds.cpp or hw/EventIds.cpp fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"

namespace Corvane {
namespace {

struct DeviceRow {
    int id;
    const char* name;
    const char* class_name;  // nullptr: the table names no class of its own
};
const DeviceRow kDeviceRows[] = {
#include "hw/test/DeviceIdRows.inc"
};

struct EventRow {
    int id;
    const char* name;
};
const EventRow kEventRows[] = {
#include "hw/test/EventIdRows.inc"
};

TEST(IdTablesTest, EveryDeviceIdHasItsNameAndClass)
{
    std::set<int> listed;
    for (const DeviceRow& row : kDeviceRows) {
        SCOPED_TRACE(row.id);
        listed.insert(row.id);
        EXPECT_STREQ(row.name, DeviceName(row.id));
        if (row.class_name)
            EXPECT_STREQ(row.class_name, DeviceClassName(row.id));
        else  // a second-chain id has the class of its first-chain twin
            EXPECT_STREQ(DeviceClassName(row.id - 16), DeviceClassName(row.id));
    }
    for (int id = -1; id <= kDeviceSlots; ++id) {
        if (listed.count(id))
            continue;
        SCOPED_TRACE(id);
        EXPECT_STREQ("", DeviceName(id));
        EXPECT_STREQ("", DeviceClassName(id));
    }
}

TEST(IdTablesTest, EveryEventIdHasItsName)
{
    std::set<int> listed;
    int highest = 0;
    for (const EventRow& row : kEventRows) {
        SCOPED_TRACE(row.id);
        listed.insert(row.id);
        highest = std::max(highest, row.id);
        EXPECT_STREQ(row.name, EventName(row.id));
    }
    for (int id = -1; id <= highest + 16; ++id) {
        if (listed.count(id))
            continue;
        SCOPED_TRACE(id);
        EXPECT_STREQ("", EventName(id));
    }
}

// The names are the system's own and unique: the event manager's console and the logs
// tell events apart by them.
TEST(IdTablesTest, NamesAreUnique)
{
    std::set<std::string> events;
    for (const EventRow& row : kEventRows)
        EXPECT_TRUE(events.insert(EventName(row.id)).second) << row.id;
    std::set<std::string> devices;
    for (const DeviceRow& row : kDeviceRows)
        EXPECT_TRUE(devices.insert(DeviceName(row.id)).second) << row.id;
}

}  // namespace
}  // namespace Corvane
