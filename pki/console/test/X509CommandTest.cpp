// The "x509" command's access rules: the words that change the unit need admin.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "console/test/MemorySession.h"
#include "pki/CaHandler.h"
#include "pki/console/X509Command.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

const char kUsage[] = "Usage: x509 < list | clear | key_gen | csr >\n\n";

std::string Command(Console::MemorySession& session, CaHandler* handler,
                std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    X509ConsoleCommand(handler, &session, static_cast<int>(argv.size()), argv.data());
    return session.Take();
}

TEST(X509Command, ChangingWordsNeedAdmin)
{
    TempDir dir;
    CaHandler handler((dir / "certs").c_str(), "");
    Console::MemorySession user, admin;
    user.SetUserLevel(Console::kLevelUser);
    admin.SetUserLevel(Console::kLevelAdmin);

    struct Case {
        std::vector<std::string> words;
        bool needs_admin;
    };
    const Case cases[] = {
        {{"x509", "clear", "crl"}, true},
        {{"x509", "clear"}, true},
        {{"x509", "key_gen"}, true},
        {{"x509", "csr", "save"}, true},
        {{"x509", "csr", "print"}, false},
        {{"x509", "list", "crl"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        std::string below = Command(user, &handler, c.words);
        if (c.needs_admin) {
            EXPECT_EQ(kUsage, below);
        } else {
            EXPECT_NE(kUsage, below);
        }
    }
    // An admin gets the command's own answers (the handler holds no key here).
    EXPECT_EQ("Usage: x509 clear < trusted | untrusted | crl >\n\n",
              Command(admin, &handler, {"x509", "clear"}));
    EXPECT_EQ("Failed to create X509_REQ: invalid key", Command(admin, &handler, {"x509", "csr", "save"}));
    EXPECT_EQ("CA handler is NULL\n", Command(admin, nullptr, {"x509", "list"}));
}

}  // namespace
}  // namespace Corvane
