/*
 * Drives the decoder control from outside: options go in through Make, events go in through the
 * board, and seconds pass by direct calls to PeriodicWork. Results come back through the control's
 * getters, the event blocks, the captured log lines and the journal of register writes under the
 * test root. Scripted devices answer the questions the control asks of the modem and the receive
 * control. Files and directories have to be in place before the event that uses them. Tests that
 * compare writes clear the journal after Make, so that it holds only the step being tested.
 */
#include "rx/ambrett/AmbrettCtrl.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/String.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"
#include "rx/ambrett/AmbrettConfig.h"

namespace Corvane {
namespace {

// Board type 1 keeps its registers here, types 4 and 6 in the directory below. The closing slash
// is needed because register names are appended directly.
const char kZentaDir[] = "/proc/fpga/dvbs2/demod/";
const char kPellamDir[] = "/proc/fpga/dvbs2/rx1/";

// A board with a scripted modem-control interface (1) and receive control (47) around a
// real decoder device of the given board type.
class AmbrettCtrlTest : public HwTestBoard {
protected:
    // The process-wide state is cleared before a device exists, so no test starts with what an
    // earlier one left. Each scripted device is reached through a raw pointer taken before
    // ownership moves to the board.
    void SetUp() override
    {
        HwTestBoard::SetUp();
        AmbrettCtrl::ResetProcessState();
        board = BoardCtrl::Acquire(nullptr);
        auto ext = std::make_unique<ScriptedDevice>(board, DEV_COMMON_EXT, 1);
        modem = ext.get();
        board->SetDevice(DEV_COMMON_EXT, std::move(ext));
        auto rx = std::make_unique<ScriptedDevice>(board, DEV_RX1_RXCTRL, 1);
        receiver = rx.get();
        board->SetDevice(DEV_RX1_RXCTRL, std::move(rx));
        // 0x8123 is 33059 in decimal, the number that the tests below expect in ambrett/ncr-dac.
        modem->On(E_Event_GetRefClockDAC,
                  [](void* d) { EventBlock::Write(d, Slots::kHalf0, uint16_t{0x8123}); });
        modem->On(E_Event_ServiceReset, [](void*) {});
        // The handler reads the fixture's map at the time of the event, so a test can change
        // modcod_map between two queries without scripting the device again.
        receiver->On(E_Event_GetModCodMap, [this](void* d) {
            EventBlock::Write(d, Slots::kWord0, modcod_map);
        });
        receiver->On(E_Event_MonitorFalseLock, [](void*) {});
    }

    // The decoder device of a board type, made, initialised and reloaded with options.
    AmbrettCtrl* Make(int board_type, const char* options = "", int id = DEV_RX1_AMBRETT)
    {
        // The raw pointer is taken before the move because the board owns the device afterwards.
        // The control returned belongs to that device, so a test that calls Make again goes on
        // with the new pointer. The order matters: Create makes the control, and Reload is what
        // applies the options that the getters show.
        auto device = std::make_unique<AmbrettDevice>(board, id, board_type);
        AmbrettDevice* raw = device.get();
        board->SetDevice(id, std::move(device));
        EXPECT_TRUE(raw->Create(MakeOptions(options)));
        EXPECT_TRUE(raw->Init());
        EXPECT_TRUE(raw->Reload());
        return raw->GetControl();
    }

    void Store(const std::string& dir, const std::string& name, const std::string& text)
    {
        // The last part of the path is left for the file itself, which is why calls that only want
        // a directory end in a dummy name such as x. A failed ASSERT here ends this helper, not
        // the calling test.
        MakeDirs(dir + name);
        ASSERT_TRUE(files.Store(dir + name, text));
    }

    bool Send(int event, EventBlock& block, int receiver_id = DEV_RX1_AMBRETT)
    {
        // The receive control is the sender; the result tells whether the receiver handled the
        // event, and is false for one it does not know.
        return board->SendEvent(event, DEV_RX1_RXCTRL, receiver_id, block.Data());
    }

    // A MODCOD file of five big-endian words.
    void StoreModCod(const std::string& dir, int n, const uint32_t (&words)[5])
    {
        // Shifts of 24, 16, 8 and 0 put the high byte first, so 0x01020304 becomes 01 02 03 04 and
        // a record is 20 bytes long. The words at index 2 and 3 are the two counts that the CRC
        // queries add up.
        std::string bytes;
        for (uint32_t w : words)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += static_cast<char>((w >> shift) & 0xFF);
        Store(dir, "ambrett/mc/mc_" + std::to_string(n), bytes);
    }

