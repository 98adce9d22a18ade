/*
 * Pushes hand-built packets through OOB::Remote and checks where each one ends up. Packet and
 * Message lay out the bytes, PushUp sorts them, and the outcome is read from the handler names
 * kept by TestRemote, the Recorder targets, the layer's counters and the text gathered in
 * g_printed. The fixture resets the class-wide schedule and sequence state and swaps the print
 * hooks before each test, so tests do not see each other's leftovers. Table-driven tests build a
 * fresh layer per case, which lets them compare counters with absolute values. The last test goes
 * the other way and has the remote build a control packet itself.
 */
#include "oob/layer/OOBRemote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "link/DfoeRxOnly.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

// Both print hooks append here and nothing empties it but an explicit clear, so a test that
// expects silence must clear it after any step that may print.
std::string g_printed;

int CapturePrint(const char* fmt, va_list args)
{
    char text[256];
    // vsnprintf cuts text at 255 characters plus the terminator but returns the full length, so n
    // can be larger than what was appended.
    int n = vsnprintf(text, sizeof text, fmt, args);
    g_printed += text;
    return n;
}

// The level is ignored, so levelled and plain prints land in one string in the order they were
// made.
int CapturePrintLevel(int, const char* fmt, va_list args)
{
    return CapturePrint(fmt, args);
}

// The smallest remote: records which handler each broadcast reached.
class TestRemote : public OOB::Remote {
public:
    // The same 77 is given to the DfoeRxOnly objects, ends the bodies of the receive-only packets,
    // and shows up in the trace of an unknown broadcast.
    TestRemote() { SetDid(77); }

    bool PushDown(MssgBuf* buf) override
    {
        // Returning true means the buffer was taken, so it has to be released here.
        MssgBuf::Release(buf, "test");
        return true;
    }
    MssgBuf* PullDown(PullRequest*) override { return nullptr; }
    void AppendDemandWord(MssgBuf*) override {}

    bool OnOobInfo(const uint8_t* b, uint32_t n) override { return Note("info", b, n); }
    bool OnGeoLocation(const uint8_t* b, uint32_t n) override { return Note("geo", b, n); }
    bool OnTimePlan(const uint8_t* b, uint32_t n) override { return Note("timeplan", b, n); }
    bool OnSct(const uint8_t* b, uint32_t n) override { return Note("sct", b, n); }
    bool OnFct(const uint8_t* b, uint32_t n) override { return Note("fct", b, n); }
    bool OnTct(const uint8_t* b, uint32_t n) override { return Note("tct", b, n); }
    bool OnLinkMaintenance(const uint8_t* b, uint32_t n) override { return Note("lm", b, n); }
    bool OnArpUpdate(const uint8_t* b, uint32_t n) override { return Note("arp", b, n); }
    // Several message types share this one handler, so the type becomes part of the recorded name:
    // type 183 is noted as "hub183".
    void OnHubCommand(uint16_t type, const uint8_t* b, uint32_t n) override
    {
        Note("hub" + std::to_string(type), b, n);
    }
    // These three answers come from plain flags, so a test can put the remote into a busy
    // condition without running the real procedure.
    bool IsCrossPolTestBusy() const override { return cross_pol; }
    bool IsAsleep() const override { return asleep; }
    bool IsTestCarrierOn() override { return test_carrier; }

    bool Note(const std::string& name, const uint8_t* body, uint32_t length)
    {
        handled.push_back(name);
        // The bytes are copied because the test looks at them after PushUp has returned, when the
        // packet's buffer may no longer be there.
        bodies.emplace_back(body, body + length);
        return false;  // a failed decode changes nothing for the buffer
    }

    // A body filler: "abc".
    uint32_t FillAbc(uint8_t* area, uint32_t room)
    {
        // Keeps the room that was offered, so the test can check how BuildControlPacket worked it
        // out.
        last_room = room;
        memcpy(area, "abc", 3);
        return 3;
    }
    // A length of zero means there is no body to send; BuildControlPacket then gives back null.
    uint32_t FillNothing(uint8_t*, uint32_t) { return 0; }

