#include "rx/ambrett/AmbrettCtrl.h"

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "config/PVDID.h"
#include "hw/BoardCtrl.h"
#include "hw/DeviceFactory.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "hw/ProcEntry.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/ProcessUtil.h"
#include "runtime/String.h"
#include "runtime/SystemRoot.h"
#include "rx/ambrett/AmbrettConfig.h"

namespace Corvane {
namespace {

using namespace Slots;

constexpr int kZenta = 1;
constexpr int kPellam = 4;
constexpr int kOstro = 6;
constexpr int kModemCtrl = DEV_COMMON_EXT;
constexpr uint32_t kPollReadCycles = 13;  // cycles 0 to 13 read two MODCODs each
constexpr uint32_t kPollCycleLast = 19;
constexpr int kSopcTries = 100;
constexpr unsigned kSopcWaitMs = 10;
constexpr uint8_t kImageTypeDecoder = 2;
const char kImageDir[] = "/opt/corvane/sorvik/fpga_images/";
const char kImageSuffix[] = ".ambrett.bin.bz2";

// The process-wide state: the heartbeat last read and whether a restart may still be asked.
uint32_t s_last_heartbeat = 0;
bool s_no_reset_requested = true;
// The MODCOD poll of each board class: Zenta, Pellam, Ostro.
AmbrettCtrl::PollCursor s_cursors[3];

// The data block of event 226: byte 0 the answered mark, the NCR record from byte 8.
constexpr Slot<uint8_t> kNcrAnswered{0};
constexpr size_t kNcrRecordOffset = 8;

// Whether a symbol may stand in a plain file name.
bool IsPlainChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The text in single quotes for /bin/sh.
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

void WriteImageType()
{
    ProcEntry image_type("/proc/fpga/image_type");
    uint8_t byte = kImageTypeDecoder;
    image_type.WriteBytes("", &byte, 1);
}

// The upstream mode's image of a board: TDMA (mode 2) or SCPC.
bool IsTdma(BoardCtrl* board)
{
    return !board || board->GetUpstreamMode() == kUpstreamTdma;
}

// The image's name: its file name without the suffix.
std::string ImageName(const std::string& file)
{
    size_t n = sizeof kImageSuffix - 1;
    return file.size() >= n ? file.substr(0, file.size() - n) : file;
}

}  // namespace

bool IsPlainImageName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!IsPlainChar(c))
            return false;
    return true;
}

std::string AmbrettImageCommand(const std::string& file)
{
    std::string image = SystemPath((std::string(kImageDir) + file).c_str());
    std::string loader = SystemPath("/dev/nios_prog");
    return "bzcat " + ShellQuote(image) + " > " + ShellQuote(loader);
}

AmbrettCtrl::AmbrettCtrl(BoardCtrl* owner, int device_id)
    : Interface(owner, device_id), Timer::Periodic("Ambrett Ctrl")
{}

AmbrettCtrl::~AmbrettCtrl()
{
    Timer::Periodic::Deactivate();
}

void AmbrettCtrl::ResetProcessState()
{
    s_last_heartbeat = 0;
    s_no_reset_requested = true;
    for (PollCursor& cursor : s_cursors)
        cursor = PollCursor();
}

void AmbrettCtrl::SetAmbrettConfig(AmbrettConfig* config)
{
    m_config = config;
    SetConfig(config);
}

