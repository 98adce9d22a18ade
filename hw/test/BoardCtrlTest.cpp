/*
 * Drives the board controller through its whole life: a test picks a model, acquires the shared
 * BoardCtrl, programs its device table from an options text and then looks at the occupied slots,
 * the steps the devices recorded, the log or the count of failed sends. Devices are stubs unless
 * ScriptEveryDevice was called before programming, in which case each one records its steps. The
 * controller is one counted object, so tests that loop over models release it at the end of a
 * round; otherwise the next Acquire would hand back the old table.
 */
#include "hw/BoardCtrl.h"

#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ExtIntf.h"
#include "hw/HwConsole.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

class BoardCtrlTest : public HwTestBoard {
protected:
    // Sets the model before Acquire, so the board is made for it. A failed programming is reported
    // with EXPECT, because the fatal ASSERT macros need a function that returns void; the board is
    // returned either way.
    BoardCtrl* Program(int model, const char* options_text)
    {
        Model(model);
        BoardCtrl* board = BoardCtrl::Acquire(nullptr);
        EXPECT_TRUE(board->ProgramDevices(MakeOptions(options_text)));
        return board;
    }
    // Probes each slot from 0 upwards, so the result is ascending and can be compared as a whole
    // with a literal list.
    static std::vector<int> Present(BoardCtrl* board)
    {
        std::vector<int> ids;
        for (int id = 0; id < kDeviceSlots; ++id)
            if (board->HasDevice(id))
                ids.push_back(id);
        return ids;
    }
    // Both ends are included: Range(16, 22) gives seven ids. With from above to the list is empty.
    static std::vector<int> Range(int from, int to)
    {
        std::vector<int> ids;
        for (int id = from; id <= to; ++id)
            ids.push_back(id);
        return ids;
    }
    // Appends the parts in the order given and does not sort, so callers have to write them
    // ascending to match Present.
    static std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
    {
        std::vector<int> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }
};

// Names no upstream mode, which leaves the upstream at TDMA, as ModesComeFromTheOptions checks.
const char kTdma[] = "[OPTIONS_FILE]\nproduct_mode = dvbs2\n";
const char kScpc[] = "[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc\n";

// Compares the complete set of slots, so a device too many fails as well as a missing one.
TEST_F(BoardCtrlTest, ProgramsTheDevicesOfTheBoardFamilyAndUpstreamMode)
{
    struct Case {
        int model;
        const char* options;
        std::vector<int> ids;
    } cases[] = {
        // Board type 4, TDMA.
        {128, kTdma, Join({{1, 11, 12}, Range(16, 22), {24}, Range(31, 38), Range(42, 45), {47}})},
        // Board type 6, SCPC: 28 and 29 besides the family's own.
        {139, kScpc,
         Join({{1, 11, 12, 16},
               Range(18, 22),
               {24, 28, 29, 30},
               Range(31, 38),
               {41, 42, 43, 46, 47}})},
        // Board type 1, TDMA.
        {103, kTdma, Join({{1, 11, 12}, Range(16, 26), Range(31, 42), {47}})},
    };
    for (const Case& c : cases) {
        BoardCtrl* board = Program(c.model, c.options);
        EXPECT_EQ(c.ids, Present(board)) << "model " << c.model;
        board->Release();
        // Releasing the only reference must delete the board, or the next round would see the
        // devices of this model.
        EXPECT_EQ(nullptr, BoardCtrl::Instance());
    }
}

TEST_F(BoardCtrlTest, StubDevicesReloadButAnswerNoEvent)
{
    BoardCtrl* board = Program(128, kTdma);  // every device but 1 a stub
    EXPECT_TRUE(board->ReloadDevices());
    EXPECT_TRUE(board->StartDevices());
    // The slot is occupied, yet a stub takes no event, so the send fails and is counted just as
    // for an empty slot.
    EXPECT_FALSE(board->SendEvent(E_Event_GetTemperature, DEV_COMMON_EXT, DEV_RX1_DIAG, nullptr));
    EXPECT_EQ(1u, GetSendEventFailures());
    // A name without a maker gives null, not a stub.
    EXPECT_EQ(nullptr, MakeDevice("NoSuchDevice", board, 5, 4));
}

