#include "mobility/core/SerialPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "mobility/core/test/PtyPair.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

TEST(SerialPortTest, ParseControl)
{
    const struct {
        const char* text;
        bool ok;
        speed_t speed;
        tcflag_t size;
        int parity;
    } cases[] = {
        {"4800,8N1", true, B4800, CS8, kParityNone},
        {"4800, 8N1", true, B4800, CS8, kParityNone},
        {"4800,\t8N1", true, B4800, CS8, kParityNone},
        {"2400,5E1", true, B2400, CS5, kParityEven},
        {"9600,6O1", true, B9600, CS6, kParityOdd},
        {"19200,7M1", true, B19200, CS7, kParityMark},
        {"38400,8S1", true, B38400, CS8, kParitySpace},
        {"57600,8N1", true, B57600, CS8, kParityNone},
        {"115200,8N1", true, B115200, CS8, kParityNone},
        // Failures keep what was read before the failing character.
        {"4800,8n1", false, B4800, CS8, kParityOdd},
        {"4800,8N2", false, B4800, CS8, kParityNone},
        {"9600,7E2", false, B9600, CS7, kParityEven},
        {"9600,9N1", false, B9600, CS6, kParityOdd},
        {"48008N1", false, B2400, CS6, kParityOdd},
        {"1200,8N1", false, B2400, CS6, kParityOdd},
        {",8N1", false, B2400, CS6, kParityOdd},
        {"4800,", false, B4800, CS6, kParityOdd},
        {"4800,8", false, B4800, CS8, kParityOdd},
        {"", false, B2400, CS6, kParityOdd},
    };
    for (const auto& c : cases) {
        SerialPortSettings s;
        s.speed = B2400;
        s.character_size = CS6;
        s.parity = kParityOdd;
        EXPECT_EQ(c.ok, SerialPort::ParseControl(c.text, &s)) << c.text;
        EXPECT_EQ(c.speed, s.speed) << c.text;
        EXPECT_EQ(c.size, s.character_size) << c.text;
        EXPECT_EQ(c.parity, s.parity) << c.text;
    }
}

TEST(SerialPortTest, AttributesByParity)
{
    const struct {
        const char* text;
        bool parenb;
        bool parodd;
    } cases[] = {{"4800,8N1", false, false},
                 {"4800,8E1", true, false},
                 {"4800,8O1", true, true},
                 {"4800,8M1", false, false},
                 {"4800,8S1", false, false}};
    for (const auto& c : cases) {
        SerialPortSettings s;
        ASSERT_TRUE(SerialPort::ParseControl(c.text, &s));
        termios t = SerialPort::MakeAttributes(s);
        EXPECT_EQ(c.parenb, (t.c_cflag & PARENB) != 0) << c.text;
        EXPECT_EQ(c.parodd, (t.c_cflag & PARODD) != 0) << c.text;
        EXPECT_EQ(static_cast<tcflag_t>(IGNPAR | ICRNL), t.c_iflag);
        EXPECT_EQ(0u, t.c_oflag);
        EXPECT_EQ(static_cast<tcflag_t>(ICANON), t.c_lflag);
        EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE);
        EXPECT_NE(0u, t.c_cflag & CREAD);
        EXPECT_NE(0u, t.c_cflag & CLOCAL);
        EXPECT_EQ(0u, t.c_cflag & CRTSCTS);
        EXPECT_EQ(B4800, cfgetispeed(&t));
    }
}

TEST(SerialPortTest, DeviceNamesStayUnderDev)
{
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"ttyS1", true},      {"usb/ttyGPS", true},   {"..x", true}, {"x..", true},
        {"", false},          {"/etc/passwd", false}, {"..", false}, {"../etc/passwd", false},
        {"a/../../b", false}, {"a/..", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.safe, SerialPort::IsSafeDeviceName(c.name)) << c.name;
    EXPECT_FALSE(SerialPort::IsSafeDeviceName(nullptr));

    SerialPort port("GPS_SERIAL");
    LogCapture log;
    EXPECT_FALSE(port.init("../etc/passwd", "4800,8N1"));
    EXPECT_TRUE(log.Has("print:SerialPort:(../etc/passwd)::init - Failed to open device\n"))
        << log.Text();
    EXPECT_FALSE(port.init("ttyS1", "4800,8X1"));
    EXPECT_TRUE(log.Has("print:SerialPort(GPS_SERIAL)::init - unable to parse serial control "
                        "4800,8X1\n"));
    EXPECT_EQ(-1, port.m_fd);
}

// A pty pair whose slave appears as /dev/ttyGPS under a system root.
class PtyFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsReady());
        setenv("SORVIK_SYSROOT", dir.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("SORVIK_SYSROOT"); }
    // Calls read while the port's descriptor is readable.
    static void Drain(SerialPort& port)
    {
        pollfd p = {port.m_fd, POLLIN, 0};
        while (poll(&p, 1, 100) == 1 && (p.revents & POLLIN))
            port.read();
    }

    TempDir dir;
    PtyPair pty{dir.Path(), "ttyGPS"};
};

struct Lines : CallbackBuffer1<TxRx_buf*> {
    void Invoke(TxRx_buf* b) override
    {
        lines.emplace_back(reinterpret_cast<char*>(b->buf), static_cast<size_t>(b->len));
    }
    std::vector<std::string> lines;
};

