// SecureOptions: an options file encrypted for one unit and signed by its sender, carried
// in a package as "Secure_Options_<DID>". XDR form, no message header (each opaque is a
// length word, the bytes and the filling):
//
//   modem id (u32), subject (string: the signer certificate's subject),
//   IV (opaque, 16 bytes),
//   session key (opaque: a 32-byte AES-256 key, RSA PKCS#1 v1.5 under the unit's public key,
//                as `openssl pkeyutl -encrypt` makes it),
//   option file (opaque: AES-256-CBC with PKCS#7 padding of the XDR CompressedString of
//                the options text),
//   password (opaque: the administrator password, RSA under the unit's key too),
//   signature (opaque: RSA-SHA1 PKCS#1 v1.5, as `openssl dgst -sha1 -sign` makes it, over
//              the XDR bytes of the six fields before it).
//
// Unseal checks the signature (with a signer certificate), decrypts the session key with the
// unit's private key, decrypts and decompresses the options (at most 131072 plain bytes),
// parses them and accepts them only when the carried password matches the stored
// administrator password (SECURITY admin_password). Key material is wiped after use. The
// reason of a failure is in GetLastError.
#pragma once

#include <cstdint>
#include <vector>

#include "config/Options.h"
#include "runtime/String.h"

class CXDR;

namespace Corvane {

class Certificate;
class KeyRecord;
class RsaIf;

class SecureOptions {
public:
    static constexpr uint32_t kMaxPlainOptions = 131072;
    static constexpr uint32_t kIvLength = 16;
    static constexpr uint32_t kMaxField = 1u << 20;

    SecureOptions() = default;
    ~SecureOptions();
    SecureOptions(const SecureOptions&) = delete;
    SecureOptions& operator=(const SecureOptions&) = delete;

    // Codes the message in either direction; decoding keeps the signed bytes.
    bool Xdr(CXDR* xdr);
    bool Unseal(RsaIf& rsa, Certificate* signer, const KeyRecord& private_key);

    const string& GetSubject() const { return m_subject; }
    const string& GetLastError() const { return m_error; }
    Options& GetOptions() { return m_options; }

    uint32_t m_modem_id = 0;
    string m_subject;
    std::vector<uint8_t> m_iv;
    std::vector<uint8_t> m_session_key;
    std::vector<uint8_t> m_option_file;
    std::vector<uint8_t> m_password;
    std::vector<uint8_t> m_signature;

private:
    bool Fail(const char* format, const char* detail);
    bool VerifySignature(RsaIf& rsa, Certificate& signer);
    bool Decrypt(RsaIf& rsa, const std::vector<uint8_t>& sealed, std::vector<uint8_t>& plain);

    std::vector<uint8_t> m_signed;  // the XDR bytes of the six signed fields
    Options m_options;
    string m_error;
};

}  // namespace Corvane
