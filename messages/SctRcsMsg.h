// SctRcsMsg (type 272, version 0, hub to remote): the superframe composition table (SCT) of
// an inroute group. The message has no fields of its own: it codes the SctRcs it is bound
// to (a table of the control plane, not owned) or, without one, a table of its own.
//
// Wire, packed without alignment: header; table id (1 byte); network id, inroute group id
// (4 bytes each); version (1 byte); a fixed byte (0x80 when encoding, ignored when
// decoding); the NCR's upper part (2 bytes) and lower part (4 bytes); sequence number
// (2 bytes); superframe centre frequency, inroute duration (4 bytes each); the frame loop
// byte (0xE0 | number of ids - 1, so 1 to 32 ids); the ids (2 bytes each); a trailing word
// (0 when encoding, ignored when decoding). One id takes 38 bytes in all.
//
// Decoding stores the fields in the table as they come, the NCR through SctRcs::SetNcr,
// the ids through SctRcs::AddId; ids added before a failure stay. A message decoding into
// its own table starts from an empty one. Encoding fails for a table without ids or with
// more than 32.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "oob/SctRcs.h"

namespace Corvane {

class SctRcsMsg : public Message {
public:
    enum { kType = 272, kVersion = 0 };
    enum : uint32_t { kMaxIds = 32 };

    // With a table of its own.
    SctRcsMsg();
    // Bound to the caller's table, which must outlive the message.
    explicit SctRcsMsg(SctRcs* table);
    SctRcsMsg(const void* body, uint32_t length);
    ~SctRcsMsg() override;
    SctRcsMsg(const SctRcsMsg&) = delete;
    SctRcsMsg& operator=(const SctRcsMsg&) = delete;

    // The catalogue's instance: its own table holding the one frame id 0, so that it
    // encodes.
    static Message* MakeCatalogueInstance();

    bool XdrProc(CXDR* xdr) override;

    SctRcs& GetTable() { return *m_table; }
    const SctRcs& GetTable() const { return *m_table; }

    // The network id and the inroute group id of an encoded message (big-endian words at
    // bytes 5 and 9), read without decoding it; 0 when the body is too short.
    static uint32_t PeekNetworkId(const void* body, uint32_t length);
    static uint32_t PeekInrouteGroupId(const void* body, uint32_t length);

    // Header and the table's values.
    bool operator==(const SctRcsMsg& other) const
    {
        return Message::operator==(other) && *m_table == *other.m_table;
    }

private:
    bool EncodeTable(CXDR* xdr);
    bool DecodeTable(CXDR* xdr);

    SctRcs* m_table;
    bool m_owned;
};

}  // namespace Corvane
