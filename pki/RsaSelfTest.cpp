#include "pki/RsaSelfTest.h"

#include <cstring>
#include <vector>

#include "crypto/core/EncryptionKey.h"
#include "crypto/core/FipsMode.h"
#include "pki/KeyRecord.h"
#include "pki/RsaIf.h"
#include "runtime/Radix64.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Made once with the openssl tool: genrsa -traditional 2048; the cipher text with pkeyutl
// -encrypt -pkeyopt rsa_padding_mode:none over the message and 139 zero bytes; the
// signature with pkeyutl -sign over the signing input.
const char kTestKeyRecord[] =
    "--CORVANE_KEY_BEGIN--\n"
    "Comment: RSA known-answer test key\n"
    "Type: CORVANE_KEY_RSA_PRIVKEY\n"
    ".../.E0SJbt/rdOGaZc7yPxyKsuXlD6Qmt0N.IHozDrKIKIBLa3sJhF5r/EVQdN3K6i3anpVKlu7cVo\n"
    "fsQh99RKB39S7FjiDpakbZad3f7rAI6dAeUUvR63rthqzeqSfrr7QgVOKzINad7BKOOckV0oErLaLhF\n"
    "h5OrtVeSxgnzzvRtl60vI/YBalxqHjPFoYA.hn0.N/nLXb7Yc0rejbXwAVMxWBLCap7umiIaRzQDcM1\n"
    "U8gnPrCJkQfV8btsAX1wc1Mp9l2hZWO4V0EakmTrYwnxJSmVEMKzWcp3lsLagZC65Tah2zSQG4Q5lnN\n"
    "OnLMJJDYBVCuwikvrxwdpIOgeneWmHh3.....k2..E...E.ZQuHmZ82xxDRq6tN7LsCeBUDYXfjNXEH\n"
    "E.yJEcvY6kzaz4duYXeVCHkazFZLS4BqMMF8YY4pUyojsABClleEkyh8qvshiUvE6LSy58wT0cLR6/C\n"
    "AsleZBp2yplWY7Fj/nvpqD4fxYwO7NHb7EOadzqIoa/.K3CIdG1F9dqdpX7gtgwJODC/SzzI.m9IHdd\n"
    "IxwmzyOwDJsFgTV9oyplCK65yh15cNYqrBhX./8/lid2sprV4smYBL8sC5coYRkMgLZwSSkVSafNSZn\n"
    "ls7raNGDh3Gly/ql9Uyhd08lDDNBfuIC.SQmn3BH95ZhnR5keu8tycq7.DJuD5KmOP.Hba8V....UE1\n"
    "FN0wjschKC6HnMkd.8H1EG5omQeQpLKcTaTFrOCwvvK1sqU9UmGkiDMHbrlG48pBrUjSyA34hirVBWn\n"
    "j5HOisy4XxrGhH9uyv6oe3RnfxCJs7dBazCQmtJ4KYmkE1nsxzaT90B8HUAG4uPdThCvwvZZcfdqpY6\n"
    "Wd4NuxDysmNAE...62.kNIQYm83HCd2Lb5ySh8WZQTu/Lnai/EL4FQEQLw4ExSg/IWfvoJgLqTqv6QI\n"
    "v/2DGBE64T0C3D6gZWqOmI2XSQyQmM0BkqGPrcwEsOlMEG8UHPBSa6u9tdndqCpT24kuDhFjKsZL2p7\n"
    "ChEpfNC64DRvS6oZ87kFicVx8cVzcjZI...0/.6O9W48BU/XPsZbxpfJNUZgXOEQ2QjekJeCBeawQ/n\n"
    "I9ZxPjFl.bIzAqNbAHTPqYYp7YrYbU/4jArIJyNBzkkNbiH7/f2.uskcBBvj47daPJyBrPVag.SR9E9\n"
    "mjDcrb9MVeAoZQ3ifSjyYgk0k3BxRUJ0IKdd5b43Y5x3w6S2PvF....U4XwX8L1W/LVmvW7145WI8Xs\n"
    "vg2/9oDE8M90zbXzIUy19JYYEtARn7iZXwNFg4UX14sA04H/2BqBFRwUpdmZVWvj0D71ZFvCBfOeIdO\n"
    "/qAxWXljoperMGIa3yZ3OonvRsqnZqsg0LYMhIa/UuQWdm6PDYlk006F4d/KewBUWV00B....U4mUDp\n"
    "dWtg0kyH4Zpp2yNfQ1xJXGagQ4bVf.arT/qSgVgfD.WZ8qLfdP8173r6GwH3YQVeLrUY1IiswSg4pwQ\n"
    "MyrP8w3Yub70hslOb49Hk8GAxFiPaA2aqoLIrVv31qxNdU7iNqpRzf2mT5if2NLxadbBAT2oZ3fzmtr\n"
    "q2dW608I\n"
    "\n"
    "--CORVANE_KEY_END--\n";
