#include "messages/NmsKeepAliveStatsMsg.h"

#include <cstring>
#include <tuple>

namespace {

bool XdrWords(CXDR* xdr, uint32_t* words, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!xdr->XdrUInt(&words[i]))
            return false;
    }
    return true;
}

template <size_t N>
bool XdrInts(CXDR* xdr, int32_t (&words)[N])
{
    for (int32_t& word : words) {
        if (!xdr->XdrInt(&word))
            return false;
    }
    return true;
}

template <size_t N>
bool XdrEnums(CXDR* xdr, int32_t (&words)[N])
{
    for (int32_t& word : words) {
        if (!xdr->XdrEnum(&word))
            return false;
    }
    return true;
}

// A count, then the items; decoding replaces the list item by item.
template <typename Item>
bool XdrList(CXDR* xdr, std::vector<Item>* list)
{
    uint32_t count = static_cast<uint32_t>(list->size());
    if (!xdr->XdrUInt(&count))
        return false;
    if (!xdr->IsDecoding()) {
        for (Item& item : *list) {
            if (!item.Xdr(xdr))
                return false;
        }
        return true;
    }
    list->clear();
    list->reserve(xdr->ReservableCount(count, Item::kWords * 4, UINT32_MAX));
    for (uint32_t i = 0; i < count; ++i) {
        Item item;
        if (!item.Xdr(xdr))
            return false;
        list->push_back(item);
    }
    return true;
}

}  // namespace

bool SCPCInroute::Xdr(CXDR* xdr)
{
    return XdrWords(xdr, m_words, kWords);
}
bool TDMAInroute::Xdr(CXDR* xdr)
{
    return XdrWords(xdr, m_words, kWords);
}

bool SCPCInroute::operator==(const SCPCInroute& other) const
{
    return memcmp(m_words, other.m_words, sizeof m_words) == 0;
}

bool TDMAInroute::operator==(const TDMAInroute& other) const
{
    return memcmp(m_words, other.m_words, sizeof m_words) == 0;
}

NmsKeepAliveStatsMsg::NmsKeepAliveStatsMsg() : Message(kType, kVersion)
{
    Clear();
}

NmsKeepAliveStatsMsg::NmsKeepAliveStatsMsg(const void* body, uint32_t length)
    : NmsKeepAliveStatsMsg()
{
    Decode(body, length);
}

NmsKeepAliveStatsMsg::~NmsKeepAliveStatsMsg() {}

void NmsKeepAliveStatsMsg::Clear()
{
    m_field1 = 0;
    m_field2 = 0;
    memset(m_fields3_10, 0, sizeof m_fields3_10);
    m_field11 = 0;
    memset(m_fields12_13, 0, sizeof m_fields12_13);
    m_field14 = 0;
    m_field15 = 0;
    m_field16 = 0;
    memset(m_fields17_18, 0, sizeof m_fields17_18);
    m_field19 = false;
    memset(m_fields20_34, 0, sizeof m_fields20_34);
    memset(m_fields35_36, 0, sizeof m_fields35_36);
    memset(m_fields37_39, 0, sizeof m_fields37_39);
    m_field40 = 0;
    m_scpc_inroutes.clear();
    m_tdma_inroutes.clear();
}

void NmsKeepAliveStatsMsg::SetFlagMask(uint32_t mask, bool on)
{
    m_field15 = on ? (m_field15 | mask) : (m_field15 & ~mask);
}

bool NmsKeepAliveStatsMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_field1))
        return false;
    const uint16_t version = GetVersion();
    if (version >= 3 && !xdr->XdrUInt(&m_field2))
        return false;
    if (!XdrEnums(xdr, m_fields3_10) || !xdr->XdrInt(&m_field11) || !XdrEnums(xdr, m_fields12_13))
        return false;
    if (version >= 1) {
        int32_t flags = static_cast<int32_t>(m_field15);
        if (!xdr->XdrShort(&m_field14) || !xdr->XdrEnum(&flags))
            return false;
        m_field15 = static_cast<uint32_t>(flags);
    }
    if (version >= 2) {
        if (!xdr->XdrInt(&m_field16) || !XdrEnums(xdr, m_fields17_18) ||
            !xdr->XdrBool(&m_field19) || !XdrWords(xdr, m_fields20_34, 15) ||
            !XdrInts(xdr, m_fields35_36))
            return false;
    }
    if (version >= 3) {
        if (!XdrWords(xdr, m_fields37_39, 3) || !xdr->XdrUShort(&m_field40) ||
            !XdrList(xdr, &m_scpc_inroutes) || !XdrList(xdr, &m_tdma_inroutes))
            return false;
    }
    return true;
}

bool NmsKeepAliveStatsMsg::operator==(const NmsKeepAliveStatsMsg& other) const
{
    auto words = [](const NmsKeepAliveStatsMsg& m) {
        return std::tie(m.m_field1, m.m_field2, m.m_field11, m.m_field14, m.m_field15, m.m_field16,
                        m.m_field19, m.m_field40, m.m_scpc_inroutes, m.m_tdma_inroutes);
    };
    return Message::operator==(other) && words(*this) == words(other) &&
           memcmp(m_fields3_10, other.m_fields3_10, sizeof m_fields3_10) == 0 &&
           memcmp(m_fields12_13, other.m_fields12_13, sizeof m_fields12_13) == 0 &&
           memcmp(m_fields17_18, other.m_fields17_18, sizeof m_fields17_18) == 0 &&
           memcmp(m_fields20_34, other.m_fields20_34, sizeof m_fields20_34) == 0 &&
           memcmp(m_fields35_36, other.m_fields35_36, sizeof m_fields35_36) == 0 &&
           memcmp(m_fields37_39, other.m_fields37_39, sizeof m_fields37_39) == 0;
}
