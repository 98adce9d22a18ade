// The hub's network key on hubsim's input ("command netkey KEY [SECONDS]"): NetKeyMsg (254),
// the network's key stamped SECONDS since 1970 (now when absent), unsigned, as a hub outside
// FIPS mode sends it to all remotes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

// Whether words (words[0] is "command") name the network key's command.
bool IsNetKeyCommand(const std::vector<std::string>& words);
// The encoded message; false, with why in *error, when the words do not fit.
bool MakeNetKeyCommand(const std::vector<std::string>& words, std::vector<uint8_t>* message,
                       std::string* error);

}  // namespace Corvane
