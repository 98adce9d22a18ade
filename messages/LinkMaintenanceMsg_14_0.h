// LinkMaintenanceMsg_14_0 (type 276, version 0): the hub's periodic link-maintenance
// broadcast to the remotes of an SCPC return channel, in the release-14.0 layout. It names
// the SI-table versions in force and the inroute group, and carries two lists keyed by
// remote DID: uplink corrections (UCPInfo) and link authorizations (LinkAuthorization).
// The hub sends it in fragments, each a complete message carrying a slice of both lists;
// receivers decode every type-276 body as this class and use each fragment on its own.
//
// Wire (packed items take the bytes shown, with no filling, so what follows them is not
// 4-byte aligned):
//   header (4); sequence number (4, u16); SCT, FCT, TCT versions (1 byte each); inroute
//   group (4, u16); fragment byte (1: bit 7 last fragment, bits 0-6 index); correction
//   count (2); when that count is not 0, one byte holding the number of entries minus 1,
//   then that many corrections (frequency offset 4, power offset 4 sign-extended, DID 4);
//   authorization count (2); when not 0, one byte (entries minus 1) and that many
//   authorizations (DID, inroute group, HDLC address, power, maximum power, network status,
//   power type: 4 bytes each).
// On decode the byte after a non-zero count decides how many entries follow (at most 256
// of each kind per fragment); the 16-bit count only says whether any do.
//
// Encoding produces the next fragment: each encode codes the records from two send
// cursors on as far as the fragment estimates allow (8 bytes per correction, 20 per
// authorization against the 1450-byte fragment size), advances the cursors and the
// fragment index, and sets the last-fragment bit on the fragment that carries the rest.
// A sender encodes until IsComplete. An encode fails when a section would start past byte
// 1379; the cursors of a section already coded then stay advanced.
//
// operator== compares what a fragment says (header, sequence number, SI versions, inroute
// group and the records), not where it stands in a series: the fragment byte changes with
// every encode and the cursors belong to the sending side.
#pragma once

#include <cstdint>

#include "messages/FragmentalItem.h"
#include "messages/Message.h"
#include "messages/SharedArray.h"

namespace Corvane {

class LinkMaintenanceMsg_14_0 : public Message, public FragmentalItem {
public:
    enum : uint16_t { kType = 276, kVersion = 0 };
    enum : uint32_t {
        kFragmentSize = 1450,
        kLastSectionStart = 1379,  // a section may start at this position at the latest
        kMaxEntriesPerFragment = 256,
    };

    // One uplink correction; all-zero when made.
    class UCPInfo {
    public:
        UCPInfo() : m_frequency_offset(0), m_power_offset(0), m_remote_did(0) {}
        UCPInfo(int32_t frequency_offset, int16_t power_offset, uint32_t remote_did)
            : m_frequency_offset(frequency_offset), m_power_offset(power_offset),
              m_remote_did(remote_did)
        {}
        virtual ~UCPInfo() {}

        bool XdrProc(CXDR* xdr);
        // The record's lines at log level 1.
        void Print() const;

        bool operator==(const UCPInfo& other) const
        {
            return m_frequency_offset == other.m_frequency_offset &&
                   m_power_offset == other.m_power_offset && m_remote_did == other.m_remote_did;
        }
        bool operator!=(const UCPInfo& other) const { return !(*this == other); }

        int32_t m_frequency_offset;
        int16_t m_power_offset;  // tenths of a dB
        uint32_t m_remote_did;
    };

    // One link authorization; all-zero when made.
    class LinkAuthorization {
    public:
        LinkAuthorization()
            : m_remote_did(0), m_inroute_group(0), m_hdlc_address(0), m_tx_power(0),
              m_max_tx_power(0), m_in_network(false), m_rf_power(false)
        {}
        LinkAuthorization(uint32_t remote_did, uint32_t inroute_group, uint16_t hdlc_address,
                          int32_t tx_power, int32_t max_tx_power, bool in_network, bool rf_power)
            : m_remote_did(remote_did), m_inroute_group(inroute_group),
              m_hdlc_address(hdlc_address), m_tx_power(tx_power), m_max_tx_power(max_tx_power),
              m_in_network(in_network), m_rf_power(rf_power)
        {}
        virtual ~LinkAuthorization() {}

        bool XdrProc(CXDR* xdr);
        void Print() const;

