/*
 * Checks the register arithmetic directly, and the event handlers through a test board whose file
 * journal shows which register files were written and in what order. The fixture builds the device
 * anew for each test; tests then send events and compare the writes, the log or the console text.
 * Several tests first send 409, because the clock it stores steers the later events. The console
 * command is tested in two ways: by calling the control itself, and by running the body caught at
 * registration.
 */
#include "tx/synth/Adrf6755Device.h"

#include "hw/HwConsole.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"
#include "tx/common/test/TxTestBoard.h"

namespace Corvane {
namespace {

// The hw commands registered while a test's registrar is installed.
struct RegisteredCommand {
    std::string name, help;
    uint32_t mask;
    bool debug_only;
    HwCommandBody body;
};
// Never cleared, so entries last for the whole test process.
std::vector<RegisteredCommand> g_registered;
void CaptureCommand(const char* name, const char* help, uint32_t mask, bool debug_only,
                    HwCommandBody body, void*)
{
    // The context argument is dropped; AttenCommand does not use it, which is why RunBody() can
    // pass null.
    g_registered.push_back({name, help, mask, debug_only, body});
}
const RegisteredCommand* Registered(const std::string& name)
{
    // The result points into the vector, so a later registration may invalidate it.
    for (const RegisteredCommand& c : g_registered)
        if (c.name == name)
            return &c;
    return nullptr;
}
// Runs a registered body with the words, the command word first.
std::string RunBody(const RegisteredCommand& command, std::vector<std::string> words)
{
    // The pointers lead into the strings of words, a by-value copy the body may change; the copy
    // must not be resized while argv is in use.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    TextSink out;
    command.body(nullptr, out, static_cast<int>(argv.size()), argv.data());
    return out.text;
}

constexpr const char* kDir = "/proc/fpga/adrf6755/";

class Adrf6755DeviceTest : public TxTestBoard {
protected:
    void SetUp() override
    {
        TxTestBoard::SetUp();
        // The register writes expected below need board type 6, the one type for which
        // MakeConfig() returns a config.
        Program(139, kTdmaOptions, RegisterAdrf6755Block);
    }
    bool SendWord(int event, uint32_t word)
    {
        EventBlock block;
        block.Set(Slots::kWord0, word);
        return Send(event, DEV_TX_ADRF6755, block);
    }
    std::string Reg(const char* name) const
    {
        // The last write counts, and an empty string means the file was never written. Older
        // writes stay visible until the journal is cleared.
        std::vector<std::string> w = files.WritesTo(std::string(kDir) + name);
        return w.empty() ? "" : w.back();
    }
    std::string Atten(std::vector<std::string> args)
    {
        // Goes straight to the control, so it works whether or not the command is registered. The
        // command word is added here: an empty args gives argc 1, the plain read.
        auto* device = static_cast<ControlDevice*>(board->GetDevice(DEV_TX_ADRF6755));
        std::vector<char*> argv;
        std::string command = "atten";
        argv.push_back(&command[0]);
        for (std::string& a : args)
            argv.push_back(&a[0]);
        TextSink out;
        static_cast<Adrf6755Ctrl*>(device->GetControl())
            ->ProcessAtten(out, static_cast<int>(argv.size()), argv.data());
        return out.text;
    }
};

TEST(CalculateSynthRegsTest, DividerRegisters)
{
    struct Case {
        // The first two cases both reach 80 (0x50) by different routes: 1600 MHz / 20 MHz, and
        // 1000 MHz doubled / 25 MHz. The two around 1155 MHz pin the switch of the divider, and
        // 950 and 1950 MHz are the limits that are still accepted.
        uint32_t ref, f;
        std::vector<uint32_t> regs;  // 28, 27, 7, 6, 3, 2, 1, 0
    } cases[] = {
        {20000000, 1600000000, {8, 16, 0, 0x50, 8, 0, 0, 0}},
        {50000000, 1000000000, {9, 0, 0, 0x50, 8, 0, 0, 0}},
        {20000000, 1001000000, {9, 0, 0, 0x64, 8, 0x33, 0x33, 0x33}},
        {20000000, 1155000000, {8, 16, 0, 57, 8 + 1, 0x80, 0, 0}},    // d = 1: n 57.75
        {20000000, 1154999999, {9, 0, 0, 115, 8, 0xFF, 0xFF, 0xFC}},  // d = 2: n 115.4999999
        {20000000, 950000000, {9, 0, 0, 95, 8, 0, 0, 0}},
        {20000000, 1950000000, {8, 16, 0, 97, 8 + 1, 0, 0, 0}},  // n 97.5
        {0, 1600000000, {8, 16, 0, 0x50, 8, 0, 0, 0}},           // no clock yet: 20 MHz PFD
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        Adrf6755Synth s = CalculateSynthRegs(c.f, c.ref);
        ASSERT_TRUE(s.ok);
        // The list must follow the order given at regs. For 1154999999 the fraction is 0.4999999 *
        // 2^25 = 16777212.6, and the expected 0xFFFFFC shows that it is cut off, not rounded.
        EXPECT_EQ(c.regs, std::vector<uint32_t>(
                              {s.reg28, s.reg27, s.reg7, s.reg6, s.reg3, s.reg2, s.reg1, s.reg0}));
    }
}

TEST_F(Adrf6755DeviceTest, ProgramsTheDividersInOrder)
{
    SendWord(409, 20000000);
    ASSERT_TRUE(SendWord(364, 1001000000));
    std::vector<std::string> expected;
    for (const char* w : {"internal-vco-power-down=9", "lo-mon-op-ext-vco-ctrl=0",
                          "muxout-ctrl-intword1=0", "integer-word2=100", "fractional-word1=8",
                          "fractional-word2=51", "fractional-word3=51", "fractional-word4=51"})
        expected.push_back(std::string(kDir) + w);
    // Compares the whole list, so an extra write fails too; the 409 before it must therefore have
    // written nothing. The three values of 51 are the bytes of 0x333333.
    EXPECT_EQ(expected, Writes());
}

TEST_F(Adrf6755DeviceTest, FrequenciesOutOfRangeWriteNothing)
{
    SendWord(409, 20000000);
    struct Case {
        uint32_t f;
        // Each frequency lies 1 Hz outside its limit. The leading 0 matches the level passed to
        // PrintLevel.
        const char* line;
    } cases[] = {{1950000001u, "0:Tx Freq is too high!"}, {949999999u, "0:Tx Freq too low!\n"}};
    for (const Case& c : cases) {
        LogCapture log;
        ASSERT_TRUE(SendWord(364, c.f));
        EXPECT_TRUE(log.Has(c.line)) << log.Text();
        // The journal is not cleared first, so this covers the 409 as well.
        EXPECT_TRUE(files.Journal().empty());
    }
}

TEST_F(Adrf6755DeviceTest, AttenuatorStepsAndTheConsoleReadBack)
{
    struct Case {
        // 31 and 32 stand on either side of the jump in the codes, and 47 gives the highest code,
        // 63. 16 shows that an upper part of 1 is left alone.
        uint16_t steps;
        const char* code;
    } cases[] = {{0, "0"}, {31, "31"}, {32, "48"}, {47, "63"}, {16, "16"}};
    for (const Case& c : cases) {
        EventBlock block;
        block.Set(Slots::kHalf0, c.steps);
        ASSERT_TRUE(Send(365, DEV_TX_ADRF6755, block));
        EXPECT_EQ(c.code, Reg("attenuator")) << c.steps;
    }
    SetCliMode(false);
    EXPECT_EQ("Please Enable the CLI first\n", Atten({}));
    SetCliMode(true);
    // Stored directly because the loop above ended with 16. The code 48 must read back as (48 &
    // 0xF) | 0x20 = 32.
    files.Store(std::string(kDir) + "attenuator", "48");
    EXPECT_EQ("Tx Atten 32\n", Atten({}));
    files.Store(std::string(kDir) + "attenuator", "31");
    EXPECT_EQ("Tx Atten 31\n", Atten({}));
    // One extra word makes argc 2. The usage text appears only with the CLI enabled, since that
    // check comes first.
    EXPECT_EQ("Usage: tx atten \n(this command only supports to read Atten value)\n", Atten({"5"}));
}

TEST_F(Adrf6755DeviceTest, InitialSetByRevisionAndReference)
{
    struct Case {
        const char* revision;  // null: unreadable
        uint32_t ref;
        const char *cr11, *cr13, *cr25, *int2, *rdiv;
    } cases[] = {
        {"4", 10000000, "0", "168", "50", "85", "0"},
        {"3", 50000000, "12", "232", "63", "68", "1"},
        {nullptr, 10000000, "12", "232", "50", "85", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        if (c.revision)
            files.Store(std::string(kDir) + "revision-code", c.revision);
        SendWord(409, c.ref);
        // Cleared after the clock is set, so the count and the first and last write below belong
        // to 363 alone.
        files.ClearJournal();
        ASSERT_TRUE(SendWord(363, 0));
        EXPECT_EQ(c.cr11, Reg("reserved/cr11"));
        EXPECT_EQ(c.cr13, Reg("reserved/cr13"));
        EXPECT_EQ(c.cr25, Reg("reserved/cr25"));
        EXPECT_EQ(c.int2, Reg("integer-word2"));
        EXPECT_EQ(c.rdiv, Reg("5bitr-rdivider-en"));
        // One write for each enumerator of Adrf6755Reg.
        EXPECT_EQ(31u, files.Journal().size());
        EXPECT_EQ(std::string(kDir) + "fractional-word4=0", Writes().back());
        EXPECT_EQ(std::string(kDir) + "reserved/cr11=" + c.cr11, Writes().front());
    }
}

// The whole initial set, register by register in its order, for both revisions and both
// references.
TEST_F(Adrf6755DeviceTest, InitialSetWholeSequence)
{
    // Four rows below depend on the revision and four others on the clock. Crossing both shows
    // that neither choice affects the rows of the other.
    struct Case {
        const char* revision;
        uint32_t ref;
    } cases[] = {{"4", 10000000}, {"4", 50000000}, {"3", 10000000}, {"3", 50000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.revision << " " << c.ref);
        bool now = std::string(c.revision) == "4";
        bool ten = c.ref == 10000000;
        // Gives the first number when pick is true, the second otherwise.
        auto n = [](bool pick, int a, int b) { return std::to_string(pick ? a : b); };
        std::vector<std::pair<const char*, std::string>> rows = {
            {"reserved/cr11", n(now, 0, 12)},
            {"reserved/cr13", n(now, 168, 232)},
            {"lock-detector-control", n(now, 112, 114)},
            {"disable-autocalibration", n(now, 24, 56)},
            {"attenuator", "0"},
            {"power-up-modulator", "129"},
            {"internal-vco-power-down", "8"},
            {"lo-mon-op-ext-vco-ctrl", "16"},
            {"reserved/cr26", "0"},
            {"reserved/cr25", n(ten, 50, 63)},
            {"reserved/cr22", "128"},
            {"reserved/cr21", "0"},
            {"reserved/cr20", "0"},
            {"reserved/cr19", "128"},
            {"reserved/cr18", "0"},
            {"reserved/cr17", "0"},
            {"reserved/cr16", "0"},
            {"reserved/cr15", "0"},
            {"txdis-control", "129"},
            {"pll-power-down", "24"},
            {"r2-ref-freq-control", n(ten, 33, 65)},
            {"charge-pump-current", "240"},
            {"reserved/cr08", "0"},
            {"muxout-ctrl-intword1", "0"},
            {"integer-word2", n(ten, 85, 68)},
            {"5bitr-rdivider-en", n(ten, 0, 1)},
            {"reserved/cr04", "1"},
            {"fractional-word1", "4"},
            {"fractional-word2", "0"},
            {"fractional-word3", "0"},
            {"fractional-word4", "0"},
        };
        std::vector<std::string> expected;
        for (const auto& row : rows)
            expected.push_back(std::string(kDir) + row.first + "=" + row.second);
        files.Store(std::string(kDir) + "revision-code", c.revision);
        SendWord(409, c.ref);
        files.ClearJournal();
        ASSERT_TRUE(SendWord(363, 0));
        // Any missing, extra or reordered write fails here, so a change to InitSynthesizer() has
        // to be repeated in rows.
        EXPECT_EQ(expected, Writes());
    }
}

TEST_F(Adrf6755DeviceTest, LockBit)
{
    struct Case {
        const char* text;
        // The case without a file must come first, because a stored file remains for the cases
        // after it.
        uint8_t locked;
    } cases[] = {{nullptr, 0}, {"1", 1}, {"0", 0}};
    for (const Case& c : cases) {
        if (c.text)
            files.Store("/proc/fpga/pci/brd-ctrl/common-status/adrf-lock", c.text);
        EventBlock block;
        ASSERT_TRUE(Send(415, DEV_TX_ADRF6755, block));
        EXPECT_EQ(c.locked, block.Get(Slots::kByte0));
    }
}

// The console command is registered once, for the commissioning level in debug mode, and
// serves the device that started last until that device goes.
TEST_F(Adrf6755DeviceTest, TheConsoleCommandServesTheLiveDevice)
{
    // Drops the device built by SetUp(), so that the next one starts while the capturing registrar
    // is installed. Start() registers only while its static flag is unset, so the capture needs
    // every earlier registration in this process to have returned false.
    board->Release();
    HwCommandRegistrar previous = SetHwCommandRegistrar(&CaptureCommand);
    Program(139, kTdmaOptions, RegisterAdrf6755Block);
    // Put back at once, so that later registrations do not land in g_registered.
    SetHwCommandRegistrar(previous);
    SetCliMode(true);
    const RegisteredCommand* command = Registered("tx/atten");
    ASSERT_NE(nullptr, command);
    EXPECT_EQ("Tx Atten", command->help);
    EXPECT_EQ(4u, command->mask);
    EXPECT_TRUE(command->debug_only);
    // Position 0 means the text begins with this prefix; the value after it is left open.
    EXPECT_EQ(0u, RunBody(*command, {"atten"}).find("Tx Atten "));
    board->Release();
    // The body can still be called after the release, but the destructor has cleared the control
    // it served, so nothing is printed.
    EXPECT_EQ("", RunBody(*command, {"atten"}));
    // A device never created has no control: it does not start, nor take the command.
    Adrf6755Device bare(nullptr, DEV_TX_ADRF6755, 1);
    // Start() returns before it touches the served control or registers anything, so command stays
    // valid for the last check.
    EXPECT_FALSE(bare.Start());
    EXPECT_EQ("", RunBody(*command, {"atten"}));
}

}  // namespace
}  // namespace Corvane
