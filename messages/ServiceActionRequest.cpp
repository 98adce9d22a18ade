#include "messages/ServiceActionRequest.h"

#include <cstring>

namespace Corvane {

ServiceActionRequest::ServiceActionRequest() : Message(kType, kVersion) {}

ServiceActionRequest::ServiceActionRequest(const string& service, const string& action)
    : Message(kType, kVersion), m_service(service), m_action(action)
{}

ServiceActionRequest::ServiceActionRequest(const void* body, uint32_t length)
    : ServiceActionRequest()
{
    Decode(body, length);
}

ServiceActionRequest::~ServiceActionRequest()
{
    m_service.Release();
    m_action.Release();
}

bool ServiceActionRequest::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrString(&m_service) && xdr->XdrString(&m_action);
}

bool ServiceActionRequest::operator==(const ServiceActionRequest& other) const
{
    return Message::operator==(other) && strcmp(m_service.Text(), other.m_service.Text()) == 0 &&
           strcmp(m_action.Text(), other.m_action.Text()) == 0;
}

ServiceActionResponse::ServiceActionResponse() : Message(kType, kVersion), m_success(false) {}

ServiceActionResponse::ServiceActionResponse(bool success, const string& error)
    : Message(kType, kVersion), m_success(success), m_error(error)
{}

ServiceActionResponse::ServiceActionResponse(const void* body, uint32_t length)
    : ServiceActionResponse()
{
    Decode(body, length);
}

ServiceActionResponse::~ServiceActionResponse()
{
    m_error.Release();
}

bool ServiceActionResponse::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_success) && xdr->XdrString(&m_error);
}

bool ServiceActionResponse::operator==(const ServiceActionResponse& other) const
{
    return Message::operator==(other) && m_success == other.m_success &&
           strcmp(m_error.Text(), other.m_error.Text()) == 0;
}

}  // namespace Corvane
