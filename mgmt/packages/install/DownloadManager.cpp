#include "mgmt/packages/install/DownloadManager.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/GlobalParams.h"
#include "config/PVDID.h"
#include "config/xml/TreeOptions.h"
#include "crypto/core/FipsMode.h"
#include "crypto/lock/RmtLockInt.h"
#include "crypto/lock/UnlockCode.h"
#include "messages/DownloadPackageMsg.h"
#include "mgmt/packages/FlashHold.h"
#include "mgmt/packages/install/PackageVerify.h"
#include "mgmt/report/NmsReport.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char kInstallScriptName[] = "package_install.sh";

namespace {

// The program's name in the temporary directory's name.
const char kProgramName[] = "sorvik";
const char kOptionsPrefix[] = "Options_";
const char kSecureOptionsPrefix[] = "Secure_Options_";
const char kSignaturePrefix[] = "package.sig";
const char kBypassPattern[] = "/etc/corvane/remote_lock_bypass_%u";
constexpr size_t kBypassTextSize = 50;

constexpr int kPackageEvent = 36;
constexpr int kPackageEventClass = 3;
constexpr int kUnitEvent = 11;
constexpr int kUnitEventLevel = 4;

// The process-wide installation.
struct Installation {
    bool active = false;
    DownloadManager* current = nullptr;
    bool reset_pending = false;
    Callback pending_reset;
    DownloadManager* reset_owner = nullptr;  // the manager whose reset is pending
    int identifier = -1;
    std::string temp_dir;
    bool installed = false;
    pid_t child = -1;
};

Installation& TheInstallation()
{
    static Installation installation;
    return installation;
}

void EndInstallation()
{
    Installation& state = TheInstallation();
    state.current = nullptr;
    state.active = false;
    FlashHold::End();
}

// Runs a pending reset and announces it (status 3) through the installing manager.
void CarryOutPendingReset()
{
    Installation& state = TheInstallation();
    if (!state.reset_pending)
        return;
    Callback reset = state.pending_reset;
    reset.Invoke();
    if (state.current)
        state.current->SendStatus(MCAST::kStatusResetFollows);
    state.reset_pending = false;
    state.pending_reset.Reset();
    state.reset_owner = nullptr;
}

// The text up to its first character below 32.
std::string FirstLine(const char* text)
{
    const char* end = text;
    while (static_cast<unsigned char>(*end) >= 32)
        ++end;
    return std::string(text, end);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// Four numbers separated by dots, each a C integer literal.
bool ReadVersion(const char* text, int numbers[4])
{
    return text &&
           sscanf(text, "%i.%i.%i.%i", &numbers[0], &numbers[1], &numbers[2], &numbers[3]) == 4;
}

// Deletes every object whose name begins with prefix; with report, says so for each.
void RemoveObjects(Package& package, const char* prefix, DownloadManager* report)
{
    PackageObject* next = nullptr;
    for (PackageObject* object = package.First(); object; object = next) {
        next = package.Next(object);
        if (!StartsWith(object->name, prefix))
            continue;
        if (report)
            report->Report("PKG: removing: %s\n", object->name.c_str());
        Package::Remove(object);
        delete object;
    }
}

}  // namespace

// --- FlashStatusCollector ---

FlashStatusCollector::FlashStatusCollector()
    : FileDescriptorHandler(string("FlashStatusCollector"), READ)
{}

FlashStatusCollector& FlashStatusCollector::Instance()
{
    static FlashStatusCollector collector;
    return collector;
}

void FlashStatusCollector::read()
{
    char piece[kReadSize];
    const ssize_t got = ::read(m_fd, piece, sizeof piece);
    if (got > 0) {
        text.append(piece, static_cast<size_t>(got));
        return;
    }
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    Callback done = completion;
    done.Invoke();
}

// --- DownloadManager ---

DownloadManager::DownloadManager(const char* script_name)
    : m_script_name(script_name ? script_name : kInstallScriptName)
{}

DownloadManager::~DownloadManager()
{
    delete m_package;
    Installation& state = TheInstallation();
    if (state.current == this)
        state.current = nullptr;
    // A reset this manager left pending (its callback reaches into the manager's owner)
    // goes with it.
    if (state.reset_owner == this) {
        state.reset_pending = false;
        state.pending_reset.Reset();
        state.reset_owner = nullptr;
    }
    FlashHold::Withdraw(m_deferred_reset);
}

bool DownloadManager::PackageInstalled()
{
    return TheInstallation().installed;
}

bool DownloadManager::InstallationActive()
{
    return TheInstallation().active;
}

void DownloadManager::Send(StreamSegment* message, uint32_t address, uint16_t port)
{
    if (!message)
        return;
    DownloadPackageMsg wrapped;
    StreamSegment* copy = message->Clone();
    if (!copy)
        return;
    wrapped.SetSegment(copy);
    SocketAddr destination;
    if (address && !destination.SetInet(address, port))
        return;
    m_transmit.Invoke(&wrapped, &destination);
}

void DownloadManager::SendStatus(uint16_t code)
{
    StreamSegment status;
    if (!status.Init(8))
        return;
    uint8_t* bytes = status.Data();
    memset(bytes, 0, 8);
    bytes[0] = (MCAST::kVersion << 4) | 2;
    bytes[1] = MCAST::kStatus;
    bytes[6] = static_cast<uint8_t>(code >> 8);
    bytes[7] = static_cast<uint8_t>(code);
    status.SetLength(8);
    Send(&status, 0, 0);
}

void DownloadManager::Print(const char* text)
{
    if (!text)
        return;
    size_t length = strlen(text);
    if (strncmp(text, "PKG:", 4) == 0)
        Report("%s", text);
    else if (length > 3 && text[length - 1] == '\n')
        m_lines.Print("%s", text);  // announcements and their refusals come from outside
    else
        PrintLevel(1, "%s", text);  // a progress mark of an accepted session
}

void DownloadManager::Report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const string text = string::VFormat(format, args);
    va_end(args);
    PrintLevel(0, "%s", text.Text());
    const std::string line = FirstLine(text.Text());
    if (m_device_id < 1) {
        ParamSet* global = GetGlobalParams().FindSet("GLOBAL");
        const int pp = global ? static_cast<int>(global->GetInteger("pp_id")) : 0;
        const int blade = global ? static_cast<int>(global->GetInteger("blade_id")) : 0;
        GetNmsReport().SendEventMapped(kPackageEvent, kPackageEventClass, 0,
                                       "PP_ID=%d BLADE_ID=%d %s", pp, blade, line.c_str());
    } else {
        GetNmsReport().SendEvent(kUnitEvent, kUnitEventLevel, static_cast<uint32_t>(m_device_id),
                                 "%s", line.c_str());
    }
}

