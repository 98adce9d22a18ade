#include "hw/burst/BurstEventCtrl.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/Options.h"
#include "hw/BCalibration.h"
#include "hw/BoardCtrl.h"
#include "hw/CharDevice.h"
#include "hw/EventIds.h"
#include "hw/ExtIntf.h"
#include "hw/HwConsole.h"
#include "hw/TxMuteOwners.h"
#include "hw/carrier/CarrierGroup.h"
#include "oob/tables/SiParser.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

using namespace BurstEvents;
using namespace BurstConfigWords;

namespace {

constexpr char kReloadName[] = "bool Corvane::BurstEventCtrl::Reload(const Options*)";
constexpr int kReloadLine = 163;
constexpr int32_t kMinWarmUp = 800;
constexpr int32_t kWarmUpSpacing = 800;
constexpr uint32_t kKeyLineTail = 1300;  // ticks the key line stays on after a burst
constexpr int64_t kEndGuard = 2000;
constexpr uint64_t kKeyLineAfterEnd = 1000;
constexpr uint16_t kBusyAttemptsBeforeReset = 5;
constexpr uint32_t kPellamHighBand = 1350000000u;
constexpr uint32_t kOstroLowBand = 1155000000u;
constexpr uint32_t kOokToneOn = 2;
constexpr uint32_t kTdmaModulus = 3375000;  // one 125 ms period of the 27 MHz NCR

// The OOK tone goes on once per process, at the first carrier that uses OOK.
bool s_ook_tone_sent = false;

void BtpBody(void* context, Writable& out, int argc, char** argv)
{
    static_cast<BurstEventCtrl*>(context)->OnConsoleCommand(out, CurrentHwSessionIsDebug(),
                                                            CurrentHwSessionIsAdmin(), argc, argv);
}

void KeylineBody(void* context, Writable& out, int argc, char** argv)
{
    static_cast<ZentaBurstEventCtrl*>(context)->OnTxKeylineCommand(out, CurrentHwSessionIsAdmin(),
                                                                   argc, argv);
}

int32_t SignedLow32(uint64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

// ---- Construction ----

BurstEventCtrl::BurstEventCtrl(ExtIntf* ext)
    : Interface(ext ? ext->GetOwner() : nullptr, 0), m_ext(ext)
{}

BurstEventCtrl::~BurstEventCtrl()
{
    if (GetOwner())
        GetOwner()->UnsubscribeEvent(E_Event_GetRefClock, GetDeviceId());
    if (m_commands_registered)
        WithdrawHwCommand("btp", this);
    if (m_ext && m_mute_owner_taken)
        m_ext->GetMuteOwners()->FreeOwner(m_mute_owner);
    if (CarrierGroup* group = CarrierGroup::Existing()) {
        group->SetPayloadCallback(nullptr);
        group->SetFrameCallback(nullptr);
    }
    m_frame_target.Reset();
    m_payload_target.Reset();
    if (m_ext && m_ext->GetBurstCtrl() == this)
        m_ext->SetBurstCtrl(nullptr);
    CloseDevice();
}

void BurstEventCtrl::ResetProcessState()
{
    s_ook_tone_sent = false;
}

bool BurstEventCtrl::Subscribe()
{
    if (GetOwner())
        GetOwner()->SubscribeEvent(E_Event_GetRefClock, GetDeviceId());
    return true;
}

bool BurstEventCtrl::HandleEvent(int, void*)
{
    return false;  // the event table holds nothing
}

CarrierGroup* BurstEventCtrl::Carriers() const
{
    return CarrierGroup::Instance();
}

// ---- Device ----

void BurstEventCtrl::CloseDevice()
{
    if (m_device && m_mapping)
        m_device->Unmap(m_mapping, m_mapping_length);
    m_mapping = nullptr;
    m_mapping_length = 0;
    for (uint32_t*& page : m_pages)
        page = nullptr;
    m_device.reset();
}

bool BurstEventCtrl::ConfigureDevice()
{
    // 1. The console command, once.
    if (!m_commands_registered)
        m_commands_registered =
            RegisterHwCommand("btp", "Burst Controller", kHwDebugCommandMask, false, BtpBody, this);
    CloseDevice();
    // 2. The device.
    std::unique_ptr<CharDevice> device = OpenCharDevice(kRcsMacPath, O_RDWR);
    if (!device) {
        const int error = errno;
        PrintLevel(0, "Fatal Error - Could not open device \"%s\": %d %s\n", kRcsMacPath, error,
                   strerror(error));
        return false;
    }
    // 3. Its information.
    RcsMacInfo info{};
    if (device->Ioctl(kRcsMacInfoRequest, &info) != 0) {
        PrintLevel(0, "\n Failed to get rcs_mac_info  \n");
        return false;
    }
    // An area too short for the four pages would put them past the mapping.
    if (info.length < kAreaBytes) {
        PrintLevel(0, "\nFailed to MMAP, Error: %s\n", "burst event area shorter than its pages");
        return false;
    }
    // 4. The mapping.
    void* area = device->Map(info.length, static_cast<off_t>(info.physical_address));
    if (!area) {
        PrintLevel(0, "\nFailed to MMAP, Error: %s\n", strerror(errno));
        return false;
    }
    m_info = info;
    m_device = std::move(device);
    m_mapping = area;
    m_mapping_length = info.length;
    // 5. The pages.
    for (size_t i = 0; i < kPageCount; ++i)
        m_pages[i] = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(area) + i * kPageStride);
    PrintLevel(0,
               "BurstEventCtrl::ConfigureDevice pa[0x%x] bep0[0x%x] bep1[0x%x] bep2[0x%x] "
               "bep3[0x%x]\n",
               info.physical_address,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pages[0])),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pages[1])),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pages[2])),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pages[3])));
    // 6., 7. Free pages, DMA on and the timing modulus.
    ResetPages();
    m_ext->EnableDMA();
    m_ext->SetTdmaTimingModulus(kTdmaModulus);
    return true;
}

