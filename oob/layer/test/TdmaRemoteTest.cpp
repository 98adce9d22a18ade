// The TDMA remote's timeplan processing on a programmed board (table-answered devices, the
// real modem-control interface) with a recording burst controller: frame timing across the
// sequence wrap, windows, burst tables byte for byte, block size changes, refusals and the
// timeplans that cannot be timed.
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hw/ExtIntf.h"
#include "hw/ExtIntfLinks.h"
#include "hw/test/HwTestBoard.h"
#include "hw/test/TableControls.h"
#include "messages/FctRcsMsg.h"
#include "messages/IGrpTimePlanMsg_9_0.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "oob/layer/RemoteStack.h"
#include "oob/layer/TdmaRemote.h"
#include "runtime/Callback.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

using Bytes = std::vector<uint8_t>;

std::string g_printed;
std::vector<std::string> g_events;

int CapturePrint(const char* fmt, va_list args)
{
    char text[512];
    int n = vsnprintf(text, sizeof text, fmt, args);
    g_printed += text;
    return n;
}
int CapturePrintLevel(int, const char* fmt, va_list args)
{
    return CapturePrint(fmt, args);
}
void CaptureEvent(int, int, const char* fmt, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    g_events.push_back(text);
}

// What the burst controller was asked.
class RecordingBursts : public BurstCtrlLink {
public:
    struct Burst {
        uint32_t position;
        uint32_t kind;
        uint64_t time;
        uint16_t carrier;
    };
    bool Init() override { return true; }
    bool Subscribe() override { return true; }
    bool ConfigureDevice() override { return true; }
    bool ReloadBase(Options*) override { return true; }
    bool Reload(Options*) override { return true; }
    void SetPayloadRelayTarget(CallbackBuffer1<uint32_t>*) override {}
    uint32_t GetUnavailableBtpCount() override { return 0; }
    uint8_t GetKeyLineStatus() override { return 0; }
    void SetFrameStartDelay(uint32_t) override {}
    void SetBandSelectCutoff(uint32_t) override {}
    void OnReloadDfoe(Options*) override {}
    void ClearBurstTables() override {}
    void ConfigureBurst(uint32_t position, uint32_t kind, uint64_t time, uint16_t carrier,
                        uint16_t) override
    {
        bursts.push_back({position, kind, time, carrier});
    }
    bool ScheduleBursts(const BurstSchedule& frame) override
    {
        schedules.push_back(frame);
        return true;
    }
    void SetSiParser(SiParser*) override {}
    void SetFrameRelayTarget(CallbackBuffer1<uint32_t>*) override {}
    void ResetBurstCounter() override {}
    void MarkChanged() override {}
    uint8_t TakeEvent() override { return 0; }
    void SetBurstFreqWord(uint32_t carrier, uint32_t, uint32_t) override
    {
        freq_words.push_back(carrier);
    }
    void ProcessAcqResult(const uint8_t*, uint32_t) override {}
    uint8_t GetBurstTableFlag() override { return 0; }
    bool GetCarrierPowerFlag(uint32_t) override { return true; }
    void SetSBFreqOffset(int32_t, uint32_t, uint32_t) override {}

    std::vector<Burst> bursts;
    std::vector<BurstSchedule> schedules;
    std::vector<uint32_t> freq_words;
};

class FakeStack : public OOB::RemoteStack {
public:
    void OSLevelReset(int) override {}
    bool CheckSystemTime(int64_t) override { return true; }
    void SetTimeReceived(bool) override {}
    FileOptions* GetOptions(bool) override { return nullptr; }
    void SetHubOffsetFlag(bool) override {}
    bool IsPowerAwake() override { return true; }
    void PowerSleep() override {}
    void PowerWakeup() override {}
    void SetPowerEnabled(bool) override {}
    void SetPowerNetworkUp(bool) override {}
    bool ReloadTransecTimeplan(uint32_t block_size) override
    {
        reloads.push_back(block_size);
        return true;
    }
    std::vector<uint32_t> reloads;
};

class TestTdma : public OOB::TdmaRemote {
public:
    explicit TestTdma(uint32_t* state_word) : TdmaRemote(state_word, nullptr, nullptr) {}

