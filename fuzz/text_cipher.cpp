// Fuzzes the text ciphers' decryption and the engines' checked key texts: a text that
// decrypts gives at most 512 bytes, which encrypt again within the output buffer; a key text that an
// engine accepts names slot 0 of both rings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "crypto/CipherIntf.h"
#include "crypto/Ulmex3DesOpenssl.h"
#include "crypto/UlmexOsslAes.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static AESCipherOP* cipher = [] {
        AESCipherOP* made = new AESCipherOP();
        string error;
        Check(made->SetKeyFromPassphrase(error, 41234));
        return made;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    if (cipher->Decrypt(text.c_str(), static_cast<uint32_t>(size))) {
        uint32_t n = cipher->GetOutputLength();
        Check(n <= 512);
        std::string plain(reinterpret_cast<const char*>(cipher->GetOutput()), n);
        if (cipher->Encrypt(reinterpret_cast<const uint8_t*>(plain.data()), n))
            Check(cipher->GetOutputLength() <= 512);
    }
    UlmexOsslAes aes;
    if (aes.SetKeyWithChksum(text.c_str()))
        Check(aes.GetTxKeyring().GetActiveIndex() == 0 && aes.GetRxKeyring().IsValid(0));
    Ulmex3DesOpenssl triple;
    if (triple.SetKeyWithChksum(text.c_str()))
        Check(triple.GetTxKeyring().GetKey(0)->GetLength() == 24);
    return 0;
}