// ---- Reload ----

void BurstEventCtrl::ReadKeyLineOptions(Options* options)
{
    Group* odu = options ? options->GetGroup("ODU") : nullptr;
    unsigned int cutoff = 1350000000u;
    GetOptionUInt(odu, "ook_cutoff_frequency_Hz", &cutoff, 1350000000u);
    m_ook_cutoff = cutoff;
    GetOptionBool(odu, "enable_ook_in_bet", &m_ook_in_bet, true);
    bool key_line = false;
    GetOptionBool(odu, "tx_key_line_enable", &key_line, false);
    int warm_up = 45900;
    GetOptionInt(odu, "buc_pa_warm_up_ticks", &warm_up, 45900);
    m_warm_up = warm_up;
    m_key_line_mode = IsModel132Or146() && key_line;
    if (m_key_line_mode && m_warm_up < kMinWarmUp)
        m_warm_up = kMinWarmUp;
}

bool BurstEventCtrl::ReloadBase(Options* options)
{
    // 1. The options and the mute owner bit (taken once, freed by the destructor).
    m_options = options;
    if (!m_mute_owner_taken) {
        m_mute_owner = m_ext->GetMuteOwners()->AllocateOwner();
        m_mute_owner_taken = true;
    }
    // 2., 3. Payload and spectral inversion.
    Group* timeplan = options ? options->GetGroup("TIMEPLAN") : nullptr;
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    int payload = 128;
    GetOptionInt(timeplan, "payload", &payload, 128);
    int specinv = 0;
    GetOptionInt(modem, "tx_specinv", &specinv, 0);
    m_spectral_sign = specinv != 0 ? -1 : 1;
    // 4.-6. The outdoor unit: OOK, the key line and the BUC warm-up.
    ReadKeyLineOptions(options);
    m_ext->SetTxKeyLineHold(!m_key_line_mode);
    // 7. Modes and frame timing.
    m_upstream_mode_2 = GetOwner() && GetOwner()->GetUpstreamMode() == kUpstreamTdma;
    m_payload_128 = payload == 128;
    m_spare_byte = 0;
    m_timing_a = m_timing_d - 2;
    m_timing_c = m_timing_d / 100 + 1;
    PrintLevel(0, "%s::%d\n", kReloadName, kReloadLine);
    // 8. The carrier group and its notifications.
    CarrierGroup* group = Carriers();
    group->Init(options);
    auto payload_cb = MakeCallback(this, &BurstEventCtrl::OnPayloadNotice);
    auto frame_cb = MakeCallback(this, &BurstEventCtrl::OnFrameNotice);
    group->SetPayloadCallback(payload_cb.Get());
    group->SetFrameCallback(frame_cb.Get());
    // 9. Skip time.
    const int family = GetPlatformFamily();
    unsigned int skip = family == 6 ? 18900u : 40500u;
    GetOptionUInt(timeplan, "skip_time", &skip, skip);
    m_skip_time = skip;
    m_non_ostro = family != 6;
    // 10. Warm-up and skip time at least 800 ticks apart in key line mode.
    if (m_key_line_mode) {
        const int64_t warm = m_warm_up, skip_time = m_skip_time;
        if (warm < skip_time && skip_time - warm < kWarmUpSpacing)
            m_warm_up += 2 * kWarmUpSpacing;
        else if (warm >= skip_time && warm - skip_time < kWarmUpSpacing)
            m_warm_up += kWarmUpSpacing;
    }
    // 11.
    PrintLevel(0, "Skip slot time %d ncr ticks\n", static_cast<int>(m_skip_time));
    return true;
}

void BurstEventCtrl::OnPayloadNotice(uint32_t value)
{
    m_payload_target.Invoke(value);
}

void BurstEventCtrl::OnFrameNotice(uint32_t value)
{
    m_frame_target.Invoke(value);
}

void BurstEventCtrl::SetPayloadRelayTarget(CallbackBuffer1<uint32_t>* target)
{
    m_payload_target = target;
}

void BurstEventCtrl::SetFrameRelayTarget(CallbackBuffer1<uint32_t>* target)
{
    m_frame_target = target;
}

void BurstEventCtrl::SetKeyLineMode(bool on)
{
    m_key_line_mode = on;
    m_ext->SetTxKeyLineHold(!on);
}

// ---- Small operations ----

void BurstEventCtrl::ClearBurstTable()
{
    std::fill(std::begin(m_table), std::end(m_table), BurstEntry{});
}

void BurstEventCtrl::ClearBurstTableAndNotify()
{
    ClearBurstTable();
    m_ext->WatchdogKick();
}

