// DownloadManager: installs software packages, one at a time in the whole process. It is
// the manager of a package download session (mgmt/packages/McastSession.h): a session
// hands it the bytes of a whole package (PushPackage), or a caller a container file
// (PushLocalPackage). It decodes the container, refuses a downgrade while the remote lock
// is engaged (unless the unit's bypass file holds its bypass value, crypto/lock/
// UnlockCode.h), hands the option file meant for this unit to the options callback,
// verifies the signatures (PackageVerify.h; in FIPS mode or with the verify flag), saves
// the objects into a fresh directory "/tmp/sorvik_Pkg_Download_XXXXXX" of the board and
// runs the package's install script there as a child process:
//
//   <dir>/<script> <dir> <recorded size of /tmp in MB>
//
// Its standard error is collected on the event loop (FlashStatusCollector); when the pipe
// ends the script is reaped (waitpid on that child only) and the outcome reported. Every
// step reports a line beginning "PKG:" to the log (level 0) and, its first line, to the
// NMS as an event; the outcome goes back to the package's sender as a session status
// message (8 bytes: 0x22, 16, four zero bytes, the code big-endian: 1 failed, 2 completed,
// 3 a reset follows), which carries no address.
//
// Option files: "Options_<DID>" (plain text options) and "Secure_Options_<DID>" (an
// encrypted, signed SecureOptions message), matched on the formatted name followed by the
// end of the name or a character that is not a digit. In FIPS mode, and for a manager
// that takes secure options only (the datagram carrier, whose senders are not
// authenticated), plain option files are ignored.
//
// Every manager shares one installation state; a package pushed while another is being
// installed is refused with its own line. Event-loop thread only.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "mgmt/packages/McastSession.h"
#include "mgmt/packages/Package.h"
#include "runtime/Callback.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/RateLimitedLog.h"
#include "runtime/SocketAddr.h"
#include "runtime/String.h"

class Message;

namespace Corvane {

class Certificate;
class Options;
class RmtLockInt;

namespace Timer {
class Manager;
}

using PackageTransmitCallback = CallbackBuffer2<Message*, SocketAddr*>;
using OptionsPackageCallback = CallbackBuffer2<Options*, bool*>;

extern const char kInstallScriptName[];  // "package_install.sh"

class DownloadManager : public MCAST::Manager {
public:
    explicit DownloadManager(const char* script_name = kInstallScriptName);
    // Deletes a package still held; when this manager is installing, the installation
    // forgets it (no status is sent for it any more).
    ~DownloadManager() override;

    // A DownloadPackageMsg (type 28) holding a copy of the message's bytes, to the
    // transmit callback with address:port (host order; address 0: an empty address).
    void Send(StreamSegment* message, uint32_t address, uint16_t port) override;
    uint32_t Credential() override { return m_credential; }
    void PushPackage(const std::string& name, SegmentList& data) override;
    void RequestReset() override;
    // A text beginning "PKG:" is reported (Report); any other is logged at level 1.
    void Print(const char* text) override;
    // The container file at path, deleted once read; false when refused, not decoded or
    // not installed (true once the script started, or for an options-only package).
    virtual bool PushLocalPackage(const char* path);

    // Logs the text at level 0 and reports its first line to the NMS.
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for the identifier (-1: through the installing manager, first line only).
    static void ReportFor(int identifier, const char* format, ...)
        __attribute__((format(printf, 2, 3)));

    // True once an install script ended successfully in this process.
    static bool PackageInstalled();
    // True while a package is being installed (from its decode to the end of its script).
    static bool InstallationActive();

    // Owner settings.
    void SetCredential(uint32_t credential) { m_credential = credential; }
    void SetDeviceId(int32_t identifier) { m_device_id = identifier; }
    int32_t DeviceId() const { return m_device_id; }
    void SetRequireSignature(bool on) { m_require_options_signature = on; }
    void SetVerify(bool on) { m_verify = on; }
    void SetSecureOptionsOnly(bool on) { m_secure_options_only = on; }
    void SetTransmitCallback(const CallbackRef<PackageTransmitCallback>& callback)
    {
        m_transmit = callback;
    }
    void SetOptionsCallback(const CallbackRef<OptionsPackageCallback>& callback)
    {
        m_options_callback = callback;
    }
    void SetResetCallback(const Callback& callback) { m_reset_callback = callback; }
    void SetStackManager(Timer::Manager* manager) { m_stack_manager = manager; }

    // The steps, public for their tests.
    bool Flash();
    string GetCodeVersion();
    bool CheckDowngrade(const char* running, const char* package_version);
    void CheckForValidOptions();
    bool GetCertificate(const char* subject, Certificate& certificate);
    bool CheckCertificate(const char* subject, Certificate& certificate);
    bool RunInstallScript();
    Package* CurrentPackage() const { return m_package; }

    // Sends one status message (code) through the transmit callback, with no address.
    void SendStatus(uint16_t code);

private:
    bool StartInstallation(const char* refusal);
    bool FlashDecoded(Package* package);
    void Fail();
    void DropPackage();
    // The reset queued behind another installation.
    void RunDeferredReset();

    uint32_t m_credential = 0;
    int32_t m_device_id = -1;
    RateLimitedLog m_lines{"DownloadManager", 1, 20};  // whole lines the sessions print
    bool m_require_options_signature = true;
    bool m_verify = true;
    bool m_secure_options_only = false;
    CallbackRef<PackageTransmitCallback> m_transmit;
    CallbackRef<OptionsPackageCallback> m_options_callback;
    Callback m_reset_callback;
    Callback m_deferred_reset;  // bound to this manager; withdrawn from FlashHold with it
    Timer::Manager* m_stack_manager = nullptr;
    Package* m_package = nullptr;
    std::string m_script_name;
    RmtLockInt* m_lock = nullptr;
};

// Saves every valid object of the package into a new directory from the template
// "/tmp/<program>_Pkg_Download_XXXXXX" (board path); true when the last object handled
// was saved, with the directory's path in *directory. An object whose length or checksum
// does not hold is logged and skipped.
bool SavePackage(const Package& package, std::string* directory);
// Removes the directory and everything in it (no shell is involved).
void RemoveTempTree(const std::string& path);
// Removes the download directories "/tmp/<program>_Pkg_Download_*" (board path) that an
// earlier run left behind (a program killed during an installation) and the number
// removed. A directory that a running process names in its command line is kept: the
// install script of a killed program may still be at work there.
int RemoveStaleDownloads();

// The watcher of the install script's standard error: reads it in pieces of at most 120
// bytes into its text; at the end of the pipe it leaves its loop and runs its completion.
class FlashStatusCollector : public FileDescriptorHandler {
public:
    static constexpr int kReadSize = 120;

    FlashStatusCollector();
    static FlashStatusCollector& Instance();

    void read() override;
    void write() override {}

    std::string text;
    Callback completion;
};

// The end of an install script: reaps it, reports, removes the directory, ends the
// installation (the collector's completion).
void OnFlashComplete();

}  // namespace Corvane
