// PasswordChallengeReqMsg (type 13, version 0): the challenge the unit sends when a
// management connection opens. It carries one signed word; the unit always sends 0.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class PasswordChallengeReqMsg : public Message {
public:
    enum { kType = 13, kVersion = 0 };

    PasswordChallengeReqMsg();
    explicit PasswordChallengeReqMsg(int32_t challenge);
    PasswordChallengeReqMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetChallenge() const { return m_challenge; }
    void SetChallenge(int32_t challenge) { m_challenge = challenge; }

    bool operator==(const PasswordChallengeReqMsg& other) const
    {
        return Message::operator==(other) && m_challenge == other.m_challenge;
    }

private:
    int32_t m_challenge;
};
