// Both ends of the FPGA hub socket in one process: the board's link in an event loop over
// the simulated FPGA, the hub's end polled beside it.
#include "sim/fpga/HubLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hw/CharDevice.h"
#include "runtime/ByteOrder.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"
#include "sim/hubsim/HubSim.h"

namespace Corvane {
namespace {

using namespace FpgaHub;

const char kRx[] = "/dev/fpga-rx1";
const char kScpc[] = "/dev/scpc-tx";
const char kTdma[] = "/dev/fpga-tx";
const char kSof[] = "/dev/tdma-tx_sof";
const char kFastPath[] = "/dev/mcast-fp-rx";
const char kQueue[] = "/dev/tx-hpq";

bool Readable(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

struct Recorder : HubSimHandler {
    void OnFrameFromRemote(const RemoteFrame& frame) override
    {
        frames.push_back(frame);
        if (frame.header)
            headers.emplace_back(frame.header, frame.header + kTdmaHeaderBytes);
    }
    void OnTdmaWrite(const std::string&, const uint8_t*, uint16_t packets) override
    {
        announced.push_back(packets);
    }
    void OnBrokenWrite(const std::string&, uint16_t received, uint16_t announced_count) override
    {
        broken.push_back({received, announced_count});
    }
    void OnRefused(const HubMessage& refusal) override { refusals.push_back(refusal); }
    void OnWakeUpTime(const std::string& device, uint32_t ms) override
    {
        wake_up_times.push_back(device + " " + std::to_string(ms));
    }
    void OnMalformed(Decoded, size_t) override { ++malformed; }

    std::vector<RemoteFrame> frames;
    std::vector<std::vector<uint8_t>> headers;
    std::vector<uint16_t> announced;
    std::vector<std::pair<uint16_t, uint16_t>> broken;
    std::vector<HubMessage> refusals;
    std::vector<std::string> wake_up_times;
    int malformed = 0;
};

class HubLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        setenv("SORVIK_SYSROOT", dir.Path().c_str(), 1);
        path = dir.Path() + kHubSocketPath;
        fpga.Reset();
        fpga.Install();
        fpga.AddReceive(kRx, 256, 2);
        fpga.AddReceive("/dev/fpga-rx2", 256, 2);
        fpga.AddTransmit(kScpc, false, 2);
        fpga.AddTransmit(kTdma, true);
        fpga.AddSignal(kSof);
        fpga.AddFastPath(kFastPath);
        fpga.AddWriteOnly(kQueue);
        link.reset(new SimFpgaHubLink(fpga, &loop));
        ASSERT_TRUE(link->Listen(path));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(hub.Connect(path, 0));
        ASSERT_TRUE(Until([&] { return link->Connected(); }));
    }
    void TearDown() override
    {
        link.reset();
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file stays";
        fpga.Uninstall();
        fpga.Reset();
        unsetenv("SORVIK_SYSROOT");
    }
    // Runs the board's loop, the hub receiving at every pass, until done holds.
    bool Until(std::function<bool()> done)
    {
        loop.RunUntil([&] {
            hub.Receive();
            return done();
        });
        return done();
    }
    std::unique_ptr<CharDevice> Open(const char* device)
    {
        auto handle = OpenCharDevice(device, O_RDWR);
        EXPECT_NE(handle, nullptr) << device;
        return handle;
    }
    // Sends and runs the loop until the link has applied it, or the hub has its refusal.
    void Apply(const HubMessage& m)
    {
        SimFpgaHubLink::Counts before = link->GetCounts();
        size_t seen = rec.refusals.size();
        ASSERT_TRUE(hub.Send(m)) << TypeName(m.type);
        Until([&] {
            const auto& now = link->GetCounts();
            if (now.refused > before.refused)
                return rec.refusals.size() > seen;
            return now.from_hub > before.from_hub;
        });
    }

