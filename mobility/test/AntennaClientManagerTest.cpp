// The antenna client manager over a table of fake client types: the client selection on
// reloads, forwarding and relays, what a deleted client leaves behind, and the console.
#include "mobility/AntennaClientManager.h"

#include "mobility/test/MobilityFixture.h"

namespace Corvane {
namespace {

using Mobility::AntennaClient;
using Mobility::AntennaClientManager;
using Mobility::AntennaClientType;

// What the fake clients did, shared so that it survives their deletion.
struct FakeJournal {
    int made = 0;
    int deleted = 0;
    std::vector<std::string> calls;
    // The manager's current client as a client's destructor saw it.
    std::vector<AntennaClient*> current_while_deleting;
};

FakeJournal& Journal()
{
    static FakeJournal journal;
    return journal;
}

AntennaClientManager*& ManagerUnderTest()
{
    static AntennaClientManager* manager = nullptr;
    return manager;
}

class FakeClient : public AntennaClient {
public:
    FakeClient(Timer::Manager* manager, const char* manufacturer, const char* model)
        : AntennaClient(manager), m_name(manufacturer)
    {
        SetIdentityDefaults(manufacturer, model);
        ++Journal().made;
    }
    ~FakeClient() override
    {
        ++Journal().deleted;
        Journal().current_while_deleting.push_back(ManagerUnderTest()->GetCurrentClient());
        // A client going away may still finish its pointing; the manager must not care.
        SignalPointingDone();
    }

    bool PointToSat(bool exit_when_done) override
    {
        Record("point " + std::to_string(exit_when_done));
        return true;
    }
    bool SwitchSatellite(Options*, int satellite, bool exit_when_done) override
    {
        Record("switch " + std::to_string(satellite) + " " + std::to_string(exit_when_done));
        return true;
    }
    bool GetGain(int elevation, float& gain, float& mid_gain) override
    {
        gain = static_cast<float>(elevation) / 2;
        mid_gain = 1.5f;
        return true;
    }
    int GetStatus() override { return 7; }
    void SetRxOnly(bool rx_only) override { Record("rxonly " + std::to_string(rx_only)); }
    void OnOutOfNetwork() override { Record("out"); }
    bool Init(Timer::Manager*) override
    {
        Record("init");
        AllocateTxOwner(m_name.c_str());
        SetTxDisabled(true);  // until the controller reports a ready antenna
        return true;
    }
    bool Reload(Options* options) override
    {
        Record("reload");
        ReloadIdentity(options);
        return true;
    }

    void Blocked(bool blocked) { RaiseBlocked(blocked); }
    void PointingDone() { SignalPointingDone(); }

private:
    void Record(const std::string& call) { Journal().calls.push_back(m_name + " " + call); }
    std::string m_name;
};

AntennaClient* MakeSeaTel(Timer::Manager* manager)
{
    return new FakeClient(manager, "SeaTel", "DAC-97");
}
AntennaClient* MakeOrbit(Timer::Manager* manager)
{
    return new FakeClient(manager, "Orbit-Marine", "AL-7104");
}
AntennaClient* MakeNothing(Timer::Manager*)
{
    return nullptr;
}

const AntennaClientType kSeaTel = {MakeSeaTel, "SeaTel", "DAC-97"};
const AntennaClientType kOrbit = {MakeOrbit, "Orbit-Marine", "AL-7104"};
const AntennaClientType kBroken = {MakeNothing, "Broken", "Nothing"};
const AntennaClientType* const kTypes[] = {&kSeaTel, &kOrbit, &kBroken, nullptr};

const char kNoneDefined[] =
    "print:ERROR: AntennaClientManager couldn't find antenna specified in options file.\n"
    "       No antenna type will be defined.\n";
const char kMaintained[] =
    "print:ERROR: AntennaClientManager couldn't find antenna specified in options file.\n"
    "       Current antenna type definition will be maintained.\n";

class AntennaClientManagerTest : public MobilityTest {
protected:
    void SetUp() override
    {
        MobilityTest::SetUp();
        Journal() = FakeJournal();
        mobility_global_debug_level = cmdrsp_global_debug_level = 0;
        layer2_global_debug_level = getloc_global_debug_level = 0;
        manager.reset(new AntennaClientManager(&stack, kTypes));
        ManagerUnderTest() = manager.get();
        ASSERT_TRUE(manager->Init(&stack));
    }
    void TearDown() override
    {
        manager.reset();
        ManagerUnderTest() = nullptr;
        MobilityTest::TearDown();
    }

