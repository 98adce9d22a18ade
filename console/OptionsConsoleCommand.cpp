/*
 * Carries out the words of the options console command, either on the Options object in memory or
 * on files of the options directory. The handler first checks the session and its level, then
 * picks the branch by the second argument. File words check the name, open the directory once and
 * reach the files through that descriptor. Option and file contents go out through PrintText,
 * which masks secret values line by line for sessions without a privileged level.
 */
#include "console/OptionsConsoleCommand.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "config/FileOptions.h"
#include "config/Options.h"
#include "console/Session.h"
#include "runtime/Dlist.h"
#include "runtime/FileUtil.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char kOptionsCommandHelp[] = "Options file manipulation";
const char kExtrasCommandHelp[] = "Extras option file manipulation";

namespace {

const char kUsage[] = "Usage:\tshow [<group>] [<key>]     - display entries\n"
                      "\tshowgroups                 - display group names\n";
const char kDefaultOptionsDirectory[] = "/etc/corvane/sorvik";
// The mask has a fixed length, so it does not give away how long the value is.
const char kMask[] = "********";

bool Is(const char* word, const char* text)
{
    return word && strcmp(word, text) == 0;
}

// The words that write a file or change the running or stored options.
bool ChangesOptions(const char* word)
{
    // The handler asks this before it looks at the word's branch. A new word that writes must be
    // added here too, or sessions below admin could run it. A null word matches nothing.
    return Is(word, "flash") || Is(word, "reload") || Is(word, "set") || Is(word, "del") ||
           Is(word, "copy");
}

// Sessions below admin see no secrets.
bool SeesSecrets(const Console::Session* session)
{
    // Any one of the three bits is enough: a crypto or diagnostic session without the admin bit
    // reads values unmasked, yet is still refused the changing words.
    return (session->GetUserLevel() &
            (Console::kLevelAdmin | Console::kLevelCrypto | Console::kLevelDiagnostic)) != 0;
}

// The options directory opened on the board's file system, or -1.
int OpenOptionsDirectory()
{
    // SystemPath is applied for file access only; messages show the plain directory name.
    std::string path = SystemPath(OptionsDirectory());
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void CloseKeepingErrno(int fd)
{
    // close may set errno itself, so the value from before it is put back for the caller.
    int saved = errno;
    close(fd);
    errno = saved;
}

// Reads the regular file name (without its '/') of the directory whole into out. A link,
// a directory or a device is refused; opening never waits for a FIFO's writer.
bool ReadDirectoryFile(int dir, const char* name, std::string& out)
{
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    // The type is checked on the open descriptor, not on the name, so the file checked is the file
    // read even if the name is replaced in between.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        CloseKeepingErrno(fd);
        return false;
    }
    // Bytes collect in a local string and are swapped into out only at end of file, so a failed
    // read leaves out as it was.
    std::string data;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            CloseKeepingErrno(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    out.swap(data);
    return true;
}

// Replaces the entry name of the directory by the bytes: a new 0600 file beside it,
// flushed and renamed over it, so a reader sees the old file or the whole new one and a
// link of that name is replaced, never followed.
bool ReplaceDirectoryFile(int dir, const char* name, const std::string& data)
{
    // Process id and counter make the temporary name, such as .options-copy.412.1. If a file of
    // that name is left over, O_EXCL fails with EEXIST and the next number is tried, up to 100
    // times. Any other error gives up at once.
    static unsigned s_counter = 0;
    char temp[64];
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        snprintf(temp, sizeof temp, ".options-copy.%d.%u", static_cast<int>(getpid()), ++s_counter);
        fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename; otherwise a power loss could leave the final
    // name on an incomplete file.
    bool ok = WriteAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    // close stands first in the expression so that it also runs after a failed write; its own
    // error counts as a failure too.
    ok = close(fd) == 0 && ok;
    if (ok && renameat(dir, temp, dir, name) == 0)
        return true;
    // Reached when writing, closing or renaming failed: the temporary file goes and the
    // destination keeps its old content.
    unlinkat(dir, temp, 0);
    return false;
}

bool ReadOptionsFile(const char* name, std::string& out)
{
    if (!IsValidOptionsFileName(name))
        return false;
    int dir = OpenOptionsDirectory();
    if (dir < 0)
        return false;
    // The leading '/' is skipped because openat would take a name starting with it as an absolute
    // path and ignore dir.
    bool ok = ReadDirectoryFile(dir, name + 1, out);
    close(dir);
    return ok;
}

bool CopyOptionsFileSafely(const char* source, const char* destination)
{
    if (!IsValidOptionsFileName(source) || !IsValidOptionsFileName(destination))
        return false;
    int dir = OpenOptionsDirectory();
    if (dir < 0)
        return false;
    std::string data;
    // The source is in memory as a whole before the destination is touched, so a failed read
    // changes nothing and copying a file onto itself keeps its content.
    bool ok = ReadDirectoryFile(dir, source + 1, data) &&
              ReplaceDirectoryFile(dir, destination + 1, data);
    close(dir);
    return ok;
}

void PrintText(Console::Session* session, const string& text)
{
    // The text is passed as an argument, never as the format, since option values may contain
    // percent signs.
    if (SeesSecrets(session))
        session->Printf("%s", text.Text());
    else
        session->Printf("%s", MaskSecretOptionValues(text.Text()).Text());
}

void ListCommand(Console::Session* session, int argc, char** argv)
{
    const char* directory = OptionsDirectory();
    if (argc < 3) {
        string names;
        if (ListOptionsDirectory(SystemPath(directory).c_str(), names))
            session->Printf("%s\n %s\n", directory, names.Text());
        else
            session->Printf("unable to access %s directory\n", directory);
        return;
    }
    std::string contents;
    if (!ReadOptionsFile(argv[2], contents)) {
        session->Printf("Unable to open file\n");
        return;
    }
    string text = string::Join(directory, argv[2]);
    text.Append("\n");
    text.Append(contents.c_str());
    PrintText(session, text);
}

void ShowCommand(Console::Session* session, Options* options, int argc, char** argv)
{
    string text;
    if (argc < 3) {
        text = options->GetText(false);
    } else if (Group* group = options->GetGroup(argv[2])) {
        group->Format(text, argc > 3 ? argv[3] : nullptr, "\n");
    }
    // Empty text covers both an unknown group and a request that matched nothing, so both get the
    // same message.
    if (text.Length() == 0) {
        session->Printf("Requested info not found!\n");
        return;
    }
    text.Append("\n");
    PrintText(session, text);
}

bool EqualsIgnoringCase(const char* a, size_t length, const char* b)
{
    if (strlen(b) != length)
        return false;
    // Only a is folded to lower case, so b must be given in lower case. a needs no terminator,
    // which lets callers pass part of a line.
    for (size_t i = 0; i < length; ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

bool ContainsIgnoringCase(const char* text, size_t length, const char* word)
{
    size_t n = strlen(word);
    // Written as a sum because length - n would wrap around for a word longer than the text: with
    // length 3 and n 8 the loop ends at once.
    for (size_t i = 0; i + n <= length; ++i)
        if (EqualsIgnoringCase(text + i, n, word))
            return true;
    return false;
}

bool IsSecretKeyName(const char* name, size_t length)
{
    static const char* const kWords[] = {"password", "passwd", "secret", "credential"};
    for (const char* word : kWords)
        if (ContainsIgnoringCase(name, length, word))
            return true;
    // The antenna controller's service login text.
    if (EqualsIgnoringCase(name, length, "key") || EqualsIgnoringCase(name, length, "service_login"))
        return true;
    // The name needs something before the suffix: "wifi_key" is secret, while "_key" alone and
    // "monkey" are not. The words above match anywhere, so "old_password_hint" is secret as well.
    return length > 4 && EqualsIgnoringCase(name + length - 4, 4, "_key");
}

}  // namespace

const char* OptionsDirectory()
{
    // Read from the environment at each call. The pointer may belong to the environment, so use it
    // at once and do not free it.
    const char* root = getenv("CORVANE_ROOT");
    return root ? root : kDefaultOptionsDirectory;
}

bool IsValidOptionsFileName(const char* name)
{
    if (!name || name[0] != '/' || name[1] == '\0' || strstr(name, ".."))
        return false;
    // A second '/' fails here, so a name cannot reach into another directory: "/options.ini"
    // passes, "/sub/options.ini" does not. The cast to unsigned char is needed because isalnum is
    // undefined for negative values.
    for (const char* p = name + 1; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!isalnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool IsSecretOptionKey(const char* name)
{
    return name && IsSecretKeyName(name, strlen(name));
}

string MaskSecretOptionValues(const char* text)
{
    std::string out;
    const char* line = text ? text : "";
    while (*line) {
        const char* end = line + strcspn(line, "\n");
        const char* eol = end;  // the value ends before a CR of a CR LF line end
        if (eol > line && eol[-1] == '\r')
            --eol;
        const char* key = line;
        while (key < eol && (*key == ' ' || *key == '\t'))
            ++key;
        const char* equals = static_cast<const char*>(memchr(key, '=', eol - key));
        bool masked = false;
        if (equals && *key != '[' && *key != '#') {
            const char* key_end = equals;
            // Blanks before the '=' are cut off, or the exact and suffix tests would miss a key
            // written as "wifi_key = x".
            while (key_end > key && (key_end[-1] == ' ' || key_end[-1] == '\t'))
                --key_end;
            if (IsSecretKeyName(key, static_cast<size_t>(key_end - key))) {
                const char* value = equals + 1;
                while (value < eol && (*value == ' ' || *value == '\t'))
                    ++value;
                // Everything around the value is kept: "db_password = abc" with a CR LF end
                // becomes "db_password = ********" with the same end. An empty value is masked
                // too, so the output does not show whether one is set.
                out.append(line, value);
                out.append(kMask);
                out.append(eol, end);
                masked = true;
            }
        }
        if (!masked)
            out.append(line, end);
        // A last line without a line end gets none added; line then points at the terminator and
        // the loop stops.
        if (*end == '\n') {
            out.push_back('\n');
            ++end;
        }
        line = end;
    }
    return string(out.c_str());
}

int OptionsConsoleCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    OptionsCommandControlObj* control = static_cast<OptionsCommandControlObj*>(context);
    // A null control gives null options, so past the check below control can be used without
    // another test.
    Options* options = control ? control->m_options : nullptr;
    if (!options) {
        session->Printf("Options pointer is NULL!!\n");
        return 0;
    }
    // With no word given, the null matches no branch and the usage text is printed.
    const char* word = argc > 1 ? argv[1] : nullptr;
    // Words that write a file or change the running or stored options are for admin
    // sessions only; below admin they are refused as the command tree refuses a command the
    // level may not use.
    if (ChangesOptions(word) && (session->GetUserLevel() & Console::kLevelAdmin) == 0) {
        session->Printf("Unknown Command: '%s'\n", word);
        return 0;
    }
    // The stored options can switch this word off themselves; without a flash callback it counts
    // as disabled too.
    if (Is(word, "flash")) {
        bool disabled = false;
        GetOptionBool(options->GetGroup("OPTIONS_FILE"), "disable_options_flash_command", &disabled,
                      false);
        if (disabled || !control->m_flash)
            session->Printf("Options flash command is disabled\n");
        else
            control->m_flash.Invoke(control, session);
    } else if (Is(word, "reload")) {
        if (control->m_reload)
            control->m_reload.Invoke(control, session);
        else
            session->Printf("No reload action associate with the options\n");
    } else if (Is(word, "set") && argc >= 5) {
        if (control->m_read_only) {
            session->Printf("Options set command not allowed\n");
            return 0;
        }
        Group* group = options->FindGroup(argv[2], true);
        string value;
        // The remaining arguments form one value, joined by single spaces: "set NET name my unit"
        // has argc 6 and stores "my unit".
        for (int i = 4; i < argc; ++i) {
            if (i > 4)
                value.Append(" ");
            value.Append(argv[i]);
        }
        session->Printf("key = '%s', value = '%s'\n", argv[3], value.Text());
        // The name of the group found is preferred, so the value goes to that group; the typed
        // name is used only when the lookup gave none.
        options->SetValue(group ? group->GetName() : argv[2], argv[3], value.Text());
    } else if (Is(word, "del") && argc >= 3) {
        if (control->m_read_only) {
            session->Printf("Options del command not allowed\n");
            return 0;
        }
        if (!options->FindGroup(argv[2], false))
            session->Printf("No group \"%s\".\n", argv[2]);
        else if (argc == 3)
            options->DeleteGroup(argv[2]);
        else
            options->DeleteKey(argv[2], argv[3]);
    } else if (Is(word, "list")) {
        ListCommand(session, argc, argv);
    } else if (Is(word, "copy") && argc == 4) {
        if (CopyOptionsFileSafely(argv[2], argv[3]))
            session->Printf("Successfully copied file");
        else
            session->Printf("Error copying file\n");
    } else if (Is(word, "showgroups")) {
        Dlist<Group*> groups;
        options->GetGroups(groups);
        for (Group* group : groups)
            session->Printf("[%s]\n", group->GetName());
    } else if (Is(word, "show")) {
        ShowCommand(session, options, argc, argv);
    } else {
        // Known words with the wrong number of arguments end here as well, such as "set NET name"
        // with argc 4 or "copy" with a single file.
        session->Puts(kUsage);
    }
    return 0;
}

}  // namespace Corvane