int BurstEventCtrl::FindCarrierIndex(uint32_t carrier_id) const
{
    for (size_t i = 0; i < kMaxCarriers; ++i)
        if (static_cast<uint16_t>(m_carriers[i].carrier_id) == carrier_id)
            return static_cast<int>(i);
    return -static_cast<int>(kMaxCarriers);
}

int BurstEventCtrl::FindBurstConfigIndex(uint32_t timeslot_id) const
{
    for (size_t i = 0; i < kMaxBurstConfigs; ++i)
        if (static_cast<uint16_t>(m_bursts[i].timeslot_id) == timeslot_id)
            return static_cast<int>(i);
    return -1;
}

CarrierConfig* BurstEventCtrl::FindCarrierConfig(uint32_t carrier_id)
{
    const int index = FindCarrierIndex(carrier_id);
    return index < 0 ? nullptr : &m_carriers[index];
}

CarrierConfig* BurstEventCtrl::FindCarrierConfigNonZero(uint32_t carrier_id)
{
    return carrier_id == 0 ? nullptr : FindCarrierConfig(carrier_id);
}

void BurstEventCtrl::ResetCarrierPowers()
{
    for (CarrierConfig& carrier : m_carriers)
        carrier.ucp_power = static_cast<float>(m_reference_power);
    m_nominal_carrier = 0;
}

bool BurstEventCtrl::IsKeyLineActive() const
{
    return m_key_line_mode && IsModel132Or146();
}

uint8_t BurstEventCtrl::TakeEvent()
{
    const uint8_t flag = m_event_flag;
    m_event_flag = 0;
    return flag;
}

bool BurstEventCtrl::GetCarrierPowerFlag(uint32_t carrier_id)
{
    return Carriers()->IsCarrierPowerValid(carrier_id);
}

int32_t BurstEventCtrl::FrequencyFormula(uint32_t word) const
{
    return m_coefficient[0] + m_coefficient[1] * static_cast<int32_t>(word >> 17) / 7630;
}

void BurstEventCtrl::PrintCarrierTableHeader(Writable& out) const
{
    out.Printf("\r\n");
    out.Printf("Index\t Inroute ID   Modulation   Scaling\t CarrierType   Frequency\r\n");
    out.Printf("-----\t ----------   ----------   -------\t -----------   ---------\r\n");
}

void BurstEventCtrl::SetCounts(size_t carriers, size_t bursts)
{
    m_carrier_count = std::min(carriers, kMaxCarriers);
    m_burst_count = std::min(bursts, kMaxBurstConfigs);
}

// ---- Configurations ----

bool BurstEventCtrl::FillBurstConfig(BurstConfig& config, const void* entry_ptr, uint32_t frame_id)
{
    const TctRcs::Entry& e = *static_cast<const TctRcs::Entry*>(entry_ptr);
    config = BurstConfig{};
    config.timeslot_id = e.id;
    config.bc[0] = FecCode(e.fec) | ((e.modulation & 7) << 4) | ((e.block_size & 3) << 8) |
                   (SpreadCode(e.spread) << 12);
    const uint16_t length = static_cast<uint16_t>(BurstLength(
        e.pilot_block_len, e.pilot_period, e.block_size, e.fec, e.modulation, e.spread));
    config.bc[1] = (uint32_t(e.pilot_block_len) << 24) |
                   ((uint32_t(e.pilot_period - e.pilot_block_len) & 0xFF) << 16) | length;
    config.bc[2] = (uint32_t(e.pilot_init) << 16) | e.pilot_polynomial;
    uint8_t headroom = 0;
    Carriers()->GetCarrierPowerHeadroom(frame_id, &headroom);
    config.bc[3] = HeadroomCode(headroom) << 8;
    return true;
}

