// RemoteExternalDeviceRsp (type 126, version 0): the status of the external device's host,
// sent by the unit to the NMS on the event channel: message id, device id and host status,
// three u32 words. The unit fills the message id with 126, the device id with its own DID.
//
// The catalogue has two classes of identical coding: this one in the global namespace,
// which no part of the unit sends, and Corvane::RemoteExternalDeviceRsp, which the unit
// sends. The namespaced class derives from the global one, so the coding is one.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class RemoteExternalDeviceRsp : public Message {
public:
    enum { kType = 126, kVersion = 0 };

    // Every word 0.
    RemoteExternalDeviceRsp();
    RemoteExternalDeviceRsp(uint32_t message_id, uint32_t device_id, uint32_t host_status);
    RemoteExternalDeviceRsp(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetMessageId() const { return m_message_id; }
    void SetMessageId(uint32_t message_id) { m_message_id = message_id; }
    uint32_t GetDeviceId() const { return m_device_id; }
    uint32_t GetHostStatus() const { return m_host_status; }

    bool operator==(const RemoteExternalDeviceRsp& other) const
    {
        return Message::operator==(other) && m_message_id == other.m_message_id &&
               m_device_id == other.m_device_id && m_host_status == other.m_host_status;
    }

private:
    uint32_t m_message_id;
    uint32_t m_device_id;
    uint32_t m_host_status;
};

namespace Corvane {

class RemoteExternalDeviceRsp : public ::RemoteExternalDeviceRsp {
public:
    using ::RemoteExternalDeviceRsp::RemoteExternalDeviceRsp;
};

}  // namespace Corvane
