#include "messages/NmsInfoRequestDataMsg.h"

#include <strings.h>

#include <new>

namespace {

// Request names by number; null where a number has none.
const char* const kRequestNames[NmsInfoRequestDataMsg::kUnknownRequest] = {
    "Get LL Stats",
    "Reset LL Stats",
    "Get LL Params",
    nullptr,
    nullptr,
    nullptr,
    "Get SPOOF Stats",
    "Reset SPOOF Stats",
    "Get SPOOF Params",
    "Get IP Stats",
    "Reset IP Stats",
    "Get TUNNEL Stats",
    "Reset TUNNEL Stats",
    "Get TUNNEL Params",
    "Get NETWORK Stats",
    "Reset NETWORK Stats",
    "Get NETWORK Params",
    "Get Route Stats",
    "Reset Route Stats",
    "Get Route Params",
    "Get ARP Stats",
    "Reset ARP Stats",
    "Get ARP Params",
    "Get Packet Socket Stats",
    "Reset Packet Socket Stats",
    "Get Packet Socket Params",
    "Set Remote Tx Power",
    "Reset Remote",
    "Bounce LL",
    "Get SAR Stats",
    "Reset SAR Stats",
    "Get SAR Params",
    "Get RemoteHandler Stats",
    "Reset RemoteHandler Stats",
    "Get RemoteHandler Params",
    "Re-acq Remote",
    "Get QoS Stats",
    "Reset QoS Stats",
    "Get QoS Params",
    "Get Net Enc Stats",
    "Get Net Enc Sess Stats",
    "Get Enc Stats",
    "Get Enc Sess Stats",
    "Get IPv4 Stats",
    "Get UDP Stats",
    "Get Compression Stats",
    "Get Broadcast Stats",
    "Get Multicast Stats",
    "Get Ethernet Stats",
    "Reset Ethernet Stats",
    "Get SCPC Stats",
    "Get TDMA Stats",
    "Start Cross Pol. CW Test",
    "Stop Cross Pol. CW Test",
    "Start Cross Pol. PN Test",
    "Stop Cross Pol. PN Test",
    "Set/Reset ODU Tx DC Power",
    "Set/Reset ODU Tx 10M",
    "Set/Reset ODU Rx DC Power",
    "Set/Reset ODU Rx 10M",
};

const char* const kStatusTexts[] = {
    "OK", "Request type not supported", "Network not found", "Remote not found", "Request failed",
};

}  // namespace

NmsInfoRequestDataMsg::NmsInfoRequestDataMsg() : NmsInfoRequestDataMsg(0, 0, 0, 0, 0, 0, false, 0)
{}

NmsInfoRequestDataMsg::NmsInfoRequestDataMsg(int32_t word_a, int32_t word_b, int32_t request_type,
                                             int32_t correlation, int32_t word_d, int32_t word_e,
                                             bool reset, uint32_t word_f)
    : Message(kType, kVersion), m_word_a(word_a), m_word_b(word_b), m_request_type(request_type),
      m_correlation(correlation), m_reset(reset), m_word_d(word_d), m_word_e(word_e),
      m_word_f(word_f)
{}

NmsInfoRequestDataMsg::NmsInfoRequestDataMsg(int32_t word_a, int32_t request_type, bool reset)
    : NmsInfoRequestDataMsg(word_a, 0, request_type, 0, 0, 0, reset, 0)
{}

NmsInfoRequestDataMsg::NmsInfoRequestDataMsg(const void* body, uint32_t length)
    : NmsInfoRequestDataMsg()
{
    Decode(body, length);
}

bool NmsInfoRequestDataMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_word_a) && xdr->XdrInt(&m_word_b) &&
           xdr->XdrInt(&m_request_type) && xdr->XdrLong(&m_word_d) && xdr->XdrInt(&m_correlation) &&
           xdr->XdrLong(&m_word_e) && xdr->XdrBool(&m_reset) && xdr->XdrUInt(&m_word_f);
}