bool BurstEventCtrl::BuildConfigurations(uint32_t v)
{
    // 1. The tables of the version.
    if (!m_si)
        return false;
    const SctRcs* sct = m_si->FindSct(v);
    const FctRcs* fct = m_si->FindFct(v);
    const TctRcs* tct = m_si->FindTct(v);
    if (!sct || !fct || !tct)
        return false;
    // 2. The carrier group's records.
    m_carrier_count = 0;
    m_burst_count = 0;
    CarrierGroup* group = Carriers();
    if (!group->AddCarriers(sct, fct, tct))
        return false;
    // 3. Capacity and the superframe's duration.
    uint32_t largest = 0;
    m_ext->SetTdmaTimingModulus(sct->GetInrouteDuration());
    std::fill(std::begin(m_carriers), std::end(m_carriers), CarrierConfig{});
    std::fill(std::begin(m_bursts), std::end(m_bursts), BurstConfig{});
    // 4. One carrier per listed frame, dense from index 0.
    for (uint16_t frame_id : sct->GetFrameIds()) {
        const FctRcs::Frame* frame = fct->FindFrame(frame_id);
        if (!frame)
            continue;
        if (m_carrier_count >= kMaxCarriers) {
            PrintLevel(0, "BurstEventCtrl: more than %u carriers, frame %u left out\n",
                       static_cast<unsigned>(kMaxCarriers), frame_id);
            break;
        }
        CarrierConfig& carrier = m_carriers[m_carrier_count];
        for (const FctRcs::SlotEntry& slot : frame->entries) {
            const TctRcs::Entry* e = tct->FindEntry(slot.timeslot_id);
            if (!e || m_burst_count >= kMaxBurstConfigs) {
                // A missing type or a full table: the frame's remaining entries are ignored.
                PrintLevel(0,
                           e ? "BurstEventCtrl: more than %u burst configurations\n"
                             : "Unknown payload type\n",
                           static_cast<unsigned>(kMaxBurstConfigs));
                break;
            }
            const uint32_t b = static_cast<uint32_t>(m_burst_count++);
            FillBurstConfig(m_bursts[b], e, frame_id);
            const uint32_t rate = e->spread != 0 ? e->symbol_rate * e->spread : e->symbol_rate;
            if (e->upstream_mode_type == TctRcs::kAcq ||
                e->upstream_mode_type == TctRcs::kSuperBurst) {
                carrier.acq_burst_config = static_cast<uint8_t>(b);
                carrier.acq_timeslot_id = e->id;
                carrier.acq_burst_offset = e->burst_offset;
                carrier.acq_timeslot_duration = e->timeslot_duration;
                m_ext->SetTdmaTimingWord(e->burst_offset);
            } else if (e->upstream_mode_type == TctRcs::kTdma) {
                carrier.tdma_burst_config = static_cast<uint8_t>(b);
                carrier.tdma_timeslot_id = e->id;
                carrier.tdma_burst_offset = e->burst_offset;
                carrier.tdma_timeslot_duration = e->timeslot_duration;
            } else {
                PrintLevel(0, "Unknown payload type\n");
                break;
            }
            carrier.symbol_rate = rate;
            carrier.spread = static_cast<int16_t>(e->spread);
            carrier.fec_word = static_cast<uint16_t>(e->fec);
        }
        carrier.carrier_id = static_cast<int16_t>(frame_id);
        carrier.cw[2] = frame_id;
        carrier.centre_frequency = frame->centre_frequency * 100u;
        const uint32_t bytes =
            m_burst_count ? BlockBytes((m_bursts[m_burst_count - 1].bc[0] >> 8) & 3) : 0;
        largest = std::max(largest, uint32_t(frame->timeslot_count) * bytes * 64u);
        ++m_carrier_count;
    }
    // 5. The calibration sets need every carrier's frequency; the carrier words then carry
    // the set each carrier was given (Pellam's I/Q bits).
    AssignIqCalibration();
    RebuildCarrierWords();
    m_largest_capacity = largest;
    return true;
}

void BurstEventCtrl::RebuildCarrierWords()
{
    for (size_t i = 0; i < m_carrier_count; ++i)
        BuildCarrierWords(m_carriers[i]);
}

void BurstEventCtrl::AssignIqCalibration()
{
    const size_t n = m_carrier_count;
    if (n == 0)
        return;
    CarrierGroup* group = Carriers();
    auto fill = [group](IqCalibrationSet& set, uint32_t frequency) {
        int16_t i = 0, q = 0, phase = 0, gain = 0;
        group->GetBurstCalibrationParams(frequency, false, &i, &q, &phase, &gain);
        set.spare = 0;
        set.i_dc = static_cast<uint16_t>(i);
        set.q_dc = static_cast<uint16_t>(q);
        set.phase = static_cast<uint16_t>(phase);
        set.gain = static_cast<uint16_t>(gain);
        set.frequency = frequency;
    };
    if (n < kIqSets) {
        for (size_t c = 0; c < n; ++c) {
            fill(m_iq[c], m_carriers[c].centre_frequency);
            m_carriers[c].iq_set = static_cast<uint8_t>(c);
        }
        return;
    }
    uint32_t min_f = m_carriers[0].centre_frequency, max_f = min_f;
    for (size_t c = 1; c < n; ++c) {
        min_f = std::min(min_f, m_carriers[c].centre_frequency);
        max_f = std::max(max_f, m_carriers[c].centre_frequency);
    }
    const uint32_t l = (max_f - min_f) / 3;
    const uint32_t s = (max_f - min_f) / 6;
    const uint32_t b1 = min_f + s, b2 = min_f + l + s, b3 = max_f - s;
    fill(m_iq[0], b1);
    fill(m_iq[1], b2);
    fill(m_iq[2], b3);
    for (size_t c = 0; c < n; ++c) {
        const uint64_t f = m_carriers[c].centre_frequency;
        m_carriers[c].iq_set = f < uint64_t(min_f) + l ? 0 : f < uint64_t(min_f) + 2ull * l ? 1 : 2;
    }
    PrintLevel(0, "minF %d maxF %d bLength[%d] b1[%d] b2[%d] b3[%d]\n", static_cast<int>(min_f),
               static_cast<int>(max_f), static_cast<int>(l), static_cast<int>(b1),
               static_cast<int>(b2), static_cast<int>(b3));
}

void BurstEventCtrl::SetSBFreqOffset(int32_t offset, uint32_t carrier_id, uint32_t flag)
{
    const int index = FindCarrierIndex(carrier_id);
    if (index < 0)
        return;
    const uint32_t b = m_carriers[index].acq_burst_config & 0x3F;
    uint32_t& word = m_bursts[b].bc[3];
    if ((word & 0x1F) != (static_cast<uint32_t>(offset) & 0x1F)) {
        PrintLevel(5, "SetSBFreqOffset offset[%d], inroute[%d] idx[%d]\n", offset,
                   static_cast<int>(carrier_id), static_cast<int>(b));
        word = (word & ~0x1Fu) | (static_cast<uint32_t>(offset) & 0x1F);
    }
    word = (word & ~0x20u) | ((flag & 1) << 5);
}

