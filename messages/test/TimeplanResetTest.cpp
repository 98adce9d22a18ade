// The timeplan's reset, field by field: each field set to a value other than 0 reads 0
// after Reset (which sets the sequence number it is given), as in a new timeplan; the IV
// and the UCP entries behind the zero count stay.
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

}  // namespace