TEST_F(BoardCtrlTest, DumpregDisplayListsThePresentDevices)
{
    BoardCtrl* board = Program(128, kTdma);
    TextSink out;
    char cmd[] = "dumpreg";
    // The usage text spells this word in lower case; the listing has to appear for upper case too.
    char display[] = "DISPLAY";
    char* argv[] = {cmd, display};
    board->RunDumpreg(out, 2, argv);
    // Take must also empty the sink, since the later comparisons expect the usage text and nothing
    // before it.
    std::string text = out.Take();
    // Position 0 pins the start of the listing: id 11 follows id 1 directly, so the empty slots
    // between them print nothing.
    EXPECT_EQ(0u, text.find("Device id 1 name DEV_COMMON_EXT\nDevice id 11 name DEV_COMMON_FAN\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("Device id 47 name DEV_RX1_RXCTRL\n"));
    EXPECT_EQ(std::string::npos, text.find("Device id 23 "));

    // The count of 1 hides the second word still present in argv, so this is the command without
    // arguments.
    board->RunDumpreg(out, 1, argv);
    EXPECT_EQ("Usage:\tdevice [#]|display\n", out.Take());
    char other[] = "registers";
    char* bad[] = {cmd, other};
    board->RunDumpreg(out, 2, bad);
    EXPECT_EQ("Usage:\tdevice [#]|display\n", out.Take());
}

TEST_F(BoardCtrlTest, DumpregDeviceDumpsOnlyAPresentDevice)
{
    // Comes before Program, because the devices are created while the board is programmed.
    ScriptEveryDevice();
    BoardCtrl* board = Program(128, kTdma);
    TextSink out;
    auto dump = [&](const char* arg) {
        char cmd[] = "dumpreg";
        char device[] = "Device";
        // The command takes writable characters, so the literal is copied; the copy lives until
        // RunDumpreg has returned.
        std::string copy = arg;
        char* argv[] = {cmd, device, &copy[0]};
        board->RunDumpreg(out, 3, argv);
    };
    // Only "16" names a present device. 23 is an empty slot on this board, 64 and -1 lie outside
    // the table, "16x" must not be read as 16, and the empty text names no device.
    for (const char* arg : {"16", "23", "64", "-1", "16x", ""})
        dump(arg);
    auto count = [](ScriptedDevice* d) {
        int n = 0;
        for (const std::string& s : d->steps)
            n += s == "DumpRegisters";
        return n;
    };
    // Exactly one dump: had "16x" been accepted as 16, the count would be two.
    EXPECT_EQ(1, count(devices[16]));
    EXPECT_EQ(0, count(devices[17]));
    EXPECT_TRUE(out.text.empty());
}

TEST_F(BoardCtrlTest, LifeCycleStepsRunInOrderOnEveryDevice)
{
    ScriptEveryDevice();
    BoardCtrl* board = Program(128, kTdma);
    // Programming alone takes a device through these three steps; Reload and Start need their own
    // calls.
    EXPECT_EQ((std::vector<std::string>{"Create", "Init", "Subscribe"}), devices[47]->steps);
    ASSERT_TRUE(board->ReloadDevices());
    board->StartDevices();
    // The record is never cleared, so it holds the steps of programming followed by those of the
    // two later calls.
    EXPECT_EQ((std::vector<std::string>{"Create", "Init", "Subscribe", "Reload", "Start"}),
              devices[16]->steps);

    // A failing reload stops the walk: the devices after it are not reloaded.
    devices[20]->m_reload_result = false;
    EXPECT_FALSE(board->ReloadDevices());
    // Devices are walked by ascending id. Device 19 ends with its second Reload, while 21, behind
    // the failing 20, still ends with the Start of the first round.
    EXPECT_EQ("Reload", devices[19]->steps.back());
    EXPECT_EQ("Start", devices[21]->steps.back());
}

TEST_F(BoardCtrlTest, ActivateTimerStartsThePeriodicDevicesOfTheBoard)
{
    struct Case {
        int model;
        const char* options;
        // Device 11, the fan, is expected on models 139 and 103 but not on 128, although slot 11
        // is occupied there. Device 45 is expected on 128 only, and SCPC adds 29 on 128 and 103.
        std::vector<int> activated;
    } cases[] = {
        {128, kTdma, {21, 31, 36, 37, 45, 47}},
        {128, kScpc, {21, 29, 31, 36, 37, 45, 47}},
        {139, kScpc, {11, 21, 31, 36, 37, 47}},  // 29 exists but is skipped on type 6
        {103, kScpc, {11, 21, 29, 31, 36, 37, 47}},
    };
    for (const Case& c : cases) {
        // Drops the previous round's records, whose ActivateTimer steps must not show up in this
        // round's list.
        devices.clear();
        ScriptEveryDevice();
        BoardCtrl* board = Program(c.model, c.options);
        board->ActivateTimer();
        std::vector<int> activated;
        // Collects by device id and not by time, so the list tells who was activated but not in
        // which order. A device activated twice would appear twice and fail the comparison.
        for (auto& entry : devices)
            for (const std::string& step : entry.second->steps)
                if (step == "ActivateTimer")
                    activated.push_back(entry.first);
        EXPECT_EQ(c.activated, activated) << "model " << c.model;
        board->Release();
    }
}

TEST_F(BoardCtrlTest, AFanWithoutTimerIsReportedOnBoardsWithFans)
{
    BoardCtrl* board = Program(103, kTdma);  // stub fan: no periodic work
    // Capturing starts after programming, so the message found can only come from ActivateTimer.
    LogCapture log;
    board->ActivateTimer();
    EXPECT_TRUE(
        log.Has("0:\nBoardCtrl::ActivateTimer(): Error activating timer for DEV_COMMON_FAN\n"))
        << log.Text();
}

TEST_F(BoardCtrlTest, AFailedSendIsLoggedCountedAndLeavesTheBlock)
{
    BoardCtrl* board = Program(128, kTdma);
    EventBlock block;
    // A recognisable value in the block, to show that a send nobody takes does not clear or
    // overwrite it. Callers that preset a default answer depend on this.
    block.Set(Slots::kWord0, 0x1234u);
    LogCapture log;
    EXPECT_FALSE(
        board->SendEvent(E_Event_GetLnbVoltage, DEV_COMMON_EXT, DEV_RX1_ODU, block.Data()));
    EXPECT_EQ(0x1234u, block.Get(Slots::kWord0));
    // The message gives the event by number but both devices by name.
    EXPECT_TRUE(log.Has("6:\nSend Event Failed\nFailed Event:379\n:: Sender      :DEV_COMMON_EXT\n"
                        "Receiver    :DEV_RX1_ODU\n"))
        << log.Text();
    EXPECT_EQ(1u, GetSendEventFailures());
    // An empty slot and an id outside the table fail the same way.
    EXPECT_FALSE(board->SendEvent(E_Event_GetLnbVoltage, 1, 23, nullptr));
    EXPECT_FALSE(board->SendEvent(E_Event_GetLnbVoltage, 1, 64, nullptr));
    EXPECT_FALSE(board->SendEvent(E_Event_GetLnbVoltage, 1, -1, nullptr));
    // One failure from the logged send and three from the bad receivers; a null block makes no
    // difference to the counting.
    EXPECT_EQ(4u, GetSendEventFailures());
}

TEST_F(BoardCtrlTest, ModesComeFromTheOptions)
{
    // Values are matched exactly: "DVBS2" in upper case and "corvane_scpc_x" with its extra ending
    // both fall back to the default, and programming still succeeds.
    struct Case {
        const char* options;
        int product;
        int upstream;
    } cases[] = {
        {"[OPTIONS_FILE]\n", kProductModeDefault, kUpstreamTdma},
        {"[OPTIONS_FILE]\nproduct_mode = dvbs2\n", kProductModeDvbs2, kUpstreamTdma},
        {"[OPTIONS_FILE]\nproduct_mode = DVBS2\n", kProductModeDefault, kUpstreamTdma},
        {"[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc\n", kProductModeDefault,
         kUpstreamScpc},
        {"[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc_x\n", kProductModeDefault,
         kUpstreamTdma},
    };
    for (const Case& c : cases) {
        BoardCtrl* board = Program(128, c.options);
        EXPECT_EQ(c.product, board->GetProductMode()) << c.options;
        EXPECT_EQ(c.upstream, board->GetUpstreamMode()) << c.options;
        board->Release();
    }
}

TEST_F(BoardCtrlTest, ADeviceThatCannotBeMadeStopsItsStep)
{
    const struct {
        const char* maker;
        const char* log;
        int made;    // a device of an earlier step
        int unmade;  // a device of a later step, or 0 for none
    } cases[] = {
        {"Stv0900Device", "0:CreateRx1Path failed\n", 45, 31},
        {"TxDevice", "0:CreateTxCommonPath failed\n", 45, 17},
        {"Max2150Device", "0:CreateTxPath failed\n", 31, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maker);
        // A null maker leaves the board unable to make this device, so the step that needs it
        // fails.
        RegisterDeviceMaker(c.maker, nullptr);
        Model(128);
        BoardCtrl* board = BoardCtrl::Acquire(nullptr);
        LogCapture log;
        EXPECT_FALSE(board->ProgramDevices(MakeOptions(kTdma)));
        EXPECT_TRUE(log.Has(c.log)) << log.Text();
        // Devices made before the failing step stay in the table until the board is released.
        EXPECT_TRUE(board->HasDevice(c.made));
        // The last case has no later step whose device could be looked up, hence the 0.
        if (c.unmade) {
            EXPECT_FALSE(board->HasDevice(c.unmade));
        }
        EXPECT_FALSE(board->ProgramDevices(nullptr));
        board->Release();
        // Registrations outlive the board; without the reset the next round would lack this
        // round's device as well.
        ResetDeviceMakers();
    }
}

TEST_F(BoardCtrlTest, ReferencesKeepTheTableAlive)
{
    BoardCtrl* first = BoardCtrl::Acquire(nullptr);
    BoardCtrl* second = BoardCtrl::Acquire(nullptr);
    EXPECT_EQ(first, second);
    LogCapture log;
    // The capture began after both acquisitions, so the "Ref. count: 2" line comes from a release
    // and shows the count before it is lowered.
    second->Release();
    EXPECT_EQ(first, BoardCtrl::Instance());
    first->Release();
    EXPECT_EQ(nullptr, BoardCtrl::Instance());
    EXPECT_TRUE(log.Has("0:BoardCtrl object Ref. count: 2\n"));
    EXPECT_TRUE(log.Has("0:Deleting BoardCtrl object\n"));
}

// The registrar records hw's console registrations.
std::vector<std::string> g_registered;
// Turns a registration into one comparable text, such as "dumpreg debug 4026531838". The command
// body is not kept, so nothing recorded here can be run.
void RecordRegistration(const char* name, const char*, uint32_t mask, bool debug_only,
                        HwCommandBody, void*)
{
    g_registered.push_back(std::string(name) + (debug_only ? " debug " : " ") +
                           std::to_string(mask));
}

TEST_F(BoardCtrlTest, ConsoleCommandsAreRegisteredOnce)
{
    HwCommandRegistrar previous = SetHwCommandRegistrar(RecordRegistration);
    g_registered.clear();
    // The second round builds a new board and starts it again, yet the expected list holds each
    // command once.
    for (int round = 0; round < 2; ++round) {
        BoardCtrl* board = Program(128, kTdma);
        board->StartDevices();
        board->Release();
    }
    // The registrar is shared by the whole process; left in place, the recorder would go on
    // collecting in later tests.
    SetHwCommandRegistrar(previous);
    EXPECT_EQ((std::vector<std::string>{"evtmgr debug 4026531838", "dumpreg debug 4026531838"}),
              g_registered);
}

}  // namespace