        bool operator==(const LinkAuthorization& other) const
        {
            return m_remote_did == other.m_remote_did && m_inroute_group == other.m_inroute_group &&
                   m_hdlc_address == other.m_hdlc_address && m_tx_power == other.m_tx_power &&
                   m_max_tx_power == other.m_max_tx_power && m_in_network == other.m_in_network &&
                   m_rf_power == other.m_rf_power;
        }
        bool operator!=(const LinkAuthorization& other) const { return !(*this == other); }

        uint32_t m_remote_did;
        uint32_t m_inroute_group;
        uint16_t m_hdlc_address;
        int32_t m_tx_power;      // tenths of a dB
        int32_t m_max_tx_power;  // tenths of a dB
        bool m_in_network;       // "IN_NETWORK" / "OUTOF_NETWORK"
        bool m_rf_power;         // power set at RF ("RF_NETWORK") or at IF ("IF_NETWORK")
    };

    using UCPInfoArray = SharedArray<UCPInfo>;
    using LinkAuthorizationArray = SharedArray<LinkAuthorization>;

    // Every field 0, both lists empty, fragment size 1450.
    LinkMaintenanceMsg_14_0();
    LinkMaintenanceMsg_14_0(const void* body, uint32_t length);
    // Copies every member; the records are copied one by one into arrays of its own.
    LinkMaintenanceMsg_14_0(const LinkMaintenanceMsg_14_0& other);
    LinkMaintenanceMsg_14_0& operator=(const LinkMaintenanceMsg_14_0&) = delete;
    ~LinkMaintenanceMsg_14_0() override;

    bool XdrProc(CXDR* xdr) override;

    // FragmentalItem.
    uint32_t GetSequenceNumber() const override { return m_sequence_number; }
    uint8_t GetFragmentIndex() const override { return m_fragment & 0x7f; }
    void SetFragmentIndex(uint8_t index) override
    {
        m_fragment = static_cast<uint8_t>((m_fragment & 0x80) | (index & 0x7f));
    }
    bool IsLastFragment() const override { return (m_fragment & 0x80) != 0; }
    void SetLastFragment(bool last) override
    {
        m_fragment = static_cast<uint8_t>(last ? (m_fragment | 0x80) : (m_fragment & 0x7f));
    }
    // True once both send cursors are at or past the end of their lists.
    bool IsComplete() const override;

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
    uint8_t GetFragmentByte() const { return m_fragment; }

    const UCPInfoArray& GetUcpInfos() const { return m_ucp_infos; }
    const LinkAuthorizationArray& GetLinkAuthorizations() const { return m_authorizations; }

    // Appends a record; false when memory runs out (the authorization also logs it).
    bool AddUcpInfo(int32_t frequency_offset, int16_t power_offset, uint32_t remote_did);
    bool AddLinkAuthorization(uint32_t remote_did, uint32_t inroute_group, uint16_t hdlc_address,
                              int32_t tx_power, int32_t max_tx_power, bool in_network,
                              bool rf_power);

    // The first record, in index order, whose DID matches; false when there is none.
    bool FindUcpInfo(uint32_t remote_did, int16_t* power_offset, int32_t* frequency_offset) const;
    bool FindLinkAuthorization(uint32_t remote_did, uint32_t* inroute_group, uint16_t* hdlc_address,
                               int32_t* tx_power, int32_t* max_tx_power, bool* in_network,
                               bool* rf_power) const;
    bool HasLinkAuthorization(uint32_t remote_did) const;

    // Appends every correction, then every authorization of other (false as soon as one
    // append fails); when other is the last fragment, takes its sequence number, segment
    // count, SI versions and inroute group. Rebuilds a whole from its fragments.
    bool MergeFragment(const LinkMaintenanceMsg_14_0& other);

    // The message and every record at log level 1.
    void Print() const;

    bool operator==(const LinkMaintenanceMsg_14_0& other) const;
    bool operator!=(const LinkMaintenanceMsg_14_0& other) const { return !(*this == other); }

private:
    bool DecodeFragment(CXDR* xdr);
    bool EncodeFragment(CXDR* xdr);

    uint16_t m_sequence_number;
    uint32_t m_segment_count;  // not carried by this layout
    uint32_t m_sct_version;
    uint32_t m_fct_version;
    uint32_t m_tct_version;
    uint16_t m_inroute_group;
    uint8_t m_fragment;
    uint32_t m_ucp_cursor;   // next correction to send
    uint32_t m_auth_cursor;  // next authorization to send
    UCPInfoArray m_ucp_infos;
    LinkAuthorizationArray m_authorizations;
};

}  // namespace Corvane
