/*
 * Exercises the shim between a device driver and the protocol stack from both ends. Transmit
 * packets are queued with PushDown or offered by a Recorder above, then taken out with
 * DequeueTxPacket. Received bytes go into an area from AllocateRxBuffer and come back through
 * ReceivePacket, which passes them up. Counters build up over the life of a shim, so later
 * expectations in a test include the earlier steps. Ownership of a buffer moves with these calls,
 * and the return value of PushDown tells who must release it.
 */
#include "net/core/DeviceShim.h"

#include <gtest/gtest.h>

#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// A driver that only counts the shim's requests to write.
class FakeDriver : public Devices::Driver {
public:
    int EnableWrite(int value) override
    {
        // Counts calls whatever the value, so a request made for a refused packet shows up too.
        ++enables;
        return value;
    }
    int enables = 0;
};

class DeviceShimTest : public PoolBooksTest {
protected:
    // Builds the driver-side buffer of an FPGA receive: records back to back.
    static Bytes Records(std::initializer_list<uint32_t> lengths)
    {
        Bytes out;
        for (uint32_t n : lengths) {
            uint8_t word[4];
            // A record is a four-byte big-endian length followed by that many bytes, so lengths 60
            // and 100 give 64 + 104 = 168 bytes.
            StoreBe32(word, n);
            out.insert(out.end(), word, word + 4);
            // The fill starts at the record's own length (60, 61, ... for 60), so records of
            // different length also differ in content and a mix-up is noticed.
            for (uint32_t i = 0; i < n; ++i)
                out.push_back(uint8_t(n + i));
        }
        return out;
    }
    // Delivers bytes the way a driver does: into an allocated area, then ReceivePacket.
    static void Deliver(DeviceShim& shim, const Bytes& bytes)
    {
        uint8_t* area = shim.AllocateRxBuffer(uint32_t(bytes.size()), 16, 0);
        // This assertion leaves only the helper, not the calling test; the caller's own
        // expectations then fail as nothing was delivered.
        ASSERT_NE(area, nullptr);
        memcpy(area, bytes.data(), bytes.size());
        // The area belongs to the shim from here on, so it is not freed here.
        shim.ReceivePacket(area, uint32_t(bytes.size()));
    }
};

TEST_F(DeviceShimTest, FullQueueRefusesAndIsReportedOncePerPeriod)
{
    LogCapture log;
    DeviceShim shim("eth0", 64, 2);
    FakeDriver driver;
    shim.SetDriver(&driver);
    MssgBuf* bufs[3];
    for (MssgBuf*& b : bufs)
        b = BufferWith({1, 2, 3});
    EXPECT_TRUE(shim.PushDown(bufs[0]));
    EXPECT_TRUE(shim.PushDown(bufs[1]));
    // With a limit of 2 the third push is refused. False means the caller still owns the buffer,
    // hence the release that follows.
    EXPECT_FALSE(shim.PushDown(bufs[2]));
    MssgBuf::Release(bufs[2], "test");
    EXPECT_EQ(shim.Count(DeviceShim::kTxErrors), 1);
    EXPECT_EQ(shim.Count(DeviceShim::kNumPushDown), 3);
    // The refused push counts as a push and also asks the driver to write: three of each, though
    // only two packets are queued.
    EXPECT_EQ(driver.enables, 3);

    shim.OnTimeout(0);
    // The line gives refused against attempted pushes, here 1 of 3.
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"print:eth0: TxQueue Saturated! [1/3 packets dropped]\r\n"});
    // Nothing was dropped since the first report, so a later timeout adds no line.
    shim.OnTimeout(1000);
    EXPECT_EQ(log.lines.size(), 1u);

    TextSink out;
    const char* queue[] = {"QUEUE"};
    shim.Command(&out, 1, queue);
    EXPECT_EQ(out.text, "queue limit 2 current len 2\n");
    // The driver is declared after the shim and so destroyed first; unbinding keeps the shim from
    // holding a pointer to a dead object.
    shim.SetDriver(nullptr);
}

TEST_F(DeviceShimTest, ReceiveBuffersAreAlignedAndCarryTheirHandle)
{
    DeviceShim shim("eth0", 64, 4);
    uint8_t* area = shim.AllocateRxBuffer(1540, 16, 2);
    ASSERT_NE(area, nullptr);
    // The offset is the remainder against the alignment: with 2, a 14-byte Ethernet header ends on
    // a 16-byte boundary (2 + 14).
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % 16, 2u);
    MssgBuf* buf = DeviceShim::BufferOf(area);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->Data(), area);
    // The handle lies big-endian in the four bytes ahead of the area. A driver holds only the bare
    // pointer, so code that overwrites these bytes cuts the way back to the buffer.
    EXPECT_EQ(LoadBe32(area - 4), buf->Handle());
    shim.FreeRxBuffer(area);

    // No room for the size behind the aligned start: nothing handed out, nothing kept.
    uint32_t free_before = MssgBuf::FreeCount();
    // Asks for 1692 bytes. A buffer taken from the pool for the attempt and not put back would
    // leave the free count one lower.
    EXPECT_EQ(shim.AllocateRxBuffer(1756 - 64, 16, 2), nullptr);
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
}

