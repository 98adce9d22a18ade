/*
 * Keeps one record per transmit carrier and works out the power and frequency each is sent at.
 * Reload reads the options and creates the reference, working and nominal records, so it has to
 * run before AddCarriers builds the set from the network tables. From then on, corrections move
 * all carriers together: powers follow a base carrier by the difference in required C/N0, and
 * frequencies follow the UCP offset plus a local offset from the FLL. SetFllOffset only stores its
 * result, which reaches the carriers at the next UpdateCarrierFrequencies. The console commands
 * reach the single group through Existing.
 */
#include "hw/carrier/CarrierGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/Options.h"
#include "hw/EventBlock.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ExtIntf.h"
#include "hw/HwConsole.h"
#include "hw/MdmCtrl.h"
#include "hw/TxMuteOwners.h"
#include "oob/FctRcs.h"
#include "oob/SctRcs.h"
#include "oob/TctRcs.h"
#include "oob/tables/CarrierLevels.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace {

// Created by the first Instance() call and null again after DestroyInstance. Nothing here counts
// references, so a pointer kept from Instance() dangles once the group is destroyed.
CarrierGroup* s_group = nullptr;
// Belongs to the process, not to the group: DestroyInstance leaves it set, so a rebuilt group uses
// the same lookup.
MapGainLookup s_map_gain = nullptr;
// Whether the last FLL update came while the burst controller was in acquisition.
bool s_was_in_acquisition = false;

// The order has to match kAlpha and kLimit, because values are written by name but read by index.
// The zero defaults mean no compensation until Reload sets real values.
const ParamDefinition kUcpParams[2] = {
    {"ucp_power_compensation_alpha", ParamValue::Real(0.0)},
    {"ucp_power_compensation_limit", ParamValue::Real(0.0)},
};
enum { kAlpha = 0, kLimit = 1 };

// Bounds only the FLL value used for the carriers' own share. The ODU share in SetFllOffset is
// worked out from the unclamped input.
constexpr int32_t kFllLimit = 65536;
constexpr uint32_t kFllDivisor = 7630;
constexpr uint32_t kAcquisitionHoldMs = 500;
constexpr uint32_t kLowestStart = 3000000000u;
constexpr int kMinimumPowerEvent = 11;
constexpr char kMinimumPowerText[] = "Unable to transmit at <%f> dBm, since it's below remote's "
                                     "minimum transmit power of <-35> dBm.";
constexpr char kAddCarriersName[] =
    "bool Corvane::CarrierGroup::AddCarriers(Corvane::SCT*, Corvane::FCT*, Corvane::TCT*)";
constexpr char kNoCarrier[] = "\n carrier with id=%d is not available %d \n";
constexpr uint32_t kInrouteMask = kHwDebugCommandMask;
constexpr uint32_t kAdminMask = 4;

// The FLL part of a frequency: fll x (centre >> 17) / 7630 in 64 bits, a negative FLL
// included.
int64_t FllPart(int32_t fll, uint32_t centre)
{
    // The shift and the divisor together divide by 131072 x 7630, about 1.00008e9, so fll acts as
    // parts per billion of the centre. With fll 100 and a centre of 1300000000 Hz the shift gives
    // 9918, and 991800 / 7630 gives 129 Hz, truncated toward zero. The widening to 64 bits comes
    // before the product, which could otherwise overflow.
    return static_cast<int64_t>(fll) * static_cast<int64_t>(centre >> 17) / kFllDivisor;
}

// Saturates instead of wrapping, so an extreme offset keeps its sign when it is stored in 32 bits.
int32_t Clamp32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A missing record or power part reads as 0, which spares callers the null checks but can't be
// told apart from a real power of 0 dBm.
float PowerOf(const CarrierInfo* record)
{
    return record && record->power ? record->power->GetPower() : 0.0f;
}

float Cn0Of(const CarrierInfo* record)
{
    return record && record->power ? record->power->required_cn0 : 0.0f;
}

// Only the low byte of the code counts. An unknown code gives 0, which makes the payload size
// reported by UpdateNominalCarrier 0 as well.
int32_t BlockBytesOfCode(int32_t code)
{
    switch (code & 0xFF) {
    case 0:
        return 100;
    case 1:
        return 170;
    case 2:
        return 438;
    default:
        return 0;
    }
}

int32_t BlockClassOfBytes(uint16_t bytes)
{
    switch (bytes) {
    case 100:
        return 0;
    case 438:
        return 2;
    default:
        return 1;  // 170, and any size without a class
    }
}

// Counts whole dB of room and returns them doubled, so results are even numbers. With a maximum of
// 7 and a power of 3.4 the difference 3.6 is floored to 3 and returned as 6. A power above the
// maximum gives 0.
uint8_t Headroom(float max_power, float power)
{
    const double difference = std::floor(static_cast<double>(max_power) - power);
    if (difference < 0)
        return 0;
    return static_cast<uint8_t>(SaturatingCast<int64_t>(2 * difference) & 0xFF);
}

// ---- Console bridges ----

void InrouteBody(void*, Writable& out, int argc, char** argv)
{
    // Uses Existing rather than Instance, so a console command typed before start-up or after
    // DestroyInstance doesn't create a group as a side effect.
    if (CarrierGroup* group = CarrierGroup::Existing())
        group->PrintInroute(out, argc, argv);
}

void LfoBody(void*, Writable& out, int, char**)
{
    if (CarrierGroup* group = CarrierGroup::Existing())
        group->PrintLfo(out);
}

void RefPowerBody(void*, Writable& out, int argc, char** argv)
{
    CarrierGroup* group = CarrierGroup::Existing();
    if (!group) {
        out.Printf("%s: NULL Object\n", "ProcessTxReferencePower");
        return;
    }
    group->ReferencePowerCommand(out, argc, argv);
}

void RegisterCommandsOnce()
{
    // The command tree keeps what it is given: each command is registered once per
    // process, however often the burst controller reloads the group.
    static bool registered = false;
    if (registered)
        return;
    // Each result is stored before they are combined. Joining the calls directly with && would
    // skip the later commands as soon as one failed.
    bool inroute =
        RegisterHwCommand("inroute", "inroute Info", kInrouteMask, false, InrouteBody, nullptr);
    bool lfo = RegisterHwCommand("tx/lfo", "Tx Local Frequency Offset", kAdminMask, true, LfoBody,
                                 nullptr);
    bool refpower = RegisterHwCommand("tx/refpower", "Tx Reference Power", kAdminMask, false,
                                      RefPowerBody, nullptr);
    // Stays false unless all three succeeded, so the next Init tries again after a failure.
    registered = inroute && lfo && refpower;
}

}  // namespace

void SetMapGainLookup(MapGainLookup lookup)
{
    s_map_gain = lookup;
}

MapGainLookup GetMapGainLookup()
{
    return s_map_gain;
}

// ---- Lifetime ----

CarrierGroup* CarrierGroup::Instance()
{
    if (!s_group)
        s_group = new CarrierGroup();
    return s_group;
}

