/*
 * Exercises the signal drivers, the interrupt driver and the shared console handler against
 * simulated devices. A signal test adds a device path to the fixture's fpga, lets Configure open
 * it, raises signals and calls OnReadable itself; the event loop holds the registrations but is
 * never run. Effects show in the callback count, the captured log and the simulated device's
 * state. The console and path tests use drivers that were never configured.
 */
#include "hw/fpga/SignalDrivers.h"
#include "hw/fpga/TxFPGADriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <poll.h>

#include "hw/fpga/test/FpgaTestShim.h"
#include "runtime/EventLoop.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

// The zero timeout makes this a check of the present moment, not a wait. POLLIN is tested too
// because poll also returns 1 for a descriptor with only an error or hang-up to report.
bool Readable(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class SignalTest : public SimFpgaTest {
protected:
    void Count() { ++calls; }
    // The driver keeps a reference of its own; the test's goes with the fixture.
    CallbackBuffer* Counter()
    {
        // The raw pointer handed out stays good when the vector grows: the references move, the
        // callback objects do not.
        held.push_back(CallbackRef<CallbackBuffer>::Adopt(
            new MemberCallback<SignalTest>(this, &SignalTest::Count)));
        return held.back().Get();
    }
    std::vector<CallbackRef<CallbackBuffer>> held;
    EventLoop loop;
    int calls = 0;
};

// One callback per signal; a signal before the callback is installed is consumed.
TEST_F(SignalTest, EachSignalRunsTheCallbackOnce)
{
    struct Case {
        const char* path;
        std::function<SignalDriver*(EventLoop*)> make;
    } cases[] = {
        {"/dev/tdma-tx_sof", [](EventLoop* l) { return new TxSOFDriver(l); }},
        {"/dev/tdma-btp_req", [](EventLoop* l) { return new TxBTPReqDriver(l); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        calls = 0;
        fpga.AddSignal(c.path);
        std::unique_ptr<SignalDriver> driver(c.make(&loop));
        // Neither key may alter the path: the signal below is raised on c.path and must reach the
        // descriptor this configuration opened.
        auto group = MakeGroup("TX_SOF", {{"device_mode", "x"}, {"device_name", "y"}});
        ASSERT_TRUE(driver->Configure(group.get()));
        fpga.Signal(c.path);
        ASSERT_TRUE(Readable(driver->m_fd));
        driver->OnReadable();
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(Readable(driver->m_fd));
        driver->SetCallback(Counter());
        fpga.Signal(c.path);
        // Two signals wait together and one OnReadable takes just one: the count goes to 1 with
        // the descriptor still readable, then to 2 with nothing left.
        fpga.Signal(c.path);
        driver->OnReadable();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(Readable(driver->m_fd));
        driver->OnReadable();
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(Readable(driver->m_fd));
    }
}

TEST_F(SignalTest, ReadFailuresAreLogged)
{
    fpga.AddSignal("/dev/tdma-tx_sof");
    fpga.AddSignal("/dev/tdma-btp_req");
    TxSOFDriver sof(&loop);
    TxBTPReqDriver btp(&loop);
    ASSERT_TRUE(sof.Configure(nullptr));
    ASSERT_TRUE(btp.Configure(nullptr));
    sof.SetCallback(Counter());
    // Capturing starts after Configure, so the log holds what the reads report. No signal was
    // raised, so both reads fail; sof has a callback, and the zero count shows that a failed read
    // does not run it.
    LogCapture log;
    sof.OnReadable();
    btp.OnReadable();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log.Has("0:Error reading TX_SOF status\n")) << log.Text();
    EXPECT_TRUE(log.Has("0:Error reading BTP_REQ status\n")) << log.Text();
}

TEST_F(SignalTest, ChangedDirectoryReopens)
{
    fpga.AddSignal("/dev/tdma-tx_sof");
    fpga.AddSignal("/alt/tdma-tx_sof");
    TxSOFDriver sof(&loop);
    ASSERT_TRUE(sof.Configure(nullptr));
    EXPECT_TRUE(fpga.Find("/dev/tdma-tx_sof")->open);
    auto moved = MakeGroup("TX_SOF", {{"device_path", "/alt"}});
    // Only the directory changes: the old device is closed, the same file name is opened under
    // /alt, and the loop ends with one handler, not two.
    ASSERT_TRUE(sof.Configure(moved.get()));
    EXPECT_FALSE(fpga.Find("/dev/tdma-tx_sof")->open);
    EXPECT_TRUE(fpga.Find("/alt/tdma-tx_sof")->open);
    EXPECT_EQ(loop.HandlerCount(), 1);
}

// The interrupt driver masks bits 0x13 around the status read and the callback, reports the
// status bits in order and unmasks after; a short status read leaves them masked.
TEST_F(SignalTest, InterruptDriverMasksAroundItsCallback)
{
    fpga.AddInterrupt("/dev/mcd-int", 0xFF);
    RxMCDIntDriver driver(&loop);
    ASSERT_TRUE(driver.Configure(nullptr));
    uint32_t mask_in_callback = 0;
    // Copies the mask while the callback runs; once OnReadable returns, the mask is 0xFF again and
    // the masked value could no longer be seen.
    struct Probe : CallbackBuffer {
        SimFpgaDevice* device;
        uint32_t* seen;
        void Invoke() override { *seen = device->mask; }
    };
    auto* probe = new Probe;
    probe->device = fpga.Find("/dev/mcd-int");
    probe->seen = &mask_in_callback;
    driver.SetCallback(probe);
    probe->Release();  // the driver's reference remains

    LogCapture log;
    fpga.Signal("/dev/mcd-int", 0x13);
    driver.OnReadable();
    EXPECT_EQ(mask_in_callback, 0xECu);
    // 0xFF without the bits 0x13 is 0xEC, and putting them back gives 0xFF. Status 0x13 has three
    // bits set, hence three messages.
    EXPECT_EQ(fpga.Find("/dev/mcd-int")->mask_writes, (std::vector<uint32_t>{0xEC, 0xFF}));
    std::vector<std::string> expected = {"0:Received FEC Overflow Interrupt\n",
                                         "0:Received Missed EOP Interrupt\n",
                                         "0:Received Buffer Overrun Interrupt\n"};
    EXPECT_EQ(log.lines, expected);

    log.lines.clear();
    driver.OnReadable();  // nothing waiting: a short read
    EXPECT_TRUE(log.Has("0:Error reading MCD_INT status\n"));
    EXPECT_EQ(fpga.Find("/dev/mcd-int")->mask, 0xECu);
}

// The shared console handler and the device path rules.
class DriverConsoleTest : public SimFpgaTest {};

TEST_F(DriverConsoleTest, UsageStatsAndParams)
{
    TxFPGADriver driver(TxFPGADriver::kModeScpc);
    TextSink out;
    auto run = [&](std::vector<const char*> words, FPGADriver* on = nullptr) {
        std::vector<char*> argv;
        // The words are string literals, so the handler must not write through argv.
        for (const char* w : words)
            argv.push_back(const_cast<char*>(w));
        FPGADriver::ConsoleCommand(on ? on : &driver, out, int(argv.size()), argv.data());
        return out.Take();
    };
    EXPECT_EQ(run({"fpga/tx"}), "Usage: stats|params\r\n");
    EXPECT_EQ(run({"fpga/tx", "bogus"}), "Usage: stats|params\r\n");
    std::string stats = run({"fpga/tx", "stats"});
    EXPECT_NE(stats.find("num_pulld"), std::string::npos) << stats;
    std::string params = run({"fpga/tx", "params"});
    EXPECT_NE(params.find("device_path"), std::string::npos) << params;
    EXPECT_NE(params.find("write_limit"), std::string::npos) << params;
    // argv is null as well, so the driver has to be checked before any word is read.
    FPGADriver::ConsoleCommand(nullptr, out, 1, nullptr);
    EXPECT_EQ(out.Take(), "Invalid FPGA control object\n");

    // A driver without a table of its own runs "params" once.
    TxSOFDriver sof;
    std::string once = run({"fpga/sof", "params"}, &sof);
    EXPECT_EQ(once.find("device_path"), once.rfind("device_path")) << once;
    // The words after "params" are the table's command.
    EXPECT_EQ(run({"fpga/sof", "params", "set", "mtu", "1500"}, &sof), "mtu = 1500\n");
    EXPECT_EQ(run({"fpga/sof", "params", "show", "mtu"}, &sof), "mtu = 1500\n");
    EXPECT_EQ(1500, sof.Mtu());
}

TEST_F(DriverConsoleTest, DevicePaths)
{
    // A path given to the constructor wins over name and directory. Otherwise the path is
    // directory + "/fpga-" + name, so "/dev" and "rx2" give "/dev/fpga-rx2", while the name "nx"
    // gives an empty path. The longest path accepted is 31 characters.
    struct Case {
        const char* constructed;  // null: plain constructor
        const char* name;
        const char* directory;
        const char* expected;
    } cases[] = {
        {"/dev/scpc-btp-rx", "nx", "/dev", "/dev/scpc-btp-rx"},
        {nullptr, "nx", "/dev", ""},
        {nullptr, "rx2", "/dev", "/dev/fpga-rx2"},
        {nullptr, "rx2", "/a/directory/far/too/lo", ""},  // 32 characters: refused, not cut
        {nullptr, "rx2", "/a/directory/far/too/l", "/a/directory/far/too/l/fpga-rx2"},  // 31
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::unique_ptr<FPGADriver> driver(c.constructed ? new FPGADriver(c.constructed)
                                                         : new FPGADriver());
        driver->CommonParams().SetValue("device_name", ParamValue(c.name));
        driver->CommonParams().SetValue("device_path", ParamValue(c.directory));
        EXPECT_STREQ(driver->DevicePath(), c.expected);
    }
}

}  // namespace
}  // namespace Corvane
