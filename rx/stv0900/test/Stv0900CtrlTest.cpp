#include "rx/stv0900/Stv0900Ctrl.h"

#include <gtest/gtest.h>

#include <string>

#include "config/PVDID.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"
#include "rx/stv0900/Stv0900Events.h"
#include "rx/stv0900/test/StvTestBoard.h"

namespace Corvane {
namespace {

using namespace Slots;
using Writes = std::vector<std::pair<std::string, uint32_t>>;

class Stv0900CtrlTest : public StvTestBoard {
protected:
    void SetUp() override
    {
        StvTestBoard::SetUp();
        ctrl.SetConfig(&config);
        ctrl.Init();
        Reload(4);
    }

    // Options of a board family (the filters follow the family of the device id).
    void Reload(int family, const std::string& extra = "")
    {
        int model = family == 6 ? 146 : 128;
        std::string text = "[OPTIONS_FILE]\ndid = " +
                           std::to_string(static_cast<int>(PVDID(41234, model).getDID())) +
                           "\n[MODEM_PARAMETERS]\nrx_symrate = 30000000\n" + extra;
        ASSERT_TRUE(ctrl.Reload(MakeOptions(text.c_str())));
    }

    void Send(int event, EventBlock& block) { EXPECT_TRUE(ctrl.HandleEvent(event, block.Data())); }

    // Event 261 on a chip of an id.
    void InitChip(int chip_id, int32_t symbol_rate = 30000000, float rolloff = 0.35f,
                  bool acm = true)
    {
        Preset("RSTV0900_MID", static_cast<uint32_t>(chip_id));
        Preset("FSTV0900_SELX1RATIO", 1);
        EventBlock block;
        block.Set(StvInitEvent::kSymbolRate, symbol_rate);
        block.Set(StvInitEvent::kAcm, static_cast<uint8_t>(acm));
        block.Set(StvInitEvent::kRollOff, rolloff);
        Send(E_Event_FESTV0900Init, block);
    }

    uint8_t AskByte(int event)
    {
        EventBlock block;
        block.Set(kByte0, uint8_t{0xAA});
        Send(event, block);
        return block.Get(kByte0);
    }
    int32_t AskInt(int event, int32_t preset = 0x5A5A5A5A)
    {
        EventBlock block;
        block.Set(kInt0, preset);
        Send(event, block);
        return block.Get(kInt0);
    }

