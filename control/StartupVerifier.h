// StartupVerifier: before any stack is built, proves that every installed package's files
// are those the maker signed. Each package named in /pkg/pkgList lists its files in
// /pkg/NAME/startup_manifest.xml (which must list itself) and carries one signature record
// per file in /pkg/NAME/startup.signatures: named after the file's path, signed by the
// built-in corporate certificate's subject, an RSA signature over the SHA-512 digest of the
// whole file. Files whose manifest entry names other board models are skipped. Entries are
// checked in the byte order of their paths; the first failure ends the run with its reason
// in the error text. Board paths (the package root, the listed files, the model number)
// are opened through the system root. Progress goes to a trace writer.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pki/SignatureRecord.h"
#include "runtime/String.h"

namespace Corvane {

class Writable;

class StartupVerifier {
public:
    // Nested: the package check has a manifest entry of its own (mgmt/packages/install), and
    // two namespace-level types of one name would share one inline copy.
    struct ManifestEntry {
        string path;
        bool is_signed = false;
        SignatureRecord signature;
        std::vector<long> boards;  // empty: every model
    };

    // Traces to trace for the run (null: the silent writer, or the one of an enclosing run).
    bool Run(Writable* trace);
    bool LoadPackages(const char* root);
    bool LoadManifest(const char* path);
    bool LoadSignatures(const char* path);
    bool ParseSignatures(const char* buffer, size_t length);
    bool VerifyAll();

    const string& GetError() const { return m_error; }
    const std::map<std::string, ManifestEntry>& Manifest() const { return m_manifest; }

private:
    string m_error;
    std::map<std::string, ManifestEntry> m_manifest;
};

// The board's model number from /proc/board_info/model_number (first 16 bytes, a C
// integer: decimal, 0x hexadecimal or 0 octal).
bool ReadBoardModelNumber(string& error, long& number);

}  // namespace Corvane
