// The hub-side option operations of the catalogue, defined so that every element of the
// network codes them alike; this system neither builds nor handles them.
//
//   111 HPBOptionsDataMsg  timestamped: operation type, network or VLAN number, remote
//                          device id, option text
//   112 HPBOptionsRspMsg   status
//
// HPBOptionTypeText and HPBOptionStatusText give the texts of operation types and statuses.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/String.h"

class HPBOptionsDataMsg : public MessageTimeStamp {
public:
    enum { kType = 111, kVersion = 0 };

    HPBOptionsDataMsg();
    HPBOptionsDataMsg(int32_t operation, int32_t number, int32_t remote_id,
                      const Corvane::string& text);
    HPBOptionsDataMsg(const void* body, uint32_t length);
    ~HPBOptionsDataMsg() override;

    // Header, timestamp, operation type, number, remote id, text. The second text is held
    // only, never coded.
    bool XdrProc(CXDR* xdr) override;

    int32_t GetOperation() const { return m_operation; }
    int32_t GetNumber() const { return m_number; }
    int32_t GetRemoteId() const { return m_remote_id; }
    const Corvane::string& GetText() const { return m_text; }
    const Corvane::string& GetSecondText() const { return m_second_text; }
    void SetSecondText(const Corvane::string& text) { m_second_text = text; }

    // The coded values (the second text is not one of them).
    bool operator==(const HPBOptionsDataMsg& other) const;

private:
    int32_t m_operation;
    int32_t m_number;
    int32_t m_remote_id;
    Corvane::string m_text;
    Corvane::string m_second_text;
};

class HPBOptionsRspMsg : public Message {
public:
    enum { kType = 112, kVersion = 0 };

    explicit HPBOptionsRspMsg(int32_t status = 0);
    HPBOptionsRspMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetStatus() const { return m_status; }

    bool operator==(const HPBOptionsRspMsg& other) const
    {
        return Message::operator==(other) && m_status == other.m_status;
    }

private:
    int32_t m_status;
};

namespace Corvane {

// The text of an operation type: "MOD_GLOBAL" (0) to "CONFIRM_CONFIG" (18), the network
// and VLAN operations with their number ("ADD_NETWORK net %d"), the remote operations also
// with the remote's device-identifier text ("ADD_REMOTE net %d remote %s"), and
// "UNKNOWN type %d" for any other type.
string HPBOptionTypeText(int32_t operation, int32_t number, int32_t remote_id);

// The text of a status: "OK" (0) to "VLAN_ALREADY_EXIST" (12), else "UNKNOWN status".
string HPBOptionStatusText(int32_t status);

}  // namespace Corvane