    bool cross_pol = false;
    bool asleep = false;
    bool test_carrier = false;
    uint32_t last_room = 0;
    std::vector<std::string> handled;
    std::vector<Bytes> bodies;
};

// The remote with only the transmit side a derived remote must give.
class PlainRemote : public OOB::Remote {
public:
    // The broadcast handlers are left to the base class here, which is what lets a test see their
    // default effect on the counters.
    bool PushDown(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "test");
        return true;
    }
    MssgBuf* PullDown(PullRequest*) override { return nullptr; }
    void AppendDemandWord(MssgBuf*) override {}
};

// GCC 12 at -O3 warns falsely on these copies into a vector whose size it has propagated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
Bytes Packet(uint16_t address, uint32_t control, const Bytes& body = {})
{
    // The link header is six bytes, a 16-bit address and a 32-bit control word, both big-endian.
    // Packet(0x0123, 0x12340000) gives 01 23 12 34 00 00, and the body follows directly.
    Bytes p(6 + body.size());
    StoreBe16(p.data(), address);
    StoreBe32(p.data() + 2, control);
    for (size_t i = 0; i < body.size(); ++i)
        p[6 + i] = body[i];
    return p;
}

// An XDR message header: version 5 and the type.
Bytes Message(uint16_t type, const Bytes& fields = {})
{
    // Four header bytes come before the fields: Message(272, {1, 2}) gives 00 05 01 10 01 02.
    Bytes m(4 + fields.size());
    StoreBe16(m.data(), 5);
    StoreBe16(m.data() + 2, type);
    for (size_t i = 0; i < fields.size(); ++i)
        m[4 + i] = fields[i];
    return m;
}
#pragma GCC diagnostic pop

class OOBRemoteTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        // This and the next reset act on the class, not on an object, so a new remote alone would
        // not clear what an earlier test left.
        OOB::Base::ResetSchedule();
        OOB::Remote::ResetSequence();
        g_printed.clear();
        // Setting a hook returns the one it replaces; it is kept so that TearDown can put it back.
        m_print = SetPrintHook(CapturePrint);
        m_print_level = SetPrintLevelHook(CapturePrintLevel);
        remote.SetUpper(&upper);
        remote.SetControlHandler(&control);
        remote.SetDfoeRxOnly(&dfoe);
    }
    void TearDown() override
    {
        SetPrintHook(m_print);
        SetPrintLevelHook(m_print_level);
        PoolBooksTest::TearDown();
    }
    // PushUp must return true even for a packet that is dropped or refused, so drops are checked
    // through the counters and not through this result.
    void Push(const Bytes& bytes) { EXPECT_TRUE(remote.PushUp(BufferWith(bytes))); }

    TestRemote remote;
    Recorder upper{"link"};
    Recorder control{"control"};
    DfoeRxOnly dfoe{"DFOE Rx-Only", 77};

private:
    PrintHook m_print = nullptr;
    PrintLevelHook m_print_level = nullptr;
};

