// The TDMA remote's acquisition and transmit path on a board whose controls answer from a
// table: assignment, corrections and the acquisition response as the lower layer receives
// them, the keep-alives that lead the acquisition burst, the timeplan sequence sync written
// to the high-priority queue device, pushes and pulls with their burst layout, start and
// reload, and the hub's network-information, position and ARP broadcasts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/lock/RmtLockInt.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/MobileHooks.h"
#include "hw/test/HwTestBoard.h"
#include "hw/test/TableControls.h"
#include "messages/ArpUpdateMsg.h"
#include "messages/IGrpTimePlanMsg_9_0.h"
#include "messages/OOB_InfoMsg.h"
#include "net/core/DeviceShim.h"
#include "net/core/test/LayerFixtures.h"
#include "oob/AcqTrace.h"
#include "oob/RemoteAcquisitionState.h"
#include "oob/layer/RemoteStack.h"
#include "oob/layer/TdmaRemote.h"
#include "crypto/TransecLayer.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Syslog.h"

namespace Corvane {
namespace {

constexpr uint32_t kDid = 0x00C0FFEE;
constexpr uint16_t kHdlc = 0x123;
constexpr uint16_t kGroup = 1;
constexpr uint16_t kInroute = 1;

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
void CaptureEvent(int level, int code, const char* fmt, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    g_events.push_back(std::to_string(level) + "/" + std::to_string(code) + ":" + text);
}

class NoLock : public RmtLockInt {
public:
    bool Init(uint32_t) override { return true; }
    void SetTimerManager(Timer::Manager*) override {}
    bool VerifyNetKey(const char*) override { return true; }
    bool IsEngaged() override { return false; }
    void Command(Writable*, int, char**) override {}
};

// Records the corrections the carrier group is given.
class RecordingGroup : public CarrierGroupLink {
public:
    struct Ucp {
        float po;
        int32_t fo;
        int32_t to;
        uint32_t w;
    };
    void SetFllOffset(int32_t) override {}
    bool IsTxMutedForFll() override { return false; }
    bool SetReferenceCarrierPower(float) override { return true; }
    void SetUcpFrequencyOffset(int32_t) override {}
    uint32_t ApplyUcpCorrection(float po, int32_t fo, int32_t to, uint32_t w) override
    {
        ucp.push_back({po, fo, to, w});
        return 0;
    }
    uint32_t ApplyCarrierCorrection(uint32_t carrier, float, int32_t fo, uint32_t) override
    {
        carrier_corrections.push_back({carrier, fo});
        return 0;
    }
    uint8_t GetPowerHeadroom() override { return 0; }
    int32_t GetAppliedLfo() override { return 0; }
    uint16_t GetLfoAlgorithm() override { return 0; }

    std::vector<Ucp> ucp;
    std::vector<std::pair<uint32_t, int32_t>> carrier_corrections;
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
    void SetPowerNetworkUp(bool up) override { network_up.push_back(up); }
    void SetPullSlotSpan(uint32_t span) override { spans.push_back(span); }
    void AddMeshOtaBytes(uint32_t bytes) override { ota_bytes += bytes; }

    std::vector<bool> network_up;
    std::vector<uint32_t> spans;
    uint32_t ota_bytes = 0;
};

// Fails every prefix, or puts 4 bytes "TSEC" in front.
class TestTransec : public TransecLayer {
public:
    bool InsertPrefix(MssgBuf* buf) override
    {
        if (fail)
            return false;
        uint8_t* prefix = buf->InsertHeader(4);
        if (!prefix)
            return false;
        memcpy(prefix, "TSEC", 4);
        return true;
    }
    bool fail = false;
};

class Listener {
public:
    void OnAddress(uint16_t address) { addresses.push_back(address); }
    void OnState(int state) { states.push_back(state); }
    std::vector<uint16_t> addresses;
    std::vector<int> states;
};

class TestTdma : public OOB::TdmaRemote {
public:
    explicit TestTdma(uint32_t* state_word) : TdmaRemote(state_word, nullptr, nullptr) {}

    using TdmaRemote::FillKeepAlive;
    using TdmaRemote::OnArpUpdate;
    using TdmaRemote::OnGeoLocation;
    using TdmaRemote::OnOobInfo;
    using TdmaRemote::ProcessAcqInfo;
    void SetSlots(uint32_t slots) { m_slots = slots; }
    uint32_t BurstDelay() const { return s_burst_delay; }
    const GeoPosition& Position() const { return m_position; }
    void SetAssignedInroute(uint16_t group) { m_assigned_inroute = group; }

