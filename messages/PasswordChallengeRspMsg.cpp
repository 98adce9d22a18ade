#include "messages/PasswordChallengeRspMsg.h"

#include <cstring>

namespace {

PasswordChallengeRspMsg::HashVerifier s_verifier = nullptr;

}  // namespace

PasswordChallengeRspMsg::PasswordChallengeRspMsg() : Message(kType, kVersion) {}

PasswordChallengeRspMsg::PasswordChallengeRspMsg(const Corvane::string& user_name,
                                                 const Corvane::string& password)
    : Message(kType, kVersion), m_user_name(user_name), m_password(password)
{}

PasswordChallengeRspMsg::PasswordChallengeRspMsg(const void* body, uint32_t length)
    : PasswordChallengeRspMsg()
{
    Decode(body, length);
}

PasswordChallengeRspMsg::~PasswordChallengeRspMsg()
{
    m_user_name.Release();
    m_password.Release();
}

bool PasswordChallengeRspMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrString(&m_user_name) && xdr->XdrString(&m_password);
}

bool PasswordChallengeRspMsg::Matches(const char* expected_name, const char* stored_hash) const
{
    if (strcmp(m_user_name.Text(), expected_name ? expected_name : "") != 0)
        return false;
    if (!s_verifier || !stored_hash)
        return false;
    return s_verifier(m_password.Text(), stored_hash);
}

PasswordChallengeRspMsg::HashVerifier
PasswordChallengeRspMsg::SetHashVerifier(HashVerifier verifier)
{
    HashVerifier previous = s_verifier;
    s_verifier = verifier;
    return previous;
}

bool PasswordChallengeRspMsg::operator==(const PasswordChallengeRspMsg& other) const
{
    return Message::operator==(other) &&
           strcmp(m_user_name.Text(), other.m_user_name.Text()) == 0 &&
           strcmp(m_password.Text(), other.m_password.Text()) == 0;
}
