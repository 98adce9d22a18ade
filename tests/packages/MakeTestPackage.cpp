// make_test_package: writes a software package container signed with a corporate key, for
// the integration tests (tests only).
//
//   make_test_package OUT KEY_PEM [--version V] [--unsigned] [--signer CERT_PEM] NAME=FILE...
//
// Every NAME=FILE becomes an object NAME with the file's bytes; unless --unsigned, a
// package_summary.xml listing them (with code_version V) and a package.sig with one SHA-1
// signature record per listed object, signed by KEY_PEM as the built-in corporate
// certificate's subject (or as the subject of CERT_PEM), are added.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mgmt/packages/Package.h"
#include "mgmt/packages/Stream.h"
#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/RsaIf.h"
#include "pki/SignatureRecord.h"

using namespace Corvane;

namespace {

std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Add(Package& package, const std::string& name, const std::string& data)
{
    PackageObject* object = new PackageObject(name);
    StreamSegment* segment = new StreamSegment;
    segment->Init(static_cast<uint32_t>(data.size() + 1));
    memcpy(segment->Data(), data.data(), data.size());
    segment->SetLength(static_cast<uint32_t>(data.size()));
    object->data.Append(segment);
    object->data_length = object->full_length = static_cast<uint32_t>(data.size());
    object->data_checksum = PackageChecksumSeed(segment->Data(), segment->Length());
    package.Append(object);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: make_test_package OUT KEY_PEM [--version V] [--unsigned] "
                        "[--signer CERT_PEM] NAME=FILE...\n");
        return 2;
    }
    std::string version;
    std::string signer = CorporateCertificatePem();
    bool sign = true;
    std::vector<std::pair<std::string, std::string>> objects;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            version = argv[++i];
        } else if (strcmp(argv[i], "--unsigned") == 0) {
            sign = false;
        } else if (strcmp(argv[i], "--signer") == 0 && i + 1 < argc) {
            signer = ReadFile(argv[++i]);
        } else if (const char* equals = strchr(argv[i], '=')) {
            objects.emplace_back(std::string(argv[i], static_cast<size_t>(equals - argv[i])),
                                 ReadFile(equals + 1));
        }
    }
    Package package("test");
    std::string summary = "<package>\n";
    if (!version.empty())
        summary += "  <code_version>" + version + "</code_version>\n";
    summary += "  <manifest>\n";
    for (const auto& object : objects)
        summary += "    <file>" + object.first + "</file>\n";
    summary += "    <file>package_summary.xml</file>\n  </manifest>\n</package>\n";
    objects.emplace_back("package_summary.xml", summary);
    if (sign) {
        Certificate certificate;
        string subject;
        RSAkey key;
        KeyRecord record;
        RsaIf rsa;
        if (!certificate.LoadPem(signer.c_str()) || !certificate.GetSubjectName(subject) ||
            !key.LoadPrivatePem(ReadFile(argv[2]).c_str()) ||
            !record.FromRSAkey("corporate", key) || !record.ApplyTo(rsa)) {
            fprintf(stderr, "make_test_package: cannot load the signing key\n");
            return 1;
        }
        std::string signatures;
        for (const auto& object : objects) {
            SignatureRecord signature;
            signature.SignSha1Buffer(rsa, object.second.data(), object.second.size());
            signature.m_name = object.first.c_str();
            signature.m_signer = subject;
            string text;
            signature.Format(text);
            signatures += text.Text();
        }
        objects.emplace_back("package.sig", signatures);
    }
    for (const auto& object : objects)
        Add(package, object.first, object.second);
    FileStream out(argv[1]);
    const bool written = Package::Write(out, package) && out.Close() == 0;
    return written ? 0 : 1;
}
