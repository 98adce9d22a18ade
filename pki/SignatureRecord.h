// SignatureRecord: a detached RSA signature (PKCS#1 v1.5 block type 1 over the raw SHA-1 or
// SHA-512 digest, no DigestInfo) with its name, signer, comment and type.
//
// Text form (the key record's family, same token reader and data lines):
//   --CORVANE_SIG_BEGIN--, "Name: ", "Type: ", "Signer: ", "Comment: " lines (name, signer
//   and comment only when not empty), the data lines, an empty line, --CORVANE_SIG_END--.
// XDR form: the type as an XDR string, then the signature as a counted byte string; name,
// signer and comment do not travel (decoding empties them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "crypto/core/EncryptionKey.h"
#include "runtime/String.h"

class CXDR;

namespace Corvane {

class AsymIf;

extern const char kSigTypeSha1[];    // "CORVANE_SIG_RSA_SHA1"
extern const char kSigTypeSha512[];  // "CORVANE_SIG_RSA_SHA512"

struct DataPiece {
    const void* data;
    size_t length;
};

class SignatureRecord {
public:
    SignatureRecord() = default;
    explicit SignatureRecord(const char* text);
    SignatureRecord(const SignatureRecord& other);
    SignatureRecord& operator=(const SignatureRecord& other);

    bool Parse(const char** cursor);
    bool Parse(const char* text);
    bool Format(string& out);
    bool ReadFromFile(FILE* file);
    bool WriteToFile(FILE* file);
    bool Xdr(CXDR* xdr);

    bool SignSha1(AsymIf& asym, const std::vector<DataPiece>& pieces);
    bool SignSha1Buffer(AsymIf& asym, const void* data, size_t length);
    bool SignSha512(AsymIf& asym, const std::vector<DataPiece>& pieces);
    bool SignSha512Buffer(AsymIf& asym, const void* data, size_t length);
    bool SignSha1Digest(AsymIf& asym, const uint8_t digest[20]);
    bool SignStream(AsymIf& asym, FILE* stream);
    bool SignSha1HashFromStream(AsymIf& asym, FILE* stream);
    bool SignSha512HashFromStream(AsymIf& asym, FILE* stream);

    bool VerifySha1(AsymIf& asym, const std::vector<DataPiece>& pieces);
    bool VerifySha1Buffer(AsymIf& asym, const void* data, size_t length);
    bool VerifySha512(AsymIf& asym, const std::vector<DataPiece>& pieces);
    bool VerifySha512Buffer(AsymIf& asym, const void* data, size_t length);
    bool VerifySha1Digest(AsymIf& asym, const uint8_t digest[20]);
    bool VerifyStream(AsymIf& asym, FILE* stream);
    bool VerifySha1HashFromStream(AsymIf& asym, FILE* stream);
    bool VerifySha512HashFromStream(AsymIf& asym, FILE* stream);

    const EncryptionKey& GetSignature() const { return m_signature; }
    EncryptionKey& GetSignature() { return m_signature; }
    string GetLastError() const { return m_error; }

    string m_name;
    string m_signer;
    string m_comment;
    string m_type;

private:
    enum Source { kPieces, kStream, kRawDigest };
    // The digest of the input into digest (20 or 64 bytes by sha512).
    bool Digest(bool sha512, Source source, const std::vector<DataPiece>* pieces, FILE* stream,
                std::vector<uint8_t>& digest);
    bool Sign(AsymIf& asym, bool sha512, Source source, const std::vector<DataPiece>* pieces,
              FILE* stream);
    bool Verify(AsymIf& asym, bool sha512, Source source, const std::vector<DataPiece>* pieces,
                FILE* stream);
    bool SignDigest(AsymIf& asym, const std::vector<uint8_t>& digest);
    bool VerifyDigest(AsymIf& asym, const std::vector<uint8_t>& digest);

    EncryptionKey m_signature;
    string m_error;
};

}  // namespace Corvane