void BurstEventCtrl::UpdatePowerHeadroom(uint32_t carrier_id)
{
    const int index = FindCarrierIndex(carrier_id);
    if (index < 0)
        return;
    uint32_t& word = m_bursts[m_carriers[index].acq_burst_config & 0x3F].bc[3];
    uint8_t headroom = 0;
    Carriers()->GetCarrierPowerHeadroom(carrier_id, &headroom);
    word = (word & ~0x700u) | (HeadroomCode(headroom) << 8);
}

// ---- Scheduling ----

void BurstEventCtrl::ConfigureBurst(uint32_t p, uint32_t kind, uint64_t t, uint16_t carrier_id,
                                    uint16_t flags)
{
    // Positions index the 2048 entries; nothing lies beyond.
    if (p >= kBurstSlots || (kind != kBurstKindAcq && kind != kBurstKindTdma))
        return;
    BurstEntry& entry = m_table[p];
    // 1.
    entry.carrier_id = carrier_id;
    const int c = FindCarrierIndex(carrier_id);
    if (c < 0)
        return;
    const CarrierConfig& carrier = m_carriers[c];
    // 2.
    uint32_t control = (entry.control & kBurstAcquisition) | (uint32_t(c) << 10);
    uint32_t delay = 0;
    CarrierGroup* group = Carriers();
    if (kind == kBurstKindAcq) {
        // 3.
        control = (uint32_t(c) << 10) | (uint32_t(carrier.acq_burst_config & 0x3F) << 18);
        if (flags & 0x20)
            control |= kBurstAcqFlag;
        delay = carrier.acq_burst_offset;
        entry.timeslot_duration = carrier.acq_timeslot_duration;
        if (flags & 0x4) {
            control |= kBurstAcquisition;
            m_acq_carrier = carrier;
            PopulateFakeAcqCarrierConfig(m_acq_carrier);
            m_acq_burst = m_bursts[carrier.acq_burst_config & 0x3F];
            m_acquisition_mode = false;
            group->SetAcquisitionMode(false);
            delay += static_cast<uint32_t>(m_acq_carrier.timing_word);
        } else {
            m_acquisition_mode = true;
            group->SetAcquisitionMode(true);
            m_last_acq_index = static_cast<uint16_t>(p);
        }
    } else {
        // 4.
        control |= uint32_t(carrier.tdma_burst_config & 0x3F) << 18;
        delay = carrier.tdma_burst_offset;
        entry.timeslot_duration = carrier.tdma_timeslot_duration;
        m_acquisition_mode = false;
        group->SetAcquisitionMode(false);
    }
    // 5.
    entry.delay = delay;
    const uint64_t time = EncodeTime(t, int64_t(m_fsd_adjust) + int64_t(delay));
    entry.control = (control & ~0xC00003FFu) | TimeHigh(time);
    entry.time_low = TimeLow(time);
    entry.configured = 1;
}

void BurstEventCtrl::SetBurstTime(uint32_t p, uint32_t high, uint32_t low)
{
    if (p >= kBurstSlots)
        return;
    BurstEntry& entry = m_table[p];
    if (!entry.configured) {
        entry.control = (entry.control & ~0x3FFu) | (high & 0x3FF);
        entry.time_low = low;
    }
    entry.time_mark = 1;
}

void BurstEventCtrl::WriteCarrierConfigs(PageCursor& page)
{
    for (size_t c = 0; c < m_carrier_count; ++c)
        for (uint32_t w = 0; w < 4; ++w)
            page.WriteConfigWord(kConfigCarrier | uint32_t(c * 4 + w), m_carriers[c].cw[w]);
}

void BurstEventCtrl::WriteBurstConfigs(PageCursor& page)
{
    for (size_t b = 0; b < m_burst_count; ++b)
        for (int w = 0; w < 4; ++w)
            page.WriteConfigWord(kConfigBurst | uint32_t(b * 4 + w), SentWord(m_bursts[b], w));
}

void BurstEventCtrl::WriteIqCalibration(PageCursor& page)
{
    for (size_t s = 0; s < kIqSets; ++s) {
        if (m_iq[s].frequency == 0)
            continue;
        for (int w = 0; w < 4; ++w)
            page.WriteConfigWord(kConfigIq | uint32_t(s * 4 + w), IqWord(m_iq[s], w));
    }
}

void BurstEventCtrl::WriteConfigurations(PageCursor& page)
{
    WriteCarrierConfigs(page);
    WriteBurstConfigs(page);
    WriteIqCalibration(page);
}

void BurstEventCtrl::WriteAcquisitionConfigs(PageCursor& page)
{
    for (uint32_t w = 0; w < 4; ++w)
        page.WriteConfigWord(kConfigAcqCarrier | w, m_acq_carrier.cw[w]);
    for (int w = 0; w < 4; ++w)
        page.WriteConfigWord(kConfigAcqBurst | uint32_t(w), SentWord(m_acq_burst, w));
}

void BurstEventCtrl::HopToCarrier(PageCursor& page, uint32_t carrier_id, uint32_t burst_config,
                                  bool acquisition, uint64_t time)
{
    const int index = FindCarrierIndex(carrier_id);
    const uint32_t c = index < 0 ? 0 : static_cast<uint32_t>(index);
    page.WriteCarrierHop(c, burst_config, acquisition, time);
    ++m_stats.frequency_hops;
}

