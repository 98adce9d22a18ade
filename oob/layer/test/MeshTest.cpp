// The mesh receive layer: status block to trailer, the receive filter, the mesh check
// between states 3 and 4, the console commands, and the two statistics objects.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "messages/MssgBuf.h"
#include "messages/NmsNRDMeshDebugRequestMsg.h"
#include "messages/NmsNRDRemoteStatusMsg.h"
#include "net/core/RmtMeshArp.h"
#include "oob/RemoteAcquisitionState.h"
#include "oob/layer/OOBMesh.h"
#include "oob/layer/OOBRemote.h"
#include "qos/NrdReportHook.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Text from both print hooks piles up here. SetUp clears it, and a test that compares the whole
// string clears it again just before the step it checks.
std::string g_printed;

// Formats into a fixed buffer, so a single print longer than 1023 characters is cut in g_printed,
// while the return value is still the full length that vsnprintf computed.
int CapturePrint(const char* fmt, va_list args)
{
    char text[1024];
    int n = vsnprintf(text, sizeof text, fmt, args);
    g_printed += text;
    return n;
}
int CapturePrintLevel(int, const char* fmt, va_list args)
{
    return CapturePrint(fmt, args);
}

// Holds copies of the reports, so a test can read them after the call that sent them has returned.
std::vector<NmsNRDMeshDebugStatsMsg> g_reports;
// The cast is unchecked: this sender may be installed only while the messages being sent are
// NmsNRDMeshDebugStatsMsg. The debug statistics test therefore installs it around a single
// OnTimeout call.
bool CaptureReport(CEncodableItem* message)
{
    g_reports.push_back(*static_cast<NmsNRDMeshDebugStatsMsg*>(message));
    return true;
}

// Reschedule claims success and arms nothing, so no timer fires by itself. Tests read m_duration
// and IsActive to see what was scheduled, and call OnTimeout themselves to play an expiry.
class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

// The layer above: records what it is offered, with the 36 bytes behind the data.
class Upper : public ::Protocol {
public:
    Upper() : Protocol(string("upper", false)) {}
    // Records the burst before deciding, so a refused one shows up in data too. The trailer lies
    // directly behind m_length bytes of data and has to be read before Release gives the buffer
    // back. Returning false leaves the buffer with the caller; returning true means it was
    // released here.
    bool PushUp(MssgBuf* buf) override
    {
        data.emplace_back(buf->Data(), buf->Data() + buf->m_length);
        trailers.push_back(OOBTrailer::Read(buf->Data() + buf->m_length));
        if (!take)
            return false;
        MssgBuf::Release(buf, "upper");
        return true;
    }
    std::vector<Bytes> data;
    std::vector<OOBTrailer> trailers;
    // Set to false to play a layer above that refuses the burst.
    bool take = true;
};

// Gives the mesh layer the two things these tests need from the stack: whether this is a mesh
// remote, which a test can switch, and the over-the-air counters, which a test can read back.
class Stack : public OOB::MeshStack {
public:
    bool IsMeshRemote() override { return mesh; }
    MeshOtaStats* GetMeshOtaStats() override { return &ota; }
    bool mesh = true;
    MeshOtaStats ota;
};

class ArpOwner : public RmtMeshArp::Owner {
public:
    void Hook23(uint16_t) override {}
};

// A remote that shares the state word, to read "remotestate".
class PlainRemote : public OOB::Remote {
public:
    // Takes the fixture's state word by pointer, so a change of state made by the mesh layer is
    // visible to this remote without any call between the two.
    explicit PlainRemote(uint32_t* state) : Remote(state, nullptr, nullptr) {}
    bool PushDown(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "test");
        return true;
    }
    MssgBuf* PullDown(PullRequest*) override { return nullptr; }
    void AppendDemandWord(MssgBuf*) override {}
};

constexpr uint16_t kOwn = 0x0123;
constexpr uint16_t kPeer = 0x0456;

// One received burst as the second receiver delivers it (default lengths 82 and 88): the
// 2-byte prefix, the link header and body, and the raw status block at byte 88.
struct Burst {
    uint16_t address = kOwn;     // link address word (mesh destination)
    uint16_t code = kPeer;       // bytes 2-3 (mesh source / control code)
    uint8_t kind = 0x00;         // byte 4
    // Bits 16 to 23 hold 0xAB, which is the remote number 171 that the dump test filters on and
    // expects in its printed line.
    uint32_t raw0 = 0x00AB3C00;  // address and SNR bits
    uint16_t fo = 0;             // raw frequency offset
    uint32_t slot = 5;
    uint32_t timing = 0x900;
    bool crc = true;
    uint32_t status_bits = 0;  // raw status bits 15-11
    uint32_t length = 124;     // bytes delivered
};

