#include "hw/fpga/MulticastFP.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "config/Options.h"
#include "hw/RxOnlyMode.h"
#include "hw/fpga/test/FpgaTestShim.h"
#include "hw/test/ExtIntfBoard.h"
#include "runtime/MemberSet.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

const char kDevice[] = "/dev/mcast-fp-rx";

std::unique_ptr<Options> MakeOptions(const char* text)
{
    auto options = std::make_unique<Options>();
    EXPECT_TRUE(options->Parse(text, true)) << text;
    return options;
}

std::string Command(MulticastFP& fp, std::vector<const char*> words)
{
    TextSink out;
    std::vector<char*> argv;
    for (const char* w : words)
        argv.push_back(const_cast<char*>(w));
    fp.ConsoleCommand(out, int(argv.size()), argv.data());
    return out.Take();
}

// Options of a LAN port named ifname with the given FASTPATH lines.
std::string Text(const char* ifname, const char* fastpath, bool vid = true)
{
    std::string text = std::string("[ETH0]\ninterface = ") + ifname + "\n[VLAN]\nmode = 2\n";
    if (vid)
        text += "vid = 300\n";
    if (fastpath)
        text += std::string("[FASTPATH]\n") + fastpath;
    return text;
}

class FastPathTest : public SimFpgaTest {
protected:
    FastPathTest()
    {
        fpga.AddFastPath(kDevice);
        RxOnlyMode::Instance().ResetForTest();
    }
    ~FastPathTest() override { RxOnlyMode::Instance().ResetForTest(); }
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "packet sockets need root";
    }
};

// In a network namespace of its own, on one end of a veth pair: Open learns the index and
// MAC of the interface, logs them and hands the record to the device.
TEST_F(FastPathTest, OpenRegistersTheInterfaceInANamespace)
{
    bool done = false;
    unsigned expected_index = 0;
    LogCapture log;
    MulticastFP fp(nullptr, nullptr);
    std::thread worker([&] {
        if (unshare(CLONE_NEWNET) != 0)
            return;
        if (system("ip link add t25fp0 type veth peer name t25fp1 && "
                   "ip link set t25fp0 address 02:25:00:0a:0b:0c") != 0)
            return;
        expected_index = if_nametoindex("t25fp0");
        auto options = MakeOptions(Text("t25fp0", "base = 0xFFE0\nbitmap = 5\n").c_str());
        fp.Reload(options.get());
        done = true;
    });
    worker.join();  // the namespace and its veth pair go with the thread
    ASSERT_TRUE(done) << "could not make the namespace or the veth pair";
    ASSERT_TRUE(fp.IsOpen()) << log.Text();
    char line[128];
    snprintf(line, sizeof line, "0:Ifname in driver: t25fp0 Ifindex: %u MAC: 02:25:00:0a:0b:0c\n",
             expected_index);
    EXPECT_TRUE(log.Has(line)) << log.Text();
    SimFpgaDevice* device = fpga.Find(kDevice);
    ASSERT_TRUE(device->interface_set);
    EXPECT_EQ(device->interface.ifindex, expected_index);
    EXPECT_EQ(device->interface.vlan_mode, 2u);
    EXPECT_EQ(device->interface.vlan_id, 300u);
    const uint8_t mac[6] = {0x02, 0x25, 0x00, 0x0a, 0x0b, 0x0c};
    EXPECT_EQ(memcmp(device->interface.mac, mac, 6), 0);
}

TEST_F(FastPathTest, StatsResetShowsCountersReadAfterTheReset)
{
    MulticastFP fp(nullptr, nullptr);
    auto options = MakeOptions(Text("lo", "bitmap = 1\n").c_str());
    fp.Reload(options.get());
    ASSERT_TRUE(fp.IsOpen());
    SimFpgaDevice* device = fpga.Find(kDevice);
    for (uint32_t i = 0; i < 8; ++i)
        device->counters.word[i] = 100 + i;
    std::string shown = Command(fp, {"mcastfp", "stats"});
    EXPECT_EQ(shown, "num_tx_fp_pkts = 105\nnum_tx_fp_bytes = 107\nnum_drop_fp_pkts = 101\n"
                     "num_drop_pkts_ttl_exceeded = 103\nfastpath_total_count = 0\n"
                     "fastpath_match_count = 0\n");
    shown = Command(fp, {"mcastfp", "stats", "reset"});
    EXPECT_EQ(device->counter_resets, 1u);
    EXPECT_EQ(shown.find("num_tx_fp_pkts = 0\n"), 0u) << shown;
    EXPECT_NE(shown.find("num_drop_fp_pkts = 0\n"), std::string::npos) << shown;
    EXPECT_EQ(Command(fp, {"mcastfp"}), "Usage: params|stats|enable|disable");
    EXPECT_EQ(Command(fp, {"mcastfp", "what"}), "Usage: params|stats|enable|disable");
    EXPECT_EQ(Command(fp, {"mcastfp", "params", "set", "bitmap", "0"}), "");
    std::string params = Command(fp, {"mcastfp", "params"});
    EXPECT_NE(params.find("rx2_port_enable = false\n"), std::string::npos) << params;
}