    static std::string Antenna(int is_mobile, const char* manufacturer, const char* model)
    {
        std::string text;
        if (is_mobile >= 0)
            text += "[MOBILE]\nis_mobile = " + std::to_string(is_mobile) + "\n";
        text += "[ANTENNA]\n";
        if (manufacturer)
            text += std::string("manufacturer = ") + manufacturer + "\n";
        if (model)
            text += std::string("model = ") + model + "\n";
        return text;
    }
    // Reloads and returns what was printed meanwhile.
    std::vector<std::string> Reload(const std::string& text)
    {
        LogCapture log;
        EXPECT_TRUE(manager->Reload(MakeOptions(text)));
        return log.lines;
    }
    FakeClient* Current() { return static_cast<FakeClient*>(manager->GetCurrentClient()); }
    const char* CurrentManufacturer()
    {
        return manager->GetCurrentType() ? manager->GetCurrentType()->manufacturer : "none";
    }

    std::unique_ptr<AntennaClientManager> manager;
};

TEST_F(AntennaClientManagerTest, ReloadsSelectCreateKeepReplaceOrDeleteTheClient)
{
    using Lines = std::vector<std::string>;
    struct Step {
        std::string options;
        const char* type;  // the current client's manufacturer afterwards, "none"
        Lines printed;
        int made, deleted;  // totals so far
    };
    const Step steps[] = {
        // Not mobile, or no MOBILE group: nothing made, nothing said.
        {Antenna(0, "SeaTel", "DAC-97"), "none", {}, 0, 0},
        {Antenna(-1, "SeaTel", "DAC-97"), "none", {}, 0, 0},
        // Mobile without both names: nothing.
        {Antenna(1, "SeaTel", nullptr), "none", {}, 0, 0},
        // Unknown types: the model, the case of the manufacturer, a factory giving nothing.
        {Antenna(1, "SeaTel", "DAC-98"), "none", {kNoneDefined}, 0, 0},
        {Antenna(1, "seatel", "DAC-97"), "none", {kNoneDefined}, 0, 0},
        {Antenna(1, "Broken", "Nothing"), "none", {kNoneDefined}, 0, 0},
        {Antenna(1, "SeaTel", "DAC-97"), "SeaTel", {}, 1, 0},
        // The same names do not reload the client; unknown or missing names keep it.
        {Antenna(1, "SeaTel", "DAC-97"), "SeaTel", {}, 1, 0},
        {Antenna(1, "SeaTel", "DAC-98"), "SeaTel", {kMaintained}, 1, 0},
        {Antenna(1, "Orbit-Marine", nullptr), "SeaTel", {}, 1, 0},
        {Antenna(1, "Orbit-Marine", "AL-7104"), "Orbit-Marine", {}, 2, 1},
        {Antenna(0, "Orbit-Marine", "AL-7104"), "none", {}, 2, 2},
        {Antenna(0, "Orbit-Marine", "AL-7104"), "none", {}, 2, 2},
    };
    int step_number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(++step_number) + ": " + step.options);
        EXPECT_EQ(step.printed, Reload(step.options));
        EXPECT_STREQ(step.type, CurrentManufacturer());
        EXPECT_EQ(step.made, Journal().made);
        EXPECT_EQ(step.deleted, Journal().deleted);
    }
    // Each made client got Init, then Reload, once.
    const std::vector<std::string> calls = {"SeaTel init", "SeaTel reload", "Orbit-Marine init",
                                            "Orbit-Marine reload"};
    EXPECT_EQ(calls, Journal().calls);
}

TEST_F(AntennaClientManagerTest, ErrorLinesFollowTheMobilityDebugLevel)
{
    mobility_global_debug_level = -1;
    EXPECT_TRUE(Reload(Antenna(1, "SeaTel", "DAC-98")).empty());
    Reload(Antenna(1, "SeaTel", "DAC-97"));
    EXPECT_TRUE(Reload(Antenna(1, "SeaTel", "DAC-98")).empty());
    EXPECT_STREQ("SeaTel", CurrentManufacturer());
}

