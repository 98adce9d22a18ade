// PasswordChallengeRspMsg (type 14, version 0): the user name and password with which the
// NMS opens a management session; it must be the first message on the connection. The
// password travels in clear text inside the TLS stream.
//
// Matches checks the message against one user level: the name byte for byte (case counts,
// an absent text is the empty text), then the password against the stored hash through
// the process-wide hash verifier. The verifier is installed at start-up by the owner of
// the password hashes; without one no password matches.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/String.h"

class PasswordChallengeRspMsg : public Message {
public:
    enum { kType = 14, kVersion = 0 };

    // password, stored text ($tag$salt$hash) -> whether the password produces that text.
    using HashVerifier = bool (*)(const char* password, const char* stored_hash);

    PasswordChallengeRspMsg();
    // Shares the two strings.
    PasswordChallengeRspMsg(const Corvane::string& user_name, const Corvane::string& password);
    PasswordChallengeRspMsg(const void* body, uint32_t length);
    ~PasswordChallengeRspMsg() override;

    bool XdrProc(CXDR* xdr) override;

    const Corvane::string& GetUserName() const { return m_user_name; }
    const Corvane::string& GetPassword() const { return m_password; }

    // True when the user name equals expected_name and the verifier accepts the password
    // against stored_hash. A wrong name gives false without hashing.
    bool Matches(const char* expected_name, const char* stored_hash) const;

    // Installs the verifier (null removes it); returns the one in place before.
    static HashVerifier SetHashVerifier(HashVerifier verifier);

    bool operator==(const PasswordChallengeRspMsg& other) const;

private:
    Corvane::string m_user_name;
    Corvane::string m_password;
};
