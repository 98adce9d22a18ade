// The timeplan's reset, field by field: each field set to a value other than 0 reads 0
// after Reset (which sets the sequence number it is given), as in a new timeplan; the IV
// and the UCP entries behind the zero count stay. Equality compares what encoding sends,
// field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "messages/IGrpTimePlanMsg_9_0.h"

namespace {

using Plan = IGrpTimePlanMsg_9_0;

struct Field {
    const char* what;
    std::function<void(Plan&)> set;
    std::function<int64_t(const Plan&)> read;
};

// The ids of both tables at a slot, read over the widest range.
int64_t TableIds(const Plan& plan, uint32_t slot)
{
    Plan copy = plan;
    copy.SetSlotRange(0, Plan::kMaxSlotSpan);
    return int64_t(copy.GetSlotId(slot)) << 16 | copy.GetAlternateSlotId(slot);
}

std::vector<Field> Fields()
{
    auto wide = [](Plan& p, uint32_t slot) {
        p.SetSlotRange(0, Plan::kMaxSlotSpan);
        ASSERT_TRUE(p.SetSlot(slot, 0xBEEF, 0xCAFE));
    };
    return {
        {"flags", [](Plan& p) { p.SetFlags(0x7FF); }, [](const Plan& p) { return p.GetFlags(); }},
        {"UCP count", [](Plan& p) { ASSERT_TRUE(p.AddUcpEntry(1, 2, 3, 4, 5)); },
         [](const Plan& p) { return p.GetUcpCount(); }},
        {"SCT version", [](Plan& p) { p.SetSiVersions(0xFF, 0, 0); },
         [](const Plan& p) { return p.GetSctVersion(); }},
        {"FCT version", [](Plan& p) { p.SetSiVersions(0, 0xFF, 0); },
         [](const Plan& p) { return p.GetFctVersion(); }},
        {"TCT version", [](Plan& p) { p.SetSiVersions(0, 0, 0xFF); },
         [](const Plan& p) { return p.GetTctVersion(); }},
        {"superframe id", [](Plan& p) { p.SetSuperframeId(0xFFFF); },
         [](const Plan& p) { return p.GetSuperframeId(); }},
        {"frame id", [](Plan& p) { p.SetFrameId(0xFFFF); },
         [](const Plan& p) { return p.GetFrameId(); }},
        {"start slot", [](Plan& p) { p.SetSlotRange(2048, 2048); },
         [](const Plan& p) { return p.GetStartSlot(); }},
        {"end slot", [](Plan& p) { p.SetSlotRange(0, 2048); },
         [](const Plan& p) { return p.GetEndSlot(); }},
        {"ACQ HDLC", [](Plan& p) { p.SetAcqBlock(0xFFFF, 0, 0, 0); },
         [](const Plan& p) { return p.GetAcqBlock().hdlc; }},
        {"ACQ VRID_MIN", [](Plan& p) { p.SetAcqBlock(0, 0xFFFF, 0, 0); },
         [](const Plan& p) { return p.GetAcqBlock().vrid_min; }},
        {"ACQ VRID_MAX", [](Plan& p) { p.SetAcqBlock(0, 0, 0xFFFF, 0); },
         [](const Plan& p) { return p.GetAcqBlock().vrid_max; }},
        {"ACQ VRID_ANY", [](Plan& p) { p.SetAcqBlock(0, 0, 0, 0xFFFF); },
         [](const Plan& p) { return p.GetAcqBlock().vrid_any; }},
        {"HDLC map ACQ_ID", [](Plan& p) { p.SetHdlcMap(0xFFFFFFFF, 0, 0, 0, 0); },
         [](const Plan& p) { return p.GetHdlcMap().acq_id; }},
        {"HDLC map HDLC", [](Plan& p) { p.SetHdlcMap(0, 0xFFFF, 0, 0, 0); },
         [](const Plan& p) { return p.GetHdlcMap().hdlc; }},
        {"HDLC map VRID_MIN", [](Plan& p) { p.SetHdlcMap(0, 0, 0xFFFF, 0, 0); },
         [](const Plan& p) { return p.GetHdlcMap().vrid_min; }},
        {"HDLC map VRID_MAX", [](Plan& p) { p.SetHdlcMap(0, 0, 0, 0xFFFF, 0); },
         [](const Plan& p) { return p.GetHdlcMap().vrid_max; }},
        {"HDLC map VRID_ANY", [](Plan& p) { p.SetHdlcMap(0, 0, 0, 0, 0xFFFF); },
         [](const Plan& p) { return p.GetHdlcMap().vrid_any; }},
        {"first slot of both tables", [wide](Plan& p) { wide(p, 0); },
         [](const Plan& p) { return TableIds(p, 0); }},
        {"last slot of both tables", [wide](Plan& p) { wide(p, Plan::kMaxSlotSpan); },
         [](const Plan& p) { return TableIds(p, Plan::kMaxSlotSpan); }},
        {"send-alternate flag", [](Plan& p) { p.SetSendAlternate(true); },
         [](const Plan& p) { return p.GetSendAlternate(); }},
    };
}

TEST(TimeplanResetTest, EachFieldReadsZeroAfterAReset)
{
    const Plan fresh;
    for (const Field& f : Fields()) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(0, f.read(fresh)) << "a new timeplan";
        Plan plan;
        plan.SetSequenceNumber(0x1234);
        f.set(plan);
        ASSERT_NE(0, f.read(plan)) << "the value set is not 0";
        plan.Reset(0xABCD);
        EXPECT_EQ(0, f.read(plan));
        EXPECT_EQ(0xABCD, plan.GetSequenceNumber());
    }

