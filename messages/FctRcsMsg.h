// FctRcsMsg (type 273, version 0, hub to remote): the frame composition table (FCT) of an
// inroute group. The message codes the FctRcs it is bound to (a table of the control
// plane, not owned) or, without one, a table of its own.
//
// Wire, packed without alignment: header; table id (1 byte); network id, inroute group id
// (4 bytes each); version (1 byte); a byte written as 0x80 and ignored when read; frame
// count - 1 (1 byte, so 1 to 256 frames); per frame in ascending id: frame id (2 bytes),
// centre frequency, duration (4 bytes each), timeslot count (2 bytes: 0xF800 | the 11-bit
// count when encoding, the low 11 bits when decoding), entry count - 1 (1 byte, so 1 to
// 256 entries), then per entry the timeslot id (1 byte) and the repeat count (2 bytes);
// last a word written as 0 and ignored when read.
//
// Decoding stores the header items in the table and inserts each frame, with its entries
// in order, under its id (a repeated id replaces the earlier frame); frames inserted before
// a failure stay, a frame whose entries do not all decode is dropped. A message decoding
// into its own table starts from an empty one. Encoding fails for a table without frames
// or with more than 256, and for a frame without entries or with more than 256.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "oob/FctRcs.h"

namespace Corvane {

class FctRcsMsg : public Message {
public:
    enum { kType = 273, kVersion = 0 };
    enum : uint32_t { kMaxFrames = 256, kMaxEntries = 256 };

    // With a table of its own.
    FctRcsMsg();
    // Bound to the caller's table, which must outlive the message.
    explicit FctRcsMsg(FctRcs* table);
    FctRcsMsg(const void* body, uint32_t length);
    ~FctRcsMsg() override;
    FctRcsMsg(const FctRcsMsg&) = delete;
    FctRcsMsg& operator=(const FctRcsMsg&) = delete;

    // The catalogue's instance: its own table holding frame 0 with one entry, so that it
    // encodes.
    static Message* MakeCatalogueInstance();

    bool XdrProc(CXDR* xdr) override;

    FctRcs& GetTable() { return *m_table; }
    const FctRcs& GetTable() const { return *m_table; }

    // The network id (bytes 5-8) and the inroute group id (bytes 9-12) of an encoded
    // message, read without decoding it; 0 when the body is too short.
    static uint32_t PeekNetworkId(const void* body, uint32_t length);
    static uint32_t PeekInrouteGroupId(const void* body, uint32_t length);

    // Header and the table's values.
    bool operator==(const FctRcsMsg& other) const
    {
        return Message::operator==(other) && *m_table == *other.m_table;
    }

private:
    bool EncodeTable(CXDR* xdr);
    bool DecodeTable(CXDR* xdr);

    FctRcs* m_table;
    bool m_owned;
};

}  // namespace Corvane