const char kMessage[] =
    "EdMhD0MwYNoLBcxbzW3Sfd55AaP5YH21Hc3c/7dDgKDdIdbjtwU.bxR5pONU51IXofh068r8r.Gv"
    "j.kyylnuGcdgorWVgw8KCqhZH2z26HtRBCfBMhLHk7fBAqM/DkdZEM4AhyamS.WMx8GYKxbkc7fW"
    "euM.";
const char kCipherText[] =
    ".tKI4d5bxjlpY7PqI1AXhBp8mBXARGe5HrncJG6HTUJp/n.yuGZ2pc5fS.NZMTHsKAnKG8Y0UBiy"
    "A3I9Ku8Ijs/l9oasDp5Bq0bu8LP2Dm4.BGz3.z0PTo2ZIByZBuW/5S/BThGXrw57F/sLeqMi0Cky"
    "6SdNX9gsxE44BbjhfyDcij/eEPhsC0DdfEZ7/W1ZRQ8LAH9viXsxIRf6nzOgjjpLuh01R.mZJG4O"
    "7fr.91vG8TlZ3lsxrLLbZAhdL4M2XWcw7o8PrDWv9RcPJHxNMJ4ZAGfBENdW7QJ3Ot2ZECngUZcb"
    "ng/hgopTWc6bWA32sbqtxQPbqvaMO.od4OsMlZ";
const char kSigningInput[] = ".mw44LtTuBrIevIV.8DIME0R29m";
const char kSignature[] =
    "/3VxsqaiPxtPEoEwoVRAxq71yYn6KpfD91brMriHVL2q.JqwH7F8csvUs5mFRlc8PIPX3sz13nK7"
    "EEAeE6XMunja/r.QOWElXuHEBS.0akxtJuvGjqboBjRwtM0XFrFLfqGiXA1DtTqHIGfiwVrEBVwO"
    "n9Q.FDhheEXZeu/faMTCNhHmvnmlvFtJmo.DrKhgvyajo6jtga1CTbmU0soajL1eLKfmogcNH39N"
    "7PMTwOYV42DPBsbXp/nWxUIJzDxU5hpN7h5gM6LeazG/ZTM.r/uHO4KYcN4rY/XxhWJsC.xCAIgU"
    "3dABbb21KgpCl2peoNqx9MpD4UmnqetRjZ6F7u";

const unsigned kExtendedLength = 256;

struct Dump {
    const char* label;
    const EncryptionKey* bytes;
    unsigned length;  // 0: all of them
};

// One failing check: the reason, whether it goes to the output, and the dumps after it.
struct Failure {
    string reason;
    bool write_reason = true;
    std::vector<Dump> dumps;
};

bool Decode(const char* text, EncryptionKey& out, Failure& failure)
{
    size_t n = strlen(text);
    if (!out.SetLength(static_cast<uint32_t>(Radix64DecodedSize(n)))) {
        failure.reason = "RSA KAT Failed: Failed: oom!\n";
        return false;
    }
    if (!Radix64Decode(out.GetData(), text, out.GetLength(), n)) {
        failure.reason = "RSA KAT Failed: Failed to unb64\n";
        return false;
    }
    return true;
}

bool Same(const EncryptionKey& a, const uint8_t* b, unsigned n)
{
    return a.GetLength() >= n && memcmp(a.GetData(), b, n) == 0;
}

