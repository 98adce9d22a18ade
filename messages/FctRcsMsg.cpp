#include "messages/FctRcsMsg.h"

#include "messages/SiTableHeaderXdr.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

constexpr uint32_t kEntryBytes = 3;  // timeslot id and repeat count

bool EncodeFrame(CXDR* xdr, const FctRcs::Frame& frame)
{
    const std::vector<FctRcs::SlotEntry>& entries = frame.entries;
    if (entries.empty() || entries.size() > FctRcsMsg::kMaxEntries)
        return false;
    uint32_t frame_id = frame.frame_id;
    uint32_t frequency = frame.centre_frequency;
    uint32_t duration = frame.duration;
    uint32_t timeslot_count = 0xF800 | (frame.timeslot_count & 0x7FF);
    uint32_t count_less_one = static_cast<uint32_t>(entries.size() - 1);
    if (!(xdr->XdrPacked16(&frame_id) && xdr->XdrUInt(&frequency) && xdr->XdrUInt(&duration) &&
          xdr->XdrPacked16(&timeslot_count) && xdr->XdrPacked8(&count_less_one)))
        return false;
    for (const FctRcs::SlotEntry& entry : entries) {
        uint32_t timeslot_id = entry.timeslot_id;
        uint32_t repeat_count = entry.repeat_count;
        if (!(xdr->XdrPacked8(&timeslot_id) && xdr->XdrPacked16(&repeat_count)))
            return false;
    }
    return true;
}

bool DecodeFrame(CXDR* xdr, FctRcs::Frame* frame)
{
    uint32_t timeslot_count, count_less_one;
    if (!(xdr->XdrPacked16(&frame->frame_id) && xdr->XdrUInt(&frame->centre_frequency) &&
          xdr->XdrUInt(&frame->duration) && xdr->XdrPacked16(&timeslot_count) &&
          xdr->XdrPacked8(&count_less_one)))
        return false;
    frame->timeslot_count = static_cast<uint16_t>(timeslot_count & 0x7FF);
    uint32_t count = count_less_one + 1;
    frame->entries.reserve(xdr->ReservableCount(count, kEntryBytes, FctRcsMsg::kMaxEntries));
    for (uint32_t n = 0; n < count; ++n) {
        FctRcs::SlotEntry entry;
        if (!(xdr->XdrPacked8(&entry.timeslot_id) && xdr->XdrPacked16(&entry.repeat_count)))
            return false;
        frame->entries.push_back(entry);
    }
    return true;
}

}  // namespace

FctRcsMsg::FctRcsMsg() : Message(kType, kVersion), m_table(new FctRcs()), m_owned(true) {}

FctRcsMsg::FctRcsMsg(FctRcs* table) : Message(kType, kVersion), m_table(table), m_owned(false) {}

FctRcsMsg::FctRcsMsg(const void* body, uint32_t length) : FctRcsMsg()
{
    Decode(body, length);
}

FctRcsMsg::~FctRcsMsg()
{
    if (m_owned)
        delete m_table;
}

Message* FctRcsMsg::MakeCatalogueInstance()
{
    FctRcsMsg* message = new FctRcsMsg();
    FctRcs::Frame frame;
    frame.entries.push_back(FctRcs::SlotEntry());
    message->m_table->AddFrame(frame);
    return message;
}

uint32_t FctRcsMsg::PeekNetworkId(const void* body, uint32_t length)
{
    return length >= 9 ? LoadBe32(static_cast<const uint8_t*>(body) + 5) : 0;
}

uint32_t FctRcsMsg::PeekInrouteGroupId(const void* body, uint32_t length)
{
    return length >= 13 ? LoadBe32(static_cast<const uint8_t*>(body) + 9) : 0;
}

bool FctRcsMsg::XdrProc(CXDR* xdr)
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

bool FctRcsMsg::EncodeTable(CXDR* xdr)
{
    const FctRcs::Frames& frames = m_table->GetFrames();
    if (frames.empty() || frames.size() > kMaxFrames)
        return false;
    uint32_t fixed = 0x80;
    uint32_t count_less_one = static_cast<uint32_t>(frames.size() - 1);
    if (!(EncodeSiTableHeader(xdr, *m_table) && xdr->XdrPacked8(&fixed) &&
          xdr->XdrPacked8(&count_less_one)))
        return false;
    for (const FctRcs::Frames::value_type& item : frames) {
        if (!EncodeFrame(xdr, item.second))
            return false;
    }
    uint32_t end_word = 0;
    return xdr->XdrUInt(&end_word);
}

bool FctRcsMsg::DecodeTable(CXDR* xdr)
{
    if (m_owned)
        m_table->Clear();

    uint32_t fixed, count_less_one;
    if (!DecodeSiTableHeader(xdr, m_table))
        return false;
    if (!(xdr->XdrPacked8(&fixed) && xdr->XdrPacked8(&count_less_one)))
        return false;

    uint32_t count = count_less_one + 1;
    for (uint32_t n = 0; n < count; ++n) {
        FctRcs::Frame frame;
        if (!DecodeFrame(xdr, &frame))
            return false;
        m_table->AddFrame(std::move(frame));
    }
    uint32_t end_word;
    return xdr->XdrUInt(&end_word);
}

}  // namespace Corvane
