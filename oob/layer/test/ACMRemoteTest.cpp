// ACM reporting on a programmed board: the real modem-control interface with a scripted
// receiver (demodulator lock, the two SNR estimates, the decoder's statistics block and
// counters), a fake clock driving the sense timer, an opportunistic-sending manager and a
// recording lower layer. The SNR histories are checked on their own against worked values.
#include <cmath>
#include <cstring>
#include <memory>

#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "hw/carrier/test/CarrierBoard.h"
#include "messages/MssgBuf.h"
#include "net/core/test/LayerFixtures.h"
#include "oob/layer/ACMRemote.h"
#include "oob/layer/SnrHistory.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace {

// ---- SnrHistory ----

SnrHistory Filled(const std::vector<int32_t>& samples, SnrHistory::Config config = {})
{
    SnrHistory h;
    h.Reload(config);
    for (int32_t s : samples)
        h.AddSample(s);
    return h;
}

TEST(SnrHistoryTest, FourSampleAveragesAndSlope)
{
    SnrHistory h = Filled({1000, 1100, 1200});
    h.ComputeAverage();
    EXPECT_EQ(9, h.AverageIndex()) << "three samples: nothing yet";
    h.AddSample(1300);
    ASSERT_TRUE(h.SamplesReady());
    h.ComputeAverage();
    EXPECT_EQ(1150, h.NewestAverage()) << "the default roll-off 0.20 adds nothing";
    h.AddSample(-1);
    h.ComputeAverage();
    EXPECT_EQ((1100 + 1200 + 1300 - 1) / 4, h.NewestAverage());
    h.UpdateSlope();
    EXPECT_EQ(0, h.Slope()) << "two averages: no slope";
    h.AddSample(1000);
    h.ComputeAverage();  // (1200 + 1300 - 1 + 1000) / 4 = 874
    ASSERT_TRUE(h.AveragesReady());
    h.UpdateSlope();
    EXPECT_EQ((2 * 874 + 899 - 3 * 1150) * 8 / 10, h.Slope()) << "toward zero";
    EXPECT_EQ(-642, h.Slope());
}

