#include "sim/hubsim/HubNetKeyCommand.h"

#include <ctime>

#include "messages/external/CertifiedMessage.h"
#include "sim/hubsim/HubCommands.h"
#include "sim/hubsim/HubMessage.h"

namespace Corvane {

bool IsNetKeyCommand(const std::vector<std::string>& words)
{
    return words.size() >= 2 && words[1] == "netkey";
}

bool MakeNetKeyCommand(const std::vector<std::string>& words, std::vector<uint8_t>* message,
                       std::string* error)
{
    int64_t seconds = int64_t(time(nullptr));
    if (!IsNetKeyCommand(words) || words.size() < 3 || words.size() > 4 ||
        (words.size() == 4 && !ParseHubNumber(words[3], INT64_MIN, INT64_MAX, &seconds))) {
        *error = "bad command";
        return false;
    }
    const uint64_t stamp = uint64_t(seconds);
    NetKeyMsg key(Corvane::string(words[2].c_str()), uint32_t(stamp >> 32), uint32_t(stamp));
    *message = Encoded(key);
    if (message->empty()) {
        *error = "not encoded";
        return false;
    }
    return true;
}

}  // namespace Corvane
