// Fuzzes the session controller's receiving side: frames behind a session-control header.
// Byte 0 picks the role (bit 0), the mode (bits 3-1, 0-5 used) and the identifier checks
// (bits 5-4); the rest is a run of frames, each a length byte and that many bytes behind
// the 6-byte header (the first four of them normally the type word). Every frame must be
// taken and every buffer given back; the controller may send what it likes.
#include <cstdint>
#include <cstring>
#include <string>

#include "config/Options.h"
#include "crypto/KeyrollMgr.h"
#include "crypto/linkenc/V3EncryptionSessionController.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

class Sink : public ::Protocol {
public:
    Sink() : ::Protocol("sink") {}
    bool PushDown(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "sink");
        return true;
    }
};

class Timers : public Timer::Manager {
public:
    Timers() : Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SilenceLogs(), true);
    (void)quiet;
    if (size == 0)
        return 0;
    const uint32_t before = BuffersInUse();
    {
        Timers timers;
        Sink sink;
        MemoryKeyrollMgr link, transec;
        string error;
        link.Init(508, 32, error, nullptr);
        transec.Init(507, 32, error, nullptr);
        transec.GenerateTx();
        transec.GenerateRx();
        transec.GenerateAcc();
        V3EncryptionSessionController controller;
        controller.SetLower(&sink);
        controller.SetTimerGroup(&timers);
        controller.SetKeyConsumer(0, &link);
        for (int index = 2; index <= 4; ++index)
            controller.SetKeyConsumer(index, &transec);
        controller.SetEventSender([](uint32_t, const char*) {});

        Group group("ENC");
        group.SetValue("enc_enabled", "1");
        group.SetValue("enc_mode", std::to_string((data[0] >> 1) & 7).c_str());
        group.SetValue("peer_mode", std::to_string(data[0] & 1).c_str());
        group.SetValue("auth_level_required", std::to_string((data[0] >> 4) & 3).c_str());
        group.SetValue("my_did", "1");
        group.SetValue("peer_did", "2");
        controller.Reload(&group);

        size_t at = 1;
        while (at < size) {
            const size_t n = data[at++];
            const size_t take = n < size - at ? n : size - at;
            MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
            Check(buf != nullptr);
            uint8_t* header = buf->AddTrailer(6);
            header[0] = 0x80;
            header[1] = 0x02;
            StoreBe32(header + 2, V3EncryptionSessionController::kControlWord);
            if (take) {
                uint8_t* body = buf->AddTrailer(uint32_t(take));
                Check(body != nullptr);
                std::memcpy(body, data + at, take);
            }
            at += take;
            Check(controller.PushUp(buf));
            // Let the timers run between frames.
            controller.OnRetxTimerExpire(0, nullptr);
        }
    }
    Check(BuffersInUse() == before);
    return 0;
}
