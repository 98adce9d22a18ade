// What the certified messages (TimestampMsg, NetKeyMsg) need of the certificates
// subsystem, which lies above this one: the signer's certificate and the signature record
// that a certified message carries in FIPS mode, the RSA interface that signs and
// verifies, and the customer certificate store that vouches for the certificate.
//
// The certificates subsystem implements these interfaces over its own certificate,
// signature-record and RSA classes and installs its provider at start-up, before any
// certified message is coded. Until a provider is installed a certified message cannot be
// coded in FIPS mode and never verifies there; outside FIPS mode nothing here is used.
//
// Coding rules the implementations keep (both sides of the link rely on them):
// - MessageSignatureRecord::Xdr: the signature type as an XDR string, then the signature
//   bytes as a 4-byte length and that many bytes, no filling.
// - MessageCertificate::Xdr: the certificate's DER form written raw, no length word and no
//   filling; decoding reads one DER certificate at the codec's position, finding its end
//   from the DER's own lengths, so the next field starts right after the last DER byte.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"
#include "runtime/String.h"

namespace Corvane {

// One piece of a signed payload; the pieces are hashed in order as if joined.
struct SignedPiece {
    const void* data;
    uint32_t length;
};

// An RSA interface holding a public key or a key pair.
class MessageAsymKey {
public:
    virtual ~MessageAsymKey() {}
};

// One X.509 certificate, or none.
class MessageCertificate {
public:
    virtual ~MessageCertificate() {}

    virtual bool IsEmpty() const = 0;
    // Holds a duplicate of other's certificate; false when it cannot.
    virtual bool Assign(const MessageCertificate& other) = 0;
    // Encodes the held certificate or decodes one in its place (see above).
    virtual bool Xdr(CXDR* xdr) = 0;
    // The same certificate.
    virtual bool Equals(const MessageCertificate& other) const = 0;
    virtual string GetLastError() const = 0;
};

// A detached signature: its type text and the signature bytes.
class MessageSignatureRecord {
public:
    virtual ~MessageSignatureRecord() {}

    virtual bool IsEmpty() const = 0;
    virtual bool Assign(const MessageSignatureRecord& other) = 0;
    virtual bool Xdr(CXDR* xdr) = 0;
    // SHA-1 over the pieces, signed with the key pair's private key (RSA, PKCS#1 v1.5).
    virtual bool SignSha1(MessageAsymKey& key_pair, const SignedPiece* pieces, uint32_t count) = 0;
    // Checks the signature over the pieces with the public key.
    virtual bool VerifySha1(MessageAsymKey& public_key, const SignedPiece* pieces,
                            uint32_t count) = 0;
    // The same type and signature bytes.
    virtual bool Equals(const MessageSignatureRecord& other) const = 0;
    virtual string GetLastError() const = 0;
};

class CertifiedMessageCrypto {
public:
    virtual ~CertifiedMessageCrypto() {}

    // New empty objects, owned by the caller; null when memory fails.
    virtual MessageCertificate* NewCertificate() = 0;
    virtual MessageSignatureRecord* NewSignatureRecord() = 0;
    // Verifies the certificate against the customer certificate store at time (seconds
    // since 1970; 0 means now). Fails when the store is not loaded, when the
    // certificate's RSA key is shorter than 2048 bits or when the chain does not verify;
    // then the store's two error texts are given.
    virtual bool VerifyWithCustomerCerts(const MessageCertificate& certificate, uint32_t time,
                                         string* error1, string* error2) = 0;
    // A new RSA interface without keys, prepared for use; null with the error text when
    // it cannot be made or prepared.
    virtual MessageAsymKey* NewRsaIf(string* error) = 0;
    // Loads the certificate's RSA public key into key.
    virtual bool ImportCertPublicKey(MessageAsymKey* key, const MessageCertificate& certificate,
                                     string* error) = 0;
};

// The provider in force, or null.
CertifiedMessageCrypto* GetCertifiedMessageCrypto();
// Installs crypto (null removes the provider) and returns the one it replaces. The
// provider belongs to its installer; it must stay alive while it is installed.
CertifiedMessageCrypto* SetCertifiedMessageCrypto(CertifiedMessageCrypto* crypto);

}  // namespace Corvane
