// DebugDestRequestMsg (type 54, version 0): a debug destination request that the unit
// accepts and ignores. Its three fields are carried, not interpreted.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class DebugDestRequestMsg : public Message {
public:
    enum { kType = 54, kVersion = 0 };

    DebugDestRequestMsg();
    DebugDestRequestMsg(bool flag, uint32_t dest_word1, uint32_t dest_word2);
    DebugDestRequestMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    bool GetFlag() const { return m_flag; }
    uint32_t GetDestWord1() const { return m_dest_word1; }
    uint32_t GetDestWord2() const { return m_dest_word2; }

    bool operator==(const DebugDestRequestMsg& other) const
    {
        return Message::operator==(other) && m_flag == other.m_flag &&
               m_dest_word1 == other.m_dest_word1 && m_dest_word2 == other.m_dest_word2;
    }

private:
    bool m_flag;
    uint32_t m_dest_word1;
    uint32_t m_dest_word2;
};
