// The operating-mode selection: from [OPTIONS_FILE] modem_type and the board's model,
// which stack manager the program runs, and for the remote modes which modem control.
//
// Modem types (names compared without regard to case) map to type codes: Boot 8; the hub
// line-card modes 1; Remote and Remote_Rx 2; Pnt_To_Pnt 4; Loopback 16; Error, any other
// name and no name 0. A model allows a type code when its row of the model table has the
// code's bit; no row has the bits of 8 and 16, and 0 matches no row.
#pragma once

namespace Corvane {

class MdmCtrl;
class Options;
class SorvikStackMgr;

// The type codes of the operating modes.
enum ModemTypeCode {
    kTypeNone = 0,          // Error, an unknown name or no name
    kTypeHub = 1,           // the hub line-card modes
    kTypeRemote = 2,        // Remote, Remote_Rx
    kTypePointToPoint = 4,  // Pnt_To_Pnt
    kTypeBoot = 8,          // Boot
    kTypeLoopback = 16,     // Loopback
};

// One row of the modem-type table.
struct ModemType {
    int code;
    bool transmit;
    bool receive;
    const char* name;
};

// The rows in search order, ended by a row with a null name.
const ModemType* ModemTypeTable();
// The type code of a modem_type text (null: absent), 0 when the table has no such name.
int FindModemType(const char* name);
// True when the model's row allows the type code.
bool IsModemTypeAllowed(int model, int code);

// The results of CreateStack.
enum CreateStackResult {
    kStackNotAllowed = 0,      // the type is not allowed on this board
    kStackInvalidType = 1,     // the type builds no stack ("ERR")
    kStackNoManager = 2,       // making the manager failed
    kStackNoModemControl = 3,  // the remote modem control could not be made
    kStackDone = 4,            // done, also for types that build nothing
};

// Chooses and makes the stack manager for the options on this board. manager: set to the
// new manager (left as it is when none is made). modem: an existing modem control stays in
// use, else a new one may be stored. label: "ERR", "RMT" or "DEV" (left as it is before the
// type is known to be allowed). type_code: always written. recovery: make the recovery
// manager of the remote modes. Prints the warnings of the selection; the caller acts on the
// result.
int CreateStack(Options* options, SorvikStackMgr** manager, MdmCtrl** modem, const char** label,
                int* type_code, bool recovery);

}  // namespace Corvane