bool AmbrettCtrl::Init()
{
    using C = AmbrettCtrl;
    struct Entry {
        int event;
        EventTable<C>::Handler handler;
    };
    static const Entry kHandlers[] = {
        {E_Event_SetMgr, &C::OnSetMgr},
        {E_Event_GetMgr, &C::OnGetMgr},
        {E_Event_GetNcrAdjust, &C::OnGetNcrAdjust},
        {E_Event_GetAmbrettBBPktsRx, &C::OnGetBbPacketsRx},
        {E_Event_SetupBtpRxQueue, &C::OnSetupBtpRxQueue},
        {E_Event_GetAmbrBBBytesRx, &C::OnGetBbBytesRx},
        {E_Event_GetAmbrLegsBytesRx, &C::OnGetLegsBytesRx},
        {E_Event_GetAmbrLegsPktsRx, &C::OnGetLegsPacketsRx},
        {E_Event_GetModCodStat, &C::OnGetModCodStat},
        {E_Event_GetMcfpDecryStatus, &C::OnNothing},
        {E_Event_LoadAmbrett, &C::OnLoadAmbrett},
        {E_Event_GetAmbrettNcr, &C::OnGetNcrStats},
        {E_Event_GetAmbrNcrLLCount, &C::OnGetNcrLockLossCount},
        {E_Event_GetAmbrCrcErrCnt, &C::OnGetCrcErrorCounts},
        {E_Event_SetSOF, &C::OnSetSof},
        {E_Event_SetTermFilter, &C::OnSetTermFilter},
        {E_Event_GetHdlcOctetErrs, &C::OnGetHdlcOctetErrs},
        {E_Event_GetHdlcLenErrs, &C::OnGetHdlcLenErrs},
        {E_Event_GetHdlcCrcErrs, &C::OnGetHdlcCrcErrs},
        {E_Event_GetFllDac, &C::OnGetFllDac},
        {E_Event_SetMcastCtrl, &C::OnSetMcastCtrl},
        {E_Event_SetMcastCtrlQueue, &C::OnSetMcastCtrlQueue},
        {E_Event_AmbreIsOn, &C::OnIsOn},
        {E_Event_AmbreSwReset, &C::OnSwReset},
        {E_Event_SetNcrDac, &C::OnSetNcrDac},
        {E_Event_SetAmbrettDID, &C::OnSetDid},
        {E_Event_IsDvbs2, &C::OnIsDvbs2},
        {E_Event_GetMcastRmtCnt, &C::OnGetMcastRemoteCount},
        {E_Event_GetMcastTotalCnt, &C::OnGetMcastTotalCount},
        {E_Event_ScpcSetMteBTP, &C::OnSetBtpMask},
        {E_Event_SetAllowedModcodBitmap, &C::OnSetAllowedModCods},
    };
    for (const Entry& e : kHandlers)
        m_events.Add(e.event, e.handler);
    return true;
}

bool AmbrettCtrl::HandleEvent(int event, void* data)
{
    // Without a configuration the control has no registers to answer from.
    if (!m_config)
        return false;
    return m_events.Dispatch(this, event, data);
}

bool AmbrettCtrl::Reload(Options* options)
{
    Group* dvbs2 = options ? options->GetGroup("DVBS2") : nullptr;
    GetOptionInt(dvbs2, "ncr_n_frames", &m_ncr_frames, 32);
    GetOptionBool(dvbs2, "ambrett_health_mon_enable", &m_health_monitor, true);
    ReloadBoard(options);

    Group* file = options ? options->GetGroup("OPTIONS_FILE") : nullptr;
    unsigned short type = 0;
    GetOptionUShort(file, "mobile_remote_type", &type, 0);
    m_mobile_remote_type = type;
    struct MobileRow {
        int32_t ticks;
        int32_t missed_sof;
        uint16_t timeout;
    };
    static const MobileRow kFixed = {10, 4, 2};
    static const MobileRow kMobile[] = {{11, 4, 60}, {13, 4, 60}, {19, 4, 60}, {42, 40, 60}};
    bool mobile = type >= 1 && type <= 4;
    const MobileRow& row = mobile ? kMobile[type - 1] : kFixed;
    m_ncr_ticks = row.ticks;
    m_ncr_ticks_locked = row.ticks;
    m_missed_sof = row.missed_sof;
    m_consecutive_sof = m_consecutive_sof_defaults[mobile ? type : 0];
    m_lock_loss_timeout = row.timeout;

    unsigned short timeout = m_lock_loss_timeout;
    GetOptionUShort(dvbs2, "ncr_lock_loss_timeout", &timeout, m_lock_loss_timeout);
    m_lock_loss_timeout = timeout;
    GetOptionInt(dvbs2, "num_missed_sof_for_frame_loss", &m_missed_sof, m_missed_sof);
    GetOptionInt(dvbs2, "num_consecutive_sof_for_frame_lock", &m_consecutive_sof,
                 m_consecutive_sof);
    unsigned int filter = kDefaultFilterMode;
    GetOptionUInt(dvbs2, "filterMask", &filter, kDefaultFilterMode);
    m_filter_mode = filter;
    return true;
}

