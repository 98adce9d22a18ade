#include "tx/iq/IQDevices.h"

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
std::vector<RegisteredCommand> g_registered;
void CaptureCommand(const char* name, const char* help, uint32_t mask, bool debug_only,
                    HwCommandBody body, void*)
{
    g_registered.push_back({name, help, mask, debug_only, body});
}
const RegisteredCommand* Registered(const std::string& name)
{
    for (const RegisteredCommand& c : g_registered)
        if (c.name == name)
            return &c;
    return nullptr;
}
// Runs a registered body with the words, the command word first.
std::string RunBody(const RegisteredCommand& command, std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    TextSink out;
    command.body(nullptr, out, static_cast<int>(argv.size()), argv.data());
    return out.text;
}

class IQDevicesTest : public TxTestBoard {
protected:
    void Board(int model, const char* options = kTdmaOptions)
    {
        Program(model, options, RegisterIqBlocks);
    }
    bool SendWord(int event, int device, uint32_t word)
    {
        EventBlock block;
        block.Set(Slots::kWord0, word);
        return Send(event, device, block);
    }
    // Runs "tx/iqoffset" with the words after the command word.
    std::string IqOffset(std::vector<std::string> args)
    {
        auto* device = dynamic_cast<IQOffsetDevice*>(board->GetDevice(DEV_TX_IQOFFSET));
        EXPECT_NE(nullptr, device);
        std::vector<char*> argv;
        std::string command = "iqoffset";
        argv.push_back(&command[0]);
        for (std::string& a : args)
            argv.push_back(&a[0]);
        TextSink out;
        static_cast<IQOffsetCtrl*>(device->GetControl())
            ->ProcessIQOffset(out, static_cast<int>(argv.size()), argv.data());
        return out.text;
    }
};