// Builds the burst in a pool buffer that the caller owns, normally passing it straight to PushUp.
// The status block is 9 big-endian words at byte 88, so a complete burst is 88 + 36 = 124 bytes,
// the default length.
MssgBuf* Make(const Burst& b)
{
    MssgBuf* buf = MssgBuf::Allocate("test", MssgBuf::kDefaultHeadroom);
    // The whole block is written even when fewer bytes are delivered: stale bytes behind
    // the delivered ones must not be taken for a status block.
    buf->m_length = b.length;
    uint8_t* p = buf->Data();
    memset(p, 0, 124);
    StoreBe16(p + 2, b.address);
    StoreBe16(p + 4, b.code);
    p[6] = b.kind;
    // Each body byte holds its own offset in the delivered burst, so an expected value tells where
    // it came from: 81 at the end of the data is delivered byte 81.
    for (uint32_t i = 8; i < 82; ++i)
        p[i] = static_cast<uint8_t>(i);
    {
        uint8_t* raw = p + 88;
        // Several words carry extra high bits on purpose: 0xF000 over the slot, 0xC5, 0xC04 and
        // 0xF123. The trailer must come out with 5, 0x05, 0x004 and 0x123, which shows that the
        // layer masks each field instead of copying the word.
        uint32_t words[9] = {b.raw0, b.fo, 0xF000u | b.slot, b.timing, 0xC5, 0xC04,
                             0xDEADBEEF, 0xF123, (b.status_bits << 11) | (b.crc ? 0x400u : 0)};
        for (int k = 0; k < 9; ++k)
            StoreBe32(raw + 4 * k, words[k]);
    }
    return buf;
}

// Wires one mesh layer to a recording upper layer, a stack stub and a timer manager that does not
// fire. The buffer pool, the print hooks and the remote acquisition state live outside the
// fixture, so they are captured or reset around each test.
class MeshTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The previous hooks are kept so that TearDown can put them back; otherwise later tests in
        // the same process would print into g_printed.
        m_print = SetPrintHook(CapturePrint);
        m_print_level = SetPrintLevelHook(CapturePrintLevel);
        g_printed.clear();
        g_reports.clear();
        SetRemoteAcquisitionState(0);
        mesh.SetManager(&manager);
        mesh.SetUpper(&upper);
        mesh.SetStackMgr(&stack);
        mesh.SetHDLCAddress(kOwn);
        Reload("");
        // One allocate and release makes the pool grow before the free buffers are counted. If the
        // first burst caused the growth instead, the count in ExpectNoLeak would differ without
        // any leak.
        MssgBuf::Release(MssgBuf::Allocate("test", 0), "test");  // the pool has grown
        free_before = MssgBuf::FreeCount();
    }
    void TearDown() override
    {
        SetPrintHook(m_print);
        SetPrintLevelHook(m_print_level);
        SetRemoteAcquisitionState(0);
    }
    // The text is appended behind the [MODEM_PARAMETERS] heading, so bare keys land in that group
    // until the text opens a group of its own. A failed ASSERT here leaves this helper but not the
    // test that called it.
    void Reload(const std::string& text)
    {
        std::string all = "[MODEM_PARAMETERS]\nrx2_symrate = 1048576\n" + text;
        ASSERT_TRUE(options.Parse(all.c_str(), true)) << options.GetError();
        ASSERT_TRUE(mesh.Reload(&options, 82, 88));
    }
    // Every buffer handed to the layer came back to the pool or went to the upper layer.
    void ExpectNoLeak() { EXPECT_EQ(free_before, MssgBuf::FreeCount()); }
    // A console line through a handler that takes (out, argc, argv).
    template <class T, class R>
    std::string Run(T* object, R (T::*handler)(Writable*, int, char**),
                    std::vector<std::string> words)
    {
        // The handler gets writable char pointers into the strings of words. That vector is a
        // by-value copy that lives until Run returns, so a handler may modify its arguments
        // without touching the caller's text.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        Console::MemorySession session;
        (object->*handler)(&session, static_cast<int>(argv.size()), argv.data());
        return session.out;
    }

    // A fixed clock: the value 5000 is what the debug statistics report must carry as its tick.
    FakeTick tick{5000};
    TestManager manager;
    // The state word is owned here and shared by pointer. It is declared before mesh, so it is
    // constructed first and outlives the layer.
    uint32_t state = 0;
    OOB::Mesh mesh{&state};
    Upper upper;
    Stack stack;
    Options options;
    uint32_t free_before = 0;
    PrintHook m_print = nullptr;
    PrintLevelHook m_print_level = nullptr;
};

