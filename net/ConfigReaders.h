// The configuration readers: repeated option groups read into tables that the layers query.
//
// Per-VLAN tables, indexed by the group index (the VLAN id; the bare group is VLAN 1):
// - NATInterface (groups "sat0", "sat0_<vlan>"): nat_enabled "0"/"1" (absent: off),
//   nat_idle_timeout and nat_close_timeout in ms (absent: 10800000 and 30000). A malformed
//   value leaves that setting as it was and makes the entry's result false, unless a later
//   key of the group is present and valid. An entry only a getter made holds zeros.
// - VLANInterface: optional address, netmask, gateway (dotted quads); a malformed one is
//   left as stored, and the result is that of the last key present.
// - RIPInterface: rip_enabled "0"/"1" (absent: the entry is not touched), then nat_enabled;
//   IsEnabled is true only with RIP on and NAT off.
// Lists, which append entries at position Count () and keep the group index with each
// entry; a partly read entry is never counted, and Clear resets only the count:
// - VLANList: the VLAN ids that have groups, VLAN 1 always first and each id once.
// - StaticMcastAddr: one entry per key whose name begins with "group" (dotted quad).
// - RouteList: interface (first 15 characters), network, netmask, gateway, metric 0-255, all
//   required.
// - RuleList: protocol 0-65535, address, port_range "p" or "first-last" (at most 65535,
//   first not above last), all required.
//
// Readers print nothing: their results say whether a group read whole, and a false result
// stops Config::Parser::Parse. Per-VLAN readers only add or overwrite: owners that need a
// clean view build a fresh one. Event-loop thread only.
#pragma once

#include <cstdint>

#include "net/ConfigParser.h"
#include "net/NATInterface.h"
#include "net/core/RIPInterface.h"
#include "net/core/VLANInterface.h"
#include "runtime/IpAddr.h"

namespace Corvane {
namespace Config {

class NATInterface : public NAT::Interface, public Parser {
public:
    static constexpr uint32_t kDefaultIdleTimeoutMs = 10800000;
    static constexpr uint32_t kDefaultCloseTimeoutMs = 30000;

    bool IsEnabled(uint16_t vlan_id) override;
    bool SetEnabled(uint16_t vlan_id, bool enabled) override;
    uint32_t GetCloseTimeout(uint16_t vlan_id) override;
    bool SetCloseTimeout(uint16_t vlan_id, uint32_t ms) override;
    uint32_t GetIdleTimeout(uint16_t vlan_id) override;
    bool SetIdleTimeout(uint16_t vlan_id, uint32_t ms) override;
    bool ParseEntry(uint16_t vlan_id, const Group* group) override;

private:
    struct Entry {
        bool enabled = false;
        uint32_t idle_timeout = 0;
        uint32_t close_timeout = 0;
    };
    PagedTable<Entry> m_table;
};

class VLANInterface : public VLAN::Interface, public Parser {
public:
    IpAddr GetAddress(uint16_t vlan_id) override;
    bool SetAddress(uint16_t vlan_id, IpAddr address) override;
    IpAddr GetNetmask(uint16_t vlan_id) override;
    bool SetNetmask(uint16_t vlan_id, IpAddr netmask) override;
    IpAddr GetGateway(uint16_t vlan_id) override;
    bool SetGateway(uint16_t vlan_id, IpAddr gateway) override;
    bool ParseEntry(uint16_t vlan_id, const Group* group) override;

private:
    struct Entry {
        IpAddr address;
        IpAddr netmask;
        IpAddr gateway;
    };
    PagedTable<Entry> m_table;
};

class RIPInterface : public RIP::Interface, public Parser {
public:
    bool IsEnabled(uint16_t vlan_id) override;
    // Stores the RIP flag only.
    bool SetEnabled(uint16_t vlan_id, bool enabled) override;
    bool ParseEntry(uint16_t vlan_id, const Group* group) override;

private:
    struct Entry {
        bool rip_enabled = false;
        bool nat_enabled = false;
    };
    PagedTable<Entry> m_table;
};

class VLANList : public Parser {
public:
    // Position 0 holds VLAN 1; the count is 1.
    VLANList();

    // The count back to 1 (VLAN 1 stays first).
    virtual void Clear();
    virtual uint16_t Count();
    // 0 above position 4095.
    virtual uint16_t GetVlan(uint16_t position);
    virtual bool SetVlan(uint16_t position, uint16_t vlan_id);
    // True, adding nothing, when the id is listed already; else stores it at the end.
    virtual bool AddVlan(uint16_t vlan_id);
    bool ParseEntry(uint16_t index, const Group* group) override;

private:
    struct Entry {
        uint16_t vlan_id = 1;
    };
    PagedTable<Entry> m_table;
    uint16_t m_count = 1;
};

class StaticMcastAddr : public Parser {
public:
    virtual void Clear();
    virtual uint16_t Count();
    virtual uint16_t GetIndex(uint16_t position);
    virtual bool SetIndex(uint16_t position, uint16_t index);
    virtual IpAddr GetAddress(uint16_t position);
    virtual bool SetAddress(uint16_t position, IpAddr address);
    bool ParseEntry(uint16_t index, const Group* group) override;

private:
    struct Entry {
        uint16_t index = 1;
        IpAddr address;
    };
    PagedTable<Entry> m_table;
    uint16_t m_count = 0;
};

class RouteList : public Parser {
public:
    static constexpr unsigned kInterfaceLength = 15;

    virtual void Clear();
    virtual uint16_t Count();
    virtual uint16_t GetIndex(uint16_t position);
    virtual bool SetIndex(uint16_t position, uint16_t index);
    // The stored name (null above position 4095).
    virtual const char* GetInterface(uint16_t position);
    // Keeps the first 15 characters.
    virtual bool SetInterface(uint16_t position, const char* name);
    // The address getters answer a shared 0.0.0.0 above position 4095.
    virtual const IpAddr& GetNetwork(uint16_t position);
    virtual bool SetNetwork(uint16_t position, IpAddr network);
    virtual const IpAddr& GetNetmask(uint16_t position);
    virtual bool SetNetmask(uint16_t position, IpAddr netmask);
    virtual const IpAddr& GetGateway(uint16_t position);
    virtual bool SetGateway(uint16_t position, IpAddr gateway);
    virtual uint8_t GetMetric(uint16_t position);
    virtual bool SetMetric(uint16_t position, uint8_t metric);
    bool ParseEntry(uint16_t index, const Group* group) override;

private:
    struct Entry {
        uint16_t index = 1;
        char interface[kInterfaceLength + 1] = {};
        IpAddr network;
        IpAddr netmask;
        IpAddr gateway;
        uint8_t metric = 1;
    };
    PagedTable<Entry> m_table;
    uint16_t m_count = 0;
};

class RuleList : public NAT::Rules, public Parser {
public:
    uint16_t Count() override;
    const NAT::Rule* GetRule(uint16_t position) override;
    bool SetRule(uint16_t position, const NAT::Rule& rule) override;
    virtual void Clear();
    bool ParseEntry(uint16_t index, const Group* group) override;

private:
    PagedTable<NAT::Rule> m_table;
    uint16_t m_count = 0;
};

}  // namespace Config
}  // namespace Corvane
