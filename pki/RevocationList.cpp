/*
 * Keeps one OpenSSL revocation list and offers its PEM text, printed form, issuer name and last
 * update time. Each reader first checks that a list is loaded, and the text writers hand
 * PrintToString a small function that writes to a BIO. Copies duplicate the list, and Clear is the
 * one place that frees it. Failures go to m_error, except that CheckLastUpdate explains a list
 * from the future in its result argument.
 */
#include "pki/RevocationList.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "pki/Certificate.h"
#include "pki/CryptoBio.h"
#include "pki/RsaKeyBytes.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const char kNoList[] = "no list loaded";

}  // namespace

RevocationList::RevocationList(const RevocationList& other)
{
    if (other.m_crl)
        m_crl = X509_CRL_dup(other.m_crl);
}

RevocationList& RevocationList::operator=(const RevocationList& other)
{
    // Clear would otherwise free the very list that is about to be duplicated.
    if (this != &other) {
        Clear();
        if (other.m_crl)
            m_crl = X509_CRL_dup(other.m_crl);
    }
    return *this;
}

RevocationList::~RevocationList()
{
    Clear();
}

void RevocationList::Clear()
{
    X509_CRL_free(m_crl);
    m_crl = nullptr;
}

void RevocationList::Adopt(X509_CRL* list)
{
    // Adopting the list already held must do nothing: Clear would free it and leave m_crl pointing
    // at freed memory.
    if (list == m_crl)
        return;
    Clear();
    m_crl = list;
}

void RevocationList::Zeroize()
{
    // The list is overwritten in place, so it stays loaded and the pointer does not change.
    WipeRevocationList(m_crl);
}

bool RevocationList::LoadPem(const char* pem)
{
    Clear();
    BIO* bio = BIO_new_mem_buf(pem, -1);
    if (!bio) {
        SetCryptoError(m_error, "failed to create BIO");
        return false;
    }
    // With no callback, OpenSSL takes the last argument as the pass phrase, so an encrypted PEM
    // block does not lead to a terminal prompt.
    m_crl =
        PEM_read_bio_X509_CRL(bio, nullptr, nullptr, const_cast<char*>("no password supported"));
    BIO_free(bio);
    if (!m_crl) {
        SetCryptoError(m_error, "failed to parse PEM revocation list");
        return false;
    }
    return true;
}

bool RevocationList::ToPem(string& out)
{
    out.Clear();
    if (!m_crl) {
        m_error = kNoList;
        return false;
    }
    return PrintToString(out, m_error, "failed to format crl",
                         [this](BIO* bio) { return PEM_write_bio_X509_CRL(bio, m_crl) == 1; });
}

bool RevocationList::Print(string& out)
{
    out.Clear();
    if (!m_crl) {
        m_error = kNoList;
        return false;
    }
    return PrintToString(out, m_error, "failed to format crl",
                         [this](BIO* bio) { return X509_CRL_print(bio, m_crl) == 1; });
}

bool RevocationList::GetIssuerCommonName(string& out)
{
    out.Clear();
    if (!m_crl) {
        m_error = kNoList;
        ::Corvane::Print("point 2030 issuer= %s\n", out.Text());
        return false;
    }
    const X509_NAME* name = X509_CRL_get_issuer(m_crl);
    if (!name) {
        SetCryptoError(m_error, "failed to extract issuer name");
        ::Corvane::Print("point 2020 issuer= %s\n", out.Text());
        return false;
    }
    // Starting from -1 searches the name from its first entry. Index 0 is a valid hit, so only
    // negative values mean there is none; with several common names the first one counts.
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) {
        m_error = "issuer name does not contain a common name";
        ::Corvane::Print("point 2010 issuer= %s\n", out.Text());
        return false;
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    // The bytes still belong to the list, and their end is given by the length, not by a
    // terminator.
    const unsigned char* bytes = ASN1_STRING_get0_data(data);
    int length = ASN1_STRING_length(data);
    int usable = 0;
    // The name is cut at its first zero byte. For the five bytes a, b, 0, c, d, usable stops at 2
    // and out becomes "ab".
    while (usable < length && bytes[usable] != 0)
        ++usable;
    out = string(reinterpret_cast<const char*>(bytes), usable);
    // A length other than the one asked for means the text did not fit. An empty common name is
    // accepted and gives an empty text.
    if (usable > 0 && out.Length() != usable) {
        m_error = "common name too long";
        ::Corvane::Print("point 2040 issuer= %s\n", out.Text());
        return false;
    }
    return true;
}

bool RevocationList::GetLastUpdateText(string& out)
{
    out.Clear();
    if (!m_crl) {
        m_error = kNoList;
        return false;
    }
    return PrintToString(out, m_error, "failed to format crl", [this](BIO* bio) {
        return ASN1_TIME_print(bio, X509_CRL_get0_lastUpdate(m_crl)) == 1;
    });
}

bool RevocationList::CheckLastUpdate(string& result, time_t time, long allowance)
{
    // Here result is left untouched and the reason goes to m_error.
    if (!m_crl) {
        m_error = kNoList;
        return false;
    }
    time_t now = time ? time : ::time(nullptr);
    // The allowance tolerates a host clock that runs behind the issuer's. With now at 1000 and an
    // allowance of 300 the bound is 1300: a last update at 1200 is accepted, one at 1400 is
    // refused.
    time_t bound = now + allowance;
    if (X509_cmp_time(X509_CRL_get0_lastUpdate(m_crl), &bound) <= 0) {
        result = "CRL is valid";
        return true;
    }
    string update;
    GetLastUpdateText(update);
    // The message shows now and not bound, so the allowance does not appear in it.
    result = string::Format("CRL not yet valid: CRL last update time is %s but the host's clock "
                            "is %s GMT",
                            update.Text(), AscTimeUtc(now).Text());
    return false;
}

bool RevocationList::operator==(const RevocationList& other) const
{
    // Two empty wrappers are equal, and an empty one never equals a loaded one. This also keeps
    // null pointers away from X509_CRL_cmp.
    if (!m_crl || !other.m_crl)
        return m_crl == other.m_crl;
    return X509_CRL_cmp(m_crl, other.m_crl) == 0;
}

}  // namespace Corvane
