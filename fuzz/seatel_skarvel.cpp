// Fuzzes the receive paths of the SeaTel and Skarvel antenna clients: byte 0 picks the
// client and its flags (a pointing that is to finish, the position dialect or positions
// from the antenna, a GPS request pending), byte 1 the state it starts in, byte 2 the
// patterns armed (SeaTel); then chunks, each a length byte and that many bytes, go through
// the client's framing and its reply or line handling, event after event. Whatever the
// bytes, the client never reaches a combination it treats as a program fault, stays in a
// known state with its buffers within bounds, and loses no buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "hw/TxDisableOwners.h"
#include "mobility/SeaTel.h"
#include "mobility/Skarvel.h"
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

class FuzzSeaTel : public SeaTel::SeaTel {
public:
    using SeaTel::SeaTel;
    using ProtocolClient::m_state;
};

// The patterns the SeaTel client arms.
const char* const kPatterns[][2] = {
    {"", ">"}, {"S", ">"}, {"Q", ">"}, {"m", ">"}, {"L", ">"}, {"@", "\r"},
};

bool Setup()
{
    SilenceLogs();
    return true;
}

void RunSeaTel(IdleManager& manager, uint8_t pick, uint8_t state, uint8_t patterns,
               FuzzReader& in)
{
    FuzzSeaTel client(&manager);
    client.Init(&manager);
    Options options;
    options.Parse((pick & 4) ? "[ANTENNA]\nis_dac97 = 1\n" : "[ANTENNA]\n", true);
    client.Reload(&options);
    client.Device().active = (pick & 8) != 0;
    client.Device().poll_due = (pick & 16) != 0;
    if (pick & 2) {
        client.m_state = SeaTel::SeaTel::kEXIT;
        client.PointToSat(true);  // the targets and the flag; EXIT ignores the event
    }
    client.m_state = state % SeaTel::SeaTel::kStateCount;
    const auto& armed = kPatterns[patterns % (sizeof kPatterns / sizeof kPatterns[0])];
    client.ArmExpect(armed[0], armed[1]);
    while (in.More()) {
        const uint8_t length = in.U8();
        uint8_t chunk[256];
        for (int i = 0; i < length; ++i)
            chunk[i] = in.U8();
        client.FeedBytes(chunk, length);
        Check(client.GetState() >= 0 && client.GetState() < SeaTel::SeaTel::kStateCount);
        Check(client.ReplyLength() <= ProtocolClient::kReplySize);
        Check(strlen(client.ReplyText()) <= client.ReplyLength());
        Check(client.GetStatus() == 0 || client.GetStatus() == 1);
        Check(client.ItemIndex() >= 0 && client.ItemIndex() < SeaTel::SeaTel::kSetRowCount);
    }
}

void RunSkarvel(IdleManager& manager, uint8_t pick, uint8_t state, FuzzReader& in)
{
    Skarvel::Skarvel client(&manager);
    client.Init(&manager);
    Options options;
    options.Parse("[ANTENNA]\nSkew_0 = 3\nGain_10 = 4\n", true);
    client.Reload(&options);
    if (pick & 2)
        client.GpsDevice().SetPriority(3);  // positions taken from the antenna
    client.SetStateForTest(static_cast<Skarvel::Skarvel::State>(state % Skarvel::Skarvel::kStateCount));
    while (in.More()) {
        const uint8_t length = in.U8();
        uint8_t chunk[256];
        for (int i = 0; i < length; ++i)
            chunk[i] = in.U8();
        client.Receive(chunk, length);
        Check(client.GetState() >= 0 && client.GetState() < Skarvel::Skarvel::kStateCount);
        Check(client.GetStatus() == 0 || client.GetStatus() == 1);
        Check(!client.HasConnection());
    }
}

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
    if (pick & 1)
        RunSkarvel(manager, pick, state, in);
    else
        RunSeaTel(manager, pick, state, patterns, in);
    ResetTxDisableOwners();
    Check(BuffersInUse() == buffers);
    return 0;
}
