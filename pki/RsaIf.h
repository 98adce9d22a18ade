// RsaIf: AsymIf over the crypto library's RSA keys (EVP_PKEY), public exponent 65537.
//
// Key generation runs in the calling thread (GenerateKey) or in a thread of its own
// (GenerateKeyInThread), which the owner polls with GetStatus or waits for with WaitForKey;
// status 3 meanwhile, and every block operation answers "Object Busy". The thread works only
// on its own key slot, text and state word. CancelKeyGeneration abandons a generation: the
// library's progress callback of the thread answers 0 from then on, which stops the
// generation at its next step, the thread is joined, and its result is discarded. In FIPS
// mode, running as root, the thread first locks the process's future pages into memory.
//
// PKCS#1 v1.5 decryption is the library's own (also for a modulus that is not a whole number
// of bytes).
#pragma once

#include <atomic>
#include <pthread.h>
#include <string>

#include "pki/AsymIf.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;

namespace Corvane {

class RsaIf : public AsymIf {
public:
    enum ThreadState { kIdle = 0, kRunning = 1, kFinished = 2 };

    RsaIf();
    ~RsaIf() override;

    bool GenerateKey(int bits) override;
    bool GenerateKeyInThread(int bits) override;
    bool CancelKeyGeneration() override;
    int GetStatus() override;
    bool ExportPublicKey(EncryptionKey& out) override;
    bool ImportPublicKey(const EncryptionKey& bytes) override;
    bool ExportPrivateKey(EncryptionKey& out) override;
    bool ImportPrivateKey(const EncryptionKey& bytes) override;
    int GetAlgorithm() const override { return kRsa; }
    int GetBlockSize() const override;
    int GetMaxPlainSize() const override;
    bool LoadErrorStrings() override;
    void ClearKeys() override;
    int PublicEncrypt(int length, const uint8_t* in, uint8_t* out) override;
    int PrivateDecrypt(int length, const uint8_t* in, uint8_t* out) override;
    int PrivateEncrypt(int length, const uint8_t* in, uint8_t* out) override;
    int PublicDecrypt(int length, const uint8_t* in, uint8_t* out) override;
    string GetLastError() const override;

    // Waits for a generation under way and completes it as GetStatus does.
    int WaitForKey();
    int GetKeyBits() const { return m_bits; }
    // The key (owned by this object), or null.
    const EVP_PKEY* GetKey() const { return m_key; }
    int GetThreadState() const { return m_thread_state.load(); }

private:
    enum Operation { kPublicEncrypt, kPrivateDecrypt, kPrivateEncrypt, kPublicDecrypt };

    static void* ThreadMain(void* self);
    static int Progress(EVP_PKEY_CTX* ctx);
    // A new pair of bits in *key; false with the library's errors in text.
    static bool Generate(int bits, EVP_PKEY** key, std::atomic<bool>* cancel, std::string& text);
    void Collect();
    bool CheckAfterGeneration();
    int Run(Operation operation, int length, const uint8_t* in, uint8_t* out);
    void FreeKey();
    // "Rsaif Error: %s  " for every error the library queued on this thread.
    void CollectErrors();

    EVP_PKEY* m_key = nullptr;
    string m_error;
    int m_bits = 0;
    int m_status = kNoKeys;
    pthread_t m_thread{};
    std::atomic<int> m_thread_state{kIdle};
    std::atomic<bool> m_cancel{false};
    EVP_PKEY* m_thread_key = nullptr;  // the thread's result, read after the join
    std::string m_thread_text;         // what the thread left for its owner
};

}  // namespace Corvane
