// LinkMaintenanceMsg (type 276, version 0): the link-maintenance message in its unsuffixed
// layout. It carries the same fields as LinkMaintenanceMsg_14_0 plus a segment count on
// the wire, no fragment byte, and plain records. The unit neither builds nor receives it
// (a type-276 body is always decoded as the 14.0 layout); the class codes it exactly so
// that every element of the network codes it alike.
//
// Wire: header (4); sequence number (4, u16); segment count (4); SCT, FCT, TCT versions
// (1 byte each); inroute group (4, u16); correction count n (2) and n corrections
// (frequency offset 4, power offset 4 sign-extended, DID 4); authorization count m (2)
// and m authorizations (DID, inroute, HDLC address, power, maximum power, in network, RF
// network: 4 bytes each).
//
// Encoding codes the records from two send cursors on: at most (1380 - position) / 10
// corrections and (1380 - position) / 20 authorizations, each cursor advancing by what
// was coded; a section that would start past byte 1379 fails the encode. IsComplete tells
// whether the cursors have passed every record. Decoding resizes each list to its count,
// never beyond what the bytes left can hold.
//
// operator== compares the coded fields and the records, not the send cursors.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "messages/SharedArray.h"

namespace Corvane {

class LinkMaintenanceMsg : public Message {
public:
    enum : uint16_t { kType = 276, kVersion = 0 };

    struct UCPInfo {
        int32_t frequency_offset = 0;
        int16_t power_offset = 0;
        uint32_t remote_did = 0;

        bool operator==(const UCPInfo& other) const
        {
            return frequency_offset == other.frequency_offset &&
                   power_offset == other.power_offset && remote_did == other.remote_did;
        }
        bool operator!=(const UCPInfo& other) const { return !(*this == other); }
    };

    struct LinkAuthorization {
        uint32_t remote_did = 0;
        uint32_t inroute = 0;
        uint16_t hdlc_address = 0;
        int32_t tx_power = 0;
        int32_t max_tx_power = 0;
        bool in_network = false;
        bool rf_network = false;

        bool operator==(const LinkAuthorization& other) const
        {
            return remote_did == other.remote_did && inroute == other.inroute &&
                   hdlc_address == other.hdlc_address && tx_power == other.tx_power &&
                   max_tx_power == other.max_tx_power && in_network == other.in_network &&
                   rf_network == other.rf_network;
        }
        bool operator!=(const LinkAuthorization& other) const { return !(*this == other); }
    };

    using UCPInfoArray = SharedArray<UCPInfo>;
    using LinkAuthorizationArray = SharedArray<LinkAuthorization>;

    LinkMaintenanceMsg();
    LinkMaintenanceMsg(const void* body, uint32_t length);
    // Copies the fixed fields and appends each record of other.
    LinkMaintenanceMsg(const LinkMaintenanceMsg& other);
    LinkMaintenanceMsg& operator=(const LinkMaintenanceMsg&) = delete;
    ~LinkMaintenanceMsg() override;

    bool XdrProc(CXDR* xdr) override;

    uint16_t GetSequenceNumber() const { return m_sequence_number; }
    void SetSequenceNumber(uint16_t sequence_number) { m_sequence_number = sequence_number; }
    uint32_t GetSegmentCount() const { return m_segment_count; }
    void SetSegmentCount(uint32_t count) { m_segment_count = count; }
    uint32_t GetSctVersion() const { return m_sct_version; }
    uint32_t GetFctVersion() const { return m_fct_version; }
    uint32_t GetTctVersion() const { return m_tct_version; }
    // Each travels as its low 8 bits.
    void SetSiVersions(uint32_t sct, uint32_t fct, uint32_t tct);
    uint16_t GetInrouteGroup() const { return m_inroute_group; }
    void SetInrouteGroup(uint16_t group) { m_inroute_group = group; }
    const UCPInfoArray& GetUcpInfos() const { return m_ucp_infos; }
    const LinkAuthorizationArray& GetLinkAuthorizations() const { return m_authorizations; }

    // Appends a record; false when memory runs out.
    bool AddUcpInfo(int32_t frequency_offset, int16_t power_offset, uint32_t remote_did);
    bool AddLinkAuthorization(uint32_t remote_did, uint32_t inroute, uint16_t hdlc_address,
                              int32_t tx_power, int32_t max_tx_power, bool in_network,
                              bool rf_network);

    // The first record, in index order, whose DID matches; false when there is none.
    bool FindUcpInfo(uint32_t remote_did, int16_t* power_offset, int32_t* frequency_offset) const;
    bool FindLinkAuthorization(uint32_t remote_did, uint32_t* inroute, uint16_t* hdlc_address,
                               int32_t* tx_power, int32_t* max_tx_power, bool* in_network,
                               bool* rf_network) const;
    bool HasLinkAuthorization(uint32_t remote_did) const;

    // True once both send cursors are at or past the end of their lists.
    bool IsComplete() const;

    bool operator==(const LinkMaintenanceMsg& other) const;
    bool operator!=(const LinkMaintenanceMsg& other) const { return !(*this == other); }

private:
    UCPInfoArray m_ucp_infos;
    LinkAuthorizationArray m_authorizations;
    uint16_t m_sequence_number;
    uint32_t m_segment_count;
    uint32_t m_sct_version;
    uint32_t m_fct_version;
    uint32_t m_tct_version;
    uint16_t m_inroute_group;
    uint32_t m_ucp_cursor;
    uint32_t m_auth_cursor;
};

}  // namespace Corvane