void BurstEventCtrl::HopForEntry(PageCursor& page, const BurstEntry& entry, uint64_t ti,
                                 bool& first_hop_pending)
{
    const uint32_t config = (entry.control >> 18) & 0x3F;
    const uint64_t at = EncodeTime(ti, -int64_t(m_skip_time));
    if (entry.control & kBurstAcquisition) {
        WriteAcquisitionConfigs(page);
        HopToCarrier(page, entry.carrier_id, config, true, at);
        m_current_carrier = entry.carrier_id;
        return;
    }
    if (entry.carrier_id != m_current_carrier) {
        HopToCarrier(page, entry.carrier_id, config, false, at);
        m_current_carrier = entry.carrier_id;
    } else if (first_hop_pending) {
        HopToCarrier(page, m_current_carrier, config, false, at);
    } else {
        return;
    }
    first_hop_pending = false;
}

void BurstEventCtrl::KeyLineOffIfIdle(PageCursor& page, uint64_t time)
{
    if (m_key_line_on && m_warm_up < SignedLow32(time - m_key_line_until)) {
        page.WriteKeyLineOff(EncodeTime(m_key_line_until, m_fsd_adjust));
        m_key_line_on = false;
    }
}

void BurstEventCtrl::CheckSequenceGap(uint16_t s, uint64_t frame_end, uint32_t inroute_duration)
{
    if (m_seen_frame && s != static_cast<uint16_t>(m_last_btp_seq + 1)) {
        m_stats.missed_btp += static_cast<uint16_t>(s - m_last_btp_seq - 1);
        m_stats.last_missed_frame = static_cast<uint16_t>(s - 1);
        if (m_key_line_mode)
            m_key_line_until = frame_end - inroute_duration;
    }
    m_seen_frame = true;
}

void BurstEventCtrl::CheckFirmwareSequence(uint16_t s)
{
    const uint16_t expected = m_ext->GetFwBtpSeqNum();
    if (static_cast<int16_t>(static_cast<uint16_t>(s - expected)) > 0)
        ++m_stats.unavailable_btp;
}

bool BurstEventCtrl::ScheduleBursts(const BurstSchedule& frame)
{
    const uint16_t s = frame.sequence;
    const uint64_t t_end = frame.frame_end;
    const SctRcs* sct = m_si ? m_si->FindSct(frame.si_version) : nullptr;
    const uint32_t d = sct ? sct->GetInrouteDuration() : 0;
    // Nothing to write to, or nothing to build from.
    if (!HasPages() || !m_si)
        return false;
    // 1. The sequence number (gaps counted from the second frame).
    CheckSequenceGap(s, t_end, d);
    CheckFirmwareSequence(s);
    m_last_btp_seq = s;
    // 2.
    if (m_skip_next) {
        m_skip_next = 0;
        return true;
    }
    // 3.
    uint32_t* raw = AcquirePage(s);
    if (!raw)
        return false;
    PageCursor page(raw);
    // 4.
    page.WriteConfigWord(kConfigFrameNumber, s);
    if (frame.timing_flag)
        page.WriteConfigWord(kConfigTimingValue, frame.timing_value);
    // 5. New tables, or none written yet.
    if (!m_configs_applied || frame.si_version != m_applied_version) {
        if (!BuildConfigurations(frame.si_version))
            return false;
        WriteConfigurations(page);
        m_applied_version = frame.si_version;
        m_configs_applied = true;
        m_frequency_changed = 0;
    }
    // 6. A frequency change: fresh carrier words, every configuration again.
    m_frequency_changed = Carriers()->TakeFrequencyChangedFlag();
    if (m_frequency_changed) {
        RebuildCarrierWords();
        WriteConfigurations(page);
        m_frequency_changed = 0;
    }
    // 7. The carrier of the acquisition burst, selected a frame ahead.
    if (m_acquisition_mode && m_non_ostro && sct) {
        const BurstEntry& e = m_table[m_last_acq_index % kBurstSlots];
        HopToCarrier(page, e.carrier_id, (e.control >> 18) & 0x3F, false,
                     EncodeTime(t_end, -int64_t(d)));
        m_current_carrier = e.carrier_id;
    }
    // 8. The bursts in slot order.
    const int64_t w = m_warm_up, k = m_skip_time;
    const size_t last = std::min<size_t>(m_si->GetMaxSlots(), kBurstSlots - 1);
    bool first_hop_pending = true;
    for (size_t i = 0; i <= last; ++i) {
        const BurstEntry& entry = m_table[i];
        if (!entry.configured)
            continue;
        const uint64_t ti = EventTime(entry.control, entry.time_low);
        auto key_line_on = [&] {
            if (!m_key_line_on) {
                page.WriteKeyLineOn(EncodeTime(ti, int64_t(m_fsd_adjust) - w));
                m_key_line_on = true;
            }
        };
        auto hold_until = [&] {
            m_key_line_until = ti - entry.delay + entry.timeslot_duration + kKeyLineTail;
        };
        if (m_key_line_mode && w > k) {
            KeyLineOffIfIdle(page, ti);
            key_line_on();
            hold_until();
            HopForEntry(page, entry, ti, first_hop_pending);
        } else if (m_key_line_mode) {
            KeyLineOffIfIdle(page, ti);
            HopForEntry(page, entry, ti, first_hop_pending);
            key_line_on();
            hold_until();
        } else {
            HopForEntry(page, entry, ti, first_hop_pending);
        }
        page.CopyBurstEvent(entry.control, entry.time_low);
    }
    // 9. The end of the frame.
    const uint64_t u = m_key_line_until;
    uint64_t e;
    if (static_cast<int64_t>(t_end - u) > w) {
        if (m_key_line_mode)
            e = t_end - static_cast<uint64_t>((w < k ? k : w) + kEndGuard);
        else
            e = t_end - static_cast<uint64_t>(m_acquisition_mode ? kEndGuard : k + kEndGuard);
    } else {
        e = u;
    }
    // 10. The key line after the last burst.
    if (m_key_line_mode) {
        if (e > u) {
            KeyLineOffIfIdle(page, e);
            m_key_line_until = e + kKeyLineAfterEnd;
        } else {
            m_key_line_until = u + kKeyLineAfterEnd;
        }
    }
    // 11., 12.
    m_frame_nibble = s & 0xF;
    const uint64_t end = EncodeTime(e, m_fsd_adjust);
    page.WriteEndOfFrame(s, m_key_line_mode, end);
    TriggerFirmware(page, s);
    ClearBurstTable();
    m_ext->WatchdogKick();
    return true;
}

