#include "mgmt/packages/install/PackageVerify.h"

#include <cstring>

#include "config/xml/TreeOptions.h"
#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RsaIf.h"
#include "runtime/Print.h"

namespace Corvane {

const char kPackageSummaryName[] = "package_summary.xml";
const char kPackageSignatureName[] = "package.sig";

namespace {

constexpr int kStatusPublicKey = 1;

bool Fail(PackageVerifyResult& result, const string& text)
{
    result.error = text;
    return false;
}

// The manifest of the summary object (steps 1 to 5 of the verification).
bool ReadManifest(PackageVerifyResult& result, const Package& package, Manifest& manifest)
{
    const PackageObject* summary = FindPackageObject(package, kPackageSummaryName);
    if (!summary)
        return Fail(result, "package_summary.xml not found");
    uint32_t length = 0;
    const uint8_t* data = summary->Data(&length);
    if (!data || length == 0)
        return Fail(result, "package_summary.xml is empty");
    TreeOptions tree;
    string parse_error;
    if (!ParseXmlText(&tree, string(reinterpret_cast<const char*>(data), length), parse_error))
        return Fail(result, "Can not parse package_summary.xml");
    const TreeOptions* list = tree.FindChildConst("manifest");
    if (!list)
        return Fail(result, "manifest tag missing in package_summary.xml");
    for (int m = 0;; ++m) {
        const TreeOptions* file = list->GetChildNConst("file", m);
        if (!file)
            break;
        const string& name = file->GetText();
        if (name.Length() == 0)
            return Fail(result, "file entry in package_summary.xml is empty");
        Print("manifest entry: %s\n", name.Text());
        if (result.verbose)
            result.log.AppendFormat("manifest entry: %s\n", name.Text());
        if (manifest.Find(name.Text()))
            return Fail(result, string::Format("Duplicate manifest entry: %s", name.Text()));
        manifest.Append(name);
    }
    if (!manifest.Find(kPackageSummaryName))
        return Fail(result, "package_summary.xml not in manifest");
    return true;
}

}  // namespace

ManifestEntry* Manifest::Find(const char* name)
{
    for (ManifestEntry& entry : m_entries)
        if (strcmp(entry.name.Text(), name) == 0)
            return &entry;
    return nullptr;
}

PackageObject* FindPackageObject(const Package& package, const char* name)
{
    for (PackageObject* object = package.First(); object; object = package.Next(object))
        if (object->name == name)
            return object;
    return nullptr;
}

bool VerifyPackage(PackageVerifyResult& result, Package& package)
{
    Manifest manifest;
    if (!ReadManifest(result, package, manifest))
        return false;
    if (!LoadPackageSignatures(result, package, manifest))
        return false;
    return CheckPackageSignatures(result, package, manifest);
}

bool LoadPackageSignatures(PackageVerifyResult& result, const Package& package,
                           Manifest& manifest)
{
    const PackageObject* file = FindPackageObject(package, kPackageSignatureName);
    if (!file)
        return Fail(result, "signature file not found : package.sig");
    uint32_t length = 0;
    const uint8_t* data = file->Data(&length);
    if (!data || length == 0)
        return Fail(result, "signature file empty : package.sig");
    // The records are read as one text: the data up to its end (or a NUL byte).
    const std::string text(reinterpret_cast<const char*>(data), length);
    const char* cursor = text.c_str();
    const char* end = cursor + strlen(cursor);
    const size_t needed = manifest.Entries().size();
    for (size_t attached = 0; attached < needed; ++attached) {
        while (cursor < end && (*cursor == '\n' || *cursor == '\r' || *cursor == ' ' ||
                                *cursor == '\t'))
            ++cursor;
        if (cursor >= end)
            return Fail(result, "signature file missing data : package.sig");
        SignatureRecord record;
        if (!record.Parse(&cursor))
            return Fail(result, "signature file parse failed : package.sig");
        ManifestEntry* entry = manifest.Find(record.m_name.Text());
        if (!entry)
            return Fail(result, string::Format("signature of file has no manifest entry: %s",
                                               record.m_name.Text()));
        if (entry->signed_flag)
            return Fail(result,
                        string::Format("Duplicate signature of file: %s", record.m_name.Text()));
        entry->signature = record;
        entry->signed_flag = 1;
    }
    return true;
}

bool CheckPackageSignatures(PackageVerifyResult& result, Package& package, Manifest& manifest)
{
    RsaIf rsa;
    KeyRecord key;
    Certificate certificate;
    PackageObject* next = nullptr;
    for (PackageObject* object = package.First(); object; object = next) {
        next = package.Next(object);
        const char* name = object->name.c_str();
        ManifestEntry* entry = manifest.Find(name);
        if (!entry) {
            Print("file not in manifest %s\n", name);
            Print("removing file  %s\n", name);
            Package::Remove(object);
            delete object;
            continue;
        }
        certificate = GetCorporateCert().m_corporate;
        string subject;
        certificate.GetSubjectName(subject);
        const char* signer = entry->signature.m_signer.Text();
        if (result.verbose)
            result.log.AppendFormat("file %s signed with key having subject:\n sub: \"%s\"\n",
                                    name, signer);
        if (strcmp(signer, subject.Text()) != 0)
            return Fail(result, string::Format("file %s signed with wrong key:\n looking for sub: "
                                               "\"%s\"\n file has been signed with sub: \"%s\"\n",
                                               name, subject.Text(), signer));
        if (!key.FromCertificate(certificate))
            return Fail(result, string::Format("Failed to Load public key from cert: %s",
                                               key.GetLastError().Text()));
        if (!key.ApplyTo(rsa))
            return Fail(result, string::Format("Failed to apply key to rsaif: %s",
                                               key.GetLastError().Text()));
        if (rsa.GetStatus() != kStatusPublicKey)
            return Fail(result, "Key loaded and applied, but unknown asymif state");
        uint32_t length = 0;
        const uint8_t* data = object->Data(&length);
        if (!data || length == 0)
            return Fail(result, string::Format("file %s is empty", name));
        if (!entry->signature.VerifySha1Buffer(rsa, data, length))
            return Fail(result, string::Format("Bad Signature for %s: %s", name,
                                               entry->signature.GetLastError().Text()));
        if (entry->verified)
            return Fail(result, string::Format("Duplicate file: %s", name));
        Print("good sig: %s \n", name);
        if (result.verbose)
            result.log.AppendFormat("good sig: %s \n\n", name);
        entry->verified = 1;
    }
    for (ManifestEntry& entry : manifest.Entries())
        if (!entry.verified)
            return Fail(result, string::Format("Missing file: %s", entry.name.Text()));
    return true;
}

}  // namespace Corvane
