// Which of the remote's writes the hub's exchange takes and which it hands on unchanged.
#include "sim/hubsim/HubDfoeHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "link/DfoeLayer.h"
#include "link/test/DfoeFixtures.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace {

// Stands at the end of the handler chain: a write the host does not keep arrives here. The bytes
// are copied, so a test can compare them after the call has returned.
struct Recorder : HubSimHandler {
    void OnFrameFromRemote(const RemoteFrame& frame) override { frames.push_back(frame.bytes); }
    std::vector<Bytes> frames;
};

// A write as the remote's shim makes it: length word (the rest), six driver bytes, frame.
Bytes Write(const Bytes& frame, int length_error = 0)
{
    Bytes bytes(HubDfoeHost::kTransmitHeader + frame.size(), 0xEE);
    // The length word counts what follows it, so a 13-byte frame gives 13 + 6 = 19, and a
    // length_error of -1 gives 18. The sum is made in int so that a negative error can be added
    // before the conversion to unsigned. The six driver bytes keep the 0xEE fill.
    StoreBe32(bytes.data(), uint32_t(int(frame.size() + 6) + length_error));
    std::copy(frame.begin(), frame.end(), bytes.begin() + HubDfoeHost::kTransmitHeader);
    return bytes;
}

// A DFOE frame of the given length: address, control word, an unknown message type.
Bytes DfoeFrame(size_t length)
{
    // The length must be at least 7, because the message type is written at index 6, right after
    // the control word in bytes 2 to 5.
    Bytes frame(length, 0);
    frame[0] = 0x92;
    frame[1] = 0x34;
    StoreBe32(&frame[2], DfoeLayer::kControlWord);
    frame[6] = 0x7E;
    return frame;
}

class HubDfoeHostTest : public PoolBooksTest {};

TEST_F(HubDfoeHostTest, TakesTheExchangesFramesAndHandsOnTheRest)
{
    // The room left in one buffer behind its default headroom. The cases at this size and one byte
    // above it pin the limit from both sides.
    const uint32_t most = MssgBuf::kDataSize - MssgBuf::kDefaultHeadroom;
    const Bytes user = {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 1, 2, 3, 4};
    struct Case {
        const char* what;
        bool tdma;
        Bytes bytes;
        bool taken;
    } cases[] = {
        {"an SCPC write of a DFOE frame", false, Write(DfoeFrame(13)), true},
        {"the largest frame a buffer holds", false, Write(DfoeFrame(most)), true},
        {"one byte more", false, Write(DfoeFrame(most + 1)), false},
        {"a length word one short", false, Write(DfoeFrame(13), -1), false},
        {"a length word one long", false, Write(DfoeFrame(13), 1), false},
        {"a header without a frame", false, Write({}), false},
        {"a write shorter than the header", false, Bytes(6, 0), false},
        {"user data while the hub's data path is closed", false, Write(user), false},
        {"a TDMA packet (its first word is the run)", true,
         [] {
             Bytes b = Write(DfoeFrame(13));
             // Overwrites the length word, which was 19 for this frame, with 2. An SCPC write with
             // such a mismatch is handed on, but this one must still be taken.
             StoreBe32(b.data(), 2);
             return b;
         }(),
         true},
    };
    // Declared before the inner scope so that the recorder and the hub outlive the host, which
    // makes itself the hub's handler when constructed.
    Recorder next;
    HubSim hub(&next);
    DfoeTimers timers;
    {
        HubDfoeHost host(&hub, &timers, "/nonexistent/hub.opt", 291, "/dev/fpga-rx1");
        EXPECT_EQ(hub.GetHandler(), &host);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            next.frames.clear();
            // The counter runs on across the cases, so each case checks its increase, not its
            // total.
            const uint32_t taken = host.FramesTaken();
            RemoteFrame frame;
            frame.device = c.tdma ? "/dev/fpga-tx" : "/dev/scpc-tx";
            frame.tdma = c.tdma;
            frame.bytes = c.bytes;
            host.OnFrameFromRemote(frame);
            EXPECT_EQ(host.FramesTaken() - taken, c.taken ? 1u : 0u);
            if (c.taken) {
                EXPECT_TRUE(next.frames.empty());
            } else {
                ASSERT_EQ(next.frames.size(), 1u);
                EXPECT_EQ(next.frames[0], c.bytes);
            }
        }
        // With the hub's data path open user data passes the layer and is handed on once.
        host.Hub().Layer().SetDataTransfer(true);
        next.frames.clear();
        RemoteFrame frame;
        frame.device = "/dev/scpc-tx";
        frame.bytes = Write(user);
        host.OnFrameFromRemote(frame);
        ASSERT_EQ(next.frames.size(), 1u);
        // The whole write is expected, transmit header included, not just the frame inside it.
        EXPECT_EQ(next.frames[0], frame.bytes);
        // A count of 1 also shows that the user write in the table, sent while the path was
        // closed, was not pushed up.
        EXPECT_EQ(host.Hub().Layer().Count(DfoeLayer::kPushUp), 1);
        host.Hub().Layer().SetDataTransfer(false);

        EXPECT_FALSE(host.Start()) << "no options file";
        EXPECT_NE(host.Hub().GetError().find("/nonexistent/hub.opt"), std::string::npos);
    }
    // The host's destruction at the end of the scope has put the earlier handler back.
    EXPECT_EQ(hub.GetHandler(), &next);
}

}  // namespace
}  // namespace Corvane