TEST(SnrHistoryTest, LogarithmsOfTheSamplesAndOfNothing)
{
    SnrHistory::Config log;
    log.did_family = 1;
    log.algorithm = 2;
    struct Case {
        int32_t sample;
        int32_t average;
    };
    // 10 log10(s / 100) x 100 each; 0 and below count as 1 (-20 dB), not as -inf.
    const Case cases[] = {{1000, 1000}, {100, 0}, {1, -2000}, {0, -2000}, {-500, -2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        SnrHistory h = Filled({c.sample, c.sample, c.sample, c.sample}, log);
        h.ComputeAverage();
        EXPECT_EQ(c.average, h.NewestAverage());
    }
    SnrHistory plain = Filled({1000, 1000, 1000, 1000});
    plain.ComputeAverage();
    EXPECT_EQ(1000, plain.NewestAverage()) << "algorithm 1 or another family: as they are";
}

TEST(SnrHistoryTest, MovingAverageTakesItsCorrectionRow)
{
    SnrHistory::ResetProcessState();
    SnrHistory::Config moving;
    moving.did_family = 1;
    moving.moving_average = true;
    moving.alpha = 10;
    SnrHistory h = Filled({0, 0, 1150, 1250}, moving);
    h.ComputeAverage();
    // b = 0.9 x 1150 + 0.1 x 1250 = 1160: 10 log10(11.6) = 10.645 dB, first threshold at or
    // above it 10.67: -0.17.
    EXPECT_EQ(static_cast<int32_t>((10.0f * log10f(11.6f) - 0.17f) * 100.0), h.NewestAverage());
    EXPECT_EQ(1047, h.NewestAverage());
    h.AddSample(2250);
    h.ComputeAverage();  // b = 0.9 x 1160 + 0.1 x 2250 = 1269: 11.035 dB, row 11.16: -0.16
    EXPECT_EQ(1087, h.NewestAverage());
    h.AddSample(0);
    SnrHistory::ResetProcessState();
    h.ComputeAverage();  // the first computation again: samples 2 and 3 of the ring
    EXPECT_EQ(1047, h.NewestAverage());

    SnrHistory::ResetProcessState();
    SnrHistory zero = Filled({0, 0, 0, 0}, moving);
    zero.ComputeAverage();
    EXPECT_EQ(static_cast<int32_t>((-20.0f - 0.24f) * 100.0), zero.NewestAverage())
        << "b = 0 counts as -20 dB, the first row";
    EXPECT_EQ(42, SnrHistory::kMovingAverageCorrectionCount);
}

TEST(SnrHistoryTest, RollOffCorrection)
{
    struct Case {
        float roll_off;
        bool configured;
        float adjust;
        int32_t average;
    };
    const Case cases[] = {
        {0.20f, false, 0, 1000},
        {0.35f, false, 0, 1000 - 51},  // 10 log10(1.2 / 1.35) = -0.51 dB
        {0.15f, false, 0, 1000 + 18},  // 10 log10(1.2 / 1.15) = +0.18 dB
        {0.35f, true, 1.5f, 1150},     // configured: taken as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roll_off);
        SnrHistory::Config config;
        config.roll_off = c.roll_off;
        config.adjust_configured = c.configured;
        config.roll_off_adjust = c.adjust;
        SnrHistory h = Filled({1000, 1000, 1000, 1000}, config);
        h.ComputeAverage();
        EXPECT_EQ(c.average, h.NewestAverage());
    }
}

// ---- ACMRemote ----

struct Receiver {
    bool locked = true;
    float snr = 12.5f;
    float snr2 = 12.5f;
    uint32_t raw_word = 0;
    uint32_t stat_words[ACMRemote::kStatWords] = {};
    uint32_t bb_bytes = 0;
};

class ACMRemoteTest : public CarrierBoard {
protected:
    void SetUp() override
    {
        CarrierBoard::SetUp();
        ACMRemote::ResetProcessState();
    }
    void TearDown() override
    {
        acm.reset();
        CarrierBoard::TearDown();
    }

    void Begin(const std::string& dvbs2 = "", bool reporting = true)
    {
        Program(128, kTdmaOptions);
        ScriptTx();
        Answer(E_Event_GetDmdLckStatus,
               [this](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t(rx.locked)); });
        Answer(E_Event_GetRawSnr, [this](void* d) { EventBlock::Write(d, Slots::kFloat0, rx.snr); });
        Answer(E_Event_GetRawSnr2, [this](void* d) {
            EventBlock::Write(d, Slots::kFloat0, rx.snr2);
            EventBlock::Write(d, Slots::kWord2, rx.raw_word);
        });
        Answer(E_Event_GetModCodStat, [this](void* d) {
            uint8_t* buffer = EventBlock::Read(d, ModCodStatEvent::kBuffer);
            for (int i = 0; i < ACMRemote::kStatWords; ++i)
                StoreBe32(buffer + 4 * i, rx.stat_words[i]);
        });
        Answer(E_Event_GetAmbrBBBytesRx,
               [this](void* d) { EventBlock::Write(d, Slots::kWord0, rx.bb_bytes); });
        for (int told : {E_Event_UpdateAveSNR, E_Event_MonitorACM})
            Answer(told, [](void*) {});
        Load(dvbs2);
        acm->SetHdlcAddress(0x123);
        acm->SetReportingEnabled(reporting);
        acm->Trace().AddMember(3, &trace);
    }
    void Load(const std::string& dvbs2)
    {
        if (!acm) {
            acm = std::make_unique<ACMRemote>(&opportunistic);
            acm->SetLower(&lower);
        }
        Options* loaded = MakeOptions(("[DVBS2]\n" + dvbs2).c_str());  // the fixture's
        extp = ext;
        acm->Reload(&manager, loaded, &extp);
    }
    void Answer(int event, std::function<void(void*)> handler)
    {
        for (auto& entry : devices)
            entry.second->On(event, handler);
    }
    // n sense periods of the fake clock.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            Advance(static_cast<uint32_t>(acm->SensePeriod()));
    }
    // The messages the opportunistic manager takes (each filling asks once).
    std::vector<Bytes> TakeOpportunistic()
    {
        std::vector<Bytes> taken;
        while (MssgBuf* buf = opportunistic.GetOpportunisticMessage()) {
            taken.emplace_back(buf->Data(), buf->Data() + buf->m_length);
            MssgBuf::Release(buf, "test");
        }
        return taken;
    }

    Receiver rx;
    OpportunisticSending::Manager opportunistic{"test-opmgr"};
    Recorder lower{"acm-lower"};
    Console::MemorySession trace;
    std::unique_ptr<ACMRemote> acm;
    ExtIntf* extp = nullptr;
};

