// Fuzzes the receive paths of the Orbit and Schlumberger antenna clients: byte 0 picks the
// client and whether a pointing is to finish, byte 1 the state it starts in, byte 2 the
// patterns armed (Schlumberger); then chunks, each a length byte and that many bytes, go
// through the client's framing and its reply parsing, event after event. Whatever the
// bytes, the client never reaches a combination it treats as a program fault, stays in a
// known state with its reply buffer within bounds, and loses no buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "hw/TxDisableOwners.h"
#include "mobility/Orbit.h"
#include "mobility/Schlumberger.h"
#include "runtime/Timer.h"

using namespace Corvane;
using namespace Corvane::Mobility;

namespace {

// Timers never fire here.
class IdleManager : public Timer::Manager {
public:
    IdleManager() : Manager("fuzz", 0) {}
    bool Reschedule() override { return true; }
};

class FuzzOrbit : public Orbit::Orbit {
public:
    using Orbit::Orbit;
    using ProtocolClient::m_state;
};

class FuzzSchlumberger : public Schlumberger::SchlumbergerAntennaClient {
public:
    using SchlumbergerAntennaClient::SchlumbergerAntennaClient;
    using ProtocolClient::m_state;
};

// The patterns the Schlumberger client arms.
const char* const kPatterns[][2] = {
    {"", ""},
    {"Log in :", ""},
    {"Spacetrack", "> "},
    {"Current value is ", "> "},
    {"Currently ", "> "},
    {"Imbalance", ""},
    {"\033[03;16H", "\033[04;16H"},
    {"System Time - ", "> "},
};

bool Setup()
{
    SilenceLogs();
    return true;
}

template <class C>
void Run(C& client, int state_count, FuzzReader& in)
{
    while (in.More()) {
        const uint8_t length = in.U8();
        uint8_t chunk[256];
        for (int i = 0; i < length; ++i)
            chunk[i] = in.U8();
        client.Feed(chunk, length);
        Check(client.GetState() >= 0 && client.GetState() < state_count);
        Check(client.ReplyLength() <= ProtocolClient::kReplySize);
        Check(strlen(client.ReplyText()) <= client.ReplyLength());
        Check(client.GetStatus() == 0 || client.GetStatus() == 1);
    }
}

struct OrbitFeeder : FuzzOrbit {
    using FuzzOrbit::FuzzOrbit;
    void Feed(const uint8_t* bytes, size_t length) { FeedLineChunk(bytes, length); }
};

struct SchlumbergerFeeder : FuzzSchlumberger {
    using FuzzSchlumberger::FuzzSchlumberger;
    void Feed(const uint8_t* bytes, size_t length) { FeedBytes(bytes, length); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = Setup();
    (void)ready;
    static IdleManager manager;
    const uint32_t buffers = BuffersInUse();
    FuzzReader in(data, size);
    const uint8_t pick = in.U8();
    const uint8_t state = in.U8();
    const uint8_t patterns = in.U8();
    if (pick & 1) {
        SchlumbergerFeeder client(&manager);
        client.Init(&manager);
        client.m_state = state % Schlumberger::SchlumbergerAntennaClient::kStateCount;
        if (pick & 2) {
            const int keep = client.m_state;
            client.m_state = Schlumberger::SchlumbergerAntennaClient::kExit;
            client.PointToSat(true);  // sets the targets and the flag, nothing else
            client.m_state = keep;
        }
        const auto& armed = kPatterns[patterns % (sizeof kPatterns / sizeof kPatterns[0])];
        client.ArmExpect(armed[0], armed[1]);
        Run(client, Schlumberger::SchlumbergerAntennaClient::kStateCount, in);
    } else {
        OrbitFeeder client(&manager);
        client.Init(&manager);
        client.m_state = state % Orbit::Orbit::kStateCount;
        if (pick & 2) {
            const int keep = client.m_state;
            client.m_state = Orbit::Orbit::kSet;  // ignored there: only the flag is set
            client.PointToSat(true);
            client.m_state = keep;
        }
        Run(client, Orbit::Orbit::kStateCount, in);
    }
    ResetTxDisableOwners();
    Check(BuffersInUse() == buffers);
    return 0;
}
