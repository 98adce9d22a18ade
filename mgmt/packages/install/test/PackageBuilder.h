// Test packages: objects with their data and checksums, a package summary and a package.sig
// signed with the test corporate key (pki/test/fixtures), and the container bytes.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mgmt/packages/Package.h"
#include "mgmt/packages/Stream.h"
#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/RsaIf.h"
#include "pki/SignatureRecord.h"

namespace Corvane {

// Makes signed packages in memory from plain name and data pairs. SignedObjects adds a summary and
// a signature file to the pairs, MakePackage turns the pairs into a Package, and ContainerSegments
// writes that Package out as the bytes a download would deliver. Tests can alter the pairs between
// these steps, and signatures already made do not follow such a change. The key is read from the
// source tree, so SORVIK_SOURCE_DIR must be set before a CorporateSigner is made.
inline std::string SourceFile(const std::string& relative)
{
    std::ifstream in(std::string(getenv("SORVIK_SOURCE_DIR")) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The corporate certificate loaded as the credential set holds it, and a signer with its key.
class CorporateSigner {
public:
    CorporateSigner()
    {
        // This fills the process-wide corporate credential, not a private copy. It must be loaded
        // before the subject is read from it on the next line.
        GetCorporateCert().m_corporate.LoadPem(CorporateCertificatePem());
        GetCorporateCert().m_corporate.GetSubjectName(subject);
        RSAkey key;
        key.LoadPrivatePem(SourceFile("pki/test/fixtures/corporate_key.pem").c_str());
        KeyRecord record;
        record.FromRSAkey("corporate", key);
        record.ApplyTo(rsa);
    }
    // One signature record in text form.
    std::string Sign(const std::string& name, const std::string& data, const char* signer = nullptr)
    {
        SignatureRecord record;
        record.SignSha1Buffer(rsa, data.data(), data.size());
        record.m_name = name.c_str();
        // A given signer replaces just the name in the record. The signature is still made with
        // the corporate key, so a test can have a wrong name over a valid signature.
        record.m_signer = signer ? string(signer) : subject;
        string text;
        record.Format(text);
        return text.Text();
    }

    RsaIf rsa;
    string subject;
};

struct TestObject {
    std::string name;
    std::string data;
};

inline PackageObject* MakeObject(const TestObject& spec)
{
    PackageObject* object = new PackageObject(spec.name);
    StreamSegment* segment = new StreamSegment;
    // Empty data still gets a one-byte buffer; SetLength below then brings the length back to 0.
    segment->Init(static_cast<uint32_t>(spec.data.size() ? spec.data.size() : 1));
    memcpy(segment->Data(), spec.data.data(), spec.data.size());
    segment->SetLength(static_cast<uint32_t>(spec.data.size()));
    object->data.Append(segment);
    object->data_length = object->full_length = static_cast<uint32_t>(spec.data.size());
    // The checksum runs over the segment's length, so it has to come after SetLength.
    object->data_checksum = PackageChecksumSeed(segment->Data(), segment->Length());
    return object;
}

// Without a version the code_version element is left out altogether. Names and version go in
// unescaped, so they must not hold XML markup.
inline std::string Summary(const std::vector<std::string>& files, const std::string& version = "")
{
    std::string xml = "<package>\n";
    if (!version.empty())
        xml += "  <code_version>" + version + "</code_version>\n";
    xml += "  <manifest>\n";
    for (const std::string& f : files)
        xml += "    <file>" + f + "</file>\n";
    return xml + "  </manifest>\n</package>\n";
}

// A signed package: every object listed and signed, then the summary and package.sig.
inline std::vector<TestObject> SignedObjects(CorporateSigner& signer,
                                             const std::vector<TestObject>& objects,
                                             const std::string& version = "")
{
    std::vector<std::string> names;
    for (const TestObject& o : objects)
        names.push_back(o.name);
    // The summary lists itself, but package.sig is not listed. Objects a and b thus give three
    // manifest entries and three signature records.
    names.push_back("package_summary.xml");
    // The text is fixed here because the same bytes are signed and then stored.
    const std::string summary = Summary(names, version);
    std::string sig;
    for (const TestObject& o : objects)
        sig += signer.Sign(o.name, o.data);
    sig += signer.Sign("package_summary.xml", summary);
    std::vector<TestObject> all = objects;
    all.push_back({"package_summary.xml", summary});
    all.push_back({"package.sig", sig});
    return all;
}

// The caller owns the package and deletes it.
inline Package* MakePackage(const std::vector<TestObject>& objects)
{
    Package* package = new Package("test");
    for (const TestObject& o : objects)
        package->Append(MakeObject(o));
    return package;
}

// The container bytes of the objects, as segments for a session's completion.
inline void ContainerSegments(const std::vector<TestObject>& objects, SegmentList& out)
{
    Package* package = MakePackage(objects);
    SegmentStream stream(&out);
    stream.Open();
    Package::Write(stream, *package);
    stream.Close();
    delete package;
}

}  // namespace Corvane