    using TdmaRemote::OnFct;
    using TdmaRemote::OnSct;
    using TdmaRemote::OnTct;
    using TdmaRemote::OnTimePlan;

    // Assigned as the hub would: VR 100-103, assigned 100, HDLC address 0x123, group 3.
    void Assign(uint16_t group = 3)
    {
        m_net_key_valid = true;
        m_assigned_inroute = group;
        m_vr_low = 100;
        m_vr_high = 103;
        m_assigned_vr = 100;
        m_assigned_address = 0x123;
        m_address_ptr = &m_assigned_address;
        stats.SetValue("oob_allocated", ParamValue::Integer(1));
        GetSiParser().SetInrouteGroup(group);
    }
    void SetNetKeyValid(bool valid) { m_net_key_valid = valid; }
    // One second of the presence checks with what arrived in it.
    void Second(bool timeplan, bool correction)
    {
        m_timeplan_seen = timeplan;
        m_correction_seen = correction;
        CheckNetworkPresence();
    }
    void SetAssignedVr(uint16_t vr) { m_assigned_vr = vr; }

    ExtIntf* ext = nullptr;

protected:
    ExtIntf* GetExt() override { return ext; }
};

Bytes Encoded(CEncodableItem& message)
{
    uint8_t area[4096];
    uint32_t size = sizeof area;
    EXPECT_TRUE(message.Encode(area, &size));
    return Bytes(area, area + size);
}

// The SI tables of one inroute group version: frame 1 of tc timeslots of one TDMA timeslot
// type (1 Msym/s, so the guard is the FSD less 151 ticks), timeslot duration = slot unit.
struct SiSpec {
    uint8_t version = 1;
    uint32_t group = 3;
    uint16_t tc = 8;
    uint32_t block_code = 0;
    uint32_t symbol_rate = 1000000;
    uint32_t slot_duration = 1000;
    uint16_t sct_sequence = 2000;
    uint64_t ncr_base_90k = 1000000;  // x 300 ticks
    uint32_t frame_duration = 3375000;
    uint32_t fct_group = 3;
    bool drop_tct_entry = false;  // the frame's last timeslot has an id the TCT lacks
};

constexpr uint32_t kFsd = 3374973;
constexpr int64_t kGuard = kFsd - 151;

