/*
 * Generates, imports, exports and uses one RSA key, with generation either in the calling thread
 * or in a worker. The worker writes only m_thread_key and m_thread_text and then sets
 * m_thread_state to kFinished. The owner joins it and takes the result over in Collect, reached
 * through GetStatus or WaitForKey. Until the state is kIdle again, new generations, imports and
 * block operations are refused. A generated or imported pair must also pass a consistency check
 * before it counts as usable, and the four block operations share Run.
 */
#include "pki/RsaIf.h"

#include <cerrno>
#include <cstring>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "crypto/core/EncryptionKey.h"
#include "crypto/core/FipsMode.h"
#include "pki/RsaKeyBytes.h"

namespace Corvane {

namespace {

const unsigned kExponent = 65537;
// The least that PKCS#1 v1.5 padding adds: two leading bytes, eight or more filler bytes and a
// zero separator.
const int kPkcs1Overhead = 11;

// Reading an error also removes it, so the queue is empty afterwards. OpenSSL keeps one queue per
// thread, so this must run on the thread where the call failed.
std::string LibraryErrors()
{
    std::string text;
    char line[256];
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        ERR_error_string_n(code, line, sizeof line);
        text += "Rsaif Error: ";
        text += line;
        text += "  ";
    }
    return text;
}

}  // namespace

RsaIf::RsaIf() = default;

RsaIf::~RsaIf()
{
    // The worker uses this object's members, so it must be joined before they go away.
    CancelKeyGeneration();
    FreeKey();
}

void RsaIf::FreeKey()
{
    EVP_PKEY_free(m_key);  // the library clears the private numbers it frees
    m_key = nullptr;
}

void RsaIf::CollectErrors()
{
    m_error = string(LibraryErrors().c_str());
}

// OpenSSL calls this repeatedly during generation, and 0 makes it stop. GenerateKey passes no
// cancel flag, so its run always continues.
int RsaIf::Progress(EVP_PKEY_CTX* ctx)
{
    auto* cancel = static_cast<std::atomic<bool>*>(EVP_PKEY_CTX_get_app_data(ctx));
    return cancel && cancel->load() ? 0 : 1;
}

// Touches no member, so it can run on either thread. *key must be null on entry, and both callers
// see to that.
bool RsaIf::Generate(int bits, EVP_PKEY** key, std::atomic<bool>* cancel, std::string& text)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* exponent = BN_new();
    bool ok = ctx && exponent && BN_set_word(exponent, kExponent) == 1 &&
              EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
              EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent) == 1;
    // The context has taken its own copy of the exponent, so this one is freed whether or not the
    // setup worked.
    BN_free(exponent);
    if (ok) {
        EVP_PKEY_CTX_set_app_data(ctx, cancel);
        EVP_PKEY_CTX_set_cb(ctx, &RsaIf::Progress);
        ok = EVP_PKEY_generate(ctx, key) == 1;
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        EVP_PKEY_free(*key);
        *key = nullptr;
        text = LibraryErrors();
    }
    return ok;
}

bool RsaIf::CheckAfterGeneration()
{
    // Emptied first, so that the failure text below quotes only what the check itself reported.
    m_error = string();
    // Run refuses private key operations unless the status is kKeyPair, so it is set before the
    // check and taken back if the check fails.
    m_status = kKeyPair;
    if (PairwiseConsistencyCheck())
        return true;
    m_error = string::Format("Pairwise Consistency Check failed: %s", m_error.Text());
    m_status = kNoKeys;
    return false;
}

bool RsaIf::GenerateKey(int bits)
{
    // A finished generation that nobody has collected also blocks a new one. GetStatus or
    // WaitForKey must take it over first, or CancelKeyGeneration drop it.
    if (m_thread_state.load() != kIdle)
        return false;
    m_status = kNoKeys;
    FreeKey();
    m_bits = bits;
    std::string text;
    if (!Generate(bits, &m_key, nullptr, text)) {
        m_status = kNoKeys;
        m_error = string(text.c_str());
        return false;
    }
    return CheckAfterGeneration();
}

void* RsaIf::ThreadMain(void* self)
{
    RsaIf* rsa = static_cast<RsaIf*>(self);
    // MCL_FUTURE covers pages mapped from now on, so the call comes before the key is made. If
    // locking fails no key is generated, and Collect reports the text because m_thread_key stayed
    // null.
    if (IsFipsMode() && geteuid() == 0 && mlockall(MCL_FUTURE) != 0) {
        rsa->m_thread_text = "Failed to lock all pages";
    } else {
        Generate(rsa->m_bits, &rsa->m_thread_key, &rsa->m_cancel, rsa->m_thread_text);
        // Generate has already turned a failure into text, so nothing needs to stay in this
        // thread's error queue.
        ERR_clear_error();
    }
    rsa->m_thread_state.store(kFinished);  // the last act: the owner may join from here
    return nullptr;
}