void DownloadManager::ReportFor(int identifier, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const string text = string::VFormat(format, args);
    va_end(args);
    const std::string line = FirstLine(text.Text());
    if (identifier == -1) {
        if (TheInstallation().current)
            TheInstallation().current->Report("%s", line.c_str());
        return;
    }
    PrintLevel(0, "%s", text.Text());
    GetNmsReport().SendEvent(kUnitEvent, kUnitEventLevel, static_cast<uint32_t>(identifier), "%s",
                             line.c_str());
}

void DownloadManager::PushPackage(const std::string&, SegmentList& data)
{
    if (!StartInstallation("PKG: Flash Failed. Ignoring download because a package is already "
                           "in the process of being flashed\n"))
        return;
    SegmentStream stream(&data);
    stream.Open();
    Package* package = Package::Read(stream, "SavePackageContents", false);
    stream.Close();
    FlashDecoded(package);
}

bool DownloadManager::PushLocalPackage(const char* path)
{
    if (!StartInstallation("PKG: Flash Failed. Ignoring local download because a package is "
                           "already in the process of being flashed\n"))
        return false;
    FileStream stream(path ? path : "");
    Package* package = Package::Read(stream, "SavePackageContents", false);
    stream.Close();
    if (path)
        unlink(path);
    return FlashDecoded(package);
}