void AmbrettCtrl::SetConsecutiveSofDefaults(uint16_t value)
{
    for (uint16_t& d : m_consecutive_sof_defaults)
        d = value;
}

uint16_t AmbrettCtrl::RefClockDac() const
{
    EventBlock block;
    SendEvent(E_Event_GetRefClockDAC, kModemCtrl, block.Data());
    return block.Get(kHalf0);
}

void AmbrettCtrl::ProgramNcr()
{
    m_config->SetNcrDac(RefClockDac());
    m_config->SetNcrParameters(
        static_cast<uint32_t>(m_ncr_frames), static_cast<uint32_t>(m_ncr_ticks),
        static_cast<uint32_t>(m_ncr_ticks_locked), m_lock_loss_timeout,
        static_cast<uint32_t>(m_consecutive_sof), static_cast<uint32_t>(m_missed_sof));
    PrintLevel(9,
               "ncr lock loss timeout = %d consecutive_sof_for_frame_lock = %d "
               "missed_sof_for_frame_loss = %d\n",
               m_lock_loss_timeout, m_consecutive_sof, m_missed_sof);
}

void AmbrettCtrl::WriteDid()
{
    PVDID did(GetSerialNumber(), GetModelNumber());
    m_config->SetDid(did.getDID());
}

bool AmbrettCtrl::LoadImage()
{
    PrepareImageLoad();
    WriteImageType();
    std::string file, error;
    if (!ImageFile(&file, &error)) {
        Print("Cannot Program Ambrett: %s\n", error.c_str());
        return false;
    }
    LogLoading(file);
    string output;
    bool ok = RunShellCommand(AmbrettImageCommand(file).c_str(), output);
    if (!ok)
        Print("Cannot Program Ambrett: %s\n", output.Text());
    else
        LogSuccess(file, output.Text());
    return ok;
}

void AmbrettCtrl::CheckSopcId()
{
    uint32_t syslib = m_config->GetSyslibSysId();
    uint32_t fpga = m_config->GetFpgaSysId();
    for (int tries = 0; (syslib == 0 || fpga == 0) && tries < kSopcTries; ++tries) {
        WaitMilliseconds(kSopcWaitMs);
        syslib = m_config->GetSyslibSysId();
        fpga = m_config->GetFpgaSysId();
    }
    PrintLevel(9,
               syslib == fpga ? "Ambrett SOPC ID(%d) and FPGA SOPC ID(%d) are the same\n"
                              : "Ambrett SOPC ID(%d) and FPGA SOPC ID(%d) are different\n",
               static_cast<int>(syslib), static_cast<int>(fpga));
}

void AmbrettCtrl::PollModCods()
{
    PollCursor& cursor = Cursor();
    if (cursor.cycle <= kPollReadCycles) {
        for (int step = 0; step < 2; ++step) {
            uint32_t n = cursor.next % AmbrettConfig::kModCods;
            ModCodRecord record = m_config->GetModCodRecord(n);
            m_crc32[n] = record.crc32_errors;
            StoreCrc8Count(n, record.crc8_errors);
            cursor.next = (n + 1) % AmbrettConfig::kModCods;
        }
    } else {
        cursor.next = 0;
    }
    cursor.cycle = cursor.cycle >= kPollCycleLast ? 0 : cursor.cycle + 1;
}

