// IGrpTimePlanMsg_9_0 (type 222, version 0, hub to remote): the timeplan of an inroute
// group for one frame: flags, the SI versions it refers to, the superframe and frame ids,
// the range of slots it assigns, optional acquisition, HDLC map and IV blocks, up to 25
// UCP correction entries and one 16-bit id per slot of the range.
//
// Wire, packed without alignment: header; sequence number, flags (2 bytes each); UCP
// count, SCT, FCT and TCT versions (1 byte each); superframe id, frame id, start slot, end
// slot (2 bytes each); then
//   - the ACQ block (four 2-byte values) when Acq and Invitation are set and DIDBased is
//     clear;
//   - the HDLC map block (ACQ_ID in 4 bytes, four 2-byte values) when HDLCMap is set, or
//     Acq, DIDBased and Invitation all are;
//   - the IV (16 raw bytes) when IV is set;
//   - the UCP entries: id (4), PO (2, signed), NC (2), TO (4, signed), FO (4, signed);
//   - when end is not below start, the slot ids of the range end - start + 1 as opaque
//     data (2 bytes each, big-endian, zero fill to a multiple of 4).
// Before the UCP entries the limits are checked in both directions: at most 25 UCP
// entries, start and end at most 2048, end - start (signed) at most 512, so the table has
// at most 513 slots. A timeplan that breaks them fails to code, and nothing after them is
// coded or read.
//
// The message keeps two slot tables: encoding sends the alternate one when the
// send-alternate flag is set, else the assignment table; decoding always fills the
// assignment table.
#pragma once

#include <cstdint>

#include "messages/Message.h"

namespace Corvane {
class Writable;
}

class IGrpTimePlanMsg_9_0 : public Message {
public:
    enum { kType = 222, kVersion = 0 };
    enum : uint32_t {
        kMaxUcpEntries = 25,
        kMaxSlotNumber = 2048,
        kMaxSlotSpan = 512,
        kMaxSlots = kMaxSlotSpan + 1,
        kIvBytes = 16,
    };
    enum Flag : uint16_t {
        kAcq = 1u << 0,
        kSync = 1u << 1,
        kFake = 1u << 2,
        kAcc = 1u << 3,
        kShared = 1u << 4,
        kSuperburst = 1u << 5,
        kHdlcMap = 1u << 6,
        kInvitation = 1u << 7,
        kDidBased = 1u << 8,
        kIv = 1u << 9,
        kLast = 1u << 10,
    };

    struct AcqBlock {
        uint16_t hdlc;
        uint16_t vrid_min;
        uint16_t vrid_max;
        uint16_t vrid_any;
    };
    struct HdlcMapBlock {
        uint32_t acq_id;
        uint16_t hdlc;
        uint16_t vrid_min;
        uint16_t vrid_max;
        uint16_t vrid_any;
    };
    struct UcpEntry {
        uint32_t id;
        int16_t po;  // power offset
        uint16_t nc;
        int32_t to;  // timing offset
        int32_t fo;  // frequency offset
    };