class TdmaTimeplanTest : public HwTestBoard {
public:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        OOB::Base::ResetSchedule();
        OOB::Remote::ResetProcessState();
        OOB::TdmaRemote::ResetTdmaProcessState();
        g_printed.clear();
        g_events.clear();
        m_print = SetPrintHook(CapturePrint);
        m_print_level = SetPrintLevelHook(CapturePrintLevel);
        m_sink = SetReportEventSink(CaptureEvent);
        table = AnswerTable();
        bursts = RecordingBursts();
        stack.reloads.clear();
        RegisterTableControls(&table);
        board = BoardCtrl::Acquire(nullptr);
        ASSERT_TRUE(board->ProgramDevices(MakeOptions("[OPTIONS_FILE]\nproduct_mode = dvbs2\n")));
        ext = board->GetExtIntf();
        ASSERT_NE(nullptr, ext);
        ext->SetBurstCtrl(&bursts);
        table.Set(E_Event_GetFSD, kFsd);
        state_word = OOB::kStateInNetwork;
        remote = std::make_unique<TestTdma>(&state_word);
        remote->ext = ext;
        remote->SetStackMgr(&stack);
        remote->Assign();
    }
    void TearDown() override
    {
        remote.reset();
        if (ext)
            ext->SetBurstCtrl(nullptr);
        SetPrintHook(m_print);
        SetPrintLevelHook(m_print_level);
        SetReportEventSink(m_sink);
        HwTestBoard::TearDown();
    }

    void LoadSi(const SiSpec& s)
    {
        SctRcs sct;
        FctRcs fct;
        TctRcs tct;
        for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
            h->SetInrouteGroupId(s.group);
            h->SetVersion(s.version);
        }
        fct.SetInrouteGroupId(s.fct_group);
        uint64_t base = s.ncr_base_90k;
        sct.SetNcr(static_cast<uint32_t>(base >> 23), static_cast<uint32_t>(base << 9));
        sct.SetSequenceNumber(s.sct_sequence);
        sct.SetInrouteDuration(s.frame_duration);
        sct.AddId(1);
        TctRcs::Entry slot;
        slot.upstream_mode_type = TctRcs::kTdma;
        slot.symbol_rate = s.symbol_rate;
        slot.timeslot_duration = s.slot_duration;
        slot.block_size = s.block_code;
        slot.fec = 3;
        slot.modulation = 1;
        int id = tct.FindMatchingEntry(slot);
        ASSERT_GE(id, 0);
        FctRcs::Frame frame;
        frame.frame_id = 1;
        frame.centre_frequency = 1400000;
        frame.duration = s.frame_duration;
        frame.timeslot_count = s.tc;
        if (s.drop_tct_entry) {
            frame.entries.push_back({static_cast<uint8_t>(id), static_cast<uint16_t>(s.tc - 2)});
            frame.entries.push_back({static_cast<uint8_t>(id + 1), 0});
        } else {
            frame.entries.push_back({static_cast<uint8_t>(id), static_cast<uint16_t>(s.tc - 1)});
        }
        fct.AddFrame(frame);
        SctRcsMsg sct_msg(&sct);
        FctRcsMsg fct_msg(&fct);
        TctRcsMsg tct_msg(&tct);
        ASSERT_EQ(1u, tct_msg.BuildSegments());
        tct_msg.SetSegment(0);
        Bytes a = Encoded(sct_msg), b = Encoded(fct_msg), c = Encoded(tct_msg);
        remote->OnSct(a.data(), a.size());
        remote->OnFct(b.data(), b.size());
        remote->OnTct(c.data(), c.size());
        ASSERT_NE(nullptr, remote->GetSiParser().FindTct(s.version));
    }

    // A timeplan of group 3, inroute 1, SI version v, slots [first, last] with owners.
    IGrpTimePlanMsg_9_0 Plan(uint16_t sequence, uint16_t first, uint16_t last,
                             const std::vector<std::pair<uint16_t, uint16_t>>& owners,
                             uint16_t flags = 0, uint8_t version = 1)
    {
        IGrpTimePlanMsg_9_0 msg;
        msg.Reset(sequence);
        msg.SetFlags(flags);
        msg.SetSiVersions(version, version, version);
        msg.SetSuperframeId(3);
        msg.SetFrameId(1);
        msg.SetSlotRange(first, last);
        for (const auto& o : owners)
            EXPECT_TRUE(msg.SetSlot(o.first, o.second, 0));
        return msg;
    }
    bool Send(IGrpTimePlanMsg_9_0& msg)
    {
        Bytes body = Encoded(msg);
        return remote->OnTimePlan(body.data(), body.size());
    }
    bool HasEvent(const std::string& text) const
    {
        for (const std::string& e : g_events)
            if (e == text)
                return true;
        return false;
    }

    AnswerTable table;
    BoardCtrl* board = nullptr;
    ExtIntf* ext = nullptr;
    RecordingBursts bursts;
    FakeStack stack;
    uint32_t state_word = OOB::kStateInNetwork;
    std::unique_ptr<TestTdma> remote;

private:
    PrintHook m_print = nullptr;
    PrintLevelHook m_print_level = nullptr;
    ReportEventSink m_sink = nullptr;
};

// The frame's NCR start from the SCT: up to 1000 sequence numbers either side are near;
// beyond that the 16-bit sequence has wrapped.
TEST(TdmaFrameNcrBase, SequenceWrap)
{
    const uint64_t b = 300000000000ull;
    const uint64_t d = 3375000;
    struct Case {
        uint16_t sct_sequence;
        uint16_t sequence;
        int64_t frames;  // frames from the SCT's
    };
    const Case cases[] = {
        {2000, 2000, 0},     {2000, 1000, -1000}, {2000, 999, 64535},
        {2000, 3000, 1000},  {2000, 3001, -64535}, {500, 65000, -1036},
        {65000, 100, 636},   {100, 65535, -101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sct_sequence << " -> " << c.sequence);
        EXPECT_EQ(b + c.frames * static_cast<int64_t>(d),
                  OOB::TdmaRemote::FrameNcrBase(b, c.sct_sequence, d, c.sequence));
    }
}

