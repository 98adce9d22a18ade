// RoleChangeReqMsg (type 152) and RoleChangeRspMsg (type 153), version 0: the NMS changes
// the role of a redundant line card - it wakes the standby unit (standby DID) or puts the
// failed unit (failed DID) to standby; the answer returns the request's line-card word and
// whether the unit changed its role.
//
// Both code every field even after one has failed and then report the failure, so a
// short body leaves every field that was present filled.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class RoleChangeReqMsg : public Message {
public:
    enum { kType = 152, kVersion = 0 };

    RoleChangeReqMsg();
    RoleChangeReqMsg(int32_t kind, int32_t line_card, int32_t failed_did, int32_t spare,
                     int32_t standby_did);
    RoleChangeReqMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetKind() const { return m_kind; }
    int32_t GetLineCard() const { return m_line_card; }
    int32_t GetFailedDid() const { return m_failed_did; }
    int32_t GetSpare() const { return m_spare; }
    int32_t GetStandbyDid() const { return m_standby_did; }

    bool operator==(const RoleChangeReqMsg& other) const;

private:
    int32_t m_kind;  // an enumeration on the wire; the unit does not read it
    int32_t m_line_card;
    int32_t m_failed_did;
    int32_t m_spare;
    int32_t m_standby_did;
};

class RoleChangeRspMsg : public Message {
public:
    enum { kType = 153, kVersion = 0 };

    RoleChangeRspMsg();
    RoleChangeRspMsg(int32_t line_card, bool success);
    RoleChangeRspMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetLineCard() const { return m_line_card; }
    void SetLineCard(int32_t line_card) { m_line_card = line_card; }
    bool IsSuccess() const { return m_success; }
    void SetSuccess(bool success) { m_success = success; }

    bool operator==(const RoleChangeRspMsg& other) const
    {
        return Message::operator==(other) && m_line_card == other.m_line_card &&
               m_success == other.m_success;
    }

private:
    int32_t m_line_card;
    bool m_success;
};
