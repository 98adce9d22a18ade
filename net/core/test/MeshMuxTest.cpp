// The mesh multiplexers: the satellite-MAC multiplexer's mesh header both ways to the byte
// (short frames, frames for other units, frames without a sender), its keyed pulls; the pad
// multiplexer's mesh key from the mesh ARP table and its pulls, where a buffer the mesh path
// took is never also returned.
#include "net/core/MeshMux.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "net/core/RmtMeshArp.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

class SatmacTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        mux.SetOwnId(0x0123);
        mux.AddMapping(MUX::SATMAC::Up::kOrdinaryKey, &ordinary);
        mux.AddMapping(MUX::SATMAC::Up::kMeshKey, &mesh);
        mux.SetLower(&below);
    }
    MUX::SATMAC::Up mux;
    Recorder ordinary{"ordinary"}, mesh{"mesh"}, below{"below"};
};

TEST_F(SatmacTest, UpSeparatesMeshFramesForThisUnit)
{
    struct Case {
        Bytes frame;
        bool taken;
        Recorder* to;
        uint32_t peer;
        MUX::SATMAC::Up::Stat counter;
    } cases[] = {
        {{0x01, 0x23, 0x80, 0x45, 9}, true, &mesh, 0x45, MUX::SATMAC::Up::kRxPacketsMesh},
        {{0x01, 0x23, 0xC0, 0x45}, true, &mesh, 0x4045, MUX::SATMAC::Up::kRxPacketsMesh},
        {{0x01, 0x24, 0x80, 0x45}, false, nullptr, 0, MUX::SATMAC::Up::kRxDropped},
        {{0x01, 0x23, 0x80, 0x00}, false, nullptr, 0, MUX::SATMAC::Up::kRxDropped},
        {{0x01, 0x23, 0x80}, false, nullptr, 0, MUX::SATMAC::Up::kRxDropped},
        {{0x01}, false, nullptr, 0, MUX::SATMAC::Up::kRxDropped},
        {{}, false, nullptr, 0, MUX::SATMAC::Up::kRxDropped},
        {{0x81, 0x23, 0x7F, 0xE0}, true, &ordinary, 0, MUX::SATMAC::Up::kRxPackets},
        {{0x81}, true, &ordinary, 0, MUX::SATMAC::Up::kRxPackets},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.frame));
        MUX::SATMAC::Up fresh;
        fresh.SetOwnId(0x0123);
        Recorder o{"o"}, m{"m"};
        fresh.AddMapping(0, &o);
        fresh.AddMapping(1, &m);
        MssgBuf* buf = BufferWith(c.frame);
        EXPECT_EQ(c.taken, fresh.PushUp(buf));
        EXPECT_EQ(1, fresh.Count(c.counter));
        if (!c.taken) {
            EXPECT_TRUE(o.seen.empty() && m.seen.empty());
            MssgBuf::Release(buf, "test");
            continue;
        }
        Recorder& to = c.to == &mesh ? m : o;
        ASSERT_EQ(1u, to.seen.size());
        EXPECT_EQ(c.frame, to.seen[0].data);  // the header stays in the frame
    }
    // The peer lands in the mesh peer word.
    mesh.accept = false;
    MssgBuf* buf = BufferWith({0x01, 0x23, 0x80, 0x45});
    EXPECT_FALSE(mux.PushUp(buf));
    EXPECT_EQ(0x45u, buf->m_mesh_peer);
    EXPECT_EQ(1, mux.Count(MUX::SATMAC::Up::kRxDroppedMesh));
    MssgBuf::Release(buf, "test");
}

