#include "messages/NotificationMgmtMsg.h"

NotificationMgmtMsg::NotificationMgmtMsg() : NotificationMgmtMsg(0, false) {}

NotificationMgmtMsg::NotificationMgmtMsg(int32_t id, bool enabled)
    : Message(kType, kVersion), m_id(id), m_enabled(enabled)
{}

NotificationMgmtMsg::NotificationMgmtMsg(const void* body, uint32_t length) : NotificationMgmtMsg()
{
    Decode(body, length);
}

bool NotificationMgmtMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_id) && xdr->XdrBool(&m_enabled);
}

NotificationsStatusRsp::NotificationsStatusRsp() : Message(kType, kVersion) {}

NotificationsStatusRsp::NotificationsStatusRsp(const void* body, uint32_t length)
    : NotificationsStatusRsp()
{
    Decode(body, length);
}

bool NotificationsStatusRsp::Add(int32_t id, bool enabled)
{
    return m_notifications.AddTail(NotificationInfo{id, enabled}) != nullptr;
}

bool NotificationsStatusRsp::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    int32_t count = m_notifications.Count();
    if (!xdr->XdrInt(&count))
        return false;
    if (!xdr->IsDecoding()) {
        for (NotificationInfo& info : m_notifications) {
            if (!xdr->XdrInt(&info.id) || !xdr->XdrBool(&info.enabled))
                return false;
        }
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        NotificationInfo info{0, false};
        if (!xdr->XdrInt(&info.id) || !xdr->XdrBool(&info.enabled) || !Add(info.id, info.enabled))
            return false;
    }
    return true;
}

bool NotificationsStatusRsp::operator==(const NotificationsStatusRsp& other) const
{
    if (!Message::operator==(other) || m_notifications.Count() != other.m_notifications.Count())
        return false;
    const Corvane::Dlist<NotificationInfo>::Node* b = other.m_notifications.First();
    for (const NotificationInfo& info : m_notifications) {
        if (!(info == b->Value()))
            return false;
        b = other.m_notifications.Next(b);
    }
    return true;
}
