// ModulateCarrierMsg (type 173) and ModulateCarrierRspMsg (type 174), version 0: the NMS
// starts (command 0) or stops (any other command) the PN test pattern carrier.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"

class ModulateCarrierMsg : public Message {
public:
    enum { kType = 173, kVersion = 0 };
    enum Command : int32_t { kStart = 0, kStop = -1 };

    // Command kStop.
    ModulateCarrierMsg();
    explicit ModulateCarrierMsg(int32_t command);
    ModulateCarrierMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetCommand() const { return m_command; }
    void SetCommand(int32_t command) { m_command = command; }
    // Command 0 starts the carrier; every other value stops it.
    bool IsStart() const { return m_command == kStart; }

    bool operator==(const ModulateCarrierMsg& other) const
    {
        return Message::operator==(other) && m_command == other.m_command;
    }

private:
    int32_t m_command;
};

// The result says whether the command was carried out.
class ModulateCarrierRspMsg : public ResultMsg<174> {
public:
    using ResultMsg::ResultMsg;
};
