// The certificates subsystem's side of the certified messages (messages/
// CertifiedMessageCrypto.h): certificates, signature records and RSA interfaces of this
// folder behind the messages' interfaces, and the customer credential set as the store that
// vouches for a sender's certificate.
#pragma once

#include "messages/CertifiedMessageCrypto.h"

namespace Corvane {

class PkiCertifiedMessageCrypto : public CertifiedMessageCrypto {
public:
    MessageCertificate* NewCertificate() override;
    MessageSignatureRecord* NewSignatureRecord() override;
    // error1: the customer verifier's reason; error2: the certificate's own last error.
    bool VerifyWithCustomerCerts(const MessageCertificate& certificate, uint32_t time,
                                 string* error1, string* error2) override;
    MessageAsymKey* NewRsaIf(string* error) override;
    bool ImportCertPublicKey(MessageAsymKey* key, const MessageCertificate& certificate,
                             string* error) override;
};

// Installs the process-wide provider in place of any other.
void InstallCertifiedMessageCrypto();

}  // namespace Corvane
