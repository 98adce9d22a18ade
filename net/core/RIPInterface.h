// RIP::Interface: whether RIP runs on a VLAN (ids 0-4095), as the RIP layer reads it;
// Config::RIPInterface (net/ConfigReaders.h) implements it. Ids above 4095 read false and
// cannot be set.
#pragma once

#include <cstdint>

namespace Corvane {
namespace RIP {

class Interface {
public:
    virtual ~Interface() = default;

    virtual bool IsEnabled(uint16_t vlan_id) = 0;
    virtual bool SetEnabled(uint16_t vlan_id, bool enabled) = 0;
};

}  // namespace RIP
}  // namespace Corvane
