#include "control/StartupVerifier.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/xml/TreeOptions.h"
#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RsaIf.h"
#include "runtime/SystemRoot.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kPackageRoot[] = "/pkg";
const char kModelNumberPath[] = "/proc/board_info/model_number";

TraceWritableNull s_silent;
Writable* s_trace = &s_silent;
int s_entry_counter = 0;

// A whole number as the C library reads one with base 0; false when nothing but the number
// (and surrounding white space) is there.
bool ParseInteger(const char* text, long& out)
{
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 0);
    if (end == text || errno != 0)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;
    if (*end)
        return false;
    out = value;
    return true;
}

std::string Join(const char* root, const std::string& name, const char* file)
{
    return std::string(root) + "/" + name + "/" + file;
}

}  // namespace

bool ReadBoardModelNumber(string& error, long& number)
{
    FILE* file = fopen(SystemPath(kModelNumberPath).c_str(), "r");
    if (!file) {
        error = "can not open file /proc/board_info/model_number\n";
        return false;
    }
    char text[17] = {};
    size_t n = fread(text, 1, 16, file);
    fclose(file);
    text[n] = '\0';
    if (!ParseInteger(text, number)) {
        error = "can not parse /proc/board_info/model_number\n";
        return false;
    }
    return true;
}

// Sets the trace writer for one run; the writer in force before comes back at its end, so
// no writer outlives its owner here.
class TraceScope {
public:
    explicit TraceScope(Writable* trace) : m_previous(s_trace)
    {
        if (trace)
            s_trace = trace;
    }
    ~TraceScope() { s_trace = m_previous; }

private:
    Writable* m_previous;
};

bool StartupVerifier::Run(Writable* trace)
{
    TraceScope scope(trace);
    GetCorporateCert().LoadFromDisk("");
    s_trace->Printf("Loading startup manifests and signatures in : %s\n", kPackageRoot);
    return LoadPackages(kPackageRoot) && VerifyAll();
}

bool StartupVerifier::LoadPackages(const char* root)
{
    std::string list_path = std::string(root) + "/pkgList";
    FILE* list = fopen(SystemPath(list_path.c_str()).c_str(), "r");
    if (!list) {
        s_trace->Printf("could not open package list file: %s\n", root);
        return false;
    }
    std::vector<std::string> names;
    char word[256];
    while (fscanf(list, "%255s", word) == 1)
        names.push_back(word);
    fclose(list);
    for (const std::string& name : names) {
        std::string manifest = Join(root, name, "startup_manifest.xml");
        s_trace->Printf("Loading manifest file: %s\n", manifest.c_str());
        if (!LoadManifest(manifest.c_str()))
            return false;
        std::string signatures = Join(root, name, "startup.signatures");
        s_trace->Printf("Loading signature file: %s\n", signatures.c_str());
        if (!LoadSignatures(signatures.c_str()))
            return false;
    }
    return true;
}

bool StartupVerifier::LoadManifest(const char* path)
{
    TreeOptions tree;
    string parse_error;
    if (!ParseXmlFile(&tree, SystemPath(path).c_str(), parse_error)) {
        m_error = string::Format("can not parse %s %s", path, parse_error.Text());
        return false;
    }
    if (!CStrEqual(tree.GetName().Text(), "manifest")) {
        m_error = string::Format("manifest tag missing in %s", path);
        return false;
    }
    int files = tree.CountChildren("file");
    for (int i = 0; i < files; ++i) {
        const TreeOptions* file = tree.GetChildNConst("file", i);
        const TreeOptions* entry_path = file->FindChildConst("path");
        if (!entry_path) {
            m_error = "missing path entry\n";
            return false;
        }
        if (entry_path->GetText().Length() == 0) {
            m_error = string::Format("path entry in %s is empty", path);
            return false;
        }
        const char* file_path = entry_path->GetText().Text();
        s_trace->Printf("startup manifest entry: %i %s", s_entry_counter++, file_path);
        ManifestEntry entry;
        entry.path = entry_path->GetText();
        int boards = file->CountChildren("board");
        for (int b = 0; b < boards; ++b) {
            const char* text = file->GetChildNConst("board", b)->GetText().Text();
            s_trace->Printf(" board: %s\n", text);
            long model = 0;
            if (!ParseInteger(text, model)) {
                m_error = string::Format("path entry in %s has bad board value", path);
                return false;
            }
            entry.boards.push_back(model);
        }
        s_trace->Puts("\n");
        if (m_manifest.count(file_path)) {
            s_trace->Printf("Duplicate manifest entry: %s", file_path);
            continue;
        }
        m_manifest.emplace(file_path, entry);
    }
    if (!m_manifest.count(path)) {
        m_error = string::Format("%s not in manifest", path);
        return false;
    }
    return true;
}

