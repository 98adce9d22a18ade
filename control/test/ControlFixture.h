// Shared pieces of the control tests: a simulated board of their own (a system root with a
// board-information tree and the options directory), the program's print output captured,
// and ControlServices that record what start-up asks of the subsystems and answer as each
// test sets them up.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "control/ControlServices.h"
#include "crypto/core/FipsMode.h"
#include "hw/fpga/PacketDriver.h"
#include "pki/CaHandler.h"
#include "pki/CredentialSets.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/String.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace testing_support {

inline std::string& Printed()
{
    static std::string text;
    return text;
}

inline int CapturePrint(const char* fmt, va_list args)
{
    string text = string::VFormat(fmt, args);
    Printed() += text.Text();
    return text.Length();
}

inline int CapturePrintLevel(int, const char* fmt, va_list args)
{
    return CapturePrint(fmt, args);
}

// A ReportEvent sink: "<level,code>" and the text.
inline void CaptureReportEvent(int level, int code, const char* fmt, va_list args)
{
    Printed() += "<" + std::to_string(level) + "," + std::to_string(code) + ">";
    CapturePrint(fmt, args);
}

// An opaque object handed out in place of a subsystem's own.
template <class T>
T* Token(int n)
{
    static char tokens[8];
    return reinterpret_cast<T*>(&tokens[n]);
}

class FakeServices : public ControlServices {
public:
    MdmCtrl* CreateModemControl(ModemFamily family, Options*) override
    {
        static const char* names[] = {"Zenta", "Pellam", "Ostro"};
        calls.push_back(std::string("modem ") + names[static_cast<int>(family)]);
        return make_modem ? Token<MdmCtrl>(0) : nullptr;
    }
    SorvikStackMgr* CreateRemoteStackMgr(RemoteStackKind kind) override
    {
        static const char* names[] = {"TdmaRemote", "ScpcRemote", "RemoteRecovery"};
        calls.push_back(std::string("manager ") + names[static_cast<int>(kind)]);
        return make_manager ? make_manager(kind) : nullptr;
    }
    bool InitModemControl(MdmCtrl*) override
    {
        calls.push_back("modem init");
        return modem_init;
    }
    int ReloadModemControl(MdmCtrl*, Options*) override
    {
        calls.push_back("modem reload");
        return modem_reload;
    }
    void SetModemStackMgr(MdmCtrl*, SorvikStackMgr*) override { calls.push_back("modem manager"); }
    void ModemRxOn(MdmCtrl*) override { calls.push_back("rx on"); }
    void ModemTxOn(MdmCtrl*) override { calls.push_back("tx on"); }
    void ModemTxOff(MdmCtrl*) override { calls.push_back("tx off"); }
    void LedSetState(int led, int state) override
    {
        calls.push_back("led " + std::to_string(led) + " " + std::to_string(state));
    }
    bool CreateTlsMncServer(int port, SorvikStackMgr*, SorvikNmsTlsStreamServer** out) override
    {
        calls.push_back("tls " + std::to_string(port));
        *out = tls_server;
        return tls_create;
    }
    // The servers here are tokens: nothing may reload or attach them.
    bool ReloadTlsMncServer(SorvikNmsTlsStreamServer*, Options*) override { return true; }
    // The server here is a token: nothing registers with it.
    bool RegisterMncCallbacks(SorvikNmsTlsStreamServer*, SorvikStackMgr*) override { return true; }
    void AttachTlsMncServer(SorvikNmsTlsStreamServer*, SorvikStackMgr*) override {}
    void SetCaHandlerServer(SorvikNmsTlsStreamServer*) override {}
    void DeleteTlsMncServer(SorvikNmsTlsStreamServer* server) override
    {
        if (server)
            calls.push_back("tls delete");
    }

    // The LAN device, there unless a test takes a step of it away, with the MAC below and
    // no address; a name longer than the kernel's 15 characters cannot be synchronised, as
    // on the board. The packet driver takes its settings without opening a socket.
    bool SyncLanInterface(UnixControl*, Options* options) override
    {
        const char* name = GetOptionString(options->GetGroup("ETH0"), "interface", nullptr);
        return lan_sync && (!name || strlen(name) <= 15);
    }
    bool ProbeLanHardware(const char*, uint8_t mac[6]) override
    {
        static const uint8_t kMac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
        memcpy(mac, kMac, sizeof kMac);
        return lan_mac;
    }
    bool ProbeLanAddress(const char*, uint32_t* address, uint32_t* netmask) override
    {
        *address = 0;
        *netmask = 0;
        return lan_address;
    }
    bool ConfigureLanDriver(PacketDriver* driver, const Group* port, const uint8_t*) override
    {
        driver->GetParams().Reset();
        driver->GetParams().Load(port);
        return lan_driver;
    }

