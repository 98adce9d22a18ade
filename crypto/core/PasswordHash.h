// Password hashes: the stored forms of the console and management passwords (options
// group SECURITY, keys password and admin_password) and of the operating system's root
// password (os_password).
//
// A stored hash is "$" tag "$" salt "$" hash, the hash in radix-64 text (runtime/Radix64.h):
//   $cvn2$  SHA-1 (salt text followed by the password), 27 characters; with the six salt
//           characters this makes a 40-character text.
//   $cvn3$  PBKDF2-HMAC-SHA512 (password, salt text, 10000 iterations, 64 bytes),
//           86 characters.
// New salts are six radix-64 characters from the program's random source (crypto/Rng.h).
//
// Passwords pass through here only; nothing is logged, and working copies of a password or
// its digest are wiped before their memory is given back.
#pragma once

#include "runtime/String.h"

namespace Corvane {

// True when stored is a $cvn2$ or $cvn3$ text (salt of at most 512 characters) and
// hashing the password with its tag and salt gives the same text. The comparison takes
// the same time wherever the texts differ. False for any other form; a null password is
// the empty password.
bool VerifyPasswordHash(const char* password, const char* stored);

// The hash text of the password under a fresh salt: the $cvn3$ form when strong is set,
// else $cvn2$. The empty string when the random generator or the digest fails.
string MakePasswordHash(const char* password, bool strong);

// The MD5-crypt text ("$1$" salt "$" hash, crypt(3)) of the password with an eight-
// character random salt; the empty string when crypt fails.
string MakeMd5CryptHash(const char* password);

// Makes VerifyPasswordHash the verifier of PasswordChallengeRspMsg::Matches (the password
// check of the management session). Called once at start-up.
void InstallPasswordVerifier();

}  // namespace Corvane