bool DownloadManager::StartInstallation(const char* refusal)
{
    Installation& state = TheInstallation();
    if (state.active) {
        Report("%s", refusal);
        FlashHold::ReleaseHold();
        return false;
    }
    FlashHold::Begin();
    FlashHold::ReleaseHold();
    state.active = true;
    state.current = this;
    return true;
}

bool DownloadManager::FlashDecoded(Package* package)
{
    if (!package) {
        RestoreTmpSize();
        Report("PKG: Package Decode Failure!!!\n");
        EndInstallation();
        return false;
    }
    delete m_package;
    m_package = package;
    return Flash();
}

void DownloadManager::Fail()
{
    EndInstallation();
    SendStatus(MCAST::kStatusInstallFailed);
}

void DownloadManager::DropPackage()
{
    delete m_package;
    m_package = nullptr;
}

void DownloadManager::RequestReset()
{
    Installation& state = TheInstallation();
    if (state.active) {
        if (!state.reset_pending && state.current == this) {
            state.reset_pending = true;
            state.pending_reset = m_reset_callback;
            state.reset_owner = this;
        }
        return;
    }
    if (FlashHold::InProgress()) {
        // Queued as this manager's own callback, so that the manager can withdraw it.
        if (!m_deferred_reset)
            m_deferred_reset = MakeCallback(this, &DownloadManager::RunDeferredReset);
        if (FlashHold::DeferUntilEnd(m_deferred_reset))
            return;
    }
    m_reset_callback.Invoke();
}

void DownloadManager::RunDeferredReset()
{
    m_reset_callback.Invoke();
}

// --- the installation's steps ---

bool DownloadManager::Flash()
{
    Report("PKG: Flash Started\n");
    const string running = GetSoftwareVersion();
    const string package_version = GetCodeVersion();
    if (CheckDowngrade(running.Text(), package_version.Text())) {
        DropPackage();
        RestoreTmpSize();
        Report("PKG: Flash Failed: This remote cannot be downgraded as remote lock is engaged.\n");
        Report("Please disengage the remote lock before downgrading \n");
        Fail();
        return false;
    }
    if (m_device_id != -1)
        CheckForValidOptions();
    RemoveObjects(*m_package, kOptionsPrefix, nullptr);
    RemoveObjects(*m_package, kSecureOptionsPrefix, nullptr);

    if (!FindPackageObject(*m_package, m_script_name.c_str())) {
        const bool options_only = m_device_id != -1;
        Report(options_only ? "PKG: Flash Completed (options only)\n"
                            : "PKG: Flash Completed -- install script missing\n");
        DropPackage();
        SendStatus(MCAST::kStatusInstallCompleted);
        CarryOutPendingReset();
        EndInstallation();
        return options_only;
    }
    if (IsFipsMode() || m_verify) {
        PackageVerifyResult result;
        if (!VerifyPackage(result, *m_package)) {
            DropPackage();
            Report("PKG: Package verify failed: %s\n", result.error.Text());
            RestoreTmpSize();
            Fail();
            return false;
        }
    }
    RemoveObjects(*m_package, kSignaturePrefix, this);

    Installation& state = TheInstallation();
    const bool saved = SavePackage(*m_package, &state.temp_dir);
    DropPackage();
    if (!saved) {
        RestoreTmpSize();
        Report("PKG: Flash Failed to save contents to directory\n");
        Fail();
        return false;
    }
    const std::string script = state.temp_dir + "/" + m_script_name;
    struct stat figures;
    if (stat(script.c_str(), &figures) == 0) {
        PrintLevel(1, "DownloadManager started install script\n");
        return RunInstallScript();
    }
    Report("PKG: Flash Failed: Required Install Script %s not found on disk- ABORTING\n",
           script.c_str());
    RemoveTempTree(state.temp_dir);
    RestoreTmpSize();
    Fail();
    return false;
}

