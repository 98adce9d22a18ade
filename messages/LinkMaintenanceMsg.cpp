#include "messages/LinkMaintenanceMsg.h"

namespace Corvane {

namespace {

const uint32_t kLastSectionStart = 1379;
// Bytes per entry that the encoder counts on, and what an entry takes on the wire.
const uint32_t kUcpEstimate = 10;
const uint32_t kAuthEstimate = 20;
const uint32_t kUcpBytes = 12;
const uint32_t kAuthBytes = 28;
const uint32_t kMaxCount = 0xffff;

bool CodeRecord(CXDR* xdr, LinkMaintenanceMsg::UCPInfo* info)
{
    return xdr->XdrInt(&info->frequency_offset) && xdr->XdrShort(&info->power_offset) &&
           xdr->XdrUInt(&info->remote_did);
}

bool CodeRecord(CXDR* xdr, LinkMaintenanceMsg::LinkAuthorization* auth)
{
    return xdr->XdrUInt(&auth->remote_did) && xdr->XdrUInt(&auth->inroute) &&
           xdr->XdrUShort(&auth->hdlc_address) && xdr->XdrInt(&auth->tx_power) &&
           xdr->XdrInt(&auth->max_tx_power) && xdr->XdrBool(&auth->in_network) &&
           xdr->XdrBool(&auth->rf_network);
}

template <typename T>
bool EncodeSection(CXDR* xdr, const SharedArray<T>& records, uint32_t* cursor, uint32_t estimate)
{
    uint32_t position = xdr->GetPosition();
    if (position > kLastSectionStart)
        return false;
    uint32_t left = records.Count() > *cursor ? records.Count() - *cursor : 0;
    uint32_t n = (kLastSectionStart + 1 - position) / estimate;
    if (n > left)
        n = left;
    if (!xdr->XdrPacked16(&n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        T record = records.Get(*cursor + i);
        if (!CodeRecord(xdr, &record))
            return false;
    }
    *cursor += n;
    return true;
}

template <typename T>
bool DecodeSection(CXDR* xdr, SharedArray<T>* records, uint32_t entry_bytes)
{
    uint32_t count = 0;
    if (!xdr->XdrPacked16(&count))
        return false;
    uint32_t room = xdr->ReservableCount(count, entry_bytes, kMaxCount);
    if (room == 0 && records->Count() == 0)
        return count == 0;
    if (!records->Resize(room))
        return false;
    for (uint32_t i = 0; i < room; ++i) {
        if (!CodeRecord(xdr, &records->At(i)))
            return false;
    }
    return room == count;
}
}  // namespace

LinkMaintenanceMsg::LinkMaintenanceMsg()
    : Message(kType, kVersion), m_sequence_number(0), m_segment_count(0), m_sct_version(0),
      m_fct_version(0), m_tct_version(0), m_inroute_group(0), m_ucp_cursor(0), m_auth_cursor(0)
{}

LinkMaintenanceMsg::LinkMaintenanceMsg(const void* body, uint32_t length) : LinkMaintenanceMsg()
{
    Decode(body, length);
}

LinkMaintenanceMsg::LinkMaintenanceMsg(const LinkMaintenanceMsg& other)
    : Message(other), m_sequence_number(other.m_sequence_number),
      m_segment_count(other.m_segment_count), m_sct_version(other.m_sct_version),
      m_fct_version(other.m_fct_version), m_tct_version(other.m_tct_version),
      m_inroute_group(other.m_inroute_group), m_ucp_cursor(other.m_ucp_cursor),
      m_auth_cursor(other.m_auth_cursor)
{
    // Arrays of the copy's own, each built at its final size at once.
    m_ucp_infos.AssignCopy(other.m_ucp_infos);
    m_authorizations.AssignCopy(other.m_authorizations);
}

LinkMaintenanceMsg::~LinkMaintenanceMsg() {}

void LinkMaintenanceMsg::SetSiVersions(uint32_t sct, uint32_t fct, uint32_t tct)
{
    m_sct_version = sct;
    m_fct_version = fct;
    m_tct_version = tct;
}

bool LinkMaintenanceMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrUShort(&m_sequence_number) ||
        !xdr->XdrUInt(&m_segment_count) || !xdr->XdrPacked8(&m_sct_version) ||
        !xdr->XdrPacked8(&m_fct_version) || !xdr->XdrPacked8(&m_tct_version) ||
        !xdr->XdrUShort(&m_inroute_group))
        return false;
    if (xdr->IsDecoding()) {
        return DecodeSection(xdr, &m_ucp_infos, kUcpBytes) &&
               DecodeSection(xdr, &m_authorizations, kAuthBytes);
    }
    return EncodeSection(xdr, m_ucp_infos, &m_ucp_cursor, kUcpEstimate) &&
           EncodeSection(xdr, m_authorizations, &m_auth_cursor, kAuthEstimate);
}

