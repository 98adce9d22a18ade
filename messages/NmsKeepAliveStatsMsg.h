// NmsKeepAliveStatsMsg (type 109): keep-alive statistics, defined so that every element
// of the network codes it alike; this system constructs it at version 0 and never sends
// or receives it. The meanings of its fields are the NMS's, so they are named by their
// place in the wire order (field 1 to 42).
//
// The coding knows versions 0 to 3; each field is coded only when the header's version
// reaches the one that added it (field 2 right after field 1 from version 3; fields 14-15
// from 1; 16-36 from 2; 37-42 from 3). Fields 41 and 42 are the SCPC and TDMA inroute
// lists: a u32 count, then six u32 words per inroute. The lists have no maximum; decoding
// goes inroute by inroute and stops at the first one that is not there, keeping those
// before it.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/Message.h"

// One inroute of a keep-alive statistics list: six u32 words, coded inline.
class SCPCInroute {
public:
    enum { kWords = 6 };
    SCPCInroute() : m_words() {}
    SCPCInroute(const SCPCInroute& other) = default;
    SCPCInroute& operator=(const SCPCInroute& other) = default;
    virtual ~SCPCInroute() {}

    bool Xdr(CXDR* xdr);
    bool operator==(const SCPCInroute& other) const;

    uint32_t m_words[kWords];
};

class TDMAInroute {
public:
    enum { kWords = 6 };
    TDMAInroute() : m_words() {}
    TDMAInroute(const TDMAInroute& other) = default;
    TDMAInroute& operator=(const TDMAInroute& other) = default;
    virtual ~TDMAInroute() {}

    bool Xdr(CXDR* xdr);
    bool operator==(const TDMAInroute& other) const;

    uint32_t m_words[kWords];
};

class NmsKeepAliveStatsMsg : public Message {
public:
    enum { kType = 109, kVersion = 0 };
    // Field 15: bits 0 and 1 mean disabled when set; bit 2 is a plain flag.
    enum : uint32_t { kFlag0Disabled = 1u << 0, kFlag1Disabled = 1u << 1, kFlag2 = 1u << 2 };

    // Version 0, every field 0, both lists empty.
    NmsKeepAliveStatsMsg();
    NmsKeepAliveStatsMsg(const void* body, uint32_t length);
    NmsKeepAliveStatsMsg(const NmsKeepAliveStatsMsg& other) = default;
    NmsKeepAliveStatsMsg& operator=(const NmsKeepAliveStatsMsg& other) = default;
    ~NmsKeepAliveStatsMsg() override;

    bool XdrProc(CXDR* xdr) override;

    // Zeroes every field and empties both lists (the header stays).
    void Clear();

    bool IsFlag0Enabled() const { return (m_field15 & kFlag0Disabled) == 0; }
    void SetFlag0Enabled(bool enabled) { SetFlagMask(kFlag0Disabled, !enabled); }
    bool IsFlag1Enabled() const { return (m_field15 & kFlag1Disabled) == 0; }
    void SetFlag1Enabled(bool enabled) { SetFlagMask(kFlag1Disabled, !enabled); }
    bool GetFlag2() const { return (m_field15 & kFlag2) != 0; }
    void SetFlag2(bool on) { SetFlagMask(kFlag2, on); }
    // Sets (on) or clears the bits of mask in field 15.
    void SetFlagMask(uint32_t mask, bool on);

    bool operator==(const NmsKeepAliveStatsMsg& other) const;

    int32_t m_field1;
    uint32_t m_field2;        // version 3
    int32_t m_fields3_10[8];  // enumerations
    int32_t m_field11;
    int32_t m_fields12_13[2];                  // enumerations
    int16_t m_field14;                         // version 1
    uint32_t m_field15;                        // version 1: flag word (enumeration on the wire)
    int32_t m_field16;                         // version 2
    int32_t m_fields17_18[2];                  // version 2: enumerations
    bool m_field19;                            // version 2
    uint32_t m_fields20_34[15];                // version 2
    int32_t m_fields35_36[2];                  // version 2
    uint32_t m_fields37_39[3];                 // version 3
    uint16_t m_field40;                        // version 3
    std::vector<SCPCInroute> m_scpc_inroutes;  // 41: version 3
    std::vector<TDMAInroute> m_tdma_inroutes;  // 42: version 3
};