void AmbrettCtrl::WatchHeartbeat()
{
    if (!m_initialised || !m_health_monitor)
        return;
    uint32_t heartbeat = m_config->GetScratch();
    if (heartbeat == s_last_heartbeat) {
        ++m_missed_heartbeats;
        if (m_missed_heartbeats > kMissedHeartbeatLimit && s_no_reset_requested) {
            PrintLevel(0, "Scheduling Sorvik Reset - Ambrett Heart Not Beating\n");
            EventBlock block;
            block.Set(ManagerEvent::kManager, GetManager());
            SendEvent(E_Event_ServiceReset, kModemCtrl, block.Data());
            s_no_reset_requested = false;
        }
    }
    s_last_heartbeat = heartbeat;
}

void AmbrettCtrl::PeriodicWork()
{
    if (!m_config)
        return;
    PollModCods();
    FalseLockTick();
    WatchHeartbeat();
}

void AmbrettCtrl::ResetStatistics()
{
    m_config->ClearStatistics();
    for (int n = 0; n < AmbrettConfig::kModCods; ++n)
        m_crc32[n] = m_crc32_last[n] = m_crc8[n] = m_crc8_last[n] = 0;
}

void AmbrettCtrl::StoreCrc8Count(uint32_t modcod, uint32_t count)
{
    if (modcod < static_cast<uint32_t>(AmbrettConfig::kModCods))
        m_crc8[modcod] = count;
}

uint32_t AmbrettCtrl::QueryModCodMap()
{
    EventBlock block;
    SendEvent(E_Event_GetModCodMap, ReceiveControl(), block.Data());
    return block.Get(kWord0);
}

void AmbrettCtrl::SumCrc(uint32_t mask, uint32_t* crc8_delta, uint32_t* crc32_delta,
                         uint32_t* crc8_total, uint32_t* crc32_total)
{
    *crc8_delta = *crc32_delta = *crc8_total = *crc32_total = 0;
    for (int n = 0; n < AmbrettConfig::kModCods; ++n) {
        if (!(mask & (1u << n)))
            continue;
        // Unsigned arithmetic: a counter cleared or wrapped since the last query counts
        // the distance forwards.
        *crc32_delta += m_crc32[n] - m_crc32_last[n];
        *crc8_delta += m_crc8[n] - m_crc8_last[n];
        *crc32_total += m_crc32[n];
        *crc8_total += m_crc8[n];
        m_crc32_last[n] = m_crc32[n];
        m_crc8_last[n] = m_crc8[n];
    }
}

// Pellam and Ostro: the mask only grows; two counters.
void AmbrettCtrl::GetCrcErrorCounts(void* data)
{
    uint32_t map = QueryModCodMap();
    uint32_t mask = m_crc_mask | m_modcod_map | map;
    m_modcod_map = map;
    m_crc_mask = mask;
    uint32_t d8, d32, t8, t32;
    SumCrc(mask, &d8, &d32, &t8, &t32);
    EventBlock::Write(data, CrcCounters::kCounter[0], d8);
    EventBlock::Write(data, CrcCounters::kCounter[1], d32);
}

void ZentaAmbrettCtrl::GetCrcErrorCounts(void* data)
{
    uint32_t map = QueryModCodMap();
    uint32_t mask = m_allowed_modcods & (m_modcod_map | map);
    m_modcod_map = map;
    m_crc_mask = mask;
    uint32_t d8, d32, t8, t32;
    SumCrc(mask, &d8, &d32, &t8, &t32);
    EventBlock::Write(data, CrcCounters::kCounter[0], d8);
    EventBlock::Write(data, CrcCounters::kCounter[1], d32);
    EventBlock::Write(data, CrcCounters::kCounter[2], t8);
    EventBlock::Write(data, CrcCounters::kCounter[3], t32);
}

// The handlers of the table.

void AmbrettCtrl::OnSetMgr(void* data)
{
    SetManager(EventBlock::Read(data, ManagerEvent::kManager));
}

void AmbrettCtrl::OnGetMgr(void* data)
{
    EventBlock::Write(data, ManagerEvent::kManager, GetManager());
}

void AmbrettCtrl::OnGetNcrAdjust(void* data)
{
    EventBlock::Write(data, kWord0, m_config->GetNcrAdjust());
}

