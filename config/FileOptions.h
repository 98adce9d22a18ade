// `FileOptions`: an options tree bound to a file. It loads the whole file into the tree and
// writes the tree back, remembering the path. Used for the main options file, its backup
// and the side option files (all options texts, loaded in strip mode), both as short-lived
// views on the stack and as long-lived globals.
//
// Writing never leaves a cut file behind: the text goes to a temporary file in the same
// directory (mode 0600), is flushed to the storage and then renamed over the old file, so a
// crash or a full flash leaves either the old file or the new one.
//
// Beside it: the functions the console's "options" command uses on the options directory,
// and the pattern expander used at start-up. Failures are reported through the tree's error
// text (Options::GetError) or the result; nothing is printed here.
#pragma once

#include <vector>

#include "config/Options.h"
#include "runtime/String.h"

namespace Corvane {

class FileOptions : public Options {
public:
    // Longest path kept, NUL included.
    static const int kPathSize = 128;

    FileOptions();
    // Load (path, strip); the outcome is read from GetError.
    FileOptions(const char* path, bool strip);
    ~FileOptions() override;

    // Reads the whole file and parses it. Errors: "Invalid parameters" (null path, or one
    // that does not fit the path field; the path field is then unchanged), "Unable to open
    // file.", "Unable to stat", "Unable to malloc", "Unable to read from file", or the parse
    // message. When the file cannot be read the tree keeps what it held; a failed parse
    // empties it. The path is remembered in every case but the first.
    bool Load(const char* path, bool strip);
    // Writes the text (the file's own text while the tree is unchanged, else the printed
    // form with LF line ends). Refused (false) while the tree holds an error text and when
    // it has no text at all. Errors: "Unable to open", "Unable to write to file".
    bool Write(const char* path);
    // Write to the remembered path; false when there is none.
    bool Save();

    const char* GetPath() const { return m_path; }

private:
    char m_path[kPathSize];
};

// True when path can be opened for reading without blocking and is a regular file; else
// false with *error the open's errno, or EINVAL for anything but a regular file.
bool IsReadableRegularFile(const char* path, int* error);

// Removes the temporaries that a write of the file at path left when it was cut short
// (".<name>.XXXXXX" beside it: regular files of exactly that pattern, never a link or
// another name). Returns how many were removed.
int RemoveWriterTemporaries(const char* path);

// Appends every entry name of the directory, in the order the directory yields them ("."
// and ".." included), each followed by "\n". False when the directory cannot be opened.
bool ListOptionsDirectory(const char* directory, string& out);

// Appends the whole file "/etc/corvane/sorvik" + name (on the board's file system) to out.
// The name is given with its leading '/' and may not climb out of the directory with a
// ".." part. Any failure gives false and appends nothing.
bool ReadOptionsFileText(const char* name, string& out);

// Copies one file of the options directory to another (names as ReadOptionsFileText takes
// them). The destination is replaced as a whole or not at all.
bool CopyOptionsFile(const char* source, const char* destination);

// Expands a shell pattern with glob (no flags) and appends every path found, in glob's
// order. Returns glob's result (GLOB_NOMATCH, with nothing appended, when nothing matches).
int GlobFiles(const char* pattern, std::vector<string>& list);

}  // namespace Corvane
