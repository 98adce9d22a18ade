// Package verification with the test corporate key: a table of packages, each made from a
// good signed one by one change, with the error it must give.
#include "mgmt/packages/install/PackageVerify.h"

#include <functional>
#include <gtest/gtest.h>

#include "mgmt/packages/install/test/PackageBuilder.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

// Checks VerifyPackage's verdict, its error text and the objects it leaves in the package. Good
// gives a signed object list, a test changes that list, and MakePackage copies the result into a
// Package for the verifier. Changes therefore have to be made before MakePackage. Signatures keep
// covering the old data unless the test signs again, as Relist does, and that is how a case
// reaches one particular check. Names reads back what is left, in package order.
std::vector<std::string> Names(const Package& package)
{
    std::vector<std::string> names;
    for (PackageObject* o = package.First(); o; o = package.Next(o))
        names.push_back(o->name);
    return names;
}

class PackageVerifyTest : public ::testing::Test {
protected:
    // The good package: a, b, the summary listing a, b and itself, package.sig.
    std::vector<TestObject> Good() { return SignedObjects(signer, {{"a", "alpha"}, {"b", "beta"}}); }
    // Returns the first match by exact name. With no match it gives one static object shared by
    // all calls, so look up a name that exists before writing through the result.
    TestObject& Find(std::vector<TestObject>& objects, const std::string& name)
    {
        for (TestObject& o : objects)
            if (o.name == name)
                return o;
        static TestObject none;
        return none;
    }
    void Erase(std::vector<TestObject>& objects, const std::string& name)
    {
        for (auto it = objects.begin(); it != objects.end(); ++it)
            if (it->name == name) {
                // Erasing invalidates the iterator, so the method returns at once and removes one
                // object at most.
                objects.erase(it);
                return;
            }
    }
    // A summary listing names, signed for each name (signatures of the real data).
    void Relist(std::vector<TestObject>& objects, const std::vector<std::string>& names)
    {
        // The new summary is stored before the loop, so that its own signature covers the new
        // text.
        Find(objects, "package_summary.xml").data = Summary(names);
        std::string sig;
        for (const std::string& n : names) {
            const TestObject& o = Find(objects, n);
            // An object without data is signed as "x", so the record exists but does not match the
            // object. There is one record for each name given, repeats included.
            sig += signer.Sign(n, o.data.empty() ? "x" : o.data);
        }
        Find(objects, "package.sig").data = sig;
    }

    CorporateSigner signer;
};

TEST_F(PackageVerifyTest, AGoodPackageLosesOnlyWhatTheManifestDoesNotList)
{
    std::vector<TestObject> objects = Good();
    // Added after signing, so it has neither a manifest entry nor a signature. The verifier drops
    // it and still accepts the package.
    objects.insert(objects.begin(), {"extra", "not listed"});
    Package* package = MakePackage(objects);
    LogCapture log;
    PackageVerifyResult result;
    result.verbose = 1;
    EXPECT_TRUE(VerifyPackage(result, *package)) << result.error.Text();
    // Both extra and package.sig are gone: the signature file is not in the manifest either, so it
    // is removed like any unlisted object.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "package_summary.xml"}), Names(*package));
    EXPECT_TRUE(log.Has("print:file not in manifest package.sig\n"));
    EXPECT_TRUE(log.Has("print:removing file  extra\n"));
    EXPECT_TRUE(log.Has("print:good sig: a \n"));
    const std::string text = result.log.Text();
    EXPECT_NE(std::string::npos, text.find("manifest entry: b\n"));
    EXPECT_NE(std::string::npos, text.find("good sig: a \n\n"));
    EXPECT_NE(std::string::npos,
              text.find("file a signed with key having subject:\n sub: \"" +
                        std::string(signer.subject.Text()) + "\"\n"));
    delete package;
}

