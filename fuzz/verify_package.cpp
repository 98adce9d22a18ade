// Package verification over outside input. The first byte chooses what the rest is: a whole
// container (0), or the package.sig (1) or package_summary.xml (2) of a good package signed
// with the test corporate key. A package that verifies keeps only objects its manifest
// lists, and a change to a signed part never verifies.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "FuzzCheck.h"
#include "mgmt/packages/Package.h"
#include "mgmt/packages/Stream.h"
#include "mgmt/packages/install/PackageVerify.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/RsaIf.h"
#include "pki/SignatureRecord.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

int Quiet(const char*, va_list)
{
    return 0;
}
int QuietLevel(int, const char*, va_list)
{
    return 0;
}

struct GoodPackage {
    std::string summary = "<p><manifest><file>a</file><file>package_summary.xml</file>"
                          "</manifest></p>";
    std::string sig;
    std::string a = "payload";

    GoodPackage()
    {
        SetPrintHook(Quiet);
        SetPrintLevelHook(QuietLevel);
        GetCorporateCert().m_corporate.LoadPem(CorporateCertificatePem());
        string subject;
        GetCorporateCert().m_corporate.GetSubjectName(subject);
        // The source tree: as the test run names it, else where this file was compiled.
        const char* source = getenv("SORVIK_SOURCE_DIR");
        std::string file = __FILE__;
        std::string tree = source && *source ? source : file.substr(0, file.rfind('/')) + "/..";
        std::ifstream in(tree + "/pki/test/fixtures/corporate_key.pem");
        std::stringstream pem;
        pem << in.rdbuf();
        RSAkey key;
        Check(key.LoadPrivatePem(pem.str().c_str()));
        KeyRecord record;
        RsaIf rsa;
        Check(record.FromRSAkey("corporate", key) && record.ApplyTo(rsa));
        for (const auto& [name, data] : {std::make_pair("a", a), std::make_pair("package_summary.xml", summary)}) {
            SignatureRecord signature;
            signature.SignSha1Buffer(rsa, data.data(), data.size());
            signature.m_name = name;
            signature.m_signer = subject;
            string text;
            signature.Format(text);
            sig += text.Text();
        }
    }
};

void Add(Package& package, const std::string& name, const std::string& data)
{
    PackageObject* object = new PackageObject(name);
    StreamSegment* segment = new StreamSegment;
    segment->Init(static_cast<uint32_t>(data.size() + 1));
    memcpy(segment->Data(), data.data(), data.size());
    segment->SetLength(static_cast<uint32_t>(data.size()));
    object->data.Append(segment);
    object->data_length = static_cast<uint32_t>(data.size());
    package.Append(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GoodPackage good;
    if (size < 1)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    Package* package = nullptr;
    bool changed_signed_part = false;
    if (data[0] == 0) {
        SegmentList list;
        StreamSegment* segment = new StreamSegment;
        segment->Init(static_cast<uint32_t>(rest.size() + 1));
        memcpy(segment->Data(), rest.data(), rest.size());
        segment->SetLength(static_cast<uint32_t>(rest.size()));
        list.Append(segment);
        SegmentStream stream(&list);
        stream.Open();
        package = Package::Read(stream, "fuzz", false);
        if (!package)
            return 0;
    } else {
        package = new Package("fuzz");
        const bool sig = data[0] == 1;
        changed_signed_part = !sig && rest != good.summary;
        Add(*package, "a", good.a);
        Add(*package, "package_summary.xml", sig ? good.summary : rest);
        Add(*package, "package.sig", sig ? rest : good.sig);
    }
    PackageVerifyResult result;
    const bool verified = VerifyPackage(result, *package);
    if (verified) {
        Check(!changed_signed_part);
        Check(package->First() != nullptr);
        for (PackageObject* o = package->First(); o; o = package->Next(o))
            Check(o->name != kPackageSignatureName);
    } else {
        Check(result.error.Length() > 0);
    }
    delete package;
    return 0;
}
