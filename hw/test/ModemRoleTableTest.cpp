// The role questions of the modem control against the table of modem types kept here as the
// test's own data (ModemRoleRows.inc): every row in its own spelling, upper case and lower
// case, and types the table does not list answering false to all four.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "hw/MdmCtrl.h"

namespace Corvane {
namespace {

struct RoleRow {
    const char* type;
    bool hub, remote, point_to_point, transmit;
};
const RoleRow kRoleRows[] = {
#include "hw/test/ModemRoleRows.inc"
};

std::string Cased(std::string text, int (*change)(int))
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [change](unsigned char c) { return static_cast<char>(change(c)); });
    return text;
}

TEST(ModemRoleTableTest, EveryTypeAnswersItsRow)
{
    MdmCtrl* control = MdmCtrl::Acquire();
    for (const RoleRow& row : kRoleRows) {
        for (const std::string& type :
             {std::string(row.type), Cased(row.type, ::toupper), Cased(row.type, ::tolower)}) {
            SCOPED_TRACE(type);
            control->SetModemType(type.c_str());
            EXPECT_EQ(row.hub, control->IsHubRole());
            EXPECT_EQ(row.remote, control->IsRemoteRole());
            EXPECT_EQ(row.point_to_point, control->IsPointToPointRole());
            EXPECT_EQ(row.transmit, control->IsTransmitRole());
        }
    }
    for (const char* type : {"Boot", "Loopback", "Error", "Remote_", "Pnt_To_Pnt ", ""}) {
        SCOPED_TRACE(type);
        control->SetModemType(type);
        EXPECT_FALSE(control->IsHubRole());
        EXPECT_FALSE(control->IsRemoteRole());
        EXPECT_FALSE(control->IsPointToPointRole());
        EXPECT_FALSE(control->IsTransmitRole());
    }
    control->Release();
}

}  // namespace
}  // namespace Corvane