TEST_F(DeviceShimTest, PointerWithoutAHandleIsRefused)
{
    LogCapture log;
    DeviceShim shim("eth0", 64, 4);
    uint8_t fake[16] = {};
    // Sits where a handle would be for the pointer fake + 4, which both calls below are given.
    StoreBe32(fake, 0xFFFFFFF0u);
    uint32_t free_before = MssgBuf::FreeCount();
    shim.FreeRxBuffer(fake + 4);
    shim.ReceivePacket(fake + 4, 8);
    // Neither call may release a buffer on the strength of a bad handle, so the free count has to
    // stay put.
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
    EXPECT_TRUE(log.HasPart("carries no buffer handle")) << log.Text();
}

TEST_F(DeviceShimTest, FpgaRecordsGoUpOneBufferEach)
{
    FPGAShim shim("sat0-rx1", 64, 8);
    Recorder above;
    shim.SetUpper(&above);
    Deliver(shim, Records({60, 100}));
    ASSERT_EQ(above.seen.size(), 2u);
    Bytes first = Records({60}), second = Records({100});
    // The length word is stripped on the way up, so the expected data starts at byte 4.
    EXPECT_EQ(above.seen[0].data, Bytes(first.begin() + 4, first.end()));
    EXPECT_EQ(above.seen[1].data, Bytes(second.begin() + 4, second.end()));
    EXPECT_EQ(shim.Count(DeviceShim::kRxCount), 2);
    // Only record contents count: 60 + 100, without the two length words.
    EXPECT_EQ(shim.Count(DeviceShim::kRxBytes), 160);
    EXPECT_EQ(shim.Count(DeviceShim::kRxErrors), 0);
}

TEST_F(DeviceShimTest, CorruptFpgaRecordsDropTheRest)
{
    struct Case {
        const char* what;
        Bytes bytes;
        size_t delivered;
        const char* line;
    } cases[] = {
        {"zero length first", Records({0}), 0, "prefix missing or zero"},
        {"length beyond the data",
         [] {
             Bytes b = Records({20});
             // The prefix still says 20, but only 14 - 4 = 10 bytes follow it.
             b.resize(14);
             return b;
         }(),
         0, "too small"},
        {"good record then 2 stray bytes",
         [] {
             Bytes b = Records({20});
             // Two bytes cannot hold a four-byte length, which is reported with the same text as a
             // zero length.
             b.push_back(0);
             b.push_back(1);
             return b;
         }(),
         1, "prefix missing or zero"},
        {"good record then a zero length",
         [] {
             Bytes b = Records({20});
             Bytes z = Records({0});
             b.insert(b.end(), z.begin(), z.end());
             return b;
         }(),
         1, "prefix missing or zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // A new shim and log for each case keep the expected error count and line count at exactly
        // one.
        FPGAShim shim("sat0-rx1", 64, 8);
        Recorder above;
        shim.SetUpper(&above);
        Deliver(shim, c.bytes);
        // Records ahead of the bad one are still delivered; the error affects only what follows.
        EXPECT_EQ(above.seen.size(), c.delivered);
        EXPECT_EQ(shim.Count(DeviceShim::kRxErrors), 1);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(c.line), std::string::npos) << log.lines[0];
    }
}