TEST_F(AntennaClientManagerTest, ForwardsToTheClientAndAnswersNothingWithout)
{
    float gain = -1, mid = -1;
    EXPECT_FALSE(manager->SwitchSatellite(nullptr, 2, true));
    EXPECT_FALSE(manager->GetGain(40, gain, mid));
    EXPECT_EQ(-1, gain);
    EXPECT_EQ(0, manager->GetStatus());
    manager->OnOutOfNetwork();
    {
        LogCapture log;
        manager->SetRxOnly(true);
        EXPECT_EQ(std::vector<std::string>{"0:AntennaManager SetRxOnly\n"}, log.lines);
    }
    EXPECT_TRUE(Journal().calls.empty());

    Reload(Antenna(1, "SeaTel", "DAC-97"));
    Journal().calls.clear();
    EXPECT_TRUE(manager->SwitchSatellite(nullptr, 2, true));
    EXPECT_TRUE(manager->GetGain(40, gain, mid));
    EXPECT_EQ(20.0f, gain);
    EXPECT_EQ(1.5f, mid);
    EXPECT_EQ(7, manager->GetStatus());
    manager->OnOutOfNetwork();
    manager->SetRxOnly(true);
    // The manager's own pointing and C/N stay the base's: callers reach the client directly.
    EXPECT_FALSE(manager->PointToSat(false));
    EXPECT_EQ(0, manager->UpdateCN());
    const std::vector<std::string> calls = {"SeaTel switch 2 1", "SeaTel out", "SeaTel rxonly 1"};
    EXPECT_EQ(calls, Journal().calls);
}

TEST_F(AntennaClientManagerTest, RelaysClientCallbacksAndForgetsAClientBeforeDeletingIt)
{
    std::vector<int> events;
    int done = 0;
    struct EventSink : CallbackBuffer1<AntennaClient::Event> {
        explicit EventSink(std::vector<int>* seen) : seen(seen) {}
        void Invoke(AntennaClient::Event event) override { seen->push_back(event.antenna_blocked); }
        std::vector<int>* seen;
    };
    struct DoneSink : CallbackBuffer {
        explicit DoneSink(int* count) : count(count) {}
        void Invoke() override { ++*count; }
        int* count;
    };
    auto event_sink = CallbackRef<CallbackBuffer1<AntennaClient::Event>>::Adopt(new EventSink(&events));
    auto done_sink = CallbackRef<CallbackBuffer>::Adopt(new DoneSink(&done));
    manager->SetEventCallback(event_sink.Get());
    manager->SetPointingDoneCallback(done_sink.Get());

    Reload(Antenna(1, "SeaTel", "DAC-97"));
    Current()->Blocked(true);
    Current()->Blocked(true);  // no change, no event
    Current()->Blocked(false);
    Current()->PointingDone();
    EXPECT_EQ((std::vector<int>{1, 0}), events);
    EXPECT_EQ(1, done);

    // Replaced, then deleted: at each destructor the manager no longer names the client.
    Reload(Antenna(1, "Orbit-Marine", "AL-7104"));
    Reload(Antenna(0, "Orbit-Marine", "AL-7104"));
    EXPECT_EQ((std::vector<AntennaClient*>{nullptr, nullptr}), Journal().current_while_deleting);
    EXPECT_EQ(3, done);  // the dying clients' last word still reaches the relay harmlessly
}

TEST_F(AntennaClientManagerTest, ADeletedClientLeavesNoTxDisableOwner)
{
    EXPECT_EQ(0u, GetTxDisableMask());
    Reload(Antenna(1, "SeaTel", "DAC-97"));
    const uint32_t seatel = Current()->GetTxOwner();
    ASSERT_NE(0u, seatel);
    EXPECT_EQ(seatel, GetTxDisableMask());

    Reload(Antenna(1, "Orbit-Marine", "AL-7104"));
    const uint32_t orbit = Current()->GetTxOwner();
    EXPECT_EQ(orbit, GetTxDisableMask());  // the SeaTel bit is gone with its client
    char names[32][kTxDisableNameSize];
    ASSERT_EQ(1, ListTxDisableOwners(names));
    EXPECT_EQ("Orbit-Marine", std::string(names[0]));

    Reload(Antenna(0, nullptr, nullptr));
    EXPECT_EQ(0u, GetTxDisableMask());
    // Freed, not only cleared: every bit can be handed out again.
    for (int bit = 31; bit >= 1; --bit)
        EXPECT_NE(0u, AllocateTxDisableOwner("again"));
}

TEST_F(AntennaClientManagerTest, IdentityDefaultsNameTheLastConstructedTypeAndLoadFromAntenna)
{
    Reload(Antenna(1, "Orbit-Marine", "AL-7104"));
    EXPECT_STREQ("Orbit-Marine", AntennaClient::DefaultManufacturer());
    EXPECT_STREQ("AL-7104", AntennaClient::DefaultModel());
    const ParamValue* model = Current()->Identity().GetValue("model");
    ASSERT_NE(nullptr, model);
    EXPECT_STREQ("AL-7104", model->GetText());

    // A client loads its table on every reload of its own.
    Current()->Reload(MakeOptions("[ANTENNA]\nmodel = custom\n"));
    EXPECT_STREQ("custom", Current()->Identity().GetValue("model")->GetText());
    EXPECT_STREQ("Orbit-Marine", Current()->Identity().GetValue("manufacturer")->GetText());
}

