#include "pki/SignatureRecord.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "crypto/core/Digest.h"
#include "messages/CXDR.h"
#include "pki/AsymIf.h"
#include "pki/KeyRecord.h"

namespace Corvane {

const char kSigTypeSha1[] = "CORVANE_SIG_RSA_SHA1";
const char kSigTypeSha512[] = "CORVANE_SIG_RSA_SHA512";

namespace {

const char kBegin[] = "--CORVANE_SIG_BEGIN--";
const char kEnd[] = "--CORVANE_SIG_END--";
const size_t kStreamBlock = 128;

}  // namespace

SignatureRecord::SignatureRecord(const char* text)
{
    Parse(text);
}

SignatureRecord::SignatureRecord(const SignatureRecord& other)
    : m_name(other.m_name), m_signer(other.m_signer), m_comment(other.m_comment),
      m_type(other.m_type)
{
    m_signature.Assign(other.m_signature);
}

SignatureRecord& SignatureRecord::operator=(const SignatureRecord& other)
{
    if (this != &other) {
        m_name = other.m_name;
        m_signer = other.m_signer;
        m_comment = other.m_comment;
        m_type = other.m_type;
        m_signature.Assign(other.m_signature);
    }
    return *this;
}

bool SignatureRecord::Parse(const char* text)
{
    const char* cursor = text ? text : "";
    return Parse(&cursor);
}

bool SignatureRecord::Parse(const char** position)
{
    const char*& cursor = *position;
    m_name.Clear();
    m_comment.Clear();
    m_type.Clear();
    string line;
    if (!ReadRecordToken(cursor, line, true) || !CStrEqual(line.Text(), kBegin)) {
        m_error = "Signature begin marker not found";
        return false;
    }
    const RecordField fields[] = {
        {"Type:", RecordField::kWord, &m_type, "Missing type record"},
        {"Comment:", RecordField::kLines, &m_comment, "Missing comment record"},
        {"Name:", RecordField::kLine, &m_name, "Missing name record"},
        {"Signer:", RecordField::kLine, &m_signer, "Missing signer record"},
    };
    if (!ReadRecordHeader(cursor, fields, 4, "Signature record truncated", m_error))
        return false;
    if (m_type.Length() == 0) {
        m_error = "Missing Type record";
        return false;
    }
    if (!ReadRecordData(cursor, m_signature, m_error))
        return false;
    if (!ReadRecordToken(cursor, line, true) || !CStrEqual(line.Text(), kEnd)) {
        m_error = "Signature end marker not found";
        return false;
    }
    return true;
}

bool SignatureRecord::Format(string& out)
{
    out.Clear();
    if (m_signature.GetLength() == 0) {
        m_error = "Signature is empty";
        return false;
    }
    if (m_type.Length() == 0) {
        m_error = "No type set";
        return false;
    }
    string data;
    if (!WriteRecordData(data, m_signature, m_error))
        return false;
    std::string text = std::string(kBegin) + "\n";
    if (m_name.Length() > 0)
        text += std::string("Name: ") + m_name.Text() + "\n";
    text += std::string("Type: ") + m_type.Text() + "\n";
    if (m_signer.Length() > 0)
        text += std::string("Signer: ") + m_signer.Text() + "\n";
    if (m_comment.Length() > 0)
        AppendRecordLines(text, "Comment: ", m_comment.Text());
    text += data.Text();
    text += std::string(kEnd) + "\n";
    out = string(text.c_str());
    return true;
}

bool SignatureRecord::ReadFromFile(FILE* file)
{
    string text;
    if (!file || !ReadWholeFile(file, text)) {
        m_error = string(strerror(errno));
        return false;
    }
    return Parse(text.Text());
}

bool SignatureRecord::WriteToFile(FILE* file)
{
    string text;
    if (!Format(text))
        return false;
    return WriteWholeText(file, text, m_error);
}

bool SignatureRecord::Xdr(CXDR* xdr)
{
    if (!xdr)
        return false;
    if (xdr->IsDecoding()) {
        m_name.Clear();
        m_signer.Clear();
        m_comment.Clear();
    }
    return xdr->XdrString(&m_type) && m_signature.Xdr(xdr);
}

bool SignatureRecord::Digest(bool sha512, Source source, const std::vector<DataPiece>* pieces,
                             FILE* stream, std::vector<uint8_t>& digest)
{
    size_t size = sha512 ? 64 : 20;
    digest.assign(size, 0);
    if (source == kRawDigest) {
        size_t n = stream ? fread(digest.data(), 1, size, stream) : 0;
        if (n != size) {
            m_error = string::Format("Failed to read %d byte binary hash from stream", int(size));
            if (stream && ferror(stream))
                m_error.AppendFormat(": %s", strerror(errno));
            return false;
        }
        return true;
    }
    // SHA-1 through the system's own routines, SHA-512 through the crypto library.
    Sha1Context sha1;
    EVP_MD_CTX* context = sha512 ? EVP_MD_CTX_new() : nullptr;
    bool ok = sha512 ? context && EVP_DigestInit_ex(context, EVP_sha512(), nullptr) == 1
                     : Sha1Init(&sha1);
    auto update = [&](const void* data, size_t length) {
        return sha512 ? EVP_DigestUpdate(context, data, length) == 1
                      : Sha1Update(&sha1, data, length);
    };
    if (ok && source == kPieces) {
        for (const DataPiece& piece : *pieces)
            ok = ok && update(piece.data, piece.length);
    } else if (ok) {
        uint8_t block[kStreamBlock];
        size_t n;
        while (ok && stream && (n = fread(block, 1, sizeof block, stream)) > 0)
            ok = update(block, n);
        if (!stream || ferror(stream)) {
            m_error = string::Format("Failed to read from stream: %s", strerror(errno));
            EVP_MD_CTX_free(context);
            return false;
        }
    }
    unsigned int written = 0;
    ok = ok && (sha512 ? EVP_DigestFinal_ex(context, digest.data(), &written) == 1 &&
                             written == size
                       : Sha1Final(&sha1, digest.data()));
    EVP_MD_CTX_free(context);
    if (!ok)
        m_error = "digest failed";
    return ok;
}

bool SignatureRecord::SignDigest(AsymIf& asym, const std::vector<uint8_t>& digest)
{
    int n =
        asym.PrivateEncrypt(static_cast<int>(digest.size()), digest.data(), m_signature.GetData());
    if (n < 0) {
        m_error = asym.GetLastError();
        return false;
    }
    return true;
}

bool SignatureRecord::Sign(AsymIf& asym, bool sha512, Source source,
                           const std::vector<DataPiece>* pieces, FILE* stream)
{
    if (asym.GetStatus() != AsymIf::kKeyPair) {
        m_error = "Pkey i/f must have private key to sign with";
        return false;
    }
    m_type =
        asym.GetAlgorithm() == AsymIf::kRsa ? (sha512 ? kSigTypeSha512 : kSigTypeSha1) : "unknown";
    if (!m_signature.SetLength(static_cast<uint32_t>(asym.GetBlockSize()))) {
        m_error = "OOM";
        return false;
    }
    std::vector<uint8_t> digest;
    if (!Digest(sha512, source, pieces, stream, digest))
        return false;
    bool ok = SignDigest(asym, digest);
    OPENSSL_cleanse(digest.data(), digest.size());
    return ok;
}

bool SignatureRecord::VerifyDigest(AsymIf& asym, const std::vector<uint8_t>& digest)
{
    int size = asym.GetBlockSize();
    if (size <= 0 || m_signature.GetLength() != static_cast<uint32_t>(size)) {
        // A signature of another length is no block of this key.
        m_error = "Decrypt output is incorrect size";
        return false;
    }
    std::vector<uint8_t> block(static_cast<size_t>(size));
    int n = asym.PublicDecrypt(static_cast<int>(m_signature.GetLength()), m_signature.GetData(),
                               block.data());
    bool ok = false;
    if (n < 0)
        m_error = asym.GetLastError();
    else if (static_cast<size_t>(n) != digest.size())
        m_error = "Decrypt output is incorrect size";
    else if (CRYPTO_memcmp(block.data(), digest.data(), digest.size()) != 0)
        m_error = "Signed hash is incorrect";
    else
        ok = true;
    OPENSSL_cleanse(block.data(), block.size());
    return ok;
}

bool SignatureRecord::Verify(AsymIf& asym, bool sha512, Source source,
                             const std::vector<DataPiece>* pieces, FILE* stream)
{
    int status = asym.GetStatus();
    if (status != AsymIf::kPublicKey && status != AsymIf::kKeyPair) {
        m_error = "Pkey i/f must have public key to sign with";
        return false;
    }
    std::vector<uint8_t> digest;
    if (!Digest(sha512, source, pieces, stream, digest))
        return false;
    return VerifyDigest(asym, digest);
}

bool SignatureRecord::SignSha1(AsymIf& asym, const std::vector<DataPiece>& pieces)
{
    return Sign(asym, false, kPieces, &pieces, nullptr);
}

bool SignatureRecord::SignSha1Buffer(AsymIf& asym, const void* data, size_t length)
{
    std::vector<DataPiece> pieces{{data, length}};
    return Sign(asym, false, kPieces, &pieces, nullptr);
}

bool SignatureRecord::SignSha512(AsymIf& asym, const std::vector<DataPiece>& pieces)
{
    return Sign(asym, true, kPieces, &pieces, nullptr);
}

bool SignatureRecord::SignSha512Buffer(AsymIf& asym, const void* data, size_t length)
{
    std::vector<DataPiece> pieces{{data, length}};
    return Sign(asym, true, kPieces, &pieces, nullptr);
}

bool SignatureRecord::SignSha1Digest(AsymIf& asym, const uint8_t digest[20])
{
    if (asym.GetStatus() != AsymIf::kKeyPair) {
        m_error = "Pkey i/f must have private key to sign with";
        return false;
    }
    m_type = asym.GetAlgorithm() == AsymIf::kRsa ? kSigTypeSha1 : "unknown";
    if (!m_signature.SetLength(static_cast<uint32_t>(asym.GetBlockSize()))) {
        m_error = "OOM";
        return false;
    }
    return SignDigest(asym, std::vector<uint8_t>(digest, digest + 20));
}

bool SignatureRecord::SignStream(AsymIf& asym, FILE* stream)
{
    return Sign(asym, false, kStream, nullptr, stream);
}

bool SignatureRecord::SignSha1HashFromStream(AsymIf& asym, FILE* stream)
{
    return Sign(asym, false, kRawDigest, nullptr, stream);
}

bool SignatureRecord::SignSha512HashFromStream(AsymIf& asym, FILE* stream)
{
    return Sign(asym, true, kRawDigest, nullptr, stream);
}

bool SignatureRecord::VerifySha1(AsymIf& asym, const std::vector<DataPiece>& pieces)
{
    return Verify(asym, false, kPieces, &pieces, nullptr);
}

bool SignatureRecord::VerifySha1Buffer(AsymIf& asym, const void* data, size_t length)
{
    std::vector<DataPiece> pieces{{data, length}};
    return Verify(asym, false, kPieces, &pieces, nullptr);
}

bool SignatureRecord::VerifySha512(AsymIf& asym, const std::vector<DataPiece>& pieces)
{
    return Verify(asym, true, kPieces, &pieces, nullptr);
}

bool SignatureRecord::VerifySha512Buffer(AsymIf& asym, const void* data, size_t length)
{
    std::vector<DataPiece> pieces{{data, length}};
    return Verify(asym, true, kPieces, &pieces, nullptr);
}

bool SignatureRecord::VerifySha1Digest(AsymIf& asym, const uint8_t digest[20])
{
    int status = asym.GetStatus();
    if (status != AsymIf::kPublicKey && status != AsymIf::kKeyPair) {
        m_error = "Pkey i/f must have public key to sign with";
        return false;
    }
    return VerifyDigest(asym, std::vector<uint8_t>(digest, digest + 20));
}

bool SignatureRecord::VerifyStream(AsymIf& asym, FILE* stream)
{
    return Verify(asym, false, kStream, nullptr, stream);
}

bool SignatureRecord::VerifySha1HashFromStream(AsymIf& asym, FILE* stream)
{
    return Verify(asym, false, kRawDigest, nullptr, stream);
}

bool SignatureRecord::VerifySha512HashFromStream(AsymIf& asym, FILE* stream)
{
    return Verify(asym, true, kRawDigest, nullptr, stream);
}

}  // namespace Corvane
