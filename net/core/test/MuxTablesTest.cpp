// The multiplexers' counters and variants against tables of the test's own
// (MuxCounterRows.inc, MuxVariantRows.inc): every counter by position, name and default,
// every variant by its name and its use_default; the counters read back at their defaults
// after "stats reset"; and the distributor multiplexers keyed by the virtual remote.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "net/core/Mux.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

struct CounterRow {
    const char* name;
    const char* text;  // the default of a text counter; null: the integer 0
};
const CounterRow kCounterRows[] = {
#include "net/core/test/MuxCounterRows.inc"
};

#define MAKE(cls) [] { return std::unique_ptr<MUX::Base>(new cls); }
struct VariantRow {
    const char* cls;
    std::unique_ptr<MUX::Base> (*make)();
    const char* name;
};
const VariantRow kVariantRows[] = {
#include "net/core/test/MuxVariantRows.inc"
};

void ExpectDefaults(MUX::Base& mux)
{
    ParamSet& counters = mux.GetCounters();
    ASSERT_EQ(sizeof(kCounterRows) / sizeof(kCounterRows[0]), counters.GetCount());
    for (unsigned i = 0; i < counters.GetCount(); ++i) {
        const CounterRow& row = kCounterRows[i];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.name, counters.GetName(i));
        const ParamValue* value = counters.GetValue(i);
        ASSERT_NE(nullptr, value);
        if (row.text)
            EXPECT_STREQ(row.text, value->GetText());
        else
            EXPECT_EQ(0, counters.GetWord(i));
    }
}

class MuxTablesTest : public PoolBooksTest {};

TEST_F(MuxTablesTest, EveryVariantWithItsNameCountersAndDefault)
{
    for (const VariantRow& row : kVariantRows) {
        SCOPED_TRACE(row.cls);
        std::unique_ptr<MUX::Base> mux = row.make();
        EXPECT_STREQ(row.name, mux->GetName().Text());
        ExpectDefaults(*mux);
        ASSERT_EQ(1u, mux->GetParams().GetCount());
        EXPECT_STREQ("use_default", mux->GetParams().GetName(0));
        const bool distributor = strstr(row.cls, "Distributor") != nullptr;
        EXPECT_EQ(distributor ? 0 : 1, mux->GetParams().GetInteger("use_default"));
    }
}

// Every counter moved, then "stats reset" on the console: each reads its default again.
TEST_F(MuxTablesTest, StatsResetReadsBackEveryDefault)
{
    MUX::Distributor::Down mux;
    Recorder refusing("refusing");
    refusing.accept = false;
    mux.AddMapping(4, &refusing);
    for (uint32_t vr : {4u, 5u}) {
        MssgBuf* buf = BufferWith({1, 2, 3, 4});
        buf->m_vrid = vr;
        EXPECT_FALSE(mux.CanPushDown(buf));
        if (!mux.PushDown(buf))
            MssgBuf::Release(buf, "test");
    }
    PullRequest request = PullRequest::ForVr(6);
    EXPECT_EQ(nullptr, mux.PullDown(&request));
    long moved = 0;
    for (int c = 0; c < MUX::Base::kCounterCount - 1; ++c)
        moved += mux.Count(static_cast<MUX::Base::Counter>(c)) != 0;
    EXPECT_GE(moved, 8);

    TextSink out;
    const char* words[] = {"stats", "reset"};
    MUX::Base::Command(&mux, &out, 2, words);
    ExpectDefaults(mux);
}

// Both distributor multiplexers choose the layer by the virtual remote; the distributor key
// of the buffer is the distributor's own and plays no part. An unmapped remote's question is
// counted in fail_can_push_down with its key.
TEST_F(MuxTablesTest, DistributorsKeyOnTheVirtualRemote)
{
    MUX::Distributor::Down down;
    Recorder vr0("vr0"), vr7("vr7");
    down.AddMapping(0, &vr0);
    down.AddMapping(7, &vr7);
    MssgBuf* buf = BufferWith({1, 2, 3, 4});
    buf->m_vrid = 7;
    buf->m_dist_key = 0;
    EXPECT_TRUE(down.CanPushDown(buf));
    EXPECT_TRUE(down.PushDown(buf));
    EXPECT_EQ(1u, vr7.seen.size());
    EXPECT_EQ(0u, vr0.seen.size());
    EXPECT_EQ(7, down.Count(MUX::Base::kLatestKeyMatched));

    MssgBuf* lost = BufferWith({1, 2, 3, 4});
    lost->m_vrid = 9;
    lost->m_dist_key = 7;
    EXPECT_FALSE(down.CanPushDown(lost));
    EXPECT_EQ(1, down.Count(MUX::Base::kFailCanPushDown));
    EXPECT_EQ(9, down.Count(MUX::Base::kLatestKeyFailCanPushDown));
    MssgBuf::Release(lost, "test");
}

}  // namespace
