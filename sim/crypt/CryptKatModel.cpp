/*
 * Produces the answers of the simulated cipher blocks at the moment a file is read. The read hook
 * finds out which file is wanted, takes the block's key from the board file or the built-in
 * example, runs AES-256 through OpenSSL and stores the 16 bytes for the reader. No key or answer
 * is cached, so a changed board file counts from the next read of the answer.
 */
#include "sim/crypt/CryptKatModel.h"

#include <cstring>
#include <fstream>
#include <openssl/evp.h>
#include <sstream>

#include "config/Options.h"
#include "runtime/NumberParse.h"
#include "runtime/SystemRoot.h"

namespace Corvane {
namespace {

const uint8_t kExamplePlainText[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                       0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

void ExampleKey(uint8_t key[32])
{
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(i);
}

// One AES-256 block, encrypting or decrypting.
bool Block(const uint8_t key[32], const uint8_t in[16], uint8_t out[16], bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    int n = 0;
    // Padding is off because a decrypting context would otherwise hold the last block back,
    // leaving n at 0 rather than 16.
    bool ok =
        EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_CipherUpdate(ctx, out, &n, in, 16) == 1 &&
        n == 16;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

bool s_installed = false;

}  // namespace

bool CryptKatModel::Answer(const uint8_t key[32], uint8_t text[16]) const
{
    if (m_transmit)
        return Block(key, kExamplePlainText, text, true);
    // The receive block decrypts the cipher text of the example (made with the example's
    // key), so a different firmware key gives a different plain text.
    uint8_t example[32];
    ExampleKey(example);
    uint8_t cipher[16];
    // A matching key undoes the encryption and returns the plain text. The && keeps an unfilled
    // cipher from being decrypted when the first step fails.
    return Block(example, kExamplePlainText, cipher, true) && Block(key, cipher, text, false);
}

void CryptKatModel::FirmwareKey(uint8_t key[32]) const
{
    // The example key goes in first, so each early return below leaves a complete key.
    ExampleKey(key);
    std::ifstream file(SystemPath(kBoardFile).c_str());
    if (!file.is_open())
        return;
    std::ostringstream text;
    text << file.rdbuf();
    Options options;
    if (!options.Parse(text.str().c_str(), false))
        return;
    const char* hex = options.GetValue(m_transmit ? "tx" : "rx1", "kat_key");
    if (!hex || strlen(hex) != 64)
        return;
    HexToBytes(key, hex);
}

void CryptKatModel::BeforeRead(SimulatedValueFiles& files, const std::string& path)
{
    const std::string dir = Directory();
    // The path must begin with the block's directory, as only its length is used to cut it off.
    const std::string name = path.substr(dir.size());
    if (name == (m_transmit ? "txkatencready" : "katdecready")) {
        files.Store(path, "1");
    } else if (name == "kat-text") {
        uint8_t key[32];
        FirmwareKey(key);
        uint8_t text[16];
        if (Answer(key, text))
            files.Store(path, std::string(reinterpret_cast<const char*>(text), sizeof text));
        else
            files.Store(path, std::string());
    }
}

void InstallCryptKatModels(SimulatedValueFiles* files)
{
    if (!files || s_installed)
        return;
    // Static, so the pointers handed to files stay valid after this function returns.
    static CryptKatModel tx(true), rx(false);
    files->AddModel(&tx);
    files->AddModel(&rx);
    s_installed = true;
}

}  // namespace Corvane
