// Test doubles for the telnet conversation: a Console::Telnet whose transport is a string,
// and a fixture that sets the stored console passwords and restores the parameter sets.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/GlobalParams.h"
#include "console/Login.h"
#include "console/Telnet.h"
#include "crypto/core/FipsMode.h"
#include "crypto/core/PasswordHash.h"

namespace Corvane {
namespace Console {

class StringTelnet : public Telnet {
public:
    explicit StringTelnet(LoginCheck check = TelnetLoginCheck) : Telnet(nullptr, check) {}
    ~StringTelnet() override { ClearValues(); }

    int write(const char* data, int len) override
    {
        out.append(data, static_cast<size_t>(len));
        return len;
    }
    bool IsLocal() const override { return local; }
    const char* GetPeerAddress() const override { return peer.c_str(); }
    void Logout() override
    {
        Telnet::Logout();
        ++logouts;
    }

    // Feeds the bytes in one call, as the transport does.
    void Feed(const std::string& bytes) { Input(bytes.data(), static_cast<int>(bytes.size())); }
    // The output so far, emptied.
    std::string Take()
    {
        std::string text;
        text.swap(out);
        return text;
    }
    // Starts and logs in; true when the shell took over.
    bool LogIn(const std::string& name, const std::string& password)
    {
        Start();
        Feed(name + "\r" + password + "\r");
        Take();
        return GetState() == &GetShell().GetPrompt();
    }

    std::string out;
    bool local = false;
    std::string peer = "192.0.2.7";
    int logouts = 0;
};

// The stored hashes of "user" (password kUserPassword) and "admin" (kAdminPassword), weak
// form so that tests stay fast; every parameter set is reset afterwards.
class ConsolePasswords : public ::testing::Test {
protected:
    static constexpr const char* kUserPassword = "user pw";
    static constexpr const char* kAdminPassword = "Adm1n!";

    void SetUp() override
    {
        SetFipsMode(false);
        SetFipsErrorState(false);
        Security()->SetValue("password", ParamValue(MakePasswordHash(kUserPassword, false).Text()));
        Security()->SetValue("admin_password",
                             ParamValue(MakePasswordHash(kAdminPassword, false).Text()));
    }
    void TearDown() override
    {
        GetGlobalParams().ResetAll();
        SetFipsMode(false);
        SetFipsErrorState(false);
    }
    static ParamSet* Security() { return GetGlobalParams().FindSet("SECURITY"); }
    static void SetParam(const char* set, const char* key, long value)
    {
        GetGlobalParams().FindSet(set)->SetValue(key, ParamValue::Integer(value));
    }
};

}  // namespace Console
}  // namespace Corvane