    // Every field at once: the reset timeplan equals a new one with that sequence number.
    Plan all;
    for (const Field& f : Fields())
        f.set(all);
    all.Reset(7);
    Plan expected;
    expected.SetSequenceNumber(7);
    EXPECT_TRUE(all == expected);
}

TEST(TimeplanResetTest, TheIvAndTheUcpEntriesStay)
{
    Plan plan;
    uint8_t iv[Plan::kIvBytes];
    for (unsigned i = 0; i < Plan::kIvBytes; ++i)
        iv[i] = static_cast<uint8_t>(0xF0 + i);
    plan.SetIv(iv);
    for (uint32_t i = 0; i < Plan::kMaxUcpEntries; ++i)
        ASSERT_TRUE(plan.AddUcpEntry(100 + i, -5, 6, -7, 8));
    plan.Reset(1);
    EXPECT_EQ(0, memcmp(iv, plan.GetIv(), sizeof iv));
    EXPECT_EQ(nullptr, plan.GetUcpEntry(0)) << "hidden behind the zero count";
    // New entries are written from the first.
    ASSERT_TRUE(plan.AddUcpEntry(1, 2, 3, 4, 5));
    ASSERT_NE(nullptr, plan.GetUcpEntry(0));
    EXPECT_EQ(1u, plan.GetUcpEntry(0)->id);
    EXPECT_EQ(nullptr, plan.GetUcpEntry(1));
}