// The burst table as the FPGA transmit driver reads it.
TEST(TdmaBurstTable, Layout)
{
    OOB::timeplan_if table;
    table.SetBurstCount(0x0102);
    table.SetSequence(0x0304);
    table.SetValid(1);
    table.SetAssignedVr(0x0506);
    EXPECT_TRUE(table.SetDescriptor(0, 100, 1, 0x123));
    EXPECT_TRUE(table.SetDescriptor(1023, 0xFFFF, 0x3F, 0xFF));  // fields cut to their widths
    EXPECT_FALSE(table.SetDescriptor(1024, 100, 1, 1));
    const Bytes head(table.bytes, table.bytes + 15);
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x01, 0x05, 0x06, 0x00, 0x64, 0x81, 0x23}),
              head);
    const Bytes tail(table.bytes + 11 + 4 * 1023, table.bytes + 11 + 4 * 1024);
    EXPECT_EQ((Bytes{0x07, 0xFF, 0x9F, 0x3F}), tail);
    EXPECT_EQ(0u, table.GetDescriptor(1024));
    table.Reset();
    EXPECT_EQ(Bytes(OOB::timeplan_if::kBytes, 0), Bytes(table.bytes, table.bytes + sizeof table.bytes));
}

// The acquisition slot of a detected remote: its own address at the frame's last slot gives
// one burst, entered at that position with the address's low bits.
TEST_F(TdmaTimeplanTest, AcquisitionSlotBurstTableBytes)
{
    state_word = OOB::kStateDetected;
    LoadSi(SiSpec{});
    IGrpTimePlanMsg_9_0 msg = Plan(2000, 0, 7, {{0, 100}, {1, 101}, {7, 0x123}},
                                   IGrpTimePlanMsg_9_0::kAcq);
    ASSERT_TRUE(Send(msg));
    ASSERT_EQ(1u, bursts.bursts.size()) << "traffic slots wait for the network";
    EXPECT_EQ(7u, bursts.bursts[0].position);
    EXPECT_EQ(0u, bursts.bursts[0].kind);
    EXPECT_EQ(1u, bursts.bursts[0].carrier);

    uint8_t read[OOB::timeplan_if::kBytes] = {};
    read[7] = 2000 & 15;
    remote->GetTimeplan(read);
    EXPECT_EQ((Bytes{0x00, 0x01}), Bytes(read + 4, read + 6));
    EXPECT_EQ(0x01, read[8]);
    EXPECT_EQ((Bytes{0x00, 0x64}), Bytes(read + 9, read + 11));  // assigned VR 100
    const uint8_t* descriptor = read + 11 + 4 * 7;
    EXPECT_EQ((Bytes{0x00, 0x64, 0x81, 0x23}), Bytes(descriptor, descriptor + 4));
    EXPECT_EQ(Bytes(4 * 7, 0), Bytes(read + 11, read + 11 + 4 * 7));
    EXPECT_EQ(1u, remote->GetSlots());
    EXPECT_EQ(1, remote->StatValue(OOB::kStatBtpAllocated));

    uint8_t beyond[OOB::timeplan_if::kBytes] = {};
    beyond[7] = 16;
    beyond[8] = 0x5A;
    remote->GetTimeplan(beyond);
    EXPECT_EQ(0x5A, beyond[8]) << "an index above 15 copies nothing";
}

