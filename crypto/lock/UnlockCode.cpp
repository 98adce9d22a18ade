#include "crypto/lock/UnlockCode.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "runtime/ByteOrder.h"
#include "runtime/Radix64.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char kRemoteLockKeyPath[] = "/etc/corvane/remote_lock_key";

namespace {

constexpr size_t kCodeBytes = 6;
constexpr size_t kCodeLength = 8;
constexpr size_t kMacLength = 32;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// HMAC-SHA-256 under K of label || words (each a big-endian 32-bit word).
bool KeyedMac(const char* label, const uint32_t* words, size_t count, uint8_t mac[kMacLength])
{
    uint8_t key[kRemoteLockKeyLength];
    if (!LoadRemoteLockKey(key))
        return false;
    uint8_t message[16 + 5 * 4];
    const size_t label_length = strlen(label);
    memcpy(message, label, label_length);
    for (size_t i = 0; i < count; ++i)
        StoreBe32(message + label_length + 4 * i, words[i]);
    size_t length = 0;
    const bool ok = EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, sizeof key,
                              message, label_length + 4 * count, mac, kMacLength,
                              &length) != nullptr &&
                    length == kMacLength;
    OPENSSL_cleanse(key, sizeof key);
    return ok;
}

}  // namespace

bool LoadRemoteLockKey(uint8_t key[kRemoteLockKeyLength])
{
    FILE* file = fopen(SystemPath(kRemoteLockKeyPath).c_str(), "r");
    if (!file)
        return false;
    char text[2 * kRemoteLockKeyLength + 2] = {};
    const size_t got = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    size_t digits = got;
    while (digits > 0 && isspace(static_cast<unsigned char>(text[digits - 1])))
        --digits;
    bool ok = digits == 2 * kRemoteLockKeyLength;
    for (size_t i = 0; ok && i < kRemoteLockKeyLength; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        ok = high >= 0 && low >= 0;
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    OPENSSL_cleanse(text, sizeof text);
    if (!ok)
        OPENSSL_cleanse(key, kRemoteLockKeyLength);
    return ok;
}

string DeriveUnlockCode(uint32_t did)
{
    uint8_t mac[kMacLength];
    if (!KeyedMac("unlock", &did, 1, mac))
        return string("");
    char code[kCodeLength + 1] = {};
    const bool ok = Radix64Encode(code, mac, sizeof code, kCodeBytes);
    OPENSSL_cleanse(mac, sizeof mac);
    string result(ok ? code : "");
    OPENSSL_cleanse(code, sizeof code);
    return result;
}

void WipeText(string& text)
{
    const int length = text.Length();
    char* buffer = text.GetBuffer(false);
    if (buffer)
        OPENSSL_cleanse(buffer, static_cast<size_t>(length));
    text.Clear();
}

bool DeriveBypassValue(uint32_t did, const int version[4], uint32_t* value)
{
    const uint32_t words[5] = {did, static_cast<uint32_t>(version[0]),
                               static_cast<uint32_t>(version[1]), static_cast<uint32_t>(version[2]),
                               static_cast<uint32_t>(version[3])};
    uint8_t mac[kMacLength];
    if (!KeyedMac("bypass", words, 5, mac))
        return false;
    *value = LoadBe32(mac);
    OPENSSL_cleanse(mac, sizeof mac);
    return true;
}

bool IsMasterUnlockCode(uint32_t did, const char* code)
{
    if (!code || !*code)
        return false;
    string master = DeriveUnlockCode(did);
    const size_t length = strlen(code);
    const bool same = static_cast<size_t>(master.Length()) == length &&
                      CRYPTO_memcmp(master.Text(), code, length) == 0;
    WipeText(master);
    return same;
}

}  // namespace Corvane