string DownloadManager::GetCodeVersion()
{
    const PackageObject* summary =
        m_package ? FindPackageObject(*m_package, kPackageSummaryName) : nullptr;
    uint32_t length = 0;
    const uint8_t* data = summary ? summary->Data(&length) : nullptr;
    const char* failure = nullptr;
    TreeOptions tree;
    string parse_error;
    const TreeOptions* version = nullptr;
    if (!summary)
        failure = "package_summary.xml not found";
    else if (!data || length == 0)
        failure = "package_summary.xml is empty";
    else if (!ParseXmlText(&tree, string(reinterpret_cast<const char*>(data), length), parse_error))
        failure = "Can not parse package_summary.xml";
    else if (!(version = tree.FindChildConst("code_version")))
        failure = "code_version tag missing in package_summary.xml";
    else if (version->GetText().Length() == 0)
        failure = "file entry in package_summary.xml is empty";
    if (failure) {
        Report("%s\n", failure);
        return string("");
    }
    return version->GetText();
}

bool DownloadManager::CheckDowngrade(const char* running, const char* package_version)
{
    int board[4];
    if (!running || !*running || !package_version || !*package_version ||
        !ReadVersion(running, board))
        return false;

    const uint32_t did = GetDeviceDIDNumber();
    char bypass_path[64];
    snprintf(bypass_path, sizeof bypass_path, kBypassPattern, did);
    if (FILE* file = fopen(SystemPath(bypass_path).c_str(), "r")) {
        Report("remote lock bypass file at %s\n", bypass_path);
        char text[kBypassTextSize + 1] = {};
        const size_t got = fread(text, 1, kBypassTextSize, file);
        fclose(file);
        text[got] = '\0';
        char* end = nullptr;
        errno = 0;
        const unsigned long long given = strtoull(text, &end, 10);
        while (end && (*end == '\n' || *end == '\r' || *end == ' '))
            ++end;
        uint32_t value = 0;
        const bool number = errno == 0 && end && end != text && *end == '\0' &&
                            isdigit(static_cast<unsigned char>(text[0]));
        if (number && DeriveBypassValue(did, board, &value) && given == value)
            return false;
    }

    int package[4];
    if (!ReadVersion(package_version, package))
        return false;
    Report("pkg ver %d.%d.%d.%d \nboard ver %d.%d.%d.%d\n", package[0], package[1], package[2],
           package[3], board[0], board[1], board[2], board[3]);
    for (int i = 0; i < 4; ++i) {
        if (package[i] > board[i])
            return false;
        if (package[i] < board[i]) {
            m_lock = RmtLockInt::GetInstance(did);
            if (!m_lock) {
                Report("PKG:Remote lock init failed: cannot allocate.\n");
                return false;
            }
            if (!m_lock->Init(did)) {
                Report("PKG:Remote lock init failed: %s\n", m_lock->m_error.Text());
                return false;
            }
            return m_lock->IsEngaged();
        }
    }
    return false;
}

// --- saving ---