// What Reload opens: only a complete LAN record, a name the kernel takes and a non-zero pair.
TEST_F(FastPathTest, ReloadOpensOnlyWhenEverythingIsThere)
{
    struct Case {
        const char* what;
        std::string text;
        bool open;
        const char* ifname;
    } cases[] = {
        {"complete", Text("lo", "bitmap = 3\n"), true, "lo"},
        {"no VLAN vid", Text("lo", "bitmap = 3\n", false), false, "lo"},
        {"bitmap 0", Text("lo", "bitmap = 0\n"), false, "lo"},
        {"base 0", Text("lo", "base = 0\nbitmap = 3\n"), false, "lo"},
        {"no FASTPATH group", Text("lo", nullptr), false, "lo"},
        {"15-character name", Text("abcdefghijklmno", "bitmap = 3\n"), false, "abcdefghijklmno"},
        {"16-character name", Text("abcdefghijklmnop", "bitmap = 3\n"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        MulticastFP fp(nullptr, nullptr);
        auto options = MakeOptions(c.text.c_str());
        EXPECT_TRUE(fp.Reload(options.get()));
        EXPECT_EQ(fp.IsOpen(), c.open) << log.Text();
        EXPECT_STREQ(fp.IfName(), c.ifname);
    }
}

TEST_F(FastPathTest, UpdateMcastConfig)
{
    LogCapture log;
    MulticastFP fp(nullptr, nullptr);
    fp.UpdateMcastConfig(0xFFE0, 1);
    EXPECT_TRUE(log.Has("0:Recieved rx-only multicast message with an uninitialized ifname\n"));
    auto options = MakeOptions(Text("lo", "bitmap = 0\n").c_str());
    fp.Reload(options.get());
    ASSERT_FALSE(fp.IsOpen());

    fp.UpdateMcastConfig(0x100, 0);  // closes the window: stored, nothing opened
    EXPECT_FALSE(fp.IsOpen());
    EXPECT_EQ(fp.ParamWord(MulticastFP::kBase), 0x100u);
    EXPECT_EQ(fp.ParamWord(MulticastFP::kBitmap), 0u);

    fp.UpdateMcastConfig(0x200, 7);  // opens; the pair waits for the next message
    EXPECT_TRUE(fp.IsOpen());
    EXPECT_EQ(fp.ParamWord(MulticastFP::kBase), 0x100u);
    fp.UpdateMcastConfig(0x200, 7);
    EXPECT_EQ(fp.ParamWord(MulticastFP::kBase), 0x200u);
    EXPECT_EQ(fp.ParamWord(MulticastFP::kBitmap), 7u);
}

// A fast path withdraws its receive-only callback only while it is still the installed one.
TEST_F(FastPathTest, DestructorWithdrawsOnlyItsOwnCallback)
{
    auto options = MakeOptions(Text("lo", "bitmap = 3\nencryption = 1\n").c_str());
    auto first = std::make_unique<MulticastFP>(nullptr, nullptr);
    first->Reload(options.get());
    ASSERT_TRUE(first->RxOnlyCallbackInstalled());
    first.reset();
    LogCapture log;
    RxOnlyMode::Instance().Enter(RXONLY_OWNER_BEAM_SELECTOR);  // nobody left to tell
    EXPECT_FALSE(log.HasPart("encryption disabled"));
    RxOnlyMode::Instance().ResetForTest();

    fpga.Reset();
    fpga.AddFastPath(kDevice);
    auto older = std::make_unique<MulticastFP>(nullptr, nullptr);
    older->Reload(options.get());
    fpga.Reset();
    fpga.AddFastPath(kDevice);
    auto newer = std::make_unique<MulticastFP>(nullptr, nullptr);
    newer->Reload(options.get());
    older.reset();  // the newer one's callback stays
    RxOnlyMode::Instance().Enter(RXONLY_OWNER_BEAM_SELECTOR);
    EXPECT_TRUE(log.Has("0:Multicast fastpath encryption disabled\n")) << log.Text();
}

int g_created = 0;
MulticastFpEncryption* CountingFactory(ExtIntf*)
{
    ++g_created;
    return nullptr;
}

TEST_F(FastPathTest, OnlyEncryptionModes4And5MakeTheControl)
{
    MulticastFpEncryptionFactory previous = SetMulticastFpEncryptionFactory(CountingFactory);
    for (int mode : {3, 4, 5, 6}) {
        g_created = 0;
        fpga.Reset();
        fpga.AddFastPath(kDevice);
        MulticastFP fp(nullptr, nullptr);
        std::string text = Text("lo", "bitmap = 3\nencryption = 1\n") +
                           "[ENC]\nenc_enabled = 1\nenc_mode = " + std::to_string(mode) + "\n";
        auto options = MakeOptions(text.c_str());
        fp.Reload(options.get());
        EXPECT_EQ(g_created, mode == 4 || mode == 5 ? 1 : 0) << mode;
    }
    SetMulticastFpEncryptionFactory(previous);
    TextSink out;
    char* argv[] = {const_cast<char*>("mcastfp-encrypt"), const_cast<char*>("stats")};
    MulticastFP::EncryptConsoleCommand(out, 2, argv);
    EXPECT_EQ(out.Take(), "Multicast fastpath encryption control not created\n");
}

// A control that does what it is told, for the encryption console.
class QuietEncryption : public MulticastFpEncryption {
public:
    void SetSecondChain(bool) override {}
    void Init() override {}
    void AttachTimer(TimeKeeper*) override {}
    bool Enable(uint32_t) override { return true; }
    void Disable() override {}
    void PrintStats(Writable& out) override { out.Puts("stats\n"); }
    void ResetStats() override { ++resets; }

    static int resets;
};

int QuietEncryption::resets = 0;

MulticastFpEncryption* QuietFactory(ExtIntf*)
{
    return new QuietEncryption;
}

// "debug" takes on, off or a decimal level, and nothing else: the session joins the
// encryption trace set at the level.
TEST_F(FastPathTest, EncryptionDebugTakesOnOffOrALevel)
{
    MulticastFpEncryptionFactory previous = SetMulticastFpEncryptionFactory(QuietFactory);
    MulticastFP fp(nullptr, nullptr);
    const std::string text = Text("lo", "bitmap = 3\nencryption = 1\n");
    auto on = MakeOptions((text + "[ENC]\nenc_enabled = 1\nenc_mode = 4\n").c_str());
    fp.Reload(on.get());
    const std::string usage = "Usage: stats [reset] | debug [on | off | level_num]\n";
    struct Case {
        std::vector<const char*> words;
        std::string said;
        int level;  // the session's level in the trace set afterwards, -1 for none
    };
    const Case cases[] = {
        {{"debug", "5"}, "Enabling Multicast fastpath encryption debug output (DebugLevel:5)\n", 5},
        {{"debug", "5x"}, usage, -1},
        {{"debug", "x"}, usage, -1},
        {{"debug", ""}, usage, -1},
        {{"debug"}, "Enabling Multicast fastpath encryption debug output (DebugLevel:3)\n", 3},
        {{"debug", "on"},
         "Enabling Multicast fastpath encryption debug output (DebugLevel:3)\n",
         3},
        {{"debug", "0"}, "Enabling Multicast fastpath encryption debug output (DebugLevel:0)\n", 0},
        {{"debug", "off"}, "Quenching Multicast fastpath encryption debug output\n", -1},
        {{"debug", "5", "6"}, usage, -1},
        {{"stats"}, "stats\n", -1},
        {{"stats", "reset"}, "", -1},
        {{"debug", "reset"}, usage, -1},
        {{"stats", "now"}, usage, -1},
    };
    QuietEncryption::resets = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.words[0]) + " " + (c.words.size() > 1 ? c.words[1] : ""));
        TextSink out;
        std::vector<char*> argv{const_cast<char*>("mcastfp-encrypt")};
        for (const char* w : c.words)
            argv.push_back(const_cast<char*>(w));
        MulticastFP::EncryptConsoleCommand(out, int(argv.size()), argv.data());
        EXPECT_EQ(c.said, out.Take());
        MemberSet& trace = MulticastFpEncryptionTrace();
        EXPECT_EQ(c.level >= 0, trace.FindMember(&out) != nullptr);
        if (c.level >= 0) {
            trace.PrintfLevel(c.level + 1, "above\n");
            trace.PrintfLevel(c.level, "at\n");
            EXPECT_EQ("at\n", out.Take());
        }
        trace.RemoveMember(&out);
    }
    EXPECT_EQ(1, QuietEncryption::resets) << "only \"stats reset\" resets the counts";
    auto off = MakeOptions((text + "[ENC]\nenc_enabled = 0\n").c_str());
    fp.Reload(off.get());
    SetMulticastFpEncryptionFactory(previous);
}

