// Test helpers for the TLS layer: a key and self-signed certificate made in memory and
// written as PEM files, and a TLSv1 client (OpenSSL) on one end of a socket pair whose
// other end a TlsServer serves.
#pragma once

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Corvane {
namespace testing_support {

// A key pair and a certificate for it, signed by issuer (self-signed when null).
struct TestCredential {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;

    TestCredential(const char* common_name, const TestCredential* issuer = nullptr, long serial = 1)
    {
        key = EVP_RSA_gen(2048);
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert) : name);
        if (!issuer) {
            // A CA: basic constraints, so that the verifier accepts it as an issuer.
            X509V3_CTX context;
            X509V3_set_ctx_nodb(&context);
            X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
            X509_EXTENSION* extension =
                X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE");
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // The customer verifier accepts RSA-SHA1 signatures only.
        X509_sign(cert, issuer ? issuer->key : key, EVP_sha1());
    }
    ~TestCredential()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    TestCredential(const TestCredential&) = delete;
    TestCredential& operator=(const TestCredential&) = delete;

    std::string CertPem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        return Drain(bio);
    }
    std::string KeyPem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        return Drain(bio);
    }

private:
    static std::string Drain(BIO* bio)
    {
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        std::string text(data, static_cast<size_t>(n));
        BIO_free(bio);
        return text;
    }
};

// A store file holding one PEM object (the header lines the PEM reader skips).
inline std::string StoreFileText(const std::string& name, const std::string& pem)
{
    return "==0010==\n" + name + "\n1\n1\n" + std::to_string(pem.size()) + "\n" + pem;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// The client end: a TLSv1 session with the server's ciphers over a non-blocking socket.
class TlsTestPeer {
public:
    // fds[0] is the server's end, fds[1] the client's.
    explicit TlsTestPeer(const TestCredential* credential = nullptr)
    {
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_VERSION);
        SSL_CTX_set_cipher_list(context, "DHE-RSA-AES256-SHA:AES256-SHA@SECLEVEL=0");
        if (credential) {
            SSL_CTX_use_certificate(context, credential->cert);
            SSL_CTX_use_PrivateKey(context, credential->key);
        }
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fds[1]);
        SSL_set_connect_state(ssl);
    }
    ~TlsTestPeer()
    {
        SSL_free(ssl);
        SSL_CTX_free(context);
        CloseClient();
        // The server's end belongs to the connection under test.
    }
    TlsTestPeer(const TlsTestPeer&) = delete;
    TlsTestPeer& operator=(const TlsTestPeer&) = delete;

    // One handshake step: 1 done, 0 in progress, -1 failed.
    int Step()
    {
        ERR_clear_error();
        int r = SSL_do_handshake(ssl);
        if (r == 1)
            return 1;
        int code = SSL_get_error(ssl, r);
        return code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }
    bool Write(const std::string& data)
    {
        return SSL_write(ssl, data.data(), static_cast<int>(data.size())) ==
               static_cast<int>(data.size());
    }
    // Everything readable now.
    std::string ReadAvailable()
    {
        std::string out;
        char chunk[4096];
        int n;
        while ((n = SSL_read(ssl, chunk, sizeof chunk)) > 0)
            out.append(chunk, static_cast<size_t>(n));
        return out;
    }
    void CloseClient()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }

    int fds[2] = {-1, -1};
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
};

}  // namespace testing_support
}  // namespace Corvane
