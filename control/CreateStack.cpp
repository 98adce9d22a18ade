#include "control/CreateStack.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "control/ControlServices.h"
#include "control/SorvikStackMgr.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const ModemType kModemTypes[] = {
    {8, false, false, "Boot"},
    {1, true, true, "Hub_RxTx_Solo"},
    {1, true, true, "Hub_RxTx_Master"},
    {1, false, true, "Hub_Rx_Slave"},
    {1, false, true, "Hub_Rx_Slave_With_TxNoise"},
    {1, true, false, "Hub_Tx_Master"},
    {1, false, true, "Hub_Rx_Slave_FS_Repeater"},
    {1, false, false, "Hub_Standby"},
    {2, true, true, "Remote"},
    {2, false, true, "Remote_Rx"},
    {4, true, true, "Pnt_To_Pnt"},
    {16, true, true, "Loopback"},
    {0, false, false, "Error"},
    {0, false, false, nullptr},
};

struct ModelRow {
    int model;
    int mask;
};

// Ended by model 99.
const ModelRow kModels[] = {
    {0, 6},   {1, 7},   {18, 0},  {19, 2},  {20, 6},  {21, 6},  {22, 5},  {23, 6},
    {24, 6},  {25, 6},  {26, 6},  {29, 6},  {31, 2},  {32, 5},  {33, 5},  {34, 5},
    {35, 5},  {36, 5},  {37, 4},  {40, 6},  {42, 5},  {44, 2},  {45, 2},  {47, 5},
    {49, 6},  {50, 5},  {100, 5}, {101, 5}, {102, 5}, {104, 6}, {105, 6}, {128, 2},
    {129, 6}, {132, 6}, {133, 6}, {134, 5}, {135, 5}, {146, 6}, {99, 0},
};

const char kUnknownType[] = "<UNKNOWN_TYPE>";

bool IsText(const char* value, const char* text)
{
    return value && strcmp(value, text) == 0;
}

// Receive spread spectrum: rx_spreading_factor above 1, or else rx_spread_enable above 0.
bool RxSpreadSpectrum(Group* modem)
{
    int factor = 1;
    GetOptionInt(modem, "rx_spreading_factor", &factor, 1);
    if (factor > 1)
        return true;
    int enable = 0;
    GetOptionInt(modem, "rx_spread_enable", &enable, 0);
    return enable > 0;
}

MdmCtrl* CreateFamilyModemControl(int family, Options* options)
{
    switch (family) {
    case 1:
        return Services().CreateModemControl(ModemFamily::Zenta, options);
    case 4:
        return Services().CreateModemControl(ModemFamily::Pellam, options);
    case 6:
        return Services().CreateModemControl(ModemFamily::Ostro, options);
    default:
        return nullptr;
    }
}

int CreateRemoteStack(Options* options, SorvikStackMgr** manager, MdmCtrl** modem,
                      const char** label, bool recovery, bool spread)
{
    Group* file = options->GetGroup("OPTIONS_FILE");
    bool scpc_upstream =
        IsText(GetOptionString(file, "upstream_product_mode", nullptr), "corvane_scpc");
    *label = "RMT";
    bool dvbs2 = IsText(GetOptionString(file, "product_mode", nullptr), "dvbs2");
    if (!recovery || !*modem) {
        int family = GetPlatformFamily();
        if (spread && !recovery) {
            if (dvbs2 && family == 1)
                *modem = Services().CreateModemControl(ModemFamily::Zenta, options);
            else if (!dvbs2)
                PrintLevel(0, family == 1 ? "SCPC SS (Zenta Remote) - TDMA Mode\n"
                                          : "SCPC SS (Alvemura Remote) - TDMA Mode\n");
        } else if (dvbs2) {
            *modem = CreateFamilyModemControl(family, options);
        }
        if (!*modem) {
            PrintLevel(0, "Failed to create Remote modem control\n");
            return kStackNoModemControl;
        }
    }
    RemoteStackKind kind = RemoteStackKind::TdmaRemote;
    if (recovery)
        kind = RemoteStackKind::RemoteRecovery;
    else if (dvbs2 && scpc_upstream)
        kind = RemoteStackKind::ScpcRemote;
    SorvikStackMgr* made = Services().CreateRemoteStackMgr(kind);
    if (!made)
        return kStackNoManager;
    *manager = made;
    return kStackDone;
}

}  // namespace

const ModemType* ModemTypeTable()
{
    return kModemTypes;
}

int FindModemType(const char* name)
{
    if (!name)
        return 0;
    for (const ModemType* row = kModemTypes; row->name; ++row)
        if (strcasecmp(row->name, name) == 0)
            return row->code;
    return 0;
}

bool IsModemTypeAllowed(int model, int code)
{
    for (const ModelRow* row = kModels; row->model != 99; ++row)
        if (row->model == model)
            return (row->mask & code) != 0;
    return false;
}

int CreateStack(Options* options, SorvikStackMgr** manager, MdmCtrl** modem, const char** label,
                int* type_code, bool recovery)
{
    const char* name = options->GetValue("OPTIONS_FILE", "modem_type");
    int code = FindModemType(name);
    *type_code = code;

    if (!IsModemTypeAllowed(GetModelNumber(), code)) {
        Print("sorvik Warning: This board is incapable of being a '%s'!\n",
              name ? name : kUnknownType);
        if (!options->GetValue("cause_problems", "allow_invalid_config"))
            return kStackNotAllowed;
        Print("sorvik Warning: Allowing three hour run with invalid config!\n");
    }

    bool spread = !recovery && RxSpreadSpectrum(options->GetGroup("MODEM_PARAMETERS"));

    switch (code) {
    case kTypeNone:
    case kTypePointToPoint:
    case kTypeLoopback:
        *label = "ERR";
        return kStackInvalidType;
    case kTypeHub:
    case kTypeRemote:
        return CreateRemoteStack(options, manager, modem, label, recovery, spread);
    case kTypeBoot: {
        *label = "DEV";
        SorvikStackMgr* made = new (std::nothrow) BootSorvikStackMgr();
        if (!made)
            return kStackNoManager;
        *manager = made;
        return kStackDone;
    }
    default:
        return kStackDone;
    }
}

}  // namespace Corvane
