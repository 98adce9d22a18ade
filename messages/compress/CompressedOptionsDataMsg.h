// CompressedOptionsDataMsg: an options text carried as a CompressedString, with no header
// word. The features and options exchange of the satellite link layer codes it with its own
// codec and segments it; the type id is the sender's (0 after construction) and never
// travels.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/String.h"

namespace Corvane {

class CompressedOptionsDataMsg : public Message {
public:
    enum { kVersion = 0 };

    explicit CompressedOptionsDataMsg(uint16_t type = 0);
    CompressedOptionsDataMsg(const void* body, uint32_t length);

    // The compressed string of the options text alone. On a failure the string's error
    // text becomes the message's.
    bool XdrProc(CXDR* xdr) override;

    const string& GetOptionsText() const { return m_text; }
    void SetOptionsText(const string& text) { m_text = text; }
    const string& GetError() const { return m_error; }

    bool operator==(const CompressedOptionsDataMsg& other) const
    {
        return Message::operator==(other) && CStrEqual(m_text.Text(), other.m_text.Text());
    }

private:
    string m_text;
    string m_error;  // not coded
};

}  // namespace Corvane
