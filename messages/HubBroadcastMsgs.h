// Small commands the hub broadcasts to its remotes inside out-of-band control packets,
// each addressed to one remote by its DID (PanicMsg also to every remote, with DID 0), all
// at version 0:
// - PanicMsg (65535): target DID (u32); reset the remote, or every remote for DID 0.
// - ResetMsg (309): target DID (s32); reset the remote.
// - PowerMgmtMsg (359): target DID (u32), request (enum word; -1 until set): 0 sleep,
//   1 wake-up, 2 enable, 3 disable.
// - PowerOffsetSyncMsg (183): target DID (u32), network id (s32), entry count (s32) and
//   per entry value A (s32) and value B (s16, sign-extended word). A count below 1 gives
//   an empty list; a decode that fails part-way keeps no list at all.
// - RxODUMsg (312): target DID (u32), item (enum word; -1 until set): 0 the receive IFL DC
//   supply, 1 its 10 MHz reference; on (bool).
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/Dlist.h"

class PanicMsg : public Message {
public:
    enum : uint16_t { kType = 65535, kVersion = 0 };

    explicit PanicMsg(uint32_t target = 0) : Message(kType, kVersion), m_target(target) {}
    PanicMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetTarget() const { return m_target; }
    // Whether a remote of the given DID is addressed (its own DID, or 0 for every remote).
    bool Addresses(uint32_t did) const { return m_target == 0 || m_target == did; }

    bool operator==(const PanicMsg& other) const
    {
        return Message::operator==(other) && m_target == other.m_target;
    }
    bool operator!=(const PanicMsg& other) const { return !(*this == other); }

private:
    uint32_t m_target;
};

class ResetMsg : public Message {
public:
    enum : uint16_t { kType = 309, kVersion = 0 };

    explicit ResetMsg(int32_t target = 0) : Message(kType, kVersion), m_target(target) {}
    ResetMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetTarget() const { return m_target; }
    // Only the remote whose DID is the target.
    bool Addresses(uint32_t did) const { return static_cast<uint32_t>(m_target) == did; }

    bool operator==(const ResetMsg& other) const
    {
        return Message::operator==(other) && m_target == other.m_target;
    }
    bool operator!=(const ResetMsg& other) const { return !(*this == other); }

private:
    int32_t m_target;
};

class PowerMgmtMsg : public Message {
public:
    enum : uint16_t { kType = 359, kVersion = 0 };
    enum Request : int32_t { kNotSet = -1, kSleep = 0, kWakeUp = 1, kEnable = 2, kDisable = 3 };

    PowerMgmtMsg() : PowerMgmtMsg(0, kNotSet) {}
    PowerMgmtMsg(uint32_t target, int32_t request)
        : Message(kType, kVersion), m_target(target), m_request(request)
    {}
    PowerMgmtMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetTarget() const { return m_target; }
    // The request word as received; values outside 0-3 name no request.
    int32_t GetRequest() const { return m_request; }

    bool operator==(const PowerMgmtMsg& other) const
    {
        return Message::operator==(other) && m_target == other.m_target &&
               m_request == other.m_request;
    }
    bool operator!=(const PowerMgmtMsg& other) const { return !(*this == other); }

private:
    uint32_t m_target;
    int32_t m_request;
};

// One entry of PowerOffsetSyncMsg; the remote does not read its values.
struct PowerOffsetEntry {
    int32_t value_a = 0;
    int16_t value_b = 0;

    bool operator==(const PowerOffsetEntry& other) const
    {
        return value_a == other.value_a && value_b == other.value_b;
    }
    bool operator!=(const PowerOffsetEntry& other) const { return !(*this == other); }
};

class PowerOffsetSyncMsg : public Message {
public:
    enum : uint16_t { kType = 183, kVersion = 0 };
    using EntryList = Corvane::Dlist<PowerOffsetEntry*>;

    PowerOffsetSyncMsg() : PowerOffsetSyncMsg(0, 0, nullptr) {}
    // Takes ownership of entries (null: no list).
    PowerOffsetSyncMsg(uint32_t target, int32_t network_id, EntryList* entries);
    PowerOffsetSyncMsg(const void* body, uint32_t length);
    PowerOffsetSyncMsg(const PowerOffsetSyncMsg&) = delete;
    PowerOffsetSyncMsg& operator=(const PowerOffsetSyncMsg&) = delete;
    ~PowerOffsetSyncMsg() override;

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetTarget() const { return m_target; }
    int32_t GetNetworkId() const { return m_network_id; }
    // The entries, or null when the message holds no list.
    const EntryList* GetEntries() const { return m_entries; }
    // Appends a copy of entry (making the list when there is none); false when memory fails.
    bool AddEntry(const PowerOffsetEntry& entry);

    // Same target, network id and entries (no list and an empty one are alike).
    bool operator==(const PowerOffsetSyncMsg& other) const;
    bool operator!=(const PowerOffsetSyncMsg& other) const { return !(*this == other); }

private:
    static void DeleteList(EntryList* entries);

    uint32_t m_target;
    int32_t m_network_id;
    EntryList* m_entries;  // owned, with its entries
};

class RxODUMsg : public Message {
public:
    enum : uint16_t { kType = 312, kVersion = 0 };
    enum Item : int32_t { kNotSet = -1, kDcSupply = 0, kReference10MHz = 1 };

    RxODUMsg() : RxODUMsg(0, kNotSet, false) {}
    RxODUMsg(uint32_t target, int32_t item, bool on)
        : Message(kType, kVersion), m_target(target), m_item(item), m_on(on)
    {}
    RxODUMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetTarget() const { return m_target; }
    int32_t GetItem() const { return m_item; }
    bool IsOn() const { return m_on; }

    bool operator==(const RxODUMsg& other) const
    {
        return Message::operator==(other) && m_target == other.m_target && m_item == other.m_item &&
               m_on == other.m_on;
    }
    bool operator!=(const RxODUMsg& other) const { return !(*this == other); }

private:
    uint32_t m_target;
    int32_t m_item;
    bool m_on;
};