TEST_F(ACMRemoteTest, SteadyReportsRideOpportunisticRoomWithRotatingBlocks)
{
    Begin();
    EXPECT_EQ(250, acm->SensePeriod());
    EXPECT_EQ(5000, acm->ReportPeriod());
    for (uint8_t index = 0; index < 5; ++index) {
        SCOPED_TRACE(int(index));
        Ticks(19);
        EXPECT_TRUE(TakeOpportunistic().empty());
        Ticks(1);
        std::vector<Bytes> taken = TakeOpportunistic();
        ASSERT_EQ(1u, taken.size());
        const Bytes& m = taken[0];
        ASSERT_EQ(46u, m.size());
        const Bytes head{0x81, 0x23, 0x7F, 0xD8, 0x00, 0x00, 0x00, 0x00, 0x04, 0xE2};
        EXPECT_EQ(head, Bytes(m.begin(), m.begin() + 10));
        EXPECT_EQ(ext->GetCarrierGroupRounded(), m[10]);
        EXPECT_EQ(0, m[11]);
        EXPECT_EQ(index % 4, m[12]);
        EXPECT_EQ(0, m[13]);
        EXPECT_FALSE(acm->IsOpportunisticGraceRunning()) << "the message stops the grace";
    }
    EXPECT_EQ(5, acm->Stat("num_opportunistic"));
    EXPECT_TRUE(lower.seen.empty());
}

TEST_F(ACMRemoteTest, UnansweredRequestsEndInAForcedSend)
{
    Begin("acm_message_channel = 0\n");
    Ticks(20);
    ASSERT_TRUE(acm->IsOpportunisticGraceRunning());
    Advance(1000);
    EXPECT_TRUE(acm->IsActiveGraceRunning());
    EXPECT_TRUE(lower.seen.empty());
    Advance(1000);
    ASSERT_EQ(1u, lower.seen.size());
    EXPECT_NE(0u, lower.seen[0].flags & ACMRemote::kFlagAcc) << "no TRANSEC: ACC";
    EXPECT_NE(0u, lower.seen[0].flags & ACMRemote::kFlagForced);
    EXPECT_EQ(1, acm->Stat("num_force_sending"));

    lower.accept = false;
    uint32_t free_before = MssgBuf::FreeCount();
    EXPECT_FALSE(acm->SendACMStatusMssg());
    EXPECT_EQ(free_before, MssgBuf::FreeCount()) << "a refused message is released";
    EXPECT_EQ(1, acm->Stat("num_fail_force_sending"));
    EXPECT_NE(std::string::npos, trace.Take().find("ACMRemote: Failed to push message down\n"));
}

