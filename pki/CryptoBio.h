// The two BIO types of the program and the one way crypto-library failures become error
// texts.
//
// A string BIO appends everything written to it to a string (no reads); an XDR BIO codes the
// bytes raw through a codec (CXDR::XdrRaw), writing when the codec encodes and reading when
// it decodes. Neither owns its target. Both BIOs report every control command as done.
//
// SetCryptoError sets the error text to the message, then appends ": <text>" for every error
// the crypto library queued on this thread (emptying the queue), and, with a verification
// context that names a certificate, "\nsubject name: [<subject>], depth = <n>\n" and the
// library's "verify_cert_error: <text>\n".
#pragma once

#include "runtime/String.h"

typedef struct bio_st BIO;
typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct X509_name_st X509_NAME;
class CXDR;

namespace Corvane {

// A new string BIO on target: NewStringBio empties the target first; null when the library
// cannot make one.
BIO* NewStringBio(string* target);
BIO* NewStringBioAppend(string* target);
// An XDR BIO on the codec; null when the codec codes the other way.
BIO* NewXdrWriteBio(CXDR* xdr);
BIO* NewXdrReadBio(CXDR* xdr);
void FreeBio(BIO* bio);

void SetCryptoError(string& error, const char* message, X509_STORE_CTX* context = nullptr);

// Runs print (BIO*) -> bool on a string BIO over out (emptied first). False, with the error
// text "failed to alloc bio" or failure and the library's errors, when either fails.
template <class Print>
bool PrintToString(string& out, string& error, const char* failure, Print print)
{
    BIO* bio = NewStringBio(&out);
    if (!bio) {
        SetCryptoError(error, "failed to alloc bio");
        return false;
    }
    bool ok = print(bio);
    FreeBio(bio);
    if (!ok)
        SetCryptoError(error, failure);
    return ok;
}

// The one-line form of a name (short names, " = ", ", " between entries) into out.
bool OneLineName(const X509_NAME* name, string& out);

}  // namespace Corvane
