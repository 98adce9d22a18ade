#include "messages/PasswordChallengeReqMsg.h"

PasswordChallengeReqMsg::PasswordChallengeReqMsg() : Message(kType, kVersion), m_challenge(0) {}

PasswordChallengeReqMsg::PasswordChallengeReqMsg(int32_t challenge)
    : Message(kType, kVersion), m_challenge(challenge)
{}

PasswordChallengeReqMsg::PasswordChallengeReqMsg(const void* body, uint32_t length)
    : PasswordChallengeReqMsg()
{
    Decode(body, length);
}

bool PasswordChallengeReqMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_challenge);
}