bool Check(RsaIf& rsa, const RsaKatVectors& v, Writable* out, Failure& failure,
           EncryptionKey& message, EncryptionKey& cipher, EncryptionKey& input,
           EncryptionKey& signature, EncryptionKey& a, EncryptionKey& b, EncryptionKey& saved)
{
    if (!rsa.LoadErrorStrings()) {
        failure.reason = string::Join("RSA Init Failed:", rsa.GetLastError().Text());
        return false;
    }
    rsa.m_raw_mode = true;
    out->Puts("Running RSA KAT...");
    KeyRecord record;
    if (!record.Parse(v.key_record) || !record.ApplyTo(rsa)) {
        failure.reason =
            string::Format("RSA KAT Failed: Failed to parse key: %s", record.GetLastError().Text());
        return false;
    }
    if (!Decode(v.message, message, failure) || !Decode(v.cipher_text, cipher, failure) ||
        !Decode(v.signing_input, input, failure) || !Decode(v.signature, signature, failure))
        return false;
    unsigned block = static_cast<unsigned>(rsa.GetBlockSize());
    if (!a.SetLength(block) || !b.SetLength(block) || !saved.Assign(message) ||
        !message.SetLength(kExtendedLength) || block < kExtendedLength) {
        failure.reason = "RSA KAT Failed: Failed: oom!\n";
        return false;
    }
    memcpy(message.GetData(), saved.GetData(), saved.GetLength());
    memset(message.GetData() + saved.GetLength(), 0, kExtendedLength - saved.GetLength());
    if (rsa.PublicEncrypt(kExtendedLength, message.GetData(), a.GetData()) < 0) {
        failure.reason = string::Format("RSA KAT Failed: Failed to RSA Enc process: %s\n",
                                        rsa.GetLastError().Text());
        return false;
    }
    if (rsa.PrivateDecrypt(block, a.GetData(), b.GetData()) < 0) {
        failure.reason = string::Format("RSA KAT Failed: Failed to RSA Dec process: %s\n",
                                        rsa.GetLastError().Text());
        return false;
    }
    if (!Same(b, saved.GetData(), saved.GetLength())) {
        failure.reason = string::Format("RSA KAT Failed: RSA dec output doesnt match (sz=%u)\n",
                                        saved.GetLength());
        failure.dumps = {{"Expected", &saved, 0}, {"Got", &b, 0}};
        return false;
    }
    if (cipher.GetLength() != block) {
        failure.reason = string::Format(
            "RSA KAT Failed: RSA enc output length doesnt match (got %u, expected %u)\n", block,
            cipher.GetLength());
        failure.write_reason = false;
        return false;
    }
    if (!cipher.Equals(a)) {
        failure.reason = "RSA KAT Failed: RSA enc output doesnt match\n";
        failure.dumps = {{"Expected", &cipher, 0}, {"Got", &a, 0}, {"Original input", &saved, 0}};
        return false;
    }
    if (rsa.PrivateEncrypt(static_cast<int>(input.GetLength()), input.GetData(), a.GetData()) < 0) {
        failure.reason =
            string::Format("RSA KAT Failed: Failed to RSA Sign: %s\n", rsa.GetLastError().Text());
        return false;
    }
    int r = rsa.PublicDecrypt(block, a.GetData(), b.GetData());
    if (r < 0) {
        failure.reason =
            string::Format("RSA KAT Failed: Failed to RSA Verify: %s\n", rsa.GetLastError().Text());
        return false;
    }
    if (signature.GetLength() != block) {
        failure.reason = string::Format(
            "RSA KAT Failed: RSA Signature output length doesnt match (got %u, expected %u)\n",
            block, signature.GetLength());
        return false;
    }
    if (!signature.Equals(a)) {
        failure.reason = "RSA KAT Failed: RSA Signature output doesnt match\n";
        failure.dumps = {
            {"Expected", &signature, 0}, {"Got", &a, 0}, {"Original input", &input, 0}};
        return false;
    }
    if (static_cast<unsigned>(r) != input.GetLength()) {
        failure.reason = string::Format(
            "RSA KAT Failed: RSA Verify output length doesnt match (got %u, expected %u)\n",
            static_cast<unsigned>(r), input.GetLength());
        return false;
    }
    if (!Same(b, input.GetData(), input.GetLength())) {
        failure.reason = "RSA KAT Failed: RSA Verify output doesnt match\n";
        failure.dumps = {{"Expected", &input, 0}, {"Got", &b, static_cast<unsigned>(r)}};
        return false;
    }
    out->Puts("OK\n");
    return true;
}

}  // namespace

const RsaKatVectors& BuiltInRsaKatVectors()
{
    static const RsaKatVectors vectors = {kTestKeyRecord, kMessage, kCipherText, kSigningInput,
                                          kSignature};
    return vectors;
}

void WriteKatDump(Writable* out, const char* label, const unsigned char* bytes, unsigned n)
{
    out->Printf("%s:\n", label);
    string line;
    for (unsigned i = 0; i < n; ++i)
        line.AppendFormat((i + 1) % 5 == 0 ? "%02X " : "%02X", bytes[i]);
    line.Append("\n");
    out->Puts(line.Text());
}

bool RunRsaSelfTest(Writable* out)
{
    return RunRsaSelfTest(out, BuiltInRsaKatVectors());
}

bool RunRsaSelfTest(Writable* out, const RsaKatVectors& vectors)
{
    RsaIf rsa;
    EncryptionKey message, cipher, input, signature, a, b, saved;
    Failure failure;
    if (Check(rsa, vectors, out, failure, message, cipher, input, signature, a, b, saved))
        return true;
    EnterFipsErrorState(failure.reason.Text());
    if (failure.write_reason)
        out->Printf("%s\n", GetFipsErrorText().Text());
    for (const Dump& dump : failure.dumps) {
        unsigned n = dump.length ? dump.length : dump.bytes->GetLength();
        WriteKatDump(out, dump.label, dump.bytes->GetData(), n);
    }
    return false;
}

}  // namespace Corvane