    ExtIntf* ext = nullptr;

protected:
    ExtIntf* GetExt() override { return ext; }
};

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

Bytes Hex(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
}

// The timeplan the hub sends while a remote acquires: one UCP entry for the HDLC address
// and the HDLC map block for the DID.
std::unique_ptr<IGrpTimePlanMsg_9_0> AcqTimeplan(uint16_t sequence, uint16_t flags,
                                                 uint32_t did = kDid, int32_t to = -5)
{
    auto msg = std::make_unique<IGrpTimePlanMsg_9_0>();
    msg->Reset(sequence);
    msg->SetSuperframeId(kGroup);
    msg->SetFrameId(kInroute);
    msg->SetSlotRange(0, 7);
    msg->SetHdlcMap(did, kHdlc, 100, 103, 102);
    msg->SetFlags(flags);
    msg->AddUcpEntry(kHdlc, 15, 0, to, 120);
    return msg;
}

class TdmaRemoteTxTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        m_saved_syslog = SetSyslogBackend(&m_syslog);
        ASSERT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount());
        OOB::Base::ResetSchedule();
        OOB::Remote::ResetProcessState();
        OOB::TdmaRemote::ResetTdmaProcessState();
        OOB::ResetAcqTraces();
        SetRmtLockMaker([](uint32_t) { return std::make_unique<NoLock>(); });
        RmtLockInt::DestroyInstance();
        g_printed.clear();
        g_events.clear();
        m_print = SetPrintHook(CapturePrint);
        m_print_level = SetPrintLevelHook(CapturePrintLevel);
        m_sink = SetReportEventSink(CaptureEvent);
        MakeDirs("/dev/");
        MakeDirs("/proc/fpga/pci/btp/");
        MakeDirs("/etc/corvane/sorvik/");
        Touch("/dev/tx-hpq");
        Touch("/proc/fpga/pci/btp/sync-msg-word-offset");