CarrierGroup* CarrierGroup::Existing()
{
    return s_group;
}

void CarrierGroup::DestroyInstance()
{
    delete s_group;
    s_group = nullptr;
    // This flag lives outside the object, so it has to be cleared by hand. Otherwise the next
    // group's first FLL update could take the branch meant for the end of an acquisition.
    s_was_in_acquisition = false;
}

// m_params works on the m_param_values array held by the group itself. The mute owner bit taken
// here identifies this group's own mute request, and the destructor gives it back.
CarrierGroup::CarrierGroup()
    : m_param_values{ParamValue::Real(0.0), ParamValue::Real(0.0)},
      m_params(2, m_param_values, kUcpParams), m_timer("CARRIER_TIMER")
{
    m_params.Reset();
    m_timer.m_callback = MakeCallback(this, &CarrierGroup::OnCarrierTimer);
    m_modem = MdmCtrl::Acquire();
    if (ExtIntf* ext = Ext())
        m_owner_bit = ext->GetMuteOwners()->AllocateOwner();
}

// The order matters. Callbacks and the timer are shut down first so that nothing calls into a
// group being taken apart, and the modem is released last because Ext() reaches the external
// interface through it. Clearing the carrier group pointer undoes what Reload registered.
CarrierGroup::~CarrierGroup()
{
    m_payload_callback.Reset();
    m_frame_callback.Reset();
    m_timer.Deactivate();
    m_timer.SetManager(nullptr);
    ClearCarriers();
    if (ExtIntf* ext = Ext()) {
        if (m_owner_bit)
            ext->GetMuteOwners()->FreeOwner(m_owner_bit);
        ext->SetCarrierGroup(nullptr);
    }
    if (m_modem)
        m_modem->Release();
}

ExtIntf* CarrierGroup::Ext() const
{
    return m_modem ? m_modem->GetExtIntf() : nullptr;
}

std::unique_ptr<CarrierInfo> CarrierGroup::MakeRecord() const
{
    return std::make_unique<CarrierInfo>(Ext(), m_family);
}

void CarrierGroup::ClearCarriers()
{
    m_carriers.clear();
}

// The pointer is borrowed from the map and is valid only until the next ClearCarriers, which
// AddCarriers also calls.
CarrierInfo* CarrierGroup::Find(uint32_t id) const
{
    auto it = m_carriers.find(id);
    return it == m_carriers.end() ? nullptr : it->second.get();
}

const CarrierInfo* CarrierGroup::FindCarrier(uint32_t id) const
{
    return Find(id);
}

double CarrierGroup::GetAlpha() const
{
    return m_params.GetValue(kAlpha)->GetReal();
}

double CarrierGroup::GetLimit() const
{
    return m_params.GetValue(kLimit)->GetReal();
}

// ---- Reload ----

bool CarrierGroup::Init(Options* options)
{
    RegisterCommandsOnce();
    return Reload(options);
}

// Missing options or groups aren't an error: each setting then takes its default. False is
// returned only for a platform family other than 1, 4 or 6, and it comes after the limits and the
// mute have been set but before the reference carrier is priced.
bool CarrierGroup::Reload(Options* options)
{
    ExtIntf* ext = Ext();
    if (ext)
        ext->SetCarrierGroup(this);
    // Has to be known before step 6, because MakeRecord passes it on to each record it creates.
    m_family = GetPlatformFamily();
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    Group* mobile = options ? options->GetGroup("MOBILE") : nullptr;
    Group* ucp = options ? options->GetGroup("UCP") : nullptr;

    // 1. Translation, cutoff, event interval, spectral sign, mobility.
    GetOptionDouble(options ? options->GetGroup("FREQ_TRANS") : nullptr, "up_translation",
                    &m_up_translation, 0.0);
    GetOptionBool(options ? options->GetGroup("ODU") : nullptr, "odu_tx_10_mhz", &m_odu_10mhz,
                  false);
    unsigned int cutoff = 0;
    GetOptionUInt(modem, "tx_band_select_cutoff", &cutoff, GetModelMaxFrequency());
    m_band_select_cutoff = cutoff;
    unsigned int interval = 0;
    GetOptionUInt(options ? options->GetGroup("NMS") : nullptr, "txpower_event_interval", &interval,
                  300000);
    m_event_interval = interval;
    int specinv = 0;
    GetOptionInt(modem, "tx_specinv", &specinv, 0);
    // Any non-zero setting counts as inverted. The sign turns the ODU share of the FLL correction
    // round in SetFllOffset.
    m_spectral_sign = specinv != 0 ? -1 : 1;
    GetOptionBool(mobile, "is_mobile", &m_mobile, false);

    // 2-3. The LFO limit and algorithm.
    m_lfo_limit = ext ? ext->GetLFO() : 0;
    // With this group present, the correction is on by default only for family 4 and algorithm 1
    // is the default. Without it, the correction is on for all families and the mobile type picks
    // the algorithm.
    if (Group* lfc = options ? options->GetGroup("LOCAL_FREQ_CTRL") : nullptr) {
        GetOptionBool(lfc, "enable_algo", &m_lfo_enabled, m_family == 4);
        unsigned short algorithm = 1;
        GetOptionUShort(lfc, "lfo_correction_algo", &algorithm, 1);
        m_lfo_algorithm = algorithm;
    } else {
        // Algorithm 1 follows each FLL update, while 2 takes new values only in acquisition mode,
        // as SetFllOffset shows. Here types 2, 3 and 4 get algorithm 2 and the others get 1.
        m_lfo_enabled = true;
        const int type = GetMobileRemoteType();
        m_lfo_algorithm = type == 2 || type == 3 || type == 4 ? 2 : 1;
    }
    // A negative limit selects the branch of UpdateCarrierFrequencies that takes an offset whole
    // or not at all. The interface's own limit, which caps each move, is kept only for algorithm 1
    // with the correction enabled.
    if (m_lfo_algorithm != 1 || !m_lfo_enabled)
        m_lfo_limit = -1;

    // 4. Power limits.
    m_muted_for_fll = false;
    m_last_fll_update = 0;
    GetOptionFloat(ucp, "min_power_level_in_db", &m_min_power, -35.0f);
    // m_power_floor and m_power_cap keep the configured range, while m_min_power and m_max_power
    // may be narrowed later by ProgramMidCarrierPower. The configured pair is what lets that
    // window be worked out afresh.
    m_power_floor = m_min_power;
    m_lowest_reported = m_min_power;
    float cap = -99.0f;
    GetOptionFloat(ucp, "max_power_level_in_db_pn", &cap, -99.0f);
    // -99 marks the first option as not set. Only then is the second one read, with 7 dBm as the
    // last resort.
    if (cap == -99.0f)
        GetOptionFloat(ucp, "max_power_level_in_db", &cap, 7.0f);
    m_power_cap = cap;
    m_max_power = cap;

    // 5. Muted until the reference FLL locks.
    if (m_lfo_enabled) {
        // The first SetFllOffset call clears this flag and lifts the mute. The flag is set even
        // without an external interface, so the console shows the waiting state either way.
        m_muted_for_fll = true;
        if (ext)
            ext->GetMuteOwners()->Mute(m_owner_bit);
        PrintLevel(0, "Tx Muted:Waiting for NCR-10M fll to lock\n");
    }

    // 6. The reference, working and nominal records of the family.
    m_reference = MakeRecord();
    m_working = MakeRecord();
    m_nominal = MakeRecord();
    if (m_family != 1 && m_family != 4 && m_family != 6)
        return false;

    // 7. Compensation parameters.
    const bool compensated = m_family == 1 || m_family == 4;
    // The defaults for families 1 and 4 allow at most 0.375 x 4 = 1.5 dB of compensation. Family 6
    // gets 0 for both, which turns compensation off unless the options set it.
    double alpha = 0.0;
    double limit = 0.0;
    GetOptionDouble(modem, "ucp_power_compensation_alpha", &alpha, compensated ? 0.375 : 0.0);
    GetOptionDouble(modem, "ucp_power_compensation_limit", &limit, compensated ? 4.0 : 0.0);
    m_params.SetValue(kUcpParams[kAlpha].name, ParamValue::Real(alpha));
    m_params.SetValue(kUcpParams[kLimit].name, ParamValue::Real(limit));

    // 8. Limits of the records, and the calibration's maximum power.
    for (CarrierInfo* record : {m_reference.get(), m_working.get(), m_nominal.get()}) {
        record->power->SetMaxPower(m_power_cap);
        record->power->SetMinPower(m_power_floor);
    }
    if (ext) {
        EventBlock block;
        block.Set(DoubleArg::kValue, static_cast<double>(m_power_cap));
        ext->HandleEvent(E_Event_SetMaxPower, block.Data());
    }

    // 9-11. The reference carrier.
    float tx_power = -40.0f;
    GetOptionFloat(modem, "tx_power_in_dbm", &tx_power, -40.0f);
    int symbol_rate = 1000000;
    GetOptionInt(modem, "ref_carrier_symbol_rate", &symbol_rate, 1000000);
    unsigned short coding_rate = 7;
    GetOptionUShort(modem, "ref_carrier_modcod_coding_rate", &coding_rate, 7);
    unsigned char modulation = 1;
    GetOptionUChar(modem, "ref_carrier_modcod_modulation", &modulation, 1);
    unsigned char spread = 0;
    GetOptionUChar(modem, "ref_carrier_spread_factor", &spread, 0);
    unsigned short block_size = 170;
    GetOptionUShort(modem, "ref_carrier_fec_block_size", &block_size, 170);
    float init_offset = -99.0f;
    GetOptionFloat(mobile, "init_tx_power_offset", &init_offset, -99.0f);
    // Stored relative to the reference power, so that WithMapGain can add it to any carrier. An
    // offset of -30 with a reference of -40 is kept as 10. -99 again means not set and adds
    // nothing.
    m_initial_power_offset = init_offset != -99.0f ? init_offset - tx_power : 0.0f;
    m_reference_power = tx_power;
    m_reference->power->SetPower(tx_power);
    // The lookup answers in tenths, so 485 becomes 48.5. This value and tx_power form the pair
    // that every carrier is priced from while there is no nominal carrier, so they must describe
    // the same carrier.
    m_reference->power->required_cn0 =
        RequiredCn0Tenths(BlockClassOfBytes(block_size), modulation, coding_rate, spread,
                          static_cast<uint32_t>(symbol_rate)) /
        10.0f;

    // 12. The carrier timer and the nominal starting point.
    m_timer.SetManager(ext ? ext->GetTxManager() : nullptr);
    m_nominal_cn0 = m_reference->power->required_cn0;
    m_nominal_power = m_reference_power;
    return true;
}