// What encoding sends decides equality: a timeplan differing from another in any one field
// that travels is unequal to it; a block that does not travel with the flags is not compared.
TEST(TimeplanResetTest, EqualitySeesEachFieldThatTravels)
{
    struct Values {
        uint16_t sequence = 1, flags = Plan::kAcq | Plan::kInvitation | Plan::kHdlcMap | Plan::kIv;
        uint8_t sct = 2, fct = 3, tct = 4;
        uint16_t superframe = 5, frame = 6, start = 10, end = 13;
        uint16_t acq[4] = {7, 8, 9, 10};
        uint32_t acq_id = 11;
        uint16_t map[4] = {12, 13, 14, 15};
        uint8_t iv_last = 16;
        Plan::UcpEntry ucp = {17, -18, 19, -20, 21};
        uint16_t slot = 22, alternate = 23;
        bool send_alternate = false;
    };
    auto build = [](const Values& v) {
        Plan p;
        p.SetSequenceNumber(v.sequence);
        p.SetAcqBlock(v.acq[0], v.acq[1], v.acq[2], v.acq[3]);
        p.SetHdlcMap(v.acq_id, v.map[0], v.map[1], v.map[2], v.map[3]);
        uint8_t iv[Plan::kIvBytes] = {};
        iv[Plan::kIvBytes - 1] = v.iv_last;
        p.SetIv(iv);
        p.SetFlags(v.flags);
        p.SetSiVersions(v.sct, v.fct, v.tct);
        p.SetSuperframeId(v.superframe);
        p.SetFrameId(v.frame);
        EXPECT_TRUE(p.AddUcpEntry(v.ucp.id, v.ucp.po, v.ucp.nc, v.ucp.to, v.ucp.fo));
        p.SetSlotRange(10, 13);
        EXPECT_TRUE(p.SetSlot(13, v.slot, v.alternate));
        p.SetSlotRange(v.start, v.end);
        p.SetSendAlternate(v.send_alternate);
        return p;
    };
    const Values base;
    ASSERT_TRUE(build(base) == build(base));
    const struct Row {
        const char* what;
        std::function<void(Values&)> change;
        bool equal;
    } rows[] = {
        {"sequence number", [](Values& v) { v.sequence = 2; }, false},
        {"a flag", [](Values& v) { v.flags |= Plan::kLast; }, false},
        {"SCT version", [](Values& v) { v.sct = 0; }, false},
        {"FCT version", [](Values& v) { v.fct = 0; }, false},
        {"TCT version", [](Values& v) { v.tct = 0; }, false},
        {"superframe id", [](Values& v) { v.superframe = 0; }, false},
        {"frame id", [](Values& v) { v.frame = 0; }, false},
        {"start slot", [](Values& v) { v.start = 11; }, false},
        {"end slot", [](Values& v) { v.end = 12; }, false},
        {"ACQ HDLC", [](Values& v) { v.acq[0] = 0; }, false},
        {"ACQ VRID_MIN", [](Values& v) { v.acq[1] = 0; }, false},
        {"ACQ VRID_MAX", [](Values& v) { v.acq[2] = 0; }, false},
        {"ACQ VRID_ANY", [](Values& v) { v.acq[3] = 0; }, false},
        {"HDLC map ACQ_ID", [](Values& v) { v.acq_id = 0; }, false},
        {"HDLC map HDLC", [](Values& v) { v.map[0] = 0; }, false},
        {"HDLC map VRID_MIN", [](Values& v) { v.map[1] = 0; }, false},
        {"HDLC map VRID_MAX", [](Values& v) { v.map[2] = 0; }, false},
        {"HDLC map VRID_ANY", [](Values& v) { v.map[3] = 0; }, false},
        {"IV", [](Values& v) { v.iv_last = 0; }, false},
        {"UCP id", [](Values& v) { v.ucp.id = 0; }, false},
        {"UCP PO", [](Values& v) { v.ucp.po = 0; }, false},
        {"UCP NC", [](Values& v) { v.ucp.nc = 0; }, false},
        {"UCP TO", [](Values& v) { v.ucp.to = 0; }, false},
        {"UCP FO", [](Values& v) { v.ucp.fo = 0; }, false},
        {"an assigned slot", [](Values& v) { v.slot = 0; }, false},
        {"an alternate slot, not sent", [](Values& v) { v.alternate = 0; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Values changed = base;
        row.change(changed);
        EXPECT_EQ(row.equal, build(changed) == build(base));
        EXPECT_EQ(row.equal, build(base) == build(changed));
    }

    // Blocks that do not travel with the flags are not compared.
    Values bare = base;
    bare.flags = 0;
    const struct Hidden {
        const char* what;
        std::function<void(Values&)> change;
    } hidden[] = {
        {"ACQ block", [](Values& v) { v.acq[1] = 0; }},
        {"HDLC map", [](Values& v) { v.map[1] = 0; }},
        {"IV", [](Values& v) { v.iv_last = 0; }},
    };
    for (const Hidden& h : hidden) {
        SCOPED_TRACE(h.what);
        Values changed = bare;
        h.change(changed);
        EXPECT_TRUE(build(changed) == build(bare));
    }

    // With the send-alternate flag the alternate table is compared instead.
    Values alternate = base;
    alternate.send_alternate = true;
    Values other = alternate;
    other.alternate = 0;
    EXPECT_FALSE(build(other) == build(alternate));
    other = alternate;
    other.slot = 0;
    EXPECT_TRUE(build(other) == build(alternate));
}

}  // namespace