TEST_F(ACMRemoteTest, AFadeSendsAtOnceAndTheMonitorEndsItAtTheEighthClearEvaluation)
{
    Begin();
    Ticks(20);
    TakeOpportunistic();
    trace.Take();
    rx.snr = 8.0f;
    Ticks(1);
    EXPECT_FALSE(acm->InFastFade()) << "the slope follows the averages one sense period later";
    Ticks(1);
    ASSERT_TRUE(acm->InFastFade());
    ASSERT_EQ(1u, lower.seen.size()) << "entering sends one at once";
    EXPECT_EQ(1025u, LoadBe32(lower.seen[0].data.data() + 6))
        << "the newest average: (2 x 800 + 2 x 1250) / 4";
    EXPECT_NE(std::string::npos, trace.Take().find("ACM: Entered Fast Fade state."));
    EXPECT_EQ(1000, acm->ReportPeriod());
    EXPECT_EQ(6, acm->MonitorLimit());
    EXPECT_EQ(1, acm->FastFadeEntries());

    // The SNR stays at 8 dB: the fade condition clears once the averages settle.
    int clear = 0;
    for (int tick = 0; tick < 40 && acm->InFastFade(); ++tick) {
        Ticks(1);
        if (acm->InFastFade() && acm->MonitorCount() == 0)
            clear = 0;  // still fading
        else
            ++clear;
        TakeOpportunistic();
    }
    EXPECT_FALSE(acm->InFastFade());
    EXPECT_EQ(8, clear);
    EXPECT_EQ(2u, lower.seen.size()) << "leaving sends one at once";
    EXPECT_NE(std::string::npos, trace.Take().find("ACM: Left Fast Fade state."));
    EXPECT_EQ(5000, acm->ReportPeriod());
}

TEST_F(ACMRemoteTest, ReloadedSettings)
{
    struct Case {
        const char* options;
        int32_t sense;
        int32_t limit;
        int mode;
    };
    const Case cases[] = {
        {"", 250, 6, ACMRemote::kModeAcm},
        {"fast_fade_monitoring_timer = 2000\nfast_fade_timer = 500\n", 250, 5, ACMRemote::kModeAcm},
        {"fast_fade_timer = 0\nsnr_sense_timer = 0\n", 250, 6, ACMRemote::kModeAcm},
        {"snr_sense_timer = -5\nmode = ccm\n", 250, 6, ACMRemote::kModeCcm},
        {"snr_sense_timer = 100\nmode = acm\n", 100, 6, ACMRemote::kModeAcm},
    };
    Begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Load(c.options);
        EXPECT_EQ(c.sense, acm->SensePeriod());
        EXPECT_EQ(c.limit, acm->MonitorLimit());
        EXPECT_EQ(c.mode, acm->Mode());
    }
    Load("acm_message_channel = 2\n");
    EXPECT_EQ(ACMRemote::kChannelDcc, acm->MessageChannel());
    Load("acm_message_channel = 5\n");
    EXPECT_EQ(ACMRemote::kChannelDcc, acm->MessageChannel()) << "5 keeps the channel";
    acm->SetReportingEnabled(true);
    ASSERT_TRUE(acm->SendACMStatusMssg());
    EXPECT_EQ(0u, lower.seen.back().flags & ACMRemote::kFlagAcc) << "DCC";
    Load("acm_message_channel = 0\n");
    acm->SetTransecState(true);
    ASSERT_TRUE(acm->SendACMStatusMssg());
    EXPECT_EQ(0u, lower.seen.back().flags & ACMRemote::kFlagAcc) << "automatic, TRANSEC up: DCC";
}

TEST_F(ACMRemoteTest, CcmSendsNothing)
{
    Begin("mode = ccm\n");
    Ticks(20);
    rx.snr = 8.0f;
    Ticks(4);
    EXPECT_TRUE(acm->InFastFade());
    EXPECT_TRUE(TakeOpportunistic().empty());
    EXPECT_TRUE(lower.seen.empty());
    EXPECT_FALSE(acm->IsOpportunisticGraceRunning());
    EXPECT_GE(Received(E_Event_UpdateAveSNR), 24) << "the receiver still gets the averages";
    EXPECT_GE(Received(E_Event_MonitorACM), 2);
}

TEST_F(ACMRemoteTest, NothingIsSentBeforeReportingIsEnabled)
{
    Begin("", false);
    Ticks(20);
    rx.snr = 8.0f;
    Ticks(4);
    EXPECT_TRUE(acm->InFastFade());
    EXPECT_TRUE(TakeOpportunistic().empty());
    EXPECT_TRUE(lower.seen.empty());
    EXPECT_FALSE(acm->IsOpportunisticGraceRunning());
}

