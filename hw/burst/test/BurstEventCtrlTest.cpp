#include "hw/burst/BurstEventCtrl.h"

#include <gtest/gtest.h>

#include "hw/HwConsole.h"
#include "hw/TxMuteOwners.h"
#include "hw/burst/test/BurstBoard.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

using namespace BurstEvents;
using Words = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint64_t kBase = 27000000;  // B, the frame base of the examples
constexpr uint64_t kFrameEnd = kBase + 3374999;
constexpr uint16_t kSequence = 0x35;
constexpr uint8_t kVersion = 3;

uint32_t Low(uint64_t t)
{
    return static_cast<uint32_t>(t);
}

class BurstEventCtrlTest : public BurstBoard {
protected:
    // The example carriers (BurstBoard::ExampleCarriers) for version 3.
    void Example(int model, const std::string& options)
    {
        ASSERT_NE(nullptr, Make(model, options));
        ASSERT_TRUE(configured);
        ExampleCarriers(kVersion);
    }
    bool Schedule(uint16_t sequence = kSequence, uint64_t end = kFrameEnd,
                  uint32_t version = kVersion)
    {
        BurstSchedule frame;
        frame.si_version = version;
        frame.sequence = sequence;
        frame.frame_end = end;
        return ctrl->ScheduleBursts(frame);
    }
    void TwoTdmaBursts()
    {
        ctrl->ConfigureBurst(10, BurstEventCtrl::kBurstKindTdma, kBase + 1000000, 0x101, 0);
        ctrl->ConfigureBurst(20, BurstEventCtrl::kBurstKindTdma, kBase + 2000000, 0x102, 0);
    }
};

constexpr char kOstroTiming[] = "[TIMEPLAN]\nskip_time = 40500\n";

TEST_F(BurstEventCtrlTest, ConfigureDeviceMapsFourFreePagesAndStartsTheTransmitControl)
{
    LogCapture log;
    ASSERT_NE(nullptr, Make(128));
    EXPECT_TRUE(configured);
    FakeRcsMac& f = FakeRcsMac::Get();
    EXPECT_EQ(off_t(0x1f000000), f.map_offset) << "the physical address is the offset";
    for (size_t i = 0; i < kPageCount; ++i) {
        EXPECT_EQ(f.Page(i), ctrl->GetPage(i)) << "16392 bytes apart";
        EXPECT_EQ(0x40000000u, Header(i));
    }
    bool logged = false;
    for (const std::string& line : log.lines)
        logged |= line.rfind("0:BurstEventCtrl::ConfigureDevice pa[0x1f000000] bep0[0x", 0) == 0;
    EXPECT_TRUE(logged);
    std::vector<int> tx = EventsOf(DEV_TX_TXCTRL);
    auto dma = std::find(tx.begin(), tx.end(), int(E_Event_EnableDMA));
    ASSERT_NE(tx.end(), dma);
    EXPECT_NE(tx.end(), std::find(dma, tx.end(), int(E_Event_SetTdmaTimingModulus)))
        << "402 after 57";
    EXPECT_EQ(3375000u, Told(DEV_TX_TXCTRL, E_Event_SetTdmaTimingModulus).back());
}