bool RsaIf::GenerateKeyInThread(int bits)
{
    if (m_thread_state.load() != kIdle)
        return false;
    m_status = kNoKeys;
    FreeKey();
    m_bits = bits;
    // The worker's slots and the cancel flag are reset before the thread starts, since it may use
    // them at once. A cancel flag left from an earlier run would stop the new generation.
    m_thread_key = nullptr;
    m_thread_text.clear();
    m_cancel.store(false);
    // Set before the thread exists. Done afterwards, it could overwrite the kFinished of a fast
    // worker, and GetStatus would then never collect the key.
    m_thread_state.store(kRunning);
    int result = pthread_create(&m_thread, nullptr, &RsaIf::ThreadMain, this);
    if (result != 0) {
        m_thread = pthread_t();
        m_thread_state.store(kIdle);
        m_error =
            string::Format("Failed to create thread: %s (%d,%d)", strerror(errno), result, EAGAIN);
        return false;
    }
    m_status = kGenerating;
    return true;
}

// Blocks until the worker ends. After the join the worker's fields belong to the owner alone.
void RsaIf::Collect()
{
    pthread_join(m_thread, nullptr);
    m_thread = pthread_t();
    // Must come before the consistency check, because Run answers "Object Busy" in any state but
    // kIdle.
    m_thread_state.store(kIdle);
    // Nothing is leaked here: the old key was freed when the generation started, and imports are
    // refused while it is under way.
    m_key = m_thread_key;
    m_thread_key = nullptr;
    if (!m_key) {
        m_status = kNoKeys;
        m_error = string(m_thread_text.c_str());
        return;
    }
    CheckAfterGeneration();
}

int RsaIf::GetStatus()
{
    // Only a finished worker is collected, so polling does not wait for a running generation. The
    // consistency check runs inside the first call that finds it finished.
    if (m_thread_state.load() == kFinished)
        Collect();
    return m_status;
}

int RsaIf::WaitForKey()
{
    // Unlike GetStatus this also collects a running worker, so the join waits until generation
    // ends.
    if (m_thread_state.load() != kIdle)
        Collect();
    return m_status;
}

bool RsaIf::CancelKeyGeneration()
{
    if (m_thread_state.load() == kIdle)
        return false;
    m_status = kNoKeys;
    // The flag must be set before the join, or the join would wait for the whole generation.
    m_cancel.store(true);
    pthread_join(m_thread, nullptr);
    m_thread = pthread_t();
    m_thread_state.store(kIdle);
    EVP_PKEY_free(m_thread_key);  // a result that came in spite of the cancel is dropped
    m_thread_key = nullptr;
    return true;
}

bool RsaIf::ExportPublicKey(EncryptionKey& out)
{
    if (!m_key || GetStatus() == kNoKeys || m_status == kGenerating)
        return false;
    return RsaPublicKeyToBytes(m_key, out);
}

bool RsaIf::ExportPrivateKey(EncryptionKey& out)
{
    // An imported public key has status kPublicKey and is refused here, as it has no private
    // numbers to write.
    if (!m_key || GetStatus() != kKeyPair)
        return false;
    return RsaPrivateKeyToBytes(m_key, out);
}

bool RsaIf::ImportPublicKey(const EncryptionKey& bytes)
{
    if (m_thread_state.load() != kIdle)
        return false;
    // The old key goes before the new bytes are read, so a failed import leaves no key at all.
    FreeKey();
    m_status = kNoKeys;
    if (!RsaPublicKeyFromBytes(bytes, &m_key)) {
        CollectErrors();
        return false;
    }
    m_status = kPublicKey;
    m_bits = EVP_PKEY_get_bits(m_key);
    return true;
}

bool RsaIf::ImportPrivateKey(const EncryptionKey& bytes)
{
    if (m_thread_state.load() != kIdle)
        return false;
    FreeKey();
    m_status = kNoKeys;
    if (!RsaPrivateKeyFromBytes(bytes, &m_key)) {
        CollectErrors();
        return false;
    }
    m_bits = EVP_PKEY_get_bits(m_key);
    // An imported pair goes through the same check as a generated one, which also sets the status.
    return CheckAfterGeneration();
}

int RsaIf::GetBlockSize() const
{
    return m_key ? EVP_PKEY_get_size(m_key) : 0;
}