// Traffic slots in the network, timed from the frame start across the sequence wrap: the
// scan places each owned slot at its position, time base + i * T + G, and the last piece
// schedules the frame ending one superframe later.
TEST_F(TdmaTimeplanTest, TrafficSlotsAndFrameTiming)
{
    SiSpec si;
    LoadSi(si);
    const uint64_t b = si.ncr_base_90k * 300;
    const uint64_t d = si.frame_duration;
    struct Case {
        uint16_t sequence;
        uint64_t base;
    };
    const Case cases[] = {
        {static_cast<uint16_t>(2000 - 1001), b + 64535 * d},
        {static_cast<uint16_t>(2000 - 1000), b - 1000 * d},
        {2003, b + 3 * d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        bursts.bursts.clear();
        bursts.schedules.clear();
        IGrpTimePlanMsg_9_0 msg =
            Plan(c.sequence, 0, 7, {{1, 100}, {2, 99}, {3, 103}, {5, 104}, {6, 101}},
                 IGrpTimePlanMsg_9_0::kLast);
        ASSERT_TRUE(Send(msg));
        std::vector<uint32_t> positions;
        for (const auto& burst : bursts.bursts) {
            positions.push_back(burst.position);
            EXPECT_EQ(1u, burst.kind);
            EXPECT_EQ(c.base + burst.position * si.slot_duration + kGuard, burst.time);
        }
        EXPECT_EQ((std::vector<uint32_t>{1, 3, 6}), positions);
        ASSERT_EQ(1u, bursts.schedules.size());
        EXPECT_EQ(c.base + d + kGuard, bursts.schedules[0].frame_end);
        EXPECT_EQ(c.sequence, bursts.schedules[0].sequence);
        EXPECT_EQ(11u, bursts.freq_words.size() / (&c - cases + 1));

        const OOB::timeplan_if& table = remote->GetBurstTable(c.sequence);
        EXPECT_EQ(3, table.GetBurstCount());
        EXPECT_EQ(OOB::timeplan_if::MakeDescriptor(100, 1, 3), table.GetDescriptor(3));
        EXPECT_EQ(0u, table.GetDescriptor(2));
        const OOB::Frame& frame = remote->GetFrameRecord(c.sequence);
        EXPECT_EQ(c.sequence, frame.sequence);
        EXPECT_EQ(1, frame.slots[6].allocated);
        EXPECT_EQ(1u, frame.slots[6].vr_index);
        EXPECT_EQ(OOB::kNoVrIndex, frame.slots[5].vr_index);
    }
    EXPECT_EQ(9u, remote->GetSlots());

    // With show_timeplan, a line per timeplan: this remote's slots (VR ids 100 to 103, both
    // ends included) as a hexadecimal bit map of four slots a digit, and their count.
    remote->Params().SetValue("show_timeplan", ParamValue::Integer(1));
    g_printed.clear();
    IGrpTimePlanMsg_9_0 shown =
        Plan(2004, 0, 7, {{0, 100}, {1, 103}, {2, 99}, {6, 101}, {7, 104}});
    ASSERT_TRUE(Send(shown));
    EXPECT_NE(std::string::npos, g_printed.find("Timeplan(  +0): [   1] [   3] [ 7d4] <c2>[ ][ ]\r\n"))
        << g_printed;
}

// A frame of three timeslots is cut into four windows of one slot; larger frames into four
// windows of a quarter of the maximum slot count less one.
TEST_F(TdmaTimeplanTest, WindowsOfAFrame)
{
    struct Case {
        uint16_t tc;
        std::vector<std::pair<uint16_t, uint16_t>> owners;
        std::vector<uint32_t> first_slots;
        std::vector<uint32_t> all;
    };
    const Case cases[] = {
        {3, {{0, 100}, {1, 101}}, {0, 1, 2, 3}, {1, 1, 0, 0}},
        {9, {{0, 100}, {1, 100}, {3, 101}, {5, 102}, {7, 103}}, {0, 2, 4, 6}, {2, 1, 1, 1}},
    };
    uint8_t version = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tc);
        SiSpec si;
        si.tc = c.tc;
        si.version = version;
        LoadSi(si);
        IGrpTimePlanMsg_9_0 msg = Plan(10 + version, 0, c.tc - 1, c.owners, 0, version);
        ASSERT_TRUE(Send(msg));
        const OOB::Frame& frame = remote->GetFrameRecord(10 + version);
        std::vector<uint32_t> first_slots, all;
        for (uint32_t w = 0; w < 4; ++w) {
            first_slots.push_back(frame.windows[w].first_slot);
            all.push_back(frame.windows[w].all);
        }
        EXPECT_EQ(c.first_slots, first_slots);
        EXPECT_EQ(c.all, all);
        ++version;
    }
}

