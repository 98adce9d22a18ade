// Feeds the bytes to a telnet console conversation as a client would send them: the telnet
// receive machine (subnegotiations too), the line-end folding, the escape translation, the
// line editor, the login (with a known admin password, so inputs can reach the shell) and
// the shell. The first byte chooses FIPS mode
// and the negotiation mode. After every chunk the session must be in one of its own states,
// and it must have no user level until it has left the login.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/GlobalParams.h"
#include "console/Login.h"
#include "console/Telnet.h"
#include "crypto/core/FipsMode.h"
#include "crypto/core/PasswordHash.h"

namespace {

using namespace Corvane;

class FuzzTelnet : public Console::Telnet {
public:
    FuzzTelnet() : Telnet(nullptr, Console::TelnetLoginCheck) {}
    ~FuzzTelnet() override { ClearValues(); }
    int write(const char*, int len) override { return len; }
    bool IsLocal() const override { return true; }

    bool InOwnState()
    {
        Console::State* s = GetState();
        return s == &GetLogin() || s == &GetLogin().GetPrompt() || s == &GetShell() ||
               s == &GetShell().GetPrompt() || s == &GetFinal();
    }
    bool AtLogin() { return GetState() == &GetLogin() || GetState() == &GetLogin().GetPrompt(); }
};

bool Setup()
{
    // The weak form keeps a login attempt cheap.
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    security->SetValue("admin_password", ParamValue(MakePasswordHash("fuzz", false).Text()));
    security->SetValue("password", ParamValue(MakePasswordHash("user", false).Text()));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = Setup();
    (void)ready;
    if (size == 0)
        return 0;

    SetFipsMode(data[0] & 1);
    GetGlobalParams().FindSet("TELNET")->SetValue("telnet_negotiation_mode",
                                                  ParamValue::Integer((data[0] >> 1) & 3));
    {
        FuzzTelnet session;
        session.Start();
        const char* bytes = reinterpret_cast<const char*>(data + 1);
        size_t left = size - 1;
        // Chunks of varying size, so that sequences are split across calls.
        size_t step = 1;
        bool left_login = false;
        while (left > 0) {
            size_t n = step < left ? step : left;
            session.Input(bytes, static_cast<int>(n));
            bytes += n;
            left -= n;
            step = step % 13 + 1;
            if (!session.InOwnState()) {
                fprintf(stderr, "the session left its states\n");
                abort();
            }
            if (!session.AtLogin())
                left_login = true;
            else if (!left_login && session.GetUserLevel() != Console::kLevelNone) {
                fprintf(stderr, "a user level before the login succeeded\n");
                abort();
            }
        }
    }
    SetFipsMode(false);
    return 0;
}
