/*
 * Turns the words of one operator line into the bytes of a hub broadcast message. MakeHubCommand
 * checks that a command name is there, hands it and the words after it to Build, and encodes the
 * message object that comes back. Build picks the message class by name and runs the arguments
 * through the small parsers first, so a message is made only when they all fit. A null from Build
 * and an empty encoding both end as false with a short reason. Nothing is kept between calls.
 */
#include "sim/hubsim/HubCommands.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "messages/HubBroadcastMsgs.h"
#include "messages/HubCommandMsgs.h"
#include "messages/TransmitControlMsgs.h"
#include "sim/hubsim/HubMessage.h"

namespace Corvane {

// Both bounds are inclusive. *out is written only on success, so the caller's starting value
// survives a refusal.
bool ParseHubNumber(const std::string& text, int64_t low, int64_t high, int64_t* out)
{
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but never clears it, so an error left from an earlier call
    // would refuse a good number.
    errno = 0;
    char* end;
    // Base 0 takes the radix from the prefix: "0x10" gives 16, "10" gives 10. end stops at the
    // first character not used, so "12ab" and "abc" both fail the *end test.
    long long value = strtoll(text.c_str(), &end, 0);
    if (*end || errno || value < low || value > high)
        return false;
    *out = value;
    return true;
}

namespace {

bool ParseDid(const std::string& text, uint32_t* did)
{
    int64_t value = 0;
    if (!ParseHubNumber(text, 0, 0xFFFFFFFFll, &value))
        return false;
    *did = uint32_t(value);
    return true;
}

// "on"/"off" (or "1"/"0").
bool ParseOnOff(const std::string& text, bool* on)
{
    if (text == "on" || text == "1")
        *on = true;
    else if (text == "off" || text == "0")
        *on = false;
    else
        return false;
    return true;
}

// The message of the words after "command NAME"; null when they do not fit.
std::unique_ptr<CEncodableItem> Build(const std::string& name, const std::vector<std::string>& args)
{
    uint32_t did = 0;
    // These two take no DID: their one argument is the flag, so they must be handled before the
    // DID check the other commands share.
    if (name == "enc" || name == "huboffset") {
        bool flag = false;
        if (args.size() != 1 || !ParseOnOff(args[0], &flag))
            return nullptr;
        if (name == "enc")
            return std::make_unique<ENCMsg>(flag);
        auto msg = std::make_unique<HubOffsetMsg>();
        msg->Set(0, 0, 0, flag);
        return msg;
    }
    if (args.empty() || !ParseDid(args[0], &did))
        return nullptr;
    int64_t value = 0;
    if (name == "txodu" || name == "rxodu") {
        bool on = false;
        if (args.size() != 3 || (args[1] != "dc" && args[1] != "10m") || !ParseOnOff(args[2], &on))
            return nullptr;
        const bool dc = args[1] == "dc";
        if (name == "txodu")
            return std::make_unique<TxODUMsg>(
                did, dc ? TxODUMsg::kDcSupply : TxODUMsg::kReference10MHz, on);
        return std::make_unique<RxODUMsg>(did, dc ? RxODUMsg::kDcSupply : RxODUMsg::kReference10MHz,
                                          on);
    }
    if (name == "txpower") {
        // The value stays in tenths, so -25 means -2.5 dB. Whole numbers in this range convert to
        // float exactly.
        if (args.size() != 2 || !ParseHubNumber(args[1], -100000, 100000, &value))
            return nullptr;
        return std::make_unique<TxPowerMsg>(int32_t(did), float(value));
    }
    // For reset, panic and flashdac the argument count is part of the match: "reset 5 6" fits no
    // branch and reaches the final null.
    if (name == "reset" && args.size() == 1)
        return std::make_unique<ResetMsg>(int32_t(did));
    if (name == "panic" && args.size() == 1)
        return std::make_unique<PanicMsg>(did);
    if (name == "flashdac" && args.size() == 1)
        return std::make_unique<FlashDACMsg>(int32_t(did));
    if (name == "stoptx") {
        bool transmit = false;
        if (args.size() != 2 || !ParseOnOff(args[1], &transmit))
            return nullptr;
        return std::make_unique<StopTxMsg>(int32_t(did), transmit);
    }
    if (name == "powermgmt") {
        static const char* const kRequests[] = {"sleep", "wakeup", "enable", "disable"};
        if (args.size() != 2)
            return nullptr;
        // -1 means no word matched. "wakeup" gives 1 and skips the number parse; "7" matches no
        // word and is parsed as a number.
        int64_t request = -1;
        for (int i = 0; i < 4; ++i)
            if (args[1] == kRequests[i])
                request = i;
        if (request < 0 && !ParseHubNumber(args[1], INT32_MIN, INT32_MAX, &request))
            return nullptr;
        return std::make_unique<PowerMgmtMsg>(did, int32_t(request));
    }
    if (name == "crosspol") {
        int64_t mhz = 0, tenths = 0, ksps = 0;
        // The rate goes into an unsigned 32-bit field, the other two numbers into signed ones,
        // hence the different bounds.
        if (args.size() != 6 || (args[1] != "start" && args[1] != "stop") ||
            (args[2] != "cw" && args[2] != "pn" && args[2] != "none") ||
            !ParseHubNumber(args[3], INT32_MIN, INT32_MAX, &mhz) ||
            !ParseHubNumber(args[4], INT32_MIN, INT32_MAX, &tenths) ||
            !ParseHubNumber(args[5], 0, 0xFFFFFFFFll, &ksps))
            return nullptr;
        const auto command = args[1] == "start" ? CrossPolTestMsg::kStart : CrossPolTestMsg::kStop;
        // The check above let three words through, so the last arm stands for "none".
        const auto carrier = args[2] == "cw"   ? CrossPolTestMsg::kContinuousWave
                             : args[2] == "pn" ? CrossPolTestMsg::kModulated
                                               : CrossPolTestMsg::kNoCarrier;
        return std::make_unique<CrossPolTestMsg>(command, did, int32_t(mhz), int32_t(tenths),
                                                 carrier, uint32_t(ksps));
    }
    if (name == "poweroffset") {
        if (args.size() != 2 || !ParseHubNumber(args[1], INT32_MIN, INT32_MAX, &value))
            return nullptr;
        return std::make_unique<PowerOffsetSyncMsg>(did, int32_t(value), nullptr);
    }
    return nullptr;
}

}  // namespace

bool MakeHubCommand(const std::vector<std::string>& words, std::vector<uint8_t>* message,
                    std::string* error)
{
    if (words.size() < 2) {
        *error = "no command";
        return false;
    }
    // The size check makes begin() + 2 valid. With exactly two words the argument list is empty,
    // and Build refuses that for each command.
    std::unique_ptr<CEncodableItem> msg =
        Build(words[1], std::vector<std::string>(words.begin() + 2, words.end()));
    if (!msg) {
        *error = "bad command";
        return false;
    }
    *message = Encoded(*msg);
    if (message->empty()) {
        *error = "not encoded";
        return false;
    }
    return true;
}

}  // namespace Corvane
