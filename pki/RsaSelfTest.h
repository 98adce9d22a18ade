// The RSA known-answer test of the power-on self tests: a built-in 2048-bit test key pair
// (a key-record text) and four radix-64 vectors - a 117-byte message, its raw RSA
// encryption with 139 zero bytes behind it, a 20-byte signing input and its PKCS#1 type-1
// signature - checked against the four block operations. Writes "Running RSA KAT..." and
// "OK\n", or enters the FIPS error state, writes its text and the dumps of what differed.
#pragma once

namespace Corvane {

class Writable;

struct RsaKatVectors {
    const char* key_record;
    const char* message;
    const char* cipher_text;
    const char* signing_input;
    const char* signature;
};

// The built-in vectors.
const RsaKatVectors& BuiltInRsaKatVectors();

bool RunRsaSelfTest(Writable* out);
bool RunRsaSelfTest(Writable* out, const RsaKatVectors& vectors);

// "<label>:\n", the bytes as "%02X" with a blank after every fifth, "\n".
void WriteKatDump(Writable* out, const char* label, const unsigned char* bytes, unsigned n);

}  // namespace Corvane