TEST_F(DeviceShimTest, FpgaTransmitRecordsAndMeshFlag)
{
    FPGAShim shim("sat0-tx", 64, 8);
    MssgBuf* packet = BufferWith(Bytes(100, 0x33));
    packet->m_mesh_peer = 0x45;
    EXPECT_TRUE(shim.PushDown(packet));
    PullRequest request = PullRequest::ForVr(1);
    uint32_t length = 0;
    uint8_t* data = shim.DequeueTxPacket(&request, &length);
    ASSERT_NE(data, nullptr);
    // The shim puts 10 bytes ahead of the 100: a four-byte length and six more. The length does
    // not count itself, so it reads 110 - 4 = 106 (0x6A), and the packet starts at byte 10.
    EXPECT_EQ(length, 110u);
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0x00, 0x00, 0x00, 0x6A}));
    EXPECT_EQ(data[10], 0x33);
    EXPECT_EQ(request.Mesh(), 1);
    EXPECT_EQ(shim.Count(DeviceShim::kTxBytes), 110);
    // Dequeued data belongs to the caller, and FreeRxBuffer returns it to the pool although it was
    // never received.
    shim.FreeRxBuffer(data);

    // Pulled from above when nothing is queued; no mesh peer clears the flag.
    Recorder above;
    shim.SetUpper(&above);
    above.Offer(BufferWith(Bytes(20, 1)));
    // The same request object is used again, so its mesh flag must be rewritten from 1 to 0 and
    // not just left alone.
    data = shim.DequeueTxPacket(&request, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 30u);
    EXPECT_EQ(request.Mesh(), 0);
    shim.FreeRxBuffer(data);

    // A full queue hands the buffer back exactly as it came.
    FPGAShim small("sat0-tx", 64, 0);
    MssgBuf* back = BufferWith(Bytes(5, 9));
    uint32_t offset = back->m_offset;
    // A limit of 0 refuses at once. Offset and length must be unchanged, or a caller that tries
    // again would send a packet with a header already in it.
    EXPECT_FALSE(small.PushDown(back));
    EXPECT_EQ(back->m_offset, offset);
    EXPECT_EQ(back->m_length, 5u);
    MssgBuf::Release(back, "test");

    // Without room for the record header: counted and released.
    MssgBuf* tight = BufferWith(Bytes(5, 9), 8);
    // Eight bytes are too few for the 10-byte header. The result is true although the packet is
    // dropped: the shim has taken the buffer, and the caller must not release it again.
    EXPECT_TRUE(shim.PushDown(tight));
    EXPECT_EQ(shim.Count(DeviceShim::kTxErrors), 1);
    // Pulled from above without that room: counted once more, released, nothing sent.
    above.Offer(BufferWith(Bytes(5, 9), 8));
    EXPECT_EQ(shim.DequeueTxPacket(&request, &length), nullptr);
    EXPECT_EQ(shim.Count(DeviceShim::kTxErrors), 2);
}

TEST_F(DeviceShimTest, TdmaShimFlushesOutOfNetworkAndZeroesItsTrailer)
{
    TDMAShim shim("sat0-tx", 64, 8);
    Recorder above;
    shim.SetUpper(&above);
    shim.SetNetworkState(2);
    shim.SetTrailerBytes(6);
    // Queued while the state is 2, this packet is discarded by the next dequeue, which takes the
    // offered one instead.
    EXPECT_TRUE(shim.PushDown(BufferWith(Bytes(50, 7))));

    // A pulled packet whose buffer holds stale bytes behind its data.
    MssgBuf* pulled = BufferWith(Bytes(100, 0x11));
    memset(pulled->AddTrailer(6), 0xEE, 6);
    // Shortening the length leaves the 0xEE bytes in place behind the data, so a trailer that was
    // added but not cleared would send them.
    pulled->m_length -= 6;
    above.Offer(pulled);

    uint32_t length = 0;
    uint8_t* data = shim.DequeueTxPacket(nullptr, &length);
    ASSERT_NE(data, nullptr);
    // Header 10, data 100 and trailer 6 make 116, with the trailer from byte 110. The length word
    // stays 106, as for 100 bytes without a trailer.
    EXPECT_EQ(length, 116u);
    EXPECT_EQ(shim.GetQueueLength(), 0);  // the queued packet was released
    EXPECT_EQ(Bytes(data + 110, data + 116), Bytes(6, 0));
    EXPECT_EQ(LoadBe32(data), 106u);
    shim.FreeRxBuffer(data);

    // Nothing anywhere: counted, none.
    EXPECT_EQ(shim.DequeueTxPacket(nullptr, &length), nullptr);
    EXPECT_EQ(shim.Count(DeviceShim::kNumPulldown), 2);
    // The dequeue that found nothing is counted here as well.
    EXPECT_EQ(shim.Count(DeviceShim::kTxCount), 2);

    // In the network the queue is served first.
    shim.SetNetworkState(3);
    EXPECT_TRUE(shim.PushDown(BufferWith(Bytes(50, 7))));
    data = shim.DequeueTxPacket(nullptr, &length);
    ASSERT_NE(data, nullptr);
    // 10 + 50 + 6: the packet queued in state 3 is kept and sent.
    EXPECT_EQ(length, 66u);
    shim.FreeRxBuffer(data);
}

TEST_F(DeviceShimTest, EmptyDequeueAndPlainReceive)
{
    DeviceShim shim("eth0", 64, 4);
    uint32_t length = 99;
    EXPECT_EQ(shim.DequeueTxPacket(nullptr, &length), nullptr);
    EXPECT_EQ(shim.Count(DeviceShim::kNumPulldown), 1);
    // Goes up by one per dequeue call even when nothing is sent, while the burst count stays at 0.
    EXPECT_EQ(shim.Count(DeviceShim::kTxCount), 1);
    EXPECT_EQ(shim.Count(DeviceShim::kTxBursts), 0);

    // No upper layer: a received packet is released by the shim.
    uint8_t* area = shim.AllocateRxBuffer(64, 16, 2);
    ASSERT_NE(area, nullptr);
    shim.ReceivePacket(area, 64);
    // The bytes are counted even though no layer takes the packet.
    EXPECT_EQ(shim.Count(DeviceShim::kRxBytes), 64);
}

}  // namespace
