// The management message handlers' access to the stack manager and program control
// (mgmt/MncStackAccess.h): the options, the restarts, the service control, the diagnostic
// centre and the version texts of the running stack manager. InstallProgramMncAccess puts
// the process-wide object in place (start-up calls it before the management server runs).
#pragma once

namespace Corvane {

class MncStackAccess;

// The program's access object (made on first use).
MncStackAccess& ProgramMncAccess();
void InstallProgramMncAccess();

}  // namespace Corvane
