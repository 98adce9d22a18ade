#include "messages/IGrpTimePlanMsg_9_0.h"

#include <cstring>

#include "runtime/ByteOrder.h"
#include "runtime/String.h"
#include "runtime/Writable.h"

namespace {

bool CodeAcqBlock(CXDR* xdr, IGrpTimePlanMsg_9_0::AcqBlock* block)
{
    return xdr->XdrPacked16(&block->hdlc) && xdr->XdrPacked16(&block->vrid_min) &&
           xdr->XdrPacked16(&block->vrid_max) && xdr->XdrPacked16(&block->vrid_any);
}

bool CodeUcpEntry(CXDR* xdr, IGrpTimePlanMsg_9_0::UcpEntry* entry)
{
    uint32_t po = static_cast<uint16_t>(entry->po);
    if (!(xdr->XdrUInt(&entry->id) && xdr->XdrPacked16(&po) && xdr->XdrPacked16(&entry->nc) &&
          xdr->XdrInt(&entry->to) && xdr->XdrInt(&entry->fo)))
        return false;
    entry->po = static_cast<int16_t>(static_cast<uint16_t>(po));
    return true;
}

bool SameAcqBlock(const IGrpTimePlanMsg_9_0::AcqBlock& a, const IGrpTimePlanMsg_9_0::AcqBlock& b)
{
    return a.hdlc == b.hdlc && a.vrid_min == b.vrid_min && a.vrid_max == b.vrid_max &&
           a.vrid_any == b.vrid_any;
}

bool SameUcpEntry(const IGrpTimePlanMsg_9_0::UcpEntry& a, const IGrpTimePlanMsg_9_0::UcpEntry& b)
{
    return a.id == b.id && a.po == b.po && a.nc == b.nc && a.to == b.to && a.fo == b.fo;
}

}  // namespace

IGrpTimePlanMsg_9_0::IGrpTimePlanMsg_9_0() : Message(kType, kVersion)
{
    memset(m_iv, 0, sizeof m_iv);
    memset(m_ucp, 0, sizeof m_ucp);
    Reset(0);
}

IGrpTimePlanMsg_9_0::IGrpTimePlanMsg_9_0(const void* body, uint32_t length) : IGrpTimePlanMsg_9_0()
{
    Decode(body, length);
}

void IGrpTimePlanMsg_9_0::Reset(uint16_t sequence)
{
    m_sequence = sequence;
    m_flags = 0;
    m_ucp_count = 0;
    m_sct_version = 0;
    m_fct_version = 0;
    m_tct_version = 0;
    m_superframe_id = 0;
    m_frame_id = 0;
    m_start_slot = 0;
    m_end_slot = 0;
    memset(&m_acq, 0, sizeof m_acq);
    memset(&m_hdlc_map, 0, sizeof m_hdlc_map);
    ClearTables();
    m_send_alternate = 0;
}

void IGrpTimePlanMsg_9_0::ClearTables()
{
    memset(m_assignment, 0, sizeof m_assignment);
    memset(m_alternate, 0, sizeof m_alternate);
}

void IGrpTimePlanMsg_9_0::SetFlag(Flag flag, bool on)
{
    m_flags = static_cast<uint16_t>(on ? (m_flags | flag) : (m_flags & ~flag));
}

void IGrpTimePlanMsg_9_0::SetSiVersions(uint8_t sct, uint8_t fct, uint8_t tct)
{
    m_sct_version = sct;
    m_fct_version = fct;
    m_tct_version = tct;
}

void IGrpTimePlanMsg_9_0::SetSlotRange(uint16_t start, uint16_t end)
{
    m_start_slot = start;
    m_end_slot = end;
}

uint32_t IGrpTimePlanMsg_9_0::GetSlotCount() const
{
    return m_end_slot < m_start_slot ? 0 : static_cast<uint32_t>(m_end_slot - m_start_slot) + 1;
}

bool IGrpTimePlanMsg_9_0::WithinLimits() const
{
    return m_ucp_count <= kMaxUcpEntries && m_start_slot <= kMaxSlotNumber &&
           m_end_slot <= kMaxSlotNumber &&
           static_cast<int32_t>(m_end_slot) - static_cast<int32_t>(m_start_slot) <=
               static_cast<int32_t>(kMaxSlotSpan);
}

void IGrpTimePlanMsg_9_0::SetAcqBlock(uint16_t hdlc, uint16_t vrid_min, uint16_t vrid_max,
                                      uint16_t vrid_any)
{
    m_acq = AcqBlock{hdlc, vrid_min, vrid_max, vrid_any};
    SetFlag(kAcq, true);
}

void IGrpTimePlanMsg_9_0::SetHdlcMap(uint32_t acq_id, uint16_t hdlc, uint16_t vrid_min,
                                     uint16_t vrid_max, uint16_t vrid_any)
{
    m_hdlc_map = HdlcMapBlock{acq_id, hdlc, vrid_min, vrid_max, vrid_any};
    SetFlag(kHdlcMap, true);
}

