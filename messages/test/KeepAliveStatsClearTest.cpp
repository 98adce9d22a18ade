// The keep-alive statistics record's clear: every field, set to a value other than its
// default, reads back as the default after a clear, and the cleared record equals a new one.
#include <gtest/gtest.h>

#include <functional>

#include "messages/NmsKeepAliveStatsMsg.h"

namespace Corvane {
namespace {

using Msg = NmsKeepAliveStatsMsg;

struct Field {
    std::string what;
    std::function<void(Msg&)> set;
    std::function<int64_t(const Msg&)> read;
};

std::vector<Field> Fields()
{
    std::vector<Field> fields = {
        {"field 1", [](Msg& m) { m.m_field1 = -7; }, [](const Msg& m) { return m.m_field1; }},
        {"field 2", [](Msg& m) { m.m_field2 = 0xFFFFFFFF; },
         [](const Msg& m) { return m.m_field2; }},
        {"field 11", [](Msg& m) { m.m_field11 = 11; }, [](const Msg& m) { return m.m_field11; }},
        {"field 14", [](Msg& m) { m.m_field14 = -14; }, [](const Msg& m) { return m.m_field14; }},
        {"field 15", [](Msg& m) { m.m_field15 = 0xFFFFFFFF; },
         [](const Msg& m) { return m.m_field15; }},
        {"field 16", [](Msg& m) { m.m_field16 = 16; }, [](const Msg& m) { return m.m_field16; }},
        {"field 19", [](Msg& m) { m.m_field19 = true; }, [](const Msg& m) { return m.m_field19; }},
        {"field 40", [](Msg& m) { m.m_field40 = 0xFFFF; },
         [](const Msg& m) { return m.m_field40; }},
        {"SCPC inroutes", [](Msg& m) { m.m_scpc_inroutes.resize(2); },
         [](const Msg& m) { return static_cast<int64_t>(m.m_scpc_inroutes.size()); }},
        {"TDMA inroutes", [](Msg& m) { m.m_tdma_inroutes.resize(3); },
         [](const Msg& m) { return static_cast<int64_t>(m.m_tdma_inroutes.size()); }},
    };
    auto each = [&fields](const std::string& name, int first, int count, auto member) {
        for (int i = 0; i < count; ++i)
            fields.push_back({"field " + std::to_string(first + i) + " of " + name,
                              [member, i](Msg& m) { (m.*member)[i] = 0x7FFFFFFF; },
                              [member, i](const Msg& m) { return int64_t((m.*member)[i]); }});
    };
    each("3-10", 3, 8, &Msg::m_fields3_10);
    each("12-13", 12, 2, &Msg::m_fields12_13);
    each("17-18", 17, 2, &Msg::m_fields17_18);
    each("20-34", 20, 15, &Msg::m_fields20_34);
    each("35-36", 35, 2, &Msg::m_fields35_36);
    each("37-39", 37, 3, &Msg::m_fields37_39);
    return fields;
}

TEST(KeepAliveStatsClearTest, EachFieldReadsItsDefaultAfterAClear)
{
    const Msg fresh;
    for (const Field& f : Fields()) {
        SCOPED_TRACE(f.what);
        Msg m;
        EXPECT_EQ(0, f.read(m)) << "a new record holds the default";
        f.set(m);
        ASSERT_NE(0, f.read(m));
        EXPECT_FALSE(m == fresh) << "the comparison sees the field";
        m.Clear();
        EXPECT_EQ(0, f.read(m));
        EXPECT_TRUE(m == fresh);
    }
}

TEST(KeepAliveStatsClearTest, EveryFieldAtOnceClearsToANewRecord)
{
    Msg m;
    for (const Field& f : Fields())
        f.set(m);
    m.SetFlag0Enabled(false);
    m.Clear();
    for (const Field& f : Fields())
        EXPECT_EQ(0, f.read(m)) << f.what;
    EXPECT_TRUE(m == Msg());
    EXPECT_TRUE(m.IsFlag0Enabled());
    EXPECT_TRUE(m.IsFlag1Enabled());
    EXPECT_FALSE(m.GetFlag2());
}

}  // namespace
}  // namespace Corvane