bool LinkMaintenanceMsg::AddUcpInfo(int32_t frequency_offset, int16_t power_offset,
                                    uint32_t remote_did)
{
    UCPInfo info;
    info.frequency_offset = frequency_offset;
    info.power_offset = power_offset;
    info.remote_did = remote_did;
    return m_ucp_infos.Append(info);
}

bool LinkMaintenanceMsg::AddLinkAuthorization(uint32_t remote_did, uint32_t inroute,
                                              uint16_t hdlc_address, int32_t tx_power,
                                              int32_t max_tx_power, bool in_network,
                                              bool rf_network)
{
    LinkAuthorization auth;
    auth.remote_did = remote_did;
    auth.inroute = inroute;
    auth.hdlc_address = hdlc_address;
    auth.tx_power = tx_power;
    auth.max_tx_power = max_tx_power;
    auth.in_network = in_network;
    auth.rf_network = rf_network;
    return m_authorizations.Append(auth);
}

bool LinkMaintenanceMsg::FindUcpInfo(uint32_t remote_did, int16_t* power_offset,
                                     int32_t* frequency_offset) const
{
    for (uint32_t i = 0; i < m_ucp_infos.Count(); ++i) {
        const UCPInfo& info = m_ucp_infos.Get(i);
        if (info.remote_did != remote_did)
            continue;
        if (power_offset)
            *power_offset = info.power_offset;
        if (frequency_offset)
            *frequency_offset = info.frequency_offset;
        return true;
    }
    return false;
}

bool LinkMaintenanceMsg::FindLinkAuthorization(uint32_t remote_did, uint32_t* inroute,
                                               uint16_t* hdlc_address, int32_t* tx_power,
                                               int32_t* max_tx_power, bool* in_network,
                                               bool* rf_network) const
{
    for (uint32_t i = 0; i < m_authorizations.Count(); ++i) {
        const LinkAuthorization& auth = m_authorizations.Get(i);
        if (auth.remote_did != remote_did)
            continue;
        if (inroute)
            *inroute = auth.inroute;
        if (hdlc_address)
            *hdlc_address = auth.hdlc_address;
        if (tx_power)
            *tx_power = auth.tx_power;
        if (max_tx_power)
            *max_tx_power = auth.max_tx_power;
        if (in_network)
            *in_network = auth.in_network;
        if (rf_network)
            *rf_network = auth.rf_network;
        return true;
    }
    return false;
}

bool LinkMaintenanceMsg::HasLinkAuthorization(uint32_t remote_did) const
{
    return FindLinkAuthorization(remote_did, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool LinkMaintenanceMsg::IsComplete() const
{
    return m_ucp_cursor >= m_ucp_infos.Count() && m_auth_cursor >= m_authorizations.Count();
}

bool LinkMaintenanceMsg::operator==(const LinkMaintenanceMsg& other) const
{
    return Message::operator==(other) && m_sequence_number == other.m_sequence_number &&
           m_segment_count == other.m_segment_count && m_sct_version == other.m_sct_version &&
           m_fct_version == other.m_fct_version && m_tct_version == other.m_tct_version &&
           m_inroute_group == other.m_inroute_group &&
           m_ucp_infos.SameElements(other.m_ucp_infos) &&
           m_authorizations.SameElements(other.m_authorizations);
}
}  // namespace Corvane