void AmbrettCtrl::OnGetBbPacketsRx(void* data)
{
    EventBlock::Write(data, kWord0, m_config->GetBbPacketsRx());
}

void AmbrettCtrl::OnSetupBtpRxQueue(void*)
{
    m_config->SetBtpRxPriority();
}

void AmbrettCtrl::OnGetBbBytesRx(void* data)
{
    EventBlock::Write(data, kWord0, m_config->GetBbBytesRx());
}

void AmbrettCtrl::OnGetLegsBytesRx(void* data)
{
    EventBlock::Write(data, kWord0, m_config->GetLegsBytesRx());
}

void AmbrettCtrl::OnGetLegsPacketsRx(void* data)
{
    EventBlock::Write(data, kWord0, m_config->GetLegsPacketsRx());
}

void AmbrettCtrl::OnGetModCodStat(void* data)
{
    if (uint8_t* buffer = EventBlock::Read(data, ModCodStatEvent::kBuffer))
        m_config->ReadRemoteModCodStats(buffer);
}

void AmbrettCtrl::OnGetNcrStats(void* data)
{
    NcrStats s = m_config->GetNcrStats();
    const uint32_t fields[] = {
        s.dac_value,      s.frames_rx,         s.state,           s.adjust,      s.lock_loss_count,
        s.init_reentries, s.local_small_diffs, s.hub_small_diffs, s.large_diffs, s.diffs_more,
        s.diffs_less,     s.dac_out_of_range};
    EventBlock::Write(data, kNcrAnswered, uint8_t{1});
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        EventBlock::Write(data, Slot<uint32_t>{kNcrRecordOffset + 4 * i}, fields[i]);
}

void AmbrettCtrl::OnGetNcrLockLossCount(void* data)
{
    EventBlock::Write(data, kWord0, m_config->GetNcrLockLossCount());
}

void AmbrettCtrl::OnSetSof(void* data)
{
    if (m_dvbs2) {
        PrintLevel(4, "SetSOF sof[%d] rx[%d]\n", m_sof_offset, 0);
        m_sof_offset = 0;
        WriteFsd(0, 0);
    }
    EventBlock::Write(data, kByte0, uint8_t{1});
}

void AmbrettCtrl::OnSetTermFilter(void* data)
{
    m_config->SetTerminalFilter(EventBlock::Read(data, kWord0), m_filter_mode);
}

void AmbrettCtrl::OnGetHdlcOctetErrs(void* data)
{
    EventBlock::Write(data, kWord0, m_config->Get(60));
}

void AmbrettCtrl::OnGetHdlcLenErrs(void* data)
{
    EventBlock::Write(data, kWord0, m_config->Get(62));
}

void AmbrettCtrl::OnGetHdlcCrcErrs(void* data)
{
    EventBlock::Write(data, kWord0, m_config->Get(AmbrettConfig::kLegsFirst + 2));
}

void AmbrettCtrl::OnGetFllDac(void* data)
{
    EventBlock::Write(data, kHalf0, static_cast<uint16_t>(m_config->Get(AmbrettConfig::kNcrFirst)));
}

void AmbrettCtrl::OnSetMcastCtrl(void* data)
{
    uint32_t base = EventBlock::Read(data, ThreeWords::kFirst);
    uint32_t channels = EventBlock::Read(data, ThreeWords::kSecond);
    uint32_t select = EventBlock::Read(data, ThreeWords::kThird);
    PrintLevel(0, "SetMcastCtrl(Channel = %d, Mask = %x)\r\n", static_cast<int>(channels), base);
    m_config->SetMcastBase(base);
    m_config->SetMcastEnable(channels);
    m_config->SetMcastSelect(select);
}

void AmbrettCtrl::OnSetMcastCtrlQueue(void* data)
{
    m_config->SetMcastSelect(EventBlock::Read(data, kWord0));
}

void AmbrettCtrl::OnSwReset(void*)
{
    m_config->ReleaseSoftwareReset();
}

