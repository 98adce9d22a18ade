// DVBS2_RemoteACMStatsMsg (type 1100, version 0): a remote's DVB-S2 ACM statistics, kept
// so that every element of the network codes it alike; the unit builds and receives none
// and gives its words no meaning. 49 four-byte items follow the header (200 bytes): words
// A, B (16 bits, widened), C, D, F, E, G (signed), H1 to H14, then the 28 per-MODCOD
// counters - not the order of the members.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class DVBS2_RemoteACMStatsMsg : public Message {
public:
    enum { kType = 1100, kVersion = 0 };
    static constexpr int kModcods = 28;
    static constexpr int kHWords = 14;

    // Every member 0.
    DVBS2_RemoteACMStatsMsg();
    DVBS2_RemoteACMStatsMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetWordA() const { return m_word_a; }
    void SetWordA(uint32_t v) { m_word_a = v; }
    uint16_t GetWordB() const { return m_word_b; }
    void SetWordB(uint16_t v) { m_word_b = v; }
    uint32_t GetWordC() const { return m_word_c; }
    void SetWordC(uint32_t v) { m_word_c = v; }
    // i from 0 to kModcods - 1; others read 0 and are not written.
    uint32_t GetModcodCount(int i) const { return i >= 0 && i < kModcods ? m_modcod[i] : 0; }
    void SetModcodCount(int i, uint32_t v)
    {
        if (i >= 0 && i < kModcods)
            m_modcod[i] = v;
    }
    uint32_t GetWordD() const { return m_word_d; }
    void SetWordD(uint32_t v) { m_word_d = v; }
    uint32_t GetWordE() const { return m_word_e; }
    void SetWordE(uint32_t v) { m_word_e = v; }
    uint32_t GetWordF() const { return m_word_f; }
    void SetWordF(uint32_t v) { m_word_f = v; }
    int32_t GetWordG() const { return m_word_g; }
    void SetWordG(int32_t v) { m_word_g = v; }
    // n from 1 to kHWords (H1 to H14); others read 0 and are not written.
    uint32_t GetWordH(int n) const { return n >= 1 && n <= kHWords ? m_word_h[n - 1] : 0; }
    void SetWordH(int n, uint32_t v)
    {
        if (n >= 1 && n <= kHWords)
            m_word_h[n - 1] = v;
    }

    bool operator==(const DVBS2_RemoteACMStatsMsg& other) const;

private:
    uint32_t m_word_a;
    uint16_t m_word_b;
    uint32_t m_word_c;
    uint32_t m_modcod[kModcods];
    uint32_t m_word_d;
    uint32_t m_word_e;
    uint32_t m_word_f;
    int32_t m_word_g;
    uint32_t m_word_h[kHWords];
};
