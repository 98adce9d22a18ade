/*
 * Reads and writes small driver files through a replaceable back end. Callers get it from
 * GetValueFiles; each access maps the board path to a host path, opens the file, transfers once
 * and closes it. The simulated back end wraps the same accesses: models run before a read, and
 * after a write has been journaled. Store and Load go around both journal and models, so a model
 * can change files from inside its own hooks without triggering itself.
 */
#include "hw/ValueFile.h"

#include <algorithm>
#include <cstddef>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/FileUtil.h"
#include "runtime/SystemRoot.h"

namespace Corvane {
namespace {

LinuxValueFiles s_linux;
ValueFiles* s_files = &s_linux;

// The host path of a board path; false when it does not fit.
bool HostPath(const char* path, char (&out)[PATH_MAX])
{
    return SystemPath(path, out, sizeof out);
}

// The simulated board's value files are ordinary files rewritten many times a second: a
// created one is rewritten in place (RewriteInPlace), not truncated at each open.
int WriteInPlace(const char* path, const void* data, size_t size, bool create)
{
    char host[PATH_MAX];
    if (!HostPath(path, host))
        return kValueFileNotOpened;
    int fd = open(host, create ? O_WRONLY | O_CREAT : O_WRONLY, 0644);
    if (fd < 0)
        return kValueFileNotOpened;
    // RewriteInPlace reports only success or failure, so a created file yields either the full
    // size or -1; the plain write can also yield a shorter count.
    ssize_t n = create ? (RewriteInPlace(fd, data, size) ? ssize_t(size) : -1)
                       : write(fd, data, size);
    close(fd);
    return n < 0 ? -1 : static_cast<int>(n);
}

bool UnderDirectory(const std::string& path, const char* directory)
{
    // A plain prefix test, so the closing slash of the directory matters: "/proc/fpga/pll/tx/"
    // does not match "/proc/fpga/pll/tx2/lock". An empty directory matches nothing.
    size_t n = std::char_traits<char>::length(directory);
    return n > 0 && path.compare(0, n, directory) == 0;
}

}  // namespace

ValueFiles& GetValueFiles()
{
    return *s_files;
}

// The returned pointer can be passed back later to restore the earlier back end, including the
// default one. The installed object must outlive its use here.
ValueFiles* SetValueFiles(ValueFiles* files)
{
    ValueFiles* previous = s_files;
    s_files = files ? files : &s_linux;
    return previous;
}

int LinuxValueFiles::Read(const char* path, void* buffer, size_t size)
{
    char host[PATH_MAX];
    if (!HostPath(path, host))
        return -1;
    int fd = open(host, O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buffer, size);
    close(fd);
    // Only a path that does not fit or a failed open gives -1. The buffer gets no terminator, so
    // callers must go by the count.
    return n < 0 ? 0 : static_cast<int>(n);
}

int LinuxValueFiles::Write(const char* path, const void* data, size_t size, bool create)
{
    char host[PATH_MAX];
    if (!HostPath(path, host))
        return kValueFileNotOpened;
    int flags = create ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;
    int fd = open(host, flags, 0644);
    if (fd < 0)
        return kValueFileNotOpened;
    ssize_t n = write(fd, data, size);
    close(fd);
    return n < 0 ? -1 : static_cast<int>(n);
}

void ChipModel::AfterWrite(SimulatedValueFiles&, const std::string&, const std::string&) {}

void ChipModel::BeforeRead(SimulatedValueFiles&, const std::string&) {}

// Returns a copy, so a hook may add or remove models while Read or Write is looping. A model
// removed that way still runs in the current round and must not be destroyed before it ends.
std::vector<ChipModel*> SimulatedValueFiles::ModelsFor(const std::string& path) const
{
    std::vector<ChipModel*> models;
    for (ChipModel* model : m_models)
        if (UnderDirectory(path, model->Directory()))
            models.push_back(model);
    return models;
}

int SimulatedValueFiles::Read(const char* path, void* buffer, size_t size)
{
    // Runs before the file is opened, so a model can still create or refresh it for this read.
    for (ChipModel* model : ModelsFor(path))
        model->BeforeRead(*this, path);
    return LinuxValueFiles::Read(path, buffer, size);
}

int SimulatedValueFiles::Write(const char* path, const void* data, size_t size, bool create)
{
    int n = WriteInPlace(path, data, size, create);
    if (n == kValueFileNotOpened)
        return n;
    // A write that fails after the open has n = -1; it is journaled with an empty text, and the
    // models run for it too.
    std::string text(static_cast<const char*>(data), n > 0 ? static_cast<size_t>(n) : 0);
    if (m_journal_limit > 0) {
        // Recorded before the models run, so a hook that looks at the journal finds the write it
        // is reacting to.
        m_journal.push_back({path, text});
        TrimJournal();
    }
    for (ChipModel* model : ModelsFor(path))
        model->AfterWrite(*this, path, text);
    return n;
}

void SimulatedValueFiles::SetJournalLimit(size_t limit)
{
    m_journal_limit = limit;
    TrimJournal();
}

void SimulatedValueFiles::TrimJournal()
{
    // Returning early keeps the unsigned subtraction below from wrapping. With 5 records and a
    // limit of 3, the excess is 2 and the two oldest go.
    if (m_journal.size() <= m_journal_limit)
        return;
    auto excess = static_cast<std::ptrdiff_t>(m_journal.size() - m_journal_limit);
    m_journal.erase(m_journal.begin(), m_journal.begin() + excess);
}

std::vector<std::string> SimulatedValueFiles::WritesTo(const std::string& path) const
{
    std::vector<std::string> texts;
    for (const WriteRecord& record : m_journal)
        if (record.path == path)
            texts.push_back(record.text);
    return texts;
}

void SimulatedValueFiles::AddModel(ChipModel* model)
{
    // The same model added twice runs twice; RemoveModel drops both entries.
    if (model)
        m_models.push_back(model);
}

void SimulatedValueFiles::RemoveModel(ChipModel* model)
{
    m_models.erase(std::remove(m_models.begin(), m_models.end(), model), m_models.end());
}

bool SimulatedValueFiles::Store(const std::string& path, const std::string& text)
{
    // True only if the whole text was written; -1 and -2 never equal a size.
    return WriteInPlace(path.c_str(), text.data(), text.size(), true) ==
           static_cast<int>(text.size());
}

std::string SimulatedValueFiles::Load(const std::string& path) const
{
    char host[PATH_MAX];
    if (!HostPath(path.c_str(), host))
        return "";
    int fd = open(host, O_RDONLY);
    if (fd < 0)
        return "";
    std::string text;
    char chunk[256];
    ssize_t n;
    // Reads until end of file or an error, so the length is not bounded by the chunk; after an
    // error, the part already read is returned.
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

}  // namespace Corvane