// Sixteen sequences on, a frame reuses its record: a frame sent in two pieces starts again
// at window 0, and no slot of the earlier frame stays allocated.
TEST_F(TdmaTimeplanTest, AReusedFrameRecordStartsEmpty)
{
    SiSpec si;
    si.tc = 9;
    LoadSi(si);
    IGrpTimePlanMsg_9_0 first = Plan(11, 0, 4, {{0, 100}, {1, 100}, {3, 101}});
    IGrpTimePlanMsg_9_0 rest = Plan(11, 5, 8, {{5, 102}, {7, 103}});
    ASSERT_TRUE(Send(first));
    ASSERT_TRUE(Send(rest));
    EXPECT_EQ(1, remote->GetFrameRecord(11).slots[7].allocated);

    bursts.bursts.clear();
    IGrpTimePlanMsg_9_0 again = Plan(27, 0, 4, {{0, 100}, {1, 100}, {3, 101}});
    ASSERT_TRUE(Send(again));
    const OOB::Frame& frame = remote->GetFrameRecord(27);
    std::vector<uint32_t> all, positions;
    for (uint32_t w = 0; w < 4; ++w)
        all.push_back(frame.windows[w].all);
    for (const auto& burst : bursts.bursts)
        positions.push_back(burst.position);
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 0, 0}), all);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 3}), positions);
    for (uint32_t p : {5u, 7u})
        EXPECT_EQ(0, frame.slots[p].allocated) << p;
}

// A block size change tells the stack once; the same size again does not.
TEST_F(TdmaTimeplanTest, BlockSizeChangeReloadsTheTransecTimeplanOnce)
{
    LoadSi(SiSpec{});
    IGrpTimePlanMsg_9_0 first = Plan(1, 0, 7, {{1, 100}});
    IGrpTimePlanMsg_9_0 again = Plan(2, 0, 7, {{1, 100}});
    ASSERT_TRUE(Send(first));
    ASSERT_TRUE(Send(again));
    EXPECT_EQ((std::vector<uint32_t>{100}), stack.reloads);
    EXPECT_NE(std::string::npos, g_printed.find("Block size change from 0 to 100\n"));
    EXPECT_EQ(100u, remote->GetBlockSize());

    SiSpec bigger;
    bigger.version = 2;
    bigger.block_code = 1;
    LoadSi(bigger);
    IGrpTimePlanMsg_9_0 third = Plan(3, 0, 7, {{1, 100}}, 0, 2);
    ASSERT_TRUE(Send(third));
    EXPECT_EQ((std::vector<uint32_t>{100, 170}), stack.reloads);
    EXPECT_EQ(OOB::timeplan_if::MakeDescriptor(170, 1, 0), remote->GetBurstTable(3).GetDescriptor(1));
}

