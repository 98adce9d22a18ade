#include "messages/SctRcsMsg.h"

#include "messages/SiTableHeaderXdr.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

SctRcsMsg::SctRcsMsg() : Message(kType, kVersion), m_table(new SctRcs()), m_owned(true) {}

SctRcsMsg::SctRcsMsg(SctRcs* table) : Message(kType, kVersion), m_table(table), m_owned(false) {}

SctRcsMsg::SctRcsMsg(const void* body, uint32_t length) : SctRcsMsg()
{
    Decode(body, length);
}

SctRcsMsg::~SctRcsMsg()
{
    if (m_owned)
        delete m_table;
}

Message* SctRcsMsg::MakeCatalogueInstance()
{
    SctRcsMsg* message = new SctRcsMsg();
    message->m_table->AddId(0);
    return message;
}

uint32_t SctRcsMsg::PeekNetworkId(const void* body, uint32_t length)
{
    return length >= 9 ? LoadBe32(static_cast<const uint8_t*>(body) + 5) : 0;
}

uint32_t SctRcsMsg::PeekInrouteGroupId(const void* body, uint32_t length)
{
    return length >= 13 ? LoadBe32(static_cast<const uint8_t*>(body) + 9) : 0;
}

bool SctRcsMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    switch (xdr->GetOperation()) {
    case CXDR::XDR_ENCODE:
        return EncodeTable(xdr);
    case CXDR::XDR_DECODE:
        return DecodeTable(xdr);
    default:
        return false;
    }
}

bool SctRcsMsg::EncodeTable(CXDR* xdr)
{
    const std::vector<uint16_t>& ids = m_table->GetFrameIds();
    uint32_t fixed = 0x80;
    uint32_t ncr_high = m_table->GetNcrHigh();
    uint32_t ncr_low = m_table->GetNcrLow();
    uint32_t sequence = m_table->GetSequenceNumber();
    uint32_t frequency = m_table->GetCentreFrequency();
    uint32_t duration = m_table->GetInrouteDuration();
    if (!(EncodeSiTableHeader(xdr, *m_table) && xdr->XdrPacked8(&fixed) &&
          xdr->XdrPacked16(&ncr_high) && xdr->XdrUInt(&ncr_low) && xdr->XdrPacked16(&sequence) &&
          xdr->XdrUInt(&frequency) && xdr->XdrUInt(&duration)))
        return false;
    if (ids.empty() || ids.size() > kMaxIds)
        return false;

    uint32_t loop = 0xE0 | static_cast<uint32_t>(ids.size() - 1);
    if (!xdr->XdrPacked8(&loop))
        return false;
    for (uint16_t id : ids) {
        uint32_t word = id;
        if (!xdr->XdrPacked16(&word))
            return false;
    }
    uint32_t trailing = 0;
    return xdr->XdrUInt(&trailing);
}

bool SctRcsMsg::DecodeTable(CXDR* xdr)
{
    if (m_owned)
        m_table->Clear();

    uint32_t table_id, network_id, group_id, version, fixed, ncr_high, ncr_low, sequence, frequency,
        duration, loop;
    if (!(xdr->XdrPacked8(&table_id) && xdr->XdrUInt(&network_id) && xdr->XdrUInt(&group_id) &&
          xdr->XdrPacked8(&version) && xdr->XdrPacked8(&fixed) && xdr->XdrPacked16(&ncr_high) &&
          xdr->XdrUInt(&ncr_low) && xdr->XdrPacked16(&sequence) && xdr->XdrUInt(&frequency) &&
          xdr->XdrUInt(&duration) && xdr->XdrPacked8(&loop)))
        return false;
    m_table->SetTableId(static_cast<uint8_t>(table_id));
    m_table->SetNetworkId(network_id);
    m_table->SetInrouteGroupId(group_id);
    m_table->SetVersion(static_cast<uint8_t>(version));
    m_table->SetNcr(ncr_high, ncr_low);
    m_table->SetSequenceNumber(static_cast<uint16_t>(sequence));
    m_table->SetCentreFrequency(frequency);
    m_table->SetInrouteDuration(duration);

    uint32_t count = (loop & 0x1F) + 1;
    m_table->ReserveIds(xdr->ReservableCount(count, 2, kMaxIds));
    for (uint32_t n = 0; n < count; ++n) {
        uint16_t id;
        if (!xdr->XdrPacked16(&id))
            return false;
        m_table->AddId(id);
    }
    uint32_t trailing;
    return xdr->XdrUInt(&trailing);
}

}  // namespace Corvane
