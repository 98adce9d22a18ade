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

namespace {

// FAULT of a signed message's line: false when the word names none.
bool ParseFault(const std::string& word, HubMessageSigner::Fault* fault)
{
    if (word == "altered")
        *fault = HubMessageSigner::Fault::kAlteredBody;
    else if (word == "wrongkey")
        *fault = HubMessageSigner::Fault::kWrongKey;
    else if (word == "stranger")
        *fault = HubMessageSigner::Fault::kStranger;
    else
        return false;
    return true;
}

// The 8 bytes of the time, most significant first: the start of every signed payload.
std::vector<uint8_t> StampBytes(uint64_t stamp)
{
    std::vector<uint8_t> bytes;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(stamp >> shift));
    return bytes;
}

}  // namespace

bool MakeNetKeyCommand(const std::vector<std::string>& words, std::vector<uint8_t>* message,
                       std::string* error, const HubMessageSigner* signer)
{
    int64_t seconds = int64_t(time(nullptr));
    HubMessageSigner::Fault fault = HubMessageSigner::Fault::kNone;
    if (!IsNetKeyCommand(words) || words.size() < 3 || words.size() > 5 ||
        (words.size() == 5 && !(signer && ParseFault(words[4], &fault))) ||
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
    // Signed: the time, then the key's bytes.
    std::vector<uint8_t> payload = StampBytes(stamp);
    payload.insert(payload.end(), words[2].begin(), words[2].end());
    const std::vector<uint8_t> plain = *message;
    return signer->Sign(plain, payload, message, error, fault);
}

bool MakeTimeMessage(const std::vector<std::string>& words, std::vector<uint8_t>* message,
                     std::string* error, const HubMessageSigner* signer)
{
    int64_t seconds = int64_t(time(nullptr));
    HubMessageSigner::Fault fault = HubMessageSigner::Fault::kNone;
    if (words.size() < 2 || words.size() > 4 || words[0] != "time" ||
        (words.size() == 4 && !(signer && ParseFault(words[3], &fault))) ||
        (words.size() >= 3 && !ParseHubNumber(words[2], INT64_MIN, INT64_MAX, &seconds))) {
        *error = "bad command";
        return false;
    }
    const uint64_t stamp = uint64_t(seconds);
    TimestampMsg time_of_day(uint32_t(stamp >> 32), uint32_t(stamp));
    *message = Encoded(time_of_day);
    if (message->empty()) {
        *error = "not encoded";
        return false;
    }
    if (!signer)
        return true;
    const std::vector<uint8_t> plain = *message;
    return signer->Sign(plain, StampBytes(stamp), message, error, fault);
}

}  // namespace Corvane