// The present values serve as defaults, so a missing option keeps its setting. On a change the
// flag makes the next ApplyUcpCorrection reprice the carriers even if it brings the same nominal
// carrier and no power correction.
void CarrierGroup::ReloadUcpCompensation(Options* options)
{
    Group* group = options ? options->GetGroup("REMOTE_DEFINITION") : nullptr;
    float alpha = 0.0f;
    float limit = 0.0f;
    GetOptionFloat(group, "ucp_power_compensation_alpha", &alpha, static_cast<float>(GetAlpha()));
    GetOptionFloat(group, "ucp_power_compensation_limit", &limit, static_cast<float>(GetLimit()));
    if (alpha != GetAlpha() || limit != GetLimit()) {
        m_params.Load(group);
        m_compensation_changed = true;
    }
}

// ---- Carriers ----

bool CarrierGroup::AddCarriers(const SctRcs* sct, const FctRcs* fct, const TctRcs* tct)
{
    // 1. The superframe centre.
    if (!sct)
        return false;
    // Dividing by 100 gives MHz, and the distance from the translation frequency is stored in
    // steps of 100 Hz. A table value of 1425000 is 14250 MHz; with a translation of 13050 that
    // leaves 1200 MHz, stored as 12000000.
    const double centre_mhz = sct->GetCentreFrequency() * 100.0 / 10000.0;
    m_superframe_centre =
        SaturatingCast<int32_t>(std::fabs(centre_mhz - m_up_translation) * 10000.0);

    // 2. A new carrier set, priced from the reference or the nominal carrier.
    if (!fct || !tct)
        return false;
    // Reached only with all three tables present, so a missing FCT or TCT leaves the old carriers
    // in place, although the superframe centre has already moved.
    ClearCarriers();
    // Forces the next ApplyUcpCorrection to reprice the new records, even when it would otherwise
    // count as unchanged.
    m_carriers_changed = true;
    // An id of 0 means that no nominal carrier is chosen. The nominal record is a copy outside the
    // map, so its values survive ClearCarriers and the new set can carry on from the last
    // corrected power.
    const CarrierInfo* base = m_nominal_id == 0 ? m_reference.get() : m_nominal.get();
    const float base_power = m_nominal_id == 0     ? PowerOf(base)
                             : base && base->power ? base->power->GetRequestedPower()
                                                   : 0.0f;
    const float base_cn0 = Cn0Of(base);

    // 3. One record per listed frame of the FCT.
    ExtIntf* ext = Ext();
    for (uint16_t frame_id : sct->GetFrameIds()) {
        const FctRcs::Frame* frame = fct->FindFrame(frame_id);
        // Skips frames that the FCT doesn't list, and repeated ids, so the first occurrence of a
        // frame wins.
        if (!frame || m_carriers.count(frame_id))
            continue;
        std::unique_ptr<CarrierInfo> record = MakeRecord();
        if (!record->HasRecords()) {
            PrintLevel(0, " %s::%d power %p freq %p \n", kAddCarriersName, 432,
                       static_cast<void*>(record->power.get()),
                       static_cast<void*>(record->frequency.get()));
            // Carriers stored by earlier passes stay in the set, and the steps after the loop are
            // not run.
            return false;
        }
        PowerInfo& power = *record->power;
        FrequencyInfo& frequency = *record->frequency;
        power.SetMaxPower(m_max_power);
        power.SetMinPower(m_min_power);
        record->timeslot_count = frame->timeslot_count;
        // A frame may hold both traffic and acquisition slots, which fill separate fields of the
        // same record. Among slots of the same kind the last one read wins. A break ends only this
        // loop: the record is still priced and stored.
        for (const FctRcs::SlotEntry& slot : frame->entries) {
            const TctRcs::Entry* entry = tct->FindEntry(slot.timeslot_id);
            if (!entry) {
                // A timeslot the TCT does not define: nothing to read, the frame ends here.
                PrintLevel(0, "Unknown payload type\n");
                break;
            }
            record->id = frame_id;
            record->modulation = static_cast<int32_t>(entry->modulation);
            const double mhz = frame->centre_frequency / 10000.0 - m_up_translation;
            // The distance from the translation frequency is first cut to steps of 100 Hz and then
            // scaled to Hz. An FCT centre of 142500000 is 14250 MHz; less 13050 this leaves 1200
            // MHz, or 1200000000 Hz. fabs lets the translation frequency lie above or below the
            // carrier, and the saturating casts stop out-of-range values from wrapping.
            const uint32_t hz = SaturatingCast<uint32_t>(
                static_cast<double>(SaturatingCast<uint32_t>(std::fabs(mhz) * 10000.0)) * 100.0);
            power.frequency = static_cast<int32_t>(hz);
            frequency.SetNominalFrequency(hz);
            frequency.SetFrequency(hz);
            // Zero is read as no spreading. Left as 0, it would make the logarithm below minus
            // infinity.
            const uint16_t spread = entry->spread == 0 ? 1 : static_cast<uint16_t>(entry->spread);
            if (entry->upstream_mode_type == TctRcs::kTdma) {
                power.traffic_symbol_rate = static_cast<int32_t>(entry->symbol_rate);
                power.traffic_spread_factor = spread;
                power.threshold = entry->threshold_c_n;
                // The table codes the threshold in fifths of a dB from 120, so 150 means 6 dB.
                // Adding 10 log10 of the symbol rate times the spread turns C/N into C/N0: at
                // 1000000 symbols and spread 1 that adds 60 and gives 66.
                power.required_cn = (entry->threshold_c_n - 120) / 5.0f;
                power.required_cn0 = static_cast<float>(
                    power.required_cn +
                    10.0 * std::log10(static_cast<double>(entry->symbol_rate) * spread));
                power.traffic_modulation = static_cast<int32_t>(entry->modulation);
                record->block_size_code = static_cast<int32_t>(entry->block_size);
            } else if (entry->upstream_mode_type == TctRcs::kAcq ||
                       entry->upstream_mode_type == TctRcs::kSuperBurst) {
                // Acquisition slots leave required_cn0 alone, so the carrier's power is set by its
                // traffic slots.
                power.acquisition_symbol_rate = static_cast<int32_t>(entry->symbol_rate);
                power.acquisition_spread_factor = spread;
                power.acquisition_modulation = static_cast<int32_t>(entry->modulation);
            } else {
                PrintLevel(0, "Unknown payload type\n");
                break;
            }
        }

        // 4. LFO limits and the carrier's power.
        const double f = frequency.GetNominalFrequency();
        // The limits scale with the carrier: at 1200000000 Hz they come to 300 Hz and 60000 Hz.
        // UpdateCarrierFrequencies reads them back as the largest step and the largest offset.
        frequency.SetLimits(SaturatingRound<int32_t>(f * 2.5e-7),
                            SaturatingRound<int32_t>(f * 5e-5));
        // A carrier that needs more C/N0 than the base gets that much more power. With a base of
        // -40 dBm at 60 and a carrier that needs 66, the result is -34 dBm.
        float carrier_power = base_power + power.required_cn0 - base_cn0;
        if (m_mobile)
            carrier_power = WithMapGain(carrier_power);
        power.SetNominalPower(carrier_power);
        power.SetRequestedPower(carrier_power);
        m_carriers[frame_id] = std::move(record);
    }
    (void)ext;

    // 5. Limits (Zenta through the mid-carrier power).
    if (m_family == 1) {
        ProgramMidCarrierPower(false);
    } else {
        for (auto& entry : m_carriers) {
            entry.second->power->SetMaxPower(m_max_power);
            entry.second->power->SetMinPower(m_min_power);
            // The limits may have changed since the powers were set, so the validity of each
            // record is worked out again.
            entry.second->power->Revalidate();
        }
    }

    // 6. No nominal carrier until the next UCP correction.
    m_nominal_id = 0;
    if (m_nominal)
        m_nominal->id = 0;
    m_nominal_established = false;
    // Tells UpdateCarrierFrequencies to start the new records from the local offset already
    // applied. That call also clears the flag, so it has to be set just before.
    m_carriers_added = true;
    UpdateCarrierFrequencies();
    return true;
}

