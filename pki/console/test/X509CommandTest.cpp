// The "x509" command's access rules: the words that change the unit need admin.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "console/Command.h"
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
        {{"x509", "clear", "crl"}, true},  {{"x509", "clear"}, true},
        {{"x509", "key_gen"}, true},       {{"x509", "csr", "save"}, true},
        {{"x509", "csr", "print"}, false}, {{"x509", "list", "crl"}, false},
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
    EXPECT_EQ("Failed to create X509_REQ: invalid key",
              Command(admin, &handler, {"x509", "csr", "save"}));
    EXPECT_EQ("CA handler is NULL\n", Command(admin, nullptr, {"x509", "list"}));
}

// Every wrong form of the command, typed through the console tree by an administrator, and
// the answer it gets (words are case-sensitive; an answer ending in a line end is followed
// by an empty line).
TEST(X509Command, WrongFormsThroughTheTree)
{
    TempDir dir;
    CaHandler handler((dir / "certs").c_str(), "");
    Console::Command* command = RegisterX509Command(&handler);
    ASSERT_NE(nullptr, command);
    ASSERT_EQ(&handler, command->GetContext());
    Console::MemorySession admin;
    admin.SetUserLevel(Console::kLevelAdmin);
    const std::string usage = kUsage;
    const std::string list = "Usage: x509 list < certs [-v: verbose] | crl | chain >\n\n";
    const std::string clear = "Usage: x509 clear < trusted | untrusted | crl >\n\n";
    const std::string csr = "Usage: x509 csr < print | save >\n\n";
    const struct {
        const char* line;
        std::string answer;
    } cases[] = {
        {"x509", usage},
        {"x509 bogus", usage},
        {"x509 LIST certs", usage},
        {"x509 Clear trusted", usage},
        {"x509 key-gen", usage},
        {"x509 list", list},
        {"x509 list bogus", ""},
        {"x509 list CRL", ""},
        {"x509 list crl -v", "CRL not set\n\n\n"},
        {"x509 clear", clear},
        {"x509 clear bogus", ""},
        {"x509 clear CRL", ""},
        {"x509 csr", csr},
        {"x509 csr bogus", csr},
        {"x509 csr Print", csr},
        {"x509 csr print", "Failed to create X509_REQ: invalid key"},
    };
    for (const auto& c : cases) {
        std::vector<char> line(c.line, c.line + strlen(c.line) + 1);
        Console::RootCommand()->Execute(admin.GetUserLevel(), &admin, line.data());
        EXPECT_EQ(c.answer, admin.Take()) << c.line;
    }
    Console::WithdrawCommand(command);
}

}  // namespace
}  // namespace Corvane
