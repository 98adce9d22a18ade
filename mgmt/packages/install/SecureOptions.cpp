#include "mgmt/packages/install/SecureOptions.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "config/GlobalParams.h"
#include "crypto/core/PasswordHash.h"
#include "messages/CXDR.h"
#include "messages/compress/CompressedString.h"
#include "pki/Certificate.h"
#include "pki/KeyRecord.h"
#include "pki/RsaIf.h"

namespace Corvane {

namespace {

constexpr size_t kAesKeyLength = 32;

// A counted opaque: the length word, the bytes and the filling; decoding refuses a length
// above max or above what the codec still holds before it allocates.
bool XdrBytes(CXDR* xdr, std::vector<uint8_t>& bytes, uint32_t max)
{
    uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!xdr->XdrULong(&length))
        return false;
    if (xdr->IsDecoding()) {
        if (length > max || length > xdr->GetRemaining())
            return false;
        bytes.assign(length, 0);
    }
    return length == 0 ? true : xdr->XdrOpaque(bytes.data(), length);
}

void Wipe(std::vector<uint8_t>& bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

std::string LibraryErrors()
{
    std::string text;
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty())
            text += "; ";
        text += line;
    }
    return text;
}

}  // namespace

SecureOptions::~SecureOptions()
{
    Wipe(m_session_key);
    Wipe(m_password);
    Wipe(m_option_file);
    m_options.Zeroize();
}

bool SecureOptions::Xdr(CXDR* xdr)
{
    if (!xdr)
        return false;
    const uint32_t start = xdr->GetPosition();
    const bool fields = xdr->XdrULong(&m_modem_id) && xdr->XdrString(&m_subject) &&
                        XdrBytes(xdr, m_iv, kIvLength) && XdrBytes(xdr, m_session_key, kMaxField) &&
                        XdrBytes(xdr, m_option_file, kMaxField) &&
                        XdrBytes(xdr, m_password, kMaxField);
    if (!fields)
        return false;
    const uint32_t end = xdr->GetPosition();
    if (xdr->GetBuffer())
        m_signed.assign(xdr->GetBuffer() + start, xdr->GetBuffer() + end);
    return XdrBytes(xdr, m_signature, kMaxField);
}

bool SecureOptions::Fail(const char* format, const char* detail)
{
    m_error = string::Format(format, detail ? detail : "");
    return false;
}

bool SecureOptions::VerifySignature(RsaIf& rsa, Certificate& signer)
{
    KeyRecord key;
    if (!key.FromCertificate(signer) || !key.ApplyTo(rsa))
        return Fail("Failed to verify signature: %s", key.GetLastError().Text());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool good = context &&
                      EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr,
                                           const_cast<EVP_PKEY*>(rsa.GetKey())) == 1 &&
                      EVP_DigestVerify(context, m_signature.data(), m_signature.size(),
                                       m_signed.data(), m_signed.size()) == 1;
    EVP_MD_CTX_free(context);
    if (!good) {
        const std::string errors = LibraryErrors();
        return Fail("Failed to verify signature: %s",
                    errors.empty() ? "signature does not match" : errors.c_str());
    }
    return true;
}

bool SecureOptions::Decrypt(RsaIf& rsa, const std::vector<uint8_t>& sealed,
                            std::vector<uint8_t>& plain)
{
    plain.assign(static_cast<size_t>(rsa.GetBlockSize() > 0 ? rsa.GetBlockSize() : 0), 0);
    const int n = plain.empty() ? -1
                                : rsa.PrivateDecrypt(static_cast<int>(sealed.size()), sealed.data(),
                                                     plain.data());
    if (n < 0) {
        Wipe(plain);
        return Fail("Failed to rsa decrypt payload: %s", rsa.GetLastError().Text());
    }
    plain.resize(static_cast<size_t>(n));
    return true;
}

bool SecureOptions::Unseal(RsaIf& rsa, Certificate* signer, const KeyRecord& private_key)
{
    m_options.Clear();
    if (signer && !VerifySignature(rsa, *signer))
        return false;
    KeyRecord own(private_key);
    const bool applied = own.ApplyTo(rsa);
    own.Zeroize();
    if (!applied)
        return Fail("Failed to rsa decrypt payload: %s", own.GetLastError().Text());

    std::vector<uint8_t> key;
    if (!Decrypt(rsa, m_session_key, key))
        return false;
    if (key.size() != kAesKeyLength || m_iv.size() != kIvLength) {
        Wipe(key);
        return Fail("Failed to rsa decrypt payload: %s", "bad session key or IV length");
    }
    std::vector<uint8_t> plain(m_option_file.size() + 16);
    int first = 0;
    int last = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    const bool deciphered =
        context && EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(),
                                      m_iv.data()) == 1 &&
        EVP_DecryptUpdate(context, plain.data(), &first, m_option_file.data(),
                          static_cast<int>(m_option_file.size())) == 1 &&
        EVP_DecryptFinal_ex(context, plain.data() + first, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    Wipe(key);
    if (!deciphered) {
        Wipe(plain);
        const std::string errors = LibraryErrors();
        return Fail("Failed to rsa decrypt payload: %s",
                    errors.empty() ? "option file does not decrypt" : errors.c_str());
    }
    plain.resize(static_cast<size_t>(first + last));

    CompressedString compressed;
    CXDR decoder(CXDR::XDR_DECODE, plain.data(), static_cast<uint32_t>(plain.size()));
    const bool decoded = compressed.XdrProc(&decoder);
    Wipe(plain);
    if (!decoded)
        return Fail("Failed to XDR decode options: %s", compressed.GetError().Text());
    string text;
    if (compressed.GetPlainLength() > kMaxPlainOptions)
        return Fail("Failed to decompress options: %s", "options text too long");
    if (!compressed.GetText(text))
        return Fail("Failed to decompress options: %s", compressed.GetError().Text());
    if (!m_options.Parse(text.Text(), true))
        return Fail("%s", "Failed to parse options string");

    std::vector<uint8_t> password;
    if (!Decrypt(rsa, m_password, password)) {
        m_options.Zeroize();
        return false;
    }
    std::string word(password.begin(), password.end());
    Wipe(password);
    ParamSet* security = GetGlobalParams().FindSet("SECURITY");
    const ParamValue* stored = security ? security->GetValue("admin_password") : nullptr;
    const char* hash = stored ? stored->GetText() : nullptr;
    bool matches = false;
    if (hash && *hash)
        matches = VerifyPasswordHash(word.c_str(), hash);
    if (!word.empty())
        OPENSSL_cleanse(&word[0], word.size());
    if (!hash || !*hash) {
        m_options.Zeroize();
        return Fail("%s", "admin password not set in g_param");
    }
    if (!matches) {
        m_options.Zeroize();
        return Fail("%s", "admin password check failed");
    }
    return true;
}

}  // namespace Corvane
