// The wire form of the SI table header, shared by the SCT, FCT and TCT messages: table id
// (1 byte), network id, inroute group id (4 bytes each, big-endian), version (1 byte),
// packed without alignment.
//
// The SI table classes (oob/) sit below the messages and know nothing of the codec; the
// message classes code their header with these.
#pragma once

#include <cstdint>

#include "messages/CXDR.h"
#include "oob/SiTableHeader.h"

namespace Corvane {

inline bool EncodeSiTableHeader(CXDR* xdr, const SiTableHeader& header)
{
    uint32_t table_id = header.GetTableId();
    uint32_t network_id = header.GetNetworkId();
    uint32_t group_id = header.GetInrouteGroupId();
    uint32_t version = header.GetVersion();
    return xdr->XdrPacked8(&table_id) && xdr->XdrUInt(&network_id) && xdr->XdrUInt(&group_id) &&
           xdr->XdrPacked8(&version);
}

// Stores each field as soon as it is read: the fields read before a failure keep their
// new values.
inline bool DecodeSiTableHeader(CXDR* xdr, SiTableHeader* header)
{
    uint32_t table_id, network_id, group_id, version;
    if (!xdr->XdrPacked8(&table_id))
        return false;
    header->SetTableId(static_cast<uint8_t>(table_id));
    if (!xdr->XdrUInt(&network_id))
        return false;
    header->SetNetworkId(network_id);
    if (!xdr->XdrUInt(&group_id))
        return false;
    header->SetInrouteGroupId(group_id);
    if (!xdr->XdrPacked8(&version))
        return false;
    header->SetVersion(static_cast<uint8_t>(version));
    return true;
}

}  // namespace Corvane