void AmbrettCtrl::OnSetNcrDac(void*)
{
    m_config->SetNcrDac(RefClockDac());
}

void AmbrettCtrl::OnIsDvbs2(void* data)
{
    m_dvbs2 = EventBlock::Read(data, kByte0) != 0;
}

void AmbrettCtrl::OnGetMcastRemoteCount(void* data)
{
    EventBlock::Write(data, kWord0, m_config->GetMcastRemoteCount());
}

void AmbrettCtrl::OnGetMcastTotalCount(void* data)
{
    EventBlock::Write(data, kWord0, m_config->GetMcastTotalCount());
}

void AmbrettCtrl::OnSetBtpMask(void* data)
{
    m_config->SetBtpMask(EventBlock::Read(data, kByte0));
}

void AmbrettCtrl::OnSetAllowedModCods(void* data)
{
    m_allowed_modcods = EventBlock::Read(data, kWord0);
}

// Zenta.

void ZentaAmbrettCtrl::ReloadBoard(Options* options)
{
    Group* transec = options ? options->GetGroup("TRANSEC") : nullptr;
    m_decrypt_enable = 0;
    if (transec) {
        unsigned int flag = 0;
        GetOptionUInt(transec, "enc_flag", &flag, 0);
        if (flag != 0)
            GetOptionUInt(transec, "outroute_firmware_transec", &flag, 1);
        m_decrypt_enable = flag;
    }
    SetConsecutiveSofDefaults(4);
}

void ZentaAmbrettCtrl::ConfigureDecoder()
{
    m_config->SetDecryptEnable(m_decrypt_enable != 0 ? 1 : 0);
    ProgramNcr();
    if (!m_initialised) {
        m_config->AssertSoftwareReset();
        if (LoadImage())
            m_config->StartDecoderImage();
        m_initialised = true;
    }
    WriteDid();
    CheckSopcId();
}

void ZentaAmbrettCtrl::WriteFsd(uint32_t a, uint32_t b)
{
    m_config->SetTpmFsd(a + b);
}

AmbrettCtrl::PollCursor& ZentaAmbrettCtrl::Cursor()
{
    return s_cursors[0];
}

bool ZentaAmbrettCtrl::ImageFile(std::string* file, std::string*)
{
    const char* image =
        IsTdma(GetOwner()) ? (IsModel129Cached() ? "zenta_tdma_129" : "zenta_tdma") : "zenta_scpc";
    *file = std::string(image) + kImageSuffix;
    return true;
}

void ZentaAmbrettCtrl::LogLoading(const std::string& file)
{
    PrintLevel(0, "\nLoading Ambrett image=%s\n", ImageName(file).c_str());
}

void ZentaAmbrettCtrl::LogSuccess(const std::string&, const char* output)
{
    PrintLevel(0, "Ambrett Program -- Success %s\n", output);
}

// Pellam.

void PellamAmbrettCtrl::ReloadBoard(Options* options)
{
    Group* dvbs2 = options ? options->GetGroup("DVBS2") : nullptr;
    GetOptionInt(dvbs2, "dvoffset", &m_sof_offset, 0);
    SetConsecutiveSofDefaults(16);
}

void PellamAmbrettCtrl::StartAfterLoad(bool loaded)
{
    if (!loaded)
        PrintLevel(0, "Ambrett programming failed...\n");
    m_config->StartDecoderImage();
}

void PellamAmbrettCtrl::ConfigureDecoder()
{
    // The Pellam register file has no decrypt register; the value is 0 there.
    m_config->SetDecryptEnable(m_decrypt_enable != 0 ? 1 : 0);
    ProgramNcr();
    if (!m_initialised) {
        m_config->AssertSoftwareReset();
        StartAfterLoad(LoadImage());
        m_initialised = true;
    }
}

void PellamAmbrettCtrl::FalseLockTick()
{
    SendEvent(E_Event_MonitorFalseLock, ReceiveControl(), nullptr);
}

void PellamAmbrettCtrl::PrepareImageLoad()
{
    m_config->RunSsramTest();
}