    // Every field 0: no flags, no UCP entries, slot range [0-0], both tables zero, the
    // assignment table to send.
    IGrpTimePlanMsg_9_0();
    IGrpTimePlanMsg_9_0(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    // Sets the sequence number and clears the flags, counts, versions, ids, slot range,
    // ACQ and HDLC map blocks, both tables and the send-alternate flag; the IV and the UCP
    // entries stay (a zero count hides the entries).
    void Reset(uint16_t sequence);

    uint16_t GetSequenceNumber() const { return m_sequence; }
    void SetSequenceNumber(uint16_t sequence) { m_sequence = sequence; }
    uint16_t GetFlags() const { return m_flags; }
    void SetFlags(uint16_t flags) { m_flags = flags; }
    bool HasFlag(Flag flag) const { return (m_flags & flag) != 0; }
    void SetFlag(Flag flag, bool on);

    uint8_t GetSctVersion() const { return m_sct_version; }
    uint8_t GetFctVersion() const { return m_fct_version; }
    uint8_t GetTctVersion() const { return m_tct_version; }
    void SetSiVersions(uint8_t sct, uint8_t fct, uint8_t tct);
    uint16_t GetSuperframeId() const { return m_superframe_id; }
    void SetSuperframeId(uint16_t id) { m_superframe_id = id; }
    uint16_t GetFrameId() const { return m_frame_id; }
    void SetFrameId(uint16_t id) { m_frame_id = id; }

    uint16_t GetStartSlot() const { return m_start_slot; }
    uint16_t GetEndSlot() const { return m_end_slot; }
    // The range the slot tables cover; the limits are checked when the message is coded.
    void SetSlotRange(uint16_t start, uint16_t end);
    // The number of slots of the range (0 when end is below start), at most 513 within
    // the limits.
    uint32_t GetSlotCount() const;
    // Whether the UCP count and the slot range keep to the limits.
    bool WithinLimits() const;

    // Stores the block and sets Acq.
    void SetAcqBlock(uint16_t hdlc, uint16_t vrid_min, uint16_t vrid_max, uint16_t vrid_any);
    const AcqBlock& GetAcqBlock() const { return m_acq; }
    // Stores the block and sets HDLCMap.
    void SetHdlcMap(uint32_t acq_id, uint16_t hdlc, uint16_t vrid_min, uint16_t vrid_max,
                    uint16_t vrid_any);
    const HdlcMapBlock& GetHdlcMap() const { return m_hdlc_map; }
    // Whether the ACQ block, the HDLC map block travel with the current flags.
    bool CodesAcqBlock() const;
    bool CodesHdlcMap() const;

    // Stores the 16 bytes and sets IV.
    void SetIv(const uint8_t iv[kIvBytes]);
    const uint8_t* GetIv() const { return m_iv; }

    // Appends an entry; false when 25 are held.
    bool AddUcpEntry(uint32_t id, int16_t po, uint16_t nc, int32_t to, int32_t fo);
    uint8_t GetUcpCount() const { return m_ucp_count; }
    // Entry i (below the count and 25), or null.
    const UcpEntry* GetUcpEntry(uint32_t i) const;

    // Stores both ids of a slot; false unless start <= slot <= end within the 513 slots.
    bool SetSlot(uint32_t slot, uint16_t id, uint16_t alternate_id);
    // The ids of a slot of the range; 0 outside it.
    uint16_t GetSlotId(uint32_t slot) const;
    uint16_t GetAlternateSlotId(uint32_t slot) const;

    bool GetSendAlternate() const { return m_send_alternate != 0; }
    void SetSendAlternate(bool on) { m_send_alternate = on ? 1 : 0; }

    // Writes the timeplan as text: the header line with the sequence number, the flags,
    // counts, versions, ids and range, the blocks that travel, the UCP entries, and ten
    // slot ids a line from the assignment table (use_assignment) or the alternate table;
    // with a non-zero filter_id the slots of other ids print as "-".
    void Print(Corvane::Writable& out, uint32_t filter_id, bool use_assignment) const;

    // What encoding sends: the fields, the blocks that travel, the UCP entries and the
    // ids of the table that would be sent.
    bool operator==(const IGrpTimePlanMsg_9_0& other) const;

private:
    void ClearTables();
    const uint16_t* SentTable() const { return m_send_alternate ? m_alternate : m_assignment; }

    uint16_t m_sequence;
    uint16_t m_flags;
    uint8_t m_ucp_count;
    uint8_t m_sct_version;
    uint8_t m_fct_version;
    uint8_t m_tct_version;
    uint16_t m_superframe_id;
    uint16_t m_frame_id;
    uint16_t m_start_slot;
    uint16_t m_end_slot;
    AcqBlock m_acq;
    HdlcMapBlock m_hdlc_map;
    uint8_t m_iv[kIvBytes];
    UcpEntry m_ucp[kMaxUcpEntries];
    uint16_t m_assignment[kMaxSlots];
    uint16_t m_alternate[kMaxSlots];
    uint8_t m_send_alternate;
};
