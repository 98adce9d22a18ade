// The start-up checks of installed files on a small board tree of the test's own, signed
// with the test corporate key.
#include "control/StartupVerifier.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/RsaIf.h"
#include "runtime/test/TempDir.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StartupVerifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", root.Path().c_str(), 1);
        std::string fixtures = std::string(getenv("SORVIK_SOURCE_DIR")) + "/pki/test/fixtures/";
        RSAkey key;
        ASSERT_TRUE(key.LoadPrivatePem(ReadText(fixtures + "corporate_key.pem").c_str()));
        KeyRecord record;
        ASSERT_TRUE(record.FromRSAkey("corporate", key));
        ASSERT_TRUE(record.ApplyTo(signer));
        Certificate corporate;
        ASSERT_TRUE(corporate.LoadPem(CorporateCertificatePem()));
        ASSERT_TRUE(corporate.GetSubjectName(subject));
        Write("proc/board_info/model_number", "16\n");
    }
    void TearDown() override { unsetenv("SORVIK_SYSROOT"); }

    void Write(const std::string& board_path, const std::string& text)
    {
        std::string path = root / board_path;
        for (size_t at = path.find('/', root.Path().size() + 1); at != std::string::npos;
             at = path.find('/', at + 1))
            mkdir(path.substr(0, at).c_str(), 0700);
        std::ofstream(path, std::ios::binary) << text;
    }
    // The signature record of the board file as it stands.
    std::string Sign(const std::string& board_path, const char* signer_name = nullptr)
    {
        std::string data = ReadText(root / board_path.substr(1));
        SignatureRecord record;
        EXPECT_TRUE(record.SignSha512Buffer(signer, data.data(), data.size()));
        record.m_name = board_path.c_str();
        record.m_signer = signer_name ? string(signer_name) : subject;
        string text;
        EXPECT_TRUE(record.Format(text));
        return text.Text();
    }
    static std::string Manifest(const std::string& entries)
    {
        return "<manifest>\n" + entries + "</manifest>\n";
    }
    static std::string Entry(const std::string& path, const std::string& boards = "")
    {
        return "<file><path>" + path + "</path>" + boards + "</file>\n";
    }

    TempDir root;
    RsaIf signer;
    string subject;
    TextSink trace;
};

const char kManifest[] = "/pkg/a/startup_manifest.xml";

TEST_F(StartupVerifierTest, SignedPackagesPassInPathOrderAndSkipOtherModels)
{
    Write("pkg/pkgList", "a\n");
    Write("usr/bin/zeta", "zeta program");
    Write("usr/bin/alpha", "alpha program");
    Write("pkg/a/startup_manifest.xml",
          Manifest(Entry("/usr/bin/zeta", "<board>0x10</board><board>17</board>") +
                   Entry(kManifest) + Entry("/usr/bin/alpha") +
                   Entry("/usr/bin/other", "<board>18</board>")));
    Write("pkg/a/startup.signatures",
          Sign("/usr/bin/zeta") + Sign(kManifest) + Sign("/usr/bin/alpha"));
    StartupVerifier verifier;
    ASSERT_TRUE(verifier.Run(&trace)) << verifier.GetError().Text() << trace.text;
    size_t pkg = trace.text.find("startup ok sig: 0 /pkg/a/startup_manifest.xml \n");
    size_t alpha = trace.text.find("startup ok sig: 0 /usr/bin/alpha \n");
    size_t zeta = trace.text.find("startup ok sig: 0 /usr/bin/zeta \n");
    ASSERT_NE(std::string::npos, zeta) << trace.text;
    EXPECT_TRUE(pkg < alpha && alpha < zeta) << trace.text;
    EXPECT_NE(std::string::npos,
              trace.text.find("will not check /usr/bin/other, not for this board model\n"));

    // Model 18: zeta (boards 16 and 17) is skipped, other must be signed.
    Write("proc/board_info/model_number", "18");
    StartupVerifier on18;
    EXPECT_FALSE(on18.Run(&trace));
    EXPECT_STREQ("missing signature for /usr/bin/other", on18.GetError().Text());
}