bool SavePackage(const Package& package, std::string* directory)
{
    RemoveStaleDownloads();
    std::string pattern =
        SystemPath((std::string("/tmp/") + kProgramName + "_Pkg_Download_XXXXXX").c_str());
    if (!mkdtemp(&pattern[0])) {
        PrintLevel(1, "SavePackage: failed to create temp dir:%s\n", strerror(errno));
        return false;
    }
    *directory = pattern;
    bool all_valid = true;
    bool last_saved = false;
    for (PackageObject* object = package.First(); object; object = package.Next(object)) {
        uint32_t length = 0;
        const uint8_t* data = object->Data(&length);
        const char* name = object->name.c_str();
        const bool length_ok = length == object->data_length;
        if (!length_ok || PackageChecksum(data, length, object->data_checksum) != kChecksumValid) {
            PrintLevel(1, "SavePackage: [%04X/%04X] %s (%lu/%lu)%s\n", object->data_checksum,
                       PackageChecksumSeed(data, length), name,
                       static_cast<unsigned long>(object->data_length),
                       static_cast<unsigned long>(length),
                       length_ok ? " - Bad checksum!" : " - Bad length!");
            all_valid = false;
            last_saved = false;
            continue;
        }
        const char* outcome = "Saved.";
        if (strchr(name, '/')) {
            outcome = "Illegal character in object name!";
        } else {
            const std::string path = pattern + "/" + object->name;
            FILE* file = fopen(path.c_str(), "wb");
            if (!file) {
                outcome = "Failed to fopen file";
            } else {
                const bool written = length == 0 || fwrite(data, 1, length, file) == length;
                if (fclose(file) != 0 || !written)
                    outcome = "Failed to write file";
            }
        }
        PrintLevel(1, "SavePackage: [%04X] %s (%lu)%s...%s\n", object->data_checksum, name,
                   static_cast<unsigned long>(object->data_length),
                   object->data_length < object->full_length ? " CX " : "", outcome);
        last_saved = strcmp(outcome, "Saved.") == 0;
        if (!last_saved)
            break;
    }
    return all_valid && last_saved;
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}
}  // namespace

void RemoveTempTree(const std::string& path)
{
    if (!path.empty())
        nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

namespace {
// Whether a running process has path, or a path under it, as one of its arguments. When
// the process table cannot be read, every directory counts as named (nothing is removed).
bool NamedByProcess(const std::string& path)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return true;
    const std::string below = path + "/";
    bool named = false;
    while (!named) {
        const dirent* entry = readdir(proc);
        if (!entry)
            break;
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        const std::string file = std::string("/proc/") + entry->d_name + "/cmdline";
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string arguments;
        char chunk[4096];
        ssize_t got;
        while ((got = read(fd, chunk, sizeof chunk)) > 0)
            arguments.append(chunk, static_cast<size_t>(got));
        close(fd);
        for (size_t at = 0; at < arguments.size() && !named;) {
            size_t end = arguments.find('\0', at);
            if (end == std::string::npos)
                end = arguments.size();
            const std::string argument = arguments.substr(at, end - at);
            named = argument == path || argument.compare(0, below.size(), below) == 0;
            at = end + 1;
        }
    }
    closedir(proc);
    return named;
}
}  // namespace

