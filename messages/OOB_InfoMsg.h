// The hub's network-information broadcasts to TDMA remotes:
// - OOB_InfoMsg (type 64, version 0): network id (s32); word B (u32, not read by the
//   remote); reference inroute id (s32); half-word C (s16, sign-extended word, not read);
//   the inroute list (key, count of at most 32, entries); the satellite position and the
//   hub position.
// - Corvane::OOB_GeoLocationMsg (type 69, version 0): the satellite position and the hub
//   position.
// Positions travel as GeoPosition says. Decoding OOB_InfoMsg replaces the inroute list.
#pragma once

#include <cstdint>

#include "messages/GeoPosition.h"
#include "messages/InrouteEntry.h"
#include "messages/Message.h"

class OOB_InfoMsg : public Message {
public:
    enum : uint16_t { kType = 64, kVersion = 0 };

    // Every field zero, the inroute list empty with key 0.
    OOB_InfoMsg();
    OOB_InfoMsg(const void* body, uint32_t length);
    OOB_InfoMsg(const OOB_InfoMsg&) = delete;
    OOB_InfoMsg& operator=(const OOB_InfoMsg&) = delete;

    bool XdrProc(CXDR* xdr) override;

    int32_t GetNetworkId() const { return m_network_id; }
    void SetNetworkId(int32_t id) { m_network_id = id; }
    uint32_t GetWordB() const { return m_word_b; }
    void SetWordB(uint32_t word) { m_word_b = word; }
    int32_t GetReferenceInroute() const { return m_reference_inroute; }
    void SetReferenceInroute(int32_t id) { m_reference_inroute = id; }
    int16_t GetHalfWordC() const { return m_half_word_c; }
    void SetHalfWordC(int16_t value) { m_half_word_c = value; }
    InrouteEntryList& GetInroutes() { return m_inroutes; }
    const InrouteEntryList& GetInroutes() const { return m_inroutes; }
    const Corvane::GeoPositionPair& GetPositions() const { return m_positions; }
    void SetPositions(const Corvane::GeoPositionPair& positions) { m_positions = positions; }

    bool operator==(const OOB_InfoMsg& other) const;
    bool operator!=(const OOB_InfoMsg& other) const { return !(*this == other); }

private:
    int32_t m_network_id;
    uint32_t m_word_b;
    int32_t m_reference_inroute;
    int16_t m_half_word_c;
    InrouteEntryList m_inroutes;
    Corvane::GeoPositionPair m_positions;
};

namespace Corvane {

class OOB_GeoLocationMsg : public Message {
public:
    enum : uint16_t { kType = 69, kVersion = 0 };

    // Both positions zero.
    OOB_GeoLocationMsg();
    explicit OOB_GeoLocationMsg(const GeoPositionPair& positions);
    OOB_GeoLocationMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    const GeoPositionPair& GetPositions() const { return m_positions; }
    void SetPositions(const GeoPositionPair& positions) { m_positions = positions; }
    // Copies the second (hub) position of the pair.
    void GetPosition(GeoPosition* out) const { m_positions.GetHub().CopyTo(out); }

    bool operator==(const OOB_GeoLocationMsg& other) const
    {
        return Message::operator==(other) && m_positions == other.m_positions;
    }
    bool operator!=(const OOB_GeoLocationMsg& other) const { return !(*this == other); }

private:
    GeoPositionPair m_positions;
};

}  // namespace Corvane