TEST_F(SatmacTest, DownWritesTheMeshHeaderOverTheFrame)
{
    MssgBuf* buf = BufferWith({0xAA, 0xBB, 0xCC, 0xDD, 0xEE});
    buf->m_mesh_peer = 0x0045;
    EXPECT_TRUE(mux.PushDown(buf));
    ASSERT_EQ(1u, below.seen.size());
    EXPECT_EQ((Bytes{0x00, 0x45, 0x81, 0x23, 0xEE}), below.seen[0].data);
    EXPECT_EQ(1, mux.Count(MUX::SATMAC::Up::kTxPackets));

    for (const Bytes& frame : {Bytes{1, 2, 3, 4}, Bytes{1, 2, 3}}) {
        MssgBuf* refused = BufferWith(frame);
        refused->m_mesh_peer = frame.size() == 4 ? 0 : 0x45;  // no peer, or too short
        EXPECT_FALSE(mux.PushDown(refused));
        EXPECT_EQ(frame, Bytes(refused->Data(), refused->Data() + refused->m_length));
        MssgBuf::Release(refused, "test");
    }
    EXPECT_EQ(2, mux.Count(MUX::SATMAC::Up::kTxDropped));
    EXPECT_EQ(1u, below.seen.size());
}

TEST_F(SatmacTest, PullsTakeFromTheLayerOfTheRequestsMeshFlag)
{
    PullRequest request = PullRequest::ForVr(3);
    MssgBuf* frame = BufferWith({1, 2, 3, 4, 5});
    ordinary.Offer(frame);
    EXPECT_EQ(frame, mux.PullDown(&request));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5}), Bytes(frame->Data(), frame->Data() + 5));
    MssgBuf::Release(frame, "test");

    request.SetMesh(1);
    MssgBuf* meshy = BufferWith({1, 2, 3, 4, 5});
    meshy->m_mesh_peer = 0x77;
    mesh.Offer(meshy);
    EXPECT_EQ(meshy, mux.PullDown(&request));
    EXPECT_EQ((Bytes{0x00, 0x77, 0x81, 0x23, 5}), Bytes(meshy->Data(), meshy->Data() + 5));
    MssgBuf::Release(meshy, "test");

    MssgBuf* peerless = BufferWith({1, 2, 3, 4});
    mesh.Offer(peerless);
    EXPECT_EQ(nullptr, mux.PullDown(&request));  // released
    EXPECT_EQ(1, mux.Count(MUX::SATMAC::Up::kTxDropped));
    EXPECT_EQ(nullptr, mux.PullDown(&request));             // nothing waiting
    EXPECT_EQ(3, mux.Count(MUX::SATMAC::Up::kTxAttempts));  // a dropped pull is no attempt
    EXPECT_EQ(2, mux.Count(MUX::SATMAC::Up::kTxPackets));

    mux.AddMapping(MUX::SATMAC::Up::kMeshKey, nullptr);
    LogCapture log;
    EXPECT_EQ(nullptr, mux.PullDown(&request));
    EXPECT_TRUE(log.Has("3:SATMAC layer has no upper layer attached!\n"));
}

TEST_F(SatmacTest, Console)
{
    TextSink out;
    const char* stats[] = {"stats"};
    mux.Command(&out, 1, stats);
    EXPECT_NE(std::string::npos, out.Take().find("rx_packets_mesh = 0"));
    const char* dump[] = {"mux", "dump"};
    mux.Command(&out, 2, dump);
    EXPECT_EQ(0u, out.Take().find("Default up"));
    mux.Command(&out, 0, nullptr);
    EXPECT_EQ("satmac stats| mux\n", out.Take());
}

class Owner : public RmtMeshArp::Owner {
public:
    void Hook23(uint16_t) override {}
};

class PadTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        pad.SetUpper(&above);
        pad.AddMapping(0, &star);
        pad.AddMapping(0x45, &peer);
    }
    MssgBuf* Packet(uint32_t flags, uint32_t next_hop, uint32_t mesh_peer = 0)
    {
        MssgBuf* buf = BufferWith(Ipv4Packet(17, 8));
        buf->m_flags = flags;
        buf->m_vlan = 2;
        buf->m_next_hop = next_hop;
        buf->m_mesh_peer = mesh_peer;
        return buf;
    }
    MUX::PM::Down pad;
    Recorder above{"above"}, star{"star"}, peer{"peer"};
};

