// Fuzzes both sides of the features and options exchange: a remote's controller and a
// hub's DFOE layer (its master and receive-only controllers), each put into one of its
// states by the first byte, then fed records: a message body (a length byte and that many
// bytes, behind the DFOE link header for the hub's layer), an OPTIONS segment built around
// arbitrary bytes, a receive-only message for the remote's handler, console words, or the
// passing of time. Every buffer must be taken or released exactly once: when everything is
// gone the pool's books balance.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "link/DfoeLayer.h"
#include "link/DfoeRxOnly.h"
#include "link/FeaturesControllerClient.h"
#include "link/FeaturesControllerMaster.h"
#include "link/mcastfilter/McastFilter.h"
#include "messages/MssgBuf.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

using namespace Corvane;

namespace {

// Rescheduling arms nothing, so timers of this manager run only when the loop in Run calls
// FireExpired.
struct Manager : Timer::Manager {
    Manager() : Timer::Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

class Lower : public ::Protocol {
public:
    Lower() : Protocol("lower") {}
    // Returning true tells the layer above that the buffer was taken, so it is released here. Six
    // bytes is the size of the link header in kHeader.
    bool PushDown(MssgBuf* buf) override
    {
        Check(buf->m_length >= 6);
        MssgBuf::Release(buf, "lower");
        return true;
    }
};

struct Filter : McastFilter {
    void UpdateMcastConfig(uint32_t base, uint32_t bitmap) override
    {
        Check(base <= 0xFFFF && bitmap <= 0xFFFF);
    }
};

// Returns null when the pool has no buffer; otherwise the caller owns the result. Both copies are
// skipped for empty parts, since memcpy must not be given a null pointer even for zero bytes.
MssgBuf* Buffer(const uint8_t* prefix, size_t prefix_size, const std::vector<uint8_t>& body)
{
    MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return nullptr;
    uint8_t* p = buf->AddTrailer(static_cast<uint32_t>(prefix_size + body.size()));
    if (prefix_size)
        std::memcpy(p, prefix, prefix_size);
    if (!body.empty())
        std::memcpy(p + prefix_size, body.data(), body.size());
    return buf;
}

// One byte gives the length modulo most + 1: with most 80, a byte of 200 asks for 200 % 81 = 38
// bytes. The result is shorter if the input runs out first.
std::vector<uint8_t> Take(FuzzReader& in, size_t most)
{
    const size_t length = in.U8() % (most + 1);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < length && in.More(); ++i)
        out.push_back(in.U8());
    return out;
}

// Appends zero to three words from the table, so the console code sees words it may know instead
// of random bytes. A word can repeat.
void Words(FuzzReader& in, std::vector<std::string>& words)
{
    static const char* const kWords[] = {
        "stats",   "params",   "status", "debug",  "on",         "off",     "5",
        "bounce",  "features", "dump",   "enable", "disable",    "1,2,3",   "9,9,9",
        "state",   "start",    "stop",   "pause",  "restart",    "event",   "0",
        "1",       "2",        "3",      "4",      "6",          "7",       "8",
        "options", "dynamic",  "static", "all",    "bounce_all", "timeout", "20"};
    const unsigned count = in.U8() % 4;
    for (unsigned i = 0; i < count; ++i)
        words.push_back(kWords[in.U8() % (sizeof kWords / sizeof kWords[0])]);
}

void Run(const uint8_t* data, size_t size)
{
    FuzzReader in(data, size);
    FakeTick tick(1000);
    // The objects that the layers and controllers point to are declared before them and so outlive
    // them, also if Run is left early.
    Manager timers;
    Lower lower;
    Console::MemorySession session;
    session.SetUserLevel(Console::kLevelAdmin);

    std::unique_ptr<DfoeLayer> hub(new DfoeLayer(true, 291));
    // The cast is unchecked and relies on a layer built with true holding a master controller. The
    // pointer is good only as long as hub lives.
    FeaturesControllerMaster* master = static_cast<FeaturesControllerMaster*>(hub->GetController());
    master->SetParent(nullptr);
    master->AddFeature(Feature(1, 2, 3, kFeatureEnabled, "a"));
    hub->SetLower(&lower);
    hub->SetTimerGroup(&timers);
    std::unique_ptr<DfoeLayer> remote_layer(new DfoeLayer(false));
    remote_layer->SetLower(&lower);
    std::unique_ptr<FeaturesControllerClient> client(
        new FeaturesControllerClient(string("fuzz client"), remote_layer.get(), nullptr));
    client->SetTimerGroup(&timers);
    client->AddFeature(Feature(1, 2, 3, kFeatureEnabled, "a"));
    Filter filter;
    DfoeRxOnly rx_only("DFOE Rx-Only", 291);
    rx_only.SetFilter(&filter);

    Options options;
    options.Parse("[DFOE]\ndfoe_options_only = 0\ndfoe_rxonly_multicast = 1\n"
                  "[RMT_LL]\nwindow = 64\n[RMT_FASTPATH]\nbase = 1\nbitmap = 2\n",
                  true);
    Check(hub->Reload(&options));
    Check(client->Reload(&options));

    // The states to start from: a few events into each machine.
    const uint8_t start = in.U8();
    // Bits 0-1 of the start byte count the client's events and bits 2-3 the master's, each event
    // taking one more input byte. Bits 4 and 5 then report a remote as acquired: 0x16 gives two
    // client events, one master event and hub->OnRemoteAcquired().
    for (unsigned i = 0; i < (start & 3u); ++i)
        client->GetStateMachine().OnEvent(in.U8() % FeaturesControllerClient::kEventCount);
    for (unsigned i = 0; i < ((start >> 2) & 3u); ++i)
        master->GetStateMachine().OnEvent(in.U8() % FeaturesControllerMaster::kEventCount);
    if (start & 0x10)
        hub->OnRemoteAcquired();
    if (start & 0x20)
        client->OnRemoteAcquired();

    static const uint8_t kHeader[6] = {0x80, 0x01, 0x7F, 0xDC, 0x00, 0x00};
    while (in.More()) {
        const uint8_t op = in.U8();
        // The remainder picks the record and the bits from 3 up pick its variant. Both 1 and 8
        // select a hub frame, but only 8 has the bit that puts the link header in front.
        switch (op % 7) {
        case 0: {  // a message for the remote's controller
            MssgBuf* buf = Buffer(nullptr, 0, Take(in, 80));
            if (buf) {
                // ProcessMessage leaves the buffer with its caller, so it is released here
                // whatever the outcome.
                client->ProcessMessage(buf);
                MssgBuf::Release(buf, "fuzz");
            }
            break;
        }
        case 1: {  // a frame for the hub's layer
            MssgBuf* buf = Buffer(kHeader, (op & 8) ? 6 : 0, Take(in, 80));
            // PushUp takes the buffer when it returns true; after false it still belongs to this
            // loop.
            if (buf && !hub->PushUp(buf))
                MssgBuf::Release(buf, "fuzz");
            break;
        }
        case 2: {  // an OPTIONS segment around arbitrary payload
            // Bytes 4 and 8 carry the same number and byte 10 another, both kept to 0-3 so that
            // repeats and matches between segments come up often. Byte 11 follows op: 2 leaves it
            // 0, 9 sets 0x80.
            uint8_t header[13] = {kDfoeOptions, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            const uint32_t sn = in.U8() & 3u;
            header[4] = header[8] = static_cast<uint8_t>(sn);
            header[10] = in.U8() & 3u;
            header[11] = (op & 8) ? 0x80 : 0;
            MssgBuf* buf = Buffer(header, sizeof header, Take(in, 200));
            if (buf) {
                client->ProcessMessage(buf);
                MssgBuf::Release(buf, "fuzz");
            }
            break;
        }
        case 3:  // a receive-only message
            // The handler takes over the buffer, so no release follows; a second one would upset
            // the pool's count.
            rx_only.ProcessRxOnlyMessage(Buffer(nullptr, 0, Take(in, 40)));
            break;
        case 4: {  // console words
            std::vector<std::string> words;
            Words(in, words);
            std::vector<char*> argv;
            // The pointers lead into the strings in words, which must not grow or change from here
            // until the command returns.
            for (std::string& w : words)
                argv.push_back(&w[0]);
            if (op & 8)
                hub->Command(&session, static_cast<int>(argv.size()), argv.data());
            else
                client->Command(&session, static_cast<int>(argv.size()), argv.data());
            session.Take();
            break;
        }
        case 5:
            // Time moves by op >> 3 steps of 211: op 12 advances 211, op 250 advances 6541, and op
            // 5 advances nothing but still fires what is due.
            tick.Advance((op >> 3) * 211u);
            timers.FireExpired();
            break;
        case 6:
            if (op & 8) {
                hub->OnRemoteOutOfNetwork();
                client->OnRemoteOutOfNetwork();
            } else {
                // Reloading the same options must succeed in whatever state the earlier records
                // left the hub.
                Check(hub->Reload(&options));
            }
            break;
        }
    }
    // The client goes before the layer it was given, and all three go while the timers, the lower
    // layer and the filter still exist.
    client.reset();
    remote_layer.reset();
    hub.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The count is taken relative to this starting point, so buffers already in use elsewhere do
    // not matter. Run is a separate function so that all its locals are gone before the
    // comparison.
    const uint32_t in_use = MssgBuf::TotalCount() - MssgBuf::FreeCount();
    Run(data, size);
    Check(MssgBuf::TotalCount() - MssgBuf::FreeCount() == in_use);
    return 0;
}