    TempDir dir;
    std::string path;
    RealTimeLoop loop{5, 400};
    SimFpga& fpga = SimFpga::Instance();
    std::unique_ptr<SimFpgaHubLink> link;
    Recorder rec;
    HubSim hub{&rec};
};

// What the board does with each hub message: applied, or refused with the reason.
TEST_F(HubLinkTest, HubMessagesAreAppliedOrRefused)
{
    auto rx = Open(kRx);
    auto sof = Open(kSof);
    auto fast = Open(kFastPath);
    std::string counter_dir = dir.Path() + "/proc/fpga/pci/rx1";
    ASSERT_EQ(system(("mkdir -p " + counter_dir + " && printf 0 > " + counter_dir + "/received-cnt")
                         .c_str()),
              0);
    uint8_t one[] = {0x42};
    uint8_t waits[] = {0x43};
    std::vector<uint8_t> too_long(257, 1);
    HubMessage scpc_from_hub;
    scpc_from_hub.type = kScpcWrite;
    scpc_from_hub.target = kScpc;
    HubMessage counters;
    counters.type = kFastPathCounters;
    counters.target = kFastPath;
    for (uint32_t i = 0; i < kFastPathWords; ++i)
        counters.counters[i] = 10 + i;

    struct Case {
        const char* what;
        HubMessage message;
        uint8_t refusal;  // 0: applied
    } cases[] = {
        {"packet into the ring", MakeDeliver(kRx, one, 1), 0},
        {"second packet", MakeDeliver(kRx, one, 1), 0},
        {"ring full: the packet waits for a descriptor", MakeDeliver(kRx, waits, 1), 0},
        {"longer than the ring's buffers", MakeDeliver(kRx, too_long.data(), too_long.size()),
         kNoDescriptor},
        {"device closed", MakeDeliver("/dev/fpga-rx2", one, 1), kDeviceClosed},
        {"no such device", MakeDeliver("/dev/fpga-rx9", one, 1), kNoSuchDevice},
        {"packet to a transmit device", MakeDeliver(kScpc, one, 1), kNoSuchDevice},
        {"wake-up of an SCPC device", MakeWakeUp(kScpc, 1, 0, 0), kNoSuchDevice},
        {"drain of a TDMA device", MakeDrain(kTdma), kNoSuchDevice},
        {"signal", MakeSignal(kSof, 0), 0},
        {"signal to a ring", MakeSignal(kRx, 0), kNoSuchDevice},
        {"fast-path counters", counters, 0},
        {"counter", MakeCounter("/proc/fpga/pci/rx1/received-cnt", 4000000000u), 0},
        {"counter not on the board", MakeCounter("/proc/fpga/pci/rx1/nothing", 1), kCounterFailed},
        {"a board's message", scpc_from_hub, kRefusedUnexpected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t refusals = rec.refusals.size();
        uint32_t applied = link->GetCounts().from_hub;
        Apply(c.message);
        if (c.refusal == 0) {
            EXPECT_EQ(link->GetCounts().from_hub, applied + 1);
            EXPECT_EQ(rec.refusals.size(), refusals);
        } else {
            ASSERT_EQ(rec.refusals.size(), refusals + 1);
            EXPECT_EQ(rec.refusals.back().reason, c.refusal)
                << RefusalName(rec.refusals.back().reason);
            EXPECT_EQ(rec.refusals.back().refused_type, c.message.type);
            EXPECT_EQ(rec.refusals.back().target, c.message.target);
        }
    }
    EXPECT_EQ(fpga.Find(kRx)->overruns, 1u);
    EXPECT_TRUE(Readable(sof->Fd()));
    uint8_t byte = 0;
    EXPECT_EQ(sof->Read(&byte, 1), 1);
    EXPECT_EQ(fpga.Find(kFastPath)->counters.word[7], 17u);
    std::string text;
    FILE* f = fopen((counter_dir + "/received-cnt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[32] = {};
    EXPECT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    EXPECT_STREQ(line, "4000000000");

    // read() takes the ring's packets in order and gives each descriptor back.
    uint8_t record[16];
    EXPECT_EQ(rx->Read(record, sizeof record), 5);
    EXPECT_EQ(LoadBe32(record), 1u);
    EXPECT_EQ(record[4], 0x42);
    EXPECT_EQ(rx->Read(record, sizeof record), 5);
    EXPECT_EQ(record[4], 0x42);
    // The packet that waited takes the first descriptor given back.
    ASSERT_TRUE(Until([&] { return Readable(rx->Fd()); }));
    EXPECT_EQ(rx->Read(record, sizeof record), 5);
    EXPECT_EQ(record[4], 0x43);
    EXPECT_EQ(rx->Read(record, sizeof record), -1);
    EXPECT_FALSE(Readable(rx->Fd()));
    EXPECT_EQ(link->GetCounts().held_deliveries, 1u);
    Apply(MakeDeliver(kRx, one, 1));
    EXPECT_EQ(link->GetCounts().refused, rec.refusals.size());
}

// A counter the hub sets every frame goes into its file in place: the file is never cut to
// nothing first (on the host's disk a cut frees the file's blocks, and a discard and a flush
// hold the board's loop), only cut to the new text when that is shorter. The file holds
// blocks past its end (allocated ahead, as a file system may): a write in place keeps them.
TEST_F(HubLinkTest, CountersAreRewrittenInPlace)
{
    const char kCounterPath[] = "/proc/fpga/pci/btp/expected-seq-num";
    std::string file = dir.Path() + kCounterPath;
    ASSERT_EQ(system(("mkdir -p " + dir.Path() + "/proc/fpga/pci/btp && printf 0 > " + file).c_str()),
              0);
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 64 * 1024) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no allocation ahead here: " << strerror(errno);
    }
    auto blocks = [&] {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? st.st_blocks : -1;
    };
    const blkcnt_t ahead = blocks();
    ASSERT_GE(ahead, 64 * 1024 / 512);
    auto text = [&] {
        char bytes[32] = {};
        ssize_t n = ::pread(fd, bytes, sizeof bytes - 1, 0);
        return n >= 0 ? std::string(bytes, size_t(n)) : std::string("unreadable");
    };
    struct Case {
        uint32_t value;
        const char* text;
        bool in_place;  // false: shorter than the file, which is then cut to it
    } cases[] = {
        {7, "7", true},  {12345, "12345", true}, {54321, "54321", true},
        {42, "42", false}, {65535, "65535", true}, {0, "0", false},
    };
    bool cut = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        size_t refusals = rec.refusals.size();
        Apply(MakeCounter(kCounterPath, c.value));
        EXPECT_EQ(rec.refusals.size(), refusals);
        EXPECT_EQ(text(), c.text);
        cut = cut || !c.in_place;
        if (!cut) {
            EXPECT_GE(blocks(), ahead) << "the file was cut, its blocks freed";
        }
    }
    ::close(fd);
}

// Packets for a ring the host does not read wait in order up to the FPGA's buffer; past it
// they are refused, and what waited reaches the host in order once it reads.
TEST_F(HubLinkTest, PacketsWaitForTheRingInOrderUpToTheBuffer)
{
    auto rx = Open(kRx);
    const size_t kSent = 2 + SimFpgaHubLink::kMaxHeldDeliveries + 3;
    for (size_t i = 0; i < kSent; ++i) {
        uint8_t packet[4];
        StoreBe32(packet, uint32_t(i));
        Apply(MakeDeliver(kRx, packet, sizeof packet));
    }
    EXPECT_EQ(link->GetCounts().refused, 3u);
    ASSERT_TRUE(Until([&] { return rec.refusals.size() == 3; }));
    EXPECT_EQ(rec.refusals[0].reason, kNoDescriptor);
    for (uint32_t i = 0; i < 2 + SimFpgaHubLink::kMaxHeldDeliveries; ++i) {
        ASSERT_TRUE(Until([&] { return Readable(rx->Fd()); })) << i;
        uint8_t record[16];
        ASSERT_EQ(rx->Read(record, sizeof record), 8);
        ASSERT_EQ(LoadBe32(record + 4), i);
    }
    uint8_t record[16];
    EXPECT_EQ(rx->Read(record, sizeof record), -1);
}

TEST_F(HubLinkTest, MalformedMessagesAreCountedAndAnswered)
{
    int raw = hub.Fd();
    const uint8_t bad[][4] = {{kDrain, 0, 0, 0}, {0x7F, 1, '/', 0}, {kSignal, 2, '/', 'x'}};
    for (const auto& bytes : bad)
        ASSERT_EQ(::send(raw, bytes, sizeof bytes, 0), 4);
    ASSERT_TRUE(Until([&] { return rec.refusals.size() == 3; }));
    for (const HubMessage& refusal : rec.refusals) {
        EXPECT_EQ(refusal.reason, kRefusedMalformed);
        EXPECT_EQ(refusal.target, kMalformedTarget);
    }
    EXPECT_EQ(link->GetCounts().malformed, 3u);
    // Longer than any message: cut by the socket, dropped as malformed.
    std::vector<uint8_t> huge = EncodeHubMessage(
        MakeDeliver(kRx, std::vector<uint8_t>(kMaxPayload, 1).data(), kMaxPayload));
    huge.push_back(0);
    ASSERT_EQ(::send(raw, huge.data(), huge.size(), 0), ssize_t(huge.size()));
    ASSERT_TRUE(Until([&] { return link->GetCounts().malformed == 4; }));
    EXPECT_TRUE(link->Connected());
}

// SCPC writes reach the hub one by one; the hub's drains keep the queue open; without them
// the device fills and refuses; without a hub writes are taken and lost.
TEST_F(HubLinkTest, ScpcWritesAndTheQueue)
{
    auto tx = Open(kScpc);
    uint8_t packet[] = {0, 0, 0, 7, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        packet[6] = uint8_t(i);
        ASSERT_EQ(tx->Write(packet, sizeof packet), ssize_t(sizeof packet)) << i;
        ASSERT_TRUE(Until(
            [&] { return rec.frames.size() == size_t(i + 1) && fpga.Find(kScpc)->queued == 0; }));
    }
    ASSERT_EQ(rec.frames.size(), 4u);
    EXPECT_FALSE(rec.frames[3].tdma);
    EXPECT_EQ(rec.frames[3].device, kScpc);
    EXPECT_EQ(rec.frames[3].bytes, (std::vector<uint8_t>{0, 0, 0, 7, 1, 2, 3}));

    hub.SetAutoDrain(false);
    EXPECT_EQ(tx->Write(packet, sizeof packet), ssize_t(sizeof packet));
    EXPECT_EQ(tx->Write(packet, sizeof packet), ssize_t(sizeof packet));
    EXPECT_EQ(tx->Write(packet, sizeof packet), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_TRUE(Until([&] { return rec.frames.size() == 6; }));
    ASSERT_TRUE(hub.Send(MakeDrain(kScpc)));
    ASSERT_TRUE(Until([&] { return fpga.Find(kScpc)->queued == 0; }));

    hub.Close();
    ASSERT_TRUE(Until([&] { return !link->Connected(); }));
    uint32_t lost = link->GetCounts().lost_writes;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tx->Write(packet, sizeof packet), ssize_t(sizeof packet));
    EXPECT_EQ(link->GetCounts().lost_writes, lost + 5);
    EXPECT_EQ(fpga.Find(kScpc)->queued, 0u);
    EXPECT_TRUE(fpga.TakeWritten(kScpc).empty());  // the listener had them all
}

// The write-only queue opens only for writing; each write reaches the hub whole, none is
// held back (no drain) and without a hub they are lost.
TEST_F(HubLinkTest, QueueWritesReachTheHubWhole)
{
    EXPECT_EQ(OpenCharDevice(kQueue, O_RDWR), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(OpenCharDevice(kQueue, O_RDONLY), nullptr);
    auto queue = OpenCharDevice(kQueue, O_WRONLY);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(OpenCharDevice(kQueue, O_WRONLY), nullptr);
    EXPECT_EQ(errno, EBUSY);
    uint8_t byte;
    EXPECT_EQ(queue->Read(&byte, 1), -1);
    EXPECT_EQ(errno, EINVAL);

    std::vector<uint8_t> message = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x81, 0x23};
    for (int i = 0; i < 70; ++i)  // more than any transmit queue holds
        ASSERT_EQ(queue->Write(message.data(), message.size()), ssize_t(message.size()));
    ASSERT_TRUE(Until([&] { return rec.frames.size() == 70; }));
    EXPECT_TRUE(rec.frames[69].queue);
    EXPECT_FALSE(rec.frames[69].tdma);
    EXPECT_EQ(rec.frames[69].device, kQueue);
    EXPECT_EQ(rec.frames[69].bytes, message);
    EXPECT_TRUE(rec.refusals.empty());  // no drain was sent for it

    hub.Close();
    ASSERT_TRUE(Until([&] { return !link->Connected(); }));
    uint32_t lost = link->GetCounts().lost_writes;
    EXPECT_EQ(queue->Write(message.data(), message.size()), ssize_t(message.size()));
    EXPECT_EQ(link->GetCounts().lost_writes, lost + 1);
    queue.reset();
    EXPECT_NE(OpenCharDevice(kQueue, O_WRONLY), nullptr);
}

// A hub that does not read for a while loses nothing: what its socket does not take waits, in
// order, and reaches it once it reads again.
TEST_F(HubLinkTest, WritesWaitForAHubThatReadsLate)
{
    auto queue = OpenCharDevice(kQueue, O_WRONLY);
    ASSERT_NE(queue, nullptr);
    const int kWrites = 2000;  // 2.4 MB, far more than the socket holds
    uint32_t lost = link->GetCounts().lost_writes;
    for (int i = 0; i < kWrites; ++i) {
        std::vector<uint8_t> message(1200, 0);
        StoreBe32(message.data() + 4, uint32_t(i));
        ASSERT_EQ(queue->Write(message.data(), message.size()), ssize_t(message.size()));
    }
    EXPECT_GT(link->GetCounts().held, 0u) << "the socket took everything at once";
    ASSERT_TRUE(Until([&] { return rec.frames.size() == size_t(kWrites); }));
    for (int i = 0; i < kWrites; ++i)
        ASSERT_EQ(LoadBe32(rec.frames[size_t(i)].bytes.data() + 4), uint32_t(i)) << i;
    EXPECT_EQ(link->GetCounts().lost_writes, lost);
}

// A TDMA write reaches the hub as its header and its packets in order; a wake-up opens the
// device for one write.
TEST_F(HubLinkTest, TdmaWriteReachesTheHubAsHeaderAndPackets)
{
    auto tx = Open(kTdma);
    uint32_t gather = 4;
    ASSERT_EQ(tx->Ioctl(Fpga::IOCTL_TX_GATHER_COUNT, &gather), 0);
    Apply(MakeWakeUp(kTdma, 9, 2, 5));
    Fpga::TdmaInfo info{};
    ASSERT_EQ(tx->Ioctl(Fpga::IOCTL_TX_TDMA_INFO, &info), 0);
    EXPECT_EQ(info.frame, 9);
    EXPECT_EQ(info.window, 2);
    EXPECT_EQ(info.depth, 5);

    uint32_t header[5] = {0, 0, 1, 3, 0x03FF0000};
    std::vector<std::vector<uint8_t>> packets = {{1}, {2, 2}, {3, 3, 3}, {4}};
    std::vector<struct iovec> entries = {{header, sizeof header}};
    for (auto& p : packets)
        entries.push_back({p.data(), p.size()});
    EXPECT_EQ(tx->Writev(entries.data(), int(entries.size())), 3);  // gather count 4: 3 packets
    ASSERT_TRUE(Until([&] { return rec.frames.size() == 3; }));
    ASSERT_EQ(rec.announced, (std::vector<uint16_t>{3}));
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(rec.frames[i].tdma);
        EXPECT_EQ(rec.frames[i].index, i);
        EXPECT_EQ(rec.frames[i].count, 3);
        EXPECT_EQ(rec.frames[i].bytes, packets[i]);
        EXPECT_EQ(memcmp(rec.headers[i].data(), header, sizeof header), 0);
    }
    EXPECT_TRUE(rec.broken.empty());
}