TEST_F(PackageVerifyTest, EveryFaultFailsWithItsOwnText)
{
    const std::string subject = signer.subject.Text();
    struct Case {
        const char* what;
        // Each change edits the object list in place before the package is made from it.
        std::function<void(std::vector<TestObject>&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"no summary", [&](auto& o) { Erase(o, "package_summary.xml"); },
         "package_summary.xml not found"},
        {"empty summary", [&](auto& o) { Find(o, "package_summary.xml").data = ""; },
         "package_summary.xml is empty"},
        {"bad xml", [&](auto& o) { Find(o, "package_summary.xml").data = "<a><b></a>"; },
         "Can not parse package_summary.xml"},
        {"no manifest", [&](auto& o) { Find(o, "package_summary.xml").data = "<p><x/></p>"; },
         "manifest tag missing in package_summary.xml"},
        {"empty entry",
         [&](auto& o) {
             // The entry holds a single space, so blank text counts as empty.
             Find(o, "package_summary.xml").data = "<p><manifest><file> </file></manifest></p>";
         },
         "file entry in package_summary.xml is empty"},
        {"twice", [&](auto& o) { Relist(o, {"a", "b", "a", "package_summary.xml"}); },
         "Duplicate manifest entry: a"},
        {"summary not listed", [&](auto& o) { Relist(o, {"a", "b"}); },
         "package_summary.xml not in manifest"},
        {"no sig", [&](auto& o) { Erase(o, "package.sig"); },
         "signature file not found : package.sig"},
        {"empty sig", [&](auto& o) { Find(o, "package.sig").data = ""; },
         "signature file empty : package.sig"},
        {"too few records",
         [&](auto& o) {
             // Two good records stand against three manifest entries; b has none.
             Find(o, "package.sig").data =
                 signer.Sign("a", "alpha") + signer.Sign("package_summary.xml",
                                                         Find(o, "package_summary.xml").data);
         },
         "signature file missing data : package.sig"},
        {"broken record", [&](auto& o) { Find(o, "package.sig").data = "garbage\n"; },
         "signature file parse failed : package.sig"},
        {"unlisted record", [&](auto& o) { Find(o, "package.sig").data = signer.Sign("zz", "z"); },
         "signature of file has no manifest entry: zz"},
        {"signed twice",
         [&](auto& o) {
             // Again two records for three entries, yet the repeat is reported and not the missing
             // data. A record is therefore judged before the next one is found to be absent.
             Find(o, "package.sig").data = signer.Sign("a", "alpha") + signer.Sign("a", "alpha");
         },
         "Duplicate signature of file: a"},
        {"wrong signer",
         [&](auto& o) {
             // All three records are present and each signature is valid for its data. Only the
             // signer name on a differs, so the name comparison alone must reject it.
             std::string sig = signer.Sign("a", "alpha", "CN = someone else");
             sig += signer.Sign("b", "beta");
             sig += signer.Sign("package_summary.xml", Find(o, "package_summary.xml").data);
             Find(o, "package.sig").data = sig;
         },
         "file a signed with wrong key:\n looking for sub: \"" + subject +
             "\"\n file has been signed with sub: \"CN = someone else\"\n"},
        {"changed data", [&](auto& o) { Find(o, "b").data = "betA"; }, "Bad Signature for b: "},
        {"missing object", [&](auto& o) { Erase(o, "b"); }, "Missing file: b"},
        {"case differs",
         [&](auto& o) {
             // The manifest and signature still say "b", so this shows that object names are
             // matched with case.
             Find(o, "b").name = "B";
         },
         "Missing file: b"},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh good package, so changes do not add up.
        std::vector<TestObject> objects = Good();
        c.change(objects);
        Package* package = MakePackage(objects);
        PackageVerifyResult result;
        EXPECT_FALSE(VerifyPackage(result, *package)) << c.what;
        const std::string error = result.error.Text();
        // For this case just the start of the text is compared, since more detail may follow it.
        // The other errors must match in full.
        if (c.error == "Bad Signature for b: ")
            EXPECT_EQ(0u, error.find(c.error)) << c.what << ": " << error;
        else
            EXPECT_EQ(c.error, error) << c.what;
        delete package;
    }
}

TEST_F(PackageVerifyTest, RecordsBeyondTheManifestAreNotRead)
{
    std::vector<TestObject> objects = Good();
    // The three records for the three manifest entries come first, so reading stops before this
    // tail. Unreadable text in the place of the first record is a parse failure, as the "broken
    // record" case shows.
    Find(objects, "package.sig").data += "not a record at all";
    Package* package = MakePackage(objects);
    PackageVerifyResult result;
    EXPECT_TRUE(VerifyPackage(result, *package)) << result.error.Text();
    delete package;
}

}  // namespace
}  // namespace Corvane
