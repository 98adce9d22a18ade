// ServiceActionRequest (type 158) and ServiceActionResponse (type 159), version 0: the NMS
// asks the unit to start or stop one of its operating-system services ("sshd", "inet");
// the answer says whether the command ran and succeeded and, if not, why. Decode reports
// whether every field was read, and a handler acts only on a request that decoded whole.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/String.h"

namespace Corvane {

class ServiceActionRequest : public Message {
public:
    enum { kType = 158, kVersion = 0 };

    ServiceActionRequest();
    // Shares the two strings.
    ServiceActionRequest(const string& service, const string& action);
    ServiceActionRequest(const void* body, uint32_t length);
    ~ServiceActionRequest() override;

    bool XdrProc(CXDR* xdr) override;

    const string& GetService() const { return m_service; }
    const string& GetAction() const { return m_action; }

    bool operator==(const ServiceActionRequest& other) const;

private:
    string m_service;
    string m_action;
};

class ServiceActionResponse : public Message {
public:
    enum { kType = 159, kVersion = 0 };

    ServiceActionResponse();
    ServiceActionResponse(bool success, const string& error);
    ServiceActionResponse(const void* body, uint32_t length);
    ~ServiceActionResponse() override;

    bool XdrProc(CXDR* xdr) override;

    bool IsSuccess() const { return m_success; }
    void SetSuccess(bool success) { m_success = success; }
    const string& GetError() const { return m_error; }
    // The service operation writes its reason here.
    string& Error() { return m_error; }

    bool operator==(const ServiceActionResponse& other) const;

private:
    bool m_success;
    string m_error;
};

}  // namespace Corvane