// ---- Pages ----

void BurstEventCtrl::ResetPages()
{
    for (uint32_t* page : m_pages) {
        if (!page)
            continue;
        memset(page + 1, 0, kResetBytes);
        StoreHeader(page, kHeaderFree);
    }
    m_page_index = 0;
}

uint32_t* BurstEventCtrl::AcquirePage(uint16_t frame)
{
    if (!HasPages())
        return nullptr;
    uint32_t* page = CurrentPage();
    if ((LoadHeader(page) & kHeaderFreeBit) == 0) {
        if (++m_busy_attempts < kBusyAttemptsBeforeReset) {
            m_stats.last_dropped_frame = frame;
            ++m_stats.dropped_btp;
            return nullptr;
        }
        // The firmware looks stuck: every page back to free, DMA restarted.
        m_busy_attempts = 0;
        ++m_stats.controller_resets;
        m_ext->DisableDMA();
        ResetPages();
        m_ext->EnableDMA();
        page = m_pages[0];
    }
    m_busy_attempts = 0;
    AdvancePage();
    return page;
}

void BurstEventCtrl::AdvancePage()
{
    m_page_index = static_cast<uint8_t>((m_page_index + 1) % kPageCount);
}

void BurstEventCtrl::LogPage(const uint32_t* page, uint32_t words, uint16_t frame)
{
    (void)frame;
    for (uint32_t k = 0; k < words / 2; ++k)
        PrintLevel(0, "p[%p] c[0x%x] d[0x%x]\n", static_cast<const void*>(page + 1 + 2 * k),
                   page[1 + 2 * k], page[2 + 2 * k]);
}

void BurstEventCtrl::TriggerFirmware(PageCursor& page, uint16_t frame)
{
    const uint32_t words = static_cast<uint32_t>(page.Words());
    const bool show = m_show_burst_events;
    if (page.LeftOut()) {
        m_stats.left_out += page.LeftOut();
        PrintLevel(0, "BurstEventCtrl: %u commands of frame %u did not fit the page\n",
                   page.LeftOut(), frame);
    }
    if (show)
        PrintLevel(0, "TriggerFirmware [%d] [%d] [0x%x]\n", static_cast<int>(m_page_sequence),
                   static_cast<int>(words), frame);
    StoreHeader(page.Page(), ReadyHeader(frame, words + 1));
    if (show) {
        LogPage(page.Page(), words, frame);
        m_show_burst_events = false;
    }
    m_page_sequence = (m_page_sequence + 1) & 0xF;
}

// ---- Families ----

bool BurstEventCtrl::ZentaHighBand(uint32_t frequency) const
{
    BCalibration* calibration = m_ext->GetCalibration();
    const int cutoff = calibration ? calibration->GetFreqBandCrossover() : 0;
    if (cutoff >= 1)
        return frequency >= static_cast<uint32_t>(cutoff);
    const char* part = GetAssemblyPartNumber();
    if (part && strstr(part, "0039"))
        return frequency > 1649999999u;
    if (part && (strstr(part, "0921") || strstr(part, "0731")))
        return frequency > 1399999999u;
    return true;
}

BurstEventCtrl::CarrierRecord BurstEventCtrl::ReadCarrierRecord(CarrierConfig& config,
                                                                uint32_t carrier_id) const
{
    CarrierGroup* group = Carriers();
    CarrierRecord record;
    int32_t frequency = 0;
    group->GetCarrierSynthWords(carrier_id, &config.synth_integer, &config.synth_fraction);
    group->GetCarrierPowerWords(carrier_id, &record.first, &record.second);
    group->GetCarrierFrequency(carrier_id, &frequency);
    record.frequency = static_cast<uint32_t>(frequency);
    return record;
}

