#include "messages/RoleChangeReqMsg.h"

RoleChangeReqMsg::RoleChangeReqMsg() : RoleChangeReqMsg(0, 0, 0, 0, 0) {}

RoleChangeReqMsg::RoleChangeReqMsg(int32_t kind, int32_t line_card, int32_t failed_did,
                                   int32_t spare, int32_t standby_did)
    : Message(kType, kVersion), m_kind(kind), m_line_card(line_card), m_failed_did(failed_did),
      m_spare(spare), m_standby_did(standby_did)
{}

RoleChangeReqMsg::RoleChangeReqMsg(const void* body, uint32_t length) : RoleChangeReqMsg()
{
    Decode(body, length);
}

bool RoleChangeReqMsg::XdrProc(CXDR* xdr)
{
    bool ok = Message::XdrProc(xdr);
    ok = xdr->XdrEnum(&m_kind) && ok;
    ok = xdr->XdrInt(&m_line_card) && ok;
    ok = xdr->XdrInt(&m_failed_did) && ok;
    ok = xdr->XdrInt(&m_spare) && ok;
    ok = xdr->XdrInt(&m_standby_did) && ok;
    return ok;
}

bool RoleChangeReqMsg::operator==(const RoleChangeReqMsg& other) const
{
    return Message::operator==(other) && m_kind == other.m_kind &&
           m_line_card == other.m_line_card && m_failed_did == other.m_failed_did &&
           m_spare == other.m_spare && m_standby_did == other.m_standby_did;
}

RoleChangeRspMsg::RoleChangeRspMsg() : RoleChangeRspMsg(0, false) {}

RoleChangeRspMsg::RoleChangeRspMsg(int32_t line_card, bool success)
    : Message(kType, kVersion), m_line_card(line_card), m_success(success)
{}

RoleChangeRspMsg::RoleChangeRspMsg(const void* body, uint32_t length) : RoleChangeRspMsg()
{
    Decode(body, length);
}

bool RoleChangeRspMsg::XdrProc(CXDR* xdr)
{
    bool ok = Message::XdrProc(xdr);
    ok = xdr->XdrInt(&m_line_card) && ok;
    ok = xdr->XdrBool(&m_success) && ok;
    return ok;
}