TEST_F(MeshTest, ReloadDerivesTheDemodulationCodeAndScales)
{
    // With modulation type 0 the code follows the spreading factor: 2, 4, 8 and 16 give 5, 6, 7
    // and 8, and the other two factors tried, 1 and 3, fall back to 2. With type 2 the code is 4,
    // and with types 1 and 3 it is 3.
    struct Case {
        unsigned modtype, spreading, code;
    } cases[] = {{0, 2, 5}, {0, 4, 6}, {0, 8, 7}, {0, 16, 8}, {0, 1, 2}, {0, 3, 2},
                 {2, 4, 4}, {1, 4, 3}, {3, 1, 3}};
    for (const Case& c : cases) {
        char text[128];
        snprintf(text, sizeof text, "rx2_modtype = %u\nrx2_spreading_factor = %u\n", c.modtype,
                 c.spreading);
        Reload(text);
        EXPECT_EQ(c.code, mesh.DemodCode()) << c.modtype << "/" << c.spreading;
    }
    EXPECT_FLOAT_EQ(1.0f, mesh.FoScale());
    // The symbol rate is divided by 512 with rounding, hence the added 256: 1048576 gives 2048.
    EXPECT_EQ((1048576u + 256) >> 9, mesh.FoHzFactor());
    EXPECT_TRUE(mesh.IsActive());
    EXPECT_EQ(1000u, mesh.m_duration);

    // Without options: the defaults, and the assigned address survives a reload.
    ASSERT_TRUE(mesh.Reload(nullptr, 90, 96));
    EXPECT_EQ(3u, mesh.DemodCode());
    EXPECT_EQ(90u, mesh.PacketLength());
    EXPECT_EQ(96u, mesh.StatusOffset());
    EXPECT_EQ(kOwn, mesh.GetHDLCAddress());
    EXPECT_EQ(20, mesh.CheckCountdown());

    // Opening [UCP] ends the group that the helper started, so bring_down_mesh is read from one
    // group and the two check settings from another. The timeout is given in seconds and scheduled
    // in milliseconds: 2 becomes a duration of 2000.
    Reload("[UCP]\nbring_down_mesh = 1\n[OOB-Mesh]\nmesh_check_timeout = 2\n"
           "in_mesh_check_countdown = 6\n");
    EXPECT_EQ(1, mesh.Param("bring_down_mesh"));
    EXPECT_EQ(2, mesh.CheckTimeout());
    EXPECT_EQ(6, mesh.CheckCountdown());
    EXPECT_EQ(2000u, mesh.m_duration);
}

TEST_F(MeshTest, BurstForThisRemoteGoesUpWithItsTrailerBehind)
{
    Burst b;
    b.fo = 0xFFF0;  // -16: negated to +16
    b.status_bits = 0x15;
    mesh.PushUp(Make(b));
    ASSERT_EQ(1u, upper.data.size());
    const Bytes& data = upper.data[0];
    // The packet length of 82 counts the 2-byte prefix, which is cut off before the burst goes up:
    // 82 - 2 = 80. The link header is then the start of the data.
    ASSERT_EQ(80u, data.size());
    EXPECT_EQ(kOwn, LoadBe16(data.data()));
    EXPECT_EQ(kPeer, LoadBe16(data.data() + 2));
    EXPECT_EQ(81u, data[79]);  // byte 81 of the delivered burst
    const OOBTrailer& t = upper.trailers[0];
    EXPECT_EQ(0x00AB3C00u, t.word[0]);
    EXPECT_EQ(16, t.FrequencyOffset());
    EXPECT_EQ(5u, t.word[2]);
    // For this burst the layer adds 4 and subtracts 4096: 0x900 + 4 - 4096 = -1788, kept as a
    // 24-bit value, 0xFFF904. The dump test sees the same number in its printed line.
    EXPECT_EQ(static_cast<uint32_t>(0x900 + 4 - 4096) & 0xFFFFFFu, t.word[3]);
    EXPECT_EQ(0x05u, t.word[4]);
    EXPECT_EQ(0x004u, t.word[5]);
    EXPECT_EQ(0xDEADBEEFu, t.word[6]);
    EXPECT_EQ(0x123u, t.word[7]);
    // The raw status bits 15 to 11 move up to bits 31 to 27 and the CRC bit moves from 10 to 26.
    // Bit 0 of the word is set as well.
    EXPECT_EQ((0x15u << 27) | (1u << 26) | 1u, t.word[8]);
    EXPECT_EQ(0u, mesh.CrcErrors());
    // Counted in the over-the-air statistics as reliable (kind byte 0).
    EXPECT_EQ(80u - 16, stack.ota.Value(MeshOtaStats::kRxReliable));
    EXPECT_EQ(16u, stack.ota.Value(MeshOtaStats::kRxOob));
    ExpectNoLeak();
}

TEST_F(MeshTest, AcquisitionTimingAndPositiveFrequency)
{
    // Half the aperture is added to the timing of an acquisition burst: 65520 + 50 - 65536 = 34.
    // The burst with slot 5 above gets a different correction, so the slot decides which one
    // applies.
    Reload("[HOME_INROUTE]\naperture_acq = 100\n");
    Burst b;
    b.slot = 0;
    b.timing = 0xFFF0;
    b.fo = 0x0010;
    mesh.PushUp(Make(b));
    ASSERT_EQ(1u, upper.trailers.size());
    EXPECT_EQ(0xFFF0 + 50 - 65536, upper.trailers[0].TimingOffset());
    EXPECT_EQ(-16, upper.trailers[0].FrequencyOffset());
    EXPECT_TRUE(upper.trailers[0].IsAcquisition());
}