TEST_F(AntennaClientManagerTest, DebugCommandShowsAndSetsTheFourLevels)
{
    const char kShown[] =
        "mobility_global_debug_level = %d\ncmdrsp_global_debug_level = %d\n"
        "layer2_global_debug_level = %d\ngetloc_global_debug_level = %d\n";
    auto shown = [&](int a, int b, int c, int d) {
        char text[256];
        std::snprintf(text, sizeof text, kShown, a, b, c, d);
        return std::string(text);
    };
    getloc_global_debug_level = 5;
    EXPECT_EQ(shown(0, 0, 0, 5), Run("antenna debug"));
    struct Case {
        const char* line;
        int mobility, cmdrsp, layer2, getloc;
    };
    const Case cases[] = {
        {"antenna debug 7 0 9", 7, 0, 9, 5},
        {"antenna debug 0x10", 16, 0, 9, 5},
        {"antenna debug 010 x 2 3 99", 8, 0, 2, 3},  // octal; "x" keeps its level
        {"antenna debug -1", -1, 0, 2, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ("", Run(c.line)) << c.line;
        EXPECT_EQ(shown(c.mobility, c.cmdrsp, c.layer2, c.getloc), Run("antenna debug")) << c.line;
    }
    // Administrators only.
    session.SetUserLevel(Console::kLevelUser);
    Run("antenna debug 1 1 1 1");
    EXPECT_EQ(-1, mobility_global_debug_level);
}

TEST_F(AntennaClientManagerTest, ParamsCommandAndItsTraceSet)
{
    session.SetUserLevel(Console::kLevelUser);
    const char kUsage[] = "Usage: stats|params|debug [on|off|level]\n";
    struct Case {
        const char* line;
        std::string output;
    };
    const Case cases[] = {
        {"antenna params", kUsage},
        {"antenna params debug", kUsage},
        {"antenna params debug on off", kUsage},
        {"antenna params what", kUsage},
        {"antenna params debug on", "Enabling AntennaClientManager Debug output (DebugLevel:3)\n"},
        {"antenna params debug 6", "Enabling AntennaClientManager Debug output (DebugLevel:6)\n"},
        {"antenna params debug abc", "Enabling AntennaClientManager Debug output (DebugLevel:0)\n"},
        {"antenna params debug off", "Quenching AntennaClientManager Debug output\n"},
        {"antenna params stats", "show: map is empty\n"},  // both tables are empty
        {"antenna params params", "show: map is empty\n"},
    };
    // Debug output is the administrator's to set.
    EXPECT_EQ(kUsage, Run("antenna params debug on"));
    session.SetUserLevel(Console::kLevelAdmin);
    for (const Case& c : cases)
        EXPECT_EQ(c.output, Run(c.line)) << c.line;
}

TEST_F(AntennaClientManagerTest, PointCommandPointsTheCurrentClientOnly)
{
    EXPECT_EQ("", Run("antenna point"));
    Reload(Antenna(1, "SeaTel", "DAC-97"));
    Journal().calls.clear();
    EXPECT_EQ("", Run("antenna point now please"));
    EXPECT_EQ(std::vector<std::string>{"SeaTel point 0"}, Journal().calls);
    session.SetUserLevel(Console::kLevelUser);
    Run("antenna point");
    EXPECT_EQ(1u, Journal().calls.size());
}

TEST_F(AntennaClientManagerTest, ProcessWideManagerRegistersAfterTheMobilityManager)
{
    // The process-wide object is in the registry, initialised after "MobilityManager",
    // over the real table of client types.
    InitAndReload(Antenna(1, "SeaTel", "DAC-97"));
    ASSERT_NE(nullptr, Mobility::GetAntennaClientManager().GetCurrentType());
    EXPECT_STREQ("DAC-97", Mobility::GetAntennaClientManager().GetCurrentType()->model);
    bool seen_mobility = false;
    for (InitReload* object = InitReload::First(); object; object = object->Next()) {
        if (std::string(object->GetName()) == "MobilityManager")
            seen_mobility = true;
        if (std::string(object->GetName()) == "AntennaClientManager") {
            EXPECT_TRUE(seen_mobility);
        }
    }
    EXPECT_TRUE(seen_mobility);
    // Its timers hang under the head-ordered mobility group in the stack manager's tree.
    session.Take();
    stack.PrintList(&session);
    const std::string listing = session.Take();
    const size_t group = listing.find("MobilityGroup(");
    ASSERT_NE(std::string::npos, group) << listing;
    EXPECT_EQ(") (head) ", listing.substr(listing.find(')', group), 9)) << listing;
}

}  // namespace
}  // namespace Corvane