TEST_F(PtyFixture, EveryLineReachesTheCallbackAndAFailedReadKeepsThePort)
{
    SerialPort port("GPS_SERIAL");
    auto* lines = new Lines;
    port.m_rx_callback = CallbackRef<CallbackBuffer1<TxRx_buf*>>::Adopt(lines);
    ASSERT_TRUE(port.init("ttyGPS", "4800,8N1"));
    EXPECT_EQ(B4800, port.GetSettings().speed);
    EXPECT_EQ(B4800, SerialPort::GetControl("/dev/ttyGPS").speed);

    ASSERT_TRUE(pty.Send("$GPRMC,1\r\n$GPGGA,2\n"));
    Drain(port);
    std::vector<std::string> expected = {"$GPRMC,1\n", "\n", "$GPGGA,2\n"};
    EXPECT_EQ(expected, lines->lines) << "canonical input: one line per read, CR read as LF";

    pty.CloseMaster();
    port.read();  // the slave reads an error now
    EXPECT_EQ(expected, lines->lines);
    EXPECT_GE(port.m_fd, 0) << "the port stays open";
    port.Close();
    EXPECT_EQ(-1, port.m_fd);
}

TEST_F(PtyFixture, SpeedOfAnotherLine)
{
    SerialPortSettings wanted;
    wanted.speed = B19200;
    EXPECT_TRUE(SerialPort::SetControl("/dev/ttyGPS", wanted));
    EXPECT_EQ(B19200, SerialPort::GetControl("/dev/ttyGPS").speed);

    LogCapture log;
    EXPECT_EQ(SerialPortSettings::kUnknownSpeed, SerialPort::GetControl("/dev/ttyS9").speed);
    EXPECT_FALSE(SerialPort::SetControl("/dev/ttyS9", wanted));
    std::vector<std::string> lines = {
        "print:SerialPort::GetControl - Failed to open device /dev/ttyS9\n",
        "print:SerialPort::SetControl - Failed to open device /dev/ttyS9\n"};
    EXPECT_EQ(lines, log.lines);
}

class ManualManager : public Timer::Manager {
public:
    ManualManager() : Manager("test", 0) {}
    bool Reschedule() override { return true; }
};

TEST(SerialPortTransmitTest, ShortWritesLoseTheRestAndTheQueueIsBounded)
{
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_NONBLOCK));
    int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GE(capacity, 4096);

    ManualManager manager;
    SerialPort port("GPS_SERIAL");
    port.SetTimerManager(&manager);
    port.m_fd = fds[1];  // the port owns it from here

    std::string big(static_cast<size_t>(capacity) * 2, 'a');
    EXPECT_EQ(static_cast<int>(big.size()),
              port.write_serial(big.data(), static_cast<int>(big.size())));
    EXPECT_EQ(10, port.write_serial("bbbbbbbbbb", 10));
    EXPECT_EQ(0, port.write_serial("x", 0));
    EXPECT_NE(0, port.m_flags & FileDescriptorHandler::WRITE);

    port.write();  // the pipe takes what fits of the first buffer; the rest is dropped
    std::vector<char> got(static_cast<size_t>(capacity) * 4);
    EXPECT_EQ(capacity, ::read(fds[0], got.data(), got.size()));
    port.write();
    EXPECT_EQ(10, ::read(fds[0], got.data(), got.size()));
    EXPECT_EQ(std::string("bbbbbbbbbb"), std::string(got.data(), 10));
    EXPECT_EQ(0, port.m_flags & FileDescriptorHandler::WRITE) << "nothing left";

    // A full line: the buffer stays and the retry timer asks again in 20 ms.
    std::string fill(static_cast<size_t>(capacity), 'f');
    ASSERT_EQ(capacity, ::write(fds[1], fill.data(), fill.size()));
    EXPECT_EQ(3, port.write_serial("ccc", 3));
    port.write();
    EXPECT_EQ(0, port.m_flags & FileDescriptorHandler::WRITE);
    int retry = manager.NextTimeout();
    EXPECT_GE(retry, 0) << "the retry timer is scheduled";
    EXPECT_LE(retry, 20);
    ASSERT_EQ(capacity, ::read(fds[0], got.data(), got.size()));
    port.OnTimeout(0, nullptr);
    EXPECT_NE(0, port.m_flags & FileDescriptorHandler::WRITE);
    port.write();
    EXPECT_EQ(3, ::read(fds[0], got.data(), got.size()));

    // 200 buffers wait behind a busy current one; the next is refused.
    ASSERT_EQ(capacity, ::write(fds[1], fill.data(), fill.size()));
    EXPECT_EQ(1, port.write_serial("1", 1));
    for (int i = 0; i < SerialPort::kQueueLimit; ++i)
        ASSERT_EQ(1, port.write_serial("q", 1)) << i;
    LogCapture log;
    EXPECT_EQ(0, port.write_serial("z", 1));
    EXPECT_TRUE(log.Has("print:SerialPort(GPS_SERIAL)::write_serial - tx queue is full\n"));
    EXPECT_EQ(SerialPort::kQueueLimit, port.QueuedBuffers());
    port.Close();
    EXPECT_EQ(0, port.QueuedBuffers());
    close(fds[0]);
}

}  // namespace
