// The value-file seam: how the program reaches the one-value /proc and /sys files of the
// board's drivers (ProcEntry, hw/ProcEntry.h, is its one user). Every access opens the file,
// reads or writes once and closes it; nothing is cached.
//
// Paths are board paths ("/proc/fpga/hdlc/address"); the back end puts the system root in
// front (runtime/SystemRoot.h). Two back ends:
// - LinuxValueFiles, the board's: plain open/read/write/close under the system root.
// - SimulatedValueFiles, the simulated board's: the same files, plus an ordered journal of
//   every write (path and text, so tests check write orders, not only final values) and
//   the chip-model hook: a ChipModel registered for a directory runs after each write of a
//   file under it and before each read, and may rewrite the files of its directory (lock
//   bits, read-backs, handshakes). The program never knows a model is there. The journal
//   is whole by default (tests); a long-running program caps it (SetJournalLimit: only the
//   newest records are kept, or none), so that it does not grow without bound.
//
// The process uses one back end (GetValueFiles); start-up or a test installs another with
// SetValueFiles. Main thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

class ValueFiles {
public:
    virtual ~ValueFiles() = default;

    // Opens the file for reading and reads at most size bytes in one read. Returns the
    // count read (a failing read counts as 0), or -1 when the file cannot be opened.
    virtual int Read(const char* path, void* buffer, size_t size) = 0;
    // Opens the file write-only (create: also creating and truncating it, mode 0644) and
    // writes the bytes in one write. Returns the count written (-1 when the write itself
    // fails), or -2 when the file cannot be opened.
    virtual int Write(const char* path, const void* data, size_t size, bool create) = 0;
};

// Write's result when the file could not be opened.
constexpr int kValueFileNotOpened = -2;

// The back end in use; LinuxValueFiles until SetValueFiles installs another.
ValueFiles& GetValueFiles();
// Installs files (not owned; null restores the Linux back end) and returns the previous one.
ValueFiles* SetValueFiles(ValueFiles* files);

class LinuxValueFiles : public ValueFiles {
public:
    int Read(const char* path, void* buffer, size_t size) override;
    int Write(const char* path, const void* data, size_t size, bool create) override;
};

class SimulatedValueFiles;

// An in-process model of one chip behind a directory of value files (sim/chips/).
class ChipModel {
public:
    virtual ~ChipModel() = default;
    // The board directory the model serves, ending in "/" ("/proc/fpga/pll/tx/").
    virtual const char* Directory() const = 0;
    // After the program wrote text to path (a file under the directory).
    virtual void AfterWrite(SimulatedValueFiles& files, const std::string& path,
                            const std::string& text);
    // Before the program reads path.
    virtual void BeforeRead(SimulatedValueFiles& files, const std::string& path);
};

class SimulatedValueFiles : public LinuxValueFiles {
public:
    struct WriteRecord {
        std::string path;  // the board path
        std::string text;  // the bytes written
    };

    int Read(const char* path, void* buffer, size_t size) override;
    // A write that opened the file joins the journal (with the bytes actually written), then
    // the models of its directory run.
    int Write(const char* path, const void* data, size_t size, bool create) override;

    // The whole journal: no limit (the default).
    static constexpr size_t kWholeJournal = SIZE_MAX;

    const std::vector<WriteRecord>& Journal() const { return m_journal; }
    void ClearJournal() { m_journal.clear(); }
    // Keeps only the newest limit records from now on (0: none, the journal is off; each
    // write past the limit drops the oldest record). Trims the journal at once.
    void SetJournalLimit(size_t limit);
    size_t JournalLimit() const { return m_journal_limit; }
    // The texts written to one path, in order.
    std::vector<std::string> WritesTo(const std::string& path) const;

    // Registers a model (not owned) / forgets it. Several models may serve one directory;
    // they run in registration order.
    void AddModel(ChipModel* model);
    void RemoveModel(ChipModel* model);

    // What a driver does on its side: sets or reads a file's content directly, with no
    // journal entry and no model run. Store creates the file; Load gives "" for a missing
    // file.
    bool Store(const std::string& path, const std::string& text);
    std::string Load(const std::string& path) const;

private:
    // Drops the oldest records beyond the limit.
    void TrimJournal();
    // The models whose directory holds path.
    std::vector<ChipModel*> ModelsFor(const std::string& path) const;

    std::vector<WriteRecord> m_journal;
    size_t m_journal_limit = kWholeJournal;
    std::vector<ChipModel*> m_models;
};

}  // namespace Corvane