bool StartupVerifier::LoadSignatures(const char* path)
{
    std::string real = SystemPath(path);
    struct stat info;
    if (stat(real.c_str(), &info) != 0) {
        m_error = string::Format("stat on Signature file %s failed", path);
        return false;
    }
    FILE* file = fopen(real.c_str(), "r");
    if (!file) {
        m_error = string::Format("signature file not found : %s", path);
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(info.st_size));
    size_t n = buffer.empty() ? 0 : fread(buffer.data(), 1, buffer.size(), file);
    int error = errno;
    fclose(file);
    if (n != buffer.size()) {
        m_error = string::Format("file read error for %s: error %d", path, error);
        return false;
    }
    return ParseSignatures(buffer.data(), buffer.size());
}

bool StartupVerifier::ParseSignatures(const char* buffer, size_t length)
{
    // The records are parsed from a NUL-terminated copy: nothing beyond the bytes is read,
    // and a NUL inside them ends the text there.
    std::string text(buffer, length);
    const char* cursor = text.c_str();
    const char* end = cursor + strlen(cursor);
    while (cursor < end) {
        SignatureRecord record;
        if (!record.Parse(&cursor)) {
            m_error = "startup signature file parse failed";
            return false;
        }
        auto found = m_manifest.find(record.m_name.Text());
        if (found == m_manifest.end()) {
            s_trace->Printf("signature of file has no manifest entry: %s\n", record.m_name.Text());
            continue;
        }
        if (found->second.is_signed)
            s_trace->Printf("Duplicate signature of file: %s\n", record.m_name.Text());
        found->second.signature = record;
        found->second.is_signed = true;
    }
    return true;
}

bool StartupVerifier::VerifyAll()
{
    long model = 0;
    if (!ReadBoardModelNumber(m_error, model))
        return false;
    Certificate corporate;
    corporate.LoadPem(CorporateCertificatePem());
    string subject;
    corporate.GetSubjectName(subject);
    for (auto& item : m_manifest) {
        ManifestEntry& entry = item.second;
        const char* path = entry.path.Text();
        if (!entry.boards.empty() &&
            std::find(entry.boards.begin(), entry.boards.end(), model) == entry.boards.end()) {
            s_trace->Printf("will not check %s, not for this board model\n", path);
            continue;
        }
        if (!entry.is_signed) {
            m_error = string::Format("missing signature for %s", path);
            return false;
        }
        if (!CStrEqual(entry.signature.m_signer.Text(), subject.Text())) {
            m_error = string::Format("file %s signed with wrong key:\n looking for sub: %s:\n file "
                                     "has been signed with sub: %s\n",
                                     path, subject.Text(), entry.signature.m_signer.Text());
            return false;
        }
        KeyRecord key;
        if (!key.FromCertificate(corporate)) {
            m_error = string::Format("Failed to Load public key from cert: %s",
                                     key.GetLastError().Text());
            return false;
        }
        RsaIf rsa;
        if (!key.ApplyTo(rsa)) {
            m_error = string::Format("Failed to apply key to rsaif: %s", key.GetLastError().Text());
            return false;
        }
        if (rsa.GetStatus() != AsymIf::kPublicKey) {
            m_error = "Key loaded and applied, but unknown asymif state";
            return false;
        }
        std::string real = SystemPath(path);
        struct stat info;
        if (stat(real.c_str(), &info) != 0) {
            m_error = string::Format("stat on file %s failed", path);
            return false;
        }
        int fd = open(real.c_str(), O_RDONLY);
        if (fd < 0) {
            m_error = string::Format("file %s could not be opened: error %d", path, errno);
            return false;
        }
        size_t size = static_cast<size_t>(info.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        int map_error = errno;
        close(fd);
        if (map == MAP_FAILED) {
            m_error = string::Format("file %s could not be maped: error %d", path, map_error);
            return false;
        }
        bool good = entry.signature.VerifySha512Buffer(rsa, map, size);
        if (munmap(map, size) != 0)
            s_trace->Printf("could not unmap %s\n", path);
        if (!good) {
            string text;
            entry.signature.Format(text);
            m_error = string::Format(
                "Bad Signature for %s: %s\nsize = %d\n\n Looking for sig: \n%s", path,
                entry.signature.GetLastError().Text(), static_cast<int>(size), text.Text());
            return false;
        }
        s_trace->Printf("startup ok sig: %i %s \n", 0, path);
    }
    return true;
}

}  // namespace Corvane