TEST_F(OOBRemoteTest, SortsEachPacketByItsHeader)
{
    enum Route { kUpper, kControl, kDfoe, kBroadcast, kDropped };
    struct Case {
        const char* what;
        Bytes packet;
        Route route;
    };
    const Bytes sct = Message(OOB::kMsgTypeSct, {1, 2});
    // The order of the checks matters here. The top address bit is masked off, so 0x8123 is
    // treated as 0x0123. A fill code in the upper half of the control word wins over both the
    // broadcast and the control address. A broadcast is known by address 0x7FFF or by its code
    // alone. The receive-only code counts only at 0x7FFD and only as the whole word: 0x7FDC0001
    // goes to the control handler.
    const Case cases[] = {
        {"link traffic", Packet(0x0123, 0x12340000), kUpper},
        {"top address bit ignored for traffic", Packet(0x8123, 0x00000001), kUpper},
        {"broadcast address", Packet(0x7FFF, 0x00000000, sct), kBroadcast},
        {"broadcast address, top bit set", Packet(0xFFFF, 0x00000000, sct), kBroadcast},
        {"broadcast code 0x7FFC", Packet(0x1234, 0x7FFC0000, sct), kBroadcast},
        {"broadcast code 0x7FFE", Packet(0x1234, 0x7FFE0000, sct), kBroadcast},
        {"broadcast code 0x7FFF", Packet(0x1234, 0x7FFFFFFF, sct), kBroadcast},
        {"control", Packet(0x7FFD, 0x7FDC0001), kControl},
        {"control, top bit set", Packet(0xFFFD, 0x00000000), kControl},
        {"receive-only DFOE", Packet(0x7FFD, 0x7FDC0000, {0, 0, 0, 77}), kDfoe},
        {"DFOE code away from the control address", Packet(0x0001, 0x7FDC0000), kUpper},
        {"fill 0x7FF8", Packet(0x0001, 0x7FF80000, {0, 5}), kDropped},
        {"fill 0x7FF9", Packet(0x7FFF, 0x7FF90000, {0, 5}), kDropped},
        {"fill 0x7FFB", Packet(0x7FFD, 0x7FFB0000), kDropped},
        {"code 0x7FF7 is traffic", Packet(0x0001, 0x7FF70000), kUpper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRemote layer;
        Recorder link("link"), ctl("control");
        DfoeRxOnly rx_only("DFOE Rx-Only", 77);
        layer.SetUpper(&link);
        layer.SetControlHandler(&ctl);
        layer.SetDfoeRxOnly(&rx_only);
        EXPECT_TRUE(layer.PushUp(BufferWith(c.packet)));
        EXPECT_EQ(1, layer.StatValue(OOB::kStatRxPackets));
        EXPECT_EQ(c.route == kDropped ? 1 : 0, layer.StatValue(OOB::kStatRxDropped));
        // Comparing two conditions checks both directions: the target must see the packet on its
        // own route and must not see exactly one on another.
        EXPECT_EQ(c.route == kUpper, link.seen.size() == 1);
        EXPECT_EQ(c.route == kControl, ctl.seen.size() == 1);
        // The two counters are added because this test asks only whether the packet arrived, not
        // whether its content was accepted.
        EXPECT_EQ(c.route == kDfoe ? 1 : 0, rx_only.Count(DfoeRxOnly::kPacketsReceived) +
                                                rx_only.Count(DfoeRxOnly::kPacketsErrors));
        EXPECT_EQ(c.route == kBroadcast, layer.handled == std::vector<std::string>{"sct"});
        // EXPECT_EQ does not stop the test, so the size is checked again before seen[0] is read.
        if (c.route == kUpper && link.seen.size() == 1) {
            EXPECT_EQ(c.packet, link.seen[0].data) << "handed on whole";
        }
        if (c.route == kControl && ctl.seen.size() == 1) {
            EXPECT_EQ(c.packet, ctl.seen[0].data) << "handed on whole";
        }
        if (c.route == kBroadcast && layer.bodies.size() == 1) {
            // A broadcast handler gets the message without the six link header bytes but with its
            // own version and type, unlike the other targets, which get the whole packet.
            EXPECT_EQ(sct, layer.bodies[0]);
            EXPECT_EQ(1u, layer.MessageCount(OOB::kMsgSct));
        }
    }
}

TEST_F(OOBRemoteTest, WhatNoTargetTakesIsDropped)
{
    // A target that refuses counts as a drop, and so does a missing one: two refusals here and
    // three null targets below make five.
    upper.accept = false;
    control.accept = false;
    Push(Packet(0x0001, 0));
    Push(Packet(0x7FFD, 0));
    EXPECT_EQ(2, remote.StatValue(OOB::kStatRxDropped));
    remote.SetUpper(nullptr);
    remote.SetControlHandler(nullptr);
    remote.SetDfoeRxOnly(nullptr);
    Push(Packet(0x0001, 0));
    Push(Packet(0x7FFD, 0));
    Push(Packet(0x7FFD, OOB::kControlWordDfoeRxOnly));
    EXPECT_EQ(5, remote.StatValue(OOB::kStatRxDropped));
    EXPECT_EQ(5, remote.StatValue(OOB::kStatRxPackets));

    // In the network the receive-only handler refuses: counted there, not as dropped.
    remote.SetDfoeRxOnly(&dfoe);
    remote.SetRemoteState(OOB::kStateInNetwork);
    Push(Packet(0x7FFD, OOB::kControlWordDfoeRxOnly, {0, 0, 0, 77}));
    EXPECT_EQ(1, dfoe.Count(DfoeRxOnly::kPacketsRejected));
    EXPECT_EQ(5, remote.StatValue(OOB::kStatRxDropped));
}

// Every prefix of a header the layer reads: nothing is read past the data, and a packet
// cut inside the link header is dropped (a cut fill is dropped without a sequence check).
TEST_F(OOBRemoteTest, EveryPrefixOfAHeaderIsSafe)
{
    remote.Params().SetValue("show_sequence", ParamValue::Integer(1));
    const Bytes packets[] = {
        Packet(0x7FFF, 0, Message(OOB::kMsgTypeTct)),
        Packet(0x0001, 0x7FF90000, {0, 0, 0x00, 0x09}),
        Packet(0x7FFD, OOB::kControlWordDfoeRxOnly, {0, 0, 0, 77}),
        Packet(0x0001, 0x00000000),
    };
    for (const Bytes& whole : packets) {
        // n starts at 0, so an empty buffer is covered too, and stops one byte short of a full
        // link header.
        for (size_t n = 0; n < OOB::kLinkHeaderSize; ++n) {
            SCOPED_TRACE(n);
            TestRemote layer;
            Recorder link("link");
            layer.SetUpper(&link);
            EXPECT_TRUE(layer.PushUp(BufferWith(Bytes(whole.begin(), whole.begin() + n))));
            EXPECT_EQ(1, layer.StatValue(OOB::kStatRxDropped));
            EXPECT_TRUE(link.seen.empty());
            EXPECT_TRUE(layer.handled.empty());
        }
    }
    // A broadcast whose body is cut inside the message header is an unknown message.
    const Bytes tct = Message(OOB::kMsgTypeTct);
    // The link header is whole here, so the packet is still routed as a broadcast; the four cut
    // bodies, 0 to 3 bytes long, give four unknown messages and no drop.
    for (size_t n = 0; n < 4; ++n)
        Push(Packet(0x7FFF, 0, Bytes(tct.begin(), tct.begin() + n)));
    EXPECT_EQ(4u, remote.MessageCount(OOB::kMsgUnknown));
    EXPECT_EQ(0, remote.StatValue(OOB::kStatRxDropped));
    // A fill cut before its sequence number is neither compared nor stored.
    g_printed.clear();
    // The unknown broadcasts above have printed, hence the clear. Sequence 5 makes 6 the next
    // expected number; if a cut fill had advanced it to 7, the final 6 would print a gap.
    Push(Packet(0x0001, 0x7FF90000, {0, 0, 0x00, 0x05}));
    Push(Packet(0x0001, 0x7FF90000, {0, 0, 0x00}));
    Push(Packet(0x0001, 0x7FF90000, {0, 0}));
    Push(Packet(0x0001, 0x7FF90000, {0, 0, 0x00, 0x06}));
    EXPECT_EQ("", g_printed);
}

TEST_F(OOBRemoteTest, FillSequenceGapsArePrintedOnce)
{
    auto fill = [](uint16_t sequence) {
        // The sequence number sits in body bytes 2 and 3, high byte first.
        return Packet(0x0001, 0x7FF90000, {0, 0, uint8_t(sequence >> 8), uint8_t(sequence)});
    };
    // Off: nothing is compared.
    Push(fill(5));
    Push(fill(8));
    EXPECT_EQ("", g_printed);

    remote.Params().SetValue("show_sequence", ParamValue::Integer(1));
    // Starting again at 5 after the 8 above prints nothing, so nothing was stored while the check
    // was off. After 5 and 6 the layer expects 7; the 0 is neither compared nor stored, so the 8
    // is reported against 7.
    for (uint16_t sequence : {5, 6, 0, 8})
        Push(fill(sequence));
    EXPECT_NE(std::string::npos, g_printed.find("-Data: Expected(0x0007) - Received(0x0008)\n"));
    EXPECT_EQ(1u, std::count(g_printed.begin(), g_printed.end(), '\n')) << g_printed;
    // Fills count as dropped whether or not their sequence is checked: two before the switch and
    // four after it.
    EXPECT_EQ(6, remote.StatValue(OOB::kStatRxDropped));

    // The expected number wraps from 0xFFFF to 0.
    Push(fill(0xFFFF));
    // 0xFFFF does not follow 8 and is a gap itself, so its line is cleared before the wrap is
    // checked.
    g_printed.clear();
    Push(fill(1));
    EXPECT_EQ("", g_printed) << "after 0xFFFF the next number is 0, which means none";
}

TEST_F(OOBRemoteTest, BroadcastsReachTheirHandlersAndCounters)
{
    struct Case {
        uint16_t type;
        OOB::MsgStat counter;
        const char* handler;
    };
    const Case cases[] = {
        {64, OOB::kMsgOobInfo, "info"},
        {69, OOB::kMsgOobGeoInfo, "geo"},
        {183, OOB::kMsgPowerOffsetSync, "hub183"},
        {222, OOB::kMsgTimePlan, "timeplan"},
        {253, OOB::kMsgHubOffset, "hub253"},
        {254, OOB::kMsgNetKey, "hub254"},
        {272, OOB::kMsgSct, "sct"},
        {273, OOB::kMsgFct, "fct"},
        {274, OOB::kMsgTct, "tct"},
        {276, OOB::kMsgLinkMaintenance, "lm"},
        {306, OOB::kMsgTxOdu, "hub306"},
        {307, OOB::kMsgTxPower, "hub307"},
        {309, OOB::kMsgReset, "hub309"},
        {310, OOB::kMsgEnc, "hub310"},
        {311, OOB::kMsgFlashDac, "hub311"},
        {312, OOB::kMsgRxOdu, "hub312"},
        {355, OOB::kMsgStopTx, "hub355"},
        {358, OOB::kMsgCrossPolTest, "hub358"},
        {359, OOB::kMsgPowerMgmt, "hub359"},
        {65535, OOB::kMsgPanic, "hub65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TestRemote layer;
        // The three extra bytes show that the handler receives the full message, header and
        // fields.
        Bytes body = Message(c.type, {9, 8, 7});
        EXPECT_TRUE(layer.PushUp(BufferWith(Packet(0x7FFF, 0, body))));
        EXPECT_EQ(std::vector<std::string>{c.handler}, layer.handled);
        // at() throws when no handler ran, so the case fails instead of reading an empty vector.
        EXPECT_EQ(body, layer.bodies.at(0));
        EXPECT_EQ(1u, layer.MessageCount(c.counter));
        EXPECT_EQ(1, layer.StatValue(OOB::kStatRxPackets));
        EXPECT_EQ(0, layer.StatValue(OOB::kStatRxDropped));
    }

    // An unknown type is counted and traced with the remote's identifier.
    Push(Packet(0x7FFF, 0, Message(4242)));
    // The fixture's remote is used because its prints are matched below; the identifier is padded
    // to five places, giving three spaces before 77.
    EXPECT_EQ(1u, remote.MessageCount(OOB::kMsgUnknown));
    EXPECT_NE(std::string::npos,
              g_printed.find("[   77] Unknown Broadcast Message: XDR-ID = 4242\r\n"));
}

TEST_F(OOBRemoteTest, BroadcastsWaitWhileTheRemoteIsBusy)
{
    struct Case {
        const char* what;
        bool cross_pol, asleep, test_carrier;
        int state;
        uint16_t type;
        bool handled;
    };
    // A cross-pol test holds back the listed schedule and information messages but lets a reset
    // through. Sleep holds back the timeplan and not the SCT, and the ARP update is handled in
    // state 4 but not in state 3.
    const Case cases[] = {
        {"SCT during a cross-pol test", true, false, false, 0, 272, false},
        {"OOB info during a cross-pol test", true, false, false, 0, 64, false},
        {"link maintenance during a cross-pol test", true, false, false, 0, 276, false},
        {"reset during a cross-pol test", true, false, false, 0, 309, true},
        {"timeplan during a cross-pol test", true, false, false, 0, 222, false},
        {"timeplan asleep", false, true, false, 0, 222, false},
        {"timeplan with a test carrier", false, false, true, 0, 222, false},
        {"SCT asleep", false, true, false, 0, 272, true},
        {"ARP update outside the mesh state", false, false, false, 3, 1000, false},
        {"ARP update in the mesh state", false, false, false, 4, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRemote layer;
        layer.cross_pol = c.cross_pol;
        layer.asleep = c.asleep;
        layer.test_carrier = c.test_carrier;
        layer.SetRemoteState(c.state);
        EXPECT_TRUE(layer.PushUp(BufferWith(Packet(0x7FFF, 0, Message(c.type)))));
        EXPECT_EQ(c.handled, !layer.handled.empty());
        uint32_t counted = 0;
        // Adding up all counters shows that exactly one moved, without the table having to name
        // which.
        for (unsigned k = 0; k < OOB::kMsgStatCount; ++k)
            counted += layer.MessageCount(static_cast<OOB::MsgStat>(k));
        EXPECT_EQ(1u, counted) << "counted whether handled or not";
        EXPECT_EQ(0, layer.StatValue(OOB::kStatRxDropped));
    }
}

TEST_F(OOBRemoteTest, OobInfoMarksTheAllocationOnlyInTdma)
{
    PlainRemote plain;
    Push(Packet(0x7FFF, 0, Message(64)));  // the test remote's own handler
    plain.PushUp(BufferWith(Packet(0x7FFF, 0, Message(64))));
    EXPECT_EQ(1, plain.StatValue(OOB::kStatOobAllocated));
    // The return mode is static and shared by all remotes, so it must be set back at the end or
    // later tests would run in SCPC mode.
    OOB::Remote::s_return_mode = OOB::kReturnScpc;
    PlainRemote scpc;
    scpc.PushUp(BufferWith(Packet(0x7FFF, 0, Message(69))));
    EXPECT_EQ(0, scpc.StatValue(OOB::kStatOobAllocated));
    OOB::Remote::s_return_mode = OOB::kReturnTdma;
}

TEST_F(OOBRemoteTest, BuildsItsOwnControlPackets)
{
    // The address goes out with its top bit set: 0x1234 becomes 0x9234, the first two bytes
    // expected below.
    remote.SetAssignedAddress(0x1234);
    // The cast turns a TestRemote member pointer into one of the base class; that is valid only
    // because remote really is a TestRemote.
    MssgBuf* buf = remote.BuildControlPacket(static_cast<OOB::Remote::Filler>(&TestRemote::FillAbc),
                                             0x7FF40000);
    ASSERT_NE(nullptr, buf);
    EXPECT_EQ((Bytes{0x92, 0x34, 0x7F, 0xF4, 0x00, 0x00, 'a', 'b', 'c'}),
              Bytes(buf->Data(), buf->Data() + buf->m_length));
    // With a six-byte header, a body on a four-byte boundary means the packet itself starts two
    // bytes past one.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buf->Data() + 6) % 4) << "body aligned";
    // The room is counted from the start of the body, so both the buffer offset and the six header
    // bytes come off: an offset of 2 would leave 1748.
    EXPECT_EQ(1756u - (buf->m_offset + 6), remote.last_room);
    // The caller owns the built packet and has to release it; in the empty case below there is
    // none to release.
    MssgBuf::Release(buf, "test");

    EXPECT_EQ(nullptr, remote.BuildControlPacket(
                           static_cast<OOB::Remote::Filler>(&TestRemote::FillNothing), 0x7FF80000));
}

}  // namespace
}  // namespace Corvane
