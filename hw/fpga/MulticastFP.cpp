#include "hw/fpga/MulticastFP.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/Options.h"
#include "hw/ExtIntf.h"
#include "hw/HwConsole.h"
#include "hw/RxOnlyMode.h"
#include "runtime/MemberSet.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

using namespace Fpga;

namespace {

const ParamDefinition kFastPathParams[MulticastFP::kParamCount] = {
    {"base", ParamValue::Unsigned(0xFFE0)},
    {"bitmap", ParamValue::Unsigned(0)},
    {"encryption", ParamValue::Unsigned(0)},
    {"enc_err_alarm_interval", ParamValue::Unsigned(20)},
};

const ParamDefinition kFastPathStats[MulticastFP::kStatCount] = {
    {"num_tx_fp_pkts", ParamValue::Unsigned(0)},
    {"num_tx_fp_bytes", ParamValue::Unsigned(0)},
    {"num_drop_fp_pkts", ParamValue::Unsigned(0)},
    {"num_drop_pkts_ttl_exceeded", ParamValue::Unsigned(0)},
    {"fastpath_total_count", ParamValue::Unsigned(0)},
    {"fastpath_match_count", ParamValue::Unsigned(0)},
};

const char kUsage[] = "Usage: params|stats|enable|disable";
const char kEncryptUsage[] = "Usage: stats [reset] | debug [on | off | level_num]\n";
const char kDevicePrefix[] = "/dev/mcast-fp";
const char kDeviceSuffix[] = "rx";
// Raised to admin: "enable", "disable" and "stats reset" change the operating state.
constexpr uint32_t kAdminMask = 0x4;

MulticastFP* g_current = nullptr;
bool (*g_fips)() = nullptr;
MulticastFpEncryptionFactory g_factory = nullptr;
MulticastFpEncryption* g_encryption = nullptr;  // process-wide, outlives a fast path
bool g_commands_registered = false;

void FastPathBody(void*, Writable& out, int argc, char** argv)
{
    if (MulticastFP* fp = MulticastFP::Current())
        fp->ConsoleCommand(out, argc, argv);
}

void EncryptBody(void*, Writable& out, int argc, char** argv)
{
    MulticastFP::EncryptConsoleCommand(out, argc, argv);
}

void SetUnsigned(ParamSet& set, unsigned index, unsigned long value)
{
    set.SetValue(set.GetName(index), ParamValue::Unsigned(uint32_t(value)));
}

}  // namespace

MulticastFpEncryptionFactory SetMulticastFpEncryptionFactory(MulticastFpEncryptionFactory f)
{
    MulticastFpEncryptionFactory previous = g_factory;
    g_factory = f;
    return previous;
}

MemberSet& MulticastFpEncryptionTrace()
{
    static MemberSet trace;
    return trace;
}

MulticastFP::MulticastFP(MulticastFpOwner* owner, ExtIntf* ext)
    : FileDescriptorHandler("multicast-fastpath", READ | EXCEP), m_owner(owner), m_ext(ext),
      m_params(kParamCount, m_param_values, kFastPathParams),
      m_stats(kStatCount, m_stat_values, kFastPathStats)
{
    m_params.Reset();
    m_stats.Reset();
    m_rx_only_callback = CallbackRef<CallbackBuffer1<bool>>::Adopt(
        new MemberCallback1<MulticastFP, bool>(this, &MulticastFP::OnRxOnlyModeChange));
    g_current = this;
}

MulticastFP::~MulticastFP()
{
    m_fd = -1;
    m_device.reset();
    if (m_rx_only_installed)
        RxOnlyMode::Instance().Unsubscribe(m_rx_only_callback.Get());
    if (g_current == this)
        g_current = nullptr;
    SetSource(nullptr);
}

MulticastFP* MulticastFP::Current()
{
    return g_current;
}
void MulticastFP::SetFipsQuery(bool (*query)())
{
    g_fips = query;
}
bool MulticastFP::Fips()
{
    return g_fips && g_fips();
}
MulticastFpEncryption* MulticastFP::Encryption()
{
    return g_encryption;
}

void MulticastFP::OnOptions(const Options& options)
{
    Options copy(options);
    Reload(&copy);
}