// Adds the configured starting offset and takes off the map gain, which is the third value plus
// the first in thousandths. With -34 dBm, an offset of 10, and lookup values 1500 and 2.0, the
// gain is 3.5 and the result -27.5. When the lookup fails the power comes back unchanged, without
// the offset too.
float CarrierGroup::WithMapGain(float power)
{
    int32_t first = 0;
    int32_t second = 0;
    float third = 0.0f;
    if (!s_map_gain || !s_map_gain(&first, &second, &third)) {
        // Normal until a map covers the position (no fix yet, no map, a cell without the
        // current beam): told once each time the lookup starts failing, not at every carrier
        // rebuild and correction.
        if (!m_map_gain_failing)
            PrintLevel(0, "Failed to get Map and Elevation gain \n");
        m_map_gain_failing = true;
        return power;
    }
    // Rearms the message, so a later failure is printed again.
    m_map_gain_failing = false;
    m_map_gain = third + first / 1000.0f;
    return power + m_initial_power_offset - m_map_gain;
}

// Reading clears the flag, so a change is seen by one caller only.
uint8_t CarrierGroup::TakeFrequencyChangedFlag()
{
    const bool changed = m_frequency_changed;
    m_frequency_changed = false;
    return changed;
}

// Sets each carrier to nominal frequency + UCP offset + local offset. In the loop, a is the local
// offset now wanted, c the one applied last time and e the difference. The centre has to be found
// first, because the FLL share in a is scaled by it.
void CarrierGroup::UpdateCarrierFrequencies()
{
    // 1. The centre of the carriers' band.
    uint32_t highest = 0;
    uint32_t lowest = kLowestStart;
    for (const auto& entry : m_carriers) {
        const uint32_t nominal = entry.second->frequency->GetNominalFrequency();
        // A nominal frequency of 0 means none has been set, and it would drag the lowest value
        // down to 0. If no carrier has one, the former centre is kept.
        if (nominal == 0)
            continue;
        highest = std::max(highest, nominal);
        lowest = std::min(lowest, nominal);
    }
    ExtIntf* ext = Ext();
    if (highest != 0) {
        // The sum is formed in 64 bits because two frequencies above about 2.1 GHz would overflow
        // 32.
        m_centre_frequency = static_cast<uint32_t>((static_cast<uint64_t>(highest) + lowest) >> 1);
        if (ext)
            ext->SetMedianFreq(m_centre_frequency);
    }

    // 2-3. Each carrier's LFO and frequency.
    int64_t a = 0;
    for (const auto& entry : m_carriers) {
        FrequencyInfo& frequency = *entry.second->frequency;
        a = m_applied_odu + FllPart(m_applied_fll, m_centre_frequency);
        int64_t c;
        // Before the first FLL update there is no earlier offset to step from, so the wanted one
        // counts as already applied and the difference is 0. New carriers instead keep the offset
        // already in use.
        if (m_fll_updates == 0 && !m_carriers_added) {
            m_lfo_applied = Clamp32(a);
            c = a;
        } else {
            c = m_lfo_applied;
        }
        int64_t e = a - c;
        const int64_t step = frequency.GetMaxStep();
        const int64_t max_offset = frequency.GetMaxOffset();
        int64_t used;
        if (m_lfo_limit < 0) {
            // Without a move limit the offset is taken whole, unless it exceeds the largest offset
            // (then 0) or jumps by more than the step (then the old one stays). With c 100 and a
            // step of 300, a wanted 150 is used, but 500 is not. Because a is stored after the
            // loop in either case, a steady 500 is accepted on the next call.
            used = max_offset < a ? 0 : std::llabs(e) > step ? c : a;
        } else {
            // With a limit, a jump beyond the step counts as no move, and a smaller one is cut to
            // the limit. With c 100, a 150 and a limit of 20, the carrier gets 120.
            if (std::llabs(e) > step)
                e = 0;
            const int64_t move = std::min<int64_t>(m_lfo_limit, std::llabs(e));
            used = e < 0 ? c - move : c + move;
        }
        const int64_t hz =
            static_cast<int64_t>(frequency.GetNominalFrequency()) + m_ucp_frequency_offset + used;
        PrintLevel(4, "freq_n %d ucp %d lfo %d up_t freq %d\n",
                   static_cast<int>(frequency.GetNominalFrequency()), m_ucp_frequency_offset,
                   static_cast<int>(used), static_cast<int>(hz));
        // The sum is signed and may leave the unsigned range, so it is clamped first: a negative
        // result becomes 0 instead of a huge frequency.
        frequency.SetFrequency(static_cast<uint32_t>(std::clamp<int64_t>(hz, 0, UINT32_MAX)));
    }

    // 4.
    m_lfo_applied = Clamp32(a);
    m_carriers_added = false;
}