void BurstEventCtrl::ZentaWords(CarrierConfig& config, const CarrierRecord& record) const
{
    config.cw[0] = (ZentaHighBand(record.frequency) ? 0x80000000u : 0) |
                   ((uint32_t(record.first) & 0x3F) << 24) | (config.synth_integer & 0xFF);
    config.cw[1] = config.synth_fraction & 0x0FFFFFFF;
    config.cw[2] = static_cast<uint32_t>(Carriers()->GetPowerSetting()) & 0x3FFFF;
    config.cw[3] = SymbolRateWord(config.symbol_rate);
}

ZentaBurstEventCtrl::~ZentaBurstEventCtrl()
{
    if (m_keyline_registered)
        WithdrawHwCommand("tx/keyline", this);
}

bool ZentaBurstEventCtrl::Reload(Options* options)
{
    const bool ok = ReloadBase(options);
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    unsigned long cutoff = GetModelMaxFrequency();
    GetOptionULong(modem, "tx_band_select_cutoff", &cutoff, cutoff);
    m_band_select_cutoff = static_cast<uint32_t>(cutoff);
    PrintLevel(0, "Transmit Band Select CutOff Frequency = %lu\n", cutoff);
    return ok;
}

bool ZentaBurstEventCtrl::ConfigureDevice()
{
    if (GetModelNumber() == 132 && !m_keyline_registered)
        m_keyline_registered = RegisterHwCommand("tx/keyline", "Tx Keyline", kHwDebugCommandMask,
                                                 false, KeylineBody, this);
    return BurstEventCtrl::ConfigureDevice();
}

void ZentaBurstEventCtrl::BuildCarrierWords(CarrierConfig& config)
{
    ZentaWords(config, ReadCarrierRecord(config, static_cast<uint16_t>(config.carrier_id)));
}

void ZentaBurstEventCtrl::PopulateFakeAcqCarrierConfig(CarrierConfig& config)
{
    const CarrierRecord record = ReadCarrierRecord(config, 0);
    int32_t timing = 0;
    Carriers()->GetWorkingCarrierTiming(&timing);
    config.timing_word = timing;
    PrintLevel(4,
               "PopulateFakeAcqCarrierConfig ndiv[%d] fdiv[%d] atten1[%d] atten2[%d] freq[%d] "
               "to[%d] \n",
               config.synth_integer, static_cast<int>(config.synth_fraction), record.first,
               record.second, static_cast<int>(record.frequency), timing);
    // The acquisition copy compares its own frequency with the cutoff, as traffic carriers do.
    ZentaWords(config, record);
}

bool PellamBurstEventCtrl::Reload(Options* options)
{
    const bool ok = ReloadBase(options);
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    unsigned int type = 1;
    GetOptionUInt(modem, "tx_modtype", &type, 1);
    m_modulation_type = static_cast<int32_t>(type);
    return ok;
}

void PellamBurstEventCtrl::BuildCarrierWords(CarrierConfig& config)
{
    const uint32_t id = static_cast<uint16_t>(config.carrier_id);
    const CarrierRecord record = ReadCarrierRecord(config, id);
    const uint32_t f = record.frequency;
    const uint32_t first = static_cast<uint32_t>(record.first);
    const uint32_t second = static_cast<uint32_t>(record.second);
    config.cw[0] = (f > kPellamHighBand ? 0x80000000u : 0) | ((second & 0x3F) << 24) |
                   ((first & 0x3F) << 16) | (config.synth_integer & 0xFF);
    config.cw[1] = config.synth_fraction & 0x0FFFFFFF;
    config.cw[2] = id;
    config.cw[3] = (uint32_t(config.iq_set & 3) << 30) | SymbolRateWord(config.symbol_rate);
}

bool OstroBurstEventCtrl::Reload(Options* options)
{
    return ReloadBase(options);
}

void OstroBurstEventCtrl::BuildCarrierWords(CarrierConfig& config)
{
    const uint32_t id = static_cast<uint16_t>(config.carrier_id);
    const CarrierRecord record = ReadCarrierRecord(config, id);
    const uint32_t f = record.frequency;
    const uint32_t first = static_cast<uint32_t>(record.first);
    const uint32_t second = static_cast<uint32_t>(record.second);
    uint32_t ook_off = 1;
    if (GetOokInBet() && f < GetOokCutoff()) {
        ook_off = 0;
        if (!s_ook_tone_sent) {
            s_ook_tone_sent = true;
            Ext()->SetTx27MHzTone(kOokToneOn);
        }
    }
    config.cw[0] = (f >= Ext()->GetTxBandSelectCutoff() ? 0x80000000u : 0) |
                   ((first & 0x3F) << 25) | (ook_off << 24) | ((second & 1) << 23) |
                   (config.synth_integer & 0xFFF);
    config.cw[1] = (config.synth_fraction & 0x1FFFFFF) | (f <= kOstroLowBand ? 1u << 25 : 0);
    config.cw[2] = id;
    config.cw[3] = SymbolRateWord(config.symbol_rate);
    m_ook_status = static_cast<uint8_t>(ook_off);
}

std::unique_ptr<BurstCtrlLink> MakeBurstEventCtrl(int family, ExtIntf* ext)
{
    switch (family) {
    case 1:
        return std::make_unique<ZentaBurstEventCtrl>(ext);
    case 4:
        return std::make_unique<PellamBurstEventCtrl>(ext);
    case 6:
        return std::make_unique<OstroBurstEventCtrl>(ext);
    default:
        return nullptr;
    }
}

}  // namespace Corvane