TEST_F(MeshTest, ReceiveFilter)
{
    // A burst goes up when its address is this remote's and its CRC is good. Codes 0x7FF8, 0x7FF9
    // and 0x7FFB mark fill bursts, and address bit 0x8000 marks star bursts. Neither kind goes up,
    // but in states 3 and 4 they still give a frequency sample. A status block that is one byte
    // short, 123 instead of 124, counts as a CRC error.
    struct Case {
        const char* what;
        int state;
        uint16_t address;
        uint16_t code;
        bool crc;
        uint32_t length;
        bool passed;
        uint32_t crc_errors;
        uint32_t samples;
    } cases[] = {
        {"own address", 3, kOwn, kPeer, true, 124, true, 0, 0},
        {"other address", 3, 0x0999, kPeer, true, 124, false, 0, 0},
        {"star burst to this remote", 3, kOwn | 0x8000, kPeer, true, 124, false, 0, 1},
        {"bad CRC", 4, kOwn, kPeer, false, 124, false, 1, 0},
        {"fill in state 3", 3, kOwn, 0x7FF9, true, 124, false, 0, 1},
        {"fill in state 4", 4, 0x0999, 0x7FFB, true, 124, false, 0, 1},
        {"fill out of the network", 2, kOwn, 0x7FF8, true, 124, false, 0, 0},
        {"star burst of another remote", 4, 0x8999, 0x7000, true, 124, false, 0, 1},
        {"code 0x7FFC is no fill", 3, kOwn, 0x7FFC, true, 124, true, 0, 0},
        {"status block not delivered", 3, kOwn, kPeer, true, 123, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new layer for each case starts its counters at zero, so the expected numbers are
        // absolute and the cases don't depend on their order.
        OOB::Mesh layer(&state);
        layer.SetUpper(&upper);
        layer.SetHDLCAddress(kOwn);
        ASSERT_TRUE(layer.Reload(&options, 82, 88));
        state = static_cast<uint32_t>(c.state);
        upper.data.clear();
        Burst b;
        b.address = c.address;
        b.code = c.code;
        b.crc = c.crc;
        b.length = c.length;
        // The result is true for dropped bursts too. It means that the layer has consumed the
        // buffer, not that the burst was passed on, so the caller must not release it.
        EXPECT_TRUE(layer.PushUp(Make(b)));
        EXPECT_EQ(c.passed ? 1u : 0u, upper.data.size());
        EXPECT_EQ(c.crc_errors, layer.CrcErrors());
        EXPECT_EQ(c.samples, layer.Samples());
        ExpectNoLeak();
    }
}

TEST_F(MeshTest, ShortAndOversizedBuffers)
{
    Burst b;
    // One byte is less than the prefix. The burst is dropped without a message.
    b.length = 1;
    EXPECT_TRUE(mesh.PushUp(Make(b)));
    EXPECT_EQ("", g_printed);

    // With a packet length equal to the whole data area there is no room left for the trailer
    // behind the data, so the burst is refused before anything is written there.
    ASSERT_TRUE(mesh.Reload(&options, MssgBuf::kDataSize, 88));
    b.length = 124;
    EXPECT_TRUE(mesh.PushUp(Make(b)));
    EXPECT_EQ("OOB: Mesh: buffer too small!\n", g_printed);
    g_printed.clear();

    // A configured length of 1 is shorter than the 2-byte prefix that has to be removed. The burst
    // itself is complete here, so the message is about the configured length.
    ASSERT_TRUE(mesh.Reload(&options, 1, 88));
    EXPECT_TRUE(mesh.PushUp(Make(b)));
    EXPECT_EQ("OOB: Mesh: packet too small!\n", g_printed);

    // A packet of 2 bytes leaves no link header: dropped, never read past.
    ASSERT_TRUE(mesh.Reload(&options, 2, 88));
    EXPECT_TRUE(mesh.PushUp(Make(b)));
    EXPECT_TRUE(upper.data.empty());
    EXPECT_EQ(0u, mesh.CrcErrors());
    ExpectNoLeak();
}

TEST_F(MeshTest, RefusedBurstStaysTheCallersAndIsCountedForDebug)
{
    MeshDebugStats debug;
    mesh.SetDebugStats(&debug);
    // The statistics object is attached and debugging switched on, and a slot is enabled for the
    // mesh source, kPeer. The slot is looked up by where the burst came from, not by this remote's
    // own address.
    mesh.SetDebugOn(true);
    uint32_t status = 9;
    ASSERT_EQ(1, debug.Enable(kPeer, 0, &status));
    upper.take = false;
    MssgBuf* buf = Make(Burst{});
    EXPECT_FALSE(mesh.PushUp(buf));
    // PushUp returned false, so the buffer still belongs to the test and has to be released here
    // for the pool count to balance.
    MssgBuf::Release(buf, "test");
    upper.take = true;
    EXPECT_TRUE(mesh.PushUp(Make(Burst{})));
    const MeshDebugStats::Slot* slot = debug.Find(kPeer);
    ASSERT_NE(nullptr, slot);
    // A refused burst counts as received and as dropped, so the two bursts give 2 and 1.
    EXPECT_EQ(2u, slot->rx_bursts);
    EXPECT_EQ(1u, slot->rx_dropped);
    ExpectNoLeak();
}

TEST_F(MeshTest, MeshCheckMovesBetweenStatesThreeAndFour)
{
    ArpOwner owner;
    RmtMeshArp arp(&owner);
    arp.SetManager(&manager);
    // One entry in the table, so that its disappearance can be seen when the mesh is brought down
    // further on.
    ASSERT_TRUE(arp.Add({0x77, 1, 0, 0, IpAddr(0x0A000001), 5}));

    int checks = 0;
    uint8_t verdict = 1;
    // Counts how often the in-mesh check is run and answers with whatever verdict holds at that
    // moment, so the test can change the answer without installing a new callback.
    struct Verdict : OOB::Mesh::CheckCallback {
        int* checks;
        uint8_t* verdict;
        void Invoke(InMeshCheck* c) override
        {
            ++*checks;
            c->good = *verdict;
        }
    };
    auto* v = new Verdict;
    v->checks = &checks;
    v->verdict = &verdict;
    mesh.SetInMeshCheckCallback(v);
    // The test drops its own reference; the layer uses the callback long after this, so it holds
    // one itself. The two pointers have to be set before this line, because v must not be used
    // after it.
    v->Release();
    Reload("[OOB-Mesh]\nin_mesh_check_countdown = 2\n");

    // Out of the network the expiry does nothing.
    state = 2;
    // Two expiries would be enough to complete the countdown of 2 if the remote were in the
    // network.
    mesh.OnTimeout(0);
    mesh.OnTimeout(0);
    EXPECT_EQ(0, checks);
    EXPECT_EQ(2u, state);

    // In network: not ready yet, then ready; the check runs every 2 s.
    state = 3;
    // The check does not run on this first expiry, so the expiries in state 2 did not use up the
    // countdown.
    mesh.OnTimeout(0);
    EXPECT_EQ(0, checks);
    EXPECT_EQ(3u, state);
    mesh.OnTimeout(0);
    EXPECT_EQ(1, checks);
    EXPECT_EQ(3u, state);  // not ready
    mesh.SetMeshReady(true);
    // CheckMesh is called directly, without waiting for a timer expiry. It returns true when the
    // state moves up to 4, and the new state is also published through the remote acquisition
    // state that other code reads.
    EXPECT_TRUE(mesh.CheckMesh());
    EXPECT_EQ(4u, state);
    EXPECT_EQ(4, GetRemoteAcquisitionState());

    // "remotestate" of the remote sharing the word.
    {
        PlainRemote remote(&state);
        Console::MemorySession session;
        remote.RemoteStateCommand(&session);
        EXPECT_NE(std::string::npos, session.out.find("  Modem State:      In Mesh Network"))
            << session.out;
    }

    // bring_down_mesh set: back to 3 and the satellite ARP table empty.
    mesh.Params().SetValue("bring_down_mesh", ParamValue::Integer(1));
    // Here true stands for the move down from 4 to 3. Nothing in this test hands arp to the mesh
    // layer, so the layer finds the table by another route than the setters used in SetUp.
    EXPECT_TRUE(mesh.CheckMesh());
    EXPECT_EQ(3u, state);
    EXPECT_EQ(3, GetRemoteAcquisitionState());
    EXPECT_EQ(0, arp.Count());
    // With the mesh already down and the parameter still set, there is nothing to change and the
    // result is false.
    EXPECT_FALSE(mesh.CheckMesh());
    EXPECT_EQ(3u, state);

    // A failing in-mesh check takes a mesh remote out of mesh too.
    mesh.Params().SetValue("bring_down_mesh", ParamValue::Integer(0));
    EXPECT_TRUE(mesh.CheckMesh());
    EXPECT_EQ(4u, state);
    verdict = 0;
    // The state is read after the second call and not between the two, so the test does not fix
    // which of them takes the remote out of mesh.
    mesh.CheckMesh();
    mesh.CheckMesh();
    EXPECT_EQ(3u, state);
}

TEST_F(MeshTest, CheckResetsTheFrequencySamples)
{
    state = 3;
    Burst fill;
    fill.code = 0x7FF8;
    // Read as a signed 16-bit number 0xFFFE is -2, so each fill burst adds +2 and the two together
    // make the sum of 4.
    fill.fo = 0xFFFE;  // +2 after negation
    mesh.PushUp(Make(fill));
    mesh.PushUp(Make(fill));
    EXPECT_EQ(2u, mesh.Samples());
    EXPECT_EQ(4, mesh.FrequencySampleSum());
    // The check drops both the count and the sum, so each interval between checks starts with an
    // empty set of samples.
    mesh.CheckMesh();
    EXPECT_EQ(0u, mesh.Samples());
    EXPECT_EQ(0, mesh.FrequencySampleSum());
}

TEST_F(MeshTest, MeshSwitchCommand)
{
    EXPECT_EQ("----------------Bringing down mesh ------------------------------\r\n",
              Run(&mesh, &OOB::Mesh::MeshSwitch, {"mesh", "off"}));
    EXPECT_EQ(1, mesh.Param("bring_down_mesh"));
    EXPECT_EQ("----------------Enabled mesh ------------------------------\r\n",
              Run(&mesh, &OOB::Mesh::MeshSwitch, {"mesh", "toggle"}));
    EXPECT_EQ(0, mesh.Param("bring_down_mesh"));
    Run(&mesh, &OOB::Mesh::MeshSwitch, {"mesh", "toggle"});
    EXPECT_EQ(1, mesh.Param("bring_down_mesh"));
    // Finding the text at position 0 means that the output starts with the usage line. The
    // parameter keeps its value of 1 when the argument is missing.
    EXPECT_EQ(0u, Run(&mesh, &OOB::Mesh::MeshSwitch, {"mesh"}).find("Usage: mesh on|off|toggle\r\n"));
    EXPECT_EQ(1, mesh.Param("bring_down_mesh"));

    stack.mesh = false;
    EXPECT_EQ("This is a non-mesh remote - mesh command is only supported on mesh remotes!\n",
              Run(&mesh, &OOB::Mesh::MeshSwitch, {"mesh", "off"}));
    // The value was 1 just before, so on a non-mesh remote the command does more than refuse: it
    // also leaves bring_down_mesh at 0.
    EXPECT_EQ(0, mesh.Param("bring_down_mesh"));
}

TEST_F(MeshTest, DumpbPrintsBurstsAndNeverReadsPastTheBurst)
{
    EXPECT_EQ(0u, Run(&mesh, &OOB::Mesh::Dumpb, {"dumpb"}).find("Usage: dumpb <n> <options>"));
    EXPECT_EQ(0u, Run(&mesh, &OOB::Mesh::Dumpb, {"dumpb", "x"}).find("Usage: dumpb"));
    // Each kind option names its kind in the header; an unknown option prints the usage.
    const struct { const char* option; const char* name; } kKinds[] = {
        {"-t", " Traffic"}, {"-m", " MeshTraffic"}, {"-S", " StarTraffic"}, {"-a", " Acq"},
        {"-c", ""}};
    for (const auto& k : kKinds)
        EXPECT_EQ(std::string(" ----------------- Dumping 3") + k.name +
                      " Bursts -----------------\n\r",
                  Run(&mesh, &OOB::Mesh::Dumpb, {"dumpb", "3", k.option}))
            << k.option;
    EXPECT_EQ(0u, Run(&mesh, &OOB::Mesh::Dumpb, {"dumpb", "3", "-b"}).find("Usage: dumpb"));
    // A size of 4000 is accepted although a burst carries 80 bytes. The printed lines further down
    // show that the output ends with the burst.
    EXPECT_EQ(" ----------------- Dumping 2 MeshTraffic Bursts for remote 171 -----------------\n\r",
              Run(&mesh, &OOB::Mesh::Dumpb, {"dumpb", "2", "-m", "-r", "171", "-s", "4000"}));
    EXPECT_EQ(2, mesh.DumpCount());

    // A star burst does not match the mesh filter; a mesh burst from remote 0xAB does.
    Burst star;
    star.address = 0x8999;
    // A burst that the filter skips does not use up the count: it is still 2 here, and the next
    // matching burst brings it to 1.
    mesh.PushUp(Make(star));
    EXPECT_EQ("", g_printed);
    Burst b;
    b.fo = 0xFFF0;
    mesh.PushUp(Make(b));
    // First line, then the data words 4.. of the 80-byte burst: 16 more words, 4 lines.
    EXPECT_EQ(0u, g_printed.find("\nM r:0171 crc:1 s#:006 so:00FFF904 fo:00000010 "));
    size_t lines = 0;
    for (char c : g_printed)
        lines += c == '\n';
    EXPECT_EQ(1u + 1u + 4u, lines) << g_printed;  // leading break, first line, 4 word lines
    // The last 16 of the 80 data bytes are delivered bytes 66 to 81, which is 0x42 to 0x51 in the
    // offset pattern.
    EXPECT_NE(std::string::npos, g_printed.find("\t42434445464748494A4B4C4D4E4F5051\n")) << g_printed;  // last word
    EXPECT_EQ(1, mesh.DumpCount());

    // The second burst ends the dump and resets the filter.
    g_printed.clear();
    mesh.PushUp(Make(b));
    // No line break at the front this time: the leading one belongs to the first burst of a dump.
    EXPECT_EQ(0u, g_printed.find("M r:0171"));
    EXPECT_EQ(0, mesh.DumpCount());
    g_printed.clear();
    mesh.PushUp(Make(b));
    EXPECT_EQ("", g_printed);

    // A size within the burst stops there; CRC-error bursts have no remote.
    Run(&mesh, &OOB::Mesh::Dumpb, {"dumpb", "1", "-c", "-s", "24"});
    Burst bad;
    bad.crc = false;
    mesh.PushUp(Make(bad));
    EXPECT_EQ(0u, g_printed.find("\nM r:0000 crc:0 ")) << g_printed;
    EXPECT_NE(std::string::npos, g_printed.find("\t1213141516171819\n")) << g_printed;
    ExpectNoLeak();
}

TEST_F(MeshTest, MeshUcpCommand)
{
    EXPECT_EQ("Usage: mesh_ucp stats|params|samples\r\n",
              Run(&mesh, &OOB::Mesh::MeshUcpCommand, {"mesh_ucp"}));
    EXPECT_NE(std::string::npos,
              Run(&mesh, &OOB::Mesh::MeshUcpCommand, {"mesh_ucp", "params"}).find("bring_down_mesh"));
    EXPECT_NE(std::string::npos,
              Run(&mesh, &OOB::Mesh::MeshUcpCommand, {"mesh_ucp", "stats"}).find("crc_errors = 0"));
}

TEST(MeshOtaStatsTest, CountsByKindAndOverhead)
{
    MeshOtaStats ota;
    // The data share goes to the reliable or the unreliable counter according to the kind byte.
    // For kinds 0xC2, 0x40 and 0x80 it goes to neither, and only the 16 overhead bytes are
    // counted.
    struct Case {
        uint8_t kind;
        MeshOtaStats::Counter counted;  // kRxOob: only the overhead
    } cases[] = {{0x00, MeshOtaStats::kRxReliable}, {0x3F, MeshOtaStats::kRxReliable},
                 {0xC0, MeshOtaStats::kRxUnreliable}, {0xC9, MeshOtaStats::kRxUnreliable},
                 {0xC8, MeshOtaStats::kRxUnreliable}, {0xC2, MeshOtaStats::kRxOob},
                 {0x40, MeshOtaStats::kRxOob},        {0x80, MeshOtaStats::kRxOob}};
    for (const Case& c : cases) {
        // A separate object for each kind keeps ota at zero for the exact totals checked after the
        // loop.
        MeshOtaStats one;
        one.CountRx(100, c.kind);
        for (MeshOtaStats::Counter k : {MeshOtaStats::kRxReliable, MeshOtaStats::kRxUnreliable}) {
            EXPECT_EQ(k == c.counted ? 84u : 0u, one.Value(k)) << int(c.kind);
        }
        EXPECT_EQ(16u, one.Value(MeshOtaStats::kRxOob));
    }
    ota.CountTx(50, true);
    ota.CountTx(40, false);
    // The overhead is still charged in full for this short burst, which is why the overhead total
    // is 3 x 16 = 48.
    ota.CountTx(10, true);  // below the overhead: adds nothing to the data bytes
    EXPECT_EQ(34u, ota.Value(MeshOtaStats::kTxReliable));
    EXPECT_EQ(24u, ota.Value(MeshOtaStats::kTxUnreliable));
    EXPECT_EQ(48u, ota.Value(MeshOtaStats::kTxOob));

    Options options;
    ASSERT_TRUE(options.Parse("[OOB]\nmesh_inroute_overhead = 10\n", true));
    // The new overhead applies from the next burst on: 30 - 10 = 20 bytes of data. The counters
    // collected before the reload are kept. The parameter itself reads 14, which is 4 more than
    // the option.
    ota.Reload(options.FindGroup("OOB", false));
    ota.CountRx(30, 0);
    EXPECT_EQ(20u, ota.Value(MeshOtaStats::kRxReliable));
    EXPECT_EQ(14, ota.Param("inroute_overhead"));

    NmsNRDRemoteStatusMsg status;
    // With false the counters are left alone, so the second fill still finds the 48 overhead
    // bytes. With true they are cleared after they have been copied into the message.
    ota.FillStatus(&status, false);
    EXPECT_EQ(34u, status.GetMeshBytes(NmsNRDRemoteStatusMsg::kMeshReliableTx));
    EXPECT_EQ(10u, status.GetMeshBytes(NmsNRDRemoteStatusMsg::kMeshOutOfBandRx));
    EXPECT_EQ(24u, status.GetMeshBytes(NmsNRDRemoteStatusMsg::kMeshUnreliableTx));
    EXPECT_EQ(20u, status.GetMeshBytes(NmsNRDRemoteStatusMsg::kMeshReliableRx));
    ota.FillStatus(&status, true);
    EXPECT_EQ(48u, status.GetMeshBytes(NmsNRDRemoteStatusMsg::kMeshOutOfBandTx));
    EXPECT_EQ(0u, ota.Value(MeshOtaStats::kTxOob));

    Console::MemorySession session;
    char w0[] = "ota", w1[] = "bad";
    char* argv[] = {w0, w1};
    ota.OtaCommand(&session, 2, argv);
    EXPECT_EQ("ota stats|params\n", session.out);
}

class MeshDebugStatsTest : public MeshTest {};

TEST_F(MeshDebugStatsTest, SlotsStatusesAndConsole)
{
    MeshDebugStats debug;
    debug.SetManager(&manager);
    // Starts at a value that none of the calls below produces, so the zero afterwards proves that
    // Enable wrote the status.
    uint32_t status = 9;
    EXPECT_EQ(1, debug.Enable(10, 0, &status));
    EXPECT_EQ(0u, status);
    EXPECT_TRUE(debug.IsActive());
    EXPECT_EQ(20000u, debug.m_duration);
    EXPECT_EQ(1, debug.Enable(10, 0, &status));  // same requester again
    EXPECT_EQ(0u, status);
    // The return value is the number of slots in use and stays at 1, so it does not show the
    // refusal. Only the status, 5, tells the caller that the slot belongs to another requester.
    EXPECT_EQ(1, debug.Enable(10, 77, &status));  // another requester
    EXPECT_EQ(5u, status);
    EXPECT_EQ(2, debug.Enable(20, 77, &status));
    g_printed.clear();
    // This message goes to the print hook and not to the console session, so the command output is
    // empty and the text is looked for in g_printed.
    EXPECT_EQ("", Run(&debug, &MeshDebugStats::MeshDebugCommand, {"meshdebug", "on", "30"}));
    EXPECT_EQ("Error: Cannot debug more than 2 remotes at a time!\n", g_printed);
    EXPECT_EQ(-1, debug.Enable(30, 5, &status));
    EXPECT_EQ(3u, status);
    // Neither of the two refused requests for remote 30 took or disturbed a slot.
    EXPECT_EQ(2, debug.Count());

    EXPECT_EQ("Error: Mesh debug on this hdlc already enabled by Sabretto\n",
              Run(&debug, &MeshDebugStats::MeshDebugCommand, {"meshdebug", "on", "20"}));
    EXPECT_EQ("Error: Invalid hdlc!\n",
              Run(&debug, &MeshDebugStats::MeshDebugCommand, {"meshdebug", "on", "0"}));
    EXPECT_EQ("Usage: meshdebug on hdlc\r\n       meshdebug off [hdlc]\r\n",
              Run(&debug, &MeshDebugStats::MeshDebugCommand, {"meshdebug", "maybe"}));

    // Counters, then the report: console slot printed, NMS slot sent; both restart.
    debug.SetDid(4242);
    // The flag tells whether the burst went through. Remote 10 gets two attempts with one sent
    // burst, and one received burst that was also dropped. Remote 99 has no slot, so its burst is
    // not counted.
    debug.CountTx(10, true);
    debug.CountTx(10, false);
    debug.CountRx(10, false);
    debug.CountRx(20, true);
    debug.CountRx(99, true);
    QoS::NrdReportSender previous = QoS::SetNrdReportSender(CaptureReport);
    g_printed.clear();
    debug.OnTimeout(0);
    // The sender is put back before the first ASSERT, so a failing check cannot leave the capture
    // installed for later tests.
    QoS::SetNrdReportSender(previous);
    EXPECT_EQ("\nMeshDebugStats:\n\t HDLC\tTx Attempts     Tx Bursts       Rx Bursts       Rx Dropped     \n"
              "\t   10\t2               1               1               1              \n",
              g_printed);
    // One report, not two: the slot that requester 0 holds is printed, and the slot of requester
    // 77 is sent as a message that carries the requester, the device number and the tick.
    ASSERT_EQ(1u, g_reports.size());
    EXPECT_EQ(4242, g_reports[0].GetDid());
    EXPECT_EQ(77, g_reports[0].GetRequester());
    EXPECT_EQ(1u, g_reports[0].GetRxBursts());
    EXPECT_EQ(0u, g_reports[0].GetRxDropped());
    EXPECT_EQ(5000u, g_reports[0].GetTick());
    EXPECT_EQ(0u, debug.Find(10)->tx_attempts);

    // Disabling needs the owner; the last slot stops the timer.
    EXPECT_EQ(2, debug.Disable(20, 0));
    EXPECT_EQ(1, debug.Disable(20, 77));
    Run(&debug, &MeshDebugStats::MeshDebugCommand, {"meshdebug", "off", "10"});
    EXPECT_EQ(0, debug.Count());
    EXPECT_FALSE(debug.IsActive());
    EXPECT_EQ(1, debug.Enable(10, 0, &status));
    // Without a number the command needs no particular remote: it removes the slot that was just
    // enabled, and with no slot left the timer stops as well.
    Run(&debug, &MeshDebugStats::MeshDebugCommand, {"meshdebug", "off"});
    EXPECT_EQ(0, debug.Count());
    EXPECT_FALSE(debug.IsActive());
}

}  // namespace
}  // namespace Corvane