// The offset replaces the former one rather than adding to it. The flag is raised once the new
// frequencies are in place, for the caller of TakeFrequencyChangedFlag.
void CarrierGroup::SetUcpFrequencyOffset(int32_t offset)
{
    m_ucp_frequency_offset = offset;
    UpdateCarrierFrequencies();
    m_frequency_changed = true;
}

void CarrierGroup::SetFllOffset(int32_t ppb)
{
    // 1. The ODU's share from the unclamped value.
    ++m_fll_updates;
    if (!m_odu_10mhz) {
        m_fll_odu = 0;
    } else {
        // MHz times ppb gives thousandths of a Hz, hence the division by 1000: 13050 MHz at 100
        // ppb is 1305 Hz. An ODU that doesn't use the 10 MHz reference gets no share.
        const double scaled = m_up_translation * ppb * m_spectral_sign;
        m_fll_odu = Clamp32(SaturatingCast<int64_t>(scaled) / 1000);
    }
    // 2.
    m_fll_value = std::clamp(ppb, -kFllLimit, kFllLimit);
    m_last_fll_update = GetTick();
    // 3. The value the carriers use.
    if (m_lfo_algorithm == 1) {
        m_applied_fll = m_fll_value;
        m_applied_odu = m_fll_odu;
    } else {
        // Outside acquisition the applied values stay frozen, so the carriers don't follow every
        // FLL change. The value being replaced is saved first, because the next step may need to
        // return to it.
        if (m_acquisition_mode) {
            m_previous_fll = m_applied_fll;
            m_applied_fll = m_fll_value;
            m_applied_odu = m_fll_odu;
        }
        // Holds only for the first update after acquisition ends, and only within 500 ms. It goes
        // back to the value in use before the last acquisition update.
        if (s_was_in_acquisition && !m_acquisition_mode &&
            GetTick() - m_acquisition_end <= kAcquisitionHoldMs) {
            m_applied_fll = m_previous_fll;
            m_applied_odu =
                Clamp32(SaturatingCast<int64_t>(m_up_translation * m_previous_fll) / 1000);
        }
        // Has to come after the test above, which relies on the mode at the previous update.
        s_was_in_acquisition = m_acquisition_mode;
    }
    // 4. The reference is locked: transmit.
    if (m_muted_for_fll) {
        // Any first update after Reload lifts the mute, whatever its value. Clearing the flag
        // keeps later updates from unmuting again.
        m_muted_for_fll = false;
        if (ExtIntf* ext = Ext())
            ext->GetMuteOwners()->Unmute(m_owner_bit);
        PrintLevel(0, "Tx UnMuted:NCR-10M FLL Locked\n");
    }
}

// The end time is taken only on the change from on to off. Repeated calls with off don't extend
// the hold time that SetFllOffset checks.
void CarrierGroup::SetAcquisitionMode(bool on)
{
    if (m_acquisition_mode && !on)
        m_acquisition_end = GetTick();
    m_acquisition_mode = on;
}

// Corrects a copy in the working record and leaves the carrier in the set as it was. The result is
// then read by calling the getters with id 0, and the next call overwrites it.
bool CarrierGroup::ApplyCarrierCorrection(uint32_t id, float power_tenths, int32_t frequency_offset,
                                          int32_t timing)
{
    CarrierInfo* carrier = Find(id);
    if (!carrier) {
        PrintLevel(4, kNoCarrier, static_cast<int>(id), 1757);
        return false;
    }
    if (!m_working)
        return false;
    m_working->CopyFrom(*carrier);
    // Starts from the nominal frequency, not the current one, so the offset replaces earlier
    // corrections instead of adding to them.
    if (m_working->frequency)
        m_working->frequency->SetFrequency(static_cast<uint32_t>(
            static_cast<int64_t>(m_working->frequency->GetNominalFrequency()) + frequency_offset));
    m_working->ApplyPowerCorrection(power_tenths);
    m_working->timing = timing;
    return true;
}

uint32_t CarrierGroup::ApplyCarrierCorrection(uint32_t id, float power_tenths,
                                              int32_t frequency_offset, uint32_t timing)
{
    return ApplyCarrierCorrection(id, power_tenths, frequency_offset, static_cast<int32_t>(timing));
}