bool MulticastFP::Reload(Options* options)
{
    if (options == nullptr)
        return true;
    const char* ifname = options->GetValue("ETH0", "interface");
    if (ifname == nullptr)
        return true;
    if (strlen(ifname) > kIfNameMax) {
        PrintLevel(0, "Interface name too long for the multicast fastpath: %s\n", ifname);
        m_ifname[0] = '\0';
        return true;
    }
    strcpy(m_ifname, ifname);
    const char* mode = options->GetValue("VLAN", "mode");
    if (mode == nullptr)
        return true;
    m_record.vlan_mode = uint32_t(strtoul(mode, nullptr, 10));
    const char* vid = options->GetValue("VLAN", "vid");
    if (vid == nullptr)
        return true;
    m_record.vlan_id = uint32_t(strtoul(vid, nullptr, 10));

    m_params.Reset();
    GetOptionBool(options->GetGroup("MODEM_PARAMETERS"), "rx2_port_enable", &m_second_chain, false);
    SetMcastMaskChannel();

    Group* group = options->GetGroup("FASTPATH");
    if (group == nullptr) {
        if (ParamWord(kEncryption) == 0 && !Fips())
            RemoveEncryption();
        return true;
    }
    m_params.Load(group);
    if (ParamWord(kBase) != 0 && ParamWord(kBitmap) != 0) {
        if (!IsOpen()) {
            if (!Open())
                PrintLevel(0, "Failed initialization for multicast fastpath\n");
        } else {
            SetMcastMaskChannel();
        }
        if (ParamWord(kEncryption)) {
            Group* enc = options->GetGroup("ENC");
            GetOptionBool(enc, "enc_enabled", &m_enc_enabled, false);
            unsigned int enc_mode = 0;
            GetOptionUInt(enc, "enc_mode", &enc_mode, 0);
            m_enc_mode = enc_mode;
            ConfigureEncryption();
        } else if (!Fips()) {
            RemoveEncryption();
        }
    } else if (ParamWord(kEncryption) == 0 && !Fips()) {
        RemoveEncryption();
    }
    return true;
}

bool MulticastFP::LearnInterface()
{
    if (m_ifname[0] == '\0')
        return false;
    int s = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    struct ifreq request;
    memset(&request, 0, sizeof request);
    memcpy(request.ifr_name, m_ifname, strlen(m_ifname));  // at most 15: terminated
    bool ok = ::ioctl(s, SIOCGIFINDEX, &request) == 0;
    if (ok)
        m_record.ifindex = uint32_t(request.ifr_ifindex);
    ok = ok && ::ioctl(s, SIOCGIFHWADDR, &request) == 0;
    if (ok)
        memcpy(m_record.mac, request.ifr_hwaddr.sa_data, sizeof m_record.mac);
    ::close(s);
    if (!ok)
        return false;
    const uint8_t* m = m_record.mac;
    PrintLevel(0, "Ifname in driver: %s Ifindex: %u MAC: %02x:%02x:%02x:%02x:%02x:%02x\n", m_ifname,
               m_record.ifindex, m[0], m[1], m[2], m[3], m[4], m[5]);
    return true;
}

bool MulticastFP::Open()
{
    if (!LearnInterface())
        return false;
    char path[64];
    snprintf(path, sizeof path, "%s-%s", kDevicePrefix, kDeviceSuffix);
    m_device = OpenCharDevice(path, O_RDONLY);
    if (!m_device) {
        int error = errno;
        PrintLevel(0, "Fatal Error - Could not open device %s: %d %s\n", path, error,
                   strerror(error));
        m_fd = -1;
        return false;
    }
    m_fd = m_device->Fd();
    if (m_device->Ioctl(FASTPATH_IOCTL_IFINDEX_ADD, &m_record) < 0) {
        PrintLevel(0, "IOCTL failed on FASTPATH_IOCTL_IFINDEX_ADD\n");
        m_fd = -1;
        m_device.reset();
        return false;
    }
    if (!g_commands_registered) {
        g_commands_registered = RegisterHwCommand("mcastfp", "Multicast Fastpath Control",
                                                  kAdminMask, false, FastPathBody, nullptr);
        RegisterHwCommand("mcastfp-encrypt", "Multicast Fastpath Encryption Control",
                          kHwDebugCommandMask, false, EncryptBody, nullptr);
    }
    SetMcastMaskChannel();
    if (ParamWord(kEncryption)) {
        RxOnlyMode::Instance().Subscribe(m_rx_only_callback.Get());
        m_rx_only_installed = true;
    }
    return true;
}

void MulticastFP::UpdateMcastConfig(uint32_t base, uint32_t bitmap)
{
    if (m_ifname[0] == '\0') {
        PrintLevel(0, "Recieved rx-only multicast message with an uninitialized ifname\n");
        return;
    }
    if (!IsOpen() && base != 0 && bitmap != 0) {
        if (!Open())
            PrintLevel(0, "Failed to init for multicast fastpath\n");
        return;
    }
    if (base == ParamWord(kBase) && bitmap == ParamWord(kBitmap))
        return;
    SetUnsigned(m_params, kBase, base);
    SetUnsigned(m_params, kBitmap, bitmap);
    SetMcastMaskChannel();
}

void MulticastFP::SetMcastMaskChannel()
{
    PrintLevel(4, "Calling MulticastFP::SetMcastMaskChannel()\r\n");
    uint32_t bitmap = uint32_t(ParamWord(kBitmap));
    if (m_ext)
        m_ext->SetMcastCtrl(uint32_t(ParamWord(kBase)), bitmap, bitmap > 0, m_second_chain);
}

void MulticastFP::RemoveEncryption()
{
    if (Fips())
        return;
    if (g_encryption) {
        g_encryption->Disable();
        delete g_encryption;
        g_encryption = nullptr;
    }
    if (m_owner)
        m_owner->SetFastPathTransec(nullptr);
}