    Stv0900Config config{DEV_RX1_STV0900, kPellamDir};
    Stv0900Ctrl ctrl{nullptr, DEV_RX1_STV0900, 4};
};

TEST_F(Stv0900CtrlTest, InitialisationPicksTheRevisionAndSetsTheMasterClock)
{
    const struct {
        int id, revision;
        uint32_t ratio, divider, clock;
    } cases[] = {
        {0x1F, 1, 1, 19, 135000000},
        {0x2F, 2, 1, 19, 135000000},
        {0x30, 3, 1, 19, 135000000},
        {0x30, 3, 0, 29, 135000000},
    };
    for (const auto& c : cases) {
        LogCapture log;
        files.ClearJournal();
        Preset("RSTV0900_MID", static_cast<uint32_t>(c.id));
        Preset("FSTV0900_SELX1RATIO", c.ratio);
        EventBlock block;
        block.Set(StvInitEvent::kSymbolRate, 30000000);
        block.Set(StvInitEvent::kRollOff, 0.35f);
        Send(E_Event_FESTV0900Init, block);
        ASSERT_NE(ctrl.Chipset(), nullptr);
        EXPECT_EQ(ctrl.Chipset()->Revision(), c.revision);
        EXPECT_EQ(ctrl.MasterClock(), c.clock);
        EXPECT_EQ(WritesOf("FSTV0900_M_DIV"), std::vector<uint32_t>{c.divider});
        char line[64];
        snprintf(line, sizeof line, "***** STV0900: Detected chip id 0x%x *****\n", c.id);
        EXPECT_TRUE(log.HasPart(line)) << log.Text();
        EXPECT_FALSE(log.HasPart("no register")) << log.Text();
        EXPECT_EQ(AskInt(E_Event_GetSTChipID), c.id);
    }
}

TEST_F(Stv0900CtrlTest, InitialisationOrderRollOffAndDemodMode)
{
    InitChip(0x12, 3000000, 0.35f);
    Writes writes = ChipWrites();
    // The revision's list first, then the stop of both paths.
    ASSERT_GT(writes.size(), 105u);
    EXPECT_EQ(writes[103], (std::pair<std::string, uint32_t>{"FSTV0900_P2_DMD2STATE", 0x5C}));
    EXPECT_EQ(writes.back(), (std::pair<std::string, uint32_t>{"FSTV0900_P1_RST_HWARE", 0}));
    EXPECT_EQ(WritesOf("RSTV0900_P1_TSSPEED"), std::vector<uint32_t>{0x1B});
    EXPECT_EQ(WritesOf("FSTV0900_CLKOUT3_XOR"), std::vector<uint32_t>{1});
    EXPECT_EQ(WritesOf("RSTV0900_P1_TSDLYSET2"), std::vector<uint32_t>{0x60});
    EXPECT_EQ(WritesOf("RSTV0900_P1_DEMOD"), (std::vector<uint32_t>{0x08, 0x8C}));
    EXPECT_EQ(Waits(), (std::vector<unsigned>{3, 3, 3, 3}));

    const struct {
        int32_t rate;
        float rolloff;
        uint32_t demod;
    } cases[] = {
        {999999, 0.35f, 0x84},  {1000000, 0.35f, 0x8C}, {1000000, 0.30f, 0x8E},
        {1000000, 0.25f, 0x8D}, {1000000, 0.20f, 0x8E}, {1000000, 0.05f, 0x8F},
    };
    for (const auto& c : cases) {
        files.ClearJournal();
        InitChip(0x30, c.rate, c.rolloff);
        EXPECT_EQ(WritesOf("RSTV0900_P1_DEMOD").back(), c.demod) << c.rolloff;
    }
}

TEST_F(Stv0900CtrlTest, ModulationMapWritesOnlyWhatChanged)
{
    InitChip(0x30);
    files.ClearJournal();
    EventBlock all;
    all.Set(kWord0, (1u << 28) - 1);
    Send(E_Event_FEstv0900SetModCodMap, all);
    Writes writes = ChipWrites();
    ASSERT_EQ(writes.size(), 26u);
    EXPECT_EQ(writes[0], (std::pair<std::string, uint32_t>{"FSTV0900_P1_DIS_DUMMYPL", 15}));
    for (size_t i = 1; i < 24; ++i)
        EXPECT_EQ(writes[i].second, 0u) << writes[i].first;
    EXPECT_EQ(writes[24].first, "FSTV0900_P1_DIS_MODCOD29");
    EXPECT_EQ(writes[25].first, "RSTV0900_P1_MODCODLST0");

    files.ClearJournal();
    Send(E_Event_FEstv0900SetModCodMap, all);
    EXPECT_EQ(ChipWrites(),
              (Writes{{"FSTV0900_P1_DIS_MODCOD29", 15}, {"RSTV0900_P1_MODCODLST0", 0xFF}}));

    files.ClearJournal();
    EventBlock some;
    some.Set(kWord0, ((1u << 28) - 1) & ~(1u << 3) & ~(1u << 27));  // QPSK 1/2 off; 27 has no field
    Send(E_Event_FEstv0900SetModCodMap, some);
    EXPECT_EQ(ChipWrites(), (Writes{{"FSTV0900_P1_DIS_QP_1_2", 15},
                                    {"FSTV0900_P1_DIS_MODCOD29", 15},
                                    {"RSTV0900_P1_MODCODLST0", 0xFF}}));
    EXPECT_EQ(Stv0900Ctrl::LastModcodMap(), ((1u << 28) - 1) & ~(1u << 3) & ~(1u << 27));

    // A new initialisation makes every bit count again.
    InitChip(0x30);
    files.ClearJournal();
    Send(E_Event_FEstv0900SetModCodMap, some);
    EXPECT_EQ(ChipWrites().size(), 26u);
}

TEST_F(Stv0900CtrlTest, UnlockFilterHoldsBackOneUnlockedReading)
{
    Reload(6);
    MakeDirs("/proc/stv0900/aa/");
    Stv0900Config ostro(DEV_RX1_STV0900, kPellamDir, "/proc/stv0900/aa/");
    ctrl.SetConfig(&ostro);
    ASSERT_TRUE(ctrl.UnlockFilter());
    LogCapture log;
    // 1 locked, 0 unlocked: what each reading reports, and the false unlocks counted.
    const struct {
        std::vector<int> readings, reports;
        uint32_t false_unlocks;
    } cases[] = {
        {{0}, {0}, 0},
        {{1, 0, 1}, {1, 1, 1}, 1},
        {{1, 0, 0, 1}, {1, 1, 0, 1}, 0},
        {{1, 0, 1, 0, 1}, {1, 1, 1, 1, 1}, 2},
    };
    for (const auto& c : cases) {
        Reload(6);
        uint32_t before = ctrl.FalseUnlockCount();
        std::vector<int> reports;
        for (int reading : c.readings) {
            Preset("FSTV0900_P1_LOCK_DEFINITIF", static_cast<uint32_t>(reading));
            reports.push_back(AskByte(E_Event_GetPLFrameLock));
        }
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(ctrl.FalseUnlockCount() - before, c.false_unlocks);
    }
    EXPECT_TRUE(log.HasPart("False demod unlock detected: count = 1"));
    EXPECT_EQ(files.WritesTo("/proc/stv0900/aa/aa").size(), 3u);
    EventBlock counters;
    Send(E_Event_GetStv0900Counters, counters);
    EXPECT_EQ(counters.Get(StvCountersEvent::kFalseUnlocks), 3);

    // Off (other families): the chip's reading as it is.
    Reload(4);
    Preset("FSTV0900_P1_LOCK_DEFINITIF", 1);
    EXPECT_EQ(AskByte(E_Event_GetPLFrameLock), 1);
    Preset("FSTV0900_P1_LOCK_DEFINITIF", 0);
    EXPECT_EQ(AskByte(E_Event_GetPLFrameLock), 0);
}

TEST_F(Stv0900CtrlTest, NoiseToCarrierToNoiseWithAndWithoutTheFilter)
{
    const struct {
        uint32_t raw;
        bool rev3;
        int32_t cn;
        bool valid;
    } table[] = {
        {13100, false, -30, true}, {430, false, 500, true},     {12247, false, -20, true},
        {12673, false, -25, true}, {13200, false, -100, false}, {429, false, 1000, false},
        {13348, true, -30, true},  {481, true, 500, true},      {13101, true, -27, true},
        {480, true, 1000, false},  {0, true, 1000, false},      {0xFFFF, true, -100, false},
        {4260, false, 100, true},  {4520, false, 95, true},
    };
    for (const auto& c : table) {
        int32_t cn = 0;
        uint32_t lower = 0;
        EXPECT_EQ(Stv0900Ctrl::NoiseToCn(c.raw, c.rev3, &cn, &lower), c.valid) << c.raw;
        EXPECT_EQ(cn, c.cn) << c.raw;
    }

    InitChip(0x20);  // table A
    auto snr = [&](uint32_t raw) {
        Preset("FSTV0900_P1_NOSPLHT_NORMED1", raw >> 8);
        Preset("FSTV0900_P1_NOSPLHT_NORMED0", raw & 0xFF);
        EventBlock block;
        block.Set(Slot<int32_t>{4}, 77);
        Send(E_Event_FESTV0900CarrierGetSNR, block);
        EXPECT_EQ(block.Get(Slot<int32_t>{4}), 77);
        return std::make_pair(static_cast<uint32_t>(block.Get(StvSnrEvent::kRaw)),
                              block.Get(StvSnrEvent::kCn));
    };
    EXPECT_EQ(snr(13100), std::make_pair((13100u << 16) | 13100u, -30));
    EXPECT_EQ(snr(12500), std::make_pair((12500u << 16) | 13100u, -23));
    EXPECT_EQ(snr(13200), std::make_pair(13200u << 16, -100));
    EXPECT_EQ(ctrl.SnrOutlierCount(), 0u);

    Reload(6);
    ASSERT_TRUE(ctrl.SnrFilter());
    LogCapture log;
    EXPECT_EQ(snr(13200).second, -100);  // nothing accepted yet
    EXPECT_EQ(snr(9966).second, 10);
    EXPECT_EQ(snr(13200).second, 10);
    EXPECT_EQ(snr(100).second, 10);
    EXPECT_EQ(ctrl.SnrOutlierCount(), 3u);
    EXPECT_TRUE(log.HasPart("SNR Outlier detected: raw = 33900000, count = 1"));
}

TEST_F(Stv0900CtrlTest, MeasurementsNeedTheMasterClock)
{
    // Before the first initialisation nothing divides by the clock: 0 and no write.
    Preset("FSTV0900_P1_DEMOD_LOCKTIME2", 0x01);
    Preset("FSTV0900_P1_DEMOD_LOCKTIME1", 0x86);
    Preset("FSTV0900_P1_DEMOD_LOCKTIME0", 0xA0);
    Preset("FSTV0900_P1_CAR_FREQ1", 0x10);
    EXPECT_EQ(AskInt(E_Event_GetDemodLockTime), 0);
    EXPECT_EQ(AskInt(E_Event_GetCarFreq1Val), 0);
    EXPECT_EQ(AskInt(E_Event_GetCarFreq2Val), 0);
    EventBlock set;
    set.Set(kInt0, 1000);
    Send(E_Event_SetCarFreq1Val, set);
    EXPECT_TRUE(WritesOf("RSTV0900_P1_CFR0").empty());
    // Nor do the events that need the chipset.
    EXPECT_EQ(AskInt(E_Event_GetSTChipID), 0);
    Send(E_Event_FESTV0900StartSearch, set);
    Send(E_Event_FESTV0900TrackingOptimization, set);
    EventBlock snr;
    snr.Set(StvSnrEvent::kCn, 55);
    Send(E_Event_FESTV0900CarrierGetSNR, snr);
    EXPECT_EQ(snr.Get(StvSnrEvent::kCn), 55);
    EXPECT_TRUE(files.Journal().empty());

    InitChip(0x30);
    ASSERT_EQ(ctrl.MasterClock(), 135000000u);
    // 100000 x 128000 / 135 MHz.
    EXPECT_EQ(AskInt(E_Event_GetDemodLockTime), 94);
    // Symbol frequency of 30 Msym/s: 30e6 x 2^32 / 135e6.
    uint32_t sfr = static_cast<uint32_t>(30000000ull * 4294967296ull / 135000000ull);
    for (int b = 0; b < 4; ++b)
        Preset(("FSTV0900_P1_SYMB_FREQ" + std::to_string(b)).c_str(), (sfr >> (8 * b)) & 0xFF);
    int32_t rate = AskInt(E_Event_FESTV0900GetSymRate);
    EXPECT_NEAR(rate, 30000000, 3000);
    // Carrier offsets: +0x1000 and -0x1000 of 2^24 of the clock.
    Preset("FSTV0900_P1_CAR_FREQ2", 0);
    Preset("FSTV0900_P1_CAR_FREQ1", 0x10);
    Preset("FSTV0900_P1_CAR_FREQ0", 0);
    EXPECT_EQ(AskInt(E_Event_GetCarFreq1Val), 32958);
    EXPECT_EQ(AskInt(E_Event_FESTV0900GetCarrierFrequencyOffset), 32958);
    Preset("FSTV0900_P1_CAR_FREQ2", 0xFF);
    Preset("FSTV0900_P1_CAR_FREQ1", 0xF0);
    EXPECT_EQ(AskInt(E_Event_GetCarFreq1Val), -32958);
    Preset("FSTV0900_P1_CAR_FREQ21", 0x10);
    int32_t second = AskInt(E_Event_GetCarFreq2Val);
    EXPECT_NEAR(second, 4096.0 * rate / 16777216.0, 2);

    files.ClearJournal();
    set.Set(kInt0, -32958);
    Send(E_Event_SetCarFreq1Val, set);
    EXPECT_EQ(ChipWrites(), (Writes{{"RSTV0900_P1_CFR2", 0xFF},
                                    {"RSTV0900_P1_CFR1", 0xF0},
                                    {"RSTV0900_P1_CFR0", 0x01}}));
}

TEST_F(Stv0900CtrlTest, LockStatesAndReadings)
{
    const struct {
        uint32_t header, lock, delin, vit, line;
        uint8_t status;
    } cases[] = {
        {2, 1, 1, 0, 1, 1},
        {3, 1, 0, 1, 1, 1},
        {2, 1, 0, 1, 1, 0},
        {1, 1, 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        Preset("FSTV0900_P1_HEADER_MODE", c.header);
        Preset("FSTV0900_P1_LOCK_DEFINITIF", c.lock);
        Preset("FSTV0900_P1_PKTDELIN_LOCK", c.delin);
        Preset("FSTV0900_P1_LOCKEDVIT", c.vit);
        Preset("FSTV0900_P1_TSFIFO_LINEOK", c.line);
        EXPECT_EQ(AskByte(E_Event_FESTV0900Status), c.status) << c.header;
    }
    Preset("FSTV0900_P1_DEMOD_TYPE", 3);
    Preset("FSTV0900_P1_DEMOD_MODCOD", 17);
    Preset("FSTV0900_P1_CAR_LOCK", 4);
    Preset("FSTV0900_P1_TIMING_IS_LOCKED", 1);
    Preset("FSTV0900_P1_AGCIQ_VALUE1", 2);
    Preset("FSTV0900_P1_AGCIQ_VALUE0", 3);
    EXPECT_EQ(AskByte(E_Event_FESTV0900GetPilotStatus), 1);
    EXPECT_EQ(AskByte(E_Event_FESTV0900GetFrameLength), 1);
    Preset("FSTV0900_P1_DEMOD_TYPE", 1);
    EXPECT_EQ(AskByte(E_Event_FESTV0900GetFrameLength), 0);
    EXPECT_EQ(AskInt(E_Event_FESTV0900GetModCod), 17);
    EXPECT_EQ(AskByte(E_Event_FESTV0900GetCarrierLock), 1);
    EXPECT_EQ(AskByte(E_Event_FESTV0900GetSymTimingLck), 1);
    EXPECT_EQ(AskInt(E_Event_FESTV0900GetRFLevel), 515);
    EXPECT_EQ(AskInt(E_Event_GetStv0900AgcIq), 515);

    // A TS line that is not OK counts on both counters; the console shows and resets them.
    Preset("FSTV0900_P1_TSFIFO_LINEOK", 0);
    EXPECT_EQ(AskByte(E_Event_FESTV0900GetTSLineStatus), 0);
    EXPECT_EQ(AskByte(E_Event_FESTV0900GetTSLineStatus), 0);
    Preset("FSTV0900_P1_TSFIFO_LINEOK", 1);
    EXPECT_EQ(AskByte(E_Event_FESTV0900GetTSLineStatus), 1);
    TextSink out;
    char word[] = "ts_stats", x[] = "x", reset[] = "reset";
    char* none[] = {word};
    char* bad[] = {word, x};
    char* clear[] = {word, reset};
    ctrl.TsStats(out, 1, none);
    EXPECT_EQ(out.Take(), "Rx Line_Not_OK Count = 2\nRx TS_FIFO_err Count = 2\n");
    ctrl.TsStats(out, 2, bad);
    EXPECT_EQ(out.Take(), "Usage rx ts_stats | rx ts_stats reset\n");
    EXPECT_EQ(ctrl.TsLineNotOkCount(), 2u);
    ctrl.TsStats(out, 2, clear);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(ctrl.TsLineNotOkCount() + ctrl.TsFifoErrorCount(), 0u);
}

TEST_F(Stv0900CtrlTest, ReloadSearchParametersAndStartType)
{
    LogCapture log;
    Reload(4, "rx_aep_start_type = 7\n");
    EXPECT_TRUE(log.HasPart("Invalid value configured for aep_start_type 7\n"));
    EXPECT_TRUE(log.HasPart("Using cold start for aep_start_type\n"));
    Reload(4, "rx_aep_start_type = 2\n");
    EXPECT_EQ(ctrl.Search().start_type, StvSearchParams::kCold);  // reload: always cold
    EXPECT_EQ(ctrl.Search().symbol_rate, 30000000u);
    EXPECT_EQ(ctrl.Search().range, 10000000u);
    EventBlock block;
    Send(E_Event_ProgramDemod, block);  // board 4, byte 0: no pulse, warm from the options
    EXPECT_EQ(ctrl.Search().start_type, StvSearchParams::kWarm);
    block.Set(kInt0, 5000000);
    Send(E_Event_SetStv0900SymbolRate, block);
    EXPECT_EQ(ctrl.Search().symbol_rate, 5000000u);
    EXPECT_FALSE(ctrl.HandleEvent(E_Event_TimerTick, block.Data()));
    EXPECT_TRUE(files.Journal().empty());
}

}  // namespace
}  // namespace Corvane