bool IGrpTimePlanMsg_9_0::CodesAcqBlock() const
{
    return HasFlag(kAcq) && !HasFlag(kDidBased) && HasFlag(kInvitation);
}

bool IGrpTimePlanMsg_9_0::CodesHdlcMap() const
{
    return HasFlag(kHdlcMap) || (HasFlag(kAcq) && HasFlag(kDidBased) && HasFlag(kInvitation));
}

void IGrpTimePlanMsg_9_0::SetIv(const uint8_t iv[kIvBytes])
{
    memcpy(m_iv, iv, kIvBytes);
    SetFlag(kIv, true);
}

bool IGrpTimePlanMsg_9_0::AddUcpEntry(uint32_t id, int16_t po, uint16_t nc, int32_t to, int32_t fo)
{
    if (m_ucp_count >= kMaxUcpEntries)
        return false;
    m_ucp[m_ucp_count++] = UcpEntry{id, po, nc, to, fo};
    return true;
}

const IGrpTimePlanMsg_9_0::UcpEntry* IGrpTimePlanMsg_9_0::GetUcpEntry(uint32_t i) const
{
    return (i < m_ucp_count && i < kMaxUcpEntries) ? &m_ucp[i] : nullptr;
}

bool IGrpTimePlanMsg_9_0::SetSlot(uint32_t slot, uint16_t id, uint16_t alternate_id)
{
    if (slot < m_start_slot || slot > m_end_slot || slot - m_start_slot >= kMaxSlots)
        return false;
    m_assignment[slot - m_start_slot] = id;
    m_alternate[slot - m_start_slot] = alternate_id;
    return true;
}

uint16_t IGrpTimePlanMsg_9_0::GetSlotId(uint32_t slot) const
{
    if (slot < m_start_slot || slot > m_end_slot || slot - m_start_slot >= kMaxSlots)
        return 0;
    return m_assignment[slot - m_start_slot];
}

uint16_t IGrpTimePlanMsg_9_0::GetAlternateSlotId(uint32_t slot) const
{
    if (slot < m_start_slot || slot > m_end_slot || slot - m_start_slot >= kMaxSlots)
        return 0;
    return m_alternate[slot - m_start_slot];
}

bool IGrpTimePlanMsg_9_0::XdrProc(CXDR* xdr)
{
    if (!(Message::XdrProc(xdr) && xdr->XdrPacked16(&m_sequence) && xdr->XdrPacked16(&m_flags) &&
          xdr->XdrPacked8(&m_ucp_count) && xdr->XdrPacked8(&m_sct_version) &&
          xdr->XdrPacked8(&m_fct_version) && xdr->XdrPacked8(&m_tct_version) &&
          xdr->XdrPacked16(&m_superframe_id) && xdr->XdrPacked16(&m_frame_id) &&
          xdr->XdrPacked16(&m_start_slot) && xdr->XdrPacked16(&m_end_slot)))
        return false;
    if (CodesAcqBlock() && !CodeAcqBlock(xdr, &m_acq))
        return false;
    if (CodesHdlcMap() &&
        !(xdr->XdrUInt(&m_hdlc_map.acq_id) && xdr->XdrPacked16(&m_hdlc_map.hdlc) &&
          xdr->XdrPacked16(&m_hdlc_map.vrid_min) && xdr->XdrPacked16(&m_hdlc_map.vrid_max) &&
          xdr->XdrPacked16(&m_hdlc_map.vrid_any)))
        return false;
    if (HasFlag(kIv) && !xdr->XdrRaw(m_iv, kIvBytes))
        return false;
    if (!WithinLimits())
        return false;

    for (uint32_t i = 0; i < m_ucp_count; ++i) {
        if (!CodeUcpEntry(xdr, &m_ucp[i]))
            return false;
    }

    uint32_t slots = GetSlotCount();
    if (slots == 0)
        return true;
    uint8_t wire[2 * kMaxSlots];
    if (xdr->IsDecoding()) {
        if (!xdr->XdrOpaque(wire, 2 * slots))
            return false;
        for (uint32_t i = 0; i < slots; ++i)
            m_assignment[i] = Corvane::LoadBe16(wire + 2 * i);
        return true;
    }
    const uint16_t* table = SentTable();
    for (uint32_t i = 0; i < slots; ++i)
        Corvane::StoreBe16(wire + 2 * i, table[i]);
    return xdr->XdrOpaque(wire, 2 * slots);
}

