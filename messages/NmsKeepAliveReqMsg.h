// NmsKeepAliveReqMsg (type 92, version 0): a keep-alive request carrying one word and a
// list of (remote id, state) records, NmsRemoteStatus. The unit neither builds nor
// handles it; the class keeps its coding the same as everywhere else in the network.
//
// Decoding appends the received records behind those already listed. A record whose words
// are missing is appended with what was decoded (remote id 0 and state 1 by default) and
// does not fail the message, so a count larger than the data gives default records; at
// most kMaxMissingRecords of them are appended, whatever the count says. Only a missing
// header, word or count fails the decoding.
#pragma once

#include <cstdint>

#include "messages/CEncodableItem.h"
#include "messages/Message.h"
#include "runtime/Dlist.h"

// One remote's state: no header word, 8 bytes on the wire.
class NmsRemoteStatus : public CEncodableItem {
public:
    static constexpr int32_t kDefaultState = 1;

    NmsRemoteStatus() : m_remote_id(0), m_state(kDefaultState) {}
    NmsRemoteStatus(int32_t remote_id, int32_t state) : m_remote_id(remote_id), m_state(state) {}

    // Remote id, then the state as a 4-byte enumeration (read only when the id was read).
    bool XdrProc(CXDR* xdr) override;

    int32_t GetRemoteId() const { return m_remote_id; }
    int32_t GetState() const { return m_state; }

    bool operator==(const NmsRemoteStatus& other) const
    {
        return m_remote_id == other.m_remote_id && m_state == other.m_state;
    }

private:
    int32_t m_remote_id;
    int32_t m_state;  // an enumeration whose values the unit does not interpret
};

class NmsKeepAliveReqMsg : public Message {
public:
    enum { kType = 92, kVersion = 0 };
    // Bound on the default records a decoding appends once the data has run out.
    static constexpr uint32_t kMaxMissingRecords = 1024;

    NmsKeepAliveReqMsg();
    NmsKeepAliveReqMsg(const void* body, uint32_t length);
    // Copy the header and the word and replace the target's records with copies of the
    // source's, in order.
    NmsKeepAliveReqMsg(const NmsKeepAliveReqMsg& other);
    NmsKeepAliveReqMsg& operator=(const NmsKeepAliveReqMsg& other);

    // Encoding fails when a record cannot be coded (a fixed buffer too small), so a cut
    // message is never reported as coded.
    bool XdrProc(CXDR* xdr) override;

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }
    Corvane::Dlist<NmsRemoteStatus>& Remotes() { return m_remotes; }
    const Corvane::Dlist<NmsRemoteStatus>& Remotes() const { return m_remotes; }

    bool operator==(const NmsKeepAliveReqMsg& other) const;

private:
    int32_t m_value;
    Corvane::Dlist<NmsRemoteStatus> m_remotes;
};
