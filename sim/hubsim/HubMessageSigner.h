// The hub's signature on its certified messages, as a hub in FIPS mode sends them: an RSA
// key pair and its X.509 certificate (PEM files), made with OpenSSL on the hub's side alone.
//
// The signed body of a certified message is its header word, then the signature record (the
// type "CORVANE_SIG_RSA_SHA1" as an XDR string, then the signature's length word and bytes),
// then the certificate's DER bytes, then the rest of the message as it goes unsigned. The
// signature is the SHA-1 digest of the signed payload padded as PKCS#1 v1.5 type 1 and
// raised with the private key (no digest identifier).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace Corvane {

class HubMessageSigner {
public:
    // What a signed message may carry instead of the truth, for the receiver's checks.
    enum class Fault {
        kNone,
        kAlteredBody,  // the body differs from the payload that was signed
        kWrongKey,     // signed with a key pair the certificate does not hold
        kStranger,     // signed by a key pair of its own, in a certificate it issued itself
    };

    HubMessageSigner() = default;
    HubMessageSigner(const HubMessageSigner&) = delete;
    HubMessageSigner& operator=(const HubMessageSigner&) = delete;
    ~HubMessageSigner();

    // Reads the private key and the certificate; false, with why in *error, when either
    // does not load or the key is not the certificate's.
    bool Load(const std::string& key_file, const std::string& certificate_file,
              std::string* error);

    // The signed body of the unsigned message (header word first) whose signed payload is
    // payload; false with why in *error.
    bool Sign(const std::vector<uint8_t>& unsigned_message, const std::vector<uint8_t>& payload,
              std::vector<uint8_t>* message, std::string* error, Fault fault = Fault::kNone) const;

private:
    EVP_PKEY* m_key = nullptr;
    std::vector<uint8_t> m_certificate;  // DER
};

}  // namespace Corvane
