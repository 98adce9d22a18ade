// The packet cipher engine beside OpenSSL EVP of the same cipher, mode and size, in one
// binary: AES-256-CTR and AES-256-CBC packets of 64 and 1500 bytes. The engine's side is a
// whole packet (header, CBC's random first block and padding, the cipher in place); the
// reference is a context kept keyed, its IV set and the same bytes enciphered in one call.
//   build/release/bench/sorvik_bench --benchmark_filter='Packet|Evp'
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "crypto/UlmexInterface.h"
#include "messages/MssgBuf.h"

using namespace Corvane;

namespace {

constexpr uint32_t kHeadroom = 64;

std::unique_ptr<UlmexInterface> Engine(const char* mode)
{
    string error;
    std::unique_ptr<UlmexInterface> engine(CreateUlmexEngineByName("AES_SW", nullptr, mode, error));
    if (engine && engine->InitKeyring(&engine->GetTxKeyring()))
        return engine;
    return nullptr;
}

void EnginePacket(benchmark::State& state, const char* mode)
{
    std::unique_ptr<UlmexInterface> engine = Engine(mode);
    if (!engine) {
        state.SkipWithError("no engine");
        return;
    }
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    MssgBuf* buf = MssgBuf::Allocate("bench", kHeadroom);
    memset(buf->Data(), 0x5a, n);
    for (auto _ : state) {
        buf->m_offset = kHeadroom;
        buf->m_length = n;
        if (!engine->EncryptPacket(buf, 0)) {
            state.SkipWithError("encryption failed");
            break;
        }
        benchmark::DoNotOptimize(buf->Data());
    }
    MssgBuf::Release(buf, "bench");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The bytes the engine enciphers for a payload of n: CBC adds the first block and padding.
void EvpPacket(benchmark::State& state, const EVP_CIPHER* cipher, bool cbc)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const size_t bytes = cbc ? 16 + n + (16 - n % 16) : n;
    uint8_t key[32] = {1, 2, 3};
    uint8_t iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes]);
    memset(data.get(), 0x5a, bytes);
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(ctx, data.get(), &written, data.get(), static_cast<int>(bytes));
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(data.get());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

static void BM_AesCtrPacket(benchmark::State& state)
{
    EnginePacket(state, "CTR");
}
BENCHMARK(BM_AesCtrPacket)->Arg(64)->Arg(1500);

static void BM_AesCtrEvp(benchmark::State& state)
{
    EvpPacket(state, EVP_aes_256_ctr(), false);
}
BENCHMARK(BM_AesCtrEvp)->Arg(64)->Arg(1500);

static void BM_AesCbcPacket(benchmark::State& state)
{
    EnginePacket(state, "CBC");
}
BENCHMARK(BM_AesCbcPacket)->Arg(64)->Arg(1500);

static void BM_AesCbcEvp(benchmark::State& state)
{
    EvpPacket(state, EVP_aes_256_cbc(), true);
}
BENCHMARK(BM_AesCbcEvp)->Arg(64)->Arg(1500);