TEST_F(PadTest, PushDownTakesTheMeshKeyOfUnreliableTraffic)
{
    EXPECT_TRUE(pad.PushDown(Packet(MssgBuf::kFlagUnreliable, 0x0A000005)));  // no table
    EXPECT_EQ(1u, star.seen.size());
    Owner owner;
    RmtMeshArp arp(&owner);
    RmtMeshArp::RmtMeshArpEntry entry{0x45, 2, 0, 0, IpAddr(0x0A000005), 3};
    ASSERT_TRUE(arp.Add(entry));
    EXPECT_TRUE(pad.PushDown(Packet(MssgBuf::kFlagUnreliable, 0x0A000005)));
    EXPECT_EQ(1u, peer.seen.size());
    EXPECT_TRUE(pad.PushDown(Packet(0, 0x0A000005)));                         // reliable
    EXPECT_TRUE(pad.PushDown(Packet(MssgBuf::kFlagUnreliable, 0x0A000006)));  // no entry
    EXPECT_EQ(3u, star.seen.size());
    EXPECT_EQ(4, pad.Count(MUX::PM::Down::kTxAttempts));
    EXPECT_EQ(4, pad.Count(MUX::PM::Down::kTxPackets));
}

TEST_F(PadTest, PullsHandMeshBuffersToTheMeshPathAndReturnNone)
{
    Owner owner;
    RmtMeshArp arp(&owner);
    MssgBuf* ordinary = Packet(0, 0);
    above.Offer(ordinary);
    EXPECT_EQ(ordinary, pad.PullDown(nullptr));
    MssgBuf::Release(ordinary, "test");

    above.Offer(Packet(MssgBuf::kFlagUnreliable, 0, 0x45));
    EXPECT_EQ(nullptr, pad.PullDown(nullptr));
    EXPECT_EQ(1u, peer.seen.size());  // taken once, by the mesh path only
    EXPECT_EQ(2, pad.Count(MUX::PM::Down::kTxPackets));

    peer.accept = false;
    above.Offer(Packet(MssgBuf::kFlagUnreliable, 0, 0x45));
    EXPECT_EQ(nullptr, pad.PullDown(nullptr));  // refused: released here
    EXPECT_EQ(1, pad.Count(MUX::PM::Down::kTxDropped));
    EXPECT_EQ(nullptr, pad.PullDown(nullptr));  // nothing above
    EXPECT_EQ(4, pad.Count(MUX::PM::Down::kTxAttempts));

    Options options;
    ASSERT_TRUE(ParseOptionsText(&options, "[PAD]\nmax_pulldown_attempts = 0\n", true));
    EXPECT_TRUE(pad.Reload(&options));
    MssgBuf* waiting = Packet(0, 0);
    above.Offer(waiting);
    int pulls = above.pulls;
    EXPECT_EQ(nullptr, pad.PullDown(nullptr));
    EXPECT_EQ(pulls, above.pulls);  // nothing is pulled from above
    Options none;
    pad.Reload(&none);
    EXPECT_EQ(14, pad.GetPadParams().GetWord(0));
    EXPECT_EQ(waiting, pad.PullDown(nullptr));
    MssgBuf::Release(waiting, "test");

    MUX::PM::Down alone;
    LogCapture log;
    EXPECT_EQ(nullptr, alone.PullDown(nullptr));
    EXPECT_TRUE(log.Has("print:PMux layer has no upper layer attached!\n"));
}

TEST_F(PadTest, PushUpAndConsole)
{
    EXPECT_TRUE(pad.PushUp(Packet(0, 0)));
    above.accept = false;
    MssgBuf* refused = Packet(0, 0);
    EXPECT_FALSE(pad.PushUp(refused));
    MssgBuf::Release(refused, "test");
    EXPECT_EQ(1, pad.Count(MUX::PM::Down::kRxPackets));
    EXPECT_EQ(1, pad.Count(MUX::PM::Down::kRxDropped));
    TextSink out;
    const char* params[] = {"params"};
    pad.Command(&out, 1, params);
    EXPECT_EQ("max_pulldown_attempts = 14\n", out.Take());
    // The words after "params" go to the table.
    const char* set[] = {"params", "set", "max_pulldown_attempts", "9"};
    pad.Command(&out, 4, set);
    out.Take();
    pad.Command(&out, 1, params);
    EXPECT_EQ("max_pulldown_attempts = 9\n", out.Take());
    pad.Command(&out, 0, nullptr);
    EXPECT_EQ("params | stats", out.Take());
}

}  // namespace
}  // namespace Corvane
