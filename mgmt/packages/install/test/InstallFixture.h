// A simulated board for the installation tests: a system root with the board's tmp, the
// lock's directories and a model number; the unit's DID; a download manager whose
// transmitted session messages are kept; the install script driven to its end by polling
// the collector's pipe.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <fstream>
#include <sys/wait.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config/PVDID.h"
#include "crypto/core/FipsMode.h"
#include "crypto/lock/RmtLockInt.h"
#include "messages/DownloadPackageMsg.h"
#include "mgmt/packages/FlashHold.h"
#include "mgmt/packages/install/DownloadManager.h"
#include "mgmt/packages/install/test/PackageBuilder.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TempDir.h"

namespace Corvane {

// Sets up a throwaway board under a temporary system root and runs installations on it through a
// DownloadManager. A test pushes objects, which become container segments and go to PushPackage.
// FinishScript then drains the script's pipe through the process-wide FlashStatusCollector, and
// what the manager transmits comes back through OnTransmit into sent and addresses. The system
// root variable, the device DID, the flash hold and the lock instance are process-wide too, so
// SetUp must run before anything reads them.
inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pads to at least four upper-case hex digits, so 4242 gives "1092" and 10 gives "000A".
inline std::string Hex4(unsigned value)
{
    char text[8];
    snprintf(text, sizeof text, "%04X", value);
    return text;
}

class InstallBoard : public ::testing::Test {
public:
    void OnTransmit(Message* message, SocketAddr* address)
    {
        // A fatal assertion returns from this method, so a message of another type never reaches
        // the cast below.
        ASSERT_EQ(DownloadPackageMsg::kType, message->GetType());
        StreamSegment* segment = static_cast<DownloadPackageMsg*>(message)->GetSegment();
        // The bytes are copied out, so a test can compare them after the message is gone.
        sent.emplace_back(segment->Data(), segment->Data() + segment->Length());
        addresses.push_back(address->ToString().Text());
    }

protected:
    static constexpr int kSerial = 4242;

    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", root.Path().c_str(), 1);
        // Parents stand before their children because mkdir makes one level at a time.
        for (const char* dir : {"/tmp", "/etc", "/etc/corvane", "/proc", "/proc/board_info",
                                "/lib", "/lib/modules", "/bin"})
            mkdir((root.Path() + dir).c_str(), 0755);
        root.Write("proc/board_info/model_number", "103\n");
        // The model must match the 103 written to model_number, or the DID and the board would
        // disagree.
        did = PVDID::toDID(103, kSerial);
        SetDeviceDID(PVDID(did));
        manager.SetTransmitCallback(MakeCallback(this, &InstallBoard::OnTransmit));
        manager.SetDeviceId(static_cast<int32_t>(did));
    }
    void TearDown() override
    {
        // The script is drained first, while the system root variable still points at the
        // temporary tree its completion may use.
        FinishScript();
        SetFipsMode(false);
        RmtLockInt::DestroyInstance();
        unsetenv("SORVIK_SYSROOT");
    }
    // Reads the script's standard error until the pipe ends (the completion runs).
    void FinishScript()
    {
        FlashStatusCollector& collector = FlashStatusCollector::Instance();
        // The loop ends when the collector's descriptor turns negative. The round limit and the
        // ten-second poll keep a stuck script from hanging the test run.
        for (int rounds = 0; collector.m_fd >= 0 && rounds < 10000; ++rounds) {
            pollfd watch = {collector.m_fd, POLLIN, 0};
            if (poll(&watch, 1, 10000) <= 0)
                break;
            collector.read();
        }
    }
    static std::vector<uint8_t> Status(uint16_t code)
    {
        // The code goes in the last two bytes, high byte first: 0x0102 ends the message with 01
        // 02.
        return {0x22, 0x10, 0, 0, 0, 0, static_cast<uint8_t>(code >> 8),
                static_cast<uint8_t>(code)};
    }
    // Pushes the objects as a completed session would.
    void Push(const std::vector<TestObject>& objects, DownloadManager* target = nullptr)
    {
        SegmentList data;
        ContainerSegments(objects, data);
        // The hold is requested before the package is handed over, so code run by the push already
        // sees the flag.
        FlashHold::RequestHold();
        (target ? target : &manager)->PushPackage("pkg", data);
    }
    // Names starting with a dot are left out, and a tmp that can't be opened gives an empty list.
    // The order is readdir's, so sort before comparing several names.
    std::vector<std::string> TmpEntries()
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir((root.Path() + "/tmp").c_str())) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }

    TempDir root;
    uint32_t did = 0;
    DownloadManager manager;
    CorporateSigner signer;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::string> addresses;
};

}  // namespace Corvane