void MulticastFP::ConfigureEncryption()
{
    bool wanted =
        m_enc_enabled && (m_enc_mode == 4 || m_enc_mode == 5) && !RxOnlyMode::Instance().IsOn();
    uint32_t interval = uint32_t(ParamWord(kEncErrAlarmInterval));
    if (!wanted) {
        if (!Fips())
            RemoveEncryption();
        return;
    }
    if (g_encryption) {
        if (!g_encryption->Enable(interval) && !Fips())
            RemoveEncryption();
        return;
    }
    g_encryption = g_factory ? g_factory(m_ext) : nullptr;
    if (g_encryption == nullptr)
        return;
    g_encryption->SetSecondChain(m_second_chain);
    g_encryption->Init();
    g_encryption->AttachTimer(m_timers);
    if (g_encryption->Enable(interval)) {
        if (m_owner)
            m_owner->SetFastPathTransec(g_encryption);
    } else if (!Fips()) {
        RemoveEncryption();
    }
}

void MulticastFP::OnRxOnlyModeChange(bool rx_only)
{
    if (rx_only) {
        PrintLevel(0, "Multicast fastpath encryption disabled\n");
        if (!Fips())
            RemoveEncryption();
    } else {
        PrintLevel(0, "Multicast fastpath encryption enabled\n");
        if (ParamWord(kEncryption))
            ConfigureEncryption();
    }
}

bool MulticastFP::ReadStats()
{
    if (!m_device || m_device->Ioctl(FASTPATH_IOCTL_STATS, &m_counters) < 0)
        return false;
    SetUnsigned(m_stats, kNumDropFpPkts, m_counters.word[1]);
    SetUnsigned(m_stats, kNumDropPktsTtlExceeded, m_counters.word[3]);
    SetUnsigned(m_stats, kNumTxFpPkts, m_counters.word[5]);
    SetUnsigned(m_stats, kNumTxFpBytes, m_counters.word[7]);
    if (m_ext) {
        SetUnsigned(m_stats, kFastpathTotalCount, m_ext->GetMcastTotalCnt(m_second_chain));
        SetUnsigned(m_stats, kFastpathMatchCount, m_ext->GetMcastRmtCnt(m_second_chain));
    }
    return true;
}

void MulticastFP::ConsoleCommand(Writable& out, int argc, char** argv)
{
    const char* word = argc >= 2 ? argv[1] : nullptr;
    if (word == nullptr) {
        out.Printf("%s", kUsage);
    } else if (strcmp(word, "params") == 0) {
        if (argc > 2 && strcmp(argv[2], "show") != 0)
            return;
        m_params.Command(&out, argc - 2, argv + 2);
        out.Printf("rx2_port_enable = %s\n", m_second_chain ? "true" : "false");
    } else if (strcmp(word, "stats") == 0) {
        if (argc > 2 && strcmp(argv[2], "reset") == 0 && m_device)
            m_device->Ioctl(FASTPATH_IOCTL_STATS_RESET, &m_counters);
        ReadStats();
        static const char* const kLines[kStatCount] = {
            "num_tx_fp_pkts = %u\n",       "num_tx_fp_bytes = %u\n",
            "num_drop_fp_pkts = %u\n",     "num_drop_pkts_ttl_exceeded = %u\n",
            "fastpath_total_count = %u\n", "fastpath_match_count = %u\n"};
        for (unsigned i = 0; i < kStatCount; ++i)
            out.Printf(kLines[i], unsigned(StatWord(i)));
    } else if (strcmp(word, "enable") == 0 || strcmp(word, "disable") == 0) {
        if (m_ext)
            m_ext->SetMcastCtrlQueue(strcmp(word, "enable") == 0 ? 1 : 0, m_second_chain);
    } else {
        out.Printf("%s", kUsage);
    }
}

void MulticastFP::EncryptConsoleCommand(Writable& out, int argc, char** argv)
{
    if (g_encryption == nullptr) {
        out.Printf("Multicast fastpath encryption control not created\n");
        return;
    }
    const char* word = argc >= 2 ? argv[1] : "";
    if (strcmp(word, "stats") == 0 && argc == 2) {
        g_encryption->PrintStats(out);
    } else if (strcmp(word, "stats") == 0 && argc == 3 && strcmp(argv[2], "reset") == 0) {
        g_encryption->ResetStats();
    } else if (strcmp(word, "debug") == 0 && argc <= 3) {
        const char* level_word = argc == 3 ? argv[2] : "on";
        if (strcmp(level_word, "off") == 0) {
            out.Printf("Quenching Multicast fastpath encryption debug output\n");
            MulticastFpEncryptionTrace().RemoveMember(&out);
            return;
        }
        char* end = nullptr;
        long level = strcmp(level_word, "on") == 0 ? 3 : strtol(level_word, &end, 10);
        if (end && (end == level_word || *end != '\0')) {
            out.Printf("%s", kEncryptUsage);
            return;
        }
        out.Printf("Enabling Multicast fastpath encryption debug output (DebugLevel:%d)\n",
                   int(level));
        MulticastFpEncryptionTrace().AddMember(int(level), &out);
    } else {
        out.Printf("%s", kEncryptUsage);
    }
}

}  // namespace Corvane
