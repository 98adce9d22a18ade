#include "sim/hubsim/HubNetKeyCommand.h"

#include <ctime>

#include "messages/external/CertifiedMessage.h"
#include "sim/hubsim/HubCommands.h"
#include "sim/hubsim/HubMessage.h"
#include "sim/hubsim/HubMessageSigner.h"

namespace Corvane {

bool IsNetKeyCommand(const std::vector<std::string>& words)
{
    return words.size() >= 2 && words[1] == "netkey";
}

bool MakeNetKeyCommand(const std::vector<std::string>& words, std::vector<uint8_t>* message,
                       std::string* error, const HubMessageSigner* signer)
{
    int64_t seconds = int64_t(time(nullptr));
    HubMessageSigner::Fault fault = HubMessageSigner::Fault::kNone;
    if (words.size() == 5 && signer) {
        if (words[4] == "altered")
            fault = HubMessageSigner::Fault::kAlteredBody;
        else if (words[4] == "wrongkey")
            fault = HubMessageSigner::Fault::kWrongKey;
        else if (words[4] == "stranger")
            fault = HubMessageSigner::Fault::kStranger;
    }
    if (!IsNetKeyCommand(words) || words.size() < 3 || words.size() > 5 ||
        (words.size() == 5 && fault == HubMessageSigner::Fault::kNone) ||
        (words.size() >= 4 && !ParseHubNumber(words[3], INT64_MIN, INT64_MAX, &seconds))) {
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
    if (!signer)
        return true;
    // Signed: the 8 bytes of the time, most significant first, then the key's bytes.
    std::vector<uint8_t> payload;
    for (int shift = 56; shift >= 0; shift -= 8)
        payload.push_back(uint8_t(stamp >> shift));
    payload.insert(payload.end(), words[2].begin(), words[2].end());
    const std::vector<uint8_t> plain = *message;
    return signer->Sign(plain, payload, message, error, fault);
}

}  // namespace Corvane
