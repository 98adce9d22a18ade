// What the transmit controls ask of the modem control about the terminal itself: whether
// the board has automatic level control on its transmit path (MdmCtrl::HasAlc) and whether
// the configured modem type transmits (MdmCtrl::IsTransmitRole). The modem control lives
// above the transmit chain, so it fills this one process-wide pointer at start-up; the
// controls ask through ModemHasAlc / ModemIsTransmitRole.
//
// Without a source both answers are false: the transmitter is not started on a terminal
// whose role is unknown, and level control is treated as absent.
//
// Main thread only.
#pragma once

namespace Corvane {

class ModemRoleSource {
public:
    virtual ~ModemRoleSource() = default;
    virtual bool HasAlc() const = 0;
    virtual bool IsTransmitRole() const = 0;
};

// Installs the source (null removes it) and returns the previous one.
ModemRoleSource* SetModemRoleSource(ModemRoleSource* source);
ModemRoleSource* GetModemRoleSource();

bool ModemHasAlc();
bool ModemIsTransmitRole();

}  // namespace Corvane