// The fast path on a programmed board: what it asks of the modem-control interface reaches
// the first receive chain's multicast block, and nothing of the first chain's is touched
// when the options name the second (a board without one).
class FastPathExtIntfTest : public ExtIntfBoard {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "packet sockets need root";
        ExtIntfBoard::SetUp();
        SimFpga::Instance().Reset();
        SimFpga::Instance().Install();
        SimFpga::Instance().AddFastPath(kDevice);
    }
    void TearDown() override
    {
        SimFpga::Instance().Uninstall();
        SimFpga::Instance().Reset();
        ExtIntfBoard::TearDown();
    }
    // The (base, bitmap, open) words of every multicast-control event the chain received.
    std::vector<std::vector<uint32_t>> Windows(int device) const
    {
        std::vector<std::vector<uint32_t>> windows;
        for (const ReceivedEvent& e : devices.at(device)->events)
            if (e.event == E_Event_SetMcastCtrl)
                windows.push_back({Read(e, ThreeWords::kFirst), Read(e, ThreeWords::kSecond),
                                   Read(e, ThreeWords::kThird)});
        return windows;
    }
    std::vector<uint32_t> Queue(int device) const
    {
        std::vector<uint32_t> words;
        for (const ReceivedEvent& e : devices.at(device)->events)
            if (e.event == E_Event_SetMcastCtrlQueue)
                words.push_back(Read(e, Slots::kWord0));
        return words;
    }
};

