#include "mobility/GPSdeviceNMEA.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "config/InitReload.h"
#include "mobility/core/test/PtyPair.h"
#include "mobility/test/MobilityFixture.h"
#include "runtime/SystemRoot.h"

using namespace Corvane;

namespace {

const char kRmc[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
const char kNmeaSocket[] = "[MOBILE]\nis_mobile = 1\ngps_input = 1\n";

class GPSdeviceNMEATest : public MobilityTest {
protected:
    void SetUp() override
    {
        MobilityTest::SetUp();
        heard = new GpsListener;
        handle = Callback::Adopt(heard);
        GetGPS().AddListener(&handle);
    }
    void TearDown() override
    {
        GetGPS().RemoveListener(&handle);
        MobilityTest::TearDown();
    }
    void Receive(const std::string& text)
    {
        TxRx_buf buffer;
        ASSERT_TRUE(buffer.Reserve(static_cast<int>(text.size()) + 1));
        memcpy(buffer.buf, text.data(), text.size());
        buffer.len = static_cast<int>(text.size());
        GetGPSdeviceNMEA().OnReceive(&buffer);
    }
    // Calls the handler's read while its descriptor is readable.
    static void Drain(FileDescriptorHandler& handler)
    {
        pollfd p = {handler.m_fd, POLLIN, 0};
        while (poll(&p, 1, 200) == 1 && (p.revents & POLLIN))
            handler.read();
    }
    std::string Calls() { return ReadAll(root.Path() + "/var/log/sim-calls.log"); }
    void StandInScripts()
    {
        MakeDirs("/usr/sbin/");
        for (const char* name : {"getbaud.sh", "change_baud.sh"}) {
            std::string from = SourceDir() + "/sim/board/usr/sbin/" + name;
            std::string to = root.Path() + "/usr/sbin/" + name;
            WriteFile(std::string("/usr/sbin/") + name, ReadAll(from));
            chmod(to.c_str(), 0755);
        }
    }

    GpsListener* heard = nullptr;
    Callback handle;
};

TEST_F(GPSdeviceNMEATest, AFirstFixIsReportedAtOnceAsNotValidThenPolled)
{
    InitAndReload(kNmeaSocket);
    GPSdeviceNMEA& nmea = GetGPSdeviceNMEA();
    EXPECT_EQ(&nmea, GetGPS().GetActiveDevice());
    ASSERT_EQ(1u, heard->seen.size()) << "the activation reports the empty fix";
    EXPECT_FALSE(heard->seen[0].valid);

    Receive(kRmc);
    ASSERT_EQ(2u, heard->seen.size());
    EXPECT_NEAR(48117300, heard->seen[1].lat, 5);
    EXPECT_NEAR(11516666, heard->seen[1].lng, 5);
    EXPECT_FALSE(heard->seen[1].valid);
    Receive(kRmc);
    EXPECT_EQ(2u, heard->seen.size()) << "a held fix waits for the poll";

    // The poll timer runs from the activation with the interval GPS gave it.
    Advance(14999);
    EXPECT_EQ(2u, heard->seen.size());
    Advance(1);
    ASSERT_EQ(3u, heard->seen.size());
    EXPECT_TRUE(heard->seen[2].valid);
    EXPECT_NEAR(48117300, heard->seen[2].lat, 5);
    Advance(15000);
    EXPECT_EQ(4u, heard->seen.size());
    EXPECT_TRUE(heard->seen[3].valid);
}

TEST_F(GPSdeviceNMEATest, TheFixTimeOutFollowsTheOptions)
{
    const struct {
        const char* keys;
        uint32_t timeout_ms;
    } cases[] = {
        {"", 120000},
        {"latlong_timeout = 10\nlatlong_interval = 15\n", 45000},
        {"latlong_timeout = 0\nlatlong_interval = 15\n", 0},
        {"latlong_timeout = 100\nlatlong_interval = 20\n", 100000},
        {"latlong_timeout = 5000000\n", 4294967295u},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(GetGPSdeviceNMEA().Reload(MakeOptions(std::string(kNmeaSocket) + c.keys)));
        EXPECT_EQ(c.timeout_ms, GetGPSdeviceNMEA().GetFixTimeout()) << c.keys;
    }
}

TEST_F(GPSdeviceNMEATest, AHeldFixExpiresAfterTheTimeOut)
{
    // latlong_timeout 10 with latlong_interval 15: 45 s.
    InitAndReload(std::string(kNmeaSocket) + "latlong_timeout = 10\nlatlong_interval = 15\n");
    Receive(kRmc);
    for (int i = 0; i < 3; ++i) {
        Advance(15000);
        EXPECT_TRUE(heard->seen.back().valid) << (i + 1) * 15 << " s old";
    }
    Advance(15000);
    EXPECT_FALSE(heard->seen.back().valid) << "60 s old";
    size_t before = heard->seen.size();
    Receive(kRmc);
    EXPECT_EQ(before + 1, heard->seen.size()) << "reported at once again";
}

TEST_F(GPSdeviceNMEATest, ATimeOutOfZeroNeverExpires)
{
    InitAndReload(std::string(kNmeaSocket) + "latlong_timeout = 0\n");
    Receive(kRmc);
    for (int i = 0; i < 10; ++i)
        Advance(1000000);
    EXPECT_TRUE(heard->seen.back().valid);
}

TEST_F(GPSdeviceNMEATest, WhatOnReceiveIgnores)
{
    InitAndReload(kNmeaSocket);
    size_t before = heard->seen.size();
    const std::string ignored[] = {
        "$GPRM",  // five bytes
        std::string(kRmc) + "\x83",
        std::string("#") + (kRmc + 1),
        "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4",
        "$GPRMC,123519,A,nan,N,01131.000,E,022.4",
        "$GPRMC,123519,A,4807.038,N,inf,E,022.4",
    };
    LogCapture log;
    for (const std::string& text : ignored)
        Receive(text);
    EXPECT_EQ(before, heard->seen.size());
    // A refused sentence is logged cut to the longest an NMEA sentence can be, 82 characters.
    const std::string refused = "$GPRMC,123519,A,4807.038,N,inf,E," + std::string(60, '7');
    Receive(refused);
    EXPECT_TRUE(log.Has("0:GPSdeviceNMEA: refused malformed sentence \"" + refused.substr(0, 82) +
                        "\"\n"))
        << log.Text();
    EXPECT_EQ(before, heard->seen.size());

    // A buffer without room for the terminating zero is not read.
    TxRx_buf full;
    ASSERT_TRUE(full.Reserve(static_cast<int>(strlen(kRmc))));
    memcpy(full.buf, kRmc, strlen(kRmc));
    full.len = full.max_size;
    GetGPSdeviceNMEA().OnReceive(&full);
    EXPECT_EQ(before, heard->seen.size());
    Receive(std::string(kRmc) + "\r\n");
    EXPECT_EQ(before + 1, heard->seen.size());
}

TEST_F(GPSdeviceNMEATest, DatagramsOnTheGpsLinkSocket)
{
    InitAndReload("[MOBILE]\nis_mobile = 1\ngps_input = 1\ngps_device = SOCKET\n");
    UnixSocket& socket = GetGPSdeviceNMEA().GetSocket();
    ASSERT_GE(socket.m_fd, 0);
    std::string path = SystemPath(GPSdeviceNMEA::kSocketPath);
    std::string command =
        "printf '%s' '" + std::string(kRmc) + "' | socat -u - UNIX-SENDTO:" + path + " 2>&1";
    ASSERT_EQ(0, system(command.c_str())) << command;
    Drain(socket);
    ASSERT_FALSE(heard->seen.empty());
    EXPECT_NEAR(48117300, heard->seen.back().lat, 5);
}

TEST_F(GPSdeviceNMEATest, ASocketThatCannotBeBoundFailsTheInitialisation)
{
    ASSERT_EQ(0, rmdir((root.Path() + "/var/run/corvane").c_str()));
    LogCapture log;
    EXPECT_FALSE(InitReload::InitAll(&stack));
    EXPECT_TRUE(log.Has("0:Failed to initialize GPSdeviceNMEA")) << log.Text();
}

TEST_F(GPSdeviceNMEATest, LinesFromASerialReceiver)
{
    PtyPair pty(root.Path(), "ttyGPS");
    ASSERT_TRUE(pty.IsReady());
    InitAndReload("[MOBILE]\nis_mobile = 1\ngps_input = 1\ngps_device = ttyGPS\n"
                  "gps_serial_setting = 9600,8N1\n");
    SerialPort& port = GetGPSdeviceNMEA().GetSerialPort();
    ASSERT_GE(port.m_fd, 0);
    EXPECT_EQ(B9600, port.GetSettings().speed);

    std::string lines = "$GPGSV,3,1,11,03,03,111,00*74\r\n"
                        "$GPGGA,123519,4916.45,N,12311.12,W,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    ASSERT_TRUE(pty.Send(lines));
    Drain(port);
    ASSERT_FALSE(heard->seen.empty());
    EXPECT_NEAR(49274166, heard->seen.back().lat, 10);
    EXPECT_NEAR(-123185333, heard->seen.back().lng, 10);

    // Every reload closes and reopens the port.
    ASSERT_TRUE(InitReload::ReloadAll(
        MakeOptions("[MOBILE]\nis_mobile = 1\ngps_input = 1\ngps_device = ttyGPS\n"), false));
    EXPECT_GE(port.m_fd, 0);
    EXPECT_EQ(B4800, port.GetSettings().speed);

    LogCapture log;
    EXPECT_FALSE(InitReload::ReloadAll(
        MakeOptions("[MOBILE]\nis_mobile = 1\ngps_input = 1\ngps_device = ../ttyGPS\n"), false));
    EXPECT_TRUE(log.Has("print:SerialPort:(../ttyGPS)::init - Failed to open device\n"))
        << log.Text();
    EXPECT_TRUE(log.Has("0:GPSdeviceNMEA::Reload(): - Failed to initialize serial port "
                        "../ttyGPS : 4800,8N1\n"));
    EXPECT_TRUE(log.Has("0:Failed to Reload GPSdeviceNMEA"));
    EXPECT_FALSE(InitReload::ReloadAll(
        MakeOptions("[MOBILE]\nis_mobile = 1\ngps_input = 1\ngps_serial_setting = 4800,8n1\n"),
        false));
    EXPECT_TRUE(log.Has("0:GPSdeviceNMEA::Reload(): -Failed to parse setting 4800,8n1\n"));
}

TEST_F(GPSdeviceNMEATest, ReloadsOfAFixedRemoteSetTheConsoleBackTo9600)
{
    StandInScripts();
    LogCapture log;
    InitAndReload("[MOBILE]\nis_mobile = 0\n");
    ASSERT_TRUE(InitReload::ReloadAll(MakeOptions("[OPTIONS_FILE]\n"), false));
    EXPECT_EQ("getbaud.sh\nchange_baud.sh 9600\ngetbaud.sh\nchange_baud.sh 9600\n", Calls());
    std::vector<std::string> console;
    for (const std::string& line : log.lines)
        if (line.find("SerialPort::") != std::string::npos ||
            line.find("MobileRmt") != std::string::npos)
            console.push_back(line);
    ASSERT_GE(console.size(), 3u);
    EXPECT_EQ("print:SerialPort::GetControl - Failed to open device /dev/ttyS1\n", console[0]);
    EXPECT_EQ("print:SerialPort::SetControl - Failed to open device /dev/ttyS1\n", console[1]);
    EXPECT_EQ("0:MobileRmt::Reload() - couldn't change baudrate of the console\n", console[2]);
    EXPECT_EQ(0, GetGPS().GetDeviceCount()) << "the source does not register";
}

TEST_F(GPSdeviceNMEATest, TheConsoleSpeedIsChangedOnlyWhenItDiffers)
{
    MakeDirs("/usr/sbin/");
    // A getbaud that answers 4800 and records.
    std::string log_path = root.Path() + "/var/log/sim-calls.log";
    WriteFile("/usr/sbin/getbaud.sh",
              "#!/bin/sh\necho getbaud.sh >> " + log_path + "\necho 4800\n");
    WriteFile("/usr/sbin/change_baud.sh",
              "#!/bin/sh\necho \"change_baud.sh $*\" >> " + log_path + "\n");
    chmod((root.Path() + "/usr/sbin/getbaud.sh").c_str(), 0755);
    chmod((root.Path() + "/usr/sbin/change_baud.sh").c_str(), 0755);

    MobileRmt::Reload(B4800);
    EXPECT_EQ("getbaud.sh\n", Calls());
    MobileRmt::Reload(B9600);
    EXPECT_EQ("getbaud.sh\ngetbaud.sh\nchange_baud.sh 9600\n", Calls());
    // Model 146's console is ttyS0; with the socket the wanted speed is the setting's.
    Model(146);
    PtyPair console(root.Path(), "ttyS0");
    ASSERT_TRUE(console.IsReady());
    ASSERT_TRUE(GetGPSdeviceNMEA().Reload(
        MakeOptions("[MOBILE]\nis_mobile = 1\ngps_input = 1\ngps_serial_setting = 19200,8N1\n")));
    EXPECT_EQ(B19200, SerialPort::GetControl("/dev/ttyS0").speed);
    EXPECT_EQ("getbaud.sh\ngetbaud.sh\nchange_baud.sh 9600\ngetbaud.sh\nchange_baud.sh 19200\n",
              Calls());
    EXPECT_STREQ("115200", MobileRmt::SpeedText(B115200));
    EXPECT_EQ(nullptr, MobileRmt::SpeedText(B1200));
}

}  // namespace