    // The stack's RSA key and self-signed certificate are made once for the process (a key
    // takes a second, and far longer under an emulator), then laid into each test's board
    // before the real start-up reads them from there.
    bool InitStackCredentials(SorvikStackMgr* manager) override
    {
        static std::string key, cert;
        const std::string directory = CaCertDirectory();
        const std::string key_path = directory + "/" + kLocalKeyStore;
        const std::string cert_path = directory + "/" + kLocalCertStore;
        if (!key.empty() && (!WriteStore(key_path, key) || !WriteStore(cert_path, cert)))
            return false;
        if (!ControlServices::InitStackCredentials(manager))
            return false;
        if (key.empty() && ReadStore(cert_path, &cert))
            ReadStore(key_path, &key);
        return true;
    }
    static bool ReadStore(const std::string& path, std::string* text)
    {
        std::ifstream in(path, std::ios::binary);
        text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !text->empty();
    }
    // A store file is of mode 0600, as the program writes it.
    static bool WriteStore(const std::string& path, const std::string& text)
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return close(fd) == 0 && ok;
    }

    std::vector<std::string> calls;
    bool lan_sync = true;
    bool lan_mac = true;
    bool lan_address = true;
    bool lan_driver = true;
    bool make_modem = false;
    std::function<SorvikStackMgr*(RemoteStackKind)> make_manager;
    bool modem_init = true;
    int modem_reload = 1;
    bool tls_create = true;
    SorvikNmsTlsStreamServer* tls_server = nullptr;
};

// A system root with the board-information tree of a model and the options directory;
// prints are captured and the services are the test's while it runs.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* dir :
             {"/proc", "/proc/board_info", "/etc", "/etc/corvane", "/etc/corvane/sorvik",
              "/etc/corvane/certs", "/var", "/var/log", "/var/run"})
            ASSERT_EQ(0, mkdir((m_root.Path() + dir).c_str(), 0755));
        setenv("SORVIK_SYSROOT", m_root.Path().c_str(), 1);
        unsetenv("CORVANE_ROOT");
        SetBoard(103);
        Printed().clear();
        m_old_print = SetPrintHook(CapturePrint);
        m_old_print_level = SetPrintLevelHook(CapturePrintLevel);
        m_old_services = SetServices(&m_services);
        SetFipsMode(false);
        SetFipsErrorState(false);
        Console::ResetCommandTree();
    }
    void TearDown() override
    {
        Console::ResetCommandTree();
        SetServices(m_old_services);
        SetPrintHook(m_old_print);
        SetPrintLevelHook(m_old_print_level);
        SetFipsMode(false);
        SetFipsErrorState(false);
        unsetenv("SORVIK_SYSROOT");
    }

    // The board-information tree of a model, loaded.
    void SetBoard(int model)
    {
        m_root.Write("proc/board_info/assembly_part_number", "ASSY-0039-01\n");
        m_root.Write("proc/board_info/board_revision", "3\n");
        m_root.Write("proc/board_info/cpu_type", "ixp425\n");
        m_root.Write("proc/board_info/model_number", std::to_string(model) + "\n");
        m_root.Write("proc/board_info/serial_number", "41234\n");
        m_root.Write("proc/board_info/sub_functional_id", "1\n");  // read on model 146
        ASSERT_TRUE(LoadBoardIdentity());
    }
    // Writes a file of the board (path from its root, without the leading '/').
    std::string WriteBoardFile(const std::string& path, const std::string& text)
    {
        return m_root.Write(path, text);
    }
    std::string BoardPath(const std::string& path) const { return m_root / path; }
    std::string TakePrinted()
    {
        std::string text = Printed();
        Printed().clear();
        return text;
    }

    TempDir m_root;
    FakeServices m_services;
    PrintHook m_old_print = nullptr;
    PrintLevelHook m_old_print_level = nullptr;
    ControlServices* m_old_services = nullptr;
};

}  // namespace testing_support
}  // namespace Corvane