// Timeplans the remote does not use: false, no burst, the tables untouched.
TEST_F(TdmaTimeplanTest, RefusedTimeplans)
{
    struct Case {
        const char* what;
        std::function<void(TdmaTimeplanTest*)> arrange;
        const char* trace;
    };
    const Case cases[] = {
        {"no network key", [](TdmaTimeplanTest* t) { t->remote->SetNetKeyValid(false); }, ""},
        {"out of network", [](TdmaTimeplanTest* t) { t->state_word = OOB::kStateOutOfNetwork; },
         ""},
        {"no VR id", [](TdmaTimeplanTest* t) { t->remote->SetAssignedVr(0); },
         "Received Timeplan Message with seq num: 5 and VRID not set\n"},
        {"NCR unlocked", [](TdmaTimeplanTest* t) { t->table.Set(E_Event_GetNCRLockStatus, 0); },
         ""},
        {"another group", [](TdmaTimeplanTest* t) { t->remote->Assign(4); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        LoadSi(SiSpec{});
        c.arrange(this);
        g_printed.clear();
        IGrpTimePlanMsg_9_0 msg = Plan(5, 0, 7, {{1, 100}});
        EXPECT_FALSE(Send(msg));
        EXPECT_TRUE(bursts.bursts.empty());
        EXPECT_EQ(0u, remote->GetSlots());
        EXPECT_EQ(0, remote->GetBurstTable(5).GetBurstCount());
        EXPECT_NE(std::string::npos, g_printed.find(c.trace)) << g_printed;
    }
    // SI of a version the parser does not hold: counted.
    TearDown();
    SetUp();
    LoadSi(SiSpec{});
    IGrpTimePlanMsg_9_0 unknown = Plan(5, 0, 7, {{1, 100}}, 0, 42);
    EXPECT_FALSE(Send(unknown));
    EXPECT_EQ(1, remote->StatValue(OOB::kStatBtpDroppedNoSi));
}

// Timeslot types that cannot time the slots (symbol rate 0, slot duration 0, an id the TCT
// lacks) leave the timeplan empty: no burst, the empty-timeplan event, nothing divided by 0.
TEST_F(TdmaTimeplanTest, UntimeableTimeplansAreEmpty)
{
    struct Case {
        const char* what;
        uint32_t symbol_rate;
        uint32_t slot_duration;
        bool drop_tct_entry;
    };
    const Case cases[] = {
        {"symbol rate 0", 0, 1000, false},
        {"slot duration 0", 1000000, 0, false},
        {"timeslot id absent", 1000000, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        SiSpec si;
        si.symbol_rate = c.symbol_rate;
        si.slot_duration = c.slot_duration;
        si.drop_tct_entry = c.drop_tct_entry;
        LoadSi(si);
        IGrpTimePlanMsg_9_0 msg =
            Plan(5, 0, 7, {{1, 100}, {7, 0x123}}, IGrpTimePlanMsg_9_0::kAcq | IGrpTimePlanMsg_9_0::kFake);
        EXPECT_TRUE(Send(msg));
        EXPECT_TRUE(HasEvent("WARNING Timeplan is Empty"));
        EXPECT_TRUE(bursts.bursts.empty());
        EXPECT_EQ(0u, remote->GetSlots());
    }
}

// The own-address check reads the slot list at the end slot E. Past the entries a timeplan
// carries the list reads 0, never what an earlier timeplan left there, up to index 2048.
TEST_F(TdmaTimeplanTest, OwnAddressPastTheCarriedEntries)
{
    state_word = OOB::kStateDetected;
    LoadSi(SiSpec{});
    const uint16_t acq = IGrpTimePlanMsg_9_0::kAcq;
    IGrpTimePlanMsg_9_0 whole = Plan(1, 0, 7, {{6, 0x123}, {7, 0x123}}, acq);
    ASSERT_TRUE(Send(whole));
    ASSERT_EQ(1u, bursts.bursts.size());
    EXPECT_EQ(7u, bursts.bursts[0].position);

    // A piece of slots 0-5 ends at E = 6, past its six entries.
    IGrpTimePlanMsg_9_0 piece = Plan(2, 0, 5, {{5, 0x123}}, acq);
    ASSERT_TRUE(Send(piece));
    EXPECT_EQ(1u, bursts.bursts.size()) << "a stale entry was read";

    // A frame of 2047 timeslots: a piece ending at slot 2047 has E = 2048.
    TearDown();
    SetUp();
    state_word = OOB::kStateDetected;
    SiSpec large;
    large.tc = 2047;
    large.slot_duration = 1;
    LoadSi(large);
    IGrpTimePlanMsg_9_0 at_limit = Plan(3, 1535, 2047, {{2047, 0x123}}, acq);
    ASSERT_TRUE(Send(at_limit));
    EXPECT_TRUE(bursts.bursts.empty());
}

// A timeplan piece that starts past slot 0 carries the owner of slot s at list entry
// s - first: the own-address check reads the end slot's own entry, so the remote takes its
// slot at the frame's end and never the slot of another remote.
TEST_F(TdmaTimeplanTest, OwnSlotOfAPieceStartingPastSlotZero)
{
    state_word = OOB::kStateDetected;
    LoadSi(SiSpec{});
    const uint16_t acq = IGrpTimePlanMsg_9_0::kAcq;
    struct Case {
        const char* what;
        uint16_t first;
        uint16_t owner_of_last;
        size_t bursts;
    } cases[] = {
        {"own slot at the end of slots 4-7", 4, 0x123, 1},
        {"another remote's slot at the end of slots 4-7", 4, 0x124, 0},
        {"own slot at the end of slots 1-7", 1, 0x123, 1},
    };
    uint16_t sequence = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bursts.bursts.clear();
        IGrpTimePlanMsg_9_0 msg =
            Plan(sequence++, c.first, 7, {{c.first, 0x124}, {7, c.owner_of_last}}, acq);
        ASSERT_TRUE(Send(msg));
        ASSERT_EQ(c.bursts, bursts.bursts.size());
        if (c.bursts) {
            EXPECT_EQ(7u, bursts.bursts[0].position);
        }
    }
}

// With flags bit 2 in the network, the own address at the end slot gets a burst of kind 0 at
// that slot's position and time, with no table entry; without the flag, or before the
// network, it gets none.
TEST_F(TdmaTimeplanTest, TheFlaggedOwnSlotGetsItsBurstInTheNetworkOnly)
{
    SiSpec si;
    LoadSi(si);
    struct Case {
        const char* what;
        uint16_t flags;
        uint32_t state;
        std::vector<uint32_t> kinds;  // by position 1 (a traffic slot) and 7 (the own slot)
    } cases[] = {
        {"flagged, in the network", IGrpTimePlanMsg_9_0::kFake, OOB::kStateInNetwork, {1, 0}},
        {"not flagged", 0, OOB::kStateInNetwork, {1}},
        {"flagged, detected", IGrpTimePlanMsg_9_0::kFake, OOB::kStateDetected, {}},
    };
    uint16_t sequence = 2003;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state_word = c.state;
        bursts.bursts.clear();
        IGrpTimePlanMsg_9_0 msg = Plan(sequence, 0, 7, {{1, 100}, {7, 0x123}}, c.flags);
        ASSERT_TRUE(Send(msg));
        std::vector<uint32_t> kinds;
        for (const auto& burst : bursts.bursts) {
            kinds.push_back(burst.kind);
            EXPECT_EQ(burst.kind == 0 ? 7u : 1u, burst.position);
            EXPECT_EQ(si.ncr_base_90k * 300 + (sequence - 2000u) * si.frame_duration +
                          burst.position * si.slot_duration + kGuard,
                      burst.time);
        }
        EXPECT_EQ(c.kinds, kinds);
        EXPECT_EQ(c.kinds.empty() ? 0 : 1, remote->GetBurstTable(sequence).GetBurstCount());
        ++sequence;
    }
}

// In the network, seconds without a timeplan count down from ucp_out_of_network_count and
// seconds without a correction for this remote up to 119; either takes the remote out.
TEST_F(TdmaTimeplanTest, NetworkPresenceCountdowns)
{
    struct States {
        void Note(int state) { seen.push_back(state); }
        std::vector<int> seen;
    } states;
    CallbackRef<CallbackBuffer1<int>> told = MakeCallback(&states, &States::Note);
    remote->SetStateCallback(told.Get());
    remote->Params().SetValue("ucp_out_of_network_count", ParamValue::Integer(3));
    remote->Second(false, true);
    remote->Second(false, true);
    EXPECT_EQ(OOB::kStateInNetwork, state_word);
    remote->Second(true, true);  // a timeplan reloads the countdown
    remote->Second(false, true);
    remote->Second(false, true);
    EXPECT_EQ(OOB::kStateInNetwork, state_word);
    remote->Second(false, true);
    EXPECT_EQ(OOB::kStateOutOfNetwork, state_word) << "three silent seconds";
    EXPECT_EQ(std::vector<int>{OOB::kStateOutOfNetwork}, states.seen);

    // Back in: the countdown restarted at 10, whatever the parameter.
    state_word = OOB::kStateMesh;
    for (int second = 0; second < 9; ++second)
        remote->Second(false, true);
    EXPECT_EQ(OOB::kStateMesh, state_word);
    remote->Second(false, true);
    EXPECT_EQ(OOB::kStateOutOfNetwork, state_word);

    // Timeplans keep coming, corrections do not: the 120th second takes it out.
    state_word = OOB::kStateInNetwork;
    remote->Second(true, true);
    for (int second = 0; second < 119; ++second)
        remote->Second(true, false);
    EXPECT_EQ(OOB::kStateInNetwork, state_word);
    remote->Second(true, false);
    EXPECT_EQ(OOB::kStateOutOfNetwork, state_word);
    remote->SetStateCallback(nullptr);
}

}  // namespace
}  // namespace Corvane
