// CCDPMsg (type 950, version 0): the one message of the certificate-authority protocol
// between the hub's CA tool and the terminal. The CA sends certificates, revocation lists,
// status queries and key solicitations; the terminal answers each with one CCDPMsg that
// carries the request's id.
//
// Wire form after the header word, big-endian: kind, request id and flags as 4-byte words,
// then by kind - 0, 1, 2, 22: name1, value1, body; 4: the four (name, value) pairs; 5:
// name1; 6, 10, 20, 21: body; any other kind nothing more. A kind the table does not know
// decodes without error (the handler decides what to do with it). The connection id is
// never coded: the receiver sets it to route a deferred answer.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/String.h"

namespace Corvane {

class CCDPMsg : public Message {
public:
    enum { kType = 950, kVersion = 0 };

    enum Kind : uint8_t {
        CA_TRUSTED_CERT = 0,
        CA_UNTRUSTED_CERT = 1,
        CA_LOCAL_CERT = 2,
        CA_HELLO = 3,
        CA_HELLO_RSP = 4,
        CA_SOLICITATION = 5,
        CA_SOLICITATION_RSP = 6,
        CA_LIST_CERTS = 7,
        CA_LIST_CHAIN = 8,
        CA_TEXT_RSP = 10,
        CA_OK = 20,
        CA_FAIL = 21,
        CA_CRL = 22,
        CA_IGNORED = 40,
    };

    // State bits of a CA_HELLO_RSP's flags.
    enum StateBits : uint8_t {
        kHasKey = 1,
        kHasLocalCert = 2,
        kHasTrustedCert = 4,
        kSelfSigned = 8,
    };
    // Flags bit 0 of certificate and list kinds: empty the store first; of a solicitation:
    // the request is meant.
    static constexpr uint8_t kReplaceFlag = 1;

    CCDPMsg();
    // The empty message, then the buffer decoded (fields it does not reach keep their empty
    // values; IsDecoded tells whether every field was read).
    CCDPMsg(const void* body, uint32_t length);
    ~CCDPMsg() override;

    bool XdrProc(CXDR* xdr) override;
    // The message's own fields, after the header.
    bool Xdr(CXDR* xdr);

    bool IsDecoded() const { return m_decoded; }

    uint8_t m_kind = 0;
    uint32_t m_request_id = 0;
    uint8_t m_flags = 0;
    string m_name1;
    int32_t m_value1 = 0;
    string m_name2;
    int32_t m_value2 = 0;
    string m_name3;
    int32_t m_value3 = 0;
    string m_name4;
    int32_t m_value4 = 0;
    string m_body;
    int32_t m_connection_id = 0;  // never coded

private:
    bool m_decoded = false;
};

}  // namespace Corvane