// Returns true even without an external interface, in which case the outputs are left untouched.
bool CarrierGroup::GetBurstCalibrationParams(uint32_t frequency, bool flag, int16_t* i, int16_t* q,
                                             int16_t* phase, int16_t* gain)
{
    if (ExtIntf* ext = Ext())
        ext->GetBurstCalibrationParams(frequency, flag, i, q, phase, gain);
    return true;
}

bool CarrierGroup::IsCarrierPowerValid(uint32_t id) const
{
    const CarrierInfo* carrier = Find(id);
    return carrier && carrier->power && carrier->power->IsValid();
}

// Id 0 selects the working record filled by ApplyCarrierCorrection; the frequency and power
// getters below do the same. True means that the carrier exists: if it has no frequency part, the
// outputs aren't written.
bool CarrierGroup::GetCarrierSynthWords(uint32_t id, uint16_t* integer, uint32_t* fraction) const
{
    const CarrierInfo* carrier = id == 0 ? m_working.get() : Find(id);
    if (!carrier) {
        PrintLevel(4, kNoCarrier, static_cast<int>(id), 860);
        return false;
    }
    if (carrier->frequency)
        carrier->frequency->GetCurrentWords(integer, fraction);
    return true;
}

bool CarrierGroup::GetCarrierFrequency(uint32_t id, int32_t* frequency) const
{
    const CarrierInfo* carrier = id == 0 ? m_working.get() : Find(id);
    if (!carrier) {
        PrintLevel(4, kNoCarrier, static_cast<int>(id), 915);
        return false;
    }
    if (frequency && carrier->frequency)
        *frequency = static_cast<int32_t>(carrier->frequency->GetFrequency());
    return true;
}

bool CarrierGroup::GetCarrierPowerWords(uint32_t id, int32_t* first, int32_t* second) const
{
    const CarrierInfo* carrier = id == 0 ? m_working.get() : Find(id);
    if (!carrier) {
        PrintLevel(4, kNoCarrier, static_cast<int>(id), 889);
        return false;
    }
    if (!carrier->power)
        return true;
    // The A words serve the working record, and the set's carriers once a nominal carrier has been
    // in use. m_nominal_valid is changed only by ApplyUcpCorrection, so after AddCarriers resets
    // the nominal id the choice stays as it was until the next repricing correction.
    if (id == 0 || m_nominal_id != 0 || m_nominal_valid)
        carrier->power->GetWordsA(first, second);
    else
        carrier->power->GetWordsB(first, second);
    return true;
}

bool CarrierGroup::GetWorkingCarrierTiming(int32_t* timing) const
{
    if (timing)
        *timing = m_working ? m_working->timing : 0;
    return true;
}

bool CarrierGroup::GetPowerHeadroom(uint8_t* headroom) const
{
    // 255 means that no nominal carrier is chosen. It can't be mistaken for a result, since
    // Headroom returns even numbers only.
    if (headroom)
        *headroom = m_nominal_id != 0 ? Headroom(m_max_power, PowerOf(m_nominal.get())) : 255;
    return true;
}

uint8_t CarrierGroup::GetPowerHeadroom()
{
    uint8_t headroom = 0;
    GetPowerHeadroom(&headroom);
    return headroom;
}

bool CarrierGroup::GetCarrierPowerHeadroom(uint32_t id, uint8_t* headroom) const
{
    const CarrierInfo* carrier = Find(id);
    // An unknown carrier reports 0, the same as one with no room left, unlike the 255 used for a
    // missing nominal carrier.
    if (headroom)
        *headroom = carrier ? Headroom(m_max_power, PowerOf(carrier)) : 0;
    return true;
}

bool CarrierGroup::GetCurrentPower(uint32_t* word) const
{
    const float power = PowerOf(m_nominal.get());
    // Hands over the bits of the float, not a converted number: 1.0 arrives as 0x3F800000.
    if (word)
        memcpy(word, &power, sizeof *word);
    return true;
}

// ---- Zenta mid-carrier power ----

void CarrierGroup::ProgramMidCarrierPower(bool force)
{
    ExtIntf* ext = Ext();
    // Without force, the transmitter is programmed only once and later calls just pass the stored
    // limits to the new records. Without an external interface that is all that happens.
    if ((force || !m_mid_power_programmed) && ext) {
        // 1. Halfway between the carriers of the highest and the lowest nominal power.
        const CarrierInfo* high = nullptr;
        const CarrierInfo* low = nullptr;
        for (const auto& entry : m_carriers) {
            const CarrierInfo* carrier = entry.second.get();
            const float nominal = carrier->power->GetNominalPower();
            // Carriers are chosen by nominal power, but the midpoint uses their present power. A
            // single carrier is both highest and lowest, so the midpoint is its own power.
            if (!high || nominal > high->power->GetNominalPower())
                high = carrier;
            if (!low || nominal < low->power->GetNominalPower())
                low = carrier;
        }
        // Only an empty set gets here. If nothing has been programmed yet the flag stays false, so
        // a later call with carriers tries again.
        if (!high) {
            PrintLevel(
                1,
                "There are no carriers set while attempting to determine the mid carrier power\n");
            if (m_mid_power_programmed)
                SpreadMidPower();
            return;
        }
        const float mid = (high->power->GetPower() + low->power->GetPower()) * 0.5f;
        // 2. Band and range of the superframe centre.
        m_mid_power_programmed = true;
        const uint32_t centre = static_cast<uint32_t>(m_superframe_centre);
        const bool band = centre > m_band_select_cutoff && ext->HasTxBandpassFilter();
        const float range = ext->InterpolateFloatAtFrequency(centre, band);
        // 3. The power the calibration can give.
        float p = ZentaAdjustMidPower(ext, mid, centre, range, band);
        // The floor is applied last and so wins if it lies above the cap.
        p = std::min(p, m_power_cap);
        p = std::max(p, m_power_floor);
        m_mid_carrier_power = p;
        // 4. Programmed with the transmitter muted.
        TxMuteOwners* owners = ext->GetMuteOwners();
        // The mute is lifted only if it was set here. If this owner was already muted, as while
        // waiting for the FLL to lock, unmuting would end that wait too early.
        const bool muted_here = (owners->GetMask() & m_owner_bit) == 0;
        if (muted_here)
            owners->Mute(m_owner_bit);
        m_power_setting = ZentaProgramMidPower(ext, p, centre, band);
        if (muted_here)
            owners->Unmute(m_owner_bit);
        // 5. The limits around it.
        m_max_power = std::min(p, m_power_cap);
        // Leaves a window that reaches down from the programmed power by the range. With p -10, a
        // range of 20 and a floor of -35, the carriers may use -30 to -10.
        m_min_power = std::max(p - range, m_power_floor);
    }
    SpreadMidPower();
}

