// The hub's network key on hubsim's input ("command netkey KEY [SECONDS [FAULT]]"): NetKeyMsg
// (254), the network's key stamped SECONDS since 1970 (now when absent), to all remotes.
// Without a signer it goes unsigned, as a hub outside FIPS mode sends it; with one it is
// signed as a hub in FIPS mode signs it (sim/hubsim/HubMessageSigner.h), and FAULT, given
// only then, spoils the signature: "altered" (the body is not what was signed) or
// "wrongkey" (signed by a key pair the certificate does not hold) or "stranger" (signed by a
// key pair of its own, in a certificate it issued itself).
//
// The time of day for the unit's UDP query responder ("time ADDRESS [SECONDS [FAULT]]"):
// TimestampMsg (53) stamped SECONDS since 1970 (now when absent), unsigned or signed and
// spoilt as the network key is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

class HubMessageSigner;

// Whether words (words[0] is "command") name the network key's command.
bool IsNetKeyCommand(const std::vector<std::string>& words);
// The encoded message; false, with why in *error, when the words do not fit.
bool MakeNetKeyCommand(const std::vector<std::string>& words, std::vector<uint8_t>* message,
                       std::string* error, const HubMessageSigner* signer = nullptr);
// The encoded time message of the words (words[0] is "time", words[1] the address, which
// is not read here); false, with why in *error, when they do not fit.
bool MakeTimeMessage(const std::vector<std::string>& words, std::vector<uint8_t>* message,
                     std::string* error, const HubMessageSigner* signer = nullptr);

}  // namespace Corvane