void IGrpTimePlanMsg_9_0::Print(Corvane::Writable& out, uint32_t filter_id,
                                bool use_assignment) const
{
    auto tf = [this](Flag flag) { return HasFlag(flag) ? 'T' : 'F'; };
    Corvane::string text;
    text.AppendFormat("\n--- Timeplan Message Tx (0x%X) ---\n", m_sequence);
    text.AppendFormat(
        "flags:           Acq(%c),Sync(%c),Fake(%c),Acc(%c),Shared(%c),Superburst(%c),"
        "HDLCMap(%c),Invitation(%c),DIDBased(%c),IV(%c),Last(%c)\n",
        tf(kAcq), tf(kSync), tf(kFake), tf(kAcc), tf(kShared), tf(kSuperburst), tf(kHdlcMap),
        tf(kInvitation), tf(kDidBased), tf(kIv), tf(kLast));
    text.AppendFormat("Num UCP:         %-3d\n", m_ucp_count);
    text.AppendFormat("SCT/FCT/TCT:     %-3d/%-3d/%-3d\n", m_sct_version, m_fct_version,
                      m_tct_version);
    text.AppendFormat("Superframe ID:   %-4d\n", m_superframe_id);
    text.AppendFormat("Frame ID:        %-4d\n", m_frame_id);
    text.AppendFormat("[start-end]:     [%d-%d]\n", m_start_slot, m_end_slot);
    if (CodesAcqBlock()) {
        text.AppendFormat(
            "ACQ:             HDLC(%-4d), VRID_MIN(%-4d), VRID_MAX(%-4d), VRID_ANY(%-4d)\n",
            m_acq.hdlc, m_acq.vrid_min, m_acq.vrid_max, m_acq.vrid_any);
    }
    if (CodesHdlcMap()) {
        text.AppendFormat(
            "HDLC Map:        ACQ_ID(%-8d), HDLC(%-4d), VRID_MIN(%-4d), VRID_MAX(%-4d), "
            "VRID_ANY(%-4d)\n",
            static_cast<int>(m_hdlc_map.acq_id), m_hdlc_map.hdlc, m_hdlc_map.vrid_min,
            m_hdlc_map.vrid_max, m_hdlc_map.vrid_any);
    }
    if (HasFlag(kIv)) {
        text.Append("IV:              ");
        for (uint8_t byte : m_iv)
            text.AppendFormat("%x", byte);
        text.Append("\n");
    }
    uint32_t ucp = m_ucp_count < kMaxUcpEntries ? m_ucp_count : uint32_t{kMaxUcpEntries};
    for (uint32_t i = 0; i < ucp; ++i) {
        const char* label = "UCP";
        if (i == 0 && HasFlag(kAcq))
            label = "ACQ";
        else if (i == 0 && HasFlag(kSync))
            label = "SYN";
        const UcpEntry& e = m_ucp[i];
        text.AppendFormat("%s[%2d]: %-4d PO (%d) NC(%d) TO (%d) FO(%d)\n", label,
                          static_cast<int>(i), static_cast<int>(e.id), e.po, e.nc, e.to, e.fo);
    }
    if (WithinLimits()) {
        const uint16_t* table = use_assignment ? m_assignment : m_alternate;
        uint32_t slots = GetSlotCount();
        for (uint32_t i = 0; i < slots; ++i) {
            if (filter_id != 0 && filter_id != table[i])
                text.AppendFormat("%-7s", "-");
            else
                text.AppendFormat("%-7d", table[i]);
            if ((i + 1) % 10 == 0)
                text.Append("\n");
        }
    }
    text.Append("\n");
    out.write(text.Text(), text.Length());
}

bool IGrpTimePlanMsg_9_0::operator==(const IGrpTimePlanMsg_9_0& other) const
{
    if (!(Message::operator==(other) && m_sequence == other.m_sequence &&
          m_flags == other.m_flags && m_ucp_count == other.m_ucp_count &&
          m_sct_version == other.m_sct_version && m_fct_version == other.m_fct_version &&
          m_tct_version == other.m_tct_version && m_superframe_id == other.m_superframe_id &&
          m_frame_id == other.m_frame_id && m_start_slot == other.m_start_slot &&
          m_end_slot == other.m_end_slot))
        return false;
    if (CodesAcqBlock() && !SameAcqBlock(m_acq, other.m_acq))
        return false;
    if (CodesHdlcMap() && !(m_hdlc_map.acq_id == other.m_hdlc_map.acq_id &&
                            m_hdlc_map.hdlc == other.m_hdlc_map.hdlc &&
                            m_hdlc_map.vrid_min == other.m_hdlc_map.vrid_min &&
                            m_hdlc_map.vrid_max == other.m_hdlc_map.vrid_max &&
                            m_hdlc_map.vrid_any == other.m_hdlc_map.vrid_any))
        return false;
    if (HasFlag(kIv) && memcmp(m_iv, other.m_iv, kIvBytes) != 0)
        return false;
    if (!WithinLimits())
        return true;
    for (uint32_t i = 0; i < m_ucp_count; ++i) {
        if (!SameUcpEntry(m_ucp[i], other.m_ucp[i]))
            return false;
    }
    uint32_t slots = GetSlotCount();
    return memcmp(SentTable(), other.SentTable(), slots * sizeof(uint16_t)) == 0;
}
