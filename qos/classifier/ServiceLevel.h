// ServiceLevel: what classification writes into the buffer of a packet that a service rule
// (or the default) put in this service level: the virtual-remote id, the star-only,
// accelerate and wake-up flags, the service-level index, an optional TOS mark and the
// next-hop address of a fast-path destination. One record per option group
// "SERVICE_LEVEL_<suffix>"; the classifier keeps them per carrier in ServiceLevelTable.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "runtime/String.h"

namespace Corvane {

struct MssgBuf;
class Group;

class ServiceLevel {
public:
    static constexpr int kLevels = 32;

    // Name "Default", every other field 0.
    ServiceLevel() = default;
    virtual ~ServiceLevel();

    // Reads the group's keys (service_level_id, virtual_remote_id, name, accelerate,
    // carrier_id, star_only, TOS_MARK, trigger_wakeup, fast_path_address); false, with the
    // message at level 2 (level 5 for the fast path address), on the first bad value.
    bool Reload(const Group* group);
    // Writes the record's attributes into the buffer. The TOS mark goes only into an IPv4
    // header that the buffer holds whole (and its checksum is recomputed).
    void Apply(MssgBuf* buf) const;
    string ToString() const;

    const string& Name() const { return m_name; }
    int ServiceId() const { return m_service_id; }
    uint16_t VirtualRemoteId() const { return m_vrid; }
    bool StarOnly() const { return m_star_only; }
    bool Accelerate() const { return m_accelerate; }
    bool TriggerWakeup() const { return m_trigger_wakeup; }
    int CarrierId() const { return m_carrier_id; }
    bool HasTosMark() const { return m_has_tos_mark; }
    uint8_t TosMark() const { return m_tos_mark; }
    uint16_t FastPathAddress() const { return m_fast_path_address; }
    int Hits() const { return m_hits; }
    void CountHit() { ++m_hits; }
    void ResetHits() { m_hits = 0; }

    // The attributes of a packet classified without any classifier: virtual-remote id 0,
    // service-level index 0, the three flags cleared, next hop 0.0.0.0.
    static void ApplyNone(MssgBuf* buf);

private:
    string m_name = string("Default");
    int m_service_id = 0;
    uint16_t m_vrid = 0;
    bool m_star_only = false;
    bool m_accelerate = false;
    bool m_trigger_wakeup = false;
    int m_carrier_id = 0;
    int m_hits = 0;
    bool m_has_tos_mark = false;
    uint8_t m_tos_mark = 0;
    uint16_t m_fast_path_address = 0;
};

// Carrier id -> the 32 service levels of that carrier, by service level id (owned).
using ServiceLevelArray = std::array<std::unique_ptr<ServiceLevel>, ServiceLevel::kLevels>;
using ServiceLevelTable = std::map<int, ServiceLevelArray>;
// Carrier id -> packets counted per service level id (a layer's local hit table).
using ServiceLevelHits = std::map<int, std::array<int, ServiceLevel::kLevels>>;

}  // namespace Corvane