TEST_F(BurstEventCtrlTest, ConfigureDeviceFailuresLeaveNoPages)
{
    struct Case {
        const char* what;
        void (*arrange)(FakeRcsMac&);
        const char* line;
    };
    const Case cases[] = {
        {"open", [](FakeRcsMac& f) { f.fail_open = true; },
         "0:Fatal Error - Could not open device \"/dev/rcs-mac\": 2 No such file or directory\n"},
        {"info", [](FakeRcsMac& f) { f.fail_info = true; }, "0:\n Failed to get rcs_mac_info  \n"},
        {"map", [](FakeRcsMac& f) { f.fail_map = true; },
         "0:\nFailed to MMAP, Error: Cannot allocate memory\n"},
        {"short area", [](FakeRcsMac& f) { f.info.length = kAreaBytes - 4; },
         "0:\nFailed to MMAP, Error: burst event area shorter than its pages\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctrl.reset();
        FakeRcsMac::Get() = FakeRcsMac{};
        c.arrange(FakeRcsMac::Get());
        LogCapture log;
        ASSERT_NE(nullptr, Make(128));
        EXPECT_FALSE(configured);
        EXPECT_TRUE(log.Has(c.line));
        EXPECT_FALSE(ctrl->HasPages());
        EXPECT_FALSE(Schedule()) << "nothing to write to";
    }
}

TEST_F(BurstEventCtrlTest, ReloadReadsSkipTimeAndKeyLineWarmUp)
{
    struct Case {
        int model;
        const char* options;
        uint32_t skip;
        int32_t warm_up;
        bool key_line;
    };
    const Case cases[] = {
        {146, "", 18900, 45900, false},
        {128, "", 40500, 45900, false},
        {132, "", 40500, 45900, false},
        {132, "[ODU]\ntx_key_line_enable = 1\n", 40500, 45900, true},
        {132, "[ODU]\ntx_key_line_enable = 1\nbuc_pa_warm_up_ticks = 41000\n", 40500, 41800, true},
        {132, "[ODU]\ntx_key_line_enable = 1\nbuc_pa_warm_up_ticks = 40000\n", 40500, 41600, true},
        {132, "[ODU]\ntx_key_line_enable = 1\nbuc_pa_warm_up_ticks = 100\n", 40500, 800, true},
        {128, "[ODU]\ntx_key_line_enable = 1\nbuc_pa_warm_up_ticks = 100\n", 40500, 100, false},
        {146, "[TIMEPLAN]\nskip_time = 30000\n", 30000, 45900, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.options);
        ctrl.reset();
        ASSERT_NE(nullptr, Make(c.model, c.options));
        EXPECT_TRUE(reloaded);
        EXPECT_EQ(c.skip, ctrl->GetSkipTime());
        EXPECT_EQ(c.warm_up, ctrl->GetWarmUp());
        EXPECT_EQ(c.key_line, ctrl->GetKeyLineMode());
        const std::vector<ReceivedEvent>& odu = devices[DEV_TX_ODU]->events;
        ASSERT_FALSE(odu.empty());
        EXPECT_EQ(c.key_line ? 0 : 1, Read(odu.back(), Slots::kByte0)) << "385: line held on";
    }
}

// A reload whose options leave the keys out returns each value an earlier reload set to
// its default.
TEST_F(BurstEventCtrlTest, AReloadWithoutTheKeysReturnsEachValueToItsDefault)
{
    const char* const set =
        "[TIMEPLAN]\nskip_time = 30000\n"
        "[MODEM_PARAMETERS]\ntx_specinv = 1\ntx_modtype = 3\n"
        "tx_band_select_cutoff = 1234567890\n"
        "[ODU]\nook_cutoff_frequency_Hz = 1000000000\nenable_ook_in_bet = 0\n"
        "tx_key_line_enable = 1\nbuc_pa_warm_up_ticks = 41000\n";
    struct Board {
        int model;
        uint32_t skip;
        uint32_t band_cutoff;  // Zenta only
    } boards[] = {{132, 40500, 1650000000}, {128, 40500, 0}, {146, 18900, 0}};
    for (const Board& b : boards) {
        SCOPED_TRACE(b.model);
        ctrl.reset();
        ASSERT_NE(nullptr, Make(b.model, set));
        ASSERT_TRUE(reloaded);
        EXPECT_EQ(30000u, ctrl->GetSkipTime());
        EXPECT_EQ(-1, ctrl->GetSpectralSign());
        EXPECT_EQ(1000000000u, ctrl->GetOokCutoff());
        EXPECT_EQ(b.model != 128, ctrl->GetKeyLineMode());
        EXPECT_NE(45900, ctrl->GetWarmUp());

        EXPECT_TRUE(ctrl->Reload(MakeOptions("")));
        EXPECT_EQ(b.skip, ctrl->GetSkipTime());
        EXPECT_EQ(1, ctrl->GetSpectralSign());
        EXPECT_EQ(1350000000u, ctrl->GetOokCutoff());
        EXPECT_FALSE(ctrl->GetKeyLineMode());
        EXPECT_EQ(45900, ctrl->GetWarmUp());
        if (auto* zenta = dynamic_cast<ZentaBurstEventCtrl*>(ctrl.get())) {
            EXPECT_EQ(b.band_cutoff, zenta->GetBandSelectCutoff());
        }
        if (auto* pellam = dynamic_cast<PellamBurstEventCtrl*>(ctrl.get())) {
            EXPECT_EQ(1, pellam->GetModulationType());
        }
    }
}

TEST_F(BurstEventCtrlTest, OneMuteOwnerBitForEveryReloadFreedWithTheController)
{
    ASSERT_NE(nullptr, Make(128));
    const uint32_t owner = ctrl->GetMuteOwner();
    EXPECT_NE(0u, owner);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(ctrl->Reload(options));
    EXPECT_EQ(owner, ctrl->GetMuteOwner());
    TxMuteOwners* owners = ext->GetMuteOwners();
    const uint32_t next = owners->AllocateOwner();
    EXPECT_NE(0u, next) << "later owners still get a bit";
    owners->FreeOwner(next);
    ctrl.reset();
    EXPECT_EQ(owner, owners->AllocateOwner()) << "the controller's bit is free again";
}

struct PageCase {
    const char* what;
    const char* options;
    Words words;
    uint64_t until;  // U after the frame (0: not checked)
};

TEST_F(BurstEventCtrlTest, TheExampleFramesPageByPage)
{
    const PageCase cases[] = {
        {"key line off",
         "",
         {{0x80000420, 0x35},
          {0x00160000, Low(kBase + 959560)},
          {0x00140000, Low(kBase + 1000060)},
          {0x00020400, Low(kBase + 1959510)},
          {0x00000400, Low(kBase + 2000010)},
          {0x40054C00, Low(kBase + 3332509)}},
         0},
        {"key line on",
         "[ODU]\ntx_key_line_enable = 1\n",
         {{0x80000420, 0x35},
          {0x40040000, Low(kBase + 954170)},
          {0x00160000, Low(kBase + 959560)},
          {0x00140000, Low(kBase + 1000060)},
          {0x40080000, Low(kBase + 1401320)},
          {0x40040000, Low(kBase + 1954120)},
          {0x00020400, Low(kBase + 1959510)},
          {0x00000400, Low(kBase + 2000010)},
          {0x40080000, Low(kBase + 2001320)},
          {0x40014C00, Low(kBase + 3327109)}},
         kBase + 3328099},
        {"key line on, warm-up 20000",
         "[ODU]\ntx_key_line_enable = 1\nbuc_pa_warm_up_ticks = 20000\n",
         {{0x80000420, 0x35},
          {0x00160000, Low(kBase + 959560)},
          {0x40040000, Low(kBase + 980070)},
          {0x00140000, Low(kBase + 1000060)},
          {0x40080000, Low(kBase + 1401320)},
          {0x00020400, Low(kBase + 1959510)},
          {0x40040000, Low(kBase + 1980020)},
          {0x00000400, Low(kBase + 2000010)},
          {0x40080000, Low(kBase + 2001320)},
          {0x40014C00, Low(kBase + 3332509)}},
         0},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ctrl.reset();
        Example(146, std::string(kOstroTiming) + c.options);
        TwoTdmaBursts();
        ASSERT_TRUE(Schedule());
        EXPECT_EQ(c.words, Commands(0));
        EXPECT_EQ(ReadyHeader(kSequence, uint32_t(c.words.size() * 2 + 1)), Header(0));
        if (c.until) {
            EXPECT_EQ(c.until, ctrl->GetKeyLineUntil());
        }
        EXPECT_EQ(0x40000000u, Header(1)) << "one page per frame";
        EXPECT_FALSE(ctrl->GetBurstEntry(10).configured) << "the table is cleared";
    }
}

TEST_F(BurstEventCtrlTest, KeyLineOffHeadersMatchTheExample)
{
    Example(146, kOstroTiming);
    TwoTdmaBursts();
    ASSERT_TRUE(Schedule());
    EXPECT_EQ(0xA005000Du, Header(0));
    Consume(0);
    Example(146, std::string(kOstroTiming) + "[ODU]\ntx_key_line_enable = 1\n");
    TwoTdmaBursts();
    ASSERT_TRUE(Schedule());
    EXPECT_EQ(0xA0050015u, Header(0));
}

TEST_F(BurstEventCtrlTest, AnAcquisitionBurstCarriesItsConfigurationsBeforeItsHop)
{
    Example(146, kOstroTiming);
    ctrl->ConfigureBurst(30, BurstEventCtrl::kBurstKindAcq, kBase + 3000000, 0x101, 0x24);
    ASSERT_TRUE(Schedule());
    Words words = Commands(0);
    ASSERT_GE(words.size(), 12u);
    for (uint32_t w = 0; w < 4; ++w) {
        EXPECT_EQ(0x80000200u + w, words[1 + w].first);
        EXPECT_EQ(0x80000300u + w, words[5 + w].first);
    }
    EXPECT_EQ((Words::value_type{0x000B0000, Low(kBase + 2960387)}), words[9]);
    EXPECT_EQ((Words::value_type{0x20090000, Low(kBase + 3000887)}), words[10]);
    EXPECT_EQ(uint32_t(kEndOfFrame), words.back().first & 0xC0000C00u);
}

TEST_F(BurstEventCtrlTest, AMissingCarrierAndPositionsPastTheTableAreNotScheduled)
{
    Example(146, kOstroTiming);
    ctrl->ConfigureBurst(5, BurstEventCtrl::kBurstKindTdma, kBase + 500000, 0x777, 0);
    ctrl->ConfigureBurst(2048, BurstEventCtrl::kBurstKindTdma, kBase + 600000, 0x101, 0);
    EXPECT_FALSE(ctrl->GetBurstEntry(5).configured);
    ASSERT_TRUE(Schedule());
    EXPECT_EQ(2u, Commands(0).size()) << "frame number and end of frame only";
    EXPECT_EQ(0xA0050005u, Header(0));
}

TEST_F(BurstEventCtrlTest, TheWalkReachesTheLastEntryOfAFullFrame)
{
    ASSERT_NE(nullptr, Make(146, kOstroTiming));
    SiTables tables(kVersion);
    tables.AddType(TdmaType());
    tables.AddFrame(0x101, 10000000, 2048, {0});
    ASSERT_TRUE(tables.FeedTo(parser));
    ASSERT_EQ(2048u, parser.GetMaxSlots());
    ctrl->CarrierConfigs()[0].carrier_id = 0x101;
    ctrl->SetCounts(1, 1);
    ctrl->SetAppliedVersion(kVersion);
    group->TakeFrequencyChangedFlag();
    ctrl->ConfigureBurst(2047, BurstEventCtrl::kBurstKindTdma, kBase + 3000000, 0x101, 0);
    ASSERT_TRUE(Schedule());
    Words words = Commands(0);
    ASSERT_EQ(4u, words.size());
    EXPECT_EQ(Low(kBase + 3000000), words[2].second);
}

TEST_F(BurstEventCtrlTest, ConfigurationsAreWrittenOncePerVersionAndSkipNextWritesNothing)
{
    ASSERT_NE(nullptr, Make(146, kOstroTiming));
    SiTables tables(0);  // version 0: nothing was applied yet all the same
    tables.AddType(TdmaType());
    tables.AddFrame(0x101, 10000000, 10, {0});
    ASSERT_TRUE(tables.FeedTo(parser));
    group->TakeFrequencyChangedFlag();
    ASSERT_TRUE(Schedule(1, kFrameEnd, 0));
    auto configs = [](const Words& words) {
        size_t n = 0;
        for (const auto& w : words)
            n += (w.first >> 30) == 2 && w.first != kConfigFrameNumber;
        return n;
    };
    EXPECT_EQ(4u + 4u + 4u, configs(Commands(0))) << "one carrier, one burst, one I/Q set";
    EXPECT_TRUE(ctrl->HasAppliedVersion());
    group->TakeFrequencyChangedFlag();
    // A burst of the built carrier starts its type's burst offset (50) after its time.
    ctrl->SetFsdAdjust(10);
    ctrl->ConfigureBurst(10, BurstEventCtrl::kBurstKindTdma, kBase + 1000000, 0x101, 0);
    ASSERT_TRUE(Schedule(2, kFrameEnd, 0));
    EXPECT_EQ(0u, configs(Commands(1)));
    const Words words = Commands(1);
    ASSERT_EQ(4u, words.size());
    EXPECT_EQ((Words{{0x00020000, Low(kBase + 959560)}, {0x00000000, Low(kBase + 1000060)}}),
              Words(words.begin() + 1, words.end() - 1))
        << "the hop and the burst";
    ext->MarkBurstCtrlChanged();
    group->TakeFrequencyChangedFlag();
    ASSERT_TRUE(Schedule(3, kFrameEnd, 0));
    EXPECT_EQ(12u, configs(Commands(2)));

    ctrl->SetSkipNext();
    EXPECT_TRUE(Schedule(4, kFrameEnd, 0));
    EXPECT_EQ(0x40000000u, Header(3)) << "nothing written";
    EXPECT_EQ(3u, ctrl->GetPageIndex());

    ctrl->SetSiParser(nullptr);
    EXPECT_FALSE(Schedule(5, kFrameEnd, 0));
    EXPECT_EQ(0x40000000u, Header(3));
}

TEST_F(BurstEventCtrlTest, BusyPagesDropFramesAndTheFifthResetsThem)
{
    Example(146, kOstroTiming);
    for (size_t i = 0; i < kPageCount; ++i)
        FakeRcsMac::Get().Page(i)[0] = 0xA0000005u;  // every page still with the firmware
    for (uint16_t s = 1; s <= 4; ++s) {
        EXPECT_FALSE(Schedule(s));
        EXPECT_EQ(s, ctrl->GetStatistics().dropped_btp);
        EXPECT_EQ(s, ctrl->GetStatistics().last_dropped_frame);
    }
    EXPECT_EQ(0, devices[DEV_TX_TXCTRL]->Count(E_Event_DisableDMA));
    const int enables = devices[DEV_TX_TXCTRL]->Count(E_Event_EnableDMA);
    EXPECT_TRUE(Schedule(5));
    EXPECT_EQ(1, devices[DEV_TX_TXCTRL]->Count(E_Event_DisableDMA));
    EXPECT_EQ(enables + 1, devices[DEV_TX_TXCTRL]->Count(E_Event_EnableDMA));
    EXPECT_EQ(1u, ctrl->GetStatistics().controller_resets);
    EXPECT_EQ(0xA0050005u, Header(0)) << "frame 5 on page 0";
    EXPECT_EQ(0x40000000u, Header(1));
    EXPECT_EQ(1u, ctrl->GetPageIndex());
}

TEST_F(BurstEventCtrlTest, ShowBurstEventsLogsOnePage)
{
    Example(146, kOstroTiming);
    TwoTdmaBursts();
    LogCapture log;
    ASSERT_TRUE(Schedule());
    EXPECT_FALSE(ctrl->GetShowBurstEvents());
    ASSERT_TRUE(Schedule(kSequence + 1));
    size_t triggers = 0, commands = 0;
    for (const std::string& line : log.lines) {
        triggers += line.rfind("0:TriggerFirmware [", 0) == 0;
        commands += line.rfind("0:p[", 0) == 0;
    }
    EXPECT_TRUE(log.Has("0:TriggerFirmware [0] [12] [0x35]\n"));
    EXPECT_EQ(1u, triggers);
    EXPECT_EQ(6u, commands);
}

TEST_F(BurstEventCtrlTest, AFrameTooLargeForThePageStaysInItsPage)
{
    Example(146, std::string(kOstroTiming) + "[ODU]\ntx_key_line_enable = 1\n");
    SiTables tables(kVersion);
    tables.AddType(TdmaType());
    tables.AddFrame(0x101, 10000000, 2048, {0});
    parser.ClearAll();
    ASSERT_TRUE(tables.FeedTo(parser));
    // Alternating carriers, each burst far from the last: key line off, on, hop, burst.
    for (uint32_t p = 0; p < 2048; ++p)
        ctrl->ConfigureBurst(p, BurstEventCtrl::kBurstKindTdma, kBase + p * 500000ull,
                             p % 2 ? 0x102 : 0x101, 0);
    uint32_t* after = FakeRcsMac::Get().Page(1);
    LogCapture log;
    ASSERT_TRUE(Schedule());
    EXPECT_EQ(0x40000000u, after[0]) << "the next page untouched";
    const uint32_t header = Header(0);
    EXPECT_EQ(kPageWords - 1, header & 0xFFFF) << "the page filled to its last command";
    Words words = Commands(0);
    EXPECT_EQ(kEndOfFrame, words.back().first & 0xC0000C00u) << "the end of frame kept";
    EXPECT_GT(ctrl->GetStatistics().left_out, 0u);
    bool logged = false;
    for (const std::string& line : log.lines)
        logged |= line.find("did not fit the page") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(BurstEventCtrlTest, TheGapCheckCountsMissedFramesFromTheSecondFrame)
{
    Example(146, kOstroTiming);
    ASSERT_TRUE(Schedule(0x10));
    EXPECT_EQ(0u, ctrl->GetStatistics().missed_btp) << "the first frame has no predecessor";
    Consume(0);
    ASSERT_TRUE(Schedule(0x11));
    ASSERT_TRUE(Schedule(0x15));
    EXPECT_EQ(3u, ctrl->GetStatistics().missed_btp);
    EXPECT_EQ(0x14u, ctrl->GetStatistics().last_missed_frame);
}

// A frame whose sequence number the FPGA does not have yet (its expected number is behind)
// counts as unavailable; one it has, or has gone past, does not. Event 128 answers the count.
TEST_F(BurstEventCtrlTest, FramesAheadOfTheFirmwaresSequenceCountAsUnavailable)
{
    Example(146, kOstroTiming);
    struct Step {
        uint16_t firmware;
        uint16_t frame;
        uint32_t unavailable;
    } steps[] = {
        {0x10, 0x10, 0},     {0x11, 0x11, 0},     {0x12, 0x11, 0},
        {0x11, 0x12, 1},     {0x0000, 0x13, 2},    // a board without the number
        {0xFFFF, 0x0000, 3}, {0x0001, 0xFFFF, 3},  // across the wrap
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.frame);
        firmware_seq = step.firmware;
        ASSERT_TRUE(Schedule(step.frame));
        for (size_t page = 0; page < kPageCount; ++page)
            Consume(page);
        EXPECT_EQ(step.unavailable, ctrl->GetStatistics().unavailable_btp);
        EventBlock answer;
        ext->HandleEvent(E_Event_ExpectedBtpSeq, answer.Data());
        EXPECT_EQ(step.unavailable, answer.Get(Slots::kWord0));
    }
}

TEST_F(BurstEventCtrlTest, TheConsoleCommandsLeaveWithTheController)
{
    struct Registered {
        std::vector<std::string> names;
    };
    static Registered registered;
    registered.names.clear();
    HwCommandRegistrar previous =
        SetHwCommandRegistrar([](const char* name, const char*, uint32_t, bool, HwCommandBody,
                                 void*) { registered.names.push_back(name); });
    HwCommandWithdrawer previous_withdrawer = SetHwCommandWithdrawer([](const char* name, void*) {
        auto it = std::find(registered.names.begin(), registered.names.end(), std::string(name));
        if (it != registered.names.end())
            registered.names.erase(it);
    });
    auto ours = [] {
        std::vector<std::string> names;
        for (const std::string& name : registered.names)
            if (name == "btp" || name == "tx/keyline")
                names.push_back(name);
        return names;
    };
    ASSERT_NE(nullptr, Make(132));
    EXPECT_EQ((std::vector<std::string>{"tx/keyline", "btp"}), ours());
    ctrl.reset();
    EXPECT_TRUE(ours().empty());
    EXPECT_EQ(1, FakeRcsMac::Get().unmaps);
    EXPECT_EQ(size_t(BurstEvents::kAreaBytes), FakeRcsMac::Get().unmapped) << "the whole mapping";
    EXPECT_EQ(1, FakeRcsMac::Get().closes);
    SetHwCommandRegistrar(previous);
    SetHwCommandWithdrawer(previous_withdrawer);
}

TEST_F(BurstEventCtrlTest, TheModemControlInterfaceForwardsToTheController)
{
    Example(146, kOstroTiming);
    ext->ConfigureBurst(10, BurstEventCtrl::kBurstKindTdma, kBase + 1000000, 0x101, 0);
    EXPECT_TRUE(ctrl->GetBurstEntry(10).configured);
    ext->ClearBurstTables();
    EXPECT_FALSE(ctrl->GetBurstEntry(10).configured);
    EXPECT_FALSE(ext->TakeBurstCtrlEvent());
    EXPECT_EQ(0, ext->GetCarrierPowerFlag(0x101)) << "the group holds no such carrier";
    BurstSchedule frame;
    frame.si_version = kVersion;
    frame.sequence = 1;
    frame.frame_end = kFrameEnd;
    EXPECT_TRUE(ext->ScheduleBursts(frame));
    ext->SetBurstCtrlLink(nullptr);
    EXPECT_FALSE(ext->ScheduleBursts(frame)) << "no SI parser";
    ext->SetBurstCtrlLink(&parser);
    Consume(0);
    ext->MarkBurstCtrlChanged();
    EXPECT_FALSE(ctrl->HasAppliedVersion());

    struct Target : CallbackBuffer1<uint32_t> {
        void Invoke(uint32_t) override {}
    };
    auto* target = new Target;
    ext->SetBurstCallback(target);
    EXPECT_EQ(2, target->RefCount()) << "the controller holds one reference";
    ext->SetBurstCallback(nullptr);
    EXPECT_EQ(1, target->RefCount()) << "the old target released";
    target->Release();
}

}  // namespace
}  // namespace Corvane