void PellamAmbrettCtrl::WriteFsd(uint32_t a, uint32_t)
{
    m_config->SetTpmFsd(a);
}

AmbrettCtrl::PollCursor& PellamAmbrettCtrl::Cursor()
{
    return s_cursors[1];
}

bool PellamAmbrettCtrl::ImageFile(std::string* file, std::string*)
{
    const char* image = IsTdma(GetOwner()) ? "pellam_tdma" : "pellam_scpc";
    *file = std::string(image) + kImageSuffix;
    return true;
}

void PellamAmbrettCtrl::LogLoading(const std::string& file)
{
    PrintLevel(0, "\nLoading Ambrett image =%s\n", ImageName(file).c_str());
}

void PellamAmbrettCtrl::LogSuccess(const std::string&, const char* output)
{
    PrintLevel(0, "Ambrett Program -- Success %s\n", output);
}

// Ostro.

void OstroAmbrettCtrl::ConfigureDecoder()
{
    if (IsSecondReceiver())
        return;
    ProgramNcr();
    if (!m_initialised) {
        m_config->AssertSoftwareReset();
        StartAfterLoad(LoadImage());
        m_config->EnableRxPdm();
        m_initialised = true;
    }
}

AmbrettCtrl::PollCursor& OstroAmbrettCtrl::Cursor()
{
    return s_cursors[2];
}

bool OstroAmbrettCtrl::ImageFile(std::string* file, std::string* error)
{
    string name;
    EventBlock block;
    block.Set(StringEvent::kString, &name);
    SendEvent(E_Event_GetFpgaImageName, kModemCtrl, block.Data());
    if (!IsPlainImageName(name.Text())) {
        *error = "the board's image name is not a plain file name";
        return false;
    }
    *file = std::string(name.Text()) + kImageSuffix;
    return true;
}

void OstroAmbrettCtrl::LogSuccess(const std::string& file, const char*)
{
    PrintLevel(0, "Ambrett Program -- Success. Loaded ambrett image: %s\n", file.c_str());
}

// The device.

AmbrettDevice::~AmbrettDevice()
{
    m_control.reset();
    m_config.reset();
}

bool AmbrettDevice::Create(Options* options)
{
    m_options = options;
    int id = GetDeviceId();
    switch (GetBoardType()) {
    case kZenta:
        m_control = std::make_unique<ZentaAmbrettCtrl>(GetOwner(), id);
        m_config = std::make_unique<ZentaAmbrettConfig>(id);
        break;
    case kPellam:
        m_control = std::make_unique<PellamAmbrettCtrl>(GetOwner(), id);
        m_config = std::make_unique<PellamAmbrettConfig>(id);
        break;
    case kOstro:
        m_control = std::make_unique<OstroAmbrettCtrl>(GetOwner(), id);
        m_config = std::make_unique<OstroAmbrettConfig>(id);
        break;
    default:
        return false;
    }
    m_control->SetAmbrettConfig(m_config.get());
    return true;
}

bool AmbrettDevice::Reload()
{
    if (!m_options || !m_control)
        return false;
    m_control->Reload(m_options);
    return true;
}

bool AmbrettDevice::Start()
{
    if (!m_control)
        return false;
    m_control->AddConsoleCommands();
    return true;
}

bool AmbrettDevice::Init()
{
    return m_control && m_control->Init();
}

bool AmbrettDevice::Subscribe()
{
    return m_control && m_control->Subscribe();
}

bool AmbrettDevice::HandleEvent(int event, void* data)
{
    return m_control && m_control->HandleEvent(event, data);
}

bool AmbrettDevice::ActivateTimer()
{
    if (!m_control)
        return false;
    m_control->StartTimer();
    return true;
}

void RegisterRxAmbrett()
{
    RegisterDeviceMaker("AmbrettDevice", [](BoardCtrl* owner, int id, int board_type) {
        return std::unique_ptr<Device>(std::make_unique<AmbrettDevice>(owner, id, board_type));
    });
}

}  // namespace Corvane