// Also run when nothing was reprogrammed, because records built by AddCarriers don't yet hold the
// stored mid power. The cast leaves power records of other types with the limits alone.
void CarrierGroup::SpreadMidPower()
{
    for (auto& entry : m_carriers) {
        PowerInfo* power = entry.second->power.get();
        power->SetMaxPower(m_max_power);
        power->SetMinPower(m_min_power);
        if (auto* zenta = dynamic_cast<ZentaPowerInfo*>(power))
            zenta->SetMidPower(m_mid_carrier_power, m_band_select_cutoff);
    }
}

// ---- Power corrections ----

float CarrierGroup::GetUCPPowerCorrection(float delta) const
{
    // Works on the size of the difference, so with positive parameters a step down gets an
    // addition too. With alpha 0.375 and limit 4, a delta of 2 gives 0.75, and a delta of -6 gives
    // the maximum of 1.5.
    const double a = std::fabs(delta);
    const double alpha = GetAlpha();
    const double limit = GetLimit();
    if (a == 0)
        return 0.0f;
    if (a < limit)
        return static_cast<float>(alpha * a);
    return static_cast<float>(alpha * limit);
}

float CarrierGroup::CalculateNominalCarrierPower(float new_cn0, float old_cn0)
{
    float result;
    // The first nominal carrier starts from its own power plus any positive UCP offset, given in
    // tenths, and the full compensation: -40 + 15 / 10 + 1.5 = -37. The offset is then cleared.
    if (!m_nominal_established) {
        const float current = PowerOf(m_nominal.get());
        m_nominal_power = current;
        const float po = m_ucp_power_offset > 0 ? m_ucp_power_offset / 10 : 0.0f;
        const double params = GetAlpha() * GetLimit();
        result = static_cast<float>(current + po + params);
        PrintLevel(5, "CalculateNominalCarrierPower current_power %f ucp_po %f params %f\n",
                   current, po, params);
        PrintLevel(5, "alpha %f limit %f\n", GetAlpha(), GetLimit());
        m_ucp_power_offset = 0.0f;
    } else {
        // Later nominal carriers continue from the last nominal power, moved by the change in
        // required C/N0 plus its compensation. From 60 to 62 with the parameters 0.375 and 4, the
        // power rises by 2.75.
        float delta = new_cn0 - old_cn0;
        if (m_nominal_id != 0) {
            const float correction = GetUCPPowerCorrection(delta);
            PrintLevel(5, "GetUCPPowerCorrection cn %f cn0 %f correction %f\n", new_cn0, old_cn0,
                       delta + correction);
            delta += correction;
        }
        PrintLevel(3,
                   "CalculateNominalCarrierPower newcn %f oldcn %f delta_p %f m_old_nominal_power "
                   "%f po %f \n",
                   new_cn0, old_cn0, delta, m_nominal_power, m_ucp_power_offset);
        result = m_nominal_power + delta;
    }
    return std::min(result, m_max_power);
}

// Returns false for id 0 or an unknown carrier, which sends ApplyUcpCorrection back to the
// reference. The same carrier with nothing changed keeps its corrected power, since copying it
// again would lose that.
bool CarrierGroup::UpdateNominalCarrier(uint32_t id)
{
    const CarrierInfo* carrier = id == 0 ? nullptr : Find(id);
    if (!carrier || !m_nominal)
        return false;
    if (id == m_nominal_id && !m_carriers_changed && !m_compensation_changed)
        return true;
    m_nominal->CopyFrom(*carrier);
    // Set before the power is calculated, because CalculateNominalCarrierPower compensates only
    // when the id isn't 0.
    m_nominal_id = id;
    const float new_cn0 = Cn0Of(m_nominal.get());
    const float old_cn0 = m_nominal_cn0;
    const float power = CalculateNominalCarrierPower(new_cn0, old_cn0);
    if (m_nominal->power)
        m_nominal->power->SetPower(power);
    PrintLevel(5, "UpdateNominalCarrier new nominal carrier %d oldcn %f newdn %f\n",
               static_cast<int>(id), old_cn0, new_cn0);
    m_nominal_cn0 = new_cn0;
    m_nominal_power = PowerOf(m_nominal.get());
    const uint32_t block_bytes =
        static_cast<uint32_t>(BlockBytesOfCode(m_nominal->block_size_code));
    // Listeners get the new capacity: 10 timeslots of 438-byte blocks give 10 x 438 x 64 = 280320.
    m_payload_callback.Invoke(m_nominal->timeslot_count * block_bytes * 64);
    m_frame_callback.Invoke(m_nominal->timeslot_count);
    // Set only now, because the calculation above still had to tell a first nominal carrier from a
    // later one.
    m_nominal_established = true;
    return true;
}

uint32_t CarrierGroup::ApplyUcpCorrection(float power_tenths, int32_t frequency_offset,
                                          int32_t timing_offset, uint32_t nominal_carrier_id)
{
    // 1.
    m_ucp_frequency_offset = frequency_offset;
    m_ucp_timing_offset = timing_offset;
    m_ucp_power_offset = power_tenths;
    // 2. The same nominal carrier without a power correction: timing and frequencies only.
    const bool unchanged = nominal_carrier_id == m_nominal_id && power_tenths == 0 &&
                           !m_carriers_changed && !m_compensation_changed;
    // Repricing is skipped when nothing that affects power has changed. The timing and frequency
    // steps after this block run in either case.
    if (!unchanged) {
        // 3. The base the carriers follow.
        float base_power;
        float base_requested;
        float base_cn0;
        if (!UpdateNominalCarrier(nominal_carrier_id)) {
            m_nominal_id = 0;
            if (m_nominal)
                m_nominal->id = 0;
            m_nominal_established = false;
            base_power = PowerOf(m_reference.get());
            // Stored before the map gain is added, so the reference power shown on the console
            // leaves that gain out.
            m_reference_power = base_power;
            if (m_mobile)
                base_power = WithMapGain(base_power);
            base_cn0 = Cn0Of(m_reference.get());
            base_requested = base_power;
            m_nominal_valid = false;
        } else {
            m_nominal->ApplyPowerCorrection(power_tenths);
            base_power = PowerOf(m_nominal.get());
            m_nominal_power = base_power;
            base_requested = m_nominal->power ? m_nominal->power->GetRequestedPower() : 0.0f;
            base_cn0 = m_nominal_cn0;
            // Works back to what the reference carrier would need now. With the nominal carrier at
            // -30 dBm needing 66 and the reference needing 60, that is -36 dBm.
            m_reference_power = base_power + Cn0Of(m_reference.get()) - m_nominal_cn0;
            m_nominal_valid = true;
        }
        // 4. Every carrier from the base.
        m_carriers_changed = false;
        m_compensation_changed = false;
        for (auto& entry : m_carriers) {
            PowerInfo* power = entry.second->power.get();
            if (!power)
                continue;
            // Compensation applies only with a nominal carrier. For a carrier needing 62 against a
            // base of 66, delta is -4 and becomes -2.5 with a correction of 1.5. The requested
            // power below takes the plain -4.
            float delta = power->required_cn0 - base_cn0;
            if (m_nominal_id != 0) {
                delta += GetUCPPowerCorrection(delta);
                PrintLevel(5, "GetUCPPowerCorrection cn %f cn0 %f correction %f\n",
                           power->required_cn0, base_cn0, delta);
            }
            power->SetRequestedPower(base_requested + power->required_cn0 - base_cn0);
            power->SetPower(base_power + delta);
        }
        // 5.
        CheckMinimumPower();
    }
    // 6.
    if (ExtIntf* ext = Ext())
        ext->AdjustFsd(static_cast<uint32_t>(m_ucp_timing_offset));
    UpdateCarrierFrequencies();
    m_frequency_changed = true;
    return 1;
}