int RemoveStaleDownloads()
{
    const std::string tmp = SystemPath("/tmp");
    const std::string prefix = std::string(kProgramName) + "_Pkg_Download_";
    DIR* dir = opendir(tmp.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> found;
    while (const dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const std::string path = tmp + "/" + entry->d_name;
        struct stat figures;
        if (lstat(path.c_str(), &figures) == 0 && S_ISDIR(figures.st_mode))
            found.push_back(path);
    }
    closedir(dir);
    int removed = 0;
    for (const std::string& path : found) {
        if (NamedByProcess(path)) {
            PrintLevel(1, "Keeping %s: a running process uses it\n", path.c_str());
            continue;
        }
        RemoveTempTree(path);
        PrintLevel(1, "Removed %s, left by an earlier installation\n", path.c_str());
        ++removed;
    }
    return removed;
}

// --- the install script ---

bool DownloadManager::RunInstallScript()
{
    Installation& state = TheInstallation();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        RestoreTmpSize();
        SendStatus(MCAST::kStatusInstallFailed);
        Report("PKG: Flash Failed: failed to create pipe for flash process: %s\n", strerror(error));
        EndInstallation();
        return false;
    }
    state.identifier = m_device_id;
    FlashStatusCollector& collector = FlashStatusCollector::Instance();
    collector.completion = MakeCallback(&OnFlashComplete);
    collector.text.clear();
    collector.m_fd = ends[0];
    if (!collector.m_event_loop || !collector.m_event_loop->AddHandler(&collector)) {
        RestoreTmpSize();
        SendStatus(MCAST::kStatusInstallFailed);
        Report("PKG: Flash Failed: failed to add flash status listener to event loop\n");
        close(ends[0]);
        close(ends[1]);
        collector.m_fd = -1;
        EndInstallation();
        return false;
    }
    const std::string script = state.temp_dir + "/" + m_script_name;
    chmod(script.c_str(), 0700);
    const std::string megabytes = std::to_string(RecordedTmpMb());

    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        const char* argv[] = {m_script_name.c_str(), state.temp_dir.c_str(), megabytes.c_str(),
                              nullptr};
        execv(script.c_str(), const_cast<char* const*>(argv));
        char line[160];
        const int error = errno;
        const int n = snprintf(line, sizeof line, "exec of package install failed (%d) %s\n", error,
                               strerror(error));
        if (n > 0 && ::write(STDERR_FILENO, line, static_cast<size_t>(n)) < 0)
            _exit(255);
        _exit(255);
    }
    close(ends[1]);
    if (child < 0) {
        RestoreTmpSize();
        SendStatus(MCAST::kStatusInstallFailed);
        Report("PKG: Flash Failed: failed to invoke %s\n", m_script_name.c_str());
        if (collector.m_event_loop)
            collector.m_event_loop->RemoveHandler(&collector);
        close(ends[0]);
        collector.m_fd = -1;
        EndInstallation();
        return false;
    }
    state.child = child;
    return true;
}

void OnFlashComplete()
{
    Installation& state = TheInstallation();
    FlashStatusCollector& collector = FlashStatusCollector::Instance();
    if (collector.m_event_loop)
        collector.m_event_loop->RemoveHandler(&collector);
    if (collector.m_fd >= 0)
        close(collector.m_fd);
    collector.m_fd = -1;
    int status = 0;
    pid_t reaped = -1;
    if (state.child > 0) {
        do
            reaped = waitpid(state.child, &status, 0);
        while (reaped < 0 && errno == EINTR);
    }
    state.child = -1;

    bool success = false;
    if (reaped < 0) {
        DownloadManager::ReportFor(state.identifier,
                                   "PKG: Flash Failed: Install Script Failed, exited with code "
                                   "%d.Stderr text: \n%s\n Cleaning up temp directory.\n",
                                   -1, collector.text.c_str());
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        DownloadManager::ReportFor(state.identifier, "PKG: Flash Completed\n");
        state.installed = true;
        success = true;
    } else if (WIFEXITED(status)) {
        DownloadManager::ReportFor(state.identifier,
                                   "PKG: Flash Failed: Install Script Failed, exited with code "
                                   "%d.Stderr text: \n%s\n Cleaning up temp directory.\n",
                                   WEXITSTATUS(status), collector.text.c_str());
    } else if (WIFSIGNALED(status)) {
        DownloadManager::ReportFor(state.identifier,
                                   "PKG: Flash Failed: Install Script killed by signal %d. "
                                   "Cleaning up temp directory.\n",
                                   WTERMSIG(status));
    } else {
        DownloadManager::ReportFor(state.identifier,
                                   "PKG: Flash Failed: Install Script stopped by signal %d. "
                                   "Cleaning up temp directory.\n",
                                   WSTOPSIG(status));
    }
    RemoveTempTree(state.temp_dir);
    if (state.current)
        state.current->SendStatus(success ? MCAST::kStatusInstallCompleted
                                          : MCAST::kStatusInstallFailed);
    CarryOutPendingReset();
    EndInstallation();
}

}  // namespace Corvane