TEST_F(StartupVerifierTest, FailuresNameTheirReason)
{
    struct Case {
        const char* what;
        std::string manifest;
        bool sign_all;
        const char* signer;
        const char* tail;
        const char* error_start;
    } cases[] = {
        {"manifest not listing itself", Manifest(Entry("/usr/bin/alpha")), true, nullptr, "",
         "/pkg/a/startup_manifest.xml not in manifest"},
        {"bad board", Manifest(Entry(kManifest, "<board>x1</board>")), true, nullptr, "",
         "path entry in /pkg/a/startup_manifest.xml has bad board value"},
        {"empty path", Manifest("<file><path></path></file>\n"), true, nullptr, "",
         "path entry in /pkg/a/startup_manifest.xml is empty"},
        {"no path", Manifest("<file><board>x1</board></file>\n"), true, nullptr, "",
         "missing path entry"},
        {"wrong signer", Manifest(Entry(kManifest)), true, "CN = someone", "",
         "file /pkg/a/startup_manifest.xml signed with wrong key:\n looking for sub: "},
        {"text after the last record", Manifest(Entry(kManifest)), true, nullptr, "\n",
         "startup signature file parse failed"},
        {"unsigned entry", Manifest(Entry(kManifest) + Entry("/usr/bin/alpha")), false, nullptr, "",
         "missing signature for /usr/bin/alpha"},
        {"not XML", "<manifest>", true, nullptr, "", "can not parse /pkg/a/startup_manifest.xml"},
    };
    for (const Case& c : cases) {
        Write("pkg/pkgList", "a");
        Write("usr/bin/alpha", "alpha");
        Write("pkg/a/startup_manifest.xml", c.manifest);
        std::string signatures = Sign(kManifest, c.signer);
        if (c.sign_all)
            signatures += Sign("/usr/bin/alpha", c.signer);
        Write("pkg/a/startup.signatures", signatures + c.tail);
        StartupVerifier verifier;
        EXPECT_FALSE(verifier.Run(&trace)) << c.what;
        EXPECT_EQ(0u, std::string(verifier.GetError().Text()).find(c.error_start))
            << c.what << ": " << verifier.GetError().Text();
    }
}

TEST_F(StartupVerifierTest, AChangedByteOrAnEmptyFileFailsTheRun)
{
    Write("pkg/pkgList", "a");
    Write("usr/bin/alpha", "alpha program bytes");
    Write("usr/bin/empty", "");
    Write("pkg/a/startup_manifest.xml",
          Manifest(Entry(kManifest) + Entry("/usr/bin/alpha") + Entry("/usr/bin/empty")));
    std::string signatures = Sign(kManifest) + Sign("/usr/bin/alpha") + Sign("/usr/bin/empty");
    Write("pkg/a/startup.signatures", signatures);
    StartupVerifier empty;
    EXPECT_FALSE(empty.Run(&trace));
    EXPECT_EQ(0u, std::string(empty.GetError().Text())
                      .find("file /usr/bin/empty could not be maped: error "));

    Write("usr/bin/empty", "now signed below");
    Write("pkg/a/startup.signatures", signatures + Sign("/usr/bin/empty"));  // the later wins
    StartupVerifier passes;
    ASSERT_TRUE(passes.Run(&trace)) << passes.GetError().Text();
    EXPECT_NE(std::string::npos, trace.text.find("Duplicate signature of file: /usr/bin/empty\n"));

    Write("usr/bin/alpha", "alpha program byteS");
    StartupVerifier changed;
    EXPECT_FALSE(changed.Run(&trace));
    std::string error = changed.GetError().Text();
    EXPECT_EQ(0u, error.find("Bad Signature for /usr/bin/alpha: Signed hash is incorrect\n"
                             "size = 19\n\n Looking for sig: \n--CORVANE_SIG_BEGIN--\n"))
        << error;
}

TEST_F(StartupVerifierTest, PackageListAndModelNumber)
{
    StartupVerifier missing;
    EXPECT_FALSE(missing.Run(&trace));
    EXPECT_STREQ("", missing.GetError().Text());
    EXPECT_NE(std::string::npos, trace.text.find("could not open package list file: /pkg\n"));

    Write("pkg/pkgList", " \n\t");
    StartupVerifier empty;
    EXPECT_TRUE(empty.Run(&trace)) << empty.GetError().Text();

    struct Case {
        const char* text;
        bool ok;
        long number;
    } cases[] = {{"132\n", true, 132},
                 {"0x84", true, 132},
                 {"0204", true, 132},
                 {"abc", false, 0},
                 {"", false, 0}};
    for (const Case& c : cases) {
        Write("proc/board_info/model_number", c.text);
        string error;
        long number = 0;
        EXPECT_EQ(c.ok, ReadBoardModelNumber(error, number)) << c.text;
        if (c.ok)
            EXPECT_EQ(c.number, number);
        else
            EXPECT_STREQ("can not parse /proc/board_info/model_number\n", error.Text());
    }
}

}  // namespace
}  // namespace Corvane