        RegisterTableControls(&table);
        board = BoardCtrl::Acquire(nullptr);
        options = MakeOptions("[OPTIONS_FILE]\nproduct_mode = dvbs2\n");
        ASSERT_TRUE(board->ProgramDevices(options));
        ext = board->GetExtIntf();
        ASSERT_NE(nullptr, ext);
        ASSERT_TRUE(ext->Reload(options));
        ext->SetCarrierGroup(&group);
    }
    void TearDown() override
    {
        remote.reset();
        shim.reset();
        SetRmtLockMaker(nullptr);
        RmtLockInt::DestroyInstance();
        SetReportEventSink(m_sink);
        SetPrintHook(m_print);
        SetPrintLevelHook(m_print_level);
        HwTestBoard::TearDown();
        SetSyslogBackend(m_saved_syslog);
        EXPECT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount()) << "a buffer was not given back";
        EXPECT_EQ(std::string::npos, m_syslog.text.find("Doubly released")) << m_syslog.text;
    }

    void Touch(const std::string& path)
    {
        std::ofstream(m_root + path, std::ios::binary).flush();
    }
    Bytes FileBytes(const std::string& path)
    {
        std::ifstream in(m_root + path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The remote on the board, started and reloaded, wired to the recorder below it.
    void Begin(const char* options_text = "")
    {
        remote = std::make_unique<TestTdma>(&state_word);
        remote->ext = ext;
        remote->SetManager(&timers);
        remote->SetDid(kDid);
        remote->SetStackMgr(&stack);
        remote->SetLower(&lower);
        remote->SetUpper(&upper);
        remote->SetAddressCallback(MakeCallback(&listener, &Listener::OnAddress).Get());
        remote->SetStateCallback(MakeCallback(&listener, &Listener::OnState).Get());
        ASSERT_TRUE(remote->Init());
        ASSERT_TRUE(remote->Reload(MakeOptions(options_text), 85));
        remote->SetDid(kDid);
        ext->GetMuteOwners()->ResetMask();
        listener.states.clear();
    }

    // The packets the lower layer took whose control code is `code`.
    std::vector<Bytes> Sent(uint16_t code) const
    {
        std::vector<Bytes> out;
        for (const Recorder::Seen& s : lower.seen)
            if (s.data.size() >= 6 && LoadBe16(s.data.data() + 4) == code)
                out.push_back(s.data);
        return out;
    }

    // The acquisition response burst of a sequence number, as the FPGA gets it.
    static Bytes ResponseBurst(uint16_t sequence)
    {
        Bytes burst = Hex("00 00 81 23 7F F4 00 00 00 00 01 2E FF FF FF FB 00 00 00 78 00 00 00 0F");
        burst.resize(burst.size() + 12, 0);
        burst.push_back(0);
        burst.push_back(0);
        burst.push_back(uint8_t(sequence >> 8));
        burst.push_back(uint8_t(sequence));
        burst.resize(burst.size() + 4, 0);  // the result word
        burst.resize(85, 0);
        return burst;
    }

    AnswerTable table;
    BoardCtrl* board = nullptr;
    Options* options = nullptr;
    ExtIntf* ext = nullptr;
    RecordingGroup group;
    FakeStack stack;
    Listener listener;
    ManualTimers timers;
    Recorder lower{"lower"};
    Recorder upper{"upper"};
    uint32_t state_word = 0;
    std::unique_ptr<TestTdma> remote;
    std::unique_ptr<TDMAShim> shim;

private:
    class CapturedSyslog : public SyslogBackend {
    public:
        void Open(const char*, int, int) override {}
        void Write(int, const char* fmt, va_list args) override
        {
            char line[512];
            vsnprintf(line, sizeof line, fmt, args);
            text += line;
        }
        void Close() override {}
        std::string text;
    };
    CapturedSyslog m_syslog;
    SyslogBackend* m_saved_syslog = nullptr;
    PrintHook m_print = nullptr;
    PrintLevelHook m_print_level = nullptr;
    ReportEventSink m_sink = nullptr;
};

// The acquisition as the hub drives it: the assignment detects the remote and prepares the
// response, a repeat of the sequence number applies no second correction, the pull sends the
// response, the first correction entry puts the remote in the network and the hello follows
// once with the next correction.
TEST_F(TdmaRemoteTxTest, AcquisitionSequence)
{
    Begin();
    const uint16_t kAcquire = 0x0541;  // acq, HDLC map, DID based, frequency words
    const uint16_t kInNetwork = 0x0400;

    remote->ProcessAcqInfo(AcqTimeplan(0x20, kAcquire).get());
    EXPECT_EQ(2u, state_word);
    EXPECT_EQ(2, GetRemoteAcquisitionState());
    EXPECT_EQ(kHdlc, remote->GetAssignedAddress());
    EXPECT_EQ(100, remote->GetVrLow());
    EXPECT_EQ(103, remote->GetVrHigh());
    EXPECT_EQ(102, remote->GetAssignedVr());
    EXPECT_EQ(std::vector<uint16_t>{kHdlc}, listener.addresses);
    EXPECT_EQ(std::vector<int>{2}, listener.states);
    EXPECT_EQ(std::vector<uint32_t>{2}, stack.spans) << "the assigned VR above the low VR";
    ASSERT_EQ(1u, group.ucp.size());
    EXPECT_EQ(15.0f, group.ucp[0].po);
    EXPECT_EQ(120, group.ucp[0].fo);
    EXPECT_EQ(-5, group.ucp[0].to);
    EXPECT_EQ(0u, group.ucp[0].w);

    // The same sequence number again: the addresses stay, no second correction.
    remote->ProcessAcqInfo(AcqTimeplan(0x20, kAcquire).get());
    EXPECT_EQ(1u, group.ucp.size());
    EXPECT_EQ(std::vector<uint16_t>{kHdlc}, listener.addresses);

    // The start of frame takes the response (clearing its valid flag); the pulls of that
    // frame still send it.
    bool resumed = false;
    struct Resume {
        explicit Resume(bool* flag) : m_flag(flag) {}
        void On(bool value) { *m_flag = value; }
        bool* m_flag;
    } resume(&resumed);
    remote->SetTxStartCallback(MakeCallback(&resume, &Resume::On).Get());
    remote->OnTxSOF();
    EXPECT_FALSE(resumed);
    for (int pull = 0; pull < 2; ++pull) {
        MssgBuf* burst = remote->PullDown(nullptr);
        ASSERT_NE(nullptr, burst);
        EXPECT_EQ(ResponseBurst(0x20), Bytes(burst->Data(), burst->Data() + burst->m_length));
        EXPECT_NE(0u, burst->m_flags & MssgBuf::kFlagClearText);
        MssgBuf::Release(burst, "test");
    }

    // The first correction entry for the address: in the network, the options backup.
    lower.seen.clear();
    remote->ProcessAcqInfo(AcqTimeplan(0x21, kInNetwork).get());
    EXPECT_EQ(3u, state_word);
    EXPECT_EQ(std::vector<int>({2, 3}), listener.states);
    ASSERT_FALSE(stack.network_up.empty());
    EXPECT_TRUE(stack.network_up.back());
    EXPECT_EQ(2u, group.ucp.size());
    auto hellos = [] {
        int n = 0;
        for (const std::string& e : g_events)
            n += e.find("4/0:REMOTE HELLO (revision: ") == 0;
        return n;
    };
    EXPECT_EQ(0, hellos());
    for (uint16_t sequence : {0x22, 0x23, 0x23}) {
        remote->ProcessAcqInfo(AcqTimeplan(sequence, kInNetwork).get());
        EXPECT_EQ(1, hellos());
    }
    EXPECT_EQ(4u, group.ucp.size());
    EXPECT_EQ(3u, state_word);
    EXPECT_TRUE(Sent(0x7FF4).empty());
}

// An assignment for another DID changes nothing; a release of the address clears it; a new
// assignment while in the network leaves the network first.
TEST_F(TdmaRemoteTxTest, AssignmentAndRelease)
{
    Begin();
    remote->ProcessAcqInfo(AcqTimeplan(0x30, 0x0541, kDid + 1).get());
    EXPECT_EQ(0u, state_word);
    EXPECT_EQ(0, remote->GetAssignedAddress());
    EXPECT_TRUE(listener.addresses.empty());

    remote->ProcessAcqInfo(AcqTimeplan(0x31, 0x0541).get());
    remote->ProcessAcqInfo(AcqTimeplan(0x32, 0x0400).get());
    ASSERT_EQ(3u, state_word);
    remote->ProcessAcqInfo(AcqTimeplan(0x33, 0x0541).get());
    EXPECT_EQ(2u, state_word);
    EXPECT_NE(std::string::npos, g_printed.find("Newtork Leave 3\n"));

    // Release: acq without DID-based addressing, the HDLC map naming our address.
    remote->ProcessAcqInfo(AcqTimeplan(0x34, 0x0041).get());
    EXPECT_EQ(0, remote->GetAssignedAddress());
    EXPECT_EQ(0, remote->GetAssignedVr());
    EXPECT_EQ(std::vector<uint16_t>({kHdlc, 0}), listener.addresses);
}

// Leaving the network leaves a start of transmission pending: the next transmit start of
// frame tells it (true), once.
TEST_F(TdmaRemoteTxTest, StartOfFrameAfterNetworkLeaveTellsTransmissionMayStart)
{
    Begin();
    std::vector<bool> starts;
    struct StartSink {
        std::vector<bool>* seen;
        void On(bool value) { seen->push_back(value); }
    } sink{&starts};
    OOB::Remote& layer = *remote;
    layer.SetTxStartCallback(MakeCallback(&sink, &StartSink::On).Get());
    remote->OnTxSOF();
    EXPECT_TRUE(starts.empty());

    remote->ProcessAcqInfo(AcqTimeplan(0x31, 0x0541).get());
    remote->ProcessAcqInfo(AcqTimeplan(0x32, 0x0400).get());
    ASSERT_EQ(3u, state_word);
    remote->OnTxSOF();
    EXPECT_TRUE(starts.empty());
    remote->ProcessAcqInfo(AcqTimeplan(0x33, 0x0541).get());  // leaves the network
    remote->OnTxSOF();
    remote->OnTxSOF();
    EXPECT_EQ(std::vector<bool>{true}, starts);
}

// The acquisition burst is led by keep-alives: one for the start, one more whenever the
// timing offset changed while acquiring.
TEST_F(TdmaRemoteTxTest, TimingChangeDelaysTheAcquisitionBurst)
{
    struct Case {
        int32_t to;
        size_t keep_alives;
    } cases[] = {{0, 1}, {-5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        OOB::TdmaRemote::ResetTdmaProcessState();
        lower.seen.clear();
        state_word = 0;
        Begin();
        for (uint16_t sequence = 0x40; sequence < 0x44; ++sequence)
            remote->ProcessAcqInfo(AcqTimeplan(sequence, 0x0541, kDid, c.to).get());
        std::vector<Bytes> fills = Sent(0x7FF8);
        EXPECT_EQ(c.keep_alives, fills.size());
        for (const Bytes& fill : fills) {
            ASSERT_EQ(85u, fill.size());
            EXPECT_EQ(Bytes(85 - 8, 0), Bytes(fill.begin() + 8, fill.end()));
        }
        EXPECT_EQ(0u, remote->BurstDelay());
        remote.reset();
    }
}

namespace {
std::vector<std::string> g_levelled;
int RecordLevelled(int level, const char* fmt, va_list args)
{
    char text[256];
    vsnprintf(text, sizeof text, fmt, args);
    g_levelled.push_back(std::to_string(level) + ":" + text);
    return 0;
}
}  // namespace

// The trace line of every pull still reaches a print hook other than the global one (the
// pull only skips the call when the global hook would drop the line).
TEST_F(TdmaRemoteTxTest, EveryPullStillReachesAnotherPrintHook)
{
    Begin();
    g_levelled.clear();
    PrintLevelHook old = SetPrintLevelHook(RecordLevelled);
    MssgBuf* burst = remote->PullDown(nullptr);
    SetPrintLevelHook(old);
    if (burst)
        MssgBuf::Release(burst, "test");
    ASSERT_FALSE(g_levelled.empty());
    EXPECT_EQ(g_levelled[0], "4:TdmaRemote::PullDown::342 \n");
}

// A keep-alive is four zero bytes, written only where more than four fit; the receive lock
// shows as 1 in the statistics.
TEST_F(TdmaRemoteTxTest, KeepAliveBytesAndTheReceiveLock)
{
    Begin();
    for (uint32_t room : {4u, 5u, 12u}) {
        Bytes area(12, 0xAA);
        const uint32_t written = remote->FillKeepAlive(area.data(), room);
        EXPECT_EQ(room > 4 ? 4u : 0u, written) << room;
        Bytes expected(12, 0xAA);
        std::fill(expected.begin(), expected.begin() + written, 0);
        EXPECT_EQ(expected, area) << room;
    }
    remote->IndicateRxLocked();
    EXPECT_EQ(1, remote->Stats().GetValue("rx_lock_status")->GetInteger());
    remote->IndicateRxUnlocked();
    EXPECT_EQ(0, remote->Stats().GetValue("rx_lock_status")->GetInteger());
}

// A pull in state 1 detects the remote and sends the response in the same call; in state 3
// an empty upper layer gives a keep-alive only when asked for and with four slots.
TEST_F(TdmaRemoteTxTest, PullDownByState)
{
    Begin("[OOB]\ntx_use_keep_alives = 1\n");
    remote->ProcessAcqInfo(AcqTimeplan(0x50, 0x0541).get());
    state_word = 1;
    listener.states.clear();
    MssgBuf* burst = remote->PullDown(nullptr);
    ASSERT_NE(nullptr, burst);
    EXPECT_EQ(2u, state_word);
    EXPECT_EQ(std::vector<int>{2}, listener.states);
    EXPECT_EQ(ResponseBurst(0x50), Bytes(burst->Data(), burst->Data() + burst->m_length));
    MssgBuf::Release(burst, "test");

    state_word = 3;
    struct Case {
        uint32_t slots;
        bool keep_alive;
    } cases[] = {{3, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        remote->SetSlots(c.slots);
        burst = remote->PullDown(nullptr);
        EXPECT_EQ(c.keep_alive, burst != nullptr);
        if (burst) {
            EXPECT_EQ(Hex("00 00 81 23 7F F8 00 00 00 00 00 00"),
                      Bytes(burst->Data(), burst->Data() + 12));
            EXPECT_EQ(85u, burst->m_length);
            MssgBuf::Release(burst, "test");
        }
    }
    EXPECT_EQ(2, remote->StatValue(OOB::kStatPulldownFail));

    // Traffic from above goes out with the demand word and the fixed length.
    upper.Offer(BufferWith(Hex("01 02 03")));
    burst = remote->PullDown(nullptr);
    ASSERT_NE(nullptr, burst);
    Bytes expected = Hex("00 00 01 02 03");
    expected.resize(85, 0);
    EXPECT_EQ(expected, Bytes(burst->Data(), burst->Data() + burst->m_length));
    MssgBuf::Release(burst, "test");

    state_word = 0;
    EXPECT_EQ(nullptr, remote->PullDown(nullptr));
}

// A push is taken only in the network with slots; the burst is padded with zeros, not with
// what the buffer held before; a failed TRANSEC prefix drops the buffer once and counts
// nothing as sent.
TEST_F(TdmaRemoteTxTest, PushDownLayoutAndTransecFailure)
{
    Begin();
    TestTransec transec;
    remote->SetTransecLayer(&transec);
    auto stale = [] {
        MssgBuf* buf = MssgBuf::Allocate("test", MssgBuf::kDefaultHeadroom);
        memset(buf->Data(), 0xAA, 200);
        memcpy(buf->AddTrailer(3), "\x01\x02\x03", 3);
        return buf;
    };

    MssgBuf* early = stale();
    state_word = 3;
    EXPECT_FALSE(remote->PushDown(early));  // no slot yet
    remote->SetSlots(1);
    state_word = 2;
    EXPECT_FALSE(remote->PushDown(early));
    state_word = 3;
    EXPECT_TRUE(remote->PushDown(early));
    ASSERT_EQ(1u, lower.seen.size());
    Bytes expected = Hex("54 53 45 43 00 00 01 02 03");
    expected.resize(4 + 85, 0);
    EXPECT_EQ(expected, lower.seen[0].data);
    EXPECT_EQ(1, remote->StatValue(OOB::kStatTxPackets));
    EXPECT_EQ(3, remote->StatValue(OOB::kStatTxBytes));
    EXPECT_EQ(83u, stack.ota_bytes);

    transec.fail = true;
    EXPECT_TRUE(remote->PushDown(stale()));  // taken and dropped, not sent
    EXPECT_EQ(1u, lower.seen.size());
    EXPECT_EQ(1, remote->StatValue(OOB::kStatTxPackets));
    EXPECT_NE(std::string::npos, g_printed.find("TransecLayer:InsertPrefix failed\n"));

    // The keep-alives that lead an acquisition burst (the hold without slots, the priming
    // with one; with two none is owed) fail the same way, each released once.
    for (uint32_t slots : {0u, 1u, 2u}) {
        state_word = 0;
        remote->SetSlots(slots);
        remote->ProcessAcqInfo(AcqTimeplan(uint16_t(0x70 + slots), 0x0541).get());
    }
    EXPECT_EQ(1u, lower.seen.size());
    EXPECT_EQ(3u, CountOf(g_printed, "TransecLayer:InsertPrefix failed\n"));
    state_word = 3;

    // The lower layer refusing: the layer releases it.
    transec.fail = false;
    lower.accept = false;
    EXPECT_TRUE(remote->PushDown(stale()));
    lower.accept = true;
    EXPECT_EQ(5, remote->StatValue(OOB::kStatTxAttempts));
}

// The timeplan sequence sync: one record on the high-priority queue device, the 10-byte
// header with the length + 6, the demand word, the sync message, zeros to the burst length
// and the shim's extra bytes.
TEST_F(TdmaRemoteTxTest, TimeplanSyncWrite)
{
    shim = std::make_unique<TDMAShim>("sat0-tx", 64, 128);
    shim->SetTrailerBytes(3);
    Begin();
    remote->SetLowerLayerRef(shim.get());
    remote->ProcessAcqInfo(AcqTimeplan(0x60, 0x0541).get());
    EXPECT_TRUE(FileBytes("/dev/tx-hpq").empty());

    remote->ProcessAcqInfo(AcqTimeplan(0x61, 0x0402).get());
    Bytes record = FileBytes("/dev/tx-hpq");
    Bytes expected = Hex("00 00 00 5E 00 00 00 00 00 00 00 00 81 23 7F D4 00 00 00 00 01 68");
    Bytes did(4);
    StoreBe32(did.data(), kDid);
    expected.insert(expected.end(), did.begin(), did.end());
    expected.resize(10 + 88, 0);  // last sequence 0 (no timeplan went through OnTimePlan)
    EXPECT_EQ(expected, record);
}

// Start and reload: the missing device fails the start; the FPGA sync-message offset is
// 11 with TRANSEC encryption, else 9; a missing offset file fails the reload.
TEST_F(TdmaRemoteTxTest, InitAndReload)
{
    unlink((m_root + "/dev/tx-hpq").c_str());
    remote = std::make_unique<TestTdma>(&state_word);
    remote->ext = ext;
    remote->SetManager(&timers);
    EXPECT_FALSE(remote->Init());
    EXPECT_NE(std::string::npos,
              g_printed.find("Fatal Error - Could not open device \"dev/tx-hpq \": 2 "))
        << g_printed;
    remote.reset();
    Touch("/dev/tx-hpq");

    struct Case {
        const char* options;
        uint8_t offset;
    } cases[] = {{"", 0x09}, {"[TRANSEC]\nenc_flag = 1\n", 0x0B}, {"[TRANSEC]\nenc_flag = 0\n", 0x09}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Touch("/proc/fpga/pci/btp/sync-msg-word-offset");
        Begin(c.options);
        EXPECT_EQ(Bytes{c.offset}, FileBytes("/proc/fpga/pci/btp/sync-msg-word-offset"));
        remote.reset();
    }

    unlink((m_root + "/proc/fpga/pci/btp/sync-msg-word-offset").c_str());
    remote = std::make_unique<TestTdma>(&state_word);
    remote->ext = ext;
    remote->SetManager(&timers);
    EXPECT_FALSE(remote->Reload(MakeOptions(""), 85));
    EXPECT_NE(std::string::npos, g_printed.find("Unable to open file TdmaRemote::Reload\n"));
}

Bytes Encoded(CEncodableItem& message)
{
    uint8_t area[2048];
    uint32_t size = sizeof area;
    EXPECT_TRUE(message.Encode(area, &size));
    return Bytes(area, area + size);
}

// Network information of the own inroute group takes the positions outside the network;
// another group changes nothing; a reference inroute 0 takes the remote down. The
// satellite ARP broadcast is read only when it has its network id.
TEST_F(TdmaRemoteTxTest, HubInformation)
{
    Begin();
    remote->SetAssignedInroute(kGroup);
    bool up = true;
    struct NetworkListener {
        explicit NetworkListener(bool* up) : m_up(up) {}
        void On(bool value) { *m_up = value; }
        bool* m_up;
    } network(&up);
    remote->SetNetworkListener(MakeCallback(&network, &NetworkListener::On).Get());

    OOB_InfoMsg info;
    info.SetReferenceInroute(7);
    info.SetPositions(GeoPositionPair(GeoPosition(1, 2, 3), GeoPosition(4, 5, 6)));
    info.SetNetworkId(kGroup + 1);
    Bytes other = Encoded(info);
    EXPECT_FALSE(remote->OnOobInfo(other.data(), uint32_t(other.size())));
    EXPECT_EQ(GeoPosition(), remote->Position());

    info.SetNetworkId(kGroup);
    Bytes own = Encoded(info);
    EXPECT_TRUE(remote->OnOobInfo(own.data(), uint32_t(own.size())));
    EXPECT_EQ(GeoPosition(1, 2, 3), remote->Position());
    state_word = 3;
    info.SetPositions(GeoPositionPair(GeoPosition(7, 8, 9), GeoPosition(4, 5, 6)));
    Bytes later = Encoded(info);
    EXPECT_FALSE(remote->OnOobInfo(later.data(), uint32_t(later.size())));
    EXPECT_EQ(GeoPosition(1, 2, 3), remote->Position());

    info.SetReferenceInroute(0);
    Bytes zero = Encoded(info);
    EXPECT_TRUE(up);
    EXPECT_FALSE(remote->OnOobInfo(zero.data(), uint32_t(zero.size())));
    EXPECT_FALSE(up);
    EXPECT_NE(std::string::npos, g_printed.find("Reference inroute id is zero in OOB_InfoMsg\n"));

    Bytes bad = own;
    bad.resize(10);
    EXPECT_FALSE(remote->OnOobInfo(bad.data(), uint32_t(bad.size())));
    EXPECT_FALSE(g_events.empty());
    EXPECT_EQ("0/11:ERROR Decoding OOB Message", g_events.back());

    // A position broadcast takes the remote's position always, the second one and the
    // timing only outside the network.
    state_word = 2;
    OOB_GeoLocationMsg geo(GeoPositionPair(GeoPosition(1, 1, 1), GeoPosition(2, 2, 2)));
    Bytes where = Encoded(geo);
    EXPECT_TRUE(remote->OnGeoLocation(where.data(), uint32_t(where.size())));
    EXPECT_EQ(GeoPosition(2, 2, 2), remote->Position());
    state_word = 3;
    geo.SetPositions(GeoPositionPair(GeoPosition(1, 1, 1), GeoPosition(3, 3, 3)));
    where = Encoded(geo);
    EXPECT_FALSE(remote->OnGeoLocation(where.data(), uint32_t(where.size())));
    EXPECT_EQ(GeoPosition(3, 3, 3), remote->Position());
    where.resize(9);
    EXPECT_FALSE(remote->OnGeoLocation(where.data(), uint32_t(where.size())));

    ArpUpdateMsg arp;
    arp.SetNetworkId(kGroup);
    Bytes update = Encoded(arp);
    EXPECT_TRUE(remote->OnArpUpdate(update.data(), uint32_t(update.size())));
    for (uint32_t length = 0; length < 8; ++length)
        EXPECT_FALSE(remote->OnArpUpdate(update.data(), length)) << length;
    update[7] ^= 1;
    EXPECT_FALSE(remote->OnArpUpdate(update.data(), uint32_t(update.size())));
    // Without an inroute group a short body is still no update: nothing is decoded.
    remote->SetAssignedInroute(0);
    g_printed.clear();
    for (uint32_t length = 0; length < 8; ++length)
        EXPECT_FALSE(remote->OnArpUpdate(update.data(), length)) << length;
    EXPECT_EQ("", g_printed);
}

// The transmit timing from a network-information broadcast: an offset of 0 or less (no
// timing word) mutes the transmitter until a later computation gives a positive one, which
// becomes the frame start delay.
// Every position broadcast reaches the antenna clients with the skew-debug option, in or
// out of the network.
TEST_F(TdmaRemoteTxTest, PositionsReachTheAntennaClients)
{
    struct Told {
        float x, y, z;
        bool use_configured;
    };
    std::vector<Told> told;
    MobilityControlHooks hooks;
    hooks.on_geo_location = [&](const uint32_t words[3], bool use_configured) {
        float xyz[3];
        std::memcpy(xyz, words, sizeof xyz);
        told.push_back({xyz[0], xyz[1], xyz[2], use_configured});
    };
    SetMobilityControlHooks(hooks);
    for (const char* options : {"", "[MODEM_PARAMETERS]\nskew_debug = 1\n"}) {
        SCOPED_TRACE(options);
        told.clear();
        Begin(options);
        remote->SetAssignedInroute(kGroup);
        const bool skew = *options != 0;
        for (uint32_t state : {2u, 4u}) {
            state_word = state;
            OOB_GeoLocationMsg geo(
                GeoPositionPair(GeoPosition(float(state), 0, 0), GeoPosition(1.5f, -2.25f, 3)));
            Bytes where = Encoded(geo);
            remote->OnGeoLocation(where.data(), uint32_t(where.size()));
        }
        ASSERT_EQ(told.size(), 2u);
        for (const Told& t : told) {
            EXPECT_EQ(t.x, 1.5f);
            EXPECT_EQ(t.y, -2.25f);
            EXPECT_EQ(t.z, 3.0f);
            EXPECT_EQ(t.use_configured, skew);
        }
        remote.reset();
    }
    SetMobilityControlHooks({});
}

TEST_F(TdmaRemoteTxTest, TimingOffsetMutesUntilPositive)
{
    Begin();
    MdmCtrl* modem = MdmCtrl::Acquire();
    ASSERT_NE(nullptr, modem);
    modem->SetExtIntf(ext);
    remote->SetAssignedInroute(kGroup);
    table.Set(E_Event_RxGetGndDelay, 1000);
    OOB_InfoMsg info;
    info.SetNetworkId(kGroup);
    info.SetReferenceInroute(7);
    Bytes body = Encoded(info);

    struct Step {
        uint32_t timing_word;
        bool muted;
        uint32_t fsd;
    } steps[] = {{0, true, 0}, {3375000, false, 3374973}, {0, true, 3374973}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.timing_word);
        table.Set(E_Event_GetTdmaTimingWord, step.timing_word);
        EXPECT_TRUE(remote->OnOobInfo(body.data(), uint32_t(body.size())));
        EXPECT_EQ(step.muted, ext->GetMuteOwners()->IsMuted());
        EXPECT_EQ(step.fsd, table.Value(E_Event_GetFSD));
    }
    remote.reset();
    modem->SetExtIntf(nullptr);
    while (MdmCtrl* m = MdmCtrl::Instance())
        m->Release();
}

// The once-a-second SI check: link maintenance without a burst time plan while the SI tables
// are in force takes the remote out of the network and mutes it.
TEST_F(TdmaRemoteTxTest, SiCheckLeavesTheNetwork)
{
    Begin();
    state_word = 3;
    remote->Stats().SetValue("lm_allocated", ParamValue::Integer(1));
    remote->Stats().SetValue("si_allocated", ParamValue::Integer(1));
    remote->Stats().SetValue("btp_allocated", ParamValue::Integer(1));
    remote->OnTick1s();
    EXPECT_EQ(3u, state_word);
    EXPECT_FALSE(ext->GetMuteOwners()->IsMuted());

    remote->Stats().SetValue("btp_allocated", ParamValue::Integer(0));
    remote->OnTick1s();
    EXPECT_EQ(0u, state_word);
    EXPECT_EQ(std::vector<int>{0}, listener.states);
    EXPECT_TRUE(ext->GetMuteOwners()->IsMuted());
}

}  // namespace
}  // namespace Corvane
