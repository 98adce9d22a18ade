// SecureStatusMsg (type 16, version 0): the unit's answer to the password challenge,
// saying whether the management session is accepted.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class SecureStatusMsg : public Message {
public:
    enum { kType = 16, kVersion = 0 };

    SecureStatusMsg();
    explicit SecureStatusMsg(bool accepted);
    SecureStatusMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    bool IsAccepted() const { return m_accepted; }
    void SetAccepted(bool accepted) { m_accepted = accepted; }

    bool operator==(const SecureStatusMsg& other) const
    {
        return Message::operator==(other) && m_accepted == other.m_accepted;
    }

private:
    bool m_accepted;
};
