#include "messages/LinkMaintenanceMsg_14_0.h"

#include "runtime/Print.h"

namespace Corvane {

namespace {

// Bytes per entry that the fragmenting counts on; the entries take 12 and 28 on the wire.
const uint32_t kUcpEstimate = 8;
const uint32_t kAuthEstimate = 20;
const uint32_t kUcpBytes = 12;
const uint32_t kAuthBytes = 28;

uint32_t Left(uint32_t count, uint32_t cursor)
{
    return count > cursor ? count - cursor : 0;
}

uint32_t Smaller(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// What one section of a fragment carries when it starts at position: the announced count,
// then (when it is not 0) the number of entries minus one and the entries from the cursor
// on. A section may not start above kLastSectionStart.
struct SectionPlan {
    bool fits;           // the section may start where it does
    uint32_t announced;  // the count coded first
    uint32_t n;          // entries coded
    uint32_t end;        // the position after the section
};

SectionPlan PlanSection(uint32_t position, uint32_t left, uint32_t estimate, uint32_t entry_bytes)
{
    SectionPlan plan{false, 0, 0, position};
    if (position > LinkMaintenanceMsg_14_0::kLastSectionStart)
        return plan;
    plan.fits = true;
    plan.announced =
        Smaller((LinkMaintenanceMsg_14_0::kLastSectionStart + 1 - position) / estimate, left);
    position += 2;  // the announced count
    if (plan.announced != 0) {
        // As many as keep the estimated end inside the fragment size.
        plan.n = Smaller(left, (LinkMaintenanceMsg_14_0::kFragmentSize - 1 - position) / estimate);
        plan.n = Smaller(plan.n, LinkMaintenanceMsg_14_0::kMaxEntriesPerFragment);
        position += 1 + plan.n * entry_bytes;
    }
    plan.end = position;
    return plan;
}

template <typename T>
bool EncodeSection(CXDR* xdr, const SharedArray<T>& records, uint32_t* cursor, uint32_t estimate,
                   uint32_t entry_bytes)
{
    SectionPlan plan =
        PlanSection(xdr->GetPosition(), Left(records.Count(), *cursor), estimate, entry_bytes);
    if (!plan.fits || !xdr->XdrPacked16(&plan.announced))
        return false;
    if (plan.announced == 0)
        return true;
    uint32_t minus_one = plan.n - 1;
    if (!xdr->XdrPacked8(&minus_one))
        return false;
    for (uint32_t i = 0; i < plan.n; ++i) {
        T record = records.Get(*cursor + i);
        if (!record.XdrProc(xdr))
            return false;
    }
    *cursor += plan.n;
    return true;
}

// The byte after a non-zero count decides how many entries follow; the array holds no
// more than the bytes left can fill.
template <typename T>
bool DecodeSection(CXDR* xdr, SharedArray<T>* records, uint32_t entry_bytes)
{
    uint32_t count = 0;
    if (!xdr->XdrPacked16(&count))
        return false;
    if (count == 0)
        return records->Count() == 0 || records->Resize(0);
    uint32_t minus_one = 0;
    if (!xdr->XdrPacked8(&minus_one))
        return false;
    uint32_t n = minus_one + 1;
    uint32_t room =
        xdr->ReservableCount(n, entry_bytes, LinkMaintenanceMsg_14_0::kMaxEntriesPerFragment);
    if (!records->Resize(room))
        return false;
    for (uint32_t i = 0; i < room; ++i) {
        if (!records->At(i).XdrProc(xdr))
            return false;
    }
    return room == n;
}
}  // namespace

bool LinkMaintenanceMsg_14_0::UCPInfo::XdrProc(CXDR* xdr)
{
    return xdr->XdrInt(&m_frequency_offset) && xdr->XdrShort(&m_power_offset) &&
           xdr->XdrUInt(&m_remote_did);
}

void LinkMaintenanceMsg_14_0::UCPInfo::Print() const
{
    PrintLevel(1, "\t\tFrequency Offset: %u,\n\t\tPower Offset: %u,\n\t\tRemote DID: %d,\n\n",
               static_cast<unsigned>(m_frequency_offset), static_cast<unsigned>(m_power_offset),
               static_cast<int>(m_remote_did));
}

bool LinkMaintenanceMsg_14_0::LinkAuthorization::XdrProc(CXDR* xdr)
{
    return xdr->XdrUInt(&m_remote_did) && xdr->XdrUInt(&m_inroute_group) &&
           xdr->XdrUShort(&m_hdlc_address) && xdr->XdrInt(&m_tx_power) &&
           xdr->XdrInt(&m_max_tx_power) && xdr->XdrBool(&m_in_network) && xdr->XdrBool(&m_rf_power);
}

void LinkMaintenanceMsg_14_0::LinkAuthorization::Print() const
{
    PrintLevel(1,
               "\t\tRemote DID: %u,\n\t\tIG: %u,\n\t\tHDLC: %hu,\n\t\tTX Power: %d,\n\t\tMax TX "
               "Power: %d,\n\t\tNetwork Status: %s,\n\t\tTransmit Power Type: %s,\n\n",
               m_remote_did, m_inroute_group, m_hdlc_address, m_tx_power, m_max_tx_power,
               m_in_network ? "IN_NETWORK" : "OUTOF_NETWORK",
               m_rf_power ? "RF_NETWORK" : "IF_NETWORK");
}

LinkMaintenanceMsg_14_0::LinkMaintenanceMsg_14_0()
    : Message(kType, kVersion), FragmentalItem(kFragmentSize), m_sequence_number(0),
      m_segment_count(0), m_sct_version(0), m_fct_version(0), m_tct_version(0), m_inroute_group(0),
      m_fragment(0), m_ucp_cursor(0), m_auth_cursor(0)
{}

LinkMaintenanceMsg_14_0::LinkMaintenanceMsg_14_0(const void* body, uint32_t length)
    : LinkMaintenanceMsg_14_0()
{
    Decode(body, length);
}

LinkMaintenanceMsg_14_0::LinkMaintenanceMsg_14_0(const LinkMaintenanceMsg_14_0& other)
    : Message(other), FragmentalItem(other), m_sequence_number(other.m_sequence_number),
      m_segment_count(other.m_segment_count), m_sct_version(other.m_sct_version),
      m_fct_version(other.m_fct_version), m_tct_version(other.m_tct_version),
      m_inroute_group(other.m_inroute_group), m_fragment(other.m_fragment),
      m_ucp_cursor(other.m_ucp_cursor), m_auth_cursor(other.m_auth_cursor)
{
    // Arrays of the copy's own, each built at its final size at once.
    m_ucp_infos.AssignCopy(other.m_ucp_infos);
    m_authorizations.AssignCopy(other.m_authorizations);
}

LinkMaintenanceMsg_14_0::~LinkMaintenanceMsg_14_0() {}

void LinkMaintenanceMsg_14_0::SetSiVersions(uint32_t sct, uint32_t fct, uint32_t tct)
{
    m_sct_version = sct;
    m_fct_version = fct;
    m_tct_version = tct;
}

bool LinkMaintenanceMsg_14_0::IsComplete() const
{
    return m_ucp_cursor >= m_ucp_infos.Count() && m_auth_cursor >= m_authorizations.Count();
}

bool LinkMaintenanceMsg_14_0::XdrProc(CXDR* xdr)
{
    return xdr->IsDecoding() ? DecodeFragment(xdr) : EncodeFragment(xdr);
}

bool LinkMaintenanceMsg_14_0::DecodeFragment(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrUShort(&m_sequence_number) &&
           xdr->XdrPacked8(&m_sct_version) && xdr->XdrPacked8(&m_fct_version) &&
           xdr->XdrPacked8(&m_tct_version) && xdr->XdrUShort(&m_inroute_group) &&
           xdr->XdrPacked8(&m_fragment) && DecodeSection(xdr, &m_ucp_infos, kUcpBytes) &&
           DecodeSection(xdr, &m_authorizations, kAuthBytes);
}

bool LinkMaintenanceMsg_14_0::EncodeFragment(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrUShort(&m_sequence_number) ||
        !xdr->XdrPacked8(&m_sct_version) || !xdr->XdrPacked8(&m_fct_version) ||
        !xdr->XdrPacked8(&m_tct_version) || !xdr->XdrUShort(&m_inroute_group))
        return false;

