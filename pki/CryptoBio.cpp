/*
 * Provides OpenSSL BIOs that write into a string or move bytes through a CXDR stream, along with
 * helpers that turn library errors and X.509 names into text. Each BIO carries its target as a
 * plain pointer, which the callbacks fetch back on every call. The target stays the caller's and
 * must outlive the BIO.
 */
#include "pki/CryptoBio.h"

#include <cstring>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "messages/CXDR.h"

namespace Corvane {

namespace {

const int kBioType = 0x0401;  // source/sink number 1

int StringWrite(BIO* bio, const char* data, int n)
{
    string* target = static_cast<string*>(BIO_get_data(bio));
    if (!target || n < 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        if (data[i] == '\0')
            continue;  // texts from the library hold no NUL; the string cannot either
        target->AppendChar(data[i]);
    }
    // Skipped NULs count as written, so the library does not see a short write: four bytes with
    // one NUL append three characters and return 4.
    return n;
}

int StringPuts(BIO* bio, const char* text)
{
    return StringWrite(bio, text, static_cast<int>(strlen(text)));
}

int XdrCode(BIO* bio, char* data, int n)
{
    CXDR* xdr = static_cast<CXDR*>(BIO_get_data(bio));
    if (!xdr || n < 0)
        return -1;
    // One routine serves both directions, since the stream's own mode decides which way XdrRaw
    // moves the bytes. The result is all of n or -1, never a partial count.
    return xdr->XdrRaw(data, static_cast<uint32_t>(n)) ? n : -1;
}

int XdrWrite(BIO* bio, const char* data, int n)
{
    return XdrCode(bio, const_cast<char*>(data), n);
}

int XdrPuts(BIO* bio, const char* text)
{
    return XdrWrite(bio, text, static_cast<int>(strlen(text)));
}

long AlwaysDone(BIO*, int, long, void*)
{
    // BIO_flush and similar requests arrive here; nothing is buffered, so they report success.
    return 1;
}

int Create(BIO* bio)
{
    // OpenSSL refuses reads and writes on a BIO whose init flag is not set. The data pointer stays
    // null until NewBio stores the target.
    BIO_set_init(bio, 1);
    BIO_set_data(bio, nullptr);
    return 1;
}

int Destroy(BIO*)
{
    // Nothing to release: the string or stream belongs to the caller.
    return 1;
}

BIO_METHOD* MakeMethod(const char* name, bool xdr)
{
    BIO_METHOD* method = BIO_meth_new(kBioType, name);
    if (!method)
        return nullptr;
    if (xdr) {
        BIO_meth_set_write(method, XdrWrite);
        BIO_meth_set_read(method, XdrCode);
        BIO_meth_set_puts(method, XdrPuts);
    } else {
        // No read callback is set, so string BIOs are write-only.
        BIO_meth_set_write(method, StringWrite);
        BIO_meth_set_puts(method, StringPuts);
    }
    BIO_meth_set_ctrl(method, AlwaysDone);
    BIO_meth_set_create(method, Create);
    BIO_meth_set_destroy(method, Destroy);
    return method;
}

// The tables live for the process, as the library's own do.
BIO_METHOD* StringMethod()
{
    static BIO_METHOD* method = MakeMethod("CorvaneStringBIO", false);
    return method;
}

BIO_METHOD* XdrMethod()
{
    static BIO_METHOD* method = MakeMethod("CorvaneXDRBIO", true);
    return method;
}

BIO* NewBio(BIO_METHOD* method, void* target)
{
    if (!method)
        return nullptr;
    BIO* bio = BIO_new(method);
    if (bio)
        BIO_set_data(bio, target);
    return bio;
}

}  // namespace

BIO* NewStringBio(string* target)
{
    // Cleared before the BIO is made, so the old text is gone even when null is returned.
    target->Clear();
    return NewBio(StringMethod(), target);
}

BIO* NewStringBioAppend(string* target)
{
    return NewBio(StringMethod(), target);
}

BIO* NewXdrWriteBio(CXDR* xdr)
{
    // A decoding stream would overwrite the buffer that XdrWrite passes with its const cast away,
    // so it is refused here.
    return xdr->IsDecoding() ? nullptr : NewBio(XdrMethod(), xdr);
}

BIO* NewXdrReadBio(CXDR* xdr)
{
    return xdr->IsDecoding() ? NewBio(XdrMethod(), xdr) : nullptr;
}

void FreeBio(BIO* bio)
{
    BIO_free(bio);
}

void SetCryptoError(string& error, const char* message, X509_STORE_CTX* context)
{
    error = string(message);
    unsigned long code;
    // ERR_get_error removes each entry, oldest first, so a later call does not report these again.
    // Two queued errors give "message: first: second".
    while ((code = ERR_get_error()) != 0) {
        char text[200];
        ERR_error_string_n(code, text, sizeof text);
        error.AppendFormat(": %s", text);
    }
    if (!context)
        return;
    X509* current = X509_STORE_CTX_get_current_cert(context);
    if (current) {
        char subject[256];
        X509_NAME_oneline(X509_get_subject_name(current), subject, sizeof subject);
        error.AppendFormat("\nsubject name: [%s], depth = %d\n", subject,
                           X509_STORE_CTX_get_error_depth(context));
        const char* reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
        if (reason)
            error.AppendFormat("verify_cert_error: %s\n", reason);
    }
}

bool OneLineName(const X509_NAME* name, string& out)
{
    out.Clear();
    if (!name)
        return false;
    BIO* bio = NewStringBio(&out);
    if (!bio)
        return false;
    // The result is a length or a negative error, so an empty name, with length 0, still succeeds.
    bool ok = X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE) >= 0;
    BIO_free(bio);
    return ok;
}

}  // namespace Corvane