TEST_F(IQDevicesTest, PhaseIncrementWordsPerFamily)
{
    struct Case {
        int model;
        int event;
        uint32_t rate;
        std::vector<std::string> writes;
    } cases[] = {
        {139,
         E_Event_ProgramSSBIQ,
         1000000,  // 155344 = 0x25ED0
         {"/proc/fpga/pci/brd-ctrl/init-phase-inc/msb=2",
          "/proc/fpga/pci/brd-ctrl/init-phase-inc/lsb=24272"}},
        {128, E_Event_ProgramSSBIQ, 1000000, {}},
        {103, E_Event_ProgramSSBIQ, 1000000, {}},
        {103, E_Event_SetInitPhaseInc, 1000000, {"/proc/fpga/atdma/tx/sym-mod=2485513"}},
        // 40 MHz: 0x5ED097B, beyond 24 bits: Pellam loses bits 24-27, Ostro keeps them.
        {128,
         E_Event_SetInitPhaseInc,
         40000000,
         {"/proc/fpga/pci/brd-ctrl/init-phase-inc/msb=237",
          "/proc/fpga/pci/brd-ctrl/init-phase-inc/lsb=2427"}},
        {139,
         E_Event_SetInitPhaseInc,
         40000000,
         {"/proc/fpga/atdma/tx/sym/mod-msb=1517", "/proc/fpga/atdma/tx/sym/mod-lsb=2427"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model * 1000 + c.event);
        Board(c.model);
        ASSERT_TRUE(SendWord(c.event, DEV_TX_IQPHASE, c.rate));
        EXPECT_EQ(c.writes, Writes());
        board->Release();
    }
}

TEST_F(IQDevicesTest, ProgramIQAndSetIPIWriteNothingAnywhere)
{
    for (int model : {103, 128, 139}) {
        Board(model);
        EventBlock block;
        block.Set(Slots::kWord0, 1000000u);
        block.Set(Slots::kWord2, 0u);  // a zero clock is harmless
        EXPECT_TRUE(Send(E_Event_ProgramIQ, DEV_TX_IQPHASE, block));
        EXPECT_TRUE(SendWord(E_Event_SetIPI, DEV_TX_IQPHASE, 5));
        EXPECT_TRUE(Writes().empty());
        board->Release();
    }
}

TEST_F(IQDevicesTest, DcOffsetsKeepTheFamilysBits)
{
    struct Case {
        int model;
        const char* options;
        int event;
        uint32_t value;
        std::vector<std::string> writes;
    } cases[] = {
        {103,
         kTdmaOptions,
         E_Event_SetIDcOffset,
         0x1234,
         {"/proc/fpga/pcibrd/dc-offset/i-ram=564", "/proc/fpga/pcibrd/ram-push=1"}},
        {103,
         kTdmaOptions,
         E_Event_SetQDcOffset,
         0x1234,
         {"/proc/fpga/pcibrd/dc-offset/q-ram=564", "/proc/fpga/pcibrd/ram-push=1"}},
        {103, kScpcOptions, E_Event_SetIDcOffset, 0x1234, {"/proc/fpga/pcibrd/dc-offset/i=564"}},
        {128,
         kTdmaOptions,
         E_Event_SetQDcOffset,
         0x7FF,
         {"/proc/fpga/pci/brd-ctrl/dc-offset/q=1023"}},
        {139,
         kTdmaOptions,
         E_Event_SetQDcOffset,
         0x120034,
         {"/proc/fpga/pci/brd-ctrl/dc-offset/q=1179700"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Board(c.model, c.options);
        ASSERT_TRUE(SendWord(c.event, DEV_TX_IQOFFSET, c.value));
        EXPECT_EQ(c.writes, Writes());
        board->Release();
    }
}

TEST_F(IQDevicesTest, DcOffsetReadBack)
{
    Board(128);
    files.Store("/proc/fpga/pci/brd-ctrl/dc-offset/i", "18");
    files.Store("/proc/fpga/pci/brd-ctrl/dc-offset/q", "52");
    EventBlock block;
    ASSERT_TRUE(Send(E_Event_GetIDcOffset, DEV_TX_IQOFFSET, block));
    EXPECT_EQ(18u, block.Get(Slots::kWord0));
    ASSERT_TRUE(Send(E_Event_GetQDcOffset, DEV_TX_IQOFFSET, block));
    EXPECT_EQ(52u, block.Get(Slots::kWord0));
}

TEST_F(IQDevicesTest, ConsoleSetsQFromTheWholeValueAndIFromTheUpperHalf)
{
    struct Case {
        int model;
        const char* q;
        const char* i;
    } cases[] = {
        {128, "52", "18"},
        {139, "1179700", "18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Board(c.model);
        SetCliMode(true);
        EXPECT_EQ("Tx IQOffset 0x120034\n", IqOffset({"0x120034"}));
        EXPECT_EQ(std::vector<std::string>{c.q},
                  files.WritesTo("/proc/fpga/pci/brd-ctrl/dc-offset/q"));
        EXPECT_EQ(std::vector<std::string>{c.i},
                  files.WritesTo("/proc/fpga/pci/brd-ctrl/dc-offset/i"));
        board->Release();
    }
    Board(128);
    SetCliMode(true);
    IqOffset({"0x120034"});
    EXPECT_EQ("Tx IQ Offset 0x340012\n", IqOffset({}));
}

TEST_F(IQDevicesTest, ConsoleRefusesWithoutCliModeAndOnBadArguments)
{
    Board(128);
    SetCliMode(false);
    {
        LogCapture log;
        EXPECT_EQ("", IqOffset({"5"}));
        EXPECT_TRUE(log.Has("1:ProcessIQOffset: Enable CLI mode first\n")) << log.Text();
    }
    SetCliMode(true);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"help"}, {"five"}, {"0xZZ"}, {"1", "2"}}) {
        EXPECT_EQ("Usage: tx iqoffset <value>\n", IqOffset(args));
    }
    EXPECT_TRUE(Writes().empty());
}

TEST_F(IQDevicesTest, PatternSelectsAndCwCarrier)
{
    Board(103, kScpcOptions);
    EventBlock block;
    block.Set(Slots::kWord0, 1u);
    block.Set(Slots::kWord2, 1u);
    block.Set(Slot<double>{16}, 2044.0);
    block.Set(Slot<double>{24}, -3.7);
    ASSERT_TRUE(Send(E_Event_SetCWPttn, DEV_TX_IQPATTERN, block));
    std::vector<std::string> expected = {"/proc/fpga/pcibrd/iq-pattern-sel/i=1",
                                         "/proc/fpga/pcibrd/iq-pattern-sel/q=1",
                                         "/proc/fpga/pcibrd/prog-dc-pattern/i=2044",
                                         "/proc/fpga/pcibrd/prog-dc-pattern/q=4294967293"};
    EXPECT_EQ(expected, Writes());
    files.Store("/proc/fpga/pcibrd/iq-pattern-sel/q", "3");
    EventBlock get;
    ASSERT_TRUE(Send(E_Event_GetQPatternSel, DEV_TX_IQPATTERN, get));
    EXPECT_EQ(3u, get.Get(Slots::kWord0));

    for (int model : {128, 139}) {
        board->Release();
        Board(model);
        ASSERT_TRUE(Send(E_Event_SetCWPttn, DEV_TX_IQPATTERN, block));
        EXPECT_TRUE(Writes().empty());
        ASSERT_TRUE(SendWord(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, 2));
        EXPECT_EQ(std::vector<std::string>{"/proc/fpga/pci/brd-ctrl/iq-pattern-sel/i=2"}, Writes());
    }
}

// The console command is registered once, for the commissioning level in debug mode, and
// serves the device that started last until that device goes.
TEST_F(IQDevicesTest, TheConsoleCommandServesTheLiveDevice)
{
    HwCommandRegistrar previous = SetHwCommandRegistrar(&CaptureCommand);
    Board(128);
    SetHwCommandRegistrar(previous);
    SetCliMode(true);
    const RegisteredCommand* command = Registered("tx/iqoffset");
    ASSERT_NE(nullptr, command);
    EXPECT_EQ("Tx IQ Offset", command->help);
    EXPECT_EQ(4u, command->mask);
    EXPECT_TRUE(command->debug_only);
    EXPECT_EQ(0u, RunBody(*command, {"iqoffset"}).find("Tx IQ Offset 0x"));
    board->Release();
    EXPECT_EQ("", RunBody(*command, {"iqoffset"}));
}

}  // namespace
}  // namespace Corvane
