#include "messages/RemoteExternalDeviceRsp.h"

RemoteExternalDeviceRsp::RemoteExternalDeviceRsp() : RemoteExternalDeviceRsp(0, 0, 0) {}

RemoteExternalDeviceRsp::RemoteExternalDeviceRsp(uint32_t message_id, uint32_t device_id,
                                                 uint32_t host_status)
    : Message(kType, kVersion), m_message_id(message_id), m_device_id(device_id),
      m_host_status(host_status)
{}

RemoteExternalDeviceRsp::RemoteExternalDeviceRsp(const void* body, uint32_t length)
    : RemoteExternalDeviceRsp()
{
    Decode(body, length);
}

bool RemoteExternalDeviceRsp::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_message_id) && xdr->XdrUInt(&m_device_id) &&
           xdr->XdrUInt(&m_host_status);
}
