#include "messages/NmsNRDMeshDebugRequestMsg.h"

NmsNRDMeshDebugRequestMsg::NmsNRDMeshDebugRequestMsg()
    : NmsNRDMeshDebugRequestMsg(0, 0, 0, kDefaultVlan, false)
{}

NmsNRDMeshDebugRequestMsg::NmsNRDMeshDebugRequestMsg(int32_t did, int32_t requester,
                                                     uint32_t peer_ip, uint16_t peer_vlan,
                                                     bool enable)
    : Message(kType, kVersion), m_did(did), m_requester(requester), m_peer_ip(peer_ip),
      m_peer_vlan(peer_vlan), m_enable(enable)
{}

NmsNRDMeshDebugRequestMsg::NmsNRDMeshDebugRequestMsg(const void* body, uint32_t length)
    : NmsNRDMeshDebugRequestMsg()
{
    Decode(body, length);
}

bool NmsNRDMeshDebugRequestMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_did) && xdr->XdrInt(&m_requester) &&
           xdr->XdrULong(&m_peer_ip) && xdr->XdrUShort(&m_peer_vlan) && xdr->XdrBool(&m_enable);
}

bool NmsNRDMeshDebugRequestMsg::operator==(const NmsNRDMeshDebugRequestMsg& other) const
{
    return Message::operator==(other) && m_did == other.m_did && m_requester == other.m_requester &&
           m_peer_ip == other.m_peer_ip && m_peer_vlan == other.m_peer_vlan &&
           m_enable == other.m_enable;
}

NmsNRDMeshDebugRspMsg::NmsNRDMeshDebugRspMsg() : NmsNRDMeshDebugRspMsg(0, 0, false, 0) {}

NmsNRDMeshDebugRspMsg::NmsNRDMeshDebugRspMsg(int32_t did, int32_t requester, bool enabled,
                                             uint32_t status)
    : Message(kType, kVersion), m_did(did), m_requester(requester), m_enabled(enabled),
      m_status(status)
{}

NmsNRDMeshDebugRspMsg::NmsNRDMeshDebugRspMsg(const void* body, uint32_t length)
    : NmsNRDMeshDebugRspMsg()
{
    Decode(body, length);
}

bool NmsNRDMeshDebugRspMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_did) && xdr->XdrInt(&m_requester) &&
           xdr->XdrBool(&m_enabled) && xdr->XdrUInt(&m_status);
}

bool NmsNRDMeshDebugRspMsg::operator==(const NmsNRDMeshDebugRspMsg& other) const
{
    return Message::operator==(other) && m_did == other.m_did && m_requester == other.m_requester &&
           m_enabled == other.m_enabled && m_status == other.m_status;
}

NmsNRDMeshDebugStatsMsg::NmsNRDMeshDebugStatsMsg()
    : Message(kType, kVersion), m_did(0), m_requester(0), m_tick(0), m_tx_attempts(0),
      m_tx_bursts(0), m_rx_bursts(0), m_rx_dropped(0), m_reserved(0)
{}

NmsNRDMeshDebugStatsMsg::NmsNRDMeshDebugStatsMsg(const void* body, uint32_t length)
    : NmsNRDMeshDebugStatsMsg()
{
    Decode(body, length);
}

bool NmsNRDMeshDebugStatsMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_did) && xdr->XdrInt(&m_requester) &&
           xdr->XdrUInt(&m_tick) && xdr->XdrUInt(&m_tx_attempts) && xdr->XdrUInt(&m_tx_bursts) &&
           xdr->XdrUInt(&m_rx_bursts) && xdr->XdrUInt(&m_rx_dropped) && xdr->XdrUShort(&m_reserved);
}

bool NmsNRDMeshDebugStatsMsg::operator==(const NmsNRDMeshDebugStatsMsg& other) const
{
    return Message::operator==(other) && m_did == other.m_did && m_requester == other.m_requester &&
           m_tick == other.m_tick && m_tx_attempts == other.m_tx_attempts &&
           m_tx_bursts == other.m_tx_bursts && m_rx_bursts == other.m_rx_bursts &&
           m_rx_dropped == other.m_rx_dropped && m_reserved == other.m_reserved;
}
