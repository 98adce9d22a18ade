// SiTableHeader: the header the SI tables of an inroute group share (SCT, FCT, TCT): table
// id, network id, inroute group id and version, with their accessors. A table class
// derives from it; the header is compared and cleared through SameHeader and ClearHeader.
//
// Header-only, like the parts of the tables the message codecs use.
#pragma once

#include <cstdint>

namespace Corvane {

class SiTableHeader {
public:
    uint8_t GetTableId() const { return m_table_id; }
    void SetTableId(uint8_t id) { m_table_id = id; }
    uint32_t GetNetworkId() const { return m_network_id; }
    void SetNetworkId(uint32_t id) { m_network_id = id; }
    uint32_t GetInrouteGroupId() const { return m_inroute_group_id; }
    void SetInrouteGroupId(uint32_t id) { m_inroute_group_id = id; }
    uint8_t GetVersion() const { return m_version; }
    void SetVersion(uint8_t version) { m_version = version; }

protected:
    explicit SiTableHeader(uint8_t table_id, uint8_t version = 0)
        : m_table_id(table_id), m_version(version)
    {}
    ~SiTableHeader() = default;

    // Zeroes network id, inroute group id and version; the table id stays.
    void ClearHeader()
    {
        m_network_id = 0;
        m_inroute_group_id = 0;
        m_version = 0;
    }
    bool SameHeader(const SiTableHeader& other) const
    {
        return m_table_id == other.m_table_id && m_network_id == other.m_network_id &&
               m_inroute_group_id == other.m_inroute_group_id && m_version == other.m_version;
    }

    uint8_t m_table_id;
    uint32_t m_network_id = 0;
    uint32_t m_inroute_group_id = 0;
    uint8_t m_version;
};

}  // namespace Corvane
