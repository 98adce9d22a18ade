/*
 * Checks the hub message codec in both directions, mostly against bytes laid out by hand. Bytes
 * and Raw build wire forms without calling the encoder, so a mistake shared by encoder and decoder
 * still shows, while Sample builds one valid message for a given type. The first test compares
 * encoded messages with fixed bytes, the second takes messages through encode, decode and encode
 * again and then cuts them short, and the third feeds malformed bytes to the decoder and unfit
 * messages to the encoder. The tests share no state, so their order does not matter.
 */
#include "sim/fpga/HubMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Corvane {
namespace FpgaHub {
namespace {

// Takes ints so that character literals and numbers mix in one list without narrowing errors; the
// cast keeps the low 8 bits of each.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(uint8_t(v));
    return bytes;
}

// type, target "/dev/x", then the body.
std::vector<uint8_t> Raw(uint8_t type, std::vector<uint8_t> body,
                         const std::string& target = "/dev/x")
{
    // Two bytes, type and target length, come before the target, so with the default "/dev/x" the
    // body starts at offset 8. Nothing is checked here, which lets the malformed cases use bad
    // types, targets and body lengths.
    std::vector<uint8_t> bytes(2 + target.size() + body.size());
    bytes[0] = type;
    bytes[1] = uint8_t(target.size());
    std::copy(target.begin(), target.end(), bytes.begin() + 2);
    std::copy(body.begin(), body.end(), bytes.begin() + 2 + long(target.size()));
    return bytes;
}

// Fills only the fields that the type carries. A type without a case here, such as kDrain, is left
// with just its type and target.
HubMessage Sample(uint8_t type)
{
    HubMessage m;
    m.type = type;
    // A counter has to name a file below /proc/fpga/pci/ and the other types a device; the
    // malformed cases show either one refused with the other's target.
    m.target = type == kCounter ? "/proc/fpga/pci/rx1/received-cnt" : "/dev/fpga-rx1";
    switch (type) {
    case kDeliver:
        m.payload = {1, 2, 3};
        break;
    case kSignal:
        m.status = 0x11223344;
        break;
    case kWakeUp:
        m.frame = 0x0102;
        m.window = 3;
        m.depth = 0xFFFF;
        break;
    case kFastPathCounters:
        // The index sits in the top and the bottom byte, so word 3 is 0x03000003 and words that
        // change places are noticed.
        for (uint32_t i = 0; i < kFastPathWords; ++i)
            m.counters[i] = i << 24 | i;
        break;
    case kCounter:
        // Above 2147483647, so the value needs all 32 bits unsigned.
        m.value = 4000000000u;
        break;
    case kWakeUpTime:
        m.value = 15;
        break;
    case kScpcWrite:
        m.payload = {};
        break;  // an empty write is carried as taken
    case kQueueWrite:
        m.payload = {0, 0, 0, 9, 0x7F};
        break;
    case kTdmaWrite:
        m.payload.assign(kTdmaHeaderBytes, 0xA5);
        // 513 is 0x0201: both bytes are non-zero, so losing either one changes the count.
        m.packets = 513;
        break;
    case kTdmaPacket:
        // Filled to the limit, which must still be accepted; the last test adds one byte to this
        // sample and expects a refusal.
        m.payload.assign(kMaxPayload, 0x5A);
        break;
    case kRefused:
        m.refused_type = kDeliver;
        m.reason = kNoDescriptor;
        break;
    default:
        break;
    }
    return m;
}

// The wire form of a few messages, byte for byte.
TEST(HubMessageTest, WireForms)
{
    // Numbers travel high byte first: 0x01020304 becomes 1, 2, 3, 4.
    EXPECT_EQ(EncodeHubMessage(MakeSignal("/dev/x", 0x01020304)), Raw(kSignal, {1, 2, 3, 4}));
    EXPECT_EQ(EncodeHubMessage(MakeWakeUp("/dev/x", 0x0102, 0x0304, 0x0506)),
              Raw(kWakeUp, {1, 2, 3, 4, 5, 6}));
    // Written out in plain numbers, so this line also fixes the value of kDrain itself (4), which
    // Raw(kDrain, ...) would follow if it changed.
    EXPECT_EQ(EncodeHubMessage(MakeDrain("/dev/x")), Bytes({4, 6, '/', 'd', 'e', 'v', '/', 'x'}));
    // 258 is 1 x 256 + 2, hence the bytes 0, 0, 1, 2.
    EXPECT_EQ(EncodeHubMessage(MakeCounter("/proc/fpga/pci/tx/bd-cnt", 258)),
              Raw(kCounter, {0, 0, 1, 2}, "/proc/fpga/pci/tx/bd-cnt"));
    EXPECT_EQ(EncodeHubMessage(MakeWakeUpTime("/dev/x", 0x0A0B0C0D)),
              Raw(kWakeUpTime, {10, 11, 12, 13}));
    uint8_t packet[] = {0xDE, 0xAD};
    // The packet follows the target with no length of its own; the end of the message is the end
    // of the packet.
    EXPECT_EQ(EncodeHubMessage(MakeDeliver("/dev/x", packet, 2)), Raw(kDeliver, {0xDE, 0xAD}));
}

// Every type: decode(encode(m)) gives m back, and every shorter prefix fails to decode.
TEST(HubMessageTest, RoundTripAndEveryPrefixFails)
{
    // The types are listed by hand: a new one is covered only once it is added here and, if it has
    // fields, in Sample.
    for (uint8_t type : {kDeliver, kSignal, kWakeUp, kDrain, kFastPathCounters, kCounter,
                         kScpcWrite, kTdmaWrite, kTdmaPacket, kRefused, kQueueWrite, kWakeUpTime}) {
        SCOPED_TRACE(TypeName(type));
        HubMessage m = Sample(type);
        std::vector<uint8_t> bytes = EncodeHubMessage(m);
        // The encoder answers a message it refuses with no bytes, so an invalid sample stops the
        // test here.
        ASSERT_FALSE(bytes.empty());
        HubMessage back;
        ASSERT_EQ(DecodeHubMessage(bytes.data(), bytes.size(), &back), Decoded::kOk);
        EXPECT_TRUE(back == m);
        EXPECT_EQ(EncodeHubMessage(back), bytes);
        // The longest message is long: its prefixes are sampled, every short one tried.
        for (size_t n = 0; n < bytes.size(); n += n < 128 ? 1 : 4093) {
            // Starts as a known message, so that a decoder which fails after writing part of its
            // result is caught below.
            HubMessage untouched = Sample(kSignal);
            Decoded result = DecodeHubMessage(bytes.data(), n, &untouched);
            // Types with an open-ended body have no fixed size, so a cut can leave another valid
            // message. A delivery also needs at least one payload byte: its sample has a 15-byte
            // head and 3 payload bytes, so prefixes of 16 and 17 bytes are passed over, while the
            // one of 15 bytes must fail.
            bool may_decode = (type == kScpcWrite || type == kTdmaPacket || type == kQueueWrite ||
                               (type == kDeliver && n > bytes.size() - m.payload.size())) &&
                              n >= 2 + m.target.size();
            if (may_decode)
                continue;  // a shorter packet is a message of its own
            EXPECT_NE(result, Decoded::kOk) << "prefix of " << n << " bytes";
            EXPECT_TRUE(untouched == Sample(kSignal)) << "prefix of " << n;
        }
    }
}

// Each row expects one particular error, so the table also fixes which check decides: a target
// length that runs past the message is kTooShort, not kBadTarget. Rows around a fixed size come in
// pairs, one byte short and one byte over.
TEST(HubMessageTest, MalformedMessagesAreRefused)
{
    // "/dev/" has 5 characters, so kMaxTarget - 4 more make kMaxTarget + 1, just one over the
    // limit.
    std::string long_target = "/dev/" + std::string(kMaxTarget - 4, 'a');  // 64 characters
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Decoded expected;
    } cases[] = {
        {"empty", {}, Decoded::kTooShort},
        {"type only", {kSignal}, Decoded::kTooShort},
        {"type 0", Raw(0, {}), Decoded::kUnknownType},
        {"type 7", Raw(7, {}), Decoded::kUnknownType},
        {"type 0x47", Raw(0x47, {0, 0}), Decoded::kUnknownType},
        {"target length 0", Bytes({kDrain, 0}), Decoded::kBadTarget},
        {"target length 64", Raw(kDrain, {}, long_target), Decoded::kBadTarget},
        {"target longer than the message", Bytes({kDrain, 9, '/', 'd', 'e', 'v', '/', 'x'}),
         Decoded::kTooShort},
        {"relative target", Raw(kDrain, {}, "dev/x"), Decoded::kBadTarget},
        {"not a device", Raw(kDrain, {}, "/etc/passwd"), Decoded::kBadTarget},
        {"device directory only", Raw(kDrain, {}, "/dev/"), Decoded::kBadTarget},
        {"dot-dot", Raw(kDrain, {}, "/dev/../etc/shadow"), Decoded::kBadTarget},
        {"double slash", Raw(kDrain, {}, "/dev//x"), Decoded::kBadTarget},
        {"space", Raw(kDrain, {}, "/dev/a b"), Decoded::kBadTarget},
        {"NUL in target", Raw(kDrain, {}, std::string("/dev/a\0b", 8)), Decoded::kBadTarget},
        {"counter outside the FPGA's", Raw(kCounter, {0, 0, 0, 1}, "/proc/fpga/rx1"),
         Decoded::kBadTarget},
        {"counter directory", Raw(kCounter, {0, 0, 0, 1}, "/proc/fpga/pci/rx1/"),
         Decoded::kBadTarget},
        {"counter at a device", Raw(kCounter, {0, 0, 0, 1}), Decoded::kBadTarget},
        {"device message at a counter", Raw(kSignal, {0, 0, 0, 1}, "/proc/fpga/pci/x"),
         Decoded::kBadTarget},
        {"empty delivery", Raw(kDeliver, {}), Decoded::kTooShort},
        {"delivery over the limit", Raw(kDeliver, std::vector<uint8_t>(kMaxPayload + 1, 1)),
         Decoded::kBadLength},
        {"signal of 3", Raw(kSignal, {1, 2, 3}), Decoded::kTooShort},
        {"signal of 5", Raw(kSignal, {1, 2, 3, 4, 5}), Decoded::kBadLength},
        {"wake-up of 7", Raw(kWakeUp, {1, 2, 3, 4, 5, 6, 7}), Decoded::kBadLength},
        {"wake-up time of 3", Raw(kWakeUpTime, {1, 2, 3}), Decoded::kTooShort},
        {"wake-up time of 5", Raw(kWakeUpTime, {1, 2, 3, 4, 5}), Decoded::kBadLength},
        {"drain with a body", Raw(kDrain, {0}), Decoded::kBadLength},
        {"counters of 31", Raw(kFastPathCounters, std::vector<uint8_t>(31)), Decoded::kTooShort},
        {"counters of 33", Raw(kFastPathCounters, std::vector<uint8_t>(33)), Decoded::kBadLength},
        {"TDMA write of 21", Raw(kTdmaWrite, std::vector<uint8_t>(21)), Decoded::kTooShort},
        {"TDMA write of 23", Raw(kTdmaWrite, std::vector<uint8_t>(23)), Decoded::kBadLength},
        {"refusal of 3", Raw(kRefused, {1, 2, 3}), Decoded::kBadLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HubMessage out;
        // The empty row may pass a null pointer with length 0, so the decoder has to look at the
        // length before it reads.
        EXPECT_EQ(DecodeHubMessage(c.bytes.data(), c.bytes.size(), &out), c.expected);
    }
    HubMessage refused;
    // The good counterpart of the "refusal of 3" row: two bytes, the refused type and then the
    // reason. It also shows that a refusal may name a counter as well as a device.
    std::vector<uint8_t> bytes = Raw(kRefused, {kCounter, kCounterFailed}, "/proc/fpga/pci/tx/x");
    EXPECT_EQ(DecodeHubMessage(bytes.data(), bytes.size(), &refused), Decoded::kOk);

    // What does not fit its type is never encoded.
    HubMessage bad = MakeDrain("/dev/../x");
    EXPECT_TRUE(EncodeHubMessage(bad).empty());
    HubMessage header = Sample(kTdmaWrite);
    // One byte less than the fixed header size.
    header.payload.pop_back();
    EXPECT_TRUE(EncodeHubMessage(header).empty());
    HubMessage huge = Sample(kTdmaPacket);
    huge.payload.push_back(0);
    EXPECT_TRUE(EncodeHubMessage(huge).empty());
    HubMessage unknown;
    unknown.type = 0x7F;
    // A valid target leaves the type as the only ground for refusal.
    unknown.target = "/dev/x";
    EXPECT_TRUE(EncodeHubMessage(unknown).empty());
}

}  // namespace
}  // namespace FpgaHub
}  // namespace Corvane
