// Notification datagrams to the NMS, version 0: the NMS can have the unit send event
// reports (NOTIFY_EVENT_REPORTS) and LAN tray status reports (NOTIFY_TRAY_STATUS) to its
// own address.
// - NotificationsQryMsg (type 395) asks for the state of both kinds;
// - NotificationMgmtMsg (type 396) switches one kind on or off;
// - NotificationsStatusRsp (type 397) answers both with the state of every kind.
#pragma once

#include <cstdint>

#include "messages/MessageShapes.h"
#include "runtime/Dlist.h"

enum NotificationId : int32_t {
    NOTIFY_EVENT_REPORTS = 30,
    NOTIFY_TRAY_STATUS = 74,
};

class NotificationsQryMsg : public HeaderOnlyMsg<395> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class NotificationMgmtMsg : public Message {
public:
    enum { kType = 396, kVersion = 0 };

    NotificationMgmtMsg();
    NotificationMgmtMsg(int32_t id, bool enabled);
    NotificationMgmtMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetId() const { return m_id; }
    bool IsEnabled() const { return m_enabled; }

    bool operator==(const NotificationMgmtMsg& other) const
    {
        return Message::operator==(other) && m_id == other.m_id && m_enabled == other.m_enabled;
    }

private:
    int32_t m_id;
    bool m_enabled;
};

class NotificationsStatusRsp : public Message {
public:
    enum { kType = 397, kVersion = 0 };

    struct NotificationInfo {
        int32_t id;
        bool enabled;
        bool operator==(const NotificationInfo& other) const
        {
            return id == other.id && enabled == other.enabled;
        }
    };

    NotificationsStatusRsp();
    NotificationsStatusRsp(const void* body, uint32_t length);

    // A count word, then per kind its id and state. Decoding appends what it reads (a count
    // below 1 gives nothing) and fails at the first kind missing.
    bool XdrProc(CXDR* xdr) override;

    // Appends one kind; false when memory fails.
    bool Add(int32_t id, bool enabled);
    Corvane::Dlist<NotificationInfo>& Notifications() { return m_notifications; }
    const Corvane::Dlist<NotificationInfo>& Notifications() const { return m_notifications; }

    bool operator==(const NotificationsStatusRsp& other) const;

private:
    Corvane::Dlist<NotificationInfo> m_notifications;
};
