#include "config/InitReload.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Print.h"

using namespace Corvane;

namespace {

std::string s_printed;

int CapturePrintLevel(int, const char* fmt, va_list args)
{
    char text[512];
    int n = vsnprintf(text, sizeof text, fmt, args);
    s_printed += text;
    return n;
}

// Records every call in one shared journal, and fails the operation named in fail_on.
class Recorder : public InitReload {
public:
    Recorder(const char* name, const char* dependencies, std::vector<std::string>* journal)
        : InitReload(name, dependencies), m_journal(journal)
    {}

    bool Init(Timer::Manager*) override { return Record("init"); }
    bool Reload(Options*) override { return Record("reload"); }
    bool ReloadConsolidated(bool flag) override
    {
        return Record(flag ? "consolidated 1" : "consolidated 0");
    }

    std::string fail_on;

private:
    bool Record(const std::string& what)
    {
        m_journal->push_back(what + " " + GetName());
        return what != fail_on;
    }
    std::vector<std::string>* m_journal;
};

class InitReloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_printed.clear();
        m_hook = SetPrintLevelHook(&CapturePrintLevel);
    }
    void TearDown() override
    {
        m_objects.clear();
        SetPrintLevelHook(m_hook);
        ASSERT_EQ(nullptr, InitReload::First()) << "every object left the registry";
    }

    Recorder* Make(const char* name, const char* dependencies)
    {
        m_objects.emplace_back(new Recorder(name, dependencies, &journal));
        return m_objects.back().get();
    }

    std::vector<std::string> Registry() const
    {
        std::vector<std::string> names;
        for (InitReload* object = InitReload::First(); object; object = object->Next())
            names.push_back(object->GetName());
        return names;
    }

    std::vector<std::string> journal;
    std::vector<std::unique_ptr<Recorder>> m_objects;
    PrintLevelHook m_hook = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(InitReloadTest, InitialisesInDependencyOrderAndReloadsInThatOrder)
{
    Make("C", "B,A");
    Make("B", "A");
    Make("A", nullptr);
    ASSERT_EQ((Names{"A", "B", "C"}), Registry());  // newest first

    ASSERT_TRUE(InitReload::InitAll(nullptr));
    EXPECT_EQ((Names{"init A", "init B", "init C"}), journal);
    EXPECT_EQ((Names{"A", "B", "C"}), Registry());

    journal.clear();
    ASSERT_TRUE(InitReload::ReloadAll(nullptr, true));
    EXPECT_EQ((Names{"reload A", "reload B", "reload C", "consolidated 1 A", "consolidated 1 B",
                     "consolidated 1 C"}),
              journal);
    EXPECT_EQ("", s_printed);
}

TEST_F(InitReloadTest, PassesReorderWhatWaits)
{
    // Constructed D, C, B, A: the registry is A, B, C, D. Pass 1 resolves A and C (C needs
    // only A) and leaves D, B waiting in reverse order; pass 2 meets D before B.
    Make("D", "B");
    Make("C", "A");
    Make("B", "C");
    Make("A", nullptr);
    ASSERT_TRUE(InitReload::InitAll(nullptr));
    EXPECT_EQ((Names{"A", "C", "B", "D"}), Registry());

    // An object is found among those resolved earlier in the same pass.
    journal.clear();
    m_objects.clear();
    Make("Y", "X");
    Make("X", nullptr);
    ASSERT_TRUE(InitReload::InitAll(nullptr));
    EXPECT_EQ((Names{"X", "Y"}), Registry());
}

TEST_F(InitReloadTest, NamesMatchExactly)
{
    struct Case {
        const char* dependencies;
        bool resolves;
    } cases[] = {
        {"GPS", true},     {"gps", false},       // case-sensitive
        {"GPS,Map", true}, {"GPS, Map", false},  // the blank belongs to the name
        {"GPS,", false},                         // the empty name matches nothing
        {"GP", false},     {"GPSX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dependencies);
        m_objects.clear();
        journal.clear();
        Make("User", c.dependencies);
        Make("Map", nullptr);
        Make("GPS", nullptr);
        EXPECT_EQ(c.resolves, InitReload::InitAll(nullptr));
    }
}

TEST_F(InitReloadTest, MissingDependencyPrintsTheFatalReport)
{
    Make("Beam", "Map,GPS");
    Make("Self", "Self");
    Make("GPS", nullptr);
    EXPECT_FALSE(InitReload::InitAll(nullptr));
    EXPECT_TRUE(journal.empty()) << "nothing is initialised";
    EXPECT_EQ("FATAL:missing or circular dependencies!\n"
              " Dependencies were successfully resolved for the following:\n"
              "Class GPS Depends on :\n"
              "Missing or Circular dependencies among the following:\n"
              "Class Self Depends on :Self\n"
              "Class Beam Depends on :Map,GPS\n",
              s_printed);
    // The registry keeps only what was resolved; the others still leave it cleanly.
    EXPECT_EQ((Names{"GPS"}), Registry());
}

TEST_F(InitReloadTest, TwoObjectsNamingEachOtherNeverResolve)
{
    Make("P", "Q");
    Make("Q", "P");
    EXPECT_FALSE(InitReload::InitAll(nullptr));
    EXPECT_NE(std::string::npos, s_printed.find("Class P Depends on :Q\n"));
    EXPECT_TRUE(Registry().empty());
}

TEST_F(InitReloadTest, FirstFailureStopsTheWalk)
{
    Make("C", "B");
    Recorder* b = Make("B", "A");
    Make("A", nullptr);
    b->fail_on = "init";
    EXPECT_FALSE(InitReload::InitAll(nullptr));
    EXPECT_EQ((Names{"init A", "init B"}), journal);
    EXPECT_EQ("Failed to initialize B", s_printed);

    journal.clear();
    s_printed.clear();
    b->fail_on = "reload";
    EXPECT_FALSE(InitReload::ReloadAll(nullptr, false));
    EXPECT_EQ((Names{"reload A", "reload B"}), journal);
    EXPECT_EQ("Failed to Reload B", s_printed);

    journal.clear();
    s_printed.clear();
    b->fail_on = "consolidated 0";
    EXPECT_FALSE(InitReload::ReloadAll(nullptr, false));
    EXPECT_EQ((Names{"reload A", "reload B", "reload C", "consolidated 0 A", "consolidated 0 B"}),
              journal);
    EXPECT_EQ("Failed to Reload ConsolidatedB", s_printed);
}

TEST_F(InitReloadTest, EmptyRegistrySucceeds)
{
    EXPECT_TRUE(InitReload::InitAll(nullptr));
    EXPECT_TRUE(InitReload::ReloadAll(nullptr, true));
}

TEST_F(InitReloadTest, DestroyedObjectLeavesTheRegistry)
{
    Make("A", nullptr);
    Make("B", nullptr);
    Make("C", nullptr);
    m_objects.erase(m_objects.begin() + 1);  // B, from the middle
    EXPECT_EQ((Names{"C", "A"}), Registry());
}

}  // namespace
