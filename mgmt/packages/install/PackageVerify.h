// Package verification: proves that every object of a downloaded package was signed with
// the maker's package key before anything of it is installed.
//
// The package carries its manifest in "package_summary.xml" (the `file` children of the
// top element's `manifest`, which must list the summary itself) and one signature record
// per manifest file in "package.sig" (pki/SignatureRecord.h text form, one after the
// other). Each record's signer must be exactly the subject of the built-in corporate
// certificate, whose public key checks the SHA-1 signature of the object's data. Objects
// that the manifest does not list are taken out of the package (and deleted); a manifest
// file without a good signature, or missing from the package, fails the whole package.
// Names are compared byte for byte.
//
// Each function returns false with the reason in the result's error text; progress lines
// go to the log (Print). Nothing on disk is changed.
#pragma once

#include <cstdint>
#include <vector>

#include "mgmt/packages/Package.h"
#include "pki/SignatureRecord.h"
#include "runtime/String.h"

namespace Corvane {

extern const char kPackageSummaryName[];    // "package_summary.xml"
extern const char kPackageSignatureName[];  // "package.sig"

struct ManifestEntry {
    explicit ManifestEntry(const string& name) : name(name) {}

    string name;
    uint8_t signed_flag = 0;
    uint8_t verified = 0;
    SignatureRecord signature;
};

// The manifest entries in `file` order.
class Manifest {
public:
    // The entry of exactly that name, or null.
    ManifestEntry* Find(const char* name);
    void Append(const string& name) { m_entries.emplace_back(name); }
    std::vector<ManifestEntry>& Entries() { return m_entries; }

private:
    std::vector<ManifestEntry> m_entries;
};

struct PackageVerifyResult {
    uint8_t verbose = 0;
    string error;
    string log;
};

bool VerifyPackage(PackageVerifyResult& result, Package& package);
bool LoadPackageSignatures(PackageVerifyResult& result, const Package& package,
                           Manifest& manifest);
bool CheckPackageSignatures(PackageVerifyResult& result, Package& package, Manifest& manifest);

// The object of exactly that name, or null.
PackageObject* FindPackageObject(const Package& package, const char* name);

}  // namespace Corvane