// A 2048-bit key has blocks of 256 bytes, so 245 bytes of plain text fit with padding and 256 in
// raw mode.
int RsaIf::GetMaxPlainSize() const
{
    return m_raw_mode ? GetBlockSize() : GetBlockSize() - kPkcs1Overhead;
}

bool RsaIf::LoadErrorStrings()
{
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    return true;
}

void RsaIf::ClearKeys()
{
    FreeKey();
    m_status = kNoKeys;
}

// While a worker is unfinished or uncollected, m_error does not yet describe its outcome.
string RsaIf::GetLastError() const
{
    if (m_thread_state.load() != kIdle)
        return string("Thread Operation, call this function later!");
    return m_error;
}

// Returns the number of bytes written to out, or -1 with the reason in m_error. The caller's out
// buffer should have room for GetBlockSize bytes.
int RsaIf::Run(Operation operation, int length, const uint8_t* in, uint8_t* out)
{
    if (m_thread_state.load() != kIdle) {
        m_error = "Object Busy";
        return -1;
    }
    bool private_key = operation == kPrivateDecrypt || operation == kPrivateEncrypt;
    int status = GetStatus();
    // Public operations work with either kind of key, private ones only with a full pair.
    if (private_key ? status != kKeyPair : (status != kPublicKey && status != kKeyPair)) {
        m_error = private_key ? "Private Key Unavaliable" : "Public Key Unavaliable";
        return -1;
    }
    if (!m_key) {
        m_error = "Not Initialized Properly";
        return -1;
    }
    if (length < 0 || !in || !out) {
        m_error = "Invalid arguments";
        return -1;
    }
    size_t block = static_cast<size_t>(EVP_PKEY_get_size(m_key));
    // The input is copied first, so that input and output may be one buffer.
    std::vector<uint8_t> input(in, in + length);
    std::vector<uint8_t> output(block);
    // Tells OpenSSL the room in output, and holds the length actually written after the call.
    size_t written = block;
    // Raw mode affects only encryption to the public key and its decryption. The two
    // signature-like operations keep PKCS#1 padding in either mode.
    bool raw = m_raw_mode && (operation == kPublicEncrypt || operation == kPrivateDecrypt);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr);
    int ok = 0;
    if (ctx) {
        switch (operation) {
        case kPublicEncrypt:
            ok = EVP_PKEY_encrypt_init(ctx);
            break;
        case kPrivateDecrypt:
            ok = EVP_PKEY_decrypt_init(ctx);
            break;
        case kPrivateEncrypt:
            // No digest is set on the context, so the given bytes are padded and signed as they
            // are, without hashing. Verify-recover below reverses this and returns those bytes.
            ok = EVP_PKEY_sign_init(ctx);
            break;
        case kPublicDecrypt:
            ok = EVP_PKEY_verify_recover_init(ctx);
            break;
        }
        ok = ok == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(ctx, raw ? RSA_NO_PADDING : RSA_PKCS1_PADDING) == 1;
    }
    if (ok) {
        const uint8_t* data = input.data();
        size_t n = input.size();
        switch (operation) {
        case kPublicEncrypt:
            ok = EVP_PKEY_encrypt(ctx, output.data(), &written, data, n);
            break;
        case kPrivateDecrypt:
            ok = EVP_PKEY_decrypt(ctx, output.data(), &written, data, n);
            break;
        case kPrivateEncrypt:
            ok = EVP_PKEY_sign(ctx, output.data(), &written, data, n);
            break;
        case kPublicDecrypt:
            ok = EVP_PKEY_verify_recover(ctx, output.data(), &written, data, n);
            break;
        }
        ok = ok == 1;
    }
    EVP_PKEY_CTX_free(ctx);
    int result = -1;
    if (!ok) {
        CollectErrors();
    } else {
        // out is written only on success; a failed operation leaves the caller's buffer as it was.
        memcpy(out, output.data(), written);
        result = static_cast<int>(written);
    }
    // Either buffer may hold plain text, so both are cleared on success and on failure.
    OPENSSL_cleanse(input.data(), input.size());
    OPENSSL_cleanse(output.data(), output.size());
    return result;
}

int RsaIf::PublicEncrypt(int length, const uint8_t* in, uint8_t* out)
{
    return Run(kPublicEncrypt, length, in, out);
}

int RsaIf::PrivateDecrypt(int length, const uint8_t* in, uint8_t* out)
{
    return Run(kPrivateDecrypt, length, in, out);
}

int RsaIf::PrivateEncrypt(int length, const uint8_t* in, uint8_t* out)
{
    return Run(kPrivateEncrypt, length, in, out);
}

int RsaIf::PublicDecrypt(int length, const uint8_t* in, uint8_t* out)
{
    return Run(kPublicDecrypt, length, in, out);
}

}  // namespace Corvane
