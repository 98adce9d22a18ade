// The Linux back ends under the system root: the character device and the serial port of the
// antenna's transmit handshake.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "hw/CharDevice.h"
#include "hw/SerialAntennaCtrl.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

class LinuxDevicesTest : public HwTestBoard {
protected:
    void Node(const std::string& path, const std::string& text = "")
    {
        MakeDirs(path);
        std::ofstream(m_root + path) << text;
    }
};

TEST_F(LinuxDevicesTest, ACharDeviceOpensUnderTheRootAndTurnsNonBlocking)
{
    Node("/dev/fpga_tx", "abc");
    auto device = OpenLinuxCharDevice("/dev/fpga_tx", O_RDONLY);
    ASSERT_NE(nullptr, device);
    char bytes[4] = {};
    EXPECT_EQ(3, device->Read(bytes, sizeof bytes));
    EXPECT_STREQ("abc", bytes);
    EXPECT_TRUE(device->SetNonBlocking());
    EXPECT_NE(0, fcntl(device->Fd(), F_GETFL) & O_NONBLOCK);

    for (const char* path : {static_cast<const char*>(nullptr), "", "/dev/fpga_rx"}) {
        SCOPED_TRACE(path ? path : "(null)");
        errno = 0;
        EXPECT_EQ(nullptr, OpenLinuxCharDevice(path, O_RDWR));
        EXPECT_EQ(ENOENT, errno);
    }
}

TEST_F(LinuxDevicesTest, TheHandshakePortIsTheOptionsOrTheDefault)
{
    SerialAntennaCtrl control;
    {
        LogCapture log;
        EXPECT_FALSE(control.Reload(nullptr));
        EXPECT_TRUE(log.Has("0:AntennaCtrl: cannot open /dev/ttyS1: No such file or directory\n"))
            << log.Text();
    }
    Node("/dev/ttyS1");
    EXPECT_TRUE(control.Reload(nullptr));
    Node("/dev/ttyUSB0");
    EXPECT_TRUE(control.Reload(MakeOptions("[MOBILE]\ntx_handshake_port = /dev/ttyUSB0\n")));
    EXPECT_FALSE(control.Reload(MakeOptions("[MOBILE]\ntx_handshake_port = /dev/ttyUSB1\n")));
}

}  // namespace
