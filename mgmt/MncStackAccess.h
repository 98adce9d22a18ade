// MncStackAccess: what the management message handlers ask of the stack manager and of
// program control, which sit above this library. Program control installs its object at
// start-up (SetMncStackAccess); until then, and in tests that install none, the base answers
// as a unit without those parts does: no options, nothing written, nothing restarted, no
// diagnostic centre, no device operation (-2), no manual location.
//
// The manager is the opaque pointer the management server was given; the handlers pass it
// through and never dereference it. Everything runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "runtime/String.h"

class Message;
class RoleChangeReqMsg;

namespace Corvane {

class Options;
class SorvikStackMgr;

class MncStackAccess {
public:
    virtual ~MncStackAccess();

    // The options: file_options true - the options file as loaded at start; false - the
    // running (merged) options. Null when there are none.
    virtual Options* GetOptions(SorvikStackMgr* manager, bool file_options);
    // Writes the options over the options file; *written tells whether it succeeded.
    virtual void OnRxOptionsPackage(SorvikStackMgr* manager, Options* options, bool* written);
    // Schedules the reboot of the operating system.
    virtual void OSLevelReset(SorvikStackMgr* manager);
    // Restarts the program through the service script.
    virtual void ServiceLevelReset(SorvikStackMgr* manager);
    // Reloads the whole stack in place from the options file and the beam state.
    virtual void RestartWithBeam(SorvikStackMgr* manager);
    // Starts or stops an operating-system service; false with the reason in error.
    virtual bool ControlService(const char* service, const char* action, string& error);
    // The diagnostic centre's answer to a role change: false without a centre; else true
    // with *answer the centre's answer (may stay null).
    virtual bool OnRoleChange(SorvikStackMgr* manager, const RoleChangeReqMsg* request,
                              Message** answer);
    // Resets the LAN statistics; *answer the statistics answer, if any.
    virtual void ResetEthernetStats(SorvikStackMgr* manager, const Message* request,
                                    Message** answer);
    // A device operation of the stack; -2 when the stack does not offer it.
    virtual int HandleDeviceRequest(SorvikStackMgr* manager, int32_t target, uint16_t value,
                                    int32_t word, bool flag, uint32_t* status);
    // The "filename" entry of the stack's version information ("" when absent) and the
    // FPGA versions text.
    virtual string GetPackageFileName(SorvikStackMgr* manager);
    virtual string GetFpgaVersions(SorvikStackMgr* manager);
    // Stores a manually entered position; false when the unit takes none (not mobile).
    virtual bool SetManualGpsLocation(double latitude, double longitude);
};

// The installed object, else a process-wide base object.
MncStackAccess& GetMncStackAccess();
// Installs access (null restores the base object); returns the one installed before (null
// when it was the base object). The caller keeps ownership.
MncStackAccess* SetMncStackAccess(MncStackAccess* access);

}  // namespace Corvane