    // The last fragment is the one that carries every record left: both sections are
    // planned from the position behind the fragment byte, as they will be coded.
    uint32_t ucp_left = Left(m_ucp_infos.Count(), m_ucp_cursor);
    uint32_t auth_left = Left(m_authorizations.Count(), m_auth_cursor);
    SectionPlan ucp = PlanSection(xdr->GetPosition() + 1, ucp_left, kUcpEstimate, kUcpBytes);
    SectionPlan auth = PlanSection(ucp.end, auth_left, kAuthEstimate, kAuthBytes);
    SetLastFragment(ucp.fits && auth.fits && ucp.n == ucp_left && auth.n == auth_left);
    if (!xdr->XdrPacked8(&m_fragment) ||
        !EncodeSection(xdr, m_ucp_infos, &m_ucp_cursor, kUcpEstimate, kUcpBytes) ||
        !EncodeSection(xdr, m_authorizations, &m_auth_cursor, kAuthEstimate, kAuthBytes))
        return false;
    SetFragmentIndex(static_cast<uint8_t>(GetFragmentIndex() + 1));
    return true;
}

bool LinkMaintenanceMsg_14_0::AddUcpInfo(int32_t frequency_offset, int16_t power_offset,
                                         uint32_t remote_did)
{
    return m_ucp_infos.Append(UCPInfo(frequency_offset, power_offset, remote_did));
}

bool LinkMaintenanceMsg_14_0::AddLinkAuthorization(uint32_t remote_did, uint32_t inroute_group,
                                                   uint16_t hdlc_address, int32_t tx_power,
                                                   int32_t max_tx_power, bool in_network,
                                                   bool rf_power)
{
    if (m_authorizations.Append(LinkAuthorization(remote_did, inroute_group, hdlc_address, tx_power,
                                                  max_tx_power, in_network, rf_power)))
        return true;
    PrintLevel(1, " link authorization add fail \n");
    return false;
}

bool LinkMaintenanceMsg_14_0::FindUcpInfo(uint32_t remote_did, int16_t* power_offset,
                                          int32_t* frequency_offset) const
{
    for (uint32_t i = 0; i < m_ucp_infos.Count(); ++i) {
        const UCPInfo& info = m_ucp_infos.Get(i);
        if (info.m_remote_did != remote_did)
            continue;
        if (power_offset)
            *power_offset = info.m_power_offset;
        if (frequency_offset)
            *frequency_offset = info.m_frequency_offset;
        return true;
    }
    return false;
}

bool LinkMaintenanceMsg_14_0::FindLinkAuthorization(uint32_t remote_did, uint32_t* inroute_group,
                                                    uint16_t* hdlc_address, int32_t* tx_power,
                                                    int32_t* max_tx_power, bool* in_network,
                                                    bool* rf_power) const
{
    for (uint32_t i = 0; i < m_authorizations.Count(); ++i) {
        const LinkAuthorization& auth = m_authorizations.Get(i);
        if (auth.m_remote_did != remote_did)
            continue;
        if (inroute_group)
            *inroute_group = auth.m_inroute_group;
        if (hdlc_address)
            *hdlc_address = auth.m_hdlc_address;
        if (tx_power)
            *tx_power = auth.m_tx_power;
        if (max_tx_power)
            *max_tx_power = auth.m_max_tx_power;
        if (in_network)
            *in_network = auth.m_in_network;
        if (rf_power)
            *rf_power = auth.m_rf_power;
        return true;
    }
    return false;
}

bool LinkMaintenanceMsg_14_0::HasLinkAuthorization(uint32_t remote_did) const
{
    return FindLinkAuthorization(remote_did, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool LinkMaintenanceMsg_14_0::MergeFragment(const LinkMaintenanceMsg_14_0& other)
{
    if (!m_ucp_infos.AppendAll(other.m_ucp_infos) ||
        !m_authorizations.AppendAll(other.m_authorizations))
        return false;
    if (other.IsLastFragment()) {
        m_sequence_number = other.m_sequence_number;
        m_segment_count = other.m_segment_count;
        SetSiVersions(other.m_sct_version, other.m_fct_version, other.m_tct_version);
        m_inroute_group = other.m_inroute_group;
    }
    return true;
}

void LinkMaintenanceMsg_14_0::Print() const
{
    PrintLevel(1,
               "==LinkMaintenanceMsg_14_0==\nSequence_num: %u,\nSegment_count: %d,\nSCT "
               "Version: %d,\nFCT Version: %d,\nTCT Version: %d,\nIG: (%u)\n",
               static_cast<unsigned>(m_sequence_number), static_cast<int>(m_segment_count),
               static_cast<int>(m_sct_version), static_cast<int>(m_fct_version),
               static_cast<int>(m_tct_version), static_cast<unsigned>(m_inroute_group));
    for (uint32_t i = 0; i < m_ucp_infos.Count(); ++i) {
        PrintLevel(1, "\t==UCPInfo==\n");
        m_ucp_infos.Get(i).Print();
    }
    for (uint32_t i = 0; i < m_authorizations.Count(); ++i) {
        PrintLevel(1, "\t==LinkAuthorization==\n");
        m_authorizations.Get(i).Print();
    }
}

bool LinkMaintenanceMsg_14_0::operator==(const LinkMaintenanceMsg_14_0& other) const
{
    return Message::operator==(other) && m_sequence_number == other.m_sequence_number &&
           m_sct_version == other.m_sct_version && m_fct_version == other.m_fct_version &&
           m_tct_version == other.m_tct_version && m_inroute_group == other.m_inroute_group &&
           m_ucp_infos.SameElements(other.m_ucp_infos) &&
           m_authorizations.SameElements(other.m_authorizations);
}
}  // namespace Corvane