    // A bzip2 image of the given bytes under the image directory.
    void StoreImage(const std::string& name, const std::string& bytes)
    {
        MakeDirs("/opt/corvane/sorvik/fpga_images/x");
        // The bytes go to a plain file first and are compressed by the real bzip2 tool, which must
        // be on the path. The file is closed before the command runs, since buffered bytes would
        // otherwise be absent from the image.
        std::string plain = m_root + "/image.bin";
        FILE* f = fopen(plain.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        std::string cmd = "bzip2 -c '" + plain + "' > '" + m_root +
                          "/opt/corvane/sorvik/fpga_images/" + name + ".ambrett.bin.bz2'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    BoardCtrl* board = nullptr;
    // These two point into devices owned by the board and are good only while the board holds
    // them.
    ScriptedDevice* modem = nullptr;
    ScriptedDevice* receiver = nullptr;
    // Bit n stands for MODCOD n; it is zero until a test sets it.
    uint32_t modcod_map = 0;
};

// The NCR and frame-lock criteria by mobile remote type and board, with and without the
// options that override them.
TEST_F(AmbrettCtrlTest, ReloadPicksCriteriaByMobileTypeAndBoard)
{
    // Read down the rows, type 4 gives 42 ticks, 40 missed and a timeout of 60, type 2 gives 13, 4
    // and 60, and type 7 gives the same as no type at all. The consecutive count follows the board
    // alone: 4 on board 1, 16 on boards 4 and 6. The last row overrides five settings, while its
    // ticks stay at 42 because no option there names them.
    struct Case {
        int board;
        const char* options;
        int ticks, missed, consecutive, timeout, frames;
        unsigned filter;
    } cases[] = {
        {1, "", 10, 4, 4, 2, 32, 102},
        {4, "", 10, 4, 16, 2, 32, 102},
        {6, "", 10, 4, 16, 2, 32, 102},
        {1, "[OPTIONS_FILE]\nmobile_remote_type = 4\n", 42, 40, 4, 60, 32, 102},
        {4, "[OPTIONS_FILE]\nmobile_remote_type = 4\n", 42, 40, 16, 60, 32, 102},
        {1, "[OPTIONS_FILE]\nmobile_remote_type = 2\n", 13, 4, 4, 60, 32, 102},
        {1, "[OPTIONS_FILE]\nmobile_remote_type = 7\n", 10, 4, 4, 2, 32, 102},
        {4,
         "[OPTIONS_FILE]\nmobile_remote_type = 4\n[DVBS2]\nncr_lock_loss_timeout = 9\n"
         "num_missed_sof_for_frame_loss = 3\nnum_consecutive_sof_for_frame_lock = 5\n"
         "ncr_n_frames = 8\nfilterMask = 119\n",
         42, 3, 5, 9, 8, 119},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("board ") + std::to_string(c.board) + " " + c.options);
        AmbrettCtrl* ctrl = Make(c.board, c.options);
        EXPECT_EQ(ctrl->NcrTicks(), c.ticks);
        // Without options of their own, both tick limits come from the same choice, so one column
        // serves for the two.
        EXPECT_EQ(ctrl->NcrTicksLocked(), c.ticks);
        EXPECT_EQ(ctrl->MissedSof(), c.missed);
        EXPECT_EQ(ctrl->ConsecutiveSof(), c.consecutive);
        EXPECT_EQ(ctrl->LockLossTimeout(), c.timeout);
        EXPECT_EQ(ctrl->NcrFrames(), c.frames);
        EXPECT_EQ(ctrl->FilterMode(), c.filter);
        // No row mentions the monitor, so this pins its default as on.
        EXPECT_TRUE(ctrl->HealthMonitor());
    }
}

TEST_F(AmbrettCtrlTest, ZentaDecryptFlagFollowsTransec)
{
    // The flag needs enc_flag = 1, and outroute_firmware_transec = 0 takes it away again. Leaving
    // the second option out counts as permission, as the third row shows.
    struct Case {
        const char* options;
        uint32_t flag;
    } cases[] = {
        {"", 0},
        {"[TRANSEC]\nenc_flag = 0\n", 0},
        {"[TRANSEC]\nenc_flag = 1\n", 1},
        {"[TRANSEC]\nenc_flag = 1\noutroute_firmware_transec = 0\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Make(1, c.options)->DecryptEnable(), c.flag) << c.options;
}

TEST_F(AmbrettCtrlTest, OtherBoardTypeMakesNothing)
{
    // The device is called directly and is not given to the board. Every call after the failed
    // Create has to cope with there being no control.
    AmbrettDevice device(board, DEV_RX1_AMBRETT, 2);
    EXPECT_FALSE(device.Create(MakeOptions("")));
    EXPECT_FALSE(device.Init());
    EXPECT_FALSE(device.Reload());
    EXPECT_FALSE(device.Start());
    EventBlock block;
    EXPECT_FALSE(device.HandleEvent(E_Event_GetNcrAdjust, block.Data()));
}

// The first 225 programs the NCR registers, loads the image and starts the decoder; a second
// one reprograms the registers only.
TEST_F(AmbrettCtrlTest, FirstConfigureLoadsTheImageOnce)
{
    Model(103);
    MakeDirs(std::string(kZentaDir) + "ambrett/decrypt/x");
    MakeDirs(std::string(kZentaDir) + "ambrett/stats/x");
    MakeDirs("/proc/fpga/x");
    MakeDirs("/dev/x");
    // Both targets start empty, so any content found later was put there by the load.
    ASSERT_TRUE(files.Store("/proc/fpga/image_type", ""));
    ASSERT_TRUE(files.Store("/dev/nios_prog", ""));
    Store(kZentaDir, "ambrett/syslib-sysid", "7");
    Store(kZentaDir, "ambrett/fpga-hw-sysid", "7");
    StoreImage("zenta_tdma", "IMAGE-BYTES");
    AmbrettCtrl* ctrl = Make(1);
    // Drops whatever Make wrote; the first entry compared below is then the first write of the
    // load event.
    files.ClearJournal();
    LogCapture log;
    EventBlock block;
    ASSERT_TRUE(Send(E_Event_LoadAmbrett, block));
    EXPECT_TRUE(ctrl->IsInitialised());
    EXPECT_TRUE(log.Has("0:\nLoading Ambrett image=zenta_tdma\n"));
    EXPECT_EQ(files.Load("/dev/nios_prog"), "IMAGE-BYTES");
    // The type is stored as one raw byte of value 2, not as the character 2.
    EXPECT_EQ(files.Load("/proc/fpga/image_type"), std::string(1, '\x02'));
    // The order is part of the contract: the criteria are written first, then the decoder goes
    // into reset, and it leaves reset only after the load. The values are the defaults of board 1
    // from the criteria table above, with the clock value from the scripted modem.
    std::vector<std::string> expected = {
        "ambrett/ncr-dac=33059",      "ambrett/ncr-n-frames=32",
        "ambrett/ncr-m-ticks=10",     "ambrett/ncr-m-ticks-maintain=10",
        "ambrett/ncr-lock-loss-dec-timeout=2",
        "ambrett/num-consecutive-sof-for-frame-lock=4",
        "ambrett/num-missed-sof-for-frame-loss=4",
        "ambrett/swReset=1",          "ambrett/swReset=0",
        "ambrett/stats/known_word=1520812860",
    };
    std::vector<std::string> writes;
    // Only writes below the register directory are kept, so the image and its type do not appear.
    // The size of the array counts its terminating zero, hence the minus one; what is left of the
    // path is the register name.
    for (const auto& w : files.Journal())
        if (w.path.compare(0, sizeof kZentaDir - 1, kZentaDir) == 0)
            writes.push_back(w.path.substr(sizeof kZentaDir - 1) + "=" + w.text);
    // The decrypt register first, the DID last.
    ASSERT_GE(writes.size(), expected.size() + 2);
    // The size check above allows for one write before the expected list and at least one after
    // it, which keeps the iterators below within the vector.
    EXPECT_EQ(writes.front(), "ambrett/decrypt/enable=0");
    EXPECT_EQ(std::vector<std::string>(writes.begin() + 1, writes.begin() + 1 + expected.size()),
              expected);
    // Just the twelve characters up to the equals sign are compared, so the DID's value is left
    // open.
    EXPECT_EQ(writes.back().compare(0, 12, "ambrett/did="), 0);

    // Emptying the target makes a second load visible: if the image were written again, its bytes
    // would be back.
    ASSERT_TRUE(files.Store("/dev/nios_prog", ""));
    files.ClearJournal();
    ASSERT_TRUE(Send(E_Event_LoadAmbrett, block));
    EXPECT_EQ(files.Load("/dev/nios_prog"), "");
    EXPECT_TRUE(files.WritesTo(std::string(kZentaDir) + "ambrett/swReset").empty());
    // One write since the journal was cleared shows that the registers were programmed again,
    // though the decoder was not reset.
    EXPECT_EQ(files.WritesTo(std::string(kZentaDir) + "ambrett/ncr-m-ticks").size(), 1u);
}

// A failed load: Zenta keeps the decoder in reset, Pellam says so and starts it anyway.
TEST_F(AmbrettCtrlTest, FailedLoadPerBoard)
{
    // No image is stored for either board, so the load has nothing to unpack. The resets column
    // lists the successive values of swReset: a lone 1 means the decoder stays in reset, 1 then 0
    // means it was released.
    struct Case {
        int board;
        int model;
        const char* dir;
        std::vector<std::string> resets;
        bool failed_line;
    } cases[] = {
        {1, 103, kZentaDir, {"1"}, false},
        {4, 128, kPellamDir, {"1", "0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        Model(c.model);
        MakeDirs(std::string(c.dir) + "ambrett/x");
        MakeDirs("/proc/fpga/pci/brd-ctrl/ssram-memtest/x");
        ASSERT_TRUE(files.Store("/proc/fpga/pci/brd-ctrl/ssram-memtest/finished", "1"));
        AmbrettCtrl* ctrl = Make(c.board);
        files.ClearJournal();
        LogCapture log;
        EventBlock block;
        ASSERT_TRUE(Send(E_Event_LoadAmbrett, block));
        // The flag is set although the load failed, so it tells that the first load event has been
        // worked through and not that an image is running.
        EXPECT_TRUE(ctrl->IsInitialised());
        EXPECT_EQ(files.WritesTo(std::string(c.dir) + "ambrett/swReset"), c.resets);
        bool cannot = false;
        // The 29 characters compared end at the colon, so the reason printed after it may differ
        // between boards.
        for (const std::string& line : log.lines)
            cannot |= line.compare(0, 29, "print:Cannot Program Ambrett:") == 0;
        EXPECT_TRUE(cannot);
        EXPECT_EQ(log.Has("0:Ambrett programming failed...\n"), c.failed_line);
    }
}

// Ostro takes the board's image name only as a plain file name; anything else runs no
// command at all.
TEST_F(AmbrettCtrlTest, OstroImageNameMustBePlain)
{
    // Letters, digits, hyphen, underscore and dot pass. The name becomes part of a shell command
    // and of a path, so an empty name, a slash, a space, a quote and shell signs are refused.
    EXPECT_TRUE(IsPlainImageName("ostro-a_1.2"));
    for (const char* bad : {"", "../x", "a b", "x;touch y", "a/b", "$(id)", "a'b"})
        EXPECT_FALSE(IsPlainImageName(bad)) << bad;

    Model(139);
    MakeDirs(std::string(kPellamDir) + "ambrett/x");
    MakeDirs("/dev/x");
    ASSERT_TRUE(files.Store("/dev/nios_prog", ""));
    // Run by a shell, this name would put text into the programming target, so a target that is
    // still empty proves that no command was started.
    std::string name = "x;echo pwned > " + m_root + "/dev/nios_prog;";
    // The name is captured by reference: assigning a new one further down changes the next answer
    // of the same handler.
    modem->On(E_Event_GetFpgaImageName, [&name](void* d) {
        if (string* s = EventBlock::Read(d, StringEvent::kString))
            *s = string(name.c_str());
    });
    Make(6);
    LogCapture log;
    EventBlock block;
    // The event counts as handled even though the image was refused; the refusal shows only in the
    // log and in the untouched target.
    ASSERT_TRUE(Send(E_Event_LoadAmbrett, block));
    EXPECT_EQ(files.Load("/dev/nios_prog"), "");
    EXPECT_TRUE(log.Has("print:Cannot Program Ambrett: the board's image name is not a plain "
                        "file name\n"));

    StoreImage("ostro_good", "OSTRO");
    name = "ostro_good";
    // A new control has not seen a load event yet, so the next one programs the image. The board
    // gives the bare name, and the ending .ambrett.bin.bz2 is added to it.
    AmbrettCtrl* ctrl = Make(6);
    ASSERT_TRUE(Send(E_Event_LoadAmbrett, block));
    EXPECT_TRUE(ctrl->IsInitialised());
    EXPECT_EQ(files.Load("/dev/nios_prog"), "OSTRO");
    EXPECT_TRUE(log.Has("0:Ambrett Program -- Success. Loaded ambrett image: "
                        "ostro_good.ambrett.bin.bz2\n"));
}

TEST_F(AmbrettCtrlTest, ImageCommandQuotesBoardPaths)
{
    // Both paths carry the test root and stand in single quotes, so the shell takes each as one
    // word. The image is unpacked straight into the programming target.
    std::string cmd = AmbrettImageCommand("zenta_tdma.ambrett.bin.bz2");
    EXPECT_EQ(cmd, "bzcat '" + m_root + "/opt/corvane/sorvik/fpga_images/zenta_tdma.ambrett.bin.bz2' > '" +
                       m_root + "/dev/nios_prog'");
}

// The heartbeat watch: no check before the image or with the monitor off; then the sixth
// unchanged reading in total, however far apart, asks for one restart.
TEST_F(AmbrettCtrlTest, SixthStalledHeartbeatInTotalRequestsOneRestart)
{
    Model(103);
    MakeDirs(std::string(kZentaDir) + "ambrett/stats/x");
    AmbrettCtrl* ctrl = Make(1, "[DVBS2]\nambrett_health_mon_enable = 0\n");
    EventBlock block;
    ASSERT_TRUE(Send(E_Event_LoadAmbrett, block));
    // Ten ticks with no change in the counter file are more than the six that would ask for a
    // restart, so a count of zero shows that the switch works.
    for (int i = 0; i < 10; ++i)
        ctrl->PeriodicWork();
    EXPECT_EQ(ctrl->MissedHeartbeats(), 0u);

    // This control has the monitor on by default; here it is the absent load event that keeps the
    // check from running.
    ctrl = Make(1);
    for (int i = 0; i < 10; ++i)
        ctrl->PeriodicWork();  // before the first 225
    EXPECT_EQ(ctrl->MissedHeartbeats(), 0u);
    ASSERT_TRUE(Send(E_Event_LoadAmbrett, block));
    // Stalled ticks (s) between moving ones (m): five stalls, then a sixth much later.
    const char* script = "msmmsmmmsmsmmmmmmmmsms";
    // A moving tick stores a new number and a stalled one stores the same number again. The stalls
    // fall on ticks 1, 4, 8, 10, 19 and 21, with no two side by side, so a count that started over
    // at each change would not get past one. The request is due at tick 21.
    uint32_t counter = 100;
    int stalls = 0;
    LogCapture log;
    for (const char* p = script; *p; ++p) {
        if (*p == 'm')
            ++counter;
        else
            ++stalls;
        ASSERT_TRUE(files.Store(std::string(kZentaDir) + "ambrett/stats/scratch",
                                std::to_string(counter)));
        ctrl->PeriodicWork();
        int expected = stalls > 5 ? 1 : 0;
        EXPECT_EQ(modem->Count(E_Event_ServiceReset), expected) << "tick " << (p - script);
    }
    EXPECT_EQ(stalls, 6);
    EXPECT_TRUE(log.Has("0:Scheduling Sorvik Reset - Ambrett Heart Not Beating\n"));
    // The counter file stays as it is, so all ten ticks are stalls, and still no second request
    // may follow.
    for (int i = 0; i < 10; ++i)
        ctrl->PeriodicWork();
    EXPECT_EQ(modem->Count(E_Event_ServiceReset), 1);
}

// The MODCOD poll reads two records a second in the first 14 seconds of a 20-second cycle.
TEST_F(AmbrettCtrlTest, ModCodPollCycle)
{
    Model(128);
    // Fourteen seconds at two records each cover the 28 files: second s reads 2s and 2s + 1, so
    // second 13 ends with 26 and 27.
    for (int n = 0; n < 28; ++n)
        StoreModCod(kPellamDir, n, {0, 0, 0, 0, 0});
    AmbrettCtrl* ctrl = Make(4);
    // Forty calls are two whole cycles, which leaves the next call at second 0 of a new one.
    for (int second = 0; second < 40; ++second)
        ctrl->PeriodicWork();
    // Pellam sends the false-lock tick every second.
    EXPECT_EQ(receiver->Count(E_Event_MonitorFalseLock), 40);
    // Counts picked up at the right second: MODCOD 27 is read at second 13 of a cycle.
    StoreModCod(kPellamDir, 27, {0, 0, 5, 9, 0});
    StoreModCod(kPellamDir, 0, {0, 0, 1, 2, 0});
    modcod_map = (1u << 27) | 1u;
    EventBlock block;
    // Answers are differences from the previous query. This one is asked while the counts read so
    // far are zero and so sets the starting point for the next.
    ASSERT_TRUE(Send(E_Event_GetAmbrCrcErrCnt, block));
    // Seconds 0 to 12 read MODCODs 0 to 25; the new record 27 is on disk already but must not show
    // yet.
    for (int second = 0; second < 13; ++second)
        ctrl->PeriodicWork();
    ASSERT_TRUE(Send(E_Event_GetAmbrCrcErrCnt, block));
    EXPECT_EQ(block.Get(CrcCounters::kCounter[0]), 1u);  // only MODCOD 0 read so far
    EXPECT_EQ(block.Get(CrcCounters::kCounter[1]), 2u);
    ctrl->PeriodicWork();  // second 13 reads 26 and 27
    ASSERT_TRUE(Send(E_Event_GetAmbrCrcErrCnt, block));
    // The sum is now 1 + 5 = 6 and the last query saw 1, so the answer is 5; for the second
    // counter it is 11 - 2 = 9.
    EXPECT_EQ(block.Get(CrcCounters::kCounter[0]), 5u);
    EXPECT_EQ(block.Get(CrcCounters::kCounter[1]), 9u);
}

// CRC queries: Zenta sums only allowed MODCODs of the maps and answers totals too; deltas
// wrap modulo 2^32 on every board.
TEST_F(AmbrettCtrlTest, CrcCountsByBoard)
{
    Model(103);
    StoreModCod(kZentaDir, 0, {0, 0, 3, 4, 0});
    StoreModCod(kZentaDir, 1, {0, 0, 10, 20, 0});
    AmbrettCtrl* ctrl = Make(1);
    ctrl->PeriodicWork();  // reads MODCODs 0 and 1
    // The map carries both MODCODs, but the allowed bitmap starts empty, so the first query sums
    // nothing.
    modcod_map = 0x3;
    EventBlock block;
    ASSERT_TRUE(Send(E_Event_GetAmbrCrcErrCnt, block));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(block.Get(CrcCounters::kCounter[i]), 0u) << i;  // nothing allowed yet

    EventBlock allow;
    // The map 0x3 and the allowed bits 0x2 leave MODCOD 1 alone, so the 3 and 4 of MODCOD 0 stay
    // out. Deltas and totals agree here because the query before saw zero.
    allow.Set(Slots::kWord0, 0x2u);
    ASSERT_TRUE(Send(E_Event_SetAllowedModcodBitmap, allow));
    EventBlock first;
    ASSERT_TRUE(Send(E_Event_GetAmbrCrcErrCnt, first));
    EXPECT_EQ(first.Get(CrcCounters::kCounter[0]), 10u);
    EXPECT_EQ(first.Get(CrcCounters::kCounter[1]), 20u);
    EXPECT_EQ(first.Get(CrcCounters::kCounter[2]), 10u);
    EXPECT_EQ(first.Get(CrcCounters::kCounter[3]), 20u);

    // Cleared below the last query: the delta runs forwards modulo 2^32.
    ctrl->StoreCrc8Count(1, 4);
    EventBlock second;
    ASSERT_TRUE(Send(E_Event_GetAmbrCrcErrCnt, second));
    // 4 - 10 is -6, which is 0xFFFFFFFA in 32 bits, while the total in field 2 is simply the
    // present 4.
    EXPECT_EQ(second.Get(CrcCounters::kCounter[0]), 0xFFFFFFFAu);
    EXPECT_EQ(second.Get(CrcCounters::kCounter[2]), 4u);

    // Pellam: the mask only grows and only two fields are answered.
    Model(128);
    StoreModCod(kPellamDir, 0, {0, 0, 3, 4, 0});
    StoreModCod(kPellamDir, 1, {0, 0, 10, 20, 0});
    ctrl = Make(4);
    ctrl->PeriodicWork();
    modcod_map = 0x1;
    EventBlock p1;
    ASSERT_TRUE(Send(E_Event_GetAmbrCrcErrCnt, p1));
    EXPECT_EQ(p1.Get(CrcCounters::kCounter[0]), 3u);
    modcod_map = 0x2;
    ctrl->StoreCrc8Count(0, 5);
    EventBlock p2;
    // A marker in a field that Pellam does not answer; it has to come back unchanged.
    p2.Set(CrcCounters::kCounter[2], 77u);
    ASSERT_TRUE(Send(E_Event_GetAmbrCrcErrCnt, p2));
    // The mask has grown from 0x1 to 0x3, so the sum is 5 + 10 = 15 against 3 at the last query.
    // The second counter gives 24 - 4 = 20.
    EXPECT_EQ(p2.Get(CrcCounters::kCounter[0]), 2u + 10u);  // MODCOD 0 still in the mask
    EXPECT_EQ(p2.Get(CrcCounters::kCounter[1]), 20u);
    EXPECT_EQ(p2.Get(CrcCounters::kCounter[2]), 77u);
}

// The plain events: each reads or writes its register, in the board's directory.
TEST_F(AmbrettCtrlTest, RegisterEvents)
{
    Model(128);
    // Each row pairs an event with the file it reads. The stored numbers differ from row to row,
    // so an event that read another row's file would be noticed.
    struct Read {
        int event;
        const char* file;
        Slot<uint32_t> slot;
        uint32_t expected;
    } reads[] = {
        {E_Event_GetNcrAdjust, "ambrett/stats/ncr/adjust", Slots::kWord0, 11},
        {E_Event_GetAmbrettBBPktsRx, "ambrett/stats/bb/pktsrx", Slots::kWord0, 12},
        {E_Event_GetAmbrBBBytesRx, "ambrett/stats/bb/bytesrx", Slots::kWord0, 13},
        {E_Event_GetAmbrLegsBytesRx, "ambrett/stats/legs/numbytes", Slots::kWord0, 14},
        {E_Event_GetAmbrLegsPktsRx, "ambrett/stats/legs/pkrxt", Slots::kWord0, 15},
        {E_Event_GetAmbrNcrLLCount, "ambrett/ncr/loss-lock_count", Slots::kWord0, 16},
        {E_Event_GetHdlcOctetErrs, "ambrett/stats/bb/exceed", Slots::kWord0, 17},
        {E_Event_GetHdlcLenErrs, "ambrett/stats/bb/misframe", Slots::kWord0, 18},
        {E_Event_GetHdlcCrcErrs, "ambrett/stats/legs/crc32err", Slots::kWord0, 19},
        {E_Event_GetMcastRmtCnt, "ambrett/mcast-rmt-count", Slots::kWord0, 20},
        {E_Event_GetMcastTotalCnt, "ambrett/mcast-total-count", Slots::kWord0, 21},
        {E_Event_GetFllDac, "ambrett/stats/ncr/dacval", Slots::kWord0, 0x2345},
    };
    MakeDirs(std::string(kPellamDir) + "ambrett/config/legs/x");
    // The last row stores 0x12345 and expects 0x2345: the answer has room for 16 bits only and the
    // upper part is cut off.
    for (const Read& r : reads)
        Store(kPellamDir, r.file, std::to_string(r.expected == 0x2345 ? 0x12345 : r.expected));
    Make(4);
    for (const Read& r : reads) {
        EventBlock block;
        ASSERT_TRUE(Send(r.event, block)) << r.event;
        uint32_t got = r.event == E_Event_GetFllDac ? block.Get(Slots::kHalf0) : block.Get(r.slot);
        EXPECT_EQ(got, r.expected) << r.file;
    }

    files.ClearJournal();
    EventBlock filter;
    // The address goes out with bit 15 set: 0x1234 | 0x8000 is 0x9234, or 37428, and the filter
    // mode 102 is written before it.
    filter.Set(Slots::kWord0, 0x1234u);
    ASSERT_TRUE(Send(E_Event_SetTermFilter, filter));
    EventBlock mcast;
    mcast.Set(ThreeWords::kFirst, 0xE0000000u);
    mcast.Set(ThreeWords::kSecond, 3u);
    mcast.Set(ThreeWords::kThird, 1u);
    ASSERT_TRUE(Send(E_Event_SetMcastCtrl, mcast));
    EventBlock btp;
    btp.Set(Slots::kByte0, uint8_t{0xA5});
    ASSERT_TRUE(Send(E_Event_ScpcSetMteBTP, btp));
    EventBlock none;
    ASSERT_TRUE(Send(E_Event_SetupBtpRxQueue, none));
    ASSERT_TRUE(Send(E_Event_AmbreSwReset, none));
    // The block is empty, so the value written comes from the scripted modem's clock answer and
    // not from the sender.
    ASSERT_TRUE(Send(E_Event_SetNcrDac, none));
    ASSERT_TRUE(Send(E_Event_GetMcfpDecryStatus, none));
    std::vector<std::string> writes;
    // The journal is taken whole, without a filter on the path, so a write to another directory
    // would upset the comparison too. The decryption status query adds no line to the list.
    for (const auto& w : files.Journal())
        writes.push_back(w.path.substr(sizeof kPellamDir - 1) + "=" + w.text);
    EXPECT_EQ(writes, (std::vector<std::string>{
                          "ambrett/config/legs/filteron=102",
                          "ambrett/config/legs/termaddr=37428",
                          "ambrett/mcast-wd=3758096384",
                          "ambrett/mcast-enable=3",
                          "ambrett/mcast-sel=1",
                          "ambrett/btp-mask-unmask=165",
                          "btp-rx-prio=2",
                          "ambrett/swReset=0",
                          "ambrett/ncr-dac=33059",
                      }));
    EventBlock unknown;
    EXPECT_FALSE(Send(E_Event_GetNCRLockStatus, unknown));
}

TEST_F(AmbrettCtrlTest, NcrRecordAndRemoteBlock)
{
    Model(103);
    // The order of the names is the order of the fields in the answer.
    const char* names[] = {"ambrett/stats/ncr/dacval", "ambrett/stats/ncr/numrx",
                           "ambrett/stats/ncr/state", "ambrett/stats/ncr/adjust",
                           "ambrett/ncr/loss-lock_count", "ambrett/ncr/init-reenter-cnt",
                           "ambrett/ncr/local-small", "ambrett/ncr/hlc-small",
                           "ambrett/ncr/large_diff", "ambrett/ncr/diff-more",
                           "ambrett/ncr/diff-less", "ambrett/ncr/dac-outof-range"};
    for (int i = 0; i < 12; ++i)
        Store(kZentaDir, names[i], std::to_string(100 + i));
    // The bytes run from 0 to 115, so any shift or gap in the copy shows. As the first one is
    // zero, the comparison below gives the length explicitly.
    std::string remote(116, '\0');
    for (size_t i = 0; i < remote.size(); ++i)
        remote[i] = static_cast<char>(i);
    Store(kZentaDir, "ambrett/mc/rmt", remote);
    Make(1);
    EventBlock block;
    ASSERT_TRUE(Send(E_Event_GetAmbrettNcr, block));
    EXPECT_EQ(block.Get(Slot<uint8_t>{0}), 1);
    // Byte 0 is the mark of a filled record; the words start at offset 8, so entry 11 lies at
    // offset 52.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(block.Get(Slot<uint32_t>{8 + 4 * i}), 100 + i) << i;

    uint8_t buffer[116] = {};
    EventBlock stat;
    // The event carries only a pointer. The buffer belongs to the sender and must hold all 116
    // bytes.
    stat.Set(ModCodStatEvent::kBuffer, buffer);
    ASSERT_TRUE(Send(E_Event_GetModCodStat, stat));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 116), remote);
    EventBlock empty;  // no buffer: nothing is copied, nothing faults
    ASSERT_TRUE(Send(E_Event_GetModCodStat, empty));
}

// 229 resets the start-of-frame offset only after a DVB-S2 flag; byte 0 is set either way.
TEST_F(AmbrettCtrlTest, StartOfFrameReset)
{
    Model(128);
    MakeDirs(std::string(kPellamDir) + "ambrett/tpm/x");
    AmbrettCtrl* ctrl = Make(4, "[DVBS2]\ndvoffset = 7\n");
    EXPECT_EQ(ctrl->SofOffset(), 7);
    files.ClearJournal();
    EventBlock block;
    ASSERT_TRUE(Send(E_Event_SetSOF, block));
    EXPECT_EQ(block.Get(Slots::kByte0), 1);
    // Without the flag the event still reports success in byte 0, but it writes no register and
    // leaves the offset at the 7 from the options.
    EXPECT_TRUE(files.Journal().empty());
    EXPECT_EQ(ctrl->SofOffset(), 7);
    EventBlock flag;
    flag.Set(Slots::kByte0, uint8_t{1});
    ASSERT_TRUE(Send(E_Event_IsDvbs2, flag));
    EventBlock again;
    ASSERT_TRUE(Send(E_Event_SetSOF, again));
    EXPECT_EQ(again.Get(Slots::kByte0), 1);
    // With the flag set, the control's own offset and the register go to zero together, by a
    // single write.
    EXPECT_EQ(ctrl->SofOffset(), 0);
    EXPECT_EQ(files.WritesTo(std::string(kPellamDir) + "ambrett/tpm/fsd"),
              std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace Corvane