TEST_F(FastPathExtIntfTest, WindowQueueAndCountersGoThroughTheModemControl)
{
    Program(128, kTdmaOptions);
    ScriptedDevice& chain = *devices[DEV_RX1_AMBRETT];
    chain.On(E_Event_GetMcastTotalCnt,
             [](void* data) { EventBlock::Write(data, Slots::kWord0, 77u); });
    chain.On(E_Event_GetMcastRmtCnt,
             [](void* data) { EventBlock::Write(data, Slots::kWord0, 55u); });
    chain.On(E_Event_SetMcastCtrl, [](void*) {});
    chain.On(E_Event_SetMcastCtrlQueue, [](void*) {});

    {
        MulticastFP fp(nullptr, ext);
        fp.Reload(MakeOptions(Text("lo", "base = 0x100\nbitmap = 6\n").c_str()));
        ASSERT_TRUE(fp.IsOpen());
        // First closed at the defaults, then the configured window once the device is open.
        EXPECT_EQ(Windows(DEV_RX1_AMBRETT),
                  (std::vector<std::vector<uint32_t>>{{0xFFE0, 0, 0}, {0x100, 6, 1}}));
        EXPECT_EQ(Command(fp, {"mcastfp", "enable"}), "");
        EXPECT_EQ(Command(fp, {"mcastfp", "disable"}), "");
        EXPECT_EQ(Queue(DEV_RX1_AMBRETT), (std::vector<uint32_t>{1, 0}));
        std::string stats = Command(fp, {"mcastfp", "stats"});
        EXPECT_NE(stats.find("fastpath_total_count = 77\nfastpath_match_count = 55\n"),
                  std::string::npos)
            << stats;
        fp.UpdateMcastConfig(0x200, 0);  // the hub closes the window
        EXPECT_EQ(Windows(DEV_RX1_AMBRETT).back(), (std::vector<uint32_t>{0x200, 0, 0}));
    }  // closes the device

    // Options naming the second chain: none of it reaches the first chain's block.
    chain.events.clear();
    MulticastFP second(nullptr, ext);
    second.Reload(MakeOptions(
        (Text("lo", "bitmap = 3\n") + "[MODEM_PARAMETERS]\nrx2_port_enable = 1\n").c_str()));
    ASSERT_TRUE(second.IsOpen());
    Command(second, {"mcastfp", "enable"});
    std::string stats = Command(second, {"mcastfp", "stats"});
    EXPECT_NE(stats.find("fastpath_total_count = 0\n"), std::string::npos) << stats;
    EXPECT_TRUE(chain.events.empty());
    EXPECT_NE(Command(second, {"mcastfp", "params"}).find("rx2_port_enable = true\n"),
              std::string::npos);
}

}  // namespace
}  // namespace Corvane
