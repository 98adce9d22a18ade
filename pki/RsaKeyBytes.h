// RSA keys as plain bytes, and the wiping of key material inside crypto-library objects.
//
// Byte form: a run of MPIs, each a 4-byte big-endian length L and L bytes of the value as a
// big-endian magnitude (one 0x00 in front when the top bit is set; 0 is L = 0). A public key
// is MPI(n) MPI(e); a key pair the eight MPIs n, e, d, p, q, d mod (p-1), d mod (q-1),
// q^-1 mod p. No header or type: the context says which. Bytes after the last MPI are
// ignored. A 2048-bit public key with exponent 65537 is 268 bytes.
//
// Reading checks the whole run (every length against the bytes left, with room for the
// length fields still to come) and converts every number before the key object changes: a
// failure leaves it as it was.
//
// Wiping: the crypto library keeps key numbers inside its provider, out of reach, and clears
// the private ones when the key is freed. WipeRsaKey therefore swaps in a key of the same
// sizes whose numbers are all 0xFF bytes and frees the old one. The certificate and
// revocation-list wipes zero their identifying content in place (the objects stay valid and
// are freed by their owners); null objects are ignored. No function sets an error text.
#pragma once

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;
typedef struct x509_store_st X509_STORE;
struct stack_st_X509;

namespace Corvane {

class EncryptionKey;

bool RsaPublicKeyToBytes(const EVP_PKEY* key, EncryptionKey& out);
bool RsaPrivateKeyToBytes(const EVP_PKEY* key, EncryptionKey& out);
// *key is replaced by the key read (the old one freed) on success only.
bool RsaPublicKeyFromBytes(const EncryptionKey& bytes, EVP_PKEY** key);
bool RsaPrivateKeyFromBytes(const EncryptionKey& bytes, EVP_PKEY** key);

// *key becomes a key of the same sizes made of 0xFF bytes (the old key is freed); a key that
// is not RSA stays. False when nothing was swapped.
bool WipeRsaKey(EVP_PKEY** key);
// Version and serial number, the first entry of issuer and subject name, the validity times
// (the epoch), the RSA public key (0xFF numbers) and the signature.
void WipeCertificate(X509* certificate);
// The first issuer entry, last and next update (the epoch), every revoked serial number and
// date, the signature.
void WipeRevocationList(X509_CRL* list);
void WipeCertificateStack(struct stack_st_X509* stack);
// Every certificate and revocation list the store holds.
void WipeX509Store(X509_STORE* store);

}  // namespace Corvane