// The driver's wake-up time of a TDMA device reaches the hub each time it is set, between
// writes as they come, and a hub connecting later learns the last one.
TEST_F(HubLinkTest, WakeUpTimesReachTheHub)
{
    auto tx = Open(kTdma);
    auto scpc = Open(kScpc);
    uint32_t gather = 4;
    ASSERT_EQ(tx->Ioctl(Fpga::IOCTL_TX_GATHER_COUNT, &gather), 0);
    uint32_t ms = 10;
    ASSERT_EQ(tx->Ioctl(Fpga::IOCTL_TX_WAKEUP_TIME, &ms), 0);
    ms = 20;
    ASSERT_EQ(scpc->Ioctl(Fpga::IOCTL_TX_WAKEUP_TIME, &ms), 0);  // not a TDMA device
    Apply(MakeWakeUp(kTdma, 1, 0, 0));
    uint32_t header[5] = {0, 0, 0, 1, 0};
    uint8_t packet[] = {7};
    struct iovec entries[] = {{header, sizeof header}, {packet, 1}};
    EXPECT_EQ(tx->Writev(entries, 2), 1);
    ms = 15;
    ASSERT_EQ(tx->Ioctl(Fpga::IOCTL_TX_WAKEUP_TIME, &ms), 0);
    ASSERT_TRUE(Until([&] { return rec.wake_up_times.size() == 2 && rec.frames.size() == 1; }));
    EXPECT_EQ(rec.wake_up_times, (std::vector<std::string>{"/dev/fpga-tx 10", "/dev/fpga-tx 15"}));
    EXPECT_TRUE(rec.broken.empty());

    hub.Close();
    ASSERT_TRUE(Until([&] { return !link->Connected(); }));
    Recorder later_rec;
    HubSim later(&later_rec);
    ASSERT_TRUE(later.Connect(path, 0));
    loop.RunUntil([&] {
        later.Receive();
        return !later_rec.wake_up_times.empty();
    });
    EXPECT_EQ(later_rec.wake_up_times, (std::vector<std::string>{"/dev/fpga-tx 15"}));
}

// One hub at a time: a second one is turned away, and once the first goes a new one is taken.
TEST_F(HubLinkTest, OneHubAtATime)
{
    Recorder other_rec;
    HubSim other(&other_rec);
    ASSERT_TRUE(other.Connect(path, 0));
    ASSERT_TRUE(Until([&] { return link->GetCounts().turned_away == 1; }));
    struct pollfd p = {other.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_FALSE(other.Receive());  // closed by the board
    EXPECT_TRUE(link->Connected());

    hub.Close();
    ASSERT_TRUE(Until([&] { return !link->Connected(); }));
    ASSERT_TRUE(other.Connect(path, 0));
    ASSERT_TRUE(Until([&] { return link->Connected(); }));
    EXPECT_EQ(link->GetCounts().connections, 2u);
}

}  // namespace
}  // namespace Corvane