bool CarrierGroup::SetReferenceCarrierPower(float p)
{
    if (!m_reference || !m_reference->power)
        return true;  // no power records: nothing to move
    m_reference->power->SetPower(p);
    const float old_cn0 = Cn0Of(m_reference.get());
    m_reference_power = p;
    for (auto& entry : m_carriers) {
        PowerInfo* power = entry.second->power.get();
        // The limits may still be the narrow window around the old mid power, so they are opened
        // to the configured range before the new powers are set. ProgramMidCarrierPower(true) then
        // builds a new window from those powers.
        if (m_family == 1) {
            power->SetMaxPower(m_power_cap);
            power->SetMinPower(m_power_floor);
        }
        // Plain C/N0 scaling without UCP compensation. All three powers are set alike, so effects
        // of earlier corrections on the carriers are dropped.
        const float q = p + power->required_cn0 - old_cn0;
        power->SetPower(q);
        power->SetNominalPower(q);
        power->SetRequestedPower(q);
    }
    if (m_family == 1)
        ProgramMidCarrierPower(true);
    CheckMinimumPower();
    return true;
}

void CarrierGroup::ReportMinimumPower(float power)
{
    ReportEvent(0, kMinimumPowerEvent, kMinimumPowerText, power);
}

void CarrierGroup::CheckMinimumPower()
{
    // Starts at 0, so requested powers above 0 dBm don't count, and an empty set gives 0.
    float lowest = 0.0f;
    for (const auto& entry : m_carriers)
        if (entry.second->power)
            lowest = std::min(lowest, entry.second->power->GetRequestedPower());
    // Back within range: the repeating report is stopped and both marks are reset, so the next
    // drop is reported at once.
    if (m_min_power <= lowest && m_timer.IsActive()) {
        m_timer.Deactivate();
        m_reported = 0.0f;
        m_lowest_reported = m_min_power;
        return;
    }
    // Only a new low counts. With a minimum of -35, a request of -38 is reported at once and
    // starts the timer; a later -40 is only noted and goes out when the timer fires.
    if (lowest < m_lowest_reported) {
        m_lowest_reported = lowest;
        if (!m_timer.IsActive()) {
            ReportMinimumPower(lowest);
            m_timer.Start(m_event_interval);
        }
    }
}

void CarrierGroup::OnCarrierTimer(unsigned int, void*)
{
    // A new low noted since the last report replaces the stored one; otherwise the former value is
    // reported again. Resetting the mark afterwards lets the next check note a low again, and
    // restarting the timer repeats the report until CheckMinimumPower stops it.
    if (m_lowest_reported != m_min_power)
        m_reported = m_lowest_reported;
    ReportMinimumPower(m_reported);
    m_lowest_reported = m_min_power;
    m_timer.Start(m_event_interval);
}

// ---- Console ----

void CarrierGroup::PrintInroute(Writable& out, int argc, char** argv)
{
    // Only the exact form with "power" prints the table; anything else shows the usage text.
    if (argc != 2 || strcmp(argv[1], "power") != 0) {
        out.Printf("usage: inroute power\n");
        return;
    }
    out.Printf("\r\n");
    out.Printf("Inroute ID   Frequency   Init Power  UCP Power Actual Power  Validity\r\n");
    out.Printf("----------   ---------   ----------  --------- ------------  --------\r\n");
    for (const auto& entry : m_carriers) {
        const CarrierInfo& carrier = *entry.second;
        const PowerInfo* power = carrier.power.get();
        out.Printf("%10d%11d%10.1f%12.1f%10.1f%15s\r\n", static_cast<int>(entry.first),
                   static_cast<int>(carrier.frequency->GetFrequency()), power->GetNominalPower(),
                   power->GetRequestedPower(), power->GetPower(),
                   power->IsValid() ? "Valid" : "Invalid");
    }
    out.Printf("%s\r\n", std::string(67, '-').c_str());
    out.Printf("Nominal Carrier id = %d\r\n", static_cast<int>(m_nominal_id));
    out.Printf("Reference carrier init power = %f\r\n", PowerOf(m_reference.get()));
    out.Printf(
        "Estimated reference carrier power = %f\r\nCurrent Max Power: %f\nCurrent Min Power: %f\n",
        m_reference_power, m_max_power, m_min_power);
}

void CarrierGroup::PrintLfo(Writable& out)
{
    out.Printf("Local Freq Offset Correction Applied: %d\r\n", m_lfo_applied);
    // Worked out from the newest FLL values, while the line above shows the offset last applied.
    // With the acquisition algorithm the two can differ for a long time.
    out.Printf("Running Freq Offset: %d\r\n",
               Clamp32(m_fll_odu + FllPart(m_fll_value, m_centre_frequency)));
    out.Printf("Tx Mute State: %s\n", m_muted_for_fll ? "Muted" : "Unmuted");
    out.Printf("Last FLL Update time: %u\n", m_last_fll_update);
    out.Printf("Current Time: %u\n", GetTick());
    out.Printf("Freq Offset Correction: %s",
               m_lfo_algorithm == 1 ? "Continuous\r\n" : "LFO @Acquisition\r\n");
    out.Printf("Local Freq Offset Correction Limit: %d\r\n", m_lfo_limit);
    out.Printf("Spectral Inversion: %s\r\n", m_spectral_sign < 0 ? "True" : "False");
}

void CarrierGroup::ReferencePowerCommand(Writable& out, int argc, char** argv)
{
    if (argc == 2) {
        const char* text = argv[1];
        // strspn gives the length of the leading part made of allowed characters, so only a text
        // made wholly of them ends there. An empty argument passes this test and is turned away by
        // sscanf.
        const bool allowed = text[strspn(text, "+-0123456789.")] == '\0';
        float value = 0.0f;
        // Only the characters of a plain decimal number, and a number read from them ("-"
        // or "." alone read none and would set an unset value).
        if (!allowed || sscanf(text, "%f", &value) != 1) {
            out.Printf("Invalid character in input: %s\n", text);
            return;
        }
        SetReferenceCarrierPower(value);
    }
    // Also reached without an argument, so the bare command only shows the value.
    out.Printf("Tx Reference Power    = %6.2f dbm\n", m_reference_power);
}

}  // namespace Corvane
