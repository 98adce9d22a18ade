// Fuzzes the CA protocol: the input decodes as a CCDPMsg body (header word included) and, when
// it decodes, goes to a CA handler with a key pair and a self-signed certificate in a scratch
// directory. Every answer must carry the request's id and be one of the answer kinds; a
// solicitation is turned into one without its flag (no key-generation child is forked here).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "pki/CCDPMsg.h"
#include "pki/CaHandler.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

CaHandler* MakeHandler()
{
    SilenceLogs();
    char pattern[] = "/tmp/ca_messages-XXXXXX";
    char* dir = mkdtemp(pattern);
    Check(dir != nullptr);
    std::string certs = std::string(dir) + "/certs";
    CaHandler* handler = new CaHandler(certs.c_str(), "");
    Check(handler->InitLocalCredentials(nullptr, nullptr));
    return handler;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CaHandler* handler = MakeHandler();
    CCDPMsg request(data, static_cast<uint32_t>(size));
    if (!request.IsDecoded())
        return 0;
    if (request.m_kind == CCDPMsg::CA_SOLICITATION)
        request.m_flags &= static_cast<uint8_t>(~CCDPMsg::kReplaceFlag);
    request.m_connection_id = 1;
    CCDPMsg* reply = handler->ProcessCCDPMsg(&request);
    if (reply) {
        Check(reply->m_request_id == request.m_request_id);
        Check(reply->m_kind == CCDPMsg::CA_HELLO_RSP || reply->m_kind == CCDPMsg::CA_TEXT_RSP ||
              reply->m_kind == CCDPMsg::CA_OK || reply->m_kind == CCDPMsg::CA_FAIL);
        uint8_t buffer[65536];
        uint32_t length = sizeof buffer;
        Check(reply->Encode(buffer, &length) || reply->m_body.Length() > 60000);
        delete reply;
    }
    Check(!handler->IsKeyGenRunning());
    return 0;
}