TEST_F(ACMRemoteTest, StatisticsBlocksCarryDeltas)
{
    Begin();
    for (int i = 0; i < ACMRemote::kStatWords; ++i)
        rx.stat_words[i] = 100u * i;
    rx.bb_bytes = 5000;
    std::vector<Bytes> sent;
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(acm->SendACMStatusMssg());
        sent.push_back(lower.seen.back().data);
        for (int i = 0; i < ACMRemote::kStatWords; ++i)
            rx.stat_words[i] += 7;
        rx.bb_bytes += 11;
    }
    auto word = [&](int message, int k) { return LoadBe32(sent[message].data() + 14 + 4 * k); };
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(100u * (1 + k), word(0, k)) << "block 0 from 0: words 1-8";
        EXPECT_EQ(100u * (9 + k) + 7, word(1, k)) << "block 1: words 9-16";
        EXPECT_EQ(100u * (17 + k) + 14, word(2, k));
        EXPECT_EQ(28u, word(4, k)) << "block 0 again: four rounds of 7 since";
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(100u * (25 + k) + 21, word(3, k)) << "group 3 is a delta too";
    EXPECT_EQ(5033u, word(3, 4));
    EXPECT_EQ(3, sent[3][12]);
}

TEST_F(ACMRemoteTest, LockLossRestartsTheHistories)
{
    Begin();
    Ticks(6);
    EXPECT_TRUE(acm->HistoryA().SamplesReady());
    rx.locked = false;
    Ticks(1);
    EXPECT_FALSE(acm->HistoryA().SamplesReady());
    EXPECT_EQ(9, acm->HistoryA().SampleIndex());
    rx.locked = true;
    Ticks(3);
    EXPECT_FALSE(acm->HistoryA().SamplesReady());
    Ticks(1);
    EXPECT_TRUE(acm->HistoryA().SamplesReady());
}

TEST_F(ACMRemoteTest, ConsoleWords)
{
    Begin();
    Console::MemorySession session;
    auto run = [&](std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        acm->Dvbs2Command(&session, static_cast<int>(argv.size()), argv.data());
        return session.Take();
    };
    const char kUsage[] = "Usage: stats|params|debug [on|off] | snr_samples | ave_samples\r\n";
    EXPECT_EQ(kUsage, run({"dvbs2"}));
    EXPECT_EQ(kUsage, run({"dvbs2", "other"}));
    EXPECT_EQ("Usage debug on|off [level=3]\r\n", run({"dvbs2", "debug"}));
    EXPECT_EQ("ACM Debug on with trace level 3\n", run({"dvbs2", "debug", "on"}));
    EXPECT_EQ("ACM Debug on with trace level 5\n", run({"dvbs2", "debug", "on", "5"}));
    EXPECT_EQ(2, acm->Trace().Count());
    run({"dvbs2", "debug", "off"});
    EXPECT_EQ(1, acm->Trace().Count());
    std::string params = run({"dvbs2", "params"});
    EXPECT_EQ(0u, params.find("DVBS-2 Mode: ACM\n"));
    EXPECT_NE(std::string::npos, params.find("fast_fade_monitoring_timer = 5000 [5]\n"));
    EXPECT_NE(std::string::npos, params.find("fade_slope_threshold = 0.30\n"));
    Ticks(4);
    std::string samples = run({"dvbs2", "snr_samples"});
    EXPECT_EQ(0u, samples.find("\tLast sample = 3\n\t 1\t12.50\n"));
    EXPECT_NE(std::string::npos, run({"dvbs2", "ave_samples"}).find("[4-Sample Algo]"));
    acm->SetTransecState(true);
    EXPECT_NE(std::string::npos, run({"dvbs2", "stats"}).find("Transec Up\n"));
}

}  // namespace
}  // namespace Corvane