const char* NmsInfoRequestDataMsg::GetRequestName(int32_t request_type)
{
    if (request_type < 0 || request_type >= kUnknownRequest)
        return "";
    const char* name = kRequestNames[request_type];
    return name ? name : "";
}

int32_t NmsInfoRequestDataMsg::GetRequestType(const char* name)
{
    if (!name)
        return kUnknownRequest;
    for (int32_t i = 0; i < kUnknownRequest; ++i) {
        if (kRequestNames[i] && strcasecmp(kRequestNames[i], name) == 0)
            return i;
    }
    return kUnknownRequest;
}

bool NmsInfoRequestDataMsg::operator==(const NmsInfoRequestDataMsg& other) const
{
    return Message::operator==(other) && m_word_a == other.m_word_a && m_word_b == other.m_word_b &&
           m_request_type == other.m_request_type && m_correlation == other.m_correlation &&
           m_reset == other.m_reset && m_word_d == other.m_word_d && m_word_e == other.m_word_e &&
           m_word_f == other.m_word_f;
}

NmsInfoRequestRspMsg::NmsInfoRequestRspMsg() : NmsInfoRequestRspMsg(kStatusOk, nullptr) {}

NmsInfoRequestRspMsg::NmsInfoRequestRspMsg(int32_t status, NmsInfoRequestEntryList* entries)
    : Message(kType, kVersion), m_flag(false), m_status(status), m_request_type(0),
      m_correlation(0), m_reset(0), m_entries(entries)
{}

NmsInfoRequestRspMsg::NmsInfoRequestRspMsg(const void* body, uint32_t length)
    : NmsInfoRequestRspMsg()
{
    Decode(body, length);
}

NmsInfoRequestRspMsg::~NmsInfoRequestRspMsg()
{
    delete m_entries;
}

void NmsInfoRequestRspMsg::SetEntries(NmsInfoRequestEntryList* entries)
{
    if (entries == m_entries)
        return;
    delete m_entries;
    m_entries = entries;
}

bool NmsInfoRequestRspMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrBool(&m_flag) || !xdr->XdrInt(&m_status) ||
        !xdr->XdrInt(&m_request_type) || !xdr->XdrInt(&m_correlation) || !xdr->XdrInt(&m_reset))
        return false;

    if (!xdr->IsDecoding()) {
        int32_t count = m_entries ? m_entries->Count() : 0;
        if (!xdr->XdrInt(&count))
            return false;
        if (m_entries) {
            for (NmsInfoRequestEntry* entry : *m_entries) {
                if (!entry->XdrProc(xdr))
                    return false;
            }
        }
        return true;
    }

    SetEntries(nullptr);
    if (m_status != kStatusOk)
        return true;
    int32_t count;
    if (!xdr->XdrInt(&count))
        return false;
    NmsInfoRequestEntryList* entries = new (std::nothrow) NmsInfoRequestEntryList();
    if (!entries)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        NmsInfoRequestEntry* entry = new (std::nothrow) NmsInfoRequestEntry();
        if (!entry || !entry->XdrProc(xdr)) {
            delete entry;
            delete entries;
            return false;
        }
        if (!entries->Append(entry)) {
            delete entries;
            return false;
        }
    }
    m_entries = entries;
    return true;
}

const char* NmsInfoRequestRspMsg::GetStatusText(int32_t status)
{
    if (status < 0 || status > kStatusFailed)
        return "";
    return kStatusTexts[status];
}

bool NmsInfoRequestRspMsg::operator==(const NmsInfoRequestRspMsg& other) const
{
    if (!Message::operator==(other) || m_flag != other.m_flag || m_status != other.m_status ||
        m_request_type != other.m_request_type || m_correlation != other.m_correlation ||
        m_reset != other.m_reset)
        return false;
    NmsInfoRequestEntryList none;
    return (m_entries ? *m_entries : none).SameEntries(other.m_entries ? *other.m_entries : none);
}
